#include "objects/obj_stack.h"
#include "objects/obj_tool.h"
#include "controls/ctl_button.h"
#include "objects/obj_record.h"
#include "objects/obj_selection.h"
#include "objects/obj_undo.h"
#include "objects/obj_card.h"
#include "objects/obj_message.h"
#include "objects/obj_stacklist.h"
#include "objects/runtime/rt_names.h"
#include "platform/windows/win_display.h"
#include "tests/support/script_runtime.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class ToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(kxtest::ScriptRuntimeStart(&log));
        KXcurrenttool = KXtoolbrowse;
        stack = new KXStack;
        stack->SetName("tools");
        home = new KXObject;
        stack->owner = home;
        const char *script = "on newTool pName\n  global gLog\n  put pName & \",\" after gLog\nend newTool\n";
        ASSERT_TRUE(KXCStringClone(script, &stack->script));
        stack->flags |= KXobjectflagscript;
    }
    void TearDown() override
    {
        KXcurrenttool = KXtoolbrowse;
        KXtextcursorholds = 0;
        KXdefaultcursor = 0;
        KXbusycursor = 0;
        KXscriptcursor = 0;
        delete stack;
        delete home;
        kxtest::ScriptRuntimeStop();
    }
    int Set(const char *text, uint32_t tool)
    {
        EXPECT_TRUE(value.CopyCString(text));
        return KXToolSet(value, tool, 1, 1, stack);
    }
    KXVariable *log = nullptr;
    KXStack *stack = nullptr;
    KXObject *home = nullptr;
    KXWorkValue value;
};

TEST_F(ToolTest, ChoosingByNameAndNumber)
{
    EXPECT_EQ(Set("pointer", 0), 1);
    EXPECT_EQ(KXcurrenttool, uint32_t(KXtoolpointer));
    EXPECT_EQ(KXprevioustool, uint32_t(KXtoolbrowse));
    // The same tool again sends nothing.
    EXPECT_EQ(Set("POINTER", 0), 1);
    EXPECT_EQ(Set("", 19), 1);
    EXPECT_EQ(std::string(value.GetCString()), "regular polygon");
    EXPECT_EQ(Set("BROWSER", 0), 1);
    EXPECT_EQ(KXcurrenttool, uint32_t(KXtoolbrowse));
    EXPECT_EQ(kxtest::VariableText(log), "pointer,regular polygon,browse,");
    // A text naming no tool.
    EXPECT_EQ(Set("re", 0), 0);
    EXPECT_EQ(KXexecutionerrors->GetRecordCount(), 1);
    EXPECT_EQ(Set("", 27), 0);
    EXPECT_EQ(KXcurrenttool, uint32_t(KXtoolbrowse));
}

TEST_F(ToolTest, ToolInEffectFollowsModeAndSelectability)
{
    KXObject object;
    object.owner = stack;
    KXcurrenttool = KXtoolpointer;
    // Not open editable: browse for everything.
    stack->mode = KXstackmodemodeless;
    EXPECT_EQ(stack->GetTool(&object), uint32_t(KXtoolbrowse));
    stack->mode = KXstackmodetoplevel;
    EXPECT_EQ(stack->GetTool(&object), uint32_t(KXtoolpointer));
    object.extraFlags |= KXobjectextracantselect;
    EXPECT_EQ(stack->GetTool(&object), uint32_t(KXtoolbrowse));
    // Help is in effect in every mode.
    KXcurrenttool = KXtoolhelp;
    for (uint32_t mode : {KXstackmodeclosed, KXstackmodetoplevel, KXstackmodemodal})
        EXPECT_EQ((stack->mode = mode, stack->GetTool(&object)), uint32_t(KXtoolhelp));
    stack->mode = KXstackmodetoplevel;
    KXcurrenttool = KXtoolbucket;
    EXPECT_EQ(stack->GetTool(&object), uint32_t(KXtoolbucket));
    stack->mode = KXstackmodeclosed;
}

