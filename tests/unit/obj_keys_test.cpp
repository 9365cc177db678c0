// Keys that scripts cannot type: each key code (with its modifier keys)
// gives the messages a control sends before a click, in order and with
// their parameters; a handler that does not pass takes the key; a key
// released sends "keyUp" only for keys that carry text.
#include "objects/obj_accelerators.h"
#include "objects/obj_keys.h"
#include "tests/support/card_stack.h"
#include "tests/support/script_runtime.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Drives KeyDown and KeyUp of a button whose owner, the card, holds a logging handler for twenty
// messages, so whatever the button does not answer shows up as text in the global gLog. The tests
// set KXmodifiers, press a key, then compare the return value and the log. TakeLog empties the log
// as it reads it, which keeps one press from showing up in the next. KXmodifiers,
// KXemacskeybindings and KXaccelerators are globals that outlive a test, so SetUp puts them back
// to a known state.
const KXRectangle kRect{10, 10, 80, 20};

// Every key message, logged as "name:parameter," and passed on.
const char *const kMessages[] = {"rawKeyDown", "rawKeyUp",     "keyDown",     "keyUp",       "optionKeyDown",
                                 "commandKeyDown", "functionKey", "help",     "copyKey",     "cutKey",
                                 "pasteKey",   "undoKey",      "backspaceKey", "deleteKey",  "tabKey",
                                 "returnKey",  "enterKey",     "escapeKey",   "arrowKey",    "mouseUp"};

// With the parameter a, the generated keyDown handler appends "keyDown:a,"; a message without a
// parameter leaves the middle empty, as in "escapeKey:,". The closing pass lets a key go on to its
// next message: without it the card's rawKeyDown handler would take the key and nothing further
// would be logged.
std::string LoggingScript()
{
    std::string script;
    for (const char *name : kMessages)
        script += std::string("on ") + name + " p\n  global gLog\n  put \"" + name + ":\" & p & \",\" after gLog\n" +
                  "  pass " + name + "\nend " + name + "\n";
    return script;
}

class Keys : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(kxtest::ScriptRuntimeStart(&log));
        // A shortcut left in this global table by an earlier test could claim a key here and add a
        // mouseUp to the log.
        KXaccelerators.Clear();
        KXmodifiers = 0;
        KXemacskeybindings = 0;
        home = new KXObject;
        stack = new KXStack;
        stack->SetName("keys");
        stack->owner = home;
        card = kxtest::MakeCard(stack, 1);
        stack->currentCard = card;
        button = kxtest::MakeButton(100, "b", stack, kRect);
        stack->AddControl(button);
        kxtest::ShowOnCard(card, button);
        // The button has no script, so its messages go on to its owner; they reach the logging
        // handlers because that owner is the card.
        button->owner = card;
        ASSERT_NO_FATAL_FAILURE(kxtest::GiveScript(card, LoggingScript()));
    }
    void TearDown() override
    {
        KXmodifiers = 0;
        KXemacskeybindings = 0;
        // The stack goes before home, its owner, and both go while the script runtime is still
        // running.
        delete stack;
        delete home;
        kxtest::ScriptRuntimeStop();
    }
    std::string TakeLog()
    {
        std::string text = kxtest::VariableText(log);
        log->Clear();
        return text;
    }
    // The modifiers are put into KXmodifiers before the press: 2 leads to commandKeyDown and 4 to
    // optionKeyDown. The taken field is the expected answer of KeyDown, true when a click or a
    // handler that does not pass has used up the key.
    struct KeyCase {
        uint32_t key;
        const char *text;
        uint16_t modifiers;
        bool taken;
        const char *log;
    };
    // Presses each key of the table on the control and checks its answer
    // and what the card logged.
    template <size_t N> void PressEach(KXControl *control, const KeyCase (&cases)[N])
    {
        // The checks are EXPECTs, so one wrong row does not hide the rows after it, and the trace
        // names the row. std::hex stays in force for the whole trace message, so the modifiers
        // print in hex as well.
        for (const KeyCase &c : cases) {
            SCOPED_TRACE(testing::Message() << std::hex << c.key << " with " << c.modifiers);
            KXmodifiers = c.modifiers;
            EXPECT_EQ(control->KeyDown(c.text, c.key), c.taken);
            EXPECT_EQ(TakeLog(), c.log);
        }
    }
    KXVariable *log = nullptr;
    KXObject *home = nullptr;
    KXStack *stack = nullptr;
    KXCard *card = nullptr;
    KXButton *button = nullptr;
};

