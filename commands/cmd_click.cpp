// The click command: a press and release of a mouse button at a point of
// the default stack, fed through the same routes as the pointer of a
// window, with the modifier keys given.
#include "commands/cmd_catalogue.h"
#include "commands/cmd_common.h"

#include "foundation/fnd_number.h"
#include "objects/obj_accelerators.h"
#include "objects/obj_cardlist.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_eventqueue.h"
#include "objects/obj_mousestate.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "platform/windows/win_display.h"
#include "script/scr_errorlist.h"
#include "script/scr_expression.h"
#include "script/scr_tokenizer.h"
#include "script/scr_workvalue.h"
#include "services/svc_clock.h"

#include <new>
#include <string>

namespace {

const int16_t kStatementClick = 12;

// Errors.
enum : uint16_t {
    kErrorClickButton = 45,
    kErrorClickPoint = 46,
    kErrorClickAt = 47,
    kErrorClickInterrupted = 98,
    kErrorClickButtonValue = 99,
    kErrorClickPointValue = 100,
    kErrorClickPointText = 101,
    kErrorClickNoWindow = 102,
};

// How long the button is held.
const double kClickHoldSeconds = 0.2;
const uint32_t kClickHoldMilliseconds = 200;

class KXClick : public KXStatement {
public:
    ~KXClick() override
    {
        delete buttonExpression;
        delete point;
    }
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

private:
    int Fail(uint16_t code, const std::string &text);

    KXExpression *buttonExpression = nullptr;
    KXExpression *point = nullptr;
    uint16_t modifiers = 0;
    uint16_t button = 1;
};

int KXClick::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    if (!KXCommandButtonClauseParse(t, &buttonExpression, kErrorClickButton))
        return 0;
    if (!KXCommandWordExpressionParse(t, "at", kErrorClickAt, kErrorClickPoint, &point))
        return 0;
    int r = KXCommandTextSkip(t, "with");
    if (r == KXwordfailed)
        return 0;
    if (r == KXwordfound && ParseModifierKeys(t, &modifiers) != 1)
        return 0;
    return 1;
}

int KXClick::Fail(uint16_t code, const std::string &text)
{
    return KXCommandFail(code, line, column, text);
}

int KXClick::Exec(KXWorkValue &w)
{
    uint16_t which = button;
    if (!KXCommandButtonEval(buttonExpression, w, &which))
        return Fail(kErrorClickButtonValue, "");
    std::string text;
    if (!KXCommandEvalText(point, w, &text))
        return Fail(kErrorClickPointValue, "");
    int16_t x, y;
    if (!KXTextToInt16Pair(KXStringRef(text.data(), uint32_t(text.size())), &x, &y))
        return Fail(kErrorClickPointText, text);
    KXStack *stack = KXdefaultstack;
    // Without a window system a stack is "in a window" while it is open.
    if (stack == nullptr || !KXStackIsShown(stack))
        return Fail(kErrorClickNoWindow, text);
    uint32_t windowPoint = stack->StackToWindowPoint(KXPointPack(x, y));
    int16_t windowX = KXPointPackedX(windowPoint);
    int16_t windowY = KXPointPackedY(windowPoint);

    int16_t oldX, oldY;
    KXStack *oldStack = KXMouseStateGet(&oldX, &oldY);
    uint16_t oldButtons = KXmousebuttons;
    uint16_t oldModifiers = KXmodifiers;
    KXMouseStateSet(stack, windowX, windowY);
    uint16_t bit = which >= 1 && which <= 16 ? uint16_t(1u << (which - 1)) : 0;
    KXmodifiers = modifiers;
    bool wasSimulating = KXdisplay != nullptr && KXdisplay->SetSimulatedInput(true);
    KXmousebuttons = uint16_t(KXmousebuttons | bit);
    // The press and the release carry their own times, the hold apart, and
    // the hold runs from the press: however long the engine takes over the
    // press, the click stays a click (a menu it opens stays open, a held
    // scrollbar arrow does not repeat).
    double pressed = KXTimeNow();
    KXeventtime = KXEventTimeAt(pressed);
    if (KXdispatcher != nullptr) {
        KXdispatcher->MouseMove(stack, windowX, windowY);
        KXdispatcher->MouseDown(stack, which);
    }
    double held = KXTimeNow() - pressed;
    bool interrupted = KXdisplay != nullptr && held < kClickHoldSeconds &&
                       KXdisplay->Wait(kClickHoldSeconds - held, false, false);
    KXeventtime = KXEventTimeAt(pressed) + kClickHoldMilliseconds;
    KXClickStateSet(KXmousestack, windowX, windowY);
    KXmousebuttons = uint16_t(KXmousebuttons & ~bit);
    if (KXdispatcher != nullptr && KXmousestack != nullptr)
        KXdispatcher->MouseUp(KXmousestack, which);
    KXmousebuttons = oldButtons;
    KXmodifiers = oldModifiers;
    if (KXdisplay != nullptr)
        KXdisplay->SetSimulatedInput(wasSimulating);
    // The pointer goes back where it was, over a stack still open.
    if (oldStack != nullptr && KXStackIsShown(oldStack)) {
        KXMouseStateSet(oldStack, oldX, oldY);
        if (KXdispatcher != nullptr)
            KXdispatcher->MouseMove(oldStack, oldX, oldY);
    }
    if (interrupted)
        return Fail(kErrorClickInterrupted, "");
    return 1;
}

}  // namespace

KXStatement *KXClickCommandCreate(int16_t code)
{
    switch (code) {
    case kStatementClick: return new (std::nothrow) KXClick;
    default: return nullptr;
    }
}
