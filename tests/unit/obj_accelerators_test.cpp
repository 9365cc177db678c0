// Menu shortcuts taken by the open stacks: which entry a key pressed with
// modifier keys reaches, what the chosen button gets, and the hilites a
// shortcut leaves on check boxes and radio buttons.
#include "objects/obj_accelerators.h"
#include "objects/obj_group.h"
#include "objects/obj_keys.h"
#include "tests/support/card_stack.h"
#include "tests/support/script_runtime.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const KXRectangle kRect{10, 10, 80, 20};

class Accelerators : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(kxtest::ScriptRuntimeStart(&log));
        KXaccelerators.Clear();
        KXmodifiers = 0;
        home = new KXObject;
        one = MakeStack("one", 1);
        two = MakeStack("two", 2);
    }
    void TearDown() override
    {
        KXaccelerators.Clear();
        KXmodifiers = 0;
        delete one;
        delete two;
        delete home;
        kxtest::ScriptRuntimeStop();
    }
    KXStack *MakeStack(const char *name, uint32_t cardId)
    {
        KXStack *stack = new KXStack;
        stack->SetName(name);
        stack->owner = home;
        stack->currentCard = kxtest::MakeCard(stack, cardId);
        return stack;
    }
    // A button of the stack (or group) that logs "name:parameter," when it
    // gets "mouseUp", with a shortcut registered for its stack.
    KXButton *Button(const char *name, KXObject *owner, KXStack *stack, uint16_t key, uint8_t modifiers)
    {
        static uint32_t nextId = 100;
        KXButton *button = kxtest::MakeButton(nextId++, name, owner, kRect);
        if (owner->GetType() == KXobjecttypestack)
            stack->AddControl(button);
        std::string script = std::string("on mouseUp p\n  global gLog\n  put \"") + name +
                             ":\" & p & \",\" after gLog\nend mouseUp\n";
        kxtest::GiveScript(button, script);
        button->acceleratorKey = key;
        button->acceleratorModifiers = modifiers;
        EXPECT_TRUE(KXaccelerators.Add(button, stack, key, modifiers));
        return button;
    }
    bool Press(uint16_t key, uint16_t modifiers)
    {
        KXmodifiers = modifiers;
        return KXaccelerators.Activate(key);
    }
    std::string TakeLog()
    {
        std::string text = kxtest::VariableText(log);
        log->Clear();
        return text;
    }
    KXVariable *log = nullptr;
    KXObject *home = nullptr;
    KXStack *one = nullptr;
    KXStack *two = nullptr;
};

TEST_F(Accelerators, TheFirstEntryOfAnOpenStackTakesTheKey)
{
    Button("inTwo", two, two, 'n', 2);
    Button("inOne", one, one, 'n', 2);
    Button("digit", one, one, '5', 2);
    Button("alt", one, one, 'p', 4);
    Button("f2", one, one, 0xFFBF, 0);
    one->mode = KXstackmodetoplevel;
    struct Case {
        uint16_t key;
        uint16_t modifiers;
        bool taken;
        const char *log;
        uint16_t modifiersAfter;
    };
    // Stack two is closed: its entry, though first, is passed over.
    const Case closedTwo[] = {
        {'n', 2, true, "inOne:1,", 2},
        {'N', 2, true, "inOne:1,", 2},
        // Shift counts for letters, not for digits.
        {'n', 3, false, "", 3},
        {'5', 3, true, "digit:1,", 2},
        {'5', 6, false, "", 6},
        {'p', 4, true, "alt:1,", 4},
        {'n', 0, false, "", 0},
        // Special keys compare shift too.
        {0xFFBF, 0, true, "f2:1,", 0},
        {0xFFBF, 1, false, "", 1},
    };
    for (const Case &c : closedTwo) {
        SCOPED_TRACE(testing::Message() << c.key << " with " << c.modifiers);
        EXPECT_EQ(Press(c.key, c.modifiers), c.taken);
        EXPECT_EQ(TakeLog(), c.log);
        EXPECT_EQ(KXmodifiers, c.modifiersAfter);
    }
    two->mode = KXstackmodemodeless;
    EXPECT_TRUE(Press('n', 2));
    EXPECT_EQ(TakeLog(), "inTwo:1,");
    // With no stack open nothing takes a shortcut.
    one->mode = KXstackmodeclosed;
    two->mode = KXstackmodeclosed;
    EXPECT_FALSE(Press('5', 2));
    EXPECT_EQ(TakeLog(), "");
}

