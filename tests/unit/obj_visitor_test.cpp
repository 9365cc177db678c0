/*
 * Checks how KXObjectVisitor hands a specific operation on to a more general one, and how a walk
 * over nested groups orders its visits and ends early. The recording visitors override only
 * general operations, so a more specific call reaches them through the base class's fallbacks. The
 * walk tests share a fixture tree of two groups and four leaves. Each operation's bool result
 * travels back up through Visit, where false ends the walk.
 */
#include "objects/obj_visitor.h"

#include "objects/obj_deletion.h"
#include "objects/obj_object.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Records the operation each visit ended in.
class OnObjectOnly : public KXObjectVisitor {
public:
    bool OnObject(KXObject *object) override
    {
        seen.push_back(object);
        return true;
    }
    std::vector<KXObject *> seen;
};

// Counts where a call ended. OnControl does not pass the call on, so a control kind adds to
// controls alone, and a kind that bypasses it adds to others.
class OnControlOnly : public KXObjectVisitor {
public:
    bool OnControl(KXObject *) override
    {
        controls++;
        return true;
    }
    bool OnObject(KXObject *) override
    {
        others++;
        return true;
    }
    int controls = 0;
    int others = 0;
};

TEST(ObjectVisitor, EveryKindFallsBackToAMoreGeneralOne)
{
    enum Kind { Control, Stack, Extra1, Extra2, Card, Group, Field, Button, XC1, XC2, XC3, Styled };
    struct Case {
        Kind kind;
        bool isControl;
    } cases[] = {
        {Control, true}, {Stack, false}, {Extra1, false}, {Extra2, false}, {Card, false}, {Group, true},
        {Field, true},   {Button, true}, {XC1, true},     {XC2, true},     {XC3, true},   {Styled, false},
    };
    for (const Case &c : cases) {
        // A new visitor for each case keeps the counts at 0 or 1, so a call that ended twice or in
        // the wrong place shows.
        OnControlOnly v;
        KXObject *o = reinterpret_cast<KXObject *>(&v);  // never dereferenced
        bool answer = false;
        switch (c.kind) {
        case Control: answer = v.OnControl(o); break;
        case Stack: answer = v.OnStack(o); break;
        case Extra1: answer = v.OnExtraObject1(o); break;
        case Extra2: answer = v.OnExtraObject2(o); break;
        case Card: answer = v.OnCard(o); break;
        case Group: answer = v.OnGroup(o); break;
        case Field: answer = v.OnField(o); break;
        case Button: answer = v.OnButton(o); break;
        case XC1: answer = v.OnExtraControl1(o); break;
        case XC2: answer = v.OnExtraControl2(o); break;
        case XC3: answer = v.OnExtraControl3(o); break;
        case Styled: answer = v.OnStyledText(o); break;
        }
        EXPECT_TRUE(answer) << c.kind;
        EXPECT_EQ(v.controls, c.isControl ? 1 : 0) << c.kind;
        EXPECT_EQ(v.others, c.isControl ? 0 : 1) << c.kind;
    }
    // With nothing overridden the fallbacks must still end in true, or a visitor that ignores a
    // kind would stop the walk there.
    KXObjectVisitor plain;
    EXPECT_TRUE(plain.OnParagraph(nullptr));
    EXPECT_TRUE(plain.OnTextRun(nullptr));
    EXPECT_TRUE(plain.OnObject(nullptr));
}

// A group in the shape every container class takes: its own operation,
// then its children, before (mode 1) or after (mode 0) them.
class Group : public KXObject {
public:
    uint32_t GetType() const override { return KXobjecttypegroup; }
    bool Visit(uint32_t mode, uint32_t part, KXObjectVisitor *visitor) override
    {
        if (mode == KXvisitpreorder && !visitor->OnGroup(this))
            return false;
        // A child's false is passed up at once, so later siblings are skipped, and so is this
        // group's own operation in postorder.
        for (KXObject *child : children)
            if (!child->Visit(mode, part, visitor))
                return false;
        // In preorder the group was already visited above; the short circuit keeps it from being
        // visited twice.
        return mode == KXvisitpreorder || visitor->OnGroup(this);
    }
    // Plain pointers, not owned: the fixture's unique_ptrs delete the children.
    std::vector<KXObject *> children;
};

// Records the group before refusing it, so the last entry in seen is where the walk stopped.
class StopAtGroup : public OnObjectOnly {
public:
    bool OnGroup(KXObject *group) override
    {
        seen.push_back(group);
        return false;
    }
};

class VisitorWalk : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The name table and the deletion pool are set up before the first object is made;
        // TearDown finalizes them only after the last one is gone.
        ASSERT_TRUE(KXNameTableInitialize());
        ASSERT_TRUE(KXDeletionPoolInitialize());
        top.reset(new Group);
        middle.reset(new Group);
        for (auto &leaf : leaves)
            leaf.reset(new KXObject);
        a = leaves[0].get();
        b = leaves[1].get();
        c = leaves[2].get();
        d = leaves[3].get();
        outer = top.get();
        inner = middle.get();
        outer->children = {a, inner, d};
        inner->children = {b, c};
    }
    void TearDown() override
    {
        top.reset();
        middle.reset();
        for (auto &leaf : leaves)
            leaf.reset();
        KXDeletionPoolFinalize();
        KXNameTableFinalize();
    }
    std::unique_ptr<Group> top, middle;
    std::unique_ptr<KXObject> leaves[4];
    Group *outer = nullptr, *inner = nullptr;
    KXObject *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
};

TEST_F(VisitorWalk, OrderOfAWalk)
{
    struct Case {
        uint32_t mode;
        std::vector<KXObject *> expected;
    } cases[] = {
        {KXvisitpreorder, {outer, a, inner, b, c, d}},
        {KXvisitpostorder, {a, b, c, inner, d, outer}},
    };
    for (const Case &cs : cases) {
        OnObjectOnly v;
        EXPECT_TRUE(outer->Visit(cs.mode, 0, &v));
        EXPECT_EQ(v.seen, cs.expected) << cs.mode;
    }
}

TEST_F(VisitorWalk, FalseFromAGroupStopsTheWalk)
{
    StopAtGroup v;
    EXPECT_FALSE(outer->Visit(KXvisitpreorder, 0, &v));
    EXPECT_EQ(v.seen, std::vector<KXObject *>{outer});

    // Inside a walk: nothing of the group's children and nothing after it.
    class StopAtInner : public OnObjectOnly {
    public:
        explicit StopAtInner(KXObject *g) : stopAt(g) {}
        // The refused group is not recorded, unlike in StopAtGroup; other groups go to OnObject
        // and let the walk continue.
        bool OnGroup(KXObject *group) override { return group == stopAt ? false : OnObject(group); }
        KXObject *stopAt;
    } w(inner);
    EXPECT_FALSE(outer->Visit(KXvisitpreorder, 0, &w));
    // The walk records outer, then a, and ends at inner, so b, c and d are never reached.
    EXPECT_EQ(w.seen, (std::vector<KXObject *>{outer, a}));
}

}  // namespace
