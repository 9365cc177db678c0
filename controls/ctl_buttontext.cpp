// A button's menu text as scripts read and set it: one menu item a line,
// kept as native bytes or, for a button whose texts are UTF-16, as UTF-16
// units.
#include "controls/ctl_button.h"

#include "foundation/fnd_nativechars.h"
#include "objects/obj_properties.h"
#include "script/scr_workvalue.h"

#include <cstring>
#include <string>

namespace {

// UTF-16 units as native bytes ("?" for a unit the native set lacks).
void KXUnitsToNative(const std::u16string &units, std::string &bytes)
{
    bytes.clear();
    bytes.reserve(units.size());
    for (char16_t unit : units) {
        uint8_t byte;
        bytes += KXUnicodeToNativeByte(uint16_t(unit), &byte) ? char(byte) : '?';
    }
}

}  // namespace

void KXButton::GetMenuUnits(std::u16string &units) const
{
    units.clear();
    if (menuText == nullptr)
        return;
    if (TextsAreUnicode()) {
        units.resize(menuTextLength / 2);
        memcpy(&units[0], menuText, units.size() * 2);
        return;
    }
    units.reserve(menuTextLength);
    for (uint32_t i = 0; i < menuTextLength; i++)
        units += char16_t(KXNativeByteToUnicode(uint8_t(menuText[i])));
}

bool KXButton::SetMenuUnits(const std::u16string &units)
{
    bool done;
    if (TextsAreUnicode()) {
        done = SetText(&menuText, &menuTextLength, reinterpret_cast<const char *>(units.data()),
                       uint32_t(units.size() * 2));
    } else {
        std::string bytes;
        KXUnitsToNative(units, bytes);
        done = SetText(&menuText, &menuTextLength, bytes.data(), uint32_t(bytes.size()));
    }
    // The item table is made again from the new text when needed.
    delete[] menuItems;
    menuItems = nullptr;
    menuItemCount = 0;
    return done;
}

int KXButton::GetProp(uint32_t part, uint32_t property, KXWorkValue &value, bool effective)
{
    int status;
    if (GetKeyProp(property, value, &status) || GetStyleProp(part, property, value, &status) ||
        GetMenuProp(property, value, &status))
        return status;
    if (property != KXpropertytext)
        return KXControl::GetProp(part, property, value, effective);
    std::u16string units;
    GetMenuUnits(units);
    std::string bytes;
    KXUnitsToNative(units, bytes);
    return value.CopyText(bytes.data(), uint32_t(bytes.size())) ? 1 : 0;
}

int KXButton::SetProp(uint32_t part, uint32_t property, KXWorkValue &value)
{
    int status;
    if (SetKeyProp(property, value, &status) || SetStyleProp(part, property, value, &status) ||
        SetMenuProp(property, value, &status))
        return status;
    if (property != KXpropertytext)
        return KXControl::SetProp(part, property, value);
    KXStringRef text = value.GetText();
    std::u16string units;
    units.reserve(text.length);
    for (uint32_t i = 0; i < text.length; i++)
        units += char16_t(KXNativeByteToUnicode(uint8_t(text.data[i])));
    if (!SetMenuUnits(units))
        return 0;
    MenuTextChanged();
    return 1;
}