TEST_F(ToolTest, ChangingToolsClearsUndoAndTheSelectionButForThePointer)
{
    KXButton a, b;
    a.owner = stack;
    b.owner = stack;
    KXselection.Add(&a, false);
    KXselection.Add(&b, false);
    KXundolist.Add(&a, KXUndoRecordCreate(0));
    ASSERT_EQ(KXundolist.Count(), 1u);
    EXPECT_EQ(Set("pointer", 0), 1);
    EXPECT_EQ(KXselection.Count(), 2u);
    EXPECT_EQ(KXundolist.Count(), 0u);
    // The same tool again changes nothing.
    KXundolist.Add(&a, KXUndoRecordCreate(0));
    EXPECT_EQ(Set("pointer", 0), 1);
    EXPECT_EQ(KXundolist.Count(), 1u);
    EXPECT_EQ(KXselection.Count(), 2u);
    EXPECT_EQ(Set("button", 0), 1);
    EXPECT_EQ(KXselection.Count(), 0u);
    EXPECT_EQ(KXundolist.Count(), 0u);
    KXselection.DeselectAll();
    KXundolist.Clear();
}

TEST_F(ToolTest, Cursors)
{
    stack->mode = KXstackmodetoplevel;
    struct Case {
        uint32_t tool, cursor;
    } cases[] = {{KXtoolpointer, KXcursorarrow}, {KXtoolbrush, KXcursorbrush}, {KXtoolspray, KXcursorspray},
                 {KXtoolpencil, KXcursorpencil}, {KXtoolhelp, KXcursorhelp}, {KXtoolbutton, KXcursorplus},
                 {KXtooltext, KXcursorplus},     {KXtoolbrowser, KXcursorhand}};
    for (const Case &c : cases) {
        KXcurrenttool = c.tool;
        EXPECT_EQ(stack->GetToolCursor(), c.cursor) << c.tool;
    }
    KXcurrenttool = KXtoolbrowse;
    KXdefaultcursor = 77;
    EXPECT_EQ(stack->GetToolCursor(), 77u);
    // A field holding the text cursor wins over the default cursor.
    KXtextcursorholds = 1;
    EXPECT_EQ(stack->GetToolCursor(), uint32_t(KXcursoribeam));
    KXtextcursorholds = 0;
    // The script's cursor, and the watch while busy, win when applied.
    int window = 0;
    stack->window = &window;
    KXscriptcursor = 40;
    stack->ResetCursor(false);
    EXPECT_EQ(stack->GetCursorNumber(), 40u);
    KXbusycursor = 1;
    stack->ResetCursor(false);
    EXPECT_EQ(stack->GetCursorNumber(), uint32_t(KXcursorwatch));
    stack->window = nullptr;
    stack->mode = KXstackmodeclosed;
}

TEST_F(ToolTest, SizesAndCardRect)
{
    stack->rect = KXRectangle{0, 0, 500, 400};
    stack->maxWidth = 300;
    stack->maxHeight = 1000;
    stack->flags &= ~KXstackflagresizable;
    EXPECT_EQ(stack->ClampToMaxSize(stack->rect).width, 500);
    stack->flags |= KXstackflagresizable;
    EXPECT_EQ(stack->ClampToMaxSize(stack->rect).width, 300);
    EXPECT_EQ(stack->ClampToMaxSize(stack->rect).height, 400);
    stack->minWidth = 100;
    stack->minHeight = 50;
    EXPECT_EQ(stack->ConstrainSize(KXPointPack(20, 2000)), KXPointPack(100, 1000));
    // A minimum above the maximum wins.
    stack->minWidth = 400;
    EXPECT_EQ(stack->ConstrainSize(KXPointPack(350, 60)) & 0xFFFF, 400u);
    stack->verticalScroll = 100;
    EXPECT_EQ(stack->GetCardRect().height, 500);
    stack->rect.height = 65500;
    EXPECT_EQ(stack->GetCardRect().height, 65535);
    stack->verticalScroll = -70000;
    EXPECT_EQ(stack->GetCardRect().height, 0);
}

}  // namespace

