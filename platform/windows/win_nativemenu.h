// Popup menus the display builds from menu text (the status icon's menu):
// the text's lines, tab-nested into submenus, "(" before a disabled item,
// "|" before an item's tag, "-" alone for a separator. The engine draws
// them itself in popup windows of the window system and tracks the pointer
// over them until an item is chosen or the menu is dismissed.
#ifndef KX_PLATFORM_WINDOWS_NATIVEMENU_H
#define KX_PLATFORM_WINDOWS_NATIVEMENU_H

#include "platform/shim/shim_window.h"

#include <cstdint>
#include <string>
#include <vector>

class KXFont;
struct KXNativeMenu;

// One line of the menu text, before nesting: its depth (leading tabs), id
// (line number from 1), disabled flag, label and tag (none when the line
// has no "|").
struct KXMenuItemNode {
    uint32_t depth = 0;
    uint32_t id = 0;
    bool disabled = false;
    std::string label;
    bool has_tag = false;
    std::string tag;
    std::vector<KXMenuItemNode> children;
};

// One item of a built menu: a separator, or a labelled item whose data is
// its tag (its label when it has none), with its submenu when it has one.
struct KXNativeMenuItem {
    uint32_t id = 0;
    bool separator = false;
    bool disabled = false;
    std::string label;
    std::string data;
    KXNativeMenu *submenu = nullptr;
};

struct KXNativeMenu {
    std::vector<KXNativeMenuItem> items;
};

// The lines of the text as nodes, in order.
std::vector<KXMenuItemNode> KXMenuTextLines(const char *text, size_t length);
// Nests the nodes: those after a node and deeper than it become its
// children, recursively.
std::vector<KXMenuItemNode> KXMenuTreeNest(std::vector<KXMenuItemNode> nodes);
// One menu per level of the tree; labels are cut to 256 characters.
KXNativeMenu *KXMenuBuildNative(const std::vector<KXMenuItemNode> &tree);
// The menu of the text; an empty text gives an empty menu. Null only when
// memory runs out.
KXNativeMenu *KXMenuFromText(const char *text, size_t length);
// Frees the menu with its submenus and item data.
void KXMenuFree(KXNativeMenu *menu);
// The data of the items from the top menu down to the item with the id,
// joined by "|"; false when no item has that id.
bool KXMenuItemPath(std::string *out, const KXNativeMenu *menu, uint32_t id);

// Shows a menu at a point of the screen and follows the pointer and the
// keyboard over it and its submenus. Messages for its windows are handed
// to Handle; the tracker is done when an item was chosen (its id) or the
// menu dismissed (id 0: a press or release outside, or Escape on the top
// menu). The menu holds the pointer and the keyboard while it is up, and
// takes every key whichever window it was typed in: Up and Down move the
// highlight over the items that can be chosen (wrapping), Home and End go
// to the first and last of them, a letter to the next one whose label
// starts with it; Right, Return or space on an item with a submenu opens
// it with its first item highlighted, Left and Escape close a submenu;
// Return or space on any other item chooses it.
class KXMenuTracker {
public:
    KXMenuTracker(KXShimWindowSystem *system, const KXNativeMenu *menu, int32_t x, int32_t y);
    ~KXMenuTracker();
    KXMenuTracker(const KXMenuTracker &) = delete;
    KXMenuTracker &operator=(const KXMenuTracker &) = delete;

    // False when the menu's window could not be made (the tracker is done).
    bool IsShown() const { return !m_levels.empty(); }
    // Takes one message of the window system; true when it was for the menu.
    bool Handle(const KXShimMessage &message);
    bool IsDone() const { return m_done; }
    uint32_t GetChosen() const { return m_chosen; }
    // The window of the top menu (the one holding the pointer grab).
    uintptr_t GetWindow() const { return m_levels.empty() ? 0 : m_levels.front().window; }

private:
    struct Level {
        const KXNativeMenu *menu;
        uintptr_t window;
        KXShimRect rect;          // on the screen
        std::vector<int32_t> tops; // each item's top within the window
        int32_t armed = -1;        // the item under the pointer
    };
    bool OpenLevel(const KXNativeMenu *menu, int32_t x, int32_t y);
    // Opens the submenu of the level's armed item beside it, unless open.
    bool OpenSubmenu(size_t level);
    void CloseLevelsAfter(size_t keep);
    void Draw(Level &level);
    // The level and item at a point of the screen; false outside every menu.
    bool HitTest(int32_t x, int32_t y, size_t *level, int32_t *item) const;
    void PointerAt(int32_t x, int32_t y);
    void Finish(uint32_t chosen);
    // Keys: the level the keyboard moves in (the deepest one with an armed
    // item, else the top one), an item that can be chosen or opened, the
    // next such item from `from` going by `step` (wrapping; -1 for none),
    // and arming an item of a level, closing the submenus below it.
    size_t KeyLevel() const;
    static bool Selectable(const KXNativeMenuItem &item);
    int32_t NextSelectable(const Level &level, int32_t from, int32_t step) const;
    void Arm(size_t level, int32_t item);
    void KeyDown(uint32_t key);
    int32_t ItemHeight(const KXNativeMenuItem &item) const;

    KXShimWindowSystem *m_system;
    KXFont *m_font = nullptr;
    std::vector<Level> m_levels;
    bool m_done = false;
    uint32_t m_chosen = 0;
};

#endif
