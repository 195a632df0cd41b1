// The two list types: a table of insert/unlink/move/remove cases run against
// both, the sort, and the ownership rules.
#include "Core/LinkList.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
// Counts tagITEM destructor runs, so a test can see whether a list deleted an element. Tests reset
// it just before the operation they measure.
int g_Deleted = 0;

// The prev and next fields let CLL link the item itself. CNodeList instead keeps pointers to items
// in the data field of its own nodes.
struct tagITEM
{
    char id;
    int key;
    tagITEM* prev;
    tagITEM* next;
    ~tagITEM() { ++g_Deleted; }
};

// Sorts ascending by key: Compare returns b's key minus a's.
class CItemList : public CLL<tagITEM>
{
public:
    int Compare(tagITEM* a, tagITEM* b) override { return b->key - a->key; }
};

class CNodeList : public CLinkList
{
public:
    int Compare(tagLINKNODE* a, tagLINKNODE* b) override
    {
        // The node's data is untyped and is cast back to tagITEM, so every node in a CNodeList
        // must hold a tagITEM pointer.
        return ((tagITEM*)b->data)->key - ((tagITEM*)a->data)->key;
    }
};

// Order of ids from head to tail, checked against the walk from the tail and
// the count so that a broken back link shows up too.
template <class L, class N, class F>
std::string Order(const L& list, F id)
{
    // fwd follows next links from the head. back follows prev links from the tail and inserts each
    // id at the front, so it also reads head to tail. For a<->b<->c, the back walk visits c, b, a
    // and builds "abc"; a wrong prev link makes the strings differ.
    std::string fwd, back;
    for (N* e = list.pHead; e; e = e->next)
        fwd += id(e);
    for (N* e = list.pTail; e; e = e->prev)
        back.insert(back.begin(), id(e));
    EXPECT_EQ(fwd, back);
    EXPECT_EQ(fwd.size(), (size_t)list.dwCount);
    if (list.pHead)
    {
        EXPECT_EQ(list.pHead->prev, nullptr);
        EXPECT_EQ(list.pTail->next, nullptr);
    }
    return fwd;
}

// One operation on a list of elements named by single letters. '-' stands for
// a null argument. Result is the id of the returned element, '-' for null.
struct ListCase
{
    const char* name;
    const char* initial;
    char op;        // A add, I insert, U unlink, R remove, M move
    char arg1;      // element (a new one 'x' for A and I)
    char arg2;      // before (I) or after (M)
    const char* expected;
    char returned;
};

const ListCase kCases[] = {
    {"add to empty", "", 'A', 'x', 0, "x", 'x'},
    {"add to tail", "ab", 'A', 'x', 0, "abx", 'x'},
    {"add null", "ab", 'A', '-', 0, "ab", '-'},
    {"insert null before appends", "ab", 'I', 'x', '-', "abx", 'x'},
    {"insert into empty", "", 'I', 'x', '-', "x", 'x'},
    {"insert before head", "ab", 'I', 'x', 'a', "xab", 'x'},
    {"insert before tail", "ab", 'I', 'x', 'b', "axb", 'x'},
    {"insert null node", "ab", 'I', '-', 'a', "ab", '-'},
    {"unlink only", "a", 'U', 'a', 0, "", '-'},
    {"unlink head", "abc", 'U', 'a', 0, "bc", 'b'},
    {"unlink middle", "abc", 'U', 'b', 0, "ac", 'c'},
    {"unlink tail", "abc", 'U', 'c', 0, "ab", '-'},
    {"unlink null", "abc", 'U', '-', 0, "abc", '-'},
    {"remove only", "a", 'R', 'a', 0, "", '-'},
    {"remove head", "abc", 'R', 'a', 0, "bc", 'b'},
    {"remove tail", "abc", 'R', 'c', 0, "ab", '-'},
    {"remove null", "abc", 'R', '-', 0, "abc", '-'},
    {"move head behind tail", "abc", 'M', 'a', 'c', "bca", 'a'},
    {"move tail behind head", "abc", 'M', 'c', 'a', "acb", 'c'},
    {"move behind own predecessor", "abc", 'M', 'b', 'a', "abc", 'b'},
    {"move behind successor", "abc", 'M', 'a', 'b', "bac", 'a'},
    {"move middle to tail", "abcd", 'M', 'b', 'd', "acdb", 'b'},
    {"move behind itself", "abc", 'M', 'b', 'b', "abc", 'b'},
    {"move null node", "abc", 'M', '-', 'a', "abc", '-'},
    {"move behind null", "abc", 'M', 'a', '-', "abc", '-'},
};

class ListTable : public ::testing::TestWithParam<ListCase>
{
};

