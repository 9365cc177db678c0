// The properties a graphic answers itself: its label, kept as the bytes it
// was set with, native or UTF-16, which its text is too; the others as
// every control.
#include "controls/ctl_graphic.h"

#include "foundation/fnd_names.h"
#include "objects/obj_controlprops.h"
#include "objects/obj_properties.h"
#include "objects/runtime/rt_globals.h"
#include "script/scr_workvalue.h"

namespace {

// The label property a text property of a graphic stands for; others as
// they are.
uint32_t KXGraphicLabelProperty(uint32_t property)
{
    if (property == KXpropertytext)
        return KXpropertytitle;
    if (property == KXpropertyunicodetext)
        return KXpropertyunicodetitle;
    return property;
}

}  // namespace

int KXGraphic::GetProp(uint32_t part, uint32_t property, KXWorkValue &value, bool effective)
{
    property = KXGraphicLabelProperty(property);
    if (property != KXpropertytitle && property != KXpropertyunicodetitle)
        return KXControl::GetProp(part, property, value, effective);
    bool utf16 = (fontFlags & KXobjectfontunicodemark) != 0;
    if (label != nullptr) {
        value.CopyString(KXStringRef(label, labelLength));
    } else if (effective && name != nullptr && !KXNameIsEmpty(name)) {
        value.CopyString(KXNameGetStringRef(name));
        utf16 = false;
    } else {
        value.Clear();
        utf16 = false;
    }
    value.ConvertUnicodeForm(utf16, property == KXpropertyunicodetitle);
    return 1;
}

int KXGraphic::SetProp(uint32_t part, uint32_t property, KXWorkValue &value)
{
    property = KXGraphicLabelProperty(property);
    if (property != KXpropertytitle && property != KXpropertyunicodetitle)
        return KXControl::SetProp(part, property, value);
    value.EnsureText();
    bool changed;
    if (!KXLabelReplace(&label, &labelLength, &fontFlags, value.GetText(), property == KXpropertyunicodetitle,
                        &changed))
        return 0;
    SetFlag(KXgraphicflaglabel, label != nullptr);
    if (changed && openCount != 0)
        KXpendingwork |= kKXPendingRedraw;
    return 1;
}