namespace {

// A display that notes when the menu bar is asked to be shown again.
class MenubarDisplay : public KXDisplay {
public:
    void UpdateMenubar() override { updates++; }
    int updates = 0;
};

// Whether an "idle" for the object is waiting on the display.
bool IdleQueuedFor(const KXDisplay &display, const KXObject *object)
{
    for (uint32_t i = 0; i < display.GetPendingMessageCount(); i++) {
        const KXPendingMessage &entry = display.GetPendingMessage(i);
        if (entry.target == object && KXNameIsEqualTo(entry.name, KXnameidle, true))
            return true;
    }
    return false;
}

// Idle messages stop under other tools (the object's own timer ends its
// cycle there); coming back to browse starts them again for every open
// stack that asks for them and its current card. Each change of tool asks
// for the menu bar again.
TEST_F(ToolTest, BrowseRestartsIdleAndEveryChangeRecomputesTheMenubar)
{
    MenubarDisplay display;
    KXdisplay = &display;
    KXCard *card = new KXCard;
    card->owner = stack;
    stack->currentCard = card;
    // The stack's script answers idle (and newTool); the card is marked as
    // one whose script does.
    KXCStringFree(stack->script);
    ASSERT_TRUE(KXCStringClone("on newTool\nend newTool\non idle\nend idle\n", &stack->script));
    card->scriptFlags |= KXscripthandlesidle;
    KXStack quiet;
    quiet.owner = home;
    KXstacklist.Add(stack, KXstackmodetoplevel);
    KXstacklist.Add(&quiet, KXstackmodetoplevel);
    EXPECT_EQ(Set("pointer", 0), 1);
    EXPECT_EQ(display.updates, 1);
    EXPECT_FALSE(IdleQueuedFor(display, stack));
    EXPECT_EQ(Set("browse", 0), 1);
    EXPECT_EQ(display.updates, 2);
    EXPECT_TRUE(IdleQueuedFor(display, stack));
    EXPECT_TRUE(IdleQueuedFor(display, card));
    EXPECT_FALSE(IdleQueuedFor(display, &quiet));
    // The same tool again changes nothing.
    EXPECT_EQ(Set("browse", 0), 1);
    EXPECT_EQ(display.updates, 2);
    display.CancelMessage(stack, nullptr);
    display.CancelMessage(card, nullptr);
    KXstacklist.Remove(&quiet);
    KXstacklist.Remove(stack);
    stack->currentCard = nullptr;
    delete card;
    KXdisplay = nullptr;
}

// Going to another card of a scrolled, active stack asks for its menu bar
// again; an unscrolled stack's stays as it was.
TEST_F(ToolTest, GoingToACardOfAScrolledStackRecomputesTheMenubar)
{
    MenubarDisplay display;
    KXdisplay = &display;
    KXCard *first = new KXCard;
    KXCard *second = new KXCard;
    first->owner = second->owner = stack;
    stack->currentCard = first;
    stack->openCount = 1;
    stack->state |= KXstackstateactive;
    // scroll | menu bar requests the move makes
    const struct { int32_t scroll; int updates; } cases[] = {{0, 0}, {30, 1}};
    for (const auto &c : cases) {
        stack->verticalScroll = c.scroll;
        int before = display.updates;
        KXCard *target = stack->currentCard == first ? second : first;
        stack->GoToCard(target, false, false);
        ASSERT_EQ(stack->currentCard, target);
        EXPECT_EQ(display.updates - before, c.updates) << c.scroll;
    }
    stack->verticalScroll = 0;
    stack->openCount = 0;
    stack->state &= ~KXstackstateactive;
    display.CancelMessage(first, nullptr);
    display.CancelMessage(second, nullptr);
    stack->currentCard = nullptr;
    delete first;
    delete second;
    KXdisplay = nullptr;
}

}  // namespace
