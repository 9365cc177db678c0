// A button's texts as scripts read and set them: the menu text (one menu
// item a line) and the label, kept with the acceleratorText as native
// bytes or, for a button whose texts are UTF-16, all three as UTF-16
// units.
#include "controls/ctl_button.h"
#include "controls/ctl_buttonmenu.h"

#include "foundation/fnd_names.h"
#include "foundation/fnd_nativechars.h"
#include "objects/obj_controlprops.h"
#include "objects/obj_properties.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "script/scr_workvalue.h"
#include "text/txt_font.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// The acceleratorText, native, and UTF-16 to read.
enum : uint32_t {
    KXpropertyacceleratortext = 479,
    KXpropertyunicodeacceleratortext = 480,
};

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

// The UTF-16 units of a text kept as UTF-16 (utf16) or native bytes.
std::u16string KXTextUnits(const char *text, uint32_t length, bool utf16)
{
    std::u16string units;
    if (text == nullptr)
        return units;
    if (utf16) {
        units.resize(length / 2);
        if (!units.empty())
            memcpy(&units[0], text, units.size() * 2);
        return units;
    }
    units.reserve(length);
    for (uint32_t i = 0; i < length; i++)
        units += char16_t(KXNativeByteToUnicode(uint8_t(text[i])));
    return units;
}

// The bytes of a text in the form asked for: UTF-16 units or native text
// ("?" for a unit the native set lacks).
std::string KXTextInForm(const char *text, uint32_t length, bool utf16, bool wantUtf16)
{
    if (text == nullptr)
        return std::string();
    if (utf16 == wantUtf16)
        return std::string(text, length);
    std::u16string units = KXTextUnits(text, length, utf16);
    if (wantUtf16)
        return std::string(reinterpret_cast<const char *>(units.data()), units.size() * 2);
    std::string bytes;
    KXUnitsToNative(units, bytes);
    return bytes;
}

// A text into the value in the form asked for: 1, or 0 when memory runs
// out.
int KXTextCopyInForm(KXWorkValue &value, const char *text, uint32_t length, bool utf16, bool wantUtf16)
{
    std::string bytes = KXTextInForm(text, length, utf16, wantUtf16);
    return value.CopyText(bytes.data(), uint32_t(bytes.size())) ? 1 : 0;
}

// Whether UTF-16 text has a native form that converts back to it.
bool KXTextIsNative(const char *text, uint32_t length)
{
    KXWorkValue value;
    return text == nullptr || (value.CopyText(text, length) && value.TryUnicodeToNative());
}

// A unit folded to lower case where the native set knows its case.
char16_t KXUnitFolded(char16_t unit)
{
    uint8_t byte;
    if (!KXUnicodeToNativeByte(uint16_t(unit), &byte))
        return unit;
    return char16_t(KXNativeByteToUnicode(KXNativeCharToLower(byte)));
}

// The number of the first line of the menu text that equals the label
// (exactly, or ignoring case without caseSensitive); 0 when none.
uint16_t KXMenuLineOfLabel(const KXButton *button, bool caseSensitive)
{
    std::u16string menu;
    button->GetMenuUnits(menu);
    std::u16string wanted = KXTextUnits(button->label, button->labelLength, button->TextsAreUnicode());
    auto same = [&](char16_t a, char16_t b) { return caseSensitive ? a == b : KXUnitFolded(a) == KXUnitFolded(b); };
    size_t start = 0;
    for (uint32_t number = 1; start <= menu.size() && number <= 0xFFFF; number++) {
        size_t end = menu.find(u'\n', start);
        if (end == std::u16string::npos)
            end = menu.size();
        if (end - start == wanted.size() && std::equal(wanted.begin(), wanted.end(), menu.begin() + start, same))
            return uint16_t(number);
        start = end + 1;
    }
    return 0;
}

}  // namespace

