// The list menu of a combo box (and of an option menu in the Windows 95
// look): one locked list field on the card of the menu stack, its lines the
// menu's lines, menuLines of them shown with a scrollbar when there are
// more. The line under the pointer is armed, a release picks the hilited
// line, the current item shows hilited when the menu opens, arrow keys move
// the hilite, and a press over the scrollbar goes to the list. Also the
// selection of a button: its menu's current item.
#include "controls/ctl_button.h"

#include "controls/ctl_buttonmenu.h"
#include "foundation/fnd_nativechars.h"
#include "installer/ins_modehooks.h"
#include "objects/obj_card.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_keys.h"
#include "objects/obj_mousestate.h"
#include "objects/obj_properties.h"
#include "objects/obj_stack.h"
#include "objects/obj_templates.h"
#include "objects/runtime/rt_globals.h"
#include "script/scr_workvalue.h"
#include "text/txt_field.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

namespace {

// The width of the column, at the right edge of a scrolling list, where a
// press goes to the list's scrollbar.
const int32_t kListScrollbarColumn = 20;
// The list's frame around the field: the height added to its lines and
// the inset of the field in the Motif look and in the others.
const int32_t kListFrame = 4;
const int16_t kListInsetMotif = 2;
const int16_t kListInset = 1;
// The wheel key codes: down, up and the horizontal wheel.
const uint32_t kKeyWheelFirst = 0xFF1C;
const uint32_t kKeyWheelLast = 0xFF1F;

// The menu text's unit at a unit index (a byte, or a UTF-16 unit).
uint16_t KXMenuUnitAt(const KXButton *button, uint32_t index)
{
    if (!button->TextsAreUnicode())
        return uint8_t(button->menuText[index]);
    uint16_t unit;
    memcpy(&unit, button->menuText + 2 * size_t(index), 2);
    return unit;
}

// Native bytes of a text given as native bytes or as UTF-16 units.
std::string KXNativeOf(const char *text, uint32_t length, bool utf16)
{
    if (!utf16)
        return std::string(text != nullptr ? text : "", text != nullptr ? length : 0);
    return KXUnicodeBytesToNative(text, length);
}

// Maps the pointer into the menu stack for as long as the list handles a
// press or release there, and puts it back afterwards: the list measures
// presses at the pointer in its own stack.
class KXListPointer {
public:
    explicit KXListPointer(KXButton *button) : x(KXmousex), y(KXmousey)
    {
        KXStack *from = KXmousestack;
        if (from == nullptr || button->menuStack == nullptr)
            return;
        uint32_t point = from->MapPointToStack(button->menuStack, KXPointPack(x, y));
        KXmousex = KXPointPackedX(point);
        KXmousey = KXPointPackedY(point);
    }
    ~KXListPointer()
    {
        KXmousex = x;
        KXmousey = y;
    }
    KXListPointer(const KXListPointer &) = delete;
    KXListPointer &operator=(const KXListPointer &) = delete;

private:
    int16_t x, y;
};

// The button's number, rounded and 0 when negative.
int32_t KXButtonNumber(KXButton *button, const KXWorkValue &like)
{
    KXWorkValue number(like);
    if (button->GetProp(0, KXpropertynumber, number, false) != 1 || !number.EnsureNumber())
        return 0;
    return number.number < 0 ? 0 : int32_t(std::floor(number.number + 0.5));
}

}  // namespace

bool KXButton::UsesListMenu() const
{
    if (menuName != nullptr)
        return false;
    return menuMode == KXmenumodecombobox || (menuMode == KXmenumodeoption && KXlookandfeel == KXlookandfeelwindows95);
}

bool KXButton::BuildListMenu()
{
    assert(menuStack == nullptr && menuText != nullptr);
    uint32_t unit = TextsAreUnicode() ? 2 : 1;
    uint32_t units = menuTextLength / unit;
    // One line more than there are line feeds; a final line feed ends the
    // last line and is left out.
    uint32_t count = 1;
    for (uint32_t i = 0; i < units; i++)
        if (KXMenuUnitAt(this, i) == '\n')
            count++;
    if (units > 0 && KXMenuUnitAt(this, units - 1) == '\n') {
        count--;
        units--;
    }
    uint32_t lineHeight = GetTextHeight();
    bool scrolls = menuLines < count;
    uint32_t height = std::min<uint32_t>((scrolls ? menuLines : count) * lineHeight, 0x7FFF - kListFrame);
    if (scrolls)
        menuStateBits |= KXmenustatelistscrolls;
    else
        menuStateBits &= ~KXmenustatelistscrolls;
    KXControl *made =
        KXtemplatefield != nullptr ? KXtemplatefield->Clone(false, 0, false) : new (std::nothrow) KXField;
    if (made == nullptr)
        return false;
    assert(made->GetType() == KXobjecttypefield);
    KXField *list = static_cast<KXField *>(made);
    if (!list->SetupAsMenuList(menuText, units * unit, uint16_t(lineHeight), scrolls, unit == 2)) {
        delete list;
        return false;
    }
    KXRectangle frame = {0, 0, rect.width, uint16_t(height + kListFrame)};
    list->rect = KXRectangleInset(frame, KXlookandfeel == KXlookandfeelmotif ? kListInsetMotif : kListInset);
    KXStack *stack = nullptr;
    if (!KXModeCreateStack(&stack) || stack == nullptr) {
        delete list;
        return false;
    }
    stack->menuOwnerButton = this;
    KXControl *items[] = {list};
    if (!stack->SetupMenuStack(items, 1, frame.width, frame.height)) {
        delete list;
        delete stack;
        return false;
    }
    if (KXdispatcher != nullptr)
        KXdispatcher->AddMenuStack(stack);
    menuStack = stack;
    return true;
}

