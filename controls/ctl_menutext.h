// The text of a menu button as a small language: one item a line, leading
// tabs for submenus, prefixes for disabled, ticked and radio items,
// escapes, an "&" mnemonic and, after a "/", an accelerator and a "|" tag.
// The parser keeps no state between calls; it hands every parsed line to a
// visitor (the builder of menu stacks, the path finder of menuHistory).
#ifndef KX_CONTROLS_MENUTEXT_H
#define KX_CONTROLS_MENUTEXT_H

#include "platform/shim/shim_window.h"

#include <cstdint>
#include <string>
#include <vector>

// One parsed line.
struct KXMenuItem {
    // Leading tabs: the submenu level, 0 at the top.
    int32_t depth = 0;
    // The label with escapes resolved and the mnemonic's "&" removed; for
    // UTF-16 menu text the visitor sees it as UTF-16 units (2 bytes each).
    std::string label;
    bool utf16 = false;
    bool disabled = false;
    bool radio = false;
    bool ticked = false;
    // A character code below 256, a key code of the key-name table, or 0.
    uint32_t key = 0;
    // The key name as written when the key was given by name.
    std::string keyName;
    uint8_t modifiers = 0;
    // 1-based position in the label of the character to underline; 0 none.
    int32_t mnemonic = 0;
    // The item's name: the text after the last "|", else the label (native
    // text; empty when a UTF-16 label has no native form).
    std::string tag;
    bool hasTag = false;
    // The menu mode of the owning button, which changes the grammar.
    uint8_t mode = 0;
    // Scratch byte of the path finder.
    uint8_t scratch = 0;
};

// What KXMenuParse drives: Start once, AddItem for every line in order
// (empty ones too), then Finish once; none of them when the text cannot be
// split into lines.
class KXMenuItemVisitor {
public:
    virtual ~KXMenuItemVisitor() = default;
    // Before the first line; the answer is not used by the parser.
    virtual bool Start() { return false; }
    // One parsed line, the visitor's to change or take from; the answer is
    // not used by the parser.
    virtual bool AddItem(KXMenuItem &item) = 0;
    // hasNames: at least one item had a tag (its own or its label).
    virtual void Finish(bool hasNames) = 0;
};

// Parses every line of the text and drives the visitor; always false.
// With utf16 the text is UTF-16 units (length in bytes).
bool KXMenuParse(const char *text, uint32_t length, KXMenuItemVisitor *visitor, bool utf16, uint8_t mode);

// The steps of one line, on a working copy of it ([*start, *end) of line):
// leading prefixes and tabs, the tab run, the label with its escapes and
// mnemonic (and the accelerator at the first unescaped "/"), and the
// accelerator part itself. Each may shorten the copy.
void KXMenuItemParseMarks(std::string &line, size_t *scanEnd, KXMenuItem &item);
void KXMenuItemParseDepth(std::string &line, size_t at, KXMenuItem &item);
void KXMenuItemParseLabel(std::string &line, size_t from, KXMenuItem &item);
void KXMenuItemParseAccelerator(const std::string &rest, KXMenuItem &item);
// Whether the first two characters form an escape in the mode.
bool KXMenuItemEscapeAt(const char *text, size_t length, uint8_t mode);
// Marks then label on one native line.
void KXMenuItemParse(const std::string &lineText, KXMenuItem &item);

// The visitor that finds the path of item texts down to line n (from 1;
// every line counts). With n beyond the last line or not positive it ends
// at the last line.
class KXMenuPathFinder : public KXMenuItemVisitor {
public:
    explicit KXMenuPathFinder(int32_t target) : done(false), target(target), seen(0) {}
    bool AddItem(KXMenuItem &item) override;
    void Finish(bool) override {}
    // The texts from depth 0 down, joined by "|"; levels a line skipped
    // by going more than one deeper are left out, as its menu nests it.
    std::string GetPath() const;
    int32_t GetSeen() const { return seen; }

private:
    bool done;
    int32_t target;
    int32_t seen;
    // The text at each depth; a level a deeper line skipped holds none.
    std::vector<std::string> texts;
    std::vector<bool> present;
};

// UTF-16 units (bytes) as UTF-8 and back.
std::string KXMenuUnitsToUTF8(const char *units, uint32_t length);
std::string KXMenuUTF8ToUnits(const std::string &text);

#endif
