// The stack object: defaults, ids, copies, deletion, its step on the
// message path and its visit order.
#include "objects/obj_stack.h"

#include "objects/obj_card.h"
#include "objects/obj_deletion.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_group.h"
#include "objects/obj_templates.h"
#include "objects/obj_visitor.h"
#include "objects/runtime/rt_globals.h"
#include "script/scr_errorlist.h"
#include "script/scr_node.h"
#include "script/scr_workvalue.h"

#include "tests/support/script_runtime.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

// The base fixture's teardown runs first, while KXstaticdefaultstack still has the value the test
// left. The pointer is cleared after that, so a default stack set up by one test cannot be picked
// up by the next.
class StackTest : public kxtest::ObjectPiecesTest {
protected:
    void TearDown() override
    {
        kxtest::ObjectPiecesTest::TearDown();
        KXstaticdefaultstack = nullptr;
    }
};

TEST_F(StackTest, NewStackDefaults)
{
    KXStack stack;
    EXPECT_EQ(stack.GetType(), 41u);
    EXPECT_STREQ(stack.GetTypeName(), "stack");
    EXPECT_EQ(stack.GetStack(), &stack);
    EXPECT_EQ(stack.id, 1001u);
    EXPECT_EQ(stack.flags, 0x1200840u);
    EXPECT_EQ(stack.rect.x, 0);
    EXPECT_EQ(stack.rect.width, 256);
    EXPECT_EQ(stack.rect.height, 256);
    EXPECT_EQ(stack.minWidth, 32);
    EXPECT_EQ(stack.maxHeight, 65535);
    EXPECT_EQ(stack.decorations, 0x21F);
    EXPECT_EQ(stack.windowBlendLevel, 100);
    EXPECT_TRUE(KXNameIsEmpty(stack.menubar));
    EXPECT_EQ(stack.GetMode(), 0u);
    EXPECT_EQ(stack.GetWindow(), nullptr);
}

TEST_F(StackTest, IdsComeFromTheStackCounter)
{
    KXStack stack;
    // The stack took 1001 for itself, so the counter stands at 1002. Asking for an id uses it up:
    // the audio clip then gets 1003 and the video clip 1004, which shows that both kinds of clip
    // draw on the same counter.
    EXPECT_EQ(stack.NewId(), 1002u);
    KXObject *clip = new KXObject;
    stack.AddAudioClip(clip);
    EXPECT_EQ(clip->id, 1003u);
    EXPECT_EQ(clip->owner, &stack);
    EXPECT_EQ(stack.audioClips, clip);
    KXObject *video = new KXObject;
    stack.AddVideoClip(video);
    EXPECT_EQ(video->id, 1004u);
    // Removing a clip only takes it out of the stack's list. The object itself lives on and
    // belongs to the caller again, hence the delete below; the video clip stays with the stack.
    stack.RemoveAudioClip(clip);
    EXPECT_EQ(stack.audioClips, nullptr);
    delete clip;
}

TEST_F(StackTest, ModeAnswersIconic)
{
    KXStack stack;
    stack.mode = KXstackmodepalette;
    EXPECT_EQ(stack.GetMode(), 4u);
    // The iconic bit alone turns the answer from 4 into 12. The mode field is not written between
    // the two calls, so GetMode works out its answer from mode and state together.
    stack.state |= KXstackstateiconic;
    EXPECT_EQ(stack.GetMode(), 12u);
    stack.mode = 0;
}

TEST_F(StackTest, UnnamedCopiesInOneSecond)
{
    KXStack source;
    // The name of an unnamed copy holds the clock second, so the expected text is known only if
    // both copies fall into the same second. For second 1700000000 the names are "Stack
    // 1700000000" and "Stack 1700000000.2". A pair that straddles a tick is thrown away and tried
    // again, up to five times.
    for (int attempt = 0; attempt < 5; attempt++) {
        time_t before = time(nullptr);
        KXStack first(source);
        KXStack second(source);
        time_t after = time(nullptr);
        if (before != after)
            continue;  // the second changed between the copies
        std::string one = KXNameGetCString(first.GetName());
        std::string two = KXNameGetCString(second.GetName());
        char expected[64];
        snprintf(expected, sizeof expected, "Stack %ld.2", long(before));
        EXPECT_EQ(two, expected);
        // With a start position of 0, rfind can match at the front only, so this is a prefix test.
        // The next line makes sure the first copy carries no ".2" style suffix.
        EXPECT_EQ(one.rfind("Stack ", 0), 0u);
        EXPECT_EQ(one.find('.'), std::string::npos);
        return;
    }
    FAIL() << "no two copies within one second";
}

