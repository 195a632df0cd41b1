// The engine's two list types.
//
// CLL<T> is an intrusive doubly linked list: the element type carries its own
// `prev` and `next` pointers, and the list owns its elements (Remove deletes
// them). CLinkList holds untyped pointers in nodes it allocates and owns; the
// data the nodes point at stays the caller's.
//
// Both have the same two virtual operations: Compare (an ordering, 0 in the
// base class) and Sort, a stable neighbour-swapping sort built on it. After
// Sort, Compare(e, e->next) >= 0 for every neighbour pair.
#pragma once
#include "Core/Types.h"

// Link primitives over a head/tail pair, shared by the list classes below and
// by owners that keep chains of their own. Prev and Next name the element's
// link members.
template <class N, N* N::*Prev = &N::prev, N* N::*Next = &N::next>
struct ListLinks
{
    // Links an unlinked n in front of before (at the tail when before is null).
    static void LinkBefore(N*& head, N*& tail, N* n, N* before)
    {
        n->*Next = before;
        n->*Prev = before ? before->*Prev : tail;
        if (n->*Prev)
            n->*Prev->*Next = n;
        else
            head = n;
        if (before)
            before->*Prev = n;
        else
            tail = n;
    }

    // Takes n out of the chain and returns its successor; n keeps its own
    // links, so a walk can go on from it.
    static N* Unlink(N*& head, N*& tail, N* n)
    {
        if (n->*Prev)
            n->*Prev->*Next = n->*Next;
        else
            head = n->*Next;
        if (n->*Next)
            n->*Next->*Prev = n->*Prev;
        else
            tail = n->*Prev;
        return n->*Next;
    }

    // Repeated passes from the head: an element that compares negative with
    // its successor is moved right behind it, and the pass goes on with the
    // element that followed that successor. Passes repeat until none moves
    // anything. Only strictly negative results move, so equal elements keep
    // their order; the element objects themselves never change.
    template <class Cmp>
    static void Sort(N*& head, N*& tail, Cmp compare)
    {
        bool moved;
        do
        {
            moved = false;
            N* e = head;
            while (e && e->*Next)
            {
                N* f = e->*Next;
                if (compare(e, f) < 0)
                {
                    Unlink(head, tail, e);
                    LinkBefore(head, tail, e, f->*Next);
                    moved = true;
                    e = e->*Next;
                }
                else
                    e = f;
            }
        } while (moved);
    }
};

template <class T>
class CLL
{
public:
    CLL() : pHead(nullptr), pTail(nullptr), dwCount(0) {}
    virtual ~CLL() { RemoveAll(); }
    CLL(const CLL&) = delete;
    CLL& operator=(const CLL&) = delete;

    // Negative when a belongs behind b.
    virtual int Compare(T* /*a*/, T* /*b*/) { return 0; }

    // Stable: see ListLinks::Sort.
    virtual void Sort()
    {
        ListLinks<T>::Sort(pHead, pTail, [this](T* a, T* b) { return Compare(a, b); });
    }

    // Appends a caller-made element at the tail.
    T* Add(T* node) { return Insert(node, nullptr); }

    // A new value-initialised element appended at the tail; null when out of
    // memory (the list is unchanged).
    T* New()
    {
        T* node = new T();
        if (!node)
            return nullptr;
        return Add(node);
    }

    // Links node in front of before; a null before appends at the tail.
    T* Insert(T* node, T* before)
    {
        if (!node)
            return nullptr;
        ListLinks<T>::LinkBefore(pHead, pTail, node, before);
        ++dwCount;
        return node;
    }

    // Takes node out of the chain and returns its successor. The node is not
    // freed and keeps its own prev and next, so a walk can go on from either.
    T* Unlink(T* node)
    {
        if (!node)
            return nullptr;
        if (dwCount)
            --dwCount;
        return ListLinks<T>::Unlink(pHead, pTail, node);
    }

    // Unlinks and deletes node; returns its successor.
    T* Remove(T* node)
    {
        if (!node)
            return nullptr;
        T* succ = Unlink(node);
        delete node;
        return succ;
    }

    void RemoveAll()
    {
        T* e = pHead;
        while (e)
            e = Remove(e);
        pHead = pTail = nullptr;
        dwCount = 0;
    }

    // Relinks node right behind after (at the tail when after is the tail).
    T* Move(T* node, T* after)
    {
        if (!node || !after)
            return nullptr;
        if (node == after)
            return node;
        Unlink(node);
        return Insert(node, after->next);
    }

    T* pHead;
    T* pTail;
    u32 dwCount;
};

// The element wrapper for plain values.
template <class T>
struct _CLLE
{
    T data;
    _CLLE<T>* prev;
    _CLLE<T>* next;
};

// One node of a CLinkList.
struct tagLINKNODE
{
    tagLINKNODE* prev;
    tagLINKNODE* next;
    void* data;
};

class CLinkList
{
public:
    CLinkList();
    virtual ~CLinkList();
    CLinkList(const CLinkList&) = delete;
    CLinkList& operator=(const CLinkList&) = delete;

    virtual int Compare(tagLINKNODE* a, tagLINKNODE* b);
    virtual void Sort();

    // Each returns the new node, or null when out of memory (list unchanged).
    tagLINKNODE* AddTail(void* data);
    // A null node appends at the tail.
    tagLINKNODE* InsertBefore(tagLINKNODE* node, void* data);
    tagLINKNODE* InsertAfter(tagLINKNODE* node, void* data);
    // Takes node out and returns its successor; the node is not freed.
    tagLINKNODE* Unlink(tagLINKNODE* node);
    // Unlinks and frees the node (never its data); returns the successor.
    tagLINKNODE* Remove(tagLINKNODE* node);
    // Relinks node right behind after; returns node.
    tagLINKNODE* Move(tagLINKNODE* node, tagLINKNODE* after);
    // Frees every node (never the data).
    void RemoveAll();

    tagLINKNODE* pHead;
    tagLINKNODE* pTail;
    u32 dwCount;

private:
    tagLINKNODE* NewNode(void* data, tagLINKNODE* before);
};
