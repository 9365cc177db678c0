// The pointer functions: where the last press was (clickH, clickV,
// clickLoc), where the pointer is (mouseH, mouseV, mouseLoc, from the
// display, in the default stack's coordinates), the stack under it
// (mouseStack) and the control under it (mouseControl), the clicked field
// (clickField) and the text at the press or the pointer in a field
// (clickChar, clickText, mouseLine ...); the source and the destination of
// the drag under way (dragSource, dragDestination); the stack of the last
// press (clickStack); whether a button is down (mouse) and whether a click
// waits (mouseClick).
#include "commands/cmd_catalogue.h"
#include "commands/cmd_common.h"
#include "commands/cmd_function.h"

#include "foundation/fnd_geometry.h"
#include "objects/obj_card.h"
#include "objects/obj_control.h"
#include "objects/obj_dragdrop.h"
#include "objects/obj_mousestate.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "platform/windows/win_display.h"
#include "script/scr_workvalue.h"
#include "text/txt_field.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

enum : int16_t {
    kFunctionClickChar = 23,
    kFunctionClickCharChunk = 24,
    kFunctionClickChunk = 25,
    kFunctionClickField = 26,
    kFunctionClickH = 27,
    kFunctionClickLine = 28,
    kFunctionClickLoc = 29,
    kFunctionClickStack = 30,
    kFunctionClickText = 31,
    kFunctionClickV = 32,
    kFunctionMouseChar = 125,
    kFunctionMouseCharChunk = 126,
    kFunctionMouseChunk = 127,
    kFunctionMouseControl = 130,
    kFunctionMouseH = 131,
    kFunctionMouseLine = 132,
    kFunctionMouseLoc = 133,
    kFunctionMouseStack = 134,
    kFunctionMouseText = 135,
    kFunctionMouseV = 136,
    kFunctionDragDestination = 50,
    kFunctionDragSource = 51,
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
const uint32_t kPropertyNumber = 223;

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
        case kFunctionClickStack: return EvalObjectName(KXclickstack, KXpropertylongname, w);
        case kFunctionMouseControl: return EvalMouseControl(w);
        case kFunctionDragDestination: return EvalObjectName(KXdragtarget, KXpropertylongid, w);
        case kFunctionDragSource: return EvalObjectName(KXdragsource, KXpropertylongid, w);
        case kFunctionClickField: return EvalClickField(w);
        default:
            if (KXIsTextAtFunction(uint32_t(code)))
                return EvalTextAt(w);
            return EvalMouseLoc(w);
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

    // The long id or long name of the object, empty for none.
    static int EvalObjectName(KXObject *object, uint32_t property, KXWorkValue &w)
    {
        w.Clear();
        if (object != nullptr && object->GetProp(0, property, w, false) != 1)
            return 0;
        return 1;
    }

    // "field N" (on a card of a stack with HyperCard addressing "card
    // field N") of the clicked field; empty for none.
    int EvalClickField(KXWorkValue &w)
    {
        KXField *field = KXclickfield;
        if (field == nullptr) {
            w.Clear();
            return 1;
        }
        if (field->GetProp(0, kPropertyNumber, w, false) != 1 || !KXCommandToNumber(w))
            return 0;
        int number = int(std::max(0.0, std::floor(w.number + 0.5)));
        KXStack *stack = field->GetStack();
        bool onCard = field->owner != nullptr && field->owner->GetType() == KXobjecttypecard;
        return w.Format(onCard && stack != nullptr && stack->IsHcAddressing() ? "card field %d" : "field %d",
                        number) ? 1 : 0;
    }

    // The text at the click in the clicked field, or at the pointer in the
    // field under it.
    int EvalTextAt(KXWorkValue &w)
    {
        w.Clear();
        int32_t x, y;
        uint8_t form;
        KXField *field = KXTextAtFunctionFind(uint32_t(code), &x, &y, &form);
        if (field != nullptr)
            field->DescribeTextAt(x, y, form, w);
        return 1;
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
    if (KXIsTextAtFunction(uint32_t(code)) || code == kFunctionClickField)
        return new (std::nothrow) KXMouseFunction(code);
    switch (code) {
    case kFunctionMouse:
    case kFunctionMouseClick:
        return new (std::nothrow) KXMouseButtonFunction(code);
    case kFunctionClickH:
    case kFunctionClickLoc:
    case kFunctionClickStack:
    case kFunctionClickV:
    case kFunctionMouseControl:
    case kFunctionMouseH:
    case kFunctionMouseLoc:
    case kFunctionMouseStack:
    case kFunctionMouseV:
    case kFunctionDragDestination:
    case kFunctionDragSource:
        return new (std::nothrow) KXMouseFunction(code);
    default:
        return nullptr;
    }
}