TEST_P(ListTable, IntrusiveList)
{
    const ListCase& c = GetParam();
    CItemList list;
    // Indexed by the character code of the id, so 128 slots cover every ASCII letter used in the
    // table.
    tagITEM* byId[128] = {};
    for (const char* p = c.initial; *p; ++p)
    {
        tagITEM* e = list.New();
        ASSERT_NE(e, nullptr);
        e->id = *p;
        byId[(int)*p] = e;
    }
    // x is made outside the list because the list may take it over. If the operation does not link
    // it, the test deletes x itself.
    tagITEM* x = new tagITEM();
    x->id = 'x';
    byId[(int)'x'] = x;
    auto pick = [&](char id) { return id == '-' ? nullptr : byId[(int)id]; };
    tagITEM* r = nullptr;
    // Only a successful Add or Insert of 'x' hands x to the list, which frees it when the list is
    // destroyed. With arg1 '-', x stays the test's to delete.
    bool xOwned = false;
    // Reset after building the list, so only deletions done by the operation itself are counted.
    g_Deleted = 0;
    switch (c.op)
    {
    case 'A': r = list.Add(pick(c.arg1)); xOwned = c.arg1 == 'x'; break;
    case 'I': r = list.Insert(pick(c.arg1), pick(c.arg2)); xOwned = c.arg1 == 'x'; break;
    case 'U':
        r = list.Unlink(pick(c.arg1));
        if (c.arg1 != '-')
        {
            // The unlinked element keeps its own links.
            tagITEM* u = pick(c.arg1);
            // Unlink returns the successor. For "unlink middle" on abc, it returns c and b->next
            // still points at c.
            EXPECT_EQ(u->next, r);
        }
        break;
    case 'R': r = list.Remove(pick(c.arg1)); break;
    case 'M': r = list.Move(pick(c.arg1), pick(c.arg2)); break;
    }
    // Only a Remove of a real element deletes anything, and exactly one element.
    EXPECT_EQ(g_Deleted, c.op == 'R' && c.arg1 != '-' ? 1 : 0);
    EXPECT_EQ(r ? r->id : '-', c.returned);
    EXPECT_EQ((Order<CItemList, tagITEM>(list, [](tagITEM* e) { return e->id; })), c.expected);
    if (!xOwned)
        delete x;
    // An unlinked element is the caller's again.
    if (c.op == 'U' && c.arg1 != '-')
        delete pick(c.arg1);
}

TEST_P(ListTable, PointerList)
{
    const ListCase& c = GetParam();
    CNodeList list;
    // Items live on the stack because CLinkList stores pointers to data and never frees them. Only
    // its nodes are its own.
    tagITEM items[128] = {};
    tagLINKNODE* byId[128] = {};
    for (const char* p = c.initial; *p; ++p)
    {
        items[(int)*p].id = *p;
        byId[(int)*p] = list.AddTail(&items[(int)*p]);
        ASSERT_NE(byId[(int)*p], nullptr);
    }
    items[(int)'x'].id = 'x';
    auto pick = [&](char id) { return id == '-' ? nullptr : byId[(int)id]; };
    tagLINKNODE* r = nullptr;
    // Kept so the node handed back by Unlink can be deleted after the checks. After unlinking,
    // that node belongs to the caller.
    tagLINKNODE* unlinked = nullptr;
    switch (c.op)
    {
    case 'A':
        // Returning early passes the case without checks, since there is no call to test.
        if (c.arg1 == '-')
            return; // no null form of AddTail
        r = list.AddTail(&items[(int)'x']);
        break;
    case 'I':
        if (c.arg1 == '-')
            return; // InsertBefore always makes the node
        // With a null "before" node, InsertBefore appends, matching the expected strings in the
        // table.
        r = list.InsertBefore(pick(c.arg2), &items[(int)'x']);
        break;
    case 'U': r = list.Unlink(unlinked = pick(c.arg1)); break;
    case 'R': r = list.Remove(pick(c.arg1)); break;
    case 'M': r = list.Move(pick(c.arg1), pick(c.arg2)); break;
    }
    EXPECT_EQ(r ? ((tagITEM*)r->data)->id : '-', c.returned);
    EXPECT_EQ((Order<CNodeList, tagLINKNODE>(list, [](tagLINKNODE* e) { return ((tagITEM*)e->data)->id; })),
              c.expected);
    delete unlinked;
    g_Deleted = 0;
}

// Spaces in case names are turned into underscores so each name is a valid gtest parameter name,
// such as add_to_empty.
INSTANTIATE_TEST_SUITE_P(Cases, ListTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ListCase>& info) {
                             std::string n;
                             for (const char* p = info.param.name; *p; ++p)
                                 n += (*p == ' ') ? '_' : *p;
                             return n;
                         });

// Sort cases: keys with the id order expected afterwards. Equal keys keep
// their earlier order.
struct SortCase
{
    const char* ids;
    std::vector<int> keys;
    const char* expected;
};

// Worked case "abcdef" with keys 2,1,2,1,2,1: the key-1 items b, d, f keep their order and come
// first, then a, c, e, giving "bdface".
const SortCase kSorts[] = {
    {"", {}, ""},
    {"a", {5}, "a"},
    {"ab", {2, 1}, "ba"},
    {"abcde", {1, 2, 3, 4, 5}, "abcde"},
    {"abcde", {5, 4, 3, 2, 1}, "edcba"},
    {"abcdef", {2, 1, 2, 1, 2, 1}, "bdface"},
    {"abcdefgh", {3, 3, 1, 3, 1, 2, 2, 1}, "cehfgabd"},
    {"abcd", {7, 7, 7, 7}, "abcd"},
};

