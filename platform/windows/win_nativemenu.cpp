/*
 * Turns menu text into a tree of items, builds a linked menu from the tree, and runs that menu as
 * popup windows painted here pixel by pixel. Text passes through KXMenuTextLines, KXMenuTreeNest
 * and KXMenuBuildNative; the id each line gets on the way is what tracking records as chosen, and
 * KXMenuItemPath turns an id back into a path. The tracker keeps a stack of open levels, top menu
 * first, and painting, hit testing and keys share each level's rectangle, item tops and armed
 * index. Messages enter through Handle until Finish marks the end. The tracker only borrows the
 * menu, which must outlive it.
 */
#include "platform/windows/win_nativemenu.h"

#include "foundation/fnd_color.h"
#include "foundation/fnd_names.h"
#include "foundation/fnd_unicode.h"
#include "graphics/draw/drw_gfxcontext.h"
#include "graphics/library/gfx_foundation.h"
#include "objects/obj_tooltip.h"
#include "text/txt_font.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <new>

namespace {

// The longest label an item shows, in characters.
const size_t kMaxLabel = 256;
// Pixels: the frame around the items, the space left and right of a label
// (the right one holds a submenu's arrow), and a separator's height.
const int32_t kFrame = 2;
const int32_t kLabelLeft = 12;
const int32_t kLabelRight = 20;
const int32_t kSeparatorHeight = 8;
// The plain style word of the menu font.
const uint16_t kMenuFontStyle = 85;

KXColor Color(uint8_t red, uint8_t green, uint8_t blue)
{
    KXColor color = KXColorFromPixel(0xFF000000u | uint32_t(red) << 16 | uint32_t(green) << 8 | blue);
    color.flags = 7;
    return color;
}

// Converts in two passes: the first, without a buffer, asks for the size in bytes, the second
// fills the string. Three ASCII letters need 6 bytes, so the string gets 3 units.
std::u16string Wide(const std::string &text)
{
    uint32_t bytes = KXUnicodeFromUTF8(text.data(), uint32_t(text.size()), nullptr, 0);
    std::u16string wide(bytes / 2, u'\0');
    if (bytes != 0)
        KXUnicodeFromUTF8(text.data(), uint32_t(text.size()), reinterpret_cast<uint16_t *>(&wide[0]), bytes);
    return wide;
}

int32_t TextWidth(KXFont *font, const std::string &text)
{
    std::u16string wide = Wide(text);
    if (font == nullptr || wide.empty())
        return 0;
    // The length is passed in bytes, two for each UTF-16 unit.
    return KXFontMeasureText(font, wide.data(), uint32_t(wide.size() * 2), true, KXGfxTransformMakeIdentity());
}

}  // namespace

// ---- menu text ------------------------------------------------------------------------------

std::vector<KXMenuItemNode> KXMenuTextLines(const char *text, size_t length)
{
    std::vector<KXMenuItemNode> lines;
    size_t start = 0;
    uint32_t number = 0;
    // An empty line between two others still makes a node and uses up an id, but a newline at the
    // very end adds none, as start then equals length.
    while (text != nullptr && start < length) {
        size_t end = start;
        while (end < length && text[end] != '\n')
            end++;
        KXMenuItemNode node;
        // Ids count from 1, which leaves 0 free to mean that nothing was chosen.
        node.id = ++number;
        size_t at = start;
        while (at < end && text[at] == '\t')
            at++;
        node.depth = uint32_t(at - start);
        // "(" disables the item; "((" is an enabled item whose label
        // starts with "(".
        if (at < end && text[at] == '(') {
            // Of "((" only the first is skipped, so "((a" keeps the label "(a".
            if (at + 1 < end && text[at + 1] == '(')
                at++;
            else {
                node.disabled = true;
                at++;
            }
        }
        std::string rest(text + at, end - at);
        // The first bar splits the line and later ones stay in the tag: "(Open|cmd" gives a
        // disabled item with label "Open" and tag "cmd". An empty tag after a bar still counts as
        // a tag, which is why has_tag is kept apart.
        size_t bar = rest.find('|');
        if (bar != std::string::npos) {
            node.has_tag = true;
            node.tag = rest.substr(bar + 1);
            rest.erase(bar);
        }
        node.label = rest;
        lines.push_back(std::move(node));
        start = end + 1;
    }
    return lines;
}

