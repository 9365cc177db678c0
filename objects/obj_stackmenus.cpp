// Menu stacks: stacks that show the items of a button's menu as buttons
// on a card of their own, opened in the window mode of their menu, and
// the picking of their items by the pointer, by keys, by shortcut and
// by mnemonic.
#include "objects/obj_stack.h"

#include "controls/ctl_button.h"
#include "objects/obj_card.h"
#include "objects/obj_properties.h"
#include "objects/obj_templates.h"
#include "objects/runtime/rt_globals.h"
#include "platform/windows/win_display.h"
#include "platform/windows/win_theme.h"
#include "script/scr_workvalue.h"
#include "text/txt_field.h"
#include "text/txt_font.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace {

// The controls of the stack's current card in layer order.
std::vector<KXControl *> KXMenuItems(KXStack *stack)
{
    std::vector<KXControl *> items;
    KXCard *card = static_cast<KXCard *>(stack->currentCard);
    if (card == nullptr || card->refs == nullptr)
        return items;
    KXObjectRef *ref = card->refs;
    do {
        KXControl *control = ref->GetObject();
        if (control != nullptr)
            items.push_back(control);
        ref = static_cast<KXObjectRef *>(ref->Next());
    } while (ref != card->refs);
    return items;
}

// The text and number of the hilited line of a menu's list: false when
// no line is hilited.
bool KXMenuLinePicked(KXField *list, std::string *text, uint16_t *number)
{
    uint32_t line = list->GetFirstHilitedLine();
    if (line == 0)
        return false;
    if (text != nullptr) {
        KXWorkValue picked;
        list->GetHilitedText(picked);
        KXStringRef bytes = picked.GetText();
        text->assign(bytes.data != nullptr ? bytes.data : "", bytes.length);
    }
    *number = uint16_t(std::min<uint32_t>(line, 0xFFFF));
    return true;
}

// The text and number of a picked item: a button's pick text, or the
// hilited line of a list.
bool KXMenuItemPicked(KXStack *stack, KXControl *control, std::string *text, uint16_t *number)
{
    if (control != nullptr && control->GetType() == KXobjecttypefield)
        return KXMenuLinePicked(static_cast<KXField *>(control), text, number);
    if (control == nullptr || control->GetType() != KXobjecttypebutton)
        return false;
    KXButton *item = static_cast<KXButton *>(control);
    if (item->menuMode == KXmenumodecascade || item->menuItemRole == 2 ||
        (item->flags & KXobjectflagdisabled) != 0)
        return false;
    if (text != nullptr)
        *text = item->GetPickText();
    std::vector<KXControl *> items = KXMenuItems(stack);
    for (size_t i = 0; i < items.size(); i++)
        if (items[i] == control)
            *number = uint16_t(i + 1);
    return true;
}

// The item a key or release picks: the one under the pointer, else the
// one holding the keyboard focus.
KXControl *KXMenuCurrentItem(KXStack *stack)
{
    KXCard *card = static_cast<KXCard *>(stack->currentCard);
    if (card == nullptr)
        return nullptr;
    KXControl *control = card->GetMouseFocus();
    return control != nullptr ? control : card->GetFocusedControl();
}

// Whether menus take the Macintosh look: by the setting or by the theme.
bool KXMenuLookIsMacintosh()
{
    return KXlookandfeel == KXlookandfeelmacintosh ||
           (KXtheme != nullptr && KXtheme->GetLookAndFeel() == KXlookandfeelmacintosh);
}

// Gives the object the colour of a colour text; a text that names no
// colour leaves the object's colour as it was.
void KXMenuSetColor(KXObject *object, uint16_t slot, const std::string &text)
{
    KXColor parsed{};
    KXStringRef ref(text.data(), uint32_t(text.size()));
    if (KXDisplay::ParseColor(ref, parsed, nullptr))
        object->SetColorProp(slot, ref);
}

