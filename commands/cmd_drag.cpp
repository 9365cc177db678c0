// The drag command: a press at one point of the default stack, the pointer
// moved to another (at once, or along the straight line at dragSpeed
// pixels per second) and released there, fed through the pointer routes of
// the stack's window, so that a drag far enough starts a drag and drop.
#include "commands/cmd_catalogue.h"
#include "commands/cmd_common.h"

#include "foundation/fnd_number.h"
#include "objects/obj_accelerators.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_eventqueue.h"
#include "objects/obj_mousestate.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "platform/shim/shim_clock.h"
#include "platform/windows/win_display.h"
#include "script/scr_errorlist.h"
#include "script/scr_expression.h"
#include "script/scr_tokenizer.h"
#include "script/scr_workvalue.h"
#include "services/svc_clock.h"

#include <cmath>
#include <new>
#include <string>

namespace {

const int16_t kStatementDrag = 32;

// Errors.
enum : uint16_t {
    kErrorDragButton = 86,
    kErrorDragEnd = 87,
    kErrorDragStart = 88,
    kErrorDragFrom = 89,
    kErrorDragTo = 90,
    kErrorDragInterrupted = 171,
    kErrorDragButtonValue = 172,
    kErrorDragEndValue = 173,
    kErrorDragEndText = 174,
    kErrorDragStartValue = 175,
    kErrorDragStartText = 176,
};

class KXDrag : public KXStatement {
public:
    ~KXDrag() override
    {
        delete buttonExpression;
        delete start;
        delete end;
    }
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

private:
    int Fail(uint16_t code, const std::string &text);
    // A point expression into x and y; false after its error.
    bool EvalPoint(KXExpression *expression, KXWorkValue &w, uint16_t valueError, uint16_t textError, int16_t *x,
                   int16_t *y);
    // Moves the pointer along the line at dragSpeed; false when a wait
    // was interrupted.
    bool MoveAlong(KXStack *stack, int16_t fromX, int16_t fromY, int16_t toX, int16_t toY);

    KXExpression *buttonExpression = nullptr;
    KXExpression *start = nullptr;
    KXExpression *end = nullptr;
    uint16_t modifiers = 0;
    uint16_t button = 1;
};

// A point of the stack as a point of its window.
void KXStackPointToWindowPoint(KXStack *stack, int16_t *x, int16_t *y)
{
    uint32_t point = stack->StackToWindowPoint(KXPointPack(*x, *y));
    *x = KXPointPackedX(point);
    *y = KXPointPackedY(point);
}

// How long a drag from one point to the other takes at the drag speed (0
// for a drag that jumps).
double KXDragSeconds(int16_t fromX, int16_t fromY, int16_t toX, int16_t toY)
{
    if (KXdragspeed == 0)
        return 0.0;
    double dx = double(toX) - fromX;
    double dy = double(toY) - fromY;
    return std::sqrt(dx * dx + dy * dy) / KXdragspeed;
}

int KXDrag::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    if (!KXCommandButtonClauseParse(t, &buttonExpression, kErrorDragButton))
        return 0;
    if (!KXCommandWordExpressionParse(t, "from", kErrorDragFrom, kErrorDragStart, &start))
        return 0;
    if (!KXCommandWordExpressionParse(t, "to", kErrorDragTo, kErrorDragEnd, &end))
        return 0;
    int r = KXCommandTextSkip(t, "with");
    if (r == KXwordfailed)
        return 0;
    if (r == KXwordfound && ParseModifierKeys(t, &modifiers) != 1)
        return 0;
    return 1;
}

int KXDrag::Fail(uint16_t code, const std::string &text)
{
    return KXCommandFail(code, line, column, text);
}

bool KXDrag::EvalPoint(KXExpression *expression, KXWorkValue &w, uint16_t valueError, uint16_t textError,
                       int16_t *x, int16_t *y)
{
    std::string text;
    if (!KXCommandEvalText(expression, w, &text)) {
        Fail(valueError, "");
        return false;
    }
    if (!KXTextToInt16Pair(KXStringRef(text.data(), uint32_t(text.size())), x, y)) {
        Fail(textError, text);
        return false;
    }
    return true;
}