// Nests nodes[from..) that are deeper than `floor` into `out`; answers
// the index of the first node not taken.
static size_t KXMenuNestLevel(std::vector<KXMenuItemNode> &nodes, size_t from, bool any, uint32_t floor,
                              std::vector<KXMenuItemNode> *out)
{
    size_t index = from;
    // The first node sets the depth of the whole level, so a submenu indented by two tabs at once
    // is still a single level: depths 0, 2, 2, 0 give two top items, the first with two children.
    uint32_t level = index < nodes.size() ? nodes[index].depth : 0;
    while (index < nodes.size() && (any || nodes[index].depth > floor)) {
        if (nodes[index].depth < level)
            break;
        // Nodes are moved out but the vector never shrinks, so indexes stay valid through the
        // recursion. The index must step on before the next node's depth is compared with this
        // one.
        KXMenuItemNode node = std::move(nodes[index]);
        index++;
        // The following nodes deeper than this one are its submenu.
        if (index < nodes.size() && nodes[index].depth > node.depth)
            index = KXMenuNestLevel(nodes, index, false, node.depth, &node.children);
        out->push_back(std::move(node));
    }
    return index;
}

std::vector<KXMenuItemNode> KXMenuTreeNest(std::vector<KXMenuItemNode> nodes)
{
    std::vector<KXMenuItemNode> tree;
    size_t index = 0;
    while (index < nodes.size()) {
        // Every run is appended to the same tree. With depths 1, 0, 1 the first call takes one
        // node and stops at the shallower one; the second call takes that node with the last as
        // its child.
        size_t next = KXMenuNestLevel(nodes, index, true, 0, &tree);
        // A node shallower than the first of the text starts a new run at
        // the top.
        index = next > index ? next : index + 1;
    }
    return tree;
}

// The caller owns the result and frees it with KXMenuFree; null means an allocation failed. An
// empty tree gives a menu without items, not null.
KXNativeMenu *KXMenuBuildNative(const std::vector<KXMenuItemNode> &tree)
{
    KXNativeMenu *menu = new (std::nothrow) KXNativeMenu;
    if (menu == nullptr)
        return nullptr;
    for (const KXMenuItemNode &node : tree) {
        KXNativeMenuItem item;
        item.id = node.id;
        // Only a label that is exactly "-" makes a separator. It keeps its id, so the choosing
        // code has to rule separators out itself.
        item.separator = node.label == "-";
        item.disabled = node.disabled;
        item.label = node.label.substr(0, kMaxLabel);
        // Without a tag the item's data is the whole label, even where the shown label was cut to
        // kMaxLabel.
        item.data = node.has_tag ? node.tag : node.label;
        if (!node.children.empty()) {
            item.submenu = KXMenuBuildNative(node.children);
            if (item.submenu == nullptr) {
                // Frees the submenus of the items added so far too; the current item has none to
                // free, as its own build failed.
                KXMenuFree(menu);
                return nullptr;
            }
        }
        menu->items.push_back(std::move(item));
    }
    return menu;
}

KXNativeMenu *KXMenuFromText(const char *text, size_t length)
{
    return KXMenuBuildNative(KXMenuTreeNest(KXMenuTextLines(text, length)));
}

// Frees the menu with all the submenus below it. Null is accepted, so items without a submenu need
// no test in the loop.
void KXMenuFree(KXNativeMenu *menu)
{
    if (menu == nullptr)
        return;
    for (KXNativeMenuItem &item : menu->items)
        KXMenuFree(item.submenu);
    delete menu;
}

// Searches depth first and joins the data of the items on the way with bars: an item "Open" under
// "File" gives "File|Open". The output is written only when the id is found, as deeper results are
// gathered in a local string first.
bool KXMenuItemPath(std::string *out, const KXNativeMenu *menu, uint32_t id)
{
    if (menu == nullptr)
        return false;
    for (const KXNativeMenuItem &item : menu->items) {
        if (item.id == id) {
            *out = item.data;
            return true;
        }
        std::string below;
        if (item.submenu != nullptr && KXMenuItemPath(&below, item.submenu, id)) {
            *out = item.data + "|" + below;
            return true;
        }
    }
    return false;
}

