// The pointer functions: where the last press was (clickH, clickV,
// clickLoc), where the pointer is (mouseH, mouseV, mouseLoc, from the
// display, in the default stack's coordinates), the stack under it
// (mouseStack) and the control under it (mouseControl); the source and the
// destination of the drag under way (dragSource, dragDestination).
#include "commands/cmd_catalogue.h"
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
    kFunctionDragDestination = 50,
    kFunctionDragSource = 51,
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
        case kFunctionDragDestination: return EvalLongId(KXdragtarget, w);
        case kFunctionDragSource: return EvalLongId(KXdragsource, w);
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

    // The long id of the object, empty for none.
    static int EvalLongId(KXObject *object, KXWorkValue &w)
    {
        w.Clear();
        if (object != nullptr && object->GetProp(0, KXpropertylongid, w, false) != 1)
            return 0;
        return 1;
    }

    int16_t code;
};

}  // namespace

KXExpression *KXMouseFunctionCreate(int16_t code)
{
    switch (code) {
    case kFunctionClickH:
    case kFunctionClickLoc:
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