KXField *KXButton::GetListMenuField() const
{
    if (menuStack == nullptr)
        return nullptr;
    KXCard *card = static_cast<KXCard *>(menuStack->currentCard != nullptr ? menuStack->currentCard
                                                                           : menuStack->cards);
    if (card == nullptr || card->refs == nullptr)
        return nullptr;
    KXControl *first = card->refs->GetObject();
    return first != nullptr && first->GetType() == KXobjecttypefield ? static_cast<KXField *>(first) : nullptr;
}

void KXButton::ShowListMenuCurrent()
{
    KXField *list = GetListMenuField();
    if (!IsMenuOpen() || menuName != nullptr || list == nullptr || list->openCount == 0)
        return;
    list->SetHilitedLines(menuHistory, true);
}

// ---- the pointer and keys with the list open ----------------------------------------------

bool KXButtonListMenuPress(KXButton *button, uint16_t which)
{
    KXStack *menu = button->menuStack;
    if (menu == nullptr || (button->menuStateBits & KXmenustatelistscrolls) == 0 ||
        button->GetListMenuField() == nullptr)
        return false;
    int32_t right = int32_t(button->rect.x) + button->rect.width;
    if (!(KXmousex > right - kListScrollbarColumn && KXmousex < right))
        return false;
    KXListPointer inMenu(button);
    menu->MouseDown(which);
    button->menuStateBits |= KXmenustaterouted;
    return true;
}

void KXButtonListMenuRoutedRelease(KXButton *button, uint16_t which)
{
    assert(button->menuStack != nullptr);
    KXListPointer inMenu(button);
    button->menuStack->MouseUp(which);
}

bool KXButtonListMenuKey(KXButton *button, const char *text, uint32_t key)
{
    KXField *list = button->GetListMenuField();
    KXStack *menu = button->menuStack;
    if (list == nullptr || menu == nullptr)
        return false;
    if (key >= kKeyWheelFirst && key <= kKeyWheelLast) {
        list->KeyDown(text, key);
        return true;
    }
    if (key != KXkeyup && key != KXkeydown)
        return false;
    if (menu->KeyDown(text, key)) {
        list->ScrollLineIntoView(list->GetFirstHilitedLine());
        list->Redraw();
    } else if (key == KXkeyup) {
        menu->FocusPrevious(false);
    } else {
        menu->FocusNext(false);
    }
    return true;
}

void KXButtonListMenuDragScroll(KXButton *button)
{
    KXField *list = button->GetListMenuField();
    if (list == nullptr || !button->UsesListMenu() || (button->state & KXbuttonstatepressed) == 0)
        return;
    int32_t step = button->GetTextHeight();
    bool above = button->pointerY < int32_t(button->rect.y) + button->rect.height;
    if (list->ScrollBy(true, above ? -step : step)) {
        list->UpdateScrollbars(true);
        list->Redraw();
    }
}

// ---- the selection of a button -------------------------------------------------------------

void KXButton::GetSelectedText(KXWorkValue &value)
{
    std::string text;
    if (IsComboBox()) {
        TakeEntryText();
        bool utf16 = false;
        GetLabelText(text, &utf16);
        text = KXNativeOf(text.data(), uint32_t(text.size()), utf16);
    } else {
        uint32_t start = 0, end = 0;
        GetCurrentMenuItem(&start, &end);
        if (menuText != nullptr)
            text = KXNativeOf(menuText + start, end - start, TextsAreUnicode());
    }
    value.CopyText(text.data(), uint32_t(text.size()));
}

void KXButton::GetSelectedLine(KXWorkValue &value)
{
    value.Format("line %u of button %d", unsigned(menuHistory), KXButtonNumber(this, value));
}

void KXButton::GetSelectedChunk(KXWorkValue &value)
{
    uint32_t start = 0, end = 0;
    GetCurrentMenuItem(&start, &end);
    // UTF-16 menu text counts its characters, as the chunk addresses them.
    uint32_t unit = TextsAreUnicode() ? 2 : 1;
    value.Format("char %u to %u of button %d", unsigned(start / unit + 1), unsigned(end / unit),
                 KXButtonNumber(this, value));
}