TEST_F(StackTest, CopyTakesWhatTheCopyKeeps)
{
    // The source gets values that differ from those of a new stack, so a field that is copied can
    // be told from one that the copy merely starts with.
    KXStack source;
    ASSERT_TRUE(source.SetName("Alpha"));
    source.id = 1500;
    ASSERT_TRUE(KXCStringClone("Title", &source.title));
    ASSERT_TRUE(KXCStringClone("ext1", &source.externals));
    ASSERT_TRUE(KXCStringClone("/tmp/alpha.kx", &source.fileName));
    ASSERT_TRUE(KXStackFilesParse("A,/a\nB,/b", &source.stackFiles, &source.stackFileCount));
    source.linkAttrs = new KXLinkAttrs{};
    ASSERT_TRUE(KXCStringClone("red", &source.linkAttrs->colorName));
    source.icon = 77;
    source.minWidth = 50;
    source.decorations = 0x11;
    source.blendLevel = 40;
    source.verticalScroll = 30;
    source.kindBits = KXstackkindscriptonly | KXstackkindmenu;
    // KXNameCreate stores a new name over the pointer, so the name that the stack already holds
    // has to be released first or its reference would be lost.
    KXNameRelease(source.menubar);
    ASSERT_TRUE(KXNameCreate("Bar", &source.menubar));

    KXStack copy(source);
    EXPECT_STREQ(KXNameGetCString(copy.GetName()), "Alpha");
    EXPECT_EQ(copy.id, 1500u);
    EXPECT_STREQ(copy.title, "Title");
    // Equal text at a different address proves a copy of its own. The same check is made for the
    // stack files and the link colour, so changing or destroying one stack leaves the strings of
    // the other alone.
    EXPECT_NE(copy.title, source.title);
    EXPECT_STREQ(copy.externals, "ext1");
    EXPECT_EQ(copy.fileName, nullptr);
    EXPECT_EQ(copy.icon, 0u);
    ASSERT_EQ(copy.stackFileCount, 2);
    EXPECT_STREQ(copy.stackFiles[1].path, "/b");
    EXPECT_NE(copy.stackFiles, source.stackFiles);
    ASSERT_NE(copy.linkAttrs, nullptr);
    EXPECT_STREQ(copy.linkAttrs->colorName, "red");
    EXPECT_NE(copy.linkAttrs->colorName, source.linkAttrs->colorName);
    EXPECT_EQ(copy.minWidth, 50);
    EXPECT_EQ(copy.decorations, 0x11);
    // The test sets blendLevel on the source, yet the value is looked for in the copy's
    // windowBlendLevel: 40 in place of the default 100.
    EXPECT_EQ(copy.windowBlendLevel, 40);
    // The copy starts unscrolled, and the distance the source was scrolled is added to its height:
    // 256 + 30 = 286.
    EXPECT_EQ(copy.rect.height, 256 + 30);
    EXPECT_EQ(copy.verticalScroll, 0);
    // Of the two kind bits set on the source, the script-only bit goes over to the copy and the
    // menu bit is dropped.
    EXPECT_EQ(copy.kindBits, KXstackkindscriptonly);
    EXPECT_STREQ(KXNameGetCString(copy.menubar), "Bar");
}

TEST_F(StackTest, StackFilesParseAndFormat)
{
    KXStackFileEntry *entries;
    uint16_t count;
    // Each line is split at its first comma, so "Three,a,b" gives the path "a,b". The blank line
    // makes no entry, which is why the count is 3 and not 4, and "Two" without a comma gets an
    // empty path, not a null one.
    ASSERT_TRUE(KXStackFilesParse("One,/x/one\n\nTwo\nThree,a,b", &entries, &count));
    ASSERT_EQ(count, 3);
    EXPECT_STREQ(entries[0].name, "One");
    EXPECT_STREQ(entries[0].path, "/x/one");
    EXPECT_STREQ(entries[1].name, "Two");
    EXPECT_STREQ(entries[1].path, "");
    EXPECT_STREQ(entries[2].path, "a,b");
    char *text;
    // Formatting writes the comma even for an empty path and puts no line break at the end. The
    // text is therefore not the one that was parsed: "Two" comes back as "Two," and the blank line
    // is gone.
    ASSERT_TRUE(KXStackFilesFormat(entries, count, &text));
    EXPECT_STREQ(text, "One,/x/one\nTwo,\nThree,a,b");
    KXCStringFree(text);
    // The caller owns the parsed entries: both strings of each entry are freed first, since the
    // array that holds their pointers goes last.
    for (uint16_t i = 0; i < count; i++) {
        KXCStringFree(entries[i].name);
        KXCStringFree(entries[i].path);
    }
    KXMemoryDeleteArray(entries);
}

