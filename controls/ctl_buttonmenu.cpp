// Button menus: building a menu stack from the menu text (or borrowing the
// stack menuName names), opening, tracking, picking and closing it, the
// current item (menuHistory) and the label of option and combo box
// buttons, tabbed buttons and the menu properties.
#include "controls/ctl_buttonmenu.h"

#include "commands/cmd_inputprops.h"
#include "controls/ctl_button.h"
#include "controls/ctl_menutext.h"
#include "foundation/fnd_nativechars.h"
#include "foundation/fnd_textcodec.h"
#include "installer/ins_modehooks.h"
#include "objects/obj_accelerators.h"
#include "objects/obj_card.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_eventqueue.h"
#include "objects/obj_keys.h"
#include "objects/obj_mousestate.h"
#include "objects/obj_popupmenu.h"
#include "objects/obj_properties.h"
#include "objects/obj_stack.h"
#include "objects/obj_stacklist.h"
#include "objects/obj_tool.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_names.h"
#include "platform/windows/win_display.h"
#include "platform/windows/win_theme.h"
#include "script/scr_call.h"
#include "script/scr_node.h"
#include "script/scr_workvalue.h"
#include "services/svc_clock.h"
#include "text/txt_field.h"
#include "text/txt_font.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

uint16_t KXmenudepth = 0;
KXButton *KXmenuroot = nullptr;
uint32_t KXmenuopentime = 0;
int16_t KXmenuopenx = 0;
int16_t KXmenuopeny = 0;
bool KXinmenupick = false;
int32_t KXpressedtab = -1;
int32_t KXhovertab = -1;

namespace {

enum : uint32_t {
    kPropertyMenuMouseButton = 474,
    kPropertyMenuHistory = 475,
    kPropertyMenuLines = 476,
    kPropertyMenuMode = 477,
    kPropertyMenuName = 478,
};

// Execution errors of the menu properties' values.
enum : uint16_t {
    kErrorMenuMouseButton = 54,
    kErrorMenuHistory = 55,
    kErrorMenuLines = 56,
};

// Extra height of a menu item over the text height.
const uint16_t kMenuItemExtra = 4;
// The deepest submenu level; deeper items stay at this one.
const int kMaxLevel = 30;
// Movement below which the pointer counts as not moved.
const int16_t kMenuDragDelta = 4;
// A release this soon after the press that opened an option or combo box
// menu leaves it open (milliseconds of event time: how long the user held
// the button, not how long the engine took over the press).
const uint32_t kMenuQuickRelease = 250;

// The menu modes and their words.
const struct {
    uint8_t mode;
    const char *word;
} kMenuModeWords[] = {
    {KXmenumodetabbed, "tabbed"},  {KXmenumodepulldown, "pulldown"}, {KXmenumodepopup, "popup"},
    {KXmenumodeoption, "option"},  {KXmenumodecascade, "cascade"},   {KXmenumodecombobox, "combobox"},
};

uint8_t KXButtonStyleOf(const KXButton *button)
{
    return uint8_t(button->flags & KXbuttonflagstylemask);
}

bool KXIsMenuStyle(const KXButton *button)
{
    return KXButtonStyleOf(button) == KXbuttonstylemenu;
}

// The menu text as native bytes (UTF-16 texts converted).
std::string KXMenuTextNative(const KXButton *button)
{
    std::u16string units;
    button->GetMenuUnits(units);
    std::string bytes;
    for (char16_t unit : units) {
        uint8_t byte;
        bytes += KXUnicodeToNativeByte(uint16_t(unit), &byte) ? char(byte) : '?';
    }
    return bytes;
}

// The lines of the native menu text; a final line feed starts no line.
std::vector<std::string> KXMenuLines(const KXButton *button)
{
    std::vector<std::string> lines;
    if (button->menuText == nullptr)
        return lines;
    std::string text = KXMenuTextNative(button);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            if (start < text.size() || lines.empty())
                lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

KXStringRef KXRef(const std::string &text)
{
    return KXStringRef(text.data(), uint32_t(text.size()));
}

// Sends "mouseUp" with the menu's mouse button when a pick's "menuPick"
// was not handled or was passed.
void KXMenuPickFallback(KXButton *button, int status)
{
    if (status == KXstatusnothandled || status == KXstatuspass)
        button->SendMessageInt1(KXnamemouseup, button->menuMouseButton);
}

// The controls of a card in layer order.
std::vector<KXControl *> KXCardControls(KXCard *card)
{
    std::vector<KXControl *> controls;
    if (card == nullptr || card->refs == nullptr)
        return controls;
    KXObjectRef *ref = card->refs;
    do {
        KXControl *control = ref->GetObject();
        if (control != nullptr)
            controls.push_back(control);
        ref = static_cast<KXObjectRef *>(ref->Next());
    } while (ref != card->refs);
    return controls;
}

// Native bytes as UTF-16 units kept as bytes.
std::string KXNativeToUnitBytes(const std::string &bytes)
{
    std::string units;
    units.reserve(2 * bytes.size());
    for (char c : bytes) {
        uint16_t unit = KXNativeByteToUnicode(uint8_t(c));
        units.append(reinterpret_cast<const char *>(&unit), 2);
    }
    return units;
}

// The label an option or combo box takes from the pick of item `number`,
// in the form of the button's texts. Native texts take the pick text as
// it is. UTF-16 texts take what was picked in its own form, so that the
// characters the native set lacks survive: the line of a list menu, or
// the item's label (the items of an option menu have no tags: a name
// they are picked by is their label in native form); the pick text only
// when the item is not found.
std::string KXMenuPickLabel(KXButton *button, const std::string &pick, uint16_t number)
{
    if (!button->TextsAreUnicode())
        return pick;
    if (button->GetListMenuField() != nullptr && button->menuText != nullptr) {
        assert(button->menuHistory == number);
        uint32_t start = 0, end = 0;
        button->GetCurrentMenuItem(&start, &end);
        return std::string(button->menuText + start, end - start);
    }
    KXStack *menu = button->menuStack;
    std::vector<KXControl *> items =
        menu != nullptr ? KXCardControls(static_cast<KXCard *>(menu->currentCard)) : std::vector<KXControl *>();
    if (menu == nullptr || button->menuName != nullptr || number == 0 || number > items.size() ||
        items[number - 1]->GetType() != KXobjecttypebutton)
        return KXNativeToUnitBytes(pick);
    KXButton *item = static_cast<KXButton *>(items[number - 1]);
    if (item->label == nullptr)
        return KXNativeToUnitBytes(pick);
    std::string label(item->label, item->labelLength);
    return item->TextsAreUnicode() ? label : KXNativeToUnitBytes(label);
}

// An option or combo box takes the pick of item `number` as its label,
// which its entry shows.
void KXMenuTakePickLabel(KXButton *button, const std::string &pick, uint16_t number)
{
    std::string label = KXMenuPickLabel(button, pick, number);
    KXButton::SetText(&button->label, &button->labelLength, label.data(), uint32_t(label.size()));
    button->SetFlag(KXbuttonflaglabel, true);
    button->ShowInEntry();
}

// ---- building ---------------------------------------------------------------------------

// One level of a menu being built: its owner (the menu's button, or the
// cascade item above), its items and their widths.
struct KXMenuLevel {
    KXButton *owner = nullptr;
    std::vector<KXControl *> items;
    uint16_t family = 1;
    uint16_t labelWidth = 0;
    uint16_t acceleratorWidth = 0;
};

}  // namespace

// Builds the menu stacks of a button from the parsed items: one stack per
// level, a deeper item making the one before it a cascade item.
class KXMenuStackBuilder : public KXMenuItemVisitor {
public:
    KXMenuStackBuilder(KXButton *owner, uint32_t flagsWord);
    ~KXMenuStackBuilder() override;
    bool AddItem(KXMenuItem &item) override;
    void Finish(bool hasNames) override;
    void LayoutLevel();

private:
    uint16_t Measure(const std::string &text, bool unicode);
    // Makes the builder's level the one of an item this deep: one deeper
    // than the level makes its last item a cascade item, a shallower one
    // lays out the levels it leaves.
    void EnterLevel(int32_t depth);
    // A pulldown item's shortcut: registered with the accelerators, shown
    // beside the label.
    void AddAccelerator(KXButton *button, const KXMenuItem &item, KXMenuLevel &here);
    void SetItemLabel(KXButton *button, const KXMenuItem &item, KXMenuLevel &here);