TEST_F(Keys, EachKeySendsItsMessagesInOrder)
{
    // rawKeyDown comes first in each row and carries the code in decimal, so 0xFF0D is logged as
    // 65293. KeyDown answers true in just the four rows that end in mouseUp, because messages that
    // were passed do not take the key. The row with 'x' and an empty text stops after rawKeyDown:
    // optionKeyDown needs a character to send.
    const KeyCase cases[] = {
        {'a', "a", 0, false, "rawKeyDown:97,keyDown:a,"},
        // Space, Return and keypad Enter on a control are a click.
        {' ', " ", 0, true, "rawKeyDown:32,keyDown: ,mouseUp:1,"},
        {0xFF0D, "", 0, true, "rawKeyDown:65293,returnKey:,mouseUp:1,"},
        {0xFF8D, "", 0, true, "rawKeyDown:65421,enterKey:,mouseUp:1,"},
        {0xFF1B, "", 0, false, "rawKeyDown:65307,escapeKey:,"},
        {0xFF08, "", 0, false, "rawKeyDown:65288,backspaceKey:,"},
        {0xFF08, "", 4, false, "rawKeyDown:65288,undoKey:,"},
        {0xFFFF, "", 0, false, "rawKeyDown:65535,deleteKey:,"},
        {0xFFFF, "", 1, false, "rawKeyDown:65535,cutKey:,"},
        {0xFF63, "", 0, false, "rawKeyDown:65379,"},
        {0xFF63, "", 2, false, "rawKeyDown:65379,copyKey:,"},
        {0xFF63, "", 1, false, "rawKeyDown:65379,pasteKey:,"},
        {0xFF51, "", 0, false, "rawKeyDown:65361,arrowKey:left,"},
        {0xFF52, "", 0, false, "rawKeyDown:65362,arrowKey:up,"},
        {0xFF53, "", 0, false, "rawKeyDown:65363,arrowKey:right,"},
        {0xFF54, "", 0, false, "rawKeyDown:65364,arrowKey:down,"},
        {0xFF09, "", 0, false, "rawKeyDown:65289,tabKey:,"},
        {0xFFC0, "", 0, false, "rawKeyDown:65472,functionKey:3,"},
        {0xFFBE, "", 0, false, "rawKeyDown:65470,functionKey:1,help:,"},
        {0x1004FF02, "", 0, false, "rawKeyDown:268762882,copyKey:,"},
        {0x1004FF04, "", 0, false, "rawKeyDown:268762884,pasteKey:,"},
        {0x1004FF6A, "", 0, false, "rawKeyDown:268762986,help:,"},
        // Keypad keys carry their character.
        {0xFFB5, "5", 0, false, "rawKeyDown:65461,keyDown:5,"},
        // Control and option keys: the character, then the editing message.
        {'c', "c", 2, false, "rawKeyDown:99,commandKeyDown:c,copyKey:,"},
        {'V', "V", 2, false, "rawKeyDown:86,commandKeyDown:V,pasteKey:,"},
        {'q', "q", 2, false, "rawKeyDown:113,commandKeyDown:q,"},
        {'p', "p", 4, false, "rawKeyDown:112,optionKeyDown:p,"},
        {'x', "", 4, false, "rawKeyDown:120,"},
        {' ', " ", 4, true, "rawKeyDown:32,optionKeyDown: ,mouseUp:1,"},
        // A control character's own code stands for it.
        {'d', "\x04", 2, false, "rawKeyDown:100,commandKeyDown:d,"},
    };
    PressEach(button, cases);
}

TEST_F(Keys, EmacsBindingsLeaveControlLettersAlone)
{
    KXmodifiers = 2;
    // With the bindings on, control-z still sends commandKeyDown but not the undoKey that follows
    // it; the second press, with them off, shows that the setting alone makes the difference.
    KXemacskeybindings = 1;
    EXPECT_FALSE(button->KeyDown("z", 'z'));
    EXPECT_EQ(TakeLog(), "rawKeyDown:122,commandKeyDown:z,");
    KXemacskeybindings = 0;
    EXPECT_FALSE(button->KeyDown("z", 'z'));
    EXPECT_EQ(TakeLog(), "rawKeyDown:122,commandKeyDown:z,undoKey:,");
}