// An object that answers the message path with a fixed status and counts
// the calls.
class Station : public KXObject {
public:
    explicit Station(int answer) : answer(answer) {}
    int HandleMessage(uint8_t, KXName *, KXParameter *, KXObject *passing) override
    {
        calls++;
        lastPassing = passing;
        return answer;
    }
    int answer;
    int calls = 0;
    KXObject *lastPassing = nullptr;
};

// Counts a call and then lets the real stack code handle it, so the message travels on just as
// from a plain stack. The count tells whether the path went through this stack or around it.
class CountingStack : public KXStack {
public:
    int HandleMessage(uint8_t kind, KXName *message, KXParameter *parameters, KXObject *passing) override
    {
        calls++;
        return KXStack::HandleMessage(kind, message, parameters, passing);
    }
    int calls = 0;
};

TEST_F(StackTest, MessagePathSkipsTheHomeStack)
{
    Station home(KXstatusdone);
    CountingStack homeStack;
    homeStack.owner = &home;
    KXStack main;
    main.owner = &homeStack;
    KXStack *sub = new KXStack;
    main.AddSubstack(sub);
    KXName *message;
    ASSERT_TRUE(KXNameCreate("test", &message));

    // The owners form the chain sub, main, homeStack, home. The message climbs from sub to main,
    // and main hands it straight to the home object with itself as the passing object, so
    // homeStack counts no call.
    EXPECT_EQ(sub->HandleMessage(1, message, nullptr, sub), KXstatusdone);
    EXPECT_EQ(home.calls, 1);
    EXPECT_EQ(home.lastPassing, &main);
    EXPECT_EQ(homeStack.calls, 0);

    // Without a passing object the message stays with the stack.
    EXPECT_EQ(sub->HandleMessage(1, message, nullptr, nullptr), KXstatusnothandled);
    EXPECT_EQ(home.calls, 1);

    // The home stack itself passes to the home object.
    EXPECT_EQ(homeStack.HandleMessage(1, message, nullptr, &homeStack), KXstatusdone);
    EXPECT_EQ(home.calls, 2);

    // A substack of the home stack passes to the home stack first.
    KXStack *homeSub = new KXStack;
    homeStack.AddSubstack(homeSub);
    EXPECT_EQ(homeSub->HandleMessage(1, message, nullptr, homeSub), KXstatusdone);
    // One call is the test's own call on homeStack above, the other comes from homeSub. Being the
    // main stack of homeSub, homeStack is not skipped here, and it then passes the message on to
    // home for the third call there.
    EXPECT_EQ(homeStack.calls, 2);
    EXPECT_EQ(home.calls, 3);
    KXNameRelease(message);
}

// The long id of a stack, as error reports and listings show it.
std::string LongId(KXObject *object)
{
    KXWorkValue value;
    EXPECT_EQ(object->GetProp(0, KXpropertylongid, value, false), 1);
    KXStringRef text = value.GetText();
    // The text is taken by its length, not up to a terminating zero. An empty answer may come
    // without data, and the empty literal then stands in for the null pointer.
    return std::string(text.data != nullptr ? text.data : "", text.length);
}

TEST_F(StackTest, LongIdNamesTheFileElseTheMainStack)
{
    KXStack main;
    EXPECT_EQ(LongId(&main), "");  // no name and no file
    ASSERT_TRUE(main.SetName("Main"));
    EXPECT_EQ(LongId(&main), "stack \"Main\"");
    KXStack *sub = new KXStack;
    main.AddSubstack(sub);
    ASSERT_TRUE(sub->SetName("Sub"));
    // A substack is found by its name within its family, never by an id.
    EXPECT_EQ(LongId(sub), "stack \"Sub\" of stack \"Main\"");
    // The main stack still has its name, so the answer below shows that a file name takes
    // precedence over it.
    ASSERT_TRUE(KXCStringClone("/apps/main.stack", &main.fileName));
    EXPECT_EQ(LongId(&main), "stack \"/apps/main.stack\"");
}

