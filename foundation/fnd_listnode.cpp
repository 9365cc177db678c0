/*
 * Edits circular rings by relinking neighbours without null tests, since a lone node points at
 * itself; the functions that take a head also keep the caller's head pointer up to date.
 */
#include "foundation/fnd_listnode.h"

KXListNode::~KXListNode()
{
    Unlink();
}

void KXListNode::DropReference(void *)
{
}

void KXListNode::Unlink()
{
    m_prev->m_next = m_next;
    m_next->m_prev = m_prev;
    m_next = this;
    m_prev = this;
}

// Exchanges the tails of two rings, so b must come from another ring; within one ring the same
// exchange would cut it in two.
void KXListNode::SpliceBefore(KXListNode *h, KXListNode *b)
{
    h->m_prev->m_next = b;
    b->m_prev->m_next = h;
    KXListNode *swap = h->m_prev;
    h->m_prev = b->m_prev;
    b->m_prev = swap;
}

void KXListNode::AppendTo(KXListNode **head)
{
    if (*head == nullptr)
        *head = this;
    else
        SpliceBefore(*head, this);
}

void KXListNode::PrependTo(KXListNode **head)
{
    if (*head != nullptr)
        SpliceBefore(*head, this);
    *head = this;
}

void KXListNode::InsertAfter(KXListNode *other)
{
    KXListNode *last = other->m_prev;
    last->m_next = m_next;
    m_next->m_prev = last;
    other->m_prev = this;
    m_next = other;
}

void KXListNode::InsertBefore(KXListNode *other)
{
    SpliceBefore(this, other);
}

KXListNode *KXListNode::RemoveFrom(KXListNode **head)
{
    // The head moves on first, because Unlink resets m_next.
    if (*head == this)
        *head = IsAlone() ? nullptr : m_next;
    Unlink();
    return this;
}

void KXListNode::MoveToFront(KXListNode **head)
{
    if (*head == this)
        return;
    RemoveFrom(head);
    PrependTo(head);
}