// The frame of a menu's card in the look in effect, and under the theme
// the colours of the desktop's menus for the stack: a list menu under the
// theme has no frame of its own, and is white where the theme draws list
// frames, as the theme's lists are; the Windows 95 and Macintosh looks
// frame a menu with one pixel, the Macintosh one flat so that the card
// draws its native frame. Where the window system shows menus of its own
// the engine's menus keep their colours.
void KXMenuApplyLook(KXStack *stack, KXCard *card, bool listMenu)
{
    card->flags |= KXcardflagshowborder;
    bool macintosh = KXMenuLookIsMacintosh();
    if (listMenu && KXtheme != nullptr) {
        card->borderWidth = 0;
        if (KXtheme->IsSupported(KXwidgetlistframe))
            KXMenuSetColor(stack, KXslotback, "255,255,255");
    } else if (KXlookandfeel == KXlookandfeelwindows95 || macintosh) {
        card->borderWidth = 1;
        if (macintosh)
            card->flags &= ~KXcardflagthreed;
    }
    if (KXtheme == nullptr || KXnativemenus != 0)
        return;
    const struct {
        uint32_t code;
        uint16_t slot;
    } kFromTheme[] = {{KXthemecolormenutext, KXslotfore},
                      {KXthemecolormenuback, KXslotback},
                      {KXthemecolormenuhilite, KXslothilite},
                      {KXthemecolorbuttonshadow, KXslotborder}};
    KXWidgetInfo menu{};
    menu.type = KXwidgetmenu;
    for (const auto &entry : kFromTheme) {
        std::string color;
        if (KXtheme->GetColor(menu, entry.code, &color))
            KXMenuSetColor(stack, entry.slot, color);
    }
}

}  // namespace

bool KXStack::SetupMenuStack(KXControl *const *items, uint32_t count, uint16_t width, uint16_t height)
{
    kindBits |= KXstackkindmenu;
    flags &= ~KXstackflagresizable;
    rect.width = width;
    rect.height = height;
    minWidth = maxWidth = width;
    minHeight = maxHeight = height;
    if (!EnsureCard())
        return false;
    KXCard *card = static_cast<KXCard *>(currentCard);
    bool listMenu = count > 0 && items[0] != nullptr && items[0]->GetType() == KXobjecttypefield;
    KXMenuApplyLook(this, card, listMenu);
    UpdateCardRect();
    for (uint32_t i = 0; i < count; i++) {
        KXControl *control = items[i];
        control->owner = card;
        control->id = NewId();
        AddControl(control);
        if (card->AddControl(control) == nullptr) {
            RemoveStackControl(control);
            delete control;
        }
    }
    return true;
}

void KXStack::OpenMenuStack(const KXRectangle &where, uint32_t windowMode)
{
    OpenAs(where, windowMode, nullptr, 0, 0);
}

void KXStack::CloseMenuStack()
{
    // The next opening starts with no item under the pointer.
    if (currentCard != nullptr)
        static_cast<KXCard *>(currentCard)->mouseRef = nullptr;
    Close();
}

bool KXStack::MenuMouseUp(uint16_t button, std::string *text, uint16_t *number)
{
    if (currentCard == nullptr)
        return false;
    // A stack shown as a menu that was not built as one picks through the
    // release its control under the pointer gets.
    bool picked = (kindBits & KXstackkindmenu) != 0 && KXMenuItemPicked(this, KXMenuCurrentItem(this), text, number);
    currentCard->MouseUp(button);
    return picked;
}

bool KXStack::MenuKeyDown(const char *text, uint32_t key, std::string *pick, uint16_t *number)
{
    if ((kindBits & KXstackkindmenu) == 0) {
        if (currentCard != nullptr)
            currentCard->KeyDown(text, key);
        return false;
    }
    if (currentCard == nullptr)
        return false;
    bool picked = KXMenuItemPicked(this, KXMenuCurrentItem(this), pick, number);
    currentCard->KeyFocusOut();
    return picked;
}

KXObject *KXStack::FindMenuAccelerator(uint16_t key, uint8_t modifiers, std::string *path)
{
    uint16_t folded = key < 256 ? uint16_t(std::tolower(key)) : key;
    for (KXControl *control : KXMenuItems(this)) {
        if (control->GetType() != KXobjecttypebutton)
            continue;
        KXButton *item = static_cast<KXButton *>(control);
        if (item->acceleratorKey != 0 && item->acceleratorKey == folded && item->acceleratorModifiers == modifiers) {
            *path = item->GetPickText();
            return item;
        }
        if (item->menuMode == KXmenumodecascade && item->menuStack != nullptr && item->menuStack != this) {
            std::string below;
            KXObject *found = item->menuStack->FindMenuAccelerator(key, modifiers, &below);
            if (found != nullptr) {
                *path = item->GetPickText() + "|" + below;
                return found;
            }
        }
    }
    return nullptr;
}

KXObject *KXStack::FindMenuMnemonic(char key)
{
    char wanted = char(std::tolower(uint8_t(key)));
    for (KXControl *control : KXMenuItems(this)) {
        if (control->GetType() != KXobjecttypebutton)
            continue;
        KXButton *item = static_cast<KXButton *>(control);
        if (item->mnemonic == 0 || item->label == nullptr || item->mnemonic > item->labelLength ||
            (item->flags & KXobjectflagdisabled) != 0)
            continue;
        if (std::tolower(uint8_t(item->label[item->mnemonic - 1])) == uint8_t(wanted))
            return item;
    }
    return nullptr;
}
