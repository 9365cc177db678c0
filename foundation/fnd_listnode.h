// The base of every object and of most engine records that live in lists:
// a node of a circular doubly-linked ring. A list is a pointer to its head
// node (null when empty); a node in no list is a ring of one.
#ifndef KX_FOUNDATION_LISTNODE_H
#define KX_FOUNDATION_LISTNODE_H

class KXListNode {
public:
    KXListNode() : m_next(this), m_prev(this) {}
    // Unlinks the node from its ring; owners update their head first.
    virtual ~KXListNode();
    // Told that another object goes away, so a kept pointer to it is cleared.
    virtual void DropReference(void *object);

    KXListNode *Next() const { return m_next; }
    KXListNode *Prev() const { return m_prev; }
    bool IsAlone() const { return m_next == this; }

    // Splices this node's whole ring in at the tail of the list.
    void AppendTo(KXListNode **head);
    // Splices this node's ring in before the head; the node becomes the head.
    void PrependTo(KXListNode **head);
    // Splices the other node's ring in right after this node.
    void InsertAfter(KXListNode *other);
    // Splices the other node's ring in right before this node.
    void InsertBefore(KXListNode *other);
    // Takes the node out of the list, leaving it a ring of one.
    KXListNode *RemoveFrom(KXListNode **head);
    void MoveToFront(KXListNode **head);

    // Typed forms for lists of a derived class. The head is read into a
    // KXListNode pointer and written back as a T pointer: a T* object
    // written through a KXListNode** would be a store the optimiser may
    // assume leaves the caller's head alone (the two pointer types do not
    // alias), and across files it does.
    template <typename T> void AppendTo(T **head)
    {
        KXListNode *node = *head;
        AppendTo(&node);
        *head = static_cast<T *>(node);
    }
    template <typename T> void PrependTo(T **head)
    {
        KXListNode *node = *head;
        PrependTo(&node);
        *head = static_cast<T *>(node);
    }
    template <typename T> T *RemoveFrom(T **head)
    {
        KXListNode *node = *head;
        KXListNode *removed = RemoveFrom(&node);
        *head = static_cast<T *>(node);
        return static_cast<T *>(removed);
    }
    template <typename T> void MoveToFront(T **head)
    {
        KXListNode *node = *head;
        MoveToFront(&node);
        *head = static_cast<T *>(node);
    }

    KXListNode(const KXListNode &) = delete;
    KXListNode &operator=(const KXListNode &) = delete;

private:
    void Unlink();
    // Splices the ring headed by b in before h.
    static void SpliceBefore(KXListNode *h, KXListNode *b);

    KXListNode *m_next;
    KXListNode *m_prev;
};

// Calls the routine for each node of a list in order, head first; the
// routine may unlink or delete the node it is given.
template <typename T, typename Routine> void KXListNodeEach(T *head, Routine routine)
{
    if (head == nullptr)
        return;
    T *node = head;
    T *last = static_cast<T *>(head->Prev());
    for (;;) {
        T *next = static_cast<T *>(node->Next());
        bool wasLast = node == last;
        routine(node);
        if (wasLast)
            break;
        node = next;
    }
}

#endif
