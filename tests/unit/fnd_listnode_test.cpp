#include "foundation/fnd_listnode.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Node : KXListNode {
    explicit Node(char c) : tag(c) {}
    char tag;
};

// The ring from head, forwards, checking every back link on the way.
std::string Order(KXListNode *head)
{
    std::string out;
    if (head == nullptr)
        return out;
    KXListNode *node = head;
    do {
        EXPECT_EQ(node->Next()->Prev(), node);
        out += static_cast<Node *>(node)->tag;
        node = node->Next();
    } while (node != head);
    return out;
}

TEST(ListNodeTest, AppendPrependAndRemove)
{
    Node a('A'), b('B'), c('C'), z('Z');
    Node *head = nullptr;
    a.AppendTo(&head);
    EXPECT_EQ(head, &a);
    EXPECT_EQ(a.Next(), &a);
    EXPECT_EQ(a.Prev(), &a);
    b.AppendTo(&head);
    c.AppendTo(&head);
    EXPECT_EQ(Order(head), "ABC");
    z.PrependTo(&head);
    EXPECT_EQ(Order(head), "ZABC");

    EXPECT_EQ(z.RemoveFrom(&head), &z);
    EXPECT_EQ(head, &a);
    EXPECT_TRUE(z.IsAlone());
    c.MoveToFront(&head);
    EXPECT_EQ(Order(head), "CAB");
    c.MoveToFront(&head);
    EXPECT_EQ(Order(head), "CAB");
    b.RemoveFrom(&head);
    a.RemoveFrom(&head);
    c.RemoveFrom(&head);
    EXPECT_EQ(head, nullptr);
}

TEST(ListNodeTest, SplicesWholeRings)
{
    Node a('A'), b('B'), x('X'), y('Y'), p('P'), q('Q');
    Node *list = nullptr, *ring = nullptr, *other = nullptr;
    a.AppendTo(&list);
    b.AppendTo(&list);
    x.AppendTo(&ring);
    y.AppendTo(&ring);
    x.AppendTo(&list);  // x heads a ring of two
    EXPECT_EQ(Order(list), "ABXY");

    p.AppendTo(&other);
    q.AppendTo(&other);
    a.InsertAfter(&p);
    EXPECT_EQ(Order(list), "APQBXY");
    Node r('R');
    a.InsertBefore(&r);
    EXPECT_EQ(Order(list), "APQBXYR");  // before the head is the tail
    EXPECT_EQ(a.Prev(), &r);
}

TEST(ListNodeTest, DestructorUnlinks)
{
    Node a('A'), c('C');
    Node *head = nullptr;
    a.AppendTo(&head);
    {
        Node b('B');
        b.AppendTo(&head);
        c.AppendTo(&head);
        EXPECT_EQ(Order(head), "ABC");
    }
    EXPECT_EQ(Order(head), "AC");
    c.RemoveFrom(&head);
    a.RemoveFrom(&head);
}

// A node whose list link is not its first base: the typed forms must hand
// the head over as a converted pointer, never reread the T* head's bytes
// as a KXListNode* (which names the wrong address here, and is a store the
// optimiser may drop across files even where the addresses agree).
struct Payload {
    virtual ~Payload() = default;
    long weight = 0;
};
struct OffsetNode : Payload, KXListNode {
    explicit OffsetNode(char c) : tag(c) {}
    char tag;
};

std::string OffsetOrder(OffsetNode *head)
{
    std::string out;
    KXListNodeEach(head, [&](OffsetNode *node) { out += node->tag; });
    return out;
}

TEST(ListNodeTest, TypedFormsConvertTheHead)
{
    OffsetNode a('A'), b('B'), c('C'), z('Z');
    ASSERT_NE(static_cast<void *>(static_cast<KXListNode *>(&a)), static_cast<void *>(&a));
    OffsetNode *head = nullptr;
    a.AppendTo(&head);
    EXPECT_EQ(head, &a);
    b.AppendTo(&head);
    c.AppendTo(&head);
    EXPECT_EQ(head, &a);
    EXPECT_EQ(OffsetOrder(head), "ABC");
    z.PrependTo(&head);
    EXPECT_EQ(head, &z);
    EXPECT_EQ(OffsetOrder(head), "ZABC");
    EXPECT_EQ(z.RemoveFrom(&head), &z);
    EXPECT_EQ(head, &a);
    c.MoveToFront(&head);
    EXPECT_EQ(head, &c);
    EXPECT_EQ(OffsetOrder(head), "CAB");
    EXPECT_EQ(c.RemoveFrom(&head), &c);
    EXPECT_EQ(b.RemoveFrom(&head), &b);
    EXPECT_EQ(a.RemoveFrom(&head), &a);
    EXPECT_EQ(head, nullptr);
}

} // namespace