// ---- tracking ---------------------------------------------------------------------------------

KXMenuTracker::KXMenuTracker(KXShimWindowSystem *system, const KXNativeMenu *menu, int32_t x, int32_t y)
    : m_system(system)
{
    assert(system != nullptr && menu != nullptr);
    KXName *name = nullptr;
    // A missing font does not stop the menu: it opens with fixed row heights and no label text.
    if (KXNameCreate(KXtooltipfont, &name)) {
        if (!KXFontCreateForStyle(name, kMenuFontStyle, KXtooltipfontsize, &m_font))
            m_font = nullptr;
        KXNameRelease(name);
    }
    // If the first window cannot be made, the tracker is done at once and has no levels; the
    // destructor takes the empty stack to mean that nothing was grabbed.
    if (!OpenLevel(menu, x, y)) {
        m_done = true;
        return;
    }
    // The grabs go to the top menu's window because it stays open until the destructor, while
    // submenu windows come and go.
    m_system->GrabPointer(m_levels.front().window);
    m_system->GrabKeyboard(m_levels.front().window);
}

KXMenuTracker::~KXMenuTracker()
{
    // The grabs are let go before the window that holds them is destroyed.
    if (!m_levels.empty()) {
        m_system->UngrabKeyboard();
        m_system->UngrabPointer();
    }
    CloseLevelsAfter(0);
    if (m_font != nullptr)
        KXFontRelease(m_font);
}

int32_t KXMenuTracker::ItemHeight(const KXNativeMenuItem &item) const
{
    if (item.separator)
        return kSeparatorHeight;
    int32_t text = m_font != nullptr ? KXFontGetAscent(m_font) + KXFontGetDescent(m_font) : 12;
    // Three pixels above the text and three below; Draw puts the baseline at the same offset.
    // Without a font a row is 12 + 6 = 18 pixels high.
    return text + 6;
}

bool KXMenuTracker::OpenLevel(const KXNativeMenu *menu, int32_t x, int32_t y)
{
    Level level;
    level.menu = menu;
    int32_t width = 0, height = kFrame;
    for (const KXNativeMenuItem &item : menu->items) {
        // Tops are measured from the window's upper edge, with the frame included. Rows of 18, 8
        // and 18 pixels start at 2, 20 and 28, and the window is 46 + 2 = 48 high.
        level.tops.push_back(height);
        height += ItemHeight(item);
        width = std::max(width, TextWidth(m_font, item.label));
    }
    // Both sides are capped at 32767 because Draw passes coordinates as 16-bit signed numbers. A
    // widest label of 100 pixels gives 100 + 12 + 20 + 4 = 136.
    width = std::min<int32_t>(width + kLabelLeft + kLabelRight + 2 * kFrame, 32767);
    height = std::min<int32_t>(height + kFrame, 32767);
    level.rect = KXShimRect{x, y, width, height};
    KXShimWindowStyle style{};
    style.popup = true;
    style.topmost = true;
    level.window = m_system->CreateWindow(level.rect, style, "");
    if (level.window == 0)
        return false;
    // The level joins the stack only once its window exists, so a failure leaves the stack as it
    // was. Growing the vector may move the levels, so references to them must not be used after
    // this call.
    m_levels.push_back(level);
    m_system->ShowWindow(level.window, false);
    Draw(m_levels.back());
    return true;
}

void KXMenuTracker::CloseLevelsAfter(size_t keep)
{
    // Closes from the deepest level up, so a submenu's window goes before its parent's. The levels
    // kept retain their armed items.
    while (m_levels.size() > keep) {
        m_system->DestroyWindow(m_levels.back().window);
        m_levels.pop_back();
    }
}

