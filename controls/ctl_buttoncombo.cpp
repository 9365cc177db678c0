// The editable entry of a combo box: a field the button makes when it opens
// (or becomes a combo box), placed left of the arrow, which takes the
// presses over it, the keys and the keyboard focus, and whose text becomes
// the label whenever the label is read or saved. A pick from the menu, or a
// label set by a script, shows in it.
#include "controls/ctl_button.h"

#include "controls/ctl_buttonmenu.h"
#include "objects/obj_mousestate.h"
#include "objects/obj_stack.h"
#include "objects/obj_templates.h"
#include "objects/obj_tool.h"
#include "objects/obj_undo.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_names.h"
#include "platform/windows/win_theme.h"
#include "text/txt_field.h"

#include <algorithm>
#include <cassert>
#include <new>

bool KXButton::IsComboBox() const
{
    return (flags & KXbuttonflagstylemask) == KXbuttonstylemenu && menuMode == KXmenumodecombobox;
}

void KXButton::CreateComboEntry()
{
    if (openCount == 0 || entry != nullptr || !IsComboBox())
        return;
    KXControl *made =
        KXtemplatefield != nullptr ? KXtemplatefield->Clone(false, 0, false) : new (std::nothrow) KXField;
    if (made == nullptr)
        return;
    assert(made->GetType() == KXobjecttypefield);
    KXField *field = static_cast<KXField *>(made);
    // Bit 0 of the extra flags travels with the button.
    field->extraFlags = uint8_t((field->extraFlags & ~1u) | (extraFlags & 1u));
    field->SetupAsComboEntry(this, label, labelLength, TextsAreUnicode());
    if ((flags & KXobjectflagdisabled) != 0)
        field->flags |= KXobjectflagdisabled;
    entry = field;
    field->Open();
    PlaceComboEntry();
}

void KXButton::DestroyComboEntry()
{
    if (entry == nullptr)
        return;
    TakeEntryText();
    KXField *field = entry;
    entry = nullptr;
    // No record of the field's editing may outlive it.
    KXundolist.ForgetObject(field);
    while (field->openCount != 0)
        field->Close();
    delete field;
}

void KXButton::TakeEntryText()
{
    if (entry == nullptr)
        return;
    std::string text;
    if (!entry->ExportEntryText(TextsAreUnicode(), text))
        return;
    if (SetText(&label, &labelLength, text.data(), uint32_t(text.size())))
        SetFlag(KXbuttonflaglabel, true);
}

void KXButton::ShowInEntry()
{
    if (entry != nullptr)
        entry->SetEntryText(label, labelLength, TextsAreUnicode());
}

void KXButton::FollowInEntry()
{
    if (entry == nullptr)
        return;
    uint32_t was = entry->flags;
    entry->SetFlag(KXobjectflagdisabled, (flags & KXobjectflagdisabled) != 0);
    bool refit = entry->openCount != 0 && entry->RecomputeFonts(font);
    if (refit || entry->flags != was) {
        entry->layoutBits |= KXfieldlayoutpending;
        entry->Relayout();
    }
}

void KXButton::PlaceComboEntry()
{
    if (entry == nullptr)
        return;
    KXRectangle place = KXRectangleInset(rect, borderWidth);
    if (KXtheme != nullptr && KXtheme->IsSupported(KXwidgetcomboeditable)) {
        // The field's place in the theme's combo box, then the room inside
        // its frame that the button leaves.
        KXWidgetInfo info{};
        GetThemeWidgetInfo(info);
        info.type = KXwidgetcomboeditable;
        info.part = KXwidgetpartcombofield;
        KXtheme->GetWidgetRect(info, KXwidgetrectpart, rect, &place);
        KXtheme->GetWidgetRect(info, KXwidgetrectcontent, place, &place);
    } else {
        // Room for the arrow: a square as high as the field, and a little
        // more in the Macintosh look.
        int32_t narrow = int32_t(place.height) + (KXlookandfeel == KXlookandfeelmacintosh ? 5 : 0);
        place.width = uint16_t(std::max<int32_t>(0, int32_t(place.width) - narrow));
    }
    entry->SetRect(place);
    entry->layoutBits |= KXfieldlayoutpending;
}

void KXButton::SetRect(const KXRectangle &rectangle)
{
    KXControl::SetRect(rectangle);
    PlaceComboEntry();
}

bool KXButton::TakeFocusFor(KXObject *object)
{
    return object == this || (entry != nullptr && object == entry);
}

bool KXButton::PointInEntry(int32_t x, int32_t y) const
{
    return entry != nullptr && KXRectangleContainsPoint(entry->rect, x, y);
}

bool KXButton::DoubleDown(uint16_t button)
{
    if (KXToolInEffect(this) == KXtoolbrowse && PointInEntry(KXmousex, KXmousey)) {
        menuStateBits |= KXmenustaterouted;
        return entry->DoubleDown(button);
    }
    return KXControl::DoubleDown(button);
}

bool KXButton::DoubleUp(uint16_t button)
{
    if (KXToolInEffect(this) == KXtoolbrowse && (menuStateBits & KXmenustaterouted) != 0 && entry != nullptr) {
        menuStateBits &= ~KXmenustaterouted;
        return entry->DoubleUp(button);
    }
    return KXControl::DoubleUp(button);
}

bool KXButton::KeyUp(const char *text, uint32_t key)
{
    if (entry != nullptr && !IsMenuOpen())
        return entry->KeyUp(text, key);
    if (KXObject::KeyUp(text, key))
        return true;
    return IsMenuOpen() && menuStack != nullptr && menuStack->KeyUp(text, key);
}
