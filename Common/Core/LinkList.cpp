/*
 * CLinkList's members over the ListLinks primitives: every insert goes through NewNode, which
 * allocates a node, links it in front of a given node or at the tail and counts it, while Unlink,
 * Remove and Move keep dwCount in step with the chain. The list owns its nodes and frees them in
 * Remove, RemoveAll and the destructor; the data pointers are never freed.
 */
#include "Core/LinkList.h"

CLinkList::CLinkList() : pHead(nullptr), pTail(nullptr), dwCount(0)
{
}

CLinkList::~CLinkList()
{
    RemoveAll();
}

// Every pair compares equal here, so Sort moves nothing until a subclass overrides Compare.
int CLinkList::Compare(tagLINKNODE*, tagLINKNODE*)
{
    return 0;
}

void CLinkList::Sort()
{
    ListLinks<tagLINKNODE>::Sort(pHead, pTail, [this](tagLINKNODE* a, tagLINKNODE* b) { return Compare(a, b); });
}

// A node for data linked in front of before (at the tail when before is null).
tagLINKNODE* CLinkList::NewNode(void* data, tagLINKNODE* before)
{
    tagLINKNODE* n = new tagLINKNODE();
    if (!n)
        return nullptr;
    n->data = data;
    ListLinks<tagLINKNODE>::LinkBefore(pHead, pTail, n, before);
    ++dwCount;
    return n;
}

tagLINKNODE* CLinkList::AddTail(void* data)
{
    return NewNode(data, nullptr);
}

tagLINKNODE* CLinkList::InsertBefore(tagLINKNODE* node, void* data)
{
    return NewNode(data, node);
}

tagLINKNODE* CLinkList::InsertAfter(tagLINKNODE* node, void* data)
{
    // A null node, or the tail itself, gives a null before, so both append at the tail.
    return NewNode(data, node ? node->next : nullptr);
}

tagLINKNODE* CLinkList::Unlink(tagLINKNODE* node)
{
    if (!node)
        return nullptr;
    if (dwCount)
        --dwCount;
    return ListLinks<tagLINKNODE>::Unlink(pHead, pTail, node);
}

tagLINKNODE* CLinkList::Remove(tagLINKNODE* node)
{
    if (!node)
        return nullptr;
    tagLINKNODE* succ = Unlink(node);
    delete node;
    return succ;
}

tagLINKNODE* CLinkList::Move(tagLINKNODE* node, tagLINKNODE* after)
{
    if (!node || !after)
        return nullptr;
    if (node == after)
        return node;
    Unlink(node);
    ListLinks<tagLINKNODE>::LinkBefore(pHead, pTail, node, after->next);
    // Unlink took one off dwCount, so it is given back once node is relinked behind after.
    ++dwCount;
    return node;
}

void CLinkList::RemoveAll()
{
    tagLINKNODE* e = pHead;
    while (e)
    {
        tagLINKNODE* next = e->next;
        delete e;
        e = next;
    }
    pHead = pTail = nullptr;
    dwCount = 0;
}