void KXMenuTracker::Draw(Level &level)
{
    int32_t width = level.rect.width, height = level.rect.height;
    std::vector<uint32_t> pixels(size_t(width) * size_t(height), 0);
    {
        // The context draws straight into the pixel buffer, and its block ends before the buffer
        // is sent to the window.
        KXGfxDrawContext context{uint32_t(width), uint32_t(height), uint32_t(width) * 4, pixels.data(), false};
        context.SetFillStyle(kKXFillSolid, nullptr, 0, 0);
        context.SetForeground(Color(240, 240, 240));
        context.FillRect(KXRectangle{0, 0, uint16_t(width), uint16_t(height)}, false);
        context.SetForeground(Color(128, 128, 128));
        context.DrawRect(KXRectangle{0, 0, uint16_t(width), uint16_t(height)}, true);
        for (size_t i = 0; i < level.menu->items.size(); i++) {
            const KXNativeMenuItem &item = level.menu->items[i];
            int32_t top = level.tops[i], rows = ItemHeight(item);
            if (item.separator) {
                context.SetForeground(Color(160, 160, 160));
                context.DrawLine(int16_t(kFrame + 2), int16_t(top + rows / 2), int16_t(width - kFrame - 3),
                                 int16_t(top + rows / 2));
                continue;
            }
            // The pointer can arm a disabled item, but such an item is not highlighted.
            bool armed = int32_t(i) == level.armed && !item.disabled;
            if (armed) {
                context.SetForeground(Color(0, 0, 128));
                context.FillRect(KXRectangle{int16_t(kFrame), int16_t(top), uint16_t(width - 2 * kFrame),
                                             uint16_t(rows)},
                                 false);
            }
            context.SetForeground(item.disabled ? Color(128, 128, 128) : armed ? Color(255, 255, 255)
                                                                               : Color(0, 0, 0));
            std::u16string wide = Wide(item.label);
            if (m_font != nullptr && !wide.empty())
                context.DrawText(float(kFrame + kLabelLeft), int16_t(top + 3 + KXFontGetAscent(m_font)),
                                 reinterpret_cast<const char *>(wide.data()),
                                 uint16_t(std::min<size_t>(wide.size() * 2, 0xFFFE)), m_font, false, true);
            if (item.submenu != nullptr) {
                // A small arrow at the right points to the submenu.
                int32_t x = width - kFrame - 10, middle = top + rows / 2;
                // Four upright lines, each two pixels shorter than the one before, from middle - 3
                // to middle + 3 down to a single point, form a triangle pointing right.
                for (int32_t step = 0; step < 4; step++)
                    context.DrawLine(int16_t(x + step), int16_t(middle - 3 + step), int16_t(x + step),
                                     int16_t(middle + 3 - step));
            }
        }
    }
    m_system->PutPixels(level.window, 0, 0, width, height, pixels.data(), size_t(width) * 4);
    m_system->Flush();
}

// Finds the deepest level under a screen position. An item of -1 means the point is inside the
// menu but on its frame; when the answer is false, neither output is set.
bool KXMenuTracker::HitTest(int32_t x, int32_t y, size_t *level, int32_t *item) const
{
    // The deepest menu lies over the others.
    for (size_t l = m_levels.size(); l-- > 0;) {
        const Level &here = m_levels[l];
        if (x < here.rect.x || y < here.rect.y || x >= here.rect.x + here.rect.width ||
            y >= here.rect.y + here.rect.height)
            continue;
        *level = l;
        *item = -1;
        int32_t inside = y - here.rect.y;
        for (size_t i = 0; i < here.tops.size(); i++)
            if (inside >= here.tops[i] && inside < here.tops[i] + ItemHeight(here.menu->items[i]))
                *item = int32_t(i);
        return true;
    }
    return false;
}

void KXMenuTracker::PointerAt(int32_t x, int32_t y)
{
    size_t level;
    int32_t item;
    // Outside all the menus the armed items and open submenus stay as they are.
    if (!HitTest(x, y, &level, &item))
        return;
    Level &here = m_levels[level];
    if (here.armed != item) {
        here.armed = item;
        Draw(here);
    }
    // Resting on an item with a submenu opens it beside the item; any
    // other item closes the submenus below this menu.
    const KXNativeMenuItem *hovered = item >= 0 ? &here.menu->items[size_t(item)] : nullptr;
    bool opens = hovered != nullptr && hovered->submenu != nullptr && !hovered->disabled;
    // The submenu is already open, so it is left alone together with whatever is open below it,
    // rather than being closed and made again.
    if (opens && m_levels.size() > level + 1 && m_levels[level + 1].menu == hovered->submenu)
        return;
    CloseLevelsAfter(level + 1);
    if (opens)
        OpenSubmenu(level);
}

