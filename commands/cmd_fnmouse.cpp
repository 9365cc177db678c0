// The pointer functions: where the last press was (clickH, clickV,
// clickLoc), where the pointer is (mouseH, mouseV, mouseLoc, from the
// display, in the default stack's coordinates), the stack under it
// (mouseStack) and the control under it (mouseControl); whether a button
// is down (mouse) and whether a click waits (mouseClick).
#include "commands/cmd_catalogue.h"
#include "commands/cmd_function.h"

#include "foundation/fnd_geometry.h"
#include "objects/obj_card.h"
#include "objects/obj_control.h"
#include "objects/obj_mousestate.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "platform/windows/win_display.h"
#include "script/scr_workvalue.h"

#include <cmath>
#include <new>

namespace {

enum : int16_t {
    kFunctionClickH = 27,
    kFunctionClickLoc = 29,
    kFunctionClickV = 32,
    kFunctionMouseControl = 130,
    kFunctionMouseH = 131,
    kFunctionMouseLoc = 133,
    kFunctionMouseStack = 134,
    kFunctionMouseV = 136,
    kFunctionMouse = 124,
    kFunctionMouseClick = 128,
};

// Errors of mouse and mouseClick.
enum : uint16_t {
    kParseMouse = 246,
    kErrorMouseButton = 323,
    kErrorMouseInterrupted = 624,
};

const uint32_t kPropertyShortName = 215;

class KXMouseFunction : public KXExpression {
public:
    explicit KXMouseFunction(int16_t code) : code(code) {}
    int Parse(KXTokenizer &t, bool article) override { return KXNoArgumentFunctionParse(*this, t, article); }
    int Eval(KXWorkValue &w) override
    {
        switch (code) {
        case kFunctionClickH: w.SetNumber(KXclickx); return 1;
        case kFunctionClickV: w.SetNumber(KXclicky); return 1;
        case kFunctionClickLoc: return w.Format("%d,%d", KXclickx, KXclicky) ? 1 : 0;
        case kFunctionMouseStack:
            if (KXmousestack == nullptr) {
                w.Clear();
                return 1;
            }
            return KXmousestack->GetProp(0, kPropertyShortName, w, false) == 1 ? 1 : 0;
        case kFunctionMouseControl: return EvalMouseControl(w);
        default: return EvalMouseLoc(w);
        }
    }

private:
    // The pointer on the screen, in the default stack's coordinates.
    int EvalMouseLoc(KXWorkValue &w)
    {
        int16_t x = 0, y = 0;
        if (KXdisplay != nullptr)
            KXdisplay->GetMouseLoc(&x, &y);
        uint32_t point = KXPointPack(x, y);
        if (KXdefaultstack != nullptr)
            point = KXdefaultstack->ScreenToStackPoint(point);
        x = KXPointPackedX(point);
        y = KXPointPackedY(point);
        if (code == kFunctionMouseH) {
            w.SetNumber(x);
            return 1;
        }
        if (code == kFunctionMouseV) {
            w.SetNumber(y);
            return 1;
        }
        return w.Format("%d,%d", x, y) ? 1 : 0;
    }

    // "control N" with the layer of the control under the pointer on the
    // card of the stack under it; empty for none.
    int EvalMouseControl(KXWorkValue &w)
    {
        KXControl *control = KXCard::GetMouseControl();
        KXCard *card = KXmousestack != nullptr ? static_cast<KXCard *>(KXmousestack->currentCard) : nullptr;
        uint16_t layer = 0;
        if (control == nullptr || card == nullptr ||
            !card->CountControls(KXobjecttypecontrol, KXscopenone, control, layer, false)) {
            w.Clear();
            return 1;
        }
        return w.Format("control %d", int(layer)) ? 1 : 0;
    }

    int16_t code;
};

// mouse([button]): "down" or "up" for the button (0: any); mouseClick:
// whether a click waited, taken from the display's queue.
class KXMouseButtonFunction : public KXArgumentFunction {
public:
    explicit KXMouseButtonFunction(int16_t code) : code(code) {}
    int Parse(KXTokenizer &t, bool article) override
    {
        if (code == kFunctionMouseClick)
            return KXNoArgumentFunctionParse(*this, t, article);
        RecordPosition(t);
        if (article)
            return 1;
        return Parsed(t, ParseArguments(t, 0, 1, &first), kParseMouse);
    }
    int Eval(KXWorkValue &w) override
    {
        uint16_t button = 0;
        if (first != nullptr) {
            double number;
            if (!KXFunctionArgumentEval(*this, first, w, kErrorMouseButton))
                return 0;
            if (!KXFunctionNumberGet(w, &number))
                return KXFunctionFail(*this, kErrorMouseButton);
            button = uint16_t(int32_t(std::floor(number + 0.5)));
        }
        bool interrupted = false;
        bool answer = false;
        if (KXdisplay != nullptr)
            answer = code == kFunctionMouse ? KXdisplay->GetMouseButtonState(button, &interrupted)
                                            : KXdisplay->GetMouseClick(button, &interrupted);
        if (interrupted) {
            w.Clear();
            return KXFunctionFail(*this, kErrorMouseInterrupted);
        }
        if (code == kFunctionMouse)
            w.SetStaticCString(answer ? "down" : "up");
        else
            w.SetBoolean(answer);
        return 1;
    }

private:
    int16_t code;
};

}  // namespace

KXExpression *KXMouseFunctionCreate(int16_t code)
{
    switch (code) {
    case kFunctionMouse:
    case kFunctionMouseClick:
        return new (std::nothrow) KXMouseButtonFunction(code);
    case kFunctionClickH:
    case kFunctionClickLoc:
    case kFunctionClickV:
    case kFunctionMouseControl:
    case kFunctionMouseH:
    case kFunctionMouseLoc:
    case kFunctionMouseStack:
    case kFunctionMouseV:
        return new (std::nothrow) KXMouseFunction(code);
    default:
        return nullptr;
    }
}
