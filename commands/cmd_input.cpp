// type and focus.
#include "commands/cmd_input.h"

#include "commands/cmd_catalogue.h"
#include "commands/cmd_common.h"
#include "objects/obj_accelerators.h"
#include "objects/obj_card.h"
#include "objects/obj_control.h"
#include "objects/obj_keys.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "platform/windows/win_display.h"
#include "script/scr_chunk.h"
#include "script/scr_errorlist.h"
#include "script/scr_tokenizer.h"
#include "script/scr_workvalue.h"

#include <chrono>
#include <string>
#include <thread>

namespace {

const int16_t KXstatementfocus = 43;
const int16_t KXstatementtype = 122;

// Waits until the time given without handling messages; false when the
// wait was interrupted.
bool KXTypeWaitUntil(std::chrono::steady_clock::time_point due)
{
    auto now = std::chrono::steady_clock::now();
    // A due time already past returns at once, so a byte held up by a slow handler is sent without
    // further delay and later bytes catch up with the schedule.
    if (due <= now)
        return true;
    double seconds = std::chrono::duration<double>(due - now).count();
    // The display's Wait gives true for an interrupted wait, hence the negation. With no display
    // the thread simply sleeps, and the result is always true.
    if (KXdisplay != nullptr)
        return !KXdisplay->Wait(seconds, false, false);
    std::this_thread::sleep_until(due);
    return true;
}

// Presses and releases one byte on the stack: control bytes (and 255) as
// the special key of that byte with no text, a line feed as Return.
void KXTypeByte(KXStack *stack, uint8_t byte)
{
    char text[2] = {char(byte), '\0'};
    uint32_t key = byte;
    // Byte 9 becomes key 0xFF09 and byte 255 becomes 0xFFFF, both with empty text; byte 10 becomes
    // KXkeyreturn. A byte such as 65 keeps its text and its own value as the key.
    if (byte < 32 || byte == 255) {
        text[0] = '\0';
        key = byte == '\n' ? KXkeyreturn : 0xFF00u + byte;
    }
    stack->KeyDown(text, key);
    stack->KeyUp(text, key);
}

}  // namespace

KXType::~KXType()
{
    delete text;
}

int KXType::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    if (t.ParseExpression(false, true, &text) != 1) {
        KXParseErrorAdd(t, KXerrortypetext);
        return 0;
    }
    // The "with" clause is optional: only KXwordfailed stops the parse, and without the word
    // modifiers stays 0.
    int r = KXCommandTextSkip(t, "with");
    if (r == KXwordfailed)
        return 0;
    if (r == KXwordfound)
        return ParseModifierKeys(t, &modifiers);
    return 1;
}

int KXType::Exec(KXWorkValue &w)
{
    std::string typed;
    if (!KXCommandEvalText(text, w, &typed)) {
        KXExecutionErrorAdd(KXerrortypeeval, line, column);
        return KXstatuserror;
    }
    // The loop leaves only by break, so the restore after it also runs when typing is interrupted
    // or the stack is gone.
    uint16_t savedModifiers = KXmodifiers;
    KXmodifiers = modifiers;
    // SetSimulatedInput returns the earlier state, which is put back at the end; a type command
    // run from a handler of another one so leaves the outer one still simulating.
    bool wasSimulating = KXdisplay != nullptr && KXdisplay->SetSimulatedInput(true);
    KXStack *stack = KXdefaultstack;
    if (stack != nullptr)
        stack->KeyFocusIn();
    // Each due time is counted from this start, not from the previous key, so time spent in
    // handlers does not add up. With a rate of 50, the fourth byte is due at 150 ms.
    auto due = std::chrono::steady_clock::now();
    // The rate is read once: a handler that changes it affects the next type command, not this
    // one.
    const auto step = std::chrono::milliseconds(KXtypingrate);
    int status = KXstatusdone;
    for (size_t i = 0; i < typed.size(); i++) {
        if (i != 0) {
            due += step;
            if (!KXTypeWaitUntil(due)) {
                KXExecutionErrorAdd(KXerrortypeinterrupted, line, column);
                status = KXstatuserror;
                break;
            }
        }
        // A handler may close or delete the stack: keys go to the default
        // stack as it is now.
        stack = KXdefaultstack;
        if (stack == nullptr)
            break;
        // Set again for each byte, since a handler run by the previous key may have changed the
        // global.
        KXmodifiers = modifiers;
        KXTypeByte(stack, uint8_t(typed[i]));
    }
    KXmodifiers = savedModifiers;
    if (KXdisplay != nullptr)
        KXdisplay->SetSimulatedInput(wasSimulating);
    return status;
}

KXFocus::~KXFocus()
{
    delete object;
}

int KXFocus::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    if (KXCommandTextSkip(t, "on") == KXwordfailed)
        return 0;
    int r = KXCommandTextSkip(t, "nothing");
    if (r == KXwordfailed)
        return 0;
    if (r == KXwordfound)
        return 1;
    return KXCommandObjectParse(t, &object, KXerrorfocusobject);
}

int KXFocus::Exec(KXWorkValue &w)
{
    if (object == nullptr) {
        if (KXactivestack != nullptr && KXactivestack->currentCard != nullptr)
            KXactivestack->currentCard->KeyFocusOut();
        return KXstatusdone;
    }
    KXObject *target = KXCommandObjectResolve(object, w);
    uint32_t type = target != nullptr ? target->GetType() : 0;
    KXStack *stack = target != nullptr ? target->GetStack() : nullptr;
    // A null target has type 0 and fails the first test, so its flags are not read. The same test
    // makes the cast to KXControl below valid.
    if (type < KXobjecttypebutton || (target->flags & KXobjectflagtraversal) == 0 || stack == nullptr) {
        KXExecutionErrorAdd(KXerrorfocusnotcontrol, line, column);
        return KXstatuserror;
    }
    stack->FocusControl(static_cast<KXControl *>(target));
    return KXstatusdone;
}

KXStatement *KXInputCommandCreate(int16_t code)
{
    switch (code) {
    case KXstatementtype:
        // Without memory this gives null, the same result as for an unknown code.
        return new (std::nothrow) KXType;
    case KXstatementfocus:
        return new (std::nothrow) KXFocus;
    default:
        return nullptr;
    }
}