// Opens the submenu of the level's armed item, which must have one; both callers check that first.
// True also when it was already open.
bool KXMenuTracker::OpenSubmenu(size_t level)
{
    assert(level < m_levels.size());
    const Level &here = m_levels[level];
    assert(here.armed >= 0 && size_t(here.armed) < here.menu->items.size());
    const KXNativeMenu *submenu = here.menu->items[size_t(here.armed)].submenu;
    if (m_levels.size() > level + 1 && m_levels[level + 1].menu == submenu)
        return true;
    CloseLevelsAfter(level + 1);
    // The submenu overlaps its parent by the frame's width and starts one frame higher, so its
    // first row lines up with the armed item. The position is worked out before OpenLevel grows
    // the stack that here refers to.
    return OpenLevel(submenu, here.rect.x + here.rect.width - kFrame,
                     here.rect.y + here.tops[size_t(here.armed)] - kFrame);
}

// ---- keys -----------------------------------------------------------------------------------

bool KXMenuTracker::Selectable(const KXNativeMenuItem &item)
{
    return !item.separator && !item.disabled;
}

// Keys act on the deepest level with an armed item. A submenu that opened under the pointer and
// has nothing armed is passed over, so the arrows keep moving in its parent until Right or Return
// enters it.
size_t KXMenuTracker::KeyLevel() const
{
    for (size_t l = m_levels.size(); l-- > 0;)
        if (m_levels[l].armed >= 0)
            return l;
    return 0;
}

// Walks round the items in either direction, wrapping at the ends. Starting outside the list is
// allowed: with 3 items, from -1 by 1 tries item 0 first, and from 3 by -1 tries item 2. The last
// one tried is the starting item itself, so a lone selectable item finds itself; -1 means there is
// none.
int32_t KXMenuTracker::NextSelectable(const Level &level, int32_t from, int32_t step) const
{
    int32_t count = int32_t(level.menu->items.size());
    int32_t at = from;
    for (int32_t tried = 0; tried < count; tried++) {
        at = ((at + step) % count + count) % count;
        if (Selectable(level.menu->items[size_t(at)]))
            return at;
    }
    return -1;
}

void KXMenuTracker::Arm(size_t level, int32_t item)
{
    assert(level < m_levels.size());
    // Deeper submenus belong to the item armed before, so they close even when the armed item then
    // stays the same.
    CloseLevelsAfter(level + 1);
    Level &here = m_levels[level];
    if (item < 0 || here.armed == item)
        return;
    here.armed = item;
    Draw(here);
}

