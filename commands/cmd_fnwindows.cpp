// The functions that tell scripts about windows and what they show: the
// object at a point of the default stack or of the screen, the focused
// object, the open menu button, the inserted front and back scripts, the
// pending messages, the moving objects and where the last drop went.
#include "commands/cmd_catalogue.h"
#include "commands/cmd_function.h"

#include "controls/ctl_button.h"
#include "controls/ctl_buttonmenu.h"
#include "foundation/fnd_geometry.h"
#include "foundation/fnd_listnode.h"
#include "foundation/fnd_number.h"
#include "objects/obj_card.h"
#include "objects/obj_dragdrop.h"
#include "objects/obj_keys.h"
#include "objects/obj_message.h"
#include "objects/obj_object.h"
#include "objects/obj_properties.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "platform/windows/win_display.h"
#include "script/scr_workvalue.h"
#include "text/txt_field.h"

#include <new>
#include <string>

namespace {

enum : int16_t {
    kFunctionBackScripts = 11,
    kFunctionDropChunk = 54,
    kFunctionFocusedObject = 65,
    kFunctionFrontScripts = 76,
    kFunctionMenuObject = 118,
    kFunctionMenus = 119,
    kFunctionMovingControls = 138,
    kFunctionPendingMessages = 153,
    kFunctionControlAtLoc = 248,
    kFunctionControlAtScreenLoc = 249,
};

// Puts the object's property into w; empty for no object.
int KXObjectPropertyGet(KXObject *object, uint32_t property, KXWorkValue &w)
{
    w.Clear();
    if (object == nullptr)
        return 1;
    return object->GetProp(0, property, w, false) == 1 ? 1 : 0;
}

// The long ids of the objects of an inserted-script ring that are still
// inserted, one per line.
int KXInsertedScriptsList(KXInsertedScript *ring, KXWorkValue &w)
{
    std::string text;
    KXWorkValue id(w);
    bool failed = false;
    KXListNodeEach(ring, [&](KXInsertedScript *entry) {
        if (entry->removed != 0 || failed)
            return;
        if (entry->object->GetProp(0, KXpropertylongid, id, false) != 1) {
            failed = true;
            return;
        }
        KXStringRef part = id.GetText();
        if (!text.empty())
            text += '\n';
        text.append(part.data, part.length);
    });
    if (failed)
        return 0;
    return w.CopyText(text.data(), uint32_t(text.size())) ? 1 : 0;
}

// The control of the focused stack's current card that has the keyboard
// focus, else that card; none without a focused stack.
KXObject *KXFocusedObjectGet()
{
    KXCard *card = KXactivestack != nullptr ? static_cast<KXCard *>(KXactivestack->currentCard) : nullptr;
    if (card == nullptr)
        return nullptr;
    KXControl *control = card->GetKeyboardFocus();
    return control != nullptr ? static_cast<KXObject *>(control) : card;
}

// The character chunk of the drop position in the field text was last
// dropped into; empty without one.
void KXDropChunkGet(KXWorkValue &w)
{
    if (KXdropfield == nullptr) {
        w.Clear();
        return;
    }
    uint32_t at = KXdropfield->CharOfOffset(KXdropindex);
    KXdropfield->FormatCharChunk(w, at, at);
}

// The functions without arguments that read the state of the windows.
class KXWindowStateFunction : public KXExpression {
public:
    explicit KXWindowStateFunction(int16_t code) : code(code) {}
    int Parse(KXTokenizer &t, bool article) override { return KXNoArgumentFunctionParse(*this, t, article); }
    int Eval(KXWorkValue &w) override
    {
        switch (code) {
        case kFunctionBackScripts: return KXInsertedScriptsList(KXbackscripts, w);
        case kFunctionFrontScripts: return KXInsertedScriptsList(KXfrontscripts, w);
        case kFunctionFocusedObject: return KXObjectPropertyGet(KXFocusedObjectGet(), KXpropertylongid, w);
        case kFunctionMenuObject: return KXObjectPropertyGet(KXmenuroot, KXpropertyname, w);
        case kFunctionDropChunk: KXDropChunkGet(w); return 1;
        case kFunctionMovingControls:
            if (KXdisplay == nullptr)
                w.Clear();
            else
                KXdisplay->ListMovingObjects(w);
            return 1;
        case kFunctionPendingMessages:
            if (KXdisplay == nullptr)
                w.Clear();
            else
                KXdisplay->ListPendingMessages(w);
            return 1;
        default:
            // "menus": the engine keeps no menus of the platform's own, so
            // there are none to list.
            w.Clear();
            return 1;
        }
    }

private:
    int16_t code;
};

// "controlatloc(point)": "control N" with the layer of the top-most control
// at a point of the default stack's current card, empty over the card
// itself. "controlatscreenloc(point)": the long id of the object at a point
// of the screen (the card when no control is there), empty outside every
// stack window.
class KXControlAtLoc : public KXArgumentFunction {
public:
    explicit KXControlAtLoc(bool screen) : screen(screen) {}
    int Parse(KXTokenizer &t, bool article) override { return ParseOne(t, article, kErrorControlAtLocParse); }
    int Eval(KXWorkValue &w) override
    {
        if (!KXFunctionArgumentEval(*this, first, w, kErrorControlAtLocPoint))
            return 0;
        int16_t x, y;
        if (!KXTextToInt16Pair(w.GetText(), &x, &y))
            return KXFunctionFail(*this, kErrorControlAtLocPoint);
        uint32_t point = KXPointPack(x, y);
        KXStack *stack = KXdefaultstack;
        if (screen) {
            stack = KXdisplay != nullptr ? KXdisplay->GetStackAtPoint(KXPoint{x, y}) : nullptr;
            if (stack != nullptr)
                point = stack->ScreenToStackPoint(point);
        }
        KXCard *card = stack != nullptr ? static_cast<KXCard *>(stack->currentCard) : nullptr;
        w.Clear();
        if (card == nullptr)
            return 1;
        KXObject *found = card->FindControlAt(KXPointPackedX(point), KXPointPackedY(point));
        if (screen)
            return KXObjectPropertyGet(found, KXpropertylongid, w);
        if (found == card)
            return 1;
        KXWorkValue layer(w);
        double n = 0;
        if (found->GetProp(0, KXpropertylayer, layer, false) != 1 || !KXFunctionNumberGet(layer, &n))
            return 0;
        return w.Format("control %d", int(n)) ? 1 : 0;
    }

private:
    static const uint16_t kErrorControlAtLocParse = 522;
    static const uint16_t kErrorControlAtLocPoint = 777;
    bool screen;
};

}  // namespace

KXExpression *KXWindowFunctionCreate(int16_t code)
{
    switch (code) {
    case kFunctionBackScripts:
    case kFunctionDropChunk:
    case kFunctionFocusedObject:
    case kFunctionFrontScripts:
    case kFunctionMenuObject:
    case kFunctionMenus:
    case kFunctionMovingControls:
    case kFunctionPendingMessages:
        return new (std::nothrow) KXWindowStateFunction(code);
    case kFunctionControlAtLoc:
        return new (std::nothrow) KXControlAtLoc(false);
    case kFunctionControlAtScreenLoc:
        return new (std::nothrow) KXControlAtLoc(true);
    default:
        return nullptr;
    }
}