// A stack without cards is given one from the card template when a card of
// it is asked for, whichever card is asked for; the template stack is not.
TEST_F(StackTest, CardLookupGivesACardlessStackItsFirstCard)
{
    KXCard pattern;
    ASSERT_TRUE(pattern.SetName("fromTemplate"));
    KXtemplatecard = &pattern;
    const uint32_t kinds[] = {KXchunkthis, KXchunkfirst, KXchunklast, KXchunkid};
    for (uint32_t kind : kinds) {
        KXStack stack;
        ASSERT_EQ(stack.cards, nullptr);
        KXCard *card = stack.GetCard(kind, kind == KXchunkid ? "1002" : nullptr);
        ASSERT_NE(card, nullptr) << kind;
        EXPECT_EQ(card, stack.currentCard) << kind;
        EXPECT_EQ(card->owner, &stack) << kind;
        EXPECT_STREQ(KXNameGetCString(card->GetName()), "fromTemplate") << kind;
        EXPECT_EQ(stack.CountObjects(KXobjecttypecard, nullptr), 1) << kind;
        // Asking again finds that card; no second one is made.
        EXPECT_EQ(stack.GetCard(KXchunkthis, nullptr), card) << kind;
        EXPECT_EQ(stack.CountObjects(KXobjecttypecard, nullptr), 1) << kind;
    }
    KXStack templateStack;
    KXtemplatestack = &templateStack;
    // KXtemplatecard is still set at this point, so the null answer comes from the stack being the
    // template stack and not from a lack of a card to copy.
    EXPECT_EQ(templateStack.GetCard(KXchunkthis, nullptr), nullptr);
    EXPECT_EQ(templateStack.cards, nullptr);
    KXtemplatestack = nullptr;
    KXtemplatecard = nullptr;
}

TEST_F(StackTest, DeleteRefusals)
{
    KXStack lonely;
    KXexecutionerrors->Clear();
    // A stack without an owner refuses to be deleted and reports an error. The home stack further
    // down refuses as well but leaves the error list empty, which is why the list is cleared
    // before each of the two.
    EXPECT_FALSE(lonely.Delete());
    EXPECT_FALSE(KXexecutionerrors->IsEmpty());

    // The home stack, the first main stack, goes without an error.
    KXDispatch *dispatcher = new KXDispatch;
    KXdispatcher = dispatcher;
    KXStack homeStack;
    homeStack.owner = dispatcher;
    dispatcher->AddMainStack(&homeStack);
    KXexecutionerrors->Clear();
    EXPECT_FALSE(homeStack.Delete());
    EXPECT_TRUE(KXexecutionerrors->IsEmpty());

    // Any other main stack leaves the main stacks.
    KXStack *other = new KXStack;
    other->owner = dispatcher;
    dispatcher->AddMainStack(other);
    // Delete takes the stack out of the dispatcher's list but does not free it, so the test still
    // has to delete the object.
    EXPECT_TRUE(other->Delete());
    EXPECT_FALSE(dispatcher->IsMainStack(other));
    EXPECT_TRUE(dispatcher->IsMainStack(&homeStack));
    delete other;

    KXStack main;
    main.owner = &homeStack;
    KXStack *sub = new KXStack;
    main.AddSubstack(sub);
    sub->flags |= KXstackflagcantdelete;
    EXPECT_FALSE(sub->Delete());
    EXPECT_FALSE(KXexecutionerrors->IsEmpty());
    EXPECT_EQ(main.substacks, sub);

    // A substack that may go leaves its main stack.
    sub->flags &= ~KXstackflagcantdelete;
    // The bit is set by hand so that the check below can show that Delete clears it when the
    // substack leaves.
    main.stackState |= KXstackpreparedsubstacks;
    EXPECT_TRUE(sub->Delete());
    EXPECT_EQ(main.substacks, nullptr);
    EXPECT_FALSE(main.stackState & KXstackpreparedsubstacks);
    delete sub;
    // The home stack refused to go and is still listed, though it is a local object. It is taken
    // off the list by hand, and the global pointer is cleared before the dispatcher it points to
    // is freed.
    dispatcher->RemoveMainStack(&homeStack);
    KXdispatcher = nullptr;
    delete dispatcher;
}