    KXButton *owner;
    uint32_t flagsWord;
    KXFont *font;
    uint16_t textHeight;
    KXMenuLevel levels[kMaxLevel + 1];
    int level;
};

KXMenuStackBuilder::KXMenuStackBuilder(KXButton *owner, uint32_t flagsWord)
    : owner(owner), flagsWord(flagsWord), font(nullptr), textHeight(owner->GetTextHeight()), level(0)
{
    KXName *fontName = nullptr;
    uint16_t size = 0, style = 0;
    owner->GetFontAttrs(&fontName, &size, &style);
    if (fontName != nullptr && !KXFontCreateForStyle(fontName, style, size, &font))
        font = nullptr;
    levels[0].owner = owner;
}

KXMenuStackBuilder::~KXMenuStackBuilder()
{
    // Items of levels never laid out (nothing but a failure leaves any).
    for (KXMenuLevel &l : levels)
        for (KXControl *item : l.items)
            delete item;
    if (font != nullptr)
        KXFontRelease(font);
}

uint16_t KXMenuStackBuilder::Measure(const std::string &text, bool unicode)
{
    KXStack *stack = owner->GetStack();
    if (font == nullptr || stack == nullptr || text.empty())
        return 0;
    uint32_t length = unicode ? uint32_t(text.size() / 2) : uint32_t(text.size());
    int32_t width = KXFontMeasureText(font, text.data(), length, unicode, stack->GetDeviceTransform());
    return uint16_t(std::max<int32_t>(0, std::min<int32_t>(width, 0xFFFF)));
}

namespace {

// The name of a menu item's button: its tag, else its label (a UTF-16
// label as native text, '?' for a character without a native byte).
std::string KXMenuItemName(const KXMenuItem &item)
{
    if (item.hasTag && !item.tag.empty())
        return item.tag;
    if (!item.utf16)
        return item.label;
    std::string native;
    for (size_t i = 0; i + 1 < item.label.size(); i += 2) {
        uint16_t unit;
        memcpy(&unit, item.label.data() + i, 2);
        uint8_t byte;
        native += KXUnicodeToNativeByte(unit, &byte) ? char(byte) : '?';
    }
    return native;
}

// The shortcut text shown beside an item: the modifiers, then the key's
// name or character (UTF-16 for a UTF-16 menu).
std::string KXMenuAcceleratorText(const KXMenuItem &item)
{
    std::string text;
    if ((item.modifiers & KXkeymodifiercontrol) != 0)
        text += "Ctrl+";
    if ((item.modifiers & KXkeymodifieroption) != 0)
        text += "Alt+";
    if ((item.modifiers & KXkeymodifiershift) != 0)
        text += "Shift+";
    text += !item.keyName.empty() ? item.keyName : std::string(1, char(item.key));
    if (item.utf16)
        text = KXMenuUTF8ToUnits(text);
    return text;
}

}  // namespace

bool KXMenuStackBuilder::AddItem(KXMenuItem &item)
{
    EnterLevel(item.depth);
    KXMenuLevel &here = levels[level];
    KXButton *button = new (std::nothrow) KXButton;
    if (button == nullptr)
        return false;
    here.items.push_back(button);
    std::string name = KXMenuItemName(item);
    button->SetName(name.c_str());
    button->menuMouseButton = owner->menuMouseButton;
    button->menuItemRole = 1;
    if (!name.empty() && name[0] == '-') {
        // A separator line: a new family of radio items begins below it.
        button->rect.height = 2;
        button->flags = KXobjectflagdisabled | KXobjectflagvisible | KXbuttonflagthreed | KXbuttonflagshowborder |
                        KXbuttonstylerectangle;
        button->menuItemRole = 2;
        here.family++;
        return true;
    }
    button->flags = flagsWord;
    button->rect.height = uint16_t(textHeight + kMenuItemExtra);
    if (item.disabled)
        button->flags |= KXobjectflagdisabled;
    if (item.ticked) {
        button->StoreHilite(0, KXhilitetrue);
        button->state |= KXbuttonstatehilited;
    }
    if (item.radio) {
        button->family = here.family;
        button->flags = (button->flags & ~KXbuttonflagstylemask) | KXbuttonstyleradio;
    }
    if (owner->menuMode != KXmenumodeoption)
        button->mnemonic = uint8_t(std::min(item.mnemonic, 255));
    AddAccelerator(button, item, here);
    SetItemLabel(button, item, here);
    return true;
}

void KXMenuStackBuilder::EnterLevel(int32_t depth)
{
    if (depth > 0 && level < depth && level < kMaxLevel && !levels[level].items.empty()) {
        KXMenuLevel &next = levels[level + 1];
        next = KXMenuLevel();
        next.owner = static_cast<KXButton *>(levels[level].items.back());
        level++;
    }
    while (depth < level)
        LayoutLevel();
}

void KXMenuStackBuilder::AddAccelerator(KXButton *button, const KXMenuItem &item, KXMenuLevel &here)
{
    bool named = !item.keyName.empty();
    if (owner->menuMode != KXmenumodepulldown || item.key == 0 ||
        ((item.modifiers & (KXkeymodifiercontrol | KXkeymodifieroption)) == 0 && !named))
        return;
    uint32_t code = item.key > 255 ? item.key : uint32_t(std::tolower(int(item.key)));
    if (code > 0xFFFF)
        return;
    KXaccelerators.Add(owner, owner->GetStack(), uint16_t(code), item.modifiers);
    button->acceleratorKey = uint16_t(code);
    button->acceleratorModifiers = item.modifiers;
    std::string text = KXMenuAcceleratorText(item);
    KXButton::SetText(&button->acceleratorText, &button->acceleratorTextLength, text.data(), uint32_t(text.size()));
    here.acceleratorWidth = std::max(here.acceleratorWidth, Measure(text, item.utf16));
}

void KXMenuStackBuilder::SetItemLabel(KXButton *button, const KXMenuItem &item, KXMenuLevel &here)
{
    here.labelWidth = std::max(here.labelWidth, Measure(item.label, item.utf16));
    // A tab in the label shows as a space.
    std::string label = item.label;
    if (item.utf16) {
        for (size_t i = 0; i + 1 < label.size(); i += 2)
            if (label[i] == '\t' && label[i + 1] == '\0')
                label[i] = ' ';
        button->fontFlags |= KXobjectfontunicodemark;
    } else {
        std::replace(label.begin(), label.end(), '\t', ' ');
    }
    KXButton::SetText(&button->label, &button->labelLength, label.data(), uint32_t(label.size()));
    button->SetFlag(KXbuttonflaglabel, true);
}

void KXMenuStackBuilder::LayoutLevel()
{
    KXMenuLevel &here = levels[level];
    uint16_t cascadeWidth = 0;
    if (level > 0) {
        const char *name = KXNameGetCString(here.owner->name);
        cascadeWidth = uint16_t(Measure(name != nullptr ? name : "", false) + 16);
    }
    uint32_t style = flagsWord & KXbuttonflagstylemask;
    bool checks = style == KXbuttonstylecheckbox || style == KXbuttonstyleradio;
    // Without a native theme: separators of 2 pixels with 2 of spacing,
    // the menu button's own margins.
    const uint16_t separator = 2, spacing = 2;
    const int32_t pad = KXlookandfeel == KXlookandfeelmacintosh ? 1 : 2;
    int32_t width = int32_t(here.labelWidth) + here.acceleratorWidth + 12 + owner->leftMargin + owner->rightMargin;
    if (checks)
        width += owner->leftMargin + 13;
    if (KXlookandfeel == KXlookandfeelmacintosh && owner->menuMode == KXmenumodeoption)
        width = std::max(width, int32_t(owner->rect.width) - int32_t(owner->rect.height) - 12);
    int32_t y = pad;
    for (KXControl *item : here.items) {
        int32_t gap = item->rect.height == separator ? spacing : 0;
        y += gap;
        item->rect.x = int16_t(pad);
        item->rect.y = int16_t(std::min<int32_t>(y, INT16_MAX));
        item->rect.width = uint16_t(std::max<int32_t>(0, width));
        y += item->rect.height + 2 * gap;
    }
    KXStack *stack = nullptr;
    bool made = KXModeCreateStack(&stack) && stack != nullptr;
    if (made && !stack->SetupMenuStack(here.items.data(), uint32_t(here.items.size()),
                                       uint16_t(std::min<int32_t>(pad + pad + width, 0xFFFF)),
                                       uint16_t(std::min<int32_t>(y + pad, 0xFFFF)))) {
        delete stack;
        made = false;
    }
    if (made) {
        here.items.clear();
        stack->menuOwnerButton = here.owner;
        stack->builtMenu = 1;
        if (KXdispatcher != nullptr)
            KXdispatcher->AddMenuStack(stack);
        here.owner->menuStack = stack;
        if (here.owner != owner) {
            KXButton *cascade = here.owner;
            cascade->menuMode = KXmenumodecascade;
            if (checks)
                cascade->leftMargin = int16_t(cascade->leftMargin + owner->leftMargin + 13);
            cascade->flags = (cascade->flags & ~KXbuttonflagstylemask) | KXbuttonstylemenu;
        }
    } else {
        for (KXControl *item : here.items)
            delete item;
        here.items.clear();
    }
    here = KXMenuLevel();
    level--;
    if (level >= 0)
        levels[level].labelWidth = std::max(levels[level].labelWidth, cascadeWidth);
}

void KXMenuStackBuilder::Finish(bool hasNames)
{
    owner->pickByName = hasNames;
    while (level >= 0)
        LayoutLevel();
    KXButton::SetPickByName(owner->menuStack, hasNames);
}

// ---- the button's operations --------------------------------------------------------------

void KXButton::SetPickByName(KXStack *menu, bool on)
{
    if (menu == nullptr)
        return;
    for (KXControl *control : KXCardControls(static_cast<KXCard *>(menu->currentCard))) {
        if (control->GetType() != KXobjecttypebutton)
            continue;
        KXButton *item = static_cast<KXButton *>(control);
        item->pickByName = on;
        if (item->menuMode == KXmenumodecascade && item->menuStack != nullptr && item->menuStack != menu)
            SetPickByName(item->menuStack, on);
    }
}

std::string KXButton::GetPickText() const
{
    if (pickByName) {
        const char *text = KXNameGetCString(name);
        return text != nullptr ? text : "";
    }
    if (label == nullptr)
        return "";
    if (!TextsAreUnicode())
        return std::string(label, labelLength);
    return KXUnicodeBytesToNative(label, labelLength);
}

bool KXButton::SplitMenuItems()
{
    FreeMenuItems();
    KXLineRange *lines = nullptr;
    uint16_t count = 0;
    bool wide = TextsAreUnicode();
    if (!KXTextSplitLines(menuText, menuTextLength, &lines, &count, wide))
        return false;
    if (count == 0)
        return true;
    menuItems = new (std::nothrow) KXMenuItemText[count];
    if (menuItems == nullptr) {
        delete[] lines;
        return false;
    }
    for (uint16_t i = 0; i < count; i++)
        menuItems[i] = {lines[i].start, uint32_t(lines[i].length) * (wide ? 2u : 1u)};
    menuItemCount = count;
    delete[] lines;
    return true;
}

void KXButton::FreeMenuItems()
{
    delete[] menuItems;
    menuItems = nullptr;
    menuItemCount = 0;
}

bool KXButton::BuildMenu(bool)
{
    if (menuName != nullptr) {
        if (menuStack != nullptr)
            return true;
        KXStack *own = GetStack();
        KXStack *found = own != nullptr ? own->FindStack(KXStringRef(menuName, uint32_t(strlen(menuName)))) : nullptr;
        if (found == nullptr || found == own)
            return false;
        menuStack = found;
        found->menuOwnerButton = this;
        found->AddMenuButton(this);
        return true;
    }
    // A submenu item has its stack from the menu that built it.
    if (menuStack != nullptr && menuMode != KXmenumodetabbed)
        return true;
    if (menuText == nullptr || !KXIsMenuStyle(this))
        return false;
    if (menuMode == KXmenumodetabbed)
        return SplitMenuItems();
    if (UsesListMenu())
        return BuildListMenu();
    SplitMenuItems();
    uint32_t word = KXbuttonflagarmborder | KXbuttonflagshowhilite | KXbuttonflagshowname | KXbuttonflagsharedhilite |
                    KXbuttonflagautoarm | KXobjectflagvisible | KXbuttonflagthreed | KXbuttonflagopaque |
                    KXbuttonflagtraversal | KXbuttonstylerectangle;
    if ((flags & KXobjectflagdisabled) != 0)
        word |= KXobjectflagdisabled;
    for (const std::string &line : KXMenuLines(this))
        if ((!line.empty() && line[0] == '!') || (line.size() > 1 && line[0] == '(' && line[1] == '!')) {
            word = (word & ~KXbuttonflagstylemask) | KXbuttonstylecheckbox;
            break;
        }
    KXMenuStackBuilder builder(this, word);
    KXMenuParse(menuText, menuTextLength, &builder, TextsAreUnicode(), menuMode);
    FreeMenuItems();
    return menuStack != nullptr;
}

int KXButton::FreeMenu(bool force)
{
    if (menuStack == nullptr || IsMenuOpen())
        return 0;
    KXStack *stack = menuStack;
    if (menuName != nullptr && stack->builtMenu == 0) {
        KXStack *own = GetStack();
        if (own != nullptr)
            stack->RemoveMenuAccelerators(own);
        stack->RemoveMenuButton(this);
        if (stack->menuOwnerButton == this)
            stack->menuOwnerButton = nullptr;
        menuStack = nullptr;
        return 0;
    }
    if (menuText == nullptr && !force)
        return 0;
    CloseMenu(false, true);
    // Submenus go first: their stacks belong to the cascade items.
    for (KXControl *control : KXCardControls(static_cast<KXCard *>(stack->currentCard)))
        if (control->GetType() == KXobjecttypebutton) {
            KXButton *item = static_cast<KXButton *>(control);
            if (item->menuMode == KXmenumodecascade)
                item->FreeMenu(true);
        }
    if (KXdispatcher != nullptr)
        KXdispatcher->RemoveMenuStack(stack);
    KXaccelerators.Remove(this, nullptr);
    if (acceleratorKey != 0)
        KXaccelerators.Add(this, GetStack(), acceleratorKey, acceleratorModifiers);
    stack->RemoveMenuButton(this);
    menuStack = nullptr;
    delete stack;
    return 0;
}

void KXButton::OpenMenu(bool takePointer)
{
    KXStack *under = KXmousestack;
    if (openCount == 0 || under == nullptr)
        return;
    KXStack *against = menuMode == KXmenumodecascade ? GetStack() : under;
    if ((flags & KXobjectflagtraversal) != 0 && (state & KXobjectstatefocused) == 0 && against != nullptr &&
        against->GetMode() < KXstackmodepulldown && menuMode != KXmenumodecascade) {
        against->FocusControl(this);
    }
    if (menuStack == nullptr && !BuildMenu())
        return;
    // A menu is open only with its stack: everything below shows, moves
    // and closes that stack.
    assert(menuStack != nullptr);
    state |= KXbuttonstatemenuopen | KXbuttonstatearmed;
    if (KXmenuroot == nullptr)
        KXmenuroot = this;
    KXmenudepth++;
    menuSequence = uint8_t(KXmenudepth);
    KXStack *place = menuMode == KXmenumodepopup ? under : GetStack();
    if (place == nullptr)
        place = under;
    assert(place != nullptr);
    bool autoArmCascade = menuMode == KXmenumodecascade && (flags & KXbuttonflagautoarm) != 0;
    // A menu that takes the pointer brings its stack forward first, when
    // raiseMenus asks for that.
    if (takePointer && !autoArmCascade && KXraisemenus != 0)
        KXstacklist.BringToFront(place);
    if (takePointer && !autoArmCascade && KXdispatcher != nullptr)
        KXdispatcher->SetMenuOwner(this);
    // The pointer goes to the placement stack's window while the menu is
    // up, wherever it moves.
    if (takePointer && !autoArmCascade && KXdisplay != nullptr && place->window != nullptr)
        KXdisplay->GrabPointer(KXWindowRef{0, reinterpret_cast<uintptr_t>(place->window)});
    // The menu opens in the window mode of its menu mode, placed against
    // the button on the screen (for a popup, the point it opens from).
    KXStack *own = GetStack() != nullptr ? GetStack() : place;
    KXRectangle reference = KXStackRectOnScreen(own, rect);
    if (menuMode == KXmenumodepopup) {
        uint32_t at = place->StackToScreenPoint(KXPointPack(KXmousex, KXmousey));
        reference = KXRectangle{KXPointPackedX(at), KXPointPackedY(at), 1, 1};
    } else if (menuMode == KXmenumodeoption && KXlookandfeel != KXlookandfeelwindows95) {
        // Past the arrow and the label; the current item lies over the
        // button's middle.
        if (KXlookandfeel != KXlookandfeelmotif && reference.width > reference.height)
            reference.x = int16_t(reference.x + 2);
        reference.x = int16_t(reference.x + labelWidth);
        menuStack->SetMenuHistoryOffset(menuHistory, int32_t(rect.height) / 2);
    }
    menuStack->OpenMenuStack(reference, menuMode);
    ShowListMenuCurrent();
    uint32_t point = (menuMode == KXmenumodecascade ? GetStack() : under)
                         ->MapPointToStack(menuStack, KXPointPack(pointerX, pointerY));
    menuStack->MouseMove(KXPointPackedX(point), KXPointPackedY(point));
    if ((state & KXbuttonstatepressed) == 0)
        menuStack->FocusNext(true);
    KXmenuopentime = KXeventtime;
    KXmenuopenx = KXmousex;
    KXmenuopeny = KXmousey;
}

void KXButton::DropReference(void *object)
{
    if (object == nullptr || object != menuStack)
        return;
    // The stack is being deleted: nothing of it may be touched, so the
    // menu closes as one without a stack.
    menuStack = nullptr;
    CloseMenu(false, true);
}

void KXButton::CloseMenu(bool deactivate, bool close)
{
    if ((state & KXobjectstatemenuup) != 0) {
        KXObject::CloseMenu(deactivate, close);
        return;
    }
    if (!IsMenuOpen())
        return;
    bool autoArmCascade = menuMode == KXmenumodecascade && (flags & KXbuttonflagautoarm) != 0;
    if (!autoArmCascade && KXdisplay != nullptr)
        KXdisplay->UngrabPointer();
    if (!autoArmCascade && KXdispatcher != nullptr && KXdispatcher->menuOwner == this)
        KXdispatcher->ClearMenuOwner();
    if (close) {
        state &= ~KXbuttonstatearmed;
        mouseOver = 0;
    }
    if (menuStack != nullptr) {
        if (deactivate && (state & KXbuttonstatepressed) == 0)
            menuStack->KeyFocusOut();
        KXCard *card = static_cast<KXCard *>(menuStack->currentCard);
        KXControl *under = card != nullptr ? card->GetMouseFocus() : nullptr;
        if (under != nullptr && under->GetType() == KXobjecttypebutton) {
            KXButton *item = static_cast<KXButton *>(under);
            if (item->menuMode == KXmenumodecascade && item->IsMenuOpen())
                item->CloseMenu(deactivate, close);
        }
        menuStack->CloseMenuStack();
    }
    state &= ~KXbuttonstatemenuopen;
    menuStateBits &= ~KXmenustatesticky;
    if (KXmenudepth > 0)
        KXmenudepth--;
}

void KXButton::SendMenuPick(const std::string &text)
{
    if (menuName == nullptr && menuText == nullptr && menuMode == KXmenumodecascade) {
        // A submenu item's pick goes to the button of the outermost menu,
        // as the path of the items' texts.
        std::string path = text;
        KXButton *climb = this;
        KXButton *top = nullptr;
        while (climb != nullptr && climb->menuName == nullptr && climb->menuText == nullptr &&
               climb->menuMode == KXmenumodecascade) {
            path = climb->GetPickText() + "|" + path;
            KXStack *stack = climb->GetStack();
            KXObject *holder = stack != nullptr ? stack->menuOwnerButton : nullptr;
            if (holder == nullptr || holder->GetType() != KXobjecttypebutton)
                break;
            top = static_cast<KXButton *>(holder);
            top->menuStateBits |= KXmenustatesubpicked;
            climb = top;
        }
        if (top != nullptr && climb == top) {
            KXStringRef ref = KXRef(path);
            KXParameter *parameters = KXParametersFromTexts(&ref, 1);
            if (KXdisplay != nullptr && parameters != nullptr)
                KXdisplay->AddPendingMessage(top, KXnamemenupick, KXTimeNow(), parameters);
            return;
        }
    }
    KXMenuPickFallback(this, SendMessageText1(KXnamemenupick, KXRef(text)));
}

bool KXButton::SetMenuItemNumber(uint16_t n)
{
    if (n != menuHistory) {
        menuHistory = n;
        if ((changeFlags & KXobjectchangetracked) != 0)
            changeFlags |= KXobjectchanged;
    }
    return (changeFlags & KXobjectchangetracked) != 0;
}

void KXButton::GetCurrentMenuItem(uint32_t *start, uint32_t *end)
{
    *start = *end = 0;
    if (menuText == nullptr)
        return;
    uint32_t unit = TextsAreUnicode() ? 2 : 1;
    uint32_t units = menuTextLength / unit;
    auto at = [&](uint32_t i) {
        if (unit == 1)
            return uint16_t(uint8_t(menuText[i]));
        uint16_t u;
        memcpy(&u, menuText + i * 2, 2);
        return u;
    };
    uint32_t line = 1, from = 0;
    for (uint32_t i = 0; i < units && line < menuHistory; i++)
        if (at(i) == '\n') {
            line++;
            from = i + 1;
        }
    if (line < menuHistory || (from == units && menuHistory > 1 && units > 0)) {
        // Beyond the last line: an empty span at the start.
        return;
    }
    uint32_t to = from;
    while (to < units && at(to) != '\n')
        to++;
    *start = from * unit;
    *end = to * unit;
}

bool KXButton::UpdateLabelFromMenu()
{
    if (menuMode == KXmenumodetabbed) {
        SplitMenuItems();
        return false;
    }
    if (menuMode != KXmenumodeoption && menuMode != KXmenumodecombobox)
        return false;
    std::string before = label != nullptr ? std::string(label, labelLength) : std::string();
    uint32_t start = 0, end = 0;
    if (menuText != nullptr)
        GetCurrentMenuItem(&start, &end);
    if (start == end) {
        if (menuText != nullptr)
            menuHistory = 1;
        SetText(&label, &labelLength, nullptr, 0);
        SetFlag(KXbuttonflaglabel, false);
    } else {
        SetText(&label, &labelLength, menuText + start, end - start);
        SetFlag(KXbuttonflaglabel, true);
    }
    ShowInEntry();
    return std::string(label != nullptr ? label : "", labelLength) != before;
}

bool KXButton::SetMenuHistory(uint16_t n)
{
    if (menuText == nullptr)
        return false;
    if (menuMode == KXmenumodepulldown || menuMode == KXmenumodepopup || menuMode == KXmenumodecascade) {
        KXMenuPathFinder finder(n);
        KXMenuParse(menuText, menuTextLength, &finder, TextsAreUnicode(), menuMode);
        SetMenuItemNumber(uint16_t(finder.GetSeen()));
        SendMessageText1(KXnamemenupick, KXRef(finder.GetPath()));
        UpdateLabelFromMenu();
        return true;
    }
    std::vector<std::string> lines = KXMenuLines(this);
    uint16_t count = uint16_t(std::min<size_t>(lines.size(), 0xFFFF));
    uint16_t old = menuHistory;
    uint16_t now = std::max<uint16_t>(1, std::min<uint16_t>(n, count));
    SetMenuItemNumber(now);
    if (menuName == nullptr && now != old && (state & KXbuttonstatepressed) == 0) {
        std::string oldText = old >= 1 && old <= count ? lines[old - 1] : std::string();
        SendMessageText2(KXnamemenupick, KXRef(lines[now - 1]), KXRef(oldText));
    }
    UpdateLabelFromMenu();
    return true;
}

void KXButton::MenuTextChanged()
{
    FreeMenu(true);
    if (menuText != nullptr && menuMode != KXmenumodepopup && menuMode != KXmenumodeoption &&
        menuMode != KXmenumodecascade)
        BuildMenu();
    menuHistory = 1;
    UpdateLabelFromMenu();
}

// ---- keys --------------------------------------------------------------------------------

namespace {

// The pulldown buttons of the button's card, in layer order.
std::vector<KXButton *> KXCardPulldowns(KXButton *button)
{
    std::vector<KXButton *> found;
    KXStack *stack = button->GetStack();
    KXCard *card = stack != nullptr ? static_cast<KXCard *>(stack->currentCard) : nullptr;
    for (KXControl *control : KXCardControls(card))
        if (control->GetType() == KXobjecttypebutton) {
            KXButton *other = static_cast<KXButton *>(control);
            if (KXIsMenuStyle(other) && other->menuMode == KXmenumodepulldown)
                found.push_back(other);
        }
    return found;
}

// Hands an open pulldown menu over to the next (or previous) pulldown
// button of the card.
bool KXMenuSlide(KXButton *button, bool backwards)
{
    std::vector<KXButton *> buttons = KXCardPulldowns(button);
    auto at = std::find(buttons.begin(), buttons.end(), button);
    if (at == buttons.end())
        return true;
    size_t n = buttons.size();
    size_t i = size_t(at - buttons.begin());
    for (size_t step = 1; step < n; step++) {
        KXButton *other = buttons[backwards ? (i + n - step) % n : (i + step) % n];
        if (other->menuMouseButton != button->menuMouseButton || (other->flags & KXobjectflagvisible) == 0 ||
            (other->flags & KXobjectflagdisabled) != 0)
            continue;
        button->CloseMenu(true, true);
        other->SendMessageInt1(KXnamemousedown, button->menuMouseButton);
        if (other->BuildMenu())
            other->OpenMenu(true);
        return true;
    }
    return true;
}

// Hands an open menu over to the shown, enabled button of any open stack
// whose mnemonic is the key.
void KXMenuSwitchByMnemonic(KXButton *button, char key)
{
    KXObject *found = KXstacklist.FindMnemonic(key);
    if (found == nullptr || found == button || found->GetType() != KXobjecttypebutton ||
        (found->flags & KXobjectflagvisible) == 0 || (found->flags & KXobjectflagdisabled) != 0)
        return;
    KXButton *other = static_cast<KXButton *>(found);
    button->CloseMenu(true, true);
    other->SendMessageInt1(KXnamemousedown, other->menuMouseButton);
    if (other->BuildMenu())
        other->OpenMenu(true);
}

// A pick made with a key: the item's number as menuHistory, its text as
// the label of option and combo box buttons, then "menuPick".
void KXMenuKeyPick(KXButton *button, const std::string &pick, uint16_t number)
{
    button->SetMenuItemNumber(number);
    if (button->menuMode == KXmenumodeoption || button->menuMode == KXmenumodecombobox) {
        KXMenuTakePickLabel(button, pick, button->menuHistory);
        KXMenuPickFallback(button, button->SendMessageText1(KXnamemenupick, KXRef(pick)));
    } else if ((button->menuStateBits & KXmenustatesubpicked) == 0) {
        button->SendMenuPick(pick);
    }
}

// Return, Enter or Space in an open menu: the item under the pointer, else
// the one holding the focus, is picked and the menu closes; with no item
// to pick it closes with "mouseRelease".
void KXMenuKeyAccept(KXButton *button, const char *text, uint32_t key)
{
    std::string pick;
    uint16_t number = button->menuHistory;
    bool picked = button->menuStack->MenuKeyDown(text, key, &pick, &number);
    button->CloseMenu(false, true);
    if (picked) {
        KXMenuKeyPick(button, pick, number);
    } else {
        button->SendMessageInt1(KXnamemouserelease, button->menuMouseButton);
    }
    button->menuStateBits &= ~KXmenustatesubpicked;
}

// A character in an open menu: the item whose mnemonic it is is picked (a
// menu borrowed through menuName activates the item instead); Alt with a
// letter no item of this menu has opens the menu of the button that
// letter marks, in any open stack.
void KXMenuKeyMnemonic(KXButton *button, const char *text, uint32_t key)
{
    KXObject *found = text[0] != '\0' ? button->menuStack->FindMenuMnemonic(text[0]) : nullptr;
    if (found == nullptr) {
        if ((KXmodifiers & KXkeymodifieroption) != 0 && text[0] != '\0')
            KXMenuSwitchByMnemonic(button, text[0]);
        return;
    }
    KXButton *item = static_cast<KXButton *>(found);
    std::string pick = item->GetPickText();
    uint16_t number = button->menuHistory;
    button->menuStack->MenuKeyDown(text, key, nullptr, &number);
    button->CloseMenu(false, true);
    if (button->menuName != nullptr) {
        item->Activate(uint16_t(uint8_t(text[0])));
    } else {
        KXMenuKeyPick(button, pick, number);
    }
    button->menuStateBits &= ~KXmenustatesubpicked;
}

// Up or Down in an open menu: a list menu moves its hilite, a menu of
// item buttons its focus.
void KXMenuKeyMove(KXButton *button, const char *text, uint32_t key)
{
    if (KXButtonListMenuKey(button, text, key))
        return;
    if (key == KXkeyup)
        button->menuStack->FocusPrevious(false);
    else
        button->menuStack->FocusNext(false);
}

}  // namespace

bool KXButton::KeyDown(const char *text, uint32_t key)
{
    // A combo box's keys edit its entry.
    if (!IsMenuOpen() && entry != nullptr)
        return entry->KeyDown(text, key);
    if (!IsMenuOpen() || menuStack == nullptr)
        return KXControl::KeyDown(text, key);
    if (KXObject::KeyDown(text, key))
        return true;
    if (text == nullptr)
        text = "";
    switch (key) {
    case ' ':
    case KXkeyreturn:
    case KXkeyenter:
        KXMenuKeyAccept(this, text, key);
        break;
    case KXkeytab:
    case KXkeyleft:
    case KXkeyright:
        // A cascade's submenu closes (Left leaves the key to the menu
        // above); a pulldown hands over to its neighbour.
        if (menuMode == KXmenumodecascade) {
            CloseMenu(true, key != KXkeyleft);
            return key == KXkeyleft;
        }
        if (menuMode != KXmenumodepulldown)
            return false;
        KXMenuSlide(this, key == KXkeyleft);
        break;
    case KXkeyescape:
        CloseMenu(true, true);
        break;
    case KXkeyup:
    case KXkeydown:
        KXMenuKeyMove(this, text, key);
        break;
    default:
        if (!KXButtonListMenuKey(this, text, key))
            KXMenuKeyMnemonic(this, text, key);
        break;
    }
    if (KXmenuroot == this)
        KXmenuroot = nullptr;
    return true;
}

bool KXButton::ActivateMenu(uint16_t key)
{
    if (!BuildMenu() || menuStack == nullptr)
        return false;
    std::string path;
    KXObject *item = menuStack->FindMenuAccelerator(key, uint8_t(KXmodifiers), &path);
    if (item != nullptr) {
        if ((item->flags & KXobjectflagdisabled) == 0)
            KXMenuPickFallback(this, SendMessageText1(KXnamemenupick, KXRef(path)));
        return true;
    }
    if ((KXmodifiers & KXkeymodifieroption) != 0) {
        SendMessageInt1(KXnamemousedown, menuMouseButton);
        OpenMenu(true);
    }
    return true;
}

// ---- the pointer ---------------------------------------------------------------------------

bool KXButtonIsMenuPress(const KXButton *button, uint16_t which)
{
    return KXIsMenuStyle(button) && (button->menuMouseButton == 0 || which == button->menuMouseButton) &&
           (button->menuText != nullptr || button->menuName != nullptr);
}

namespace {

// The widths of the tabs of a tabbed button.
std::vector<int32_t> KXTabWidths(KXButton *button)
{
    std::vector<int32_t> widths;
    KXName *fontName = nullptr;
    uint16_t size = 0, style = 0;
    button->GetFontAttrs(&fontName, &size, &style);
    KXFont *font = nullptr;
    if (fontName == nullptr || !KXFontCreateForStyle(fontName, style, size, &font))
        font = nullptr;
    KXStack *stack = button->GetStack();
    for (const std::string &line : KXMenuLines(button)) {
        int32_t text = font != nullptr && stack != nullptr
                           ? KXFontMeasureText(font, line.data(), uint32_t(line.size()), false,
                                               stack->GetDeviceTransform())
                           : 0;
        // The desktop theme's tabs take its margins and stand a pixel apart.
        if (KXtheme != nullptr && KXtheme->IsSupported(KXwidgettabitem))
            widths.push_back(text + KXtheme->GetMetric(KXthememetrictabpadafter) +
                             KXtheme->GetMetric(KXthememetrictabpadbefore) -
                             KXtheme->GetMetric(KXthememetrictaboverlap));
        else if (KXlookandfeel == KXlookandfeelmacintosh && font != nullptr)
            widths.push_back(text + 2 * (KXFontGetAscent(font) + 10) / 3 + 7);
        else
            widths.push_back(text + 12);
    }
    if (font != nullptr)
        KXFontRelease(font);
    return widths;
}

// Switches a tabbed button to the tab pressed, unless it is current or
// disabled: "menuPick" with the new tab's text and the old one's.
void KXTabSwitch(KXButton *button, int32_t index)
{
    std::vector<std::string> lines = KXMenuLines(button);
    if (index < 0 || size_t(index) >= lines.size() || index == int32_t(button->menuHistory) - 1)
        return;
    if (!lines[size_t(index)].empty() && lines[size_t(index)][0] == '(')
        return;
    uint16_t old = button->menuHistory;
    button->SetMenuItemNumber(uint16_t(index + 1));
    std::string oldText = old >= 1 && old <= lines.size() ? lines[old - 1] : std::string();
    button->SendMessageText2(KXnamemenupick, KXRef(lines[size_t(index)]), KXRef(oldText));
}

}  // namespace

int32_t KXButtonTabHitTest(KXButton *button, int32_t x)
{
    if (!KXRectangleContainsPoint(button->rect, button->pointerX, button->pointerY))
        return -1;
    std::vector<int32_t> widths = KXTabWidths(button);
    for (size_t i = 0; i < widths.size(); i++) {
        x += widths[i];
        if (x > button->pointerX)
            return int32_t(i);
    }
    return int32_t(widths.size());
}

// The strip's width: every tab, and under the desktop theme the first tab's
// overlap and the last one's padding, which stand outside the tabs' own
// widths.
int32_t KXButtonTabsWidth(KXButton *button)
{
    std::vector<int32_t> widths = KXTabWidths(button);
    int32_t sum = 0;
    for (int32_t w : widths)
        sum += w;
    if (!widths.empty() && KXtheme != nullptr)
        sum += KXtheme->GetMetric(KXthememetrictaboverlap) + KXtheme->GetMetric(KXthememetrictabpadafter);
    return sum;
}

bool KXButtonMenuPress(KXButton *button, uint16_t which)
{
    button->SendMessageInt1(KXnamemousedown, which);
    if (button->menuMode == KXmenumodetabbed) {
        KXpressedtab = KXButtonTabHitTest(button, button->rect.x + 2);
        // Without the Macintosh look tabs switch on the press.
        if (KXlookandfeel != KXlookandfeelmacintosh)
            KXTabSwitch(button, KXpressedtab);
        return true;
    }
    if (button->BuildMenu())
        button->OpenMenu(true);
    return true;
}

void KXButtonCascadeArm(KXButton *button)
{
    if (button->menuMode != KXmenumodecascade || !KXIsMenuStyle(button) || button->IsMenuOpen() ||
        !button->BuildMenu())
        return;
    button->SendMessageInt1(KXnamemousedown, button->menuMouseButton);
    button->OpenMenu(true);
}

bool KXButtonMenuPressOpen(KXButton *button, uint16_t which)
{
    if (KXButtonListMenuPress(button, which))
        return true;
    if (button->menuStack != nullptr)
        button->menuStack->KeyFocusOut();
    return KXButtonMenuMove(button, button->pointerX, button->pointerY);
}

bool KXButtonMenuMove(KXButton *button, int16_t x, int16_t y)
{
    button->pointerX = x;
    button->pointerY = y;
    KXStack *from = button->menuMode == KXmenumodecascade ? button->GetStack() : KXmousestack;
    KXStack *menu = button->menuStack;
    if (from == nullptr || menu == nullptr)
        return false;
    uint32_t point = from->MapPointToStack(menu, KXPointPack(x, y));
    if (menu->MouseMove(KXPointPackedX(point), KXPointPackedY(point))) {
        button->SendMessageInt2(KXnamemousemove, x, y);
        return true;
    }
    if (button->UsesListMenu())
        KXButtonListMenuDragScroll(button);
    if (button->menuMode == KXmenumodecascade) {
        bool across = y >= button->rect.y && y < int32_t(button->rect.y) + button->rect.height;
        if (!(menu->builtMenu != 0 && across) && !KXRectangleContainsPoint(button->rect, x, y) &&
            (button->flags & KXbuttonflagautoarm) != 0) {
            button->CloseMenu(false, true);
            button->state &= ~(KXbuttonstatearmed | KXbuttonstatepressed);
            return false;
        }
    }
    button->SendMessageInt2(KXnamemousemove, x, y);
    return true;
}

bool KXButtonMenuRelease(KXButton *button, uint16_t which)
{
    if (which != 0 && button->menuMouseButton != 0 && which != button->menuMouseButton)
        return false;
    button->state &= ~KXbuttonstatepressed;
    KXStack *menu = button->menuStack;
    if ((button->menuStateBits & KXmenustaterouted) != 0) {
        button->menuStateBits &= ~KXmenustaterouted;
        KXButtonListMenuRoutedRelease(button, which);
        return true;
    }
    bool pickNow = false;
    if (KXmenudepth > button->menuSequence) {
        menu->MouseUp(which);
        if (KXmenudepth > button->menuSequence)
            return true;
        pickNow = true;
    }
    if (!pickNow) {
        uint8_t mode = button->menuMode;
        if ((mode == KXmenumodeoption || mode == KXmenumodecombobox) &&
            uint32_t(KXeventtime - KXmenuopentime) < kMenuQuickRelease)
            return true;
        if (mode == KXmenumodepulldown && KXmousestack == button->GetStack() &&
            KXRectangleContainsPoint(button->rect, button->pointerX, button->pointerY)) {
            if ((button->menuStateBits & KXmenustatesticky) != 0) {
                button->CloseMenu(true, true);
                button->state |= KXbuttonstatevisited;
                button->SendMessageInt1(KXnamemouseup, which);
            } else {
                menu->FocusNext(true);
                button->menuStateBits |= KXmenustatesticky;
            }
            return true;
        }
        // Without a window the pointer only moves with a press: a release on
        // the item of a submenu leaves the submenu open.
        if (mode == KXmenumodecascade &&
            KXRectangleContainsPoint(button->rect, button->pointerX, button->pointerY))
            return true;
        if (mode == KXmenumodepopup && std::abs(KXmousex - KXmenuopenx) < kMenuDragDelta &&
            std::abs(KXmousey - KXmenuopeny) < kMenuDragDelta)
            return true;
    }
    std::string pick;
    uint16_t number = button->menuHistory;
    KXinmenupick = true;
    bool picked = menu->MenuMouseUp(which, &pick, &number);
    KXinmenupick = false;
    button->CloseMenu(true, true);
    if ((button->menuStateBits & KXmenustatesubpicked) == 0) {
        if (picked) {
            button->SetMenuItemNumber(number);
            if (button->menuMode == KXmenumodeoption || button->menuMode == KXmenumodecombobox)
                KXMenuTakePickLabel(button, pick, number);
            button->SendMenuPick(pick);
        } else {
            button->SendMessageInt1(KXnamemouserelease, which);
        }
    }
    button->menuStateBits &= ~KXmenustatesubpicked;
    if (KXmenuroot == button)
        KXmenuroot = nullptr;
    if (button->openCount == 0)
        button->FreeMenu(true);
    return true;
}

// ---- properties ----------------------------------------------------------------------------

bool KXButton::GetMenuProp(uint32_t property, KXWorkValue &value, int *status)
{
    switch (property) {
    case kPropertyMenuMouseButton:
        value.SetNumber(menuMouseButton);
        break;
    case kPropertyMenuHistory:
        value.SetNumber(menuHistory);
        break;
    case kPropertyMenuLines:
        value.SetNumber(menuLines);
        break;
    case kPropertyMenuMode: {
        const char *word = "";
        for (const auto &entry : kMenuModeWords)
            if (entry.mode == menuMode)
                word = entry.word;
        *status = value.CopyText(word, uint32_t(strlen(word))) ? 1 : 0;
        return true;
    }
    case kPropertyMenuName: {
        const char *text = menuName != nullptr ? menuName : "";
        *status = value.CopyText(text, uint32_t(strlen(text))) ? 1 : 0;
        return true;
    }
    default:
        return false;
    }
    *status = 1;
    return true;
}

bool KXButton::SetMenuProp(uint32_t property, KXWorkValue &value, int *status)
{
    KXStringRef text = value.GetText();
    uint32_t number = 0;
    *status = 1;
    switch (property) {
    case kPropertyMenuMouseButton:
        if (!KXPropertyWholeUnsigned(text, 0xFFFF, &number)) {
            *status = KXPropertyFail(kErrorMenuMouseButton, text) ? 1 : 0;
            return true;
        }
        menuMouseButton = uint8_t(number & 0x0F);
        return true;
    case kPropertyMenuHistory:
        if (!KXPropertyWholeUnsigned(text, 0xFFFF, &number)) {
            *status = KXPropertyFail(kErrorMenuHistory, text) ? 1 : 0;
            return true;
        }
        SetMenuHistory(uint16_t(number));
        return true;
    case kPropertyMenuLines:
        if (text.length == 0) {
            SetFlag(KXbuttonflagmenulines, false);
            menuLines = 5;
        } else if (KXPropertyWholeUnsigned(text, 0xFFFF, &number)) {
            SetFlag(KXbuttonflagmenulines, true);
            menuLines = uint16_t(number);
        } else {
            *status = KXPropertyFail(kErrorMenuLines, text) ? 1 : 0;
            return true;
        }
        FreeMenu(true);
        return true;
    case kPropertyMenuMode: {
        if (entry != nullptr)
            DestroyComboEntry();
        else
            FreeMenu(true);
        uint8_t mode = KXmenumodenone;
        for (const auto &entry : kMenuModeWords)
            if (text.EqualsNoCase(KXStringRef(entry.word, uint32_t(strlen(entry.word)))))
                mode = entry.mode;
        menuMode = mode;
        if (mode == KXmenumodetabbed && KXIsMenuStyle(this))
            SplitMenuItems();
        CreateComboEntry();
        return true;
    }
    case kPropertyMenuName: {
        FreeMenu(true);
        delete[] menuName;
        menuName = nullptr;
        if (text.length != 0) {
            menuName = new (std::nothrow) char[text.length + 1];
            if (menuName == nullptr) {
                *status = 0;
                return true;
            }
            memcpy(menuName, text.data, text.length);
            menuName[text.length] = '\0';
        }
        KXStack *own = GetStack();
        if (openCount != 0 && menuName != nullptr && BuildMenu() && own != nullptr)
            menuStack->AddMenuAccelerators(own);
        return true;
    }
    default:
        return false;
    }
}