TEST_F(Accelerators, ADisabledButtonTakesTheKeyButGetsNothing)
{
    KXButton *button = Button("off", one, one, 'd', 2);
    button->flags |= KXobjectflagdisabled;
    one->mode = KXstackmodetoplevel;
    EXPECT_TRUE(Press('d', 2));
    EXPECT_EQ(TakeLog(), "");
    button->flags &= ~KXobjectflagdisabled;
    EXPECT_TRUE(Press('d', 2));
    EXPECT_EQ(TakeLog(), "off:1,");
}

TEST_F(Accelerators, HilitesAreLeftAsAClickLeavesThem)
{
    one->mode = KXstackmodetoplevel;
    uint32_t cardId = one->currentCard->id;
    KXButton *check = Button("check", one, one, 'k', 2);
    check->flags = (check->flags & ~KXbuttonflagstylemask) | KXbuttonstylecheckbox | KXbuttonflagautohilite;
    KXButton *push = Button("push", one, one, 'u', 2);
    push->flags |= KXbuttonflagautohilite;
    KXGroup *family = kxtest::MakeGroup(50, "family", one, KXRectangle{0, 0, 200, 200});
    one->AddControl(family);
    family->flags |= KXgroupflagradio;
    KXButton *radios[3];
    const char *names[] = {"r1", "r2", "r3"};
    for (int i = 0; i < 3; i++) {
        radios[i] = Button(names[i], family, one, uint16_t('1' + i), 4);
        radios[i]->flags =
            (radios[i]->flags & ~KXbuttonflagstylemask) | KXbuttonstyleradio | KXbuttonflagautohilite;
    }
    auto hilite = [&](KXButton *b) {
        uint8_t value = KXhilitefalse;
        b->FindHilite(cardId, &value);
        return value;
    };
    // A check box turns over each time.
    EXPECT_TRUE(Press('k', 2));
    EXPECT_EQ(hilite(check), KXhilitetrue);
    EXPECT_TRUE(Press('k', 2));
    EXPECT_EQ(hilite(check), KXhilitefalse);
    // A push button comes back up.
    EXPECT_TRUE(Press('u', 2));
    EXPECT_EQ(hilite(push), KXhilitefalse);
    EXPECT_NE(push->state & KXbuttonstatevisited, 0u);
    // One radio button of the family at a time.
    struct Step {
        uint16_t key;
        uint8_t expected[3];
    };
    const Step steps[] = {{'1', {1, 0, 0}}, {'3', {0, 0, 1}}, {'3', {0, 0, 1}}, {'2', {0, 1, 0}}};
    for (const Step &s : steps) {
        EXPECT_TRUE(Press(s.key, 4));
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(hilite(radios[i]), s.expected[i]) << char(s.key) << " " << i;
    }
    EXPECT_EQ(TakeLog(), "check:1,check:1,push:1,r1:1,r3:1,r3:1,r2:1,");
}

}  // namespace

namespace {

// Without a menubar in use, the default menubar's shortcuts come before
// those of the open stacks; its menus are brought up to date first.
TEST_F(Accelerators, TheDefaultMenubarComesFirstWhenNoneIsInUse)
{
    one->mode = KXstackmodetoplevel;
    KXGroup *bar = kxtest::MakeGroup(90, "bar", one, kRect);
    kxtest::GiveScript(bar, "on mouseDown\n  global gLog\n  put \"menus,\" after gLog\nend mouseDown\n");
    Button("onCard", one, one, 'q', 2);
    Button("inBar", bar, one, 'q', 2);
    ASSERT_EQ(KXactivestack, nullptr);
    struct Case {
        KXGroup *defaultMenubar;
        const char *log;
    } cases[] = {
        {nullptr, "onCard:1,"},
        {bar, "menus,inBar:1,"},
    };
    for (const Case &c : cases) {
        KXdefaultmenubar = c.defaultMenubar;
        KXmodifiers = 2;
        EXPECT_TRUE(KXKeysFindAccelerator('q'));
        EXPECT_EQ(TakeLog(), c.log);
    }
    // A deleted menubar is no default any more.
    delete bar;
    EXPECT_EQ(KXdefaultmenubar, nullptr);
}

}  // namespace