TEST(ListSort, IntrusiveAscendingAndStable)
{
    for (const SortCase& c : kSorts)
    {
        CItemList list;
        std::vector<tagITEM*> before;
        // The loop runs to the end of ids, so keys must have at least as many entries as ids has
        // letters.
        for (size_t i = 0; c.ids[i]; ++i)
        {
            tagITEM* e = list.New();
            e->id = c.ids[i];
            e->key = c.keys[i];
            before.push_back(e);
        }
        list.Sort();
        EXPECT_EQ((Order<CItemList, tagITEM>(list, [](tagITEM* e) { return e->id; })), c.expected) << c.ids;
        // The same element objects, only relinked.
        for (size_t i = 0; c.ids[i]; ++i)
            EXPECT_EQ(before[i]->id, c.ids[i]);
    }
}

TEST(ListSort, PointerListAscendingAndStable)
{
    for (const SortCase& c : kSorts)
    {
        CNodeList list;
        // Sized once before any AddTail, so the addresses stored in the list stay valid for the
        // whole loop.
        std::vector<tagITEM> items(c.keys.size());
        for (size_t i = 0; c.ids[i]; ++i)
        {
            items[i].id = c.ids[i];
            items[i].key = c.keys[i];
            list.AddTail(&items[i]);
        }
        list.Sort();
        EXPECT_EQ((Order<CNodeList, tagLINKNODE>(list, [](tagLINKNODE* e) { return ((tagITEM*)e->data)->id; })),
                  c.expected)
            << c.ids;
    }
}

TEST(ListSort, BaseCompareMovesNothing)
{
    // The plain CLL has no Compare override. The unchanged "cab" order shows that its base
    // comparison moves no element during Sort.
    CLL<tagITEM> list;
    for (char id : std::string("cab"))
        list.New()->id = id;
    list.Sort();
    EXPECT_EQ((Order<CLL<tagITEM>, tagITEM>(list, [](tagITEM* e) { return e->id; })), "cab");
}

TEST(ListOwnership, DestructorAndRemoveAllDeleteElements)
{
    g_Deleted = 0;
    {
        CLL<tagITEM> list;
        for (int i = 0; i < 5; ++i)
            list.New();
        // Removing the second of five items deletes it at once: count 1. RemoveAll then deletes
        // the other four: count 5. The New after RemoveAll shows the emptied list still works, and
        // its destructor takes the count to 6.
        list.Remove(list.pHead->next);
        EXPECT_EQ(g_Deleted, 1);
        list.RemoveAll();
        EXPECT_EQ(g_Deleted, 5);
        EXPECT_EQ(list.pHead, nullptr);
        EXPECT_EQ(list.pTail, nullptr);
        EXPECT_EQ(list.dwCount, 0u);
        list.New();
    }
    EXPECT_EQ(g_Deleted, 6);
}

TEST(ListOwnership, WalkWhileRemovingUsesReturnedSuccessor)
{
    CItemList list;
    for (int i = 0; i < 6; ++i)
        list.New()->key = i;
    for (tagITEM* e = list.pHead; e;)
        e = (e->key % 2) ? list.Remove(e) : e->next;
    EXPECT_EQ(list.dwCount, 3u);
    int expect = 0;
    for (tagITEM* e = list.pHead; e; e = e->next, expect += 2)
        EXPECT_EQ(e->key, expect);
}

TEST(ListOwnership, PointerListNeverFreesData)
{
    tagITEM item = {};
    item.key = 42;
    CLinkList list;
    tagLINKNODE* n = list.AddTail(&item);
    // Removing the only node returns null because there is no successor. The item's key shows its
    // data was left untouched.
    EXPECT_EQ(list.Remove(n), nullptr);
    EXPECT_EQ(item.key, 42);
    EXPECT_EQ(list.dwCount, 0u);
    // InsertAfter of a null node appends; of the tail appends too.
    tagLINKNODE* a = list.InsertAfter(nullptr, &item);
    tagLINKNODE* b = list.InsertAfter(a, &item);
    // Inserting after a a second time puts c between a and b, giving the order a, c, b.
    tagLINKNODE* c = list.InsertAfter(a, &item);
    EXPECT_EQ(list.pHead, a);
    EXPECT_EQ(a->next, c);
    EXPECT_EQ(c->next, b);
    EXPECT_EQ(list.pTail, b);
}

TEST(ListOwnership, ValueWrapperCarriesData)
{
    // The _CLLE wrapper lets a plain value ride in a CLL. A fresh element from New starts with a
    // null data field.
    CLL<_CLLE<char*>> lines;
    static char text[] = "line";
    _CLLE<char*>* e = lines.New();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->data, nullptr);
    e->data = text;
    EXPECT_EQ(lines.pHead->data, text);
}
} // namespace
