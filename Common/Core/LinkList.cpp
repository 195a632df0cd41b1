#include "Core/LinkList.h"

CLinkList::CLinkList() : pHead(nullptr), pTail(nullptr), dwCount(0)
{
}

CLinkList::~CLinkList()
{
    RemoveAll();
}

int CLinkList::Compare(tagLINKNODE*, tagLINKNODE*)
{
    return 0;
}

void CLinkList::Sort()
{
    bool moved;
    do
    {
        moved = false;
        tagLINKNODE* e = pHead;
        while (e && e->next)
        {
            tagLINKNODE* f = e->next;
            if (Compare(e, f) < 0)
            {
                Unlink(e);
                LinkBefore(e, f->next);
                moved = true;
                e = e->next;
            }
            else
                e = f;
        }
    } while (moved);
}

// Links an unlinked node in front of before (at the tail when before is null).
void CLinkList::LinkBefore(tagLINKNODE* n, tagLINKNODE* before)
{
    if (!before)
    {
        n->prev = pTail;
        n->next = nullptr;
        if (pTail)
            pTail->next = n;
        else
            pHead = n;
        pTail = n;
    }
    else
    {
        n->next = before;
        n->prev = before->prev;
        if (before->prev)
            before->prev->next = n;
        else
            pHead = n;
        before->prev = n;
    }
    ++dwCount;
}

tagLINKNODE* CLinkList::AddTail(void* data)
{
    tagLINKNODE* n = new tagLINKNODE();
    if (!n)
        return nullptr;
    n->data = data;
    LinkBefore(n, nullptr);
    return n;
}

tagLINKNODE* CLinkList::InsertBefore(tagLINKNODE* node, void* data)
{
    tagLINKNODE* n = new tagLINKNODE();
    if (!n)
        return nullptr;
    n->data = data;
    LinkBefore(n, node);
    return n;
}

tagLINKNODE* CLinkList::InsertAfter(tagLINKNODE* node, void* data)
{
    tagLINKNODE* n = new tagLINKNODE();
    if (!n)
        return nullptr;
    n->data = data;
    LinkBefore(n, node ? node->next : nullptr);
    return n;
}

tagLINKNODE* CLinkList::Unlink(tagLINKNODE* node)
{
    if (!node)
        return nullptr;
    tagLINKNODE* succ = node->next;
    if (node->prev)
        node->prev->next = node->next;
    else
        pHead = node->next;
    if (node->next)
        node->next->prev = node->prev;
    else
        pTail = node->prev;
    if (dwCount)
        --dwCount;
    return succ;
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
    LinkBefore(node, after->next);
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