void KXMenuTracker::KeyDown(uint32_t key)
{
    size_t level = KeyLevel();
    Level &here = m_levels[level];
    int32_t count = int32_t(here.menu->items.size());
    const KXNativeMenuItem *armed = here.armed >= 0 ? &here.menu->items[size_t(here.armed)] : nullptr;
    switch (key) {
    case KXVK_DOWN:
        Arm(level, NextSelectable(here, here.armed, 1));
        break;
    case KXVK_UP:
        Arm(level, NextSelectable(here, here.armed >= 0 ? here.armed : count, -1));
        break;
    case KXVK_HOME:
        Arm(level, NextSelectable(here, -1, 1));
        break;
    case KXVK_END:
        Arm(level, NextSelectable(here, count, -1));
        break;
    case KXVK_RIGHT:
    case KXVK_RETURN:
    case KXVK_SPACE:
        // The pointer may have armed a separator or a disabled item; these keys do nothing there.
        if (armed == nullptr || !Selectable(*armed)) {
            break;
        } else if (armed->submenu != nullptr) {
            // After this call here may refer to a moved level, so the new one is looked up afresh;
            // armed points into the menu itself and stays valid. If the submenu has no selectable
            // item, nothing in it is armed.
            if (OpenSubmenu(level))
                Arm(level + 1, NextSelectable(m_levels[level + 1], -1, 1));
        } else if (key != KXVK_RIGHT) {
            Finish(armed->id);
        }
        break;
    // Left on the top menu alone does nothing. When a submenu closes, its parent still has its
    // armed item, so keys carry on from there.
    case KXVK_LEFT:
    case KXVK_ESCAPE:
        // The deepest open submenu closes; Escape on the top menu alone
        // dismisses it.
        if (m_levels.size() > 1)
            CloseLevelsAfter(m_levels.size() - 1);
        else if (key == KXVK_ESCAPE)
            Finish(0);
        break;
    default:
        // A letter or digit arms the next selectable item whose label starts with it, without
        // choosing it. The search begins after the armed item, so repeating the key goes round:
        // with Copy, Cut and Paste and Copy armed, C arms Cut, then Copy again.
        if ((key >= KXVK_A && key <= KXVK_A + 25) || (key >= KXVK_0 && key <= KXVK_0 + 9)) {
            int32_t at = here.armed >= 0 ? here.armed : -1;
            for (int32_t tried = 0; tried < count; tried++) {
                at = NextSelectable(here, at, 1);
                if (at < 0)
                    break;
                const std::string &label = here.menu->items[size_t(at)].label;
                if (!label.empty() && uint32_t(std::toupper(static_cast<unsigned char>(label[0]))) == key) {
                    Arm(level, at);
                    break;
                }
            }
        }
        break;
    }
}

// Records the result, 0 for a dismissed menu. The windows and grabs remain until the tracker is
// destroyed, but Handle takes no more messages.
void KXMenuTracker::Finish(uint32_t chosen)
{
    m_chosen = chosen;
    m_done = true;
}

bool KXMenuTracker::Handle(const KXShimMessage &message)
{
    if (m_done || m_levels.empty())
        return false;
    // Keys belong to the menu whichever window has the keyboard.
    switch (message.message) {
    case KXWM_KEYDOWN:
    case KXWM_SYSKEYDOWN:
        KeyDown(uint32_t(message.wparam));
        return true;
    case KXWM_KEYUP:
    // Releases and characters that follow a key press are swallowed too, so they do not reach
    // whatever else handles messages.
    case KXWM_SYSKEYUP:
    case KXWM_CHAR:
    case KXWM_SYSCHAR:
        return true;
    default:
        break;
    }
    bool ours = false;
    for (const Level &level : m_levels)
        ours = ours || level.window == message.window;
    if (!ours)
        return false;
    // Pointer messages arrive for the grabbing window, relative to it.
    KXShimRect origin;
    if (!m_system->GetWindowRect(message.window, &origin))
        return true;
    // Moves the point to screen coordinates, as the levels' rectangles use: with the window at
    // 100, 50, a message at 200, 30 becomes 300, 80, which may lie in a submenu.
    int32_t x = origin.x + KXShimParamX(message.lparam), y = origin.y + KXShimParamY(message.lparam);
    size_t level;
    int32_t item;
    switch (message.message) {
    case KXWM_MOUSEMOVE:
        PointerAt(x, y);
        break;
    case KXWM_LBUTTONDOWN:
    case KXWM_RBUTTONDOWN:
    case KXWM_MBUTTONDOWN:
        // A press outside every menu dismisses it; a press inside waits for the release, which
        // does the choosing.
        if (!HitTest(x, y, &level, &item))
            Finish(0);
        break;
    case KXWM_LBUTTONUP:
    case KXWM_RBUTTONUP:
    case KXWM_MBUTTONUP:
        if (!HitTest(x, y, &level, &item)) {
            Finish(0);
        } else if (item >= 0) {
            const KXNativeMenuItem &chosen = m_levels[level].menu->items[size_t(item)];
            // Releasing on a separator, a disabled item or one with a submenu leaves the menu
            // open.
            if (!chosen.separator && !chosen.disabled && chosen.submenu == nullptr)
                Finish(chosen.id);
        }
        break;
    default:
        break;
    }
    // Other messages for the menu's own windows count as handled as well.
    return true;
}