class Recorder : public KXObjectVisitor {
public:
    bool OnObject(KXObject *object) override
    {
        // The id is recorded before the stop test, so the object that ends the visit is the last
        // one in the list. With stopAt left at 0 the visits below run to their end, as none of
        // their objects has id 0.
        seen.push_back(object->id);
        return object->id != stopAt;
    }
    std::vector<uint32_t> seen;
    uint32_t stopAt = 0;
};

// A group placed on exactly one card is the card's own; on none or on
// several it is shared, and a group flagged shared stays so. Ids close
// together and ids far apart are both looked up.
TEST_F(StackTest, GroupsOnOneCardAreTheOnlyUnsharedOnes)
{
    for (uint32_t step : {1u, 100000u}) {
        KXStack stack;
        std::vector<KXGroup *> groups;
        for (uint32_t i = 0; i < 5; i++) {
            KXGroup *group = new KXGroup;
            group->id = 2000 + i * step;
            // Clearing the flag first means that a group found shared later was made so by
            // FlagSharedGroups. Group 4 is the exception and has the flag set again below.
            group->flags &= ~KXgroupflagshared;
            group->owner = &stack;
            stack.AddControl(group);
            groups.push_back(group);
        }
        groups[4]->flags |= KXgroupflagshared;
        // Cards: one holding 1 and 2, one holding 2, one holding 3 and 4.
        std::vector<std::vector<int>> placed = {{1, 2}, {2}, {3, 4}};
        for (size_t c = 0; c < placed.size(); c++) {
            KXCard *card = new KXCard;
            card->id = 1002 + uint32_t(c);
            card->owner = &stack;
            card->AppendTo(&stack.cards);
            for (int g : placed[c])
                ASSERT_NE(card->AddControl(groups[size_t(g)]), nullptr);
        }
        stack.FlagSharedGroups();
        std::vector<bool> shared;
        for (KXGroup *group : groups)
            shared.push_back((group->flags & KXgroupflagshared) != 0);
        // Group 0 is on no card and group 2 on two, so both become shared. Groups 1 and 3 are on
        // one card each and stay unshared. Group 4 is also on one card but keeps the flag it came
        // with.
        EXPECT_EQ(shared, (std::vector<bool>{true, false, true, false, true})) << "step " << step;
    }
}

TEST_F(StackTest, VisitOrder)
{
    KXStack stack;
    for (uint32_t id : {10u, 11u}) {
        KXObject *card = new KXObject;
        card->id = id;
        card->AppendTo(&stack.cards);
    }
    KXObject *control = new KXObject;
    control->id = 20;
    stack.AddControl(control);

    Recorder pre;
    EXPECT_TRUE(stack.Visit(KXvisitpreorder, 0, &pre));
    EXPECT_EQ(pre.seen, (std::vector<uint32_t>{1001, 10, 11, 20}));
    Recorder post;
    EXPECT_TRUE(stack.Visit(KXvisitpostorder, 0, &post));
    EXPECT_EQ(post.seen, (std::vector<uint32_t>{10, 11, 20, 1001}));
    Recorder declined;
    declined.stopAt = 1001;
    // A refusal at the stack itself ends the visit before the first card. The next case refuses at
    // card 10, and neither card 11 nor control 20 is reached; in both cases Visit answers false.
    EXPECT_FALSE(stack.Visit(KXvisitpreorder, 0, &declined));
    EXPECT_EQ(declined.seen, (std::vector<uint32_t>{1001}));
    Recorder stopped;
    stopped.stopAt = 10;
    EXPECT_FALSE(stack.Visit(KXvisitpreorder, 0, &stopped));
    EXPECT_EQ(stopped.seen, (std::vector<uint32_t>{1001, 10}));
}

TEST_F(StackTest, ScriptOnlyStack)
{
    KXStack stack;
    ASSERT_TRUE(stack.InitScriptOnly("on go\nend go"));
    EXPECT_STREQ(stack.script, "on go\nend go");
    EXPECT_TRUE(stack.flags & KXobjectflagscript);
    EXPECT_TRUE(stack.kindBits & KXstackkindscriptonly);
}

}  // namespace