bool KXDrag::MoveAlong(KXStack *stack, int16_t fromX, int16_t fromY, int16_t toX, int16_t toY)
{
    double dx = double(toX) - fromX;
    double dy = double(toY) - fromY;
    double duration = KXDragSeconds(fromX, fromY, toX, toY);
    double began = KXShimClockSeconds();
    int16_t x = fromX, y = fromY;
    while (x != toX || y != toY) {
        if (KXdisplay != nullptr && KXdisplay->Wait(KXsyncrate / 1000.0, false, true))
            return false;
        double share = duration > 0 ? (KXShimClockSeconds() - began) / duration : 1.0;
        int16_t nextX = toX, nextY = toY;
        if (share < 1.0) {
            nextX = int16_t(fromX + int32_t(dx * share));
            nextY = int16_t(fromY + int32_t(dy * share));
        }
        if (nextX == x && nextY == y)
            continue;
        x = nextX;
        y = nextY;
        int16_t windowX = x, windowY = y;
        KXStackPointToWindowPoint(stack, &windowX, &windowY);
        if (KXdispatcher != nullptr)
            KXdispatcher->WindowMouseMove(stack, windowX, windowY);
    }
    return true;
}

int KXDrag::Exec(KXWorkValue &w)
{
    uint16_t which = button;
    if (!KXCommandButtonEval(buttonExpression, w, &which))
        return Fail(kErrorDragButtonValue, "");
    int16_t startX, startY, endX, endY;
    if (!EvalPoint(start, w, kErrorDragStartValue, kErrorDragStartText, &startX, &startY) ||
        !EvalPoint(end, w, kErrorDragEndValue, kErrorDragEndText, &endX, &endY))
        return 0;
    KXStack *stack = KXdefaultstack;
    if (stack == nullptr || KXdispatcher == nullptr)
        return 1;

    int16_t oldX, oldY;
    KXStack *oldStack = KXMouseStateGet(&oldX, &oldY);
    uint16_t oldButtons = KXmousebuttons;
    uint16_t oldModifiers = KXmodifiers;
    KXmodifiers = modifiers;
    bool wasSimulating = KXdisplay != nullptr && KXdisplay->SetSimulatedInput(true);
    KXmousebuttons = which >= 1 && which <= 16 ? uint16_t(1u << (which - 1)) : 0;
    int16_t windowX = startX, windowY = startY;
    KXStackPointToWindowPoint(stack, &windowX, &windowY);
    KXdispatcher->WindowMouseMove(stack, windowX, windowY);
    // The release comes the drag's length after the press in event time,
    // whatever the engine's load made of the moves between.
    uint32_t pressed = KXEventTimeAt(KXTimeNow());
    KXeventtime = pressed;
    KXdispatcher->WindowMouseDown(stack, which);
    bool completed = true;
    if (KXdragspeed == 0) {
        windowX = endX;
        windowY = endY;
        KXStackPointToWindowPoint(stack, &windowX, &windowY);
        KXdispatcher->WindowMouseMove(stack, windowX, windowY);
    } else {
        completed = MoveAlong(stack, startX, startY, endX, endY);
    }
    KXmousebuttons = 0;
    KXeventtime = pressed + uint32_t(std::lround(1000.0 * KXDragSeconds(startX, startY, endX, endY)));
    KXdispatcher->WindowMouseUp(KXmousestack != nullptr ? KXmousestack : stack, which);
    KXmousebuttons = oldButtons;
    KXmodifiers = oldModifiers;
    if (KXdisplay != nullptr)
        KXdisplay->SetSimulatedInput(wasSimulating);
    if (oldStack != nullptr)
        KXMouseStateSet(oldStack, oldX, oldY);
    if (!completed)
        return Fail(kErrorDragInterrupted, "");
    return 1;
}

}  // namespace

KXStatement *KXDragCommandCreate(int16_t code)
{
    switch (code) {
    case kStatementDrag: return new (std::nothrow) KXDrag;
    default: return nullptr;
    }
}