TEST_F(Keys, AHandlerThatDoesNotPassTakesTheKey)
{
    struct Case {
        const char *consumed;
        uint32_t key;
        const char *text;
        uint16_t modifiers;
        const char *log;
    };
    // The card logs what reaches it; the button's one handler takes its
    // message and logs "took".
    const Case cases[] = {
        {"rawKeyDown", 'a', "a", 0, "took:97,"},
        {"rawKeyDown", 0xFF0D, "", 0, "took:65293,"},
        {"keyDown", 'a', "a", 0, "rawKeyDown:97,took:a,"},
        {"returnKey", 0xFF0D, "", 0, "rawKeyDown:65293,took:,"},
        {"commandKeyDown", 'c', "c", 2, "rawKeyDown:99,took:c,"},
        {"functionKey", 0xFFBE, "", 0, "rawKeyDown:65470,took:1,"},
    };
    uint32_t id = 200;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.consumed);
        // The takers stay on the card until TearDown, so each gets an id of its own, starting at
        // 200.
        KXButton *taker = kxtest::MakeButton(id++, "taker", stack, kRect);
        stack->AddControl(taker);
        kxtest::ShowOnCard(card, taker);
        taker->owner = card;
        std::string script = std::string("on ") + c.consumed + " p\n  global gLog\n  put \"took:\" & p & \",\" after gLog\nend " + c.consumed + "\n";
        ASSERT_NO_FATAL_FAILURE(kxtest::GiveScript(taker, script));
        KXmodifiers = c.modifiers;
        // Taking a message ends the sequence. A taken rawKeyDown for 0xFF0D leaves out both
        // returnKey and the click, and a taken functionKey for 0xFFBE leaves out the help message
        // that would come next.
        EXPECT_TRUE(taker->KeyDown(c.text, c.key));
        EXPECT_EQ(TakeLog(), c.log);
    }
}

TEST_F(Keys, KeyUpIsSentOnlyForKeysWithText)
{
    struct Case {
        uint32_t key;
        const char *text;
        const char *log;
    };
    // Text alone is not enough for keyUp: 0xFF53 sends rawKeyUp only, even with the text "x", and
    // so do codes 127 and 9, whose text is a control character.
    const Case cases[] = {
        {'a', "a", "rawKeyUp:97,keyUp:a,"},
        {0xFF51, "", "rawKeyUp:65361,"},
        {0xFF53, "x", "rawKeyUp:65363,"},
        {0xFF0D, "", "rawKeyUp:65293,"},
        {127, "\x7f", "rawKeyUp:127,"},
        {9, "\t", "rawKeyUp:9,"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_FALSE(button->KeyUp(c.text, c.key));
        EXPECT_EQ(TakeLog(), c.log);
    }
}

TEST_F(Keys, AShortcutTakesAKeyNoMessageTook)
{
    // The keys are pressed on the fixture's button, not on this one. The target has no script, so
    // the click the shortcut gives it is logged by the card as "mouseUp:1,".
    KXButton *target = kxtest::MakeButton(101, "target", stack, kRect);
    stack->AddControl(target);
    kxtest::ShowOnCard(card, target);
    target->owner = card;
    stack->mode = KXstackmodetoplevel;
    ASSERT_TRUE(KXaccelerators.Add(target, stack, 'k', 2));
    ASSERT_TRUE(KXaccelerators.Add(target, stack, 0xFFC1, 0));
    const KeyCase cases[] = {
        {'k', "k", 2, true, "rawKeyDown:107,commandKeyDown:k,mouseUp:1,"},
        // Without control or option a character is no shortcut.
        {'k', "k", 0, false, "rawKeyDown:107,keyDown:k,"},
        // Special keys are shortcuts without modifiers.
        {0xFFC1, "", 0, true, "rawKeyDown:65473,functionKey:4,mouseUp:1,"},
        {0xFFC1, "", 1, false, "rawKeyDown:65473,functionKey:4,"},
    };
    PressEach(button, cases);
    // The entries name the target and the stack, which TearDown deletes, so they leave the global
    // table first.
    KXaccelerators.Clear();
}

}  // namespace