void KXButton::GetMenuUnits(std::u16string &units) const
{
    units = KXTextUnits(menuText, menuTextLength, TextsAreUnicode());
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

void KXButton::GetLabelText(std::string &text, bool *utf16) const
{
    *utf16 = false;
    // A combo box shows its entry, never its name.
    if (label != nullptr || entry != nullptr) {
        text.assign(label != nullptr ? label : "", labelLength);
        *utf16 = TextsAreUnicode();
        return;
    }
    const char *shown = name != nullptr ? KXNameGetCString(name) : nullptr;
    text.assign(shown != nullptr ? shown : "");
}

bool KXButton::SetTextsUnicode(bool on)
{
    bool utf16 = TextsAreUnicode();
    if (utf16 == on)
        return true;
    std::string texts[3] = {KXTextInForm(label, labelLength, utf16, on),
                            KXTextInForm(menuText, menuTextLength, utf16, on),
                            KXTextInForm(acceleratorText, acceleratorTextLength, utf16, on)};
    for (const std::string &text : texts)
        if (text.size() > 0xFFFF)
            return false;
    char *buffers[3] = {nullptr, nullptr, nullptr};
    for (int i = 0; i < 3; i++) {
        uint16_t length;
        if (!texts[i].empty() && !SetText(&buffers[i], &length, texts[i].data(), uint32_t(texts[i].size()))) {
            for (char *buffer : buffers)
                delete[] buffer;
            return false;
        }
    }
    char **owned[3] = {&label, &menuText, &acceleratorText};
    uint16_t *lengths[3] = {&labelLength, &menuTextLength, &acceleratorTextLength};
    for (int i = 0; i < 3; i++) {
        delete[] *owned[i];
        *owned[i] = buffers[i];
        *lengths[i] = uint16_t(texts[i].size());
    }
    if (on)
        fontFlags |= KXobjectfontunicodemark;
    else
        fontFlags &= ~KXobjectfontunicodemark;
    // The item table points into the old menu text.
    bool split = menuItems != nullptr;
    FreeMenuItems();
    if (split)
        SplitMenuItems();
    return true;
}

void KXButton::TryNativeTexts()
{
    if (!TextsAreUnicode())
        return;
    if (KXTextIsNative(label, labelLength) && KXTextIsNative(menuText, menuTextLength) &&
        KXTextIsNative(acceleratorText, acceleratorTextLength))
        SetTextsUnicode(false);
}

bool KXButton::GetLabelProp(uint32_t property, KXWorkValue &value, bool effective, int *status)
{
    if (property != KXpropertytitle && property != KXpropertyunicodetitle)
        return false;
    std::string text;
    TakeEntryText();
    bool utf16 = TextsAreUnicode();
    if (effective || entry != nullptr)
        GetLabelText(text, &utf16);
    else if (label != nullptr)
        text.assign(label, labelLength);
    *status = value.CopyText(text.data(), uint32_t(text.size())) &&
                      value.ConvertUnicodeForm(utf16, property == KXpropertyunicodetitle)
                  ? 1
                  : 0;
    return true;
}

bool KXButton::SetLabelProp(uint32_t property, KXWorkValue &value, int *status)
{
    if (property != KXpropertytitle && property != KXpropertyunicodetitle)
        return false;
    *status = 1;
    TakeEntryText();
    if (property == KXpropertyunicodetitle && !SetTextsUnicode(true)) {
        *status = 0;
        return true;
    }
    value.EnsureText();
    if (property == KXpropertytitle && TextsAreUnicode() && !value.NativeToUnicode()) {
        *status = 0;
        return true;
    }
    KXStringRef text = value.GetText();
    bool same = text.length == labelLength && (text.length == 0 || memcmp(text.data, label, text.length) == 0);
    if (!same && !SetText(&label, &labelLength, text.data, text.length)) {
        TryNativeTexts();
        *status = 0;
        return true;
    }
    SetFlag(KXbuttonflaglabel, label != nullptr);
    TryNativeTexts();
    if (same)
        return true;
    ShowInEntry();
    // An option or combobox menu shows the item that reads as its label.
    if (menuMode == KXmenumodeoption || menuMode == KXmenumodecombobox) {
        uint16_t number = KXMenuLineOfLabel(this, value.caseSensitive != 0);
        if (number != 0)
            SetMenuItemNumber(number);
    }
    if (openCount != 0)
        KXpendingwork |= kKXPendingRedraw;
    return true;
}

bool KXButton::GetAccelTextProp(uint32_t property, KXWorkValue &value, int *status)
{
    if (property != KXpropertyacceleratortext && property != KXpropertyunicodeacceleratortext)
        return false;
    *status = KXTextCopyInForm(value, acceleratorText, acceleratorTextLength, TextsAreUnicode(),
                               property == KXpropertyunicodeacceleratortext);
    return true;
}

bool KXButton::SetAccelTextProp(uint32_t property, KXWorkValue &value, int *status)
{
    if (property != KXpropertyacceleratortext)
        return false;
    value.EnsureText();
    if (TextsAreUnicode() && !value.NativeToUnicode()) {
        *status = 0;
        return true;
    }
    KXStringRef text = value.GetText();
    bool same = text.length == acceleratorTextLength &&
                (text.length == 0 || memcmp(text.data, acceleratorText, text.length) == 0);
    *status = same || SetText(&acceleratorText, &acceleratorTextLength, text.data, text.length) ? 1 : 0;
    // A UTF-16 acceleratorText replaced may leave every text native.
    TryNativeTexts();
    if (*status == 1 && !same && openCount != 0)
        KXpendingwork |= kKXPendingRedraw;
    return true;
}

namespace {

// The width of an option menu's arrow.
const int32_t KXoptionarrowwidth = 12;
// The width and height of a check box's or radio button's mark.
const int32_t KXbuttonmarksize = 13;

}  // namespace

int32_t KXButton::GetFormattedWidth()
{
    KXStack *stack = GetStack();
    if (openCount == 0 || font == nullptr || stack == nullptr)
        return 0;
    if (menuMode == KXmenumodetabbed)
        return KXButtonTabsWidth(this);
    std::string text;
    bool utf16 = false;
    GetLabelText(text, &utf16);
    int32_t width = 0;
    if (!text.empty()) {
        uint32_t length = utf16 ? uint32_t(text.size() / 2) : uint32_t(text.size());
        width = KXFontMeasureText(font, text.data(), length, utf16, stack->GetDeviceTransform()) + leftMargin +
                rightMargin;
    }
    // The icon shown counts only once it is drawn; a check box or radio
    // button without one has its mark beside the text.
    bool iconShown = (flags & KXbuttonflagshowicon) != 0 && icons != nullptr;
    if (iconShown)
        UpdateIcon();
    if (iconShown && icons->current != nullptr)
        width = std::max(width, int32_t(icons->current->rect.width));
    else if (!iconShown && ((flags & KXbuttonflagstylemask) == KXbuttonstylecheckbox ||
                            (flags & KXbuttonflagstylemask) == KXbuttonstyleradio))
        width += leftMargin + KXbuttonmarksize;
    if (menuMode == KXmenumodeoption)
        width += KXoptionarrowwidth + KXoptionarrowwidth / 2;
    else if (menuMode == KXmenumodecascade)
        width += rect.height;
    return width;
}

int32_t KXButton::GetFormattedHeight()
{
    if (openCount == 0 || font == nullptr)
        return 0;
    int32_t height = KXFontGetAscent(font) + KXFontGetDescent(font) + topMargin + bottomMargin;
    if ((flags & KXbuttonflagshowicon) != 0 && icons != nullptr)
        UpdateIcon();
    if ((flags & KXbuttonflagshowicon) != 0 && icons != nullptr && icons->current != nullptr)
        return height + icons->current->rect.height;
    uint32_t style = flags & KXbuttonflagstylemask;
    if (style == KXbuttonstylecheckbox || style == KXbuttonstyleradio)
        height = std::max(height, KXbuttonmarksize);
    if (menuMode == KXmenumodetabbed)
        height += 8;
    return height;
}

int KXButton::GetProp(uint32_t part, uint32_t property, KXWorkValue &value, bool effective)
{
    if (property == KXpropertyformattedwidth || property == KXpropertyformattedheight) {
        value.SetInteger(property == KXpropertyformattedwidth ? GetFormattedWidth() : GetFormattedHeight());
        return 1;
    }
    int status;
    if (GetKeyProp(property, value, &status) || GetStyleProp(part, property, value, &status) ||
        GetFlagProp(property, value, &status) || GetIconProp(property, value, &status) ||
        GetMenuProp(property, value, &status) || GetLabelProp(property, value, effective, &status) ||
        GetAccelTextProp(property, value, &status))
        return status;
    if (property != KXpropertytext && property != KXpropertyunicodetext)
        return KXControl::GetProp(part, property, value, effective);
    return KXTextCopyInForm(value, menuText, menuTextLength, TextsAreUnicode(), property == KXpropertyunicodetext);
}

int KXButton::SetProp(uint32_t part, uint32_t property, KXWorkValue &value)
{
    int status;
    if (SetKeyProp(property, value, &status) || SetStyleProp(part, property, value, &status) ||
        SetFlagProp(property, value, &status) || SetIconProp(property, value, &status))
        return status;
    // What the mnemonic marks lies in the shown text (the label, else the
    // name); whether it reaches other stacks depends on the menu.
    if (SetMenuProp(property, value, &status) || SetLabelProp(property, value, &status) ||
        SetAccelTextProp(property, value, &status)) {
        RefreshMnemonic();
        return status;
    }
    if (property != KXpropertytext && property != KXpropertyunicodetext) {
        // Enabling or disabling changes the icon shown and whether the
        // mnemonic chooses the button.
        uint32_t was = flags & KXobjectflagdisabled;
        int result = KXControl::SetProp(part, property, value);
        if ((flags & KXobjectflagdisabled) != was)
            UpdateIcon();
        if ((flags & KXobjectflagdisabled) != was || property == KXpropertyname)
            RefreshMnemonic();
        FollowInEntry();
        return result;
    }
    // UTF-16 menu text turns the button's texts to UTF-16 first; they go
    // back to native when all of them can.
    bool utf16 = property == KXpropertyunicodetext;
    if (utf16 && !SetTextsUnicode(true))
        return 0;
    KXStringRef text = value.GetText();
    bool done = SetMenuUnits(KXTextUnits(text.data, text.length, utf16));
    TryNativeTexts();
    if (!done)
        return 0;
    MenuTextChanged();
    RefreshMnemonic();
    return 1;
}
