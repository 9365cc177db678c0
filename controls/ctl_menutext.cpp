// Parsing of menu text: each line becomes a KXMenuItem handed to a visitor.
#include "controls/ctl_menutext.h"

#include "controls/ctl_button.h"
#include "controls/ctl_menukeys.h"
#include "foundation/fnd_nativechars.h"
#include "foundation/fnd_textcodec.h"
#include "foundation/fnd_unicode.h"

#include <cctype>
#include <cstring>
#include <strings.h>

namespace {

// The modifier signs and words, tried in this order.
struct KXMenuModifierRow {
    uint8_t bit;
    const char *text;
};
// One-character signs may stand directly before the key, while words need a space after them, so
// "opt" cannot match the start of "option". Several rows share a bit: "command", "cmd" and "^" all
// set the control modifier.
const KXMenuModifierRow KXmenumodifierrows[] = {
    {KXkeymodifiershift, "shift"},     {KXkeymodifiershift, "@"},      {KXkeymodifieroption, "option"},
    {KXkeymodifieroption, "opt"},      {KXkeymodifieroption, "alt"},   {KXkeymodifieroption, "#"},
    {KXkeymodifiercontrol, "control"}, {KXkeymodifiercontrol, "ctrl"}, {KXkeymodifiercontrol, "%"},
    {KXkeymodifiercontrol, "command"}, {KXkeymodifiercontrol, "cmd"},  {KXkeymodifiercontrol, "^"},
};

// Whether a byte of UTF-8 text starts a character (for mnemonic positions).
bool KXStartsCharacter(char c, bool utf16)
{
    // In UTF-8 the continuation bytes have the form 10xxxxxx and are not counted. Native text has
    // one byte per character, so there every byte counts.
    return !utf16 || (uint8_t(c) & 0xC0) != 0x80;
}

// The native bytes of UTF-16 units; false when one has no native form.
bool KXUnitsToNative(const std::string &units, std::string *native)
{
    // On failure the output holds the bytes converted so far, so callers use it only when the
    // answer is true.
    native->clear();
    for (size_t i = 0; i + 1 < units.size(); i += 2) {
        uint16_t unit;
        memcpy(&unit, units.data() + i, 2);
        uint8_t byte;
        // The byte must also convert back to the same unit. This refuses approximate conversions,
        // which would give two different labels the same tag.
        if (!KXUnicodeToNativeByte(unit, &byte) || KXNativeByteToUnicode(byte) != unit)
            return false;
        *native += char(byte);
    }
    return true;
}

}  // namespace

// Converts in two passes, the first with no buffer to learn the size. The units are copied into a
// vector first because a char pointer need not be aligned for 16-bit reads. An odd last byte is
// dropped.
std::string KXMenuUnitsToUTF8(const char *units, uint32_t length)
{
    std::vector<uint16_t> copy(length / 2);
    if (!copy.empty())
        memcpy(copy.data(), units, copy.size() * 2);
    uint32_t size = KXUnicodeToUTF8(copy.data(), uint32_t(copy.size() * 2), nullptr, 0);
    std::string out(size, '\0');
    if (size != 0)
        KXUnicodeToUTF8(copy.data(), uint32_t(copy.size() * 2), &out[0], size);
    return out;
}

std::string KXMenuUTF8ToUnits(const std::string &text)
{
    uint32_t size = KXUnicodeFromUTF8(text.data(), uint32_t(text.size()), nullptr, 0);
    std::vector<uint16_t> units(size / 2);
    if (size != 0)
        KXUnicodeFromUTF8(text.data(), uint32_t(text.size()), units.data(), size);
    return std::string(reinterpret_cast<const char *>(units.data()), units.size() * 2);
}

// Takes the first run of tabs at or after the position out of the line and stores its length as
// the depth; without a tab nothing changes.
void KXMenuItemParseDepth(std::string &line, size_t at, KXMenuItem &item)
{
    size_t first = line.find('\t', at);
    if (first == std::string::npos)
        return;
    size_t last = first;
    while (last < line.size() && line[last] == '\t')
        last++;
    item.depth = int32_t(last - first);
    line.erase(first, last - first);
}

// Strips prefixes in whatever order they come and stops at the first character that is none. For
// "\t\t!cBold" the depth becomes 2, the item is ticked and "Bold" is left. Everything before
// *scanEnd is literal text that the label step copies without looking for escapes again.
void KXMenuItemParseMarks(std::string &line, size_t *scanEnd, KXMenuItem &item)
{
    size_t p = 0;
    while (p < line.size()) {
        char c = line[p];
        if (c == '\t') {
            // Only one tab run sets the depth. Later tabs, and tabs in option and combobox modes,
            // are stepped over and stay in the label.
            if (item.depth == 0 && item.mode != KXmenumodeoption && item.mode != KXmenumodecombobox)
                KXMenuItemParseDepth(line, p, item);
            else
                p++;
        } else if (c == '!') {
            // Once a mark has set ticked or radio, a further "!" belongs to the label. A "!" at
            // the very end of the line is literal as well.
            if (item.ticked || item.radio || item.mode == KXmenumodeoption || p + 1 >= line.size())
                break;
            char next = line[p + 1];
            if (next == '!') {
                // One "!" goes, the other is a literal character.
                line.erase(p, 1);
                p++;
                continue;
            }
            // Both characters go: "!c" ticks, "!r" is a ticked radio item, "!n" sets nothing and
            // so lets another mark follow, and any other letter gives an unticked radio item.
            line.erase(p, 2);
            if (next == 'c') {
                item.ticked = true;
            } else if (next == 'r') {
                item.radio = true;
                item.ticked = true;
            } else if (next != 'n') {
                item.radio = true;
            }
        } else if (c == '(') {
            if (item.disabled)
                break;
            // "(Cut" becomes a disabled "Cut", while "((Cut" becomes an enabled "(Cut", as the
            // second parenthesis is stepped over and kept.
            line.erase(p, 1);
            if (p < line.size() && line[p] == '(')
                p++;
            else
                item.disabled = true;
        } else {
            break;
        }
    }
    *scanEnd = p;
}

// A backslash escapes whatever follows it; the other escapes are doubled characters. In option
// mode "!", "&" and "/" have no special meaning, so doubling them there gives two characters. A
// lone last character is never an escape.
bool KXMenuItemEscapeAt(const char *text, size_t length, uint8_t mode)
{
    if (length < 2)
        return false;
    if (text[0] == '\\')
        return true;
    if (text[0] != text[1])
        return false;
    if (text[0] == '(')
        return true;
    return mode != KXmenumodeoption && (text[0] == '!' || text[0] == '&' || text[0] == '/');
}

// Builds the label while counting characters. "Save &As/S|save" in pulldown mode gives the label
// "Save As", mnemonic 6, control with "S", and the tag "save".
void KXMenuItemParseLabel(std::string &line, size_t from, KXMenuItem &item)
{
    std::string label = line.substr(0, from);
    // The 1-based position the next character will take in the label; the literal prefix has to be
    // counted first.
    int32_t position = 1;
    for (size_t i = 0; i < from; i++)
        if (KXStartsCharacter(line[i], item.utf16))
            position++;
    size_t p = from;
    while (p < line.size()) {
        // Escapes are tested before the special characters, so "&&" and "//" reach the label as
        // one character each.
        if (KXMenuItemEscapeAt(line.data() + p, line.size() - p, item.mode)) {
            label += line[p + 1];
            position++;
            p += 2;
            continue;
        }
        char c = line[p];
        if (item.mode != KXmenumodeoption) {
            // Only the first "&" with something after it marks the mnemonic; later ones, and one
            // at the end, are literal.
            if (c == '&' && p + 1 < line.size() && item.mnemonic == 0) {
                item.mnemonic = position;
                p++;
                continue;
            }
            if (c == '/') {
                KXMenuItemParseAccelerator(line.substr(p + 1), item);
                break;
            }
        }
        label += c;
        if (KXStartsCharacter(c, item.utf16))
            position++;
        p++;
    }
    item.label = label;
}

// Splits off the tag, then reads modifiers from the left until one character or a key name
// remains. "command S" gives control and "S"; "shift page_up" gives shift and a named key.
void KXMenuItemParseAccelerator(const std::string &rest, KXMenuItem &item)
{
    size_t end = rest.size();
    // The last bar counts, so the part before it may contain bars. A bar with nothing after it is
    // not cut off.
    size_t bar = rest.rfind('|');
    if (bar != std::string::npos && bar + 1 < rest.size()) {
        item.tag = rest.substr(bar + 1);
        item.hasTag = true;
        end = bar;
    }
    // The tag is taken in each mode that gets here, but a key only in these two.
    if (item.mode != KXmenumodepulldown && item.mode != KXmenumodetabbed)
        return;
    size_t p = 0;
    // A single character alone means control with that key, so "/S" needs no modifier sign.
    uint8_t modifiers = end == 1 ? KXkeymodifiercontrol : 0;
    // At least one character is held back for the key, so a sign can be a key itself: "^^" is
    // control with the key "^".
    while (end - p > 1) {
        if (rest[p] == ' ') {
            p++;
            continue;
        }
        bool matched = false;
        bool repeated = false;
        for (const KXMenuModifierRow &row : KXmenumodifierrows) {
            size_t n = strlen(row.text);
            if (n == 1) {
                if (rest[p] != row.text[0])
                    continue;
                // A sign whose bit is already set ends the modifiers, and the rest is tried as a
                // key.
                if ((modifiers & row.bit) != 0) {
                    repeated = true;
                    break;
                }
            } else if (!(p + n + 1 < end && rest[p + n] == ' ' && strncasecmp(rest.data() + p, row.text, n) == 0)) {
                continue;
            }
            modifiers |= row.bit;
            p += n;
            matched = true;
            break;
        }
        if (!matched || repeated)
            break;
    }
    size_t left = end - p;
    uint32_t key = 0;
    if (left == 1) {
        key = uint8_t(rest[p]);
        // Shift is kept only with the letters a to z; "@5" ends as plain "5".
        int lower = std::tolower(int(key));
        if (lower < 'a' || lower > 'z')
            modifiers &= uint8_t(~KXkeymodifiershift);
    } else if (left > 1) {
        // An unknown name leaves key and modifiers 0, so the item has no accelerator.
        key = KXMenuKeyFromName(rest.data() + p, uint32_t(left));
        if (key != 0)
            item.keyName = rest.substr(p, left);
        else
            modifiers = 0;
    } else {
        modifiers &= uint8_t(~KXkeymodifiershift);
    }
    item.key = key;
    item.modifiers = modifiers;
}

void KXMenuItemParse(const std::string &lineText, KXMenuItem &item)
{
    std::string line = lineText;
    size_t scanEnd = 0;
    KXMenuItemParseMarks(line, &scanEnd, item);
    KXMenuItemParseLabel(line, scanEnd, item);
}

// UTF-16 lines are parsed as UTF-8, so the grammar works on bytes in both forms; the label is then
// turned back into units for the visitor.
bool KXMenuParse(const char *text, uint32_t length, KXMenuItemVisitor *visitor, bool utf16, uint8_t mode)
{
    KXLineRange *lines = nullptr;
    uint16_t count = 0;
    if (!KXTextSplitLines(text, length, &lines, &count, utf16))
        return false;
    visitor->Start();
    bool hasNames = false;
    for (uint16_t i = 0; i < count; i++) {
        KXMenuItem item;
        item.utf16 = utf16;
        item.mode = mode;
        std::string line = utf16 ? KXMenuUnitsToUTF8(lines[i].start, uint32_t(lines[i].length) * 2)
                                 : std::string(lines[i].start, lines[i].length);
        KXMenuItemParse(line, item);
        if (utf16) {
            item.label = KXMenuUTF8ToUnits(item.label);
            if (item.hasTag) {
                // A written tag is kept in the form the text gave it.
                std::string native;
                if (KXUnitsToNative(KXMenuUTF8ToUnits(item.tag), &native))
                    item.tag = native;
            } else {
                std::string native;
                // Without a written tag the label serves as one, provided all of it has a native
                // form.
                item.hasTag = KXUnitsToNative(item.label, &native);
                item.tag = item.hasTag ? native : std::string();
            }
        } else if (!item.hasTag) {
            item.tag = item.label;
            item.hasTag = true;
        }
        visitor->AddItem(item);
        // Read after the visitor has had the item, so a visitor that empties the tag also changes
        // this answer.
        if (item.hasTag && !item.tag.empty())
            hasNames = true;
    }
    visitor->Finish(hasNames);
    // The line array from the split is released here; each item holds its own copies.
    delete[] lines;
    return false;
}

// Keeps the texts on the way down to the current line. Once the target is reached later lines are
// ignored, so the path stays frozen.
bool KXMenuPathFinder::AddItem(KXMenuItem &item)
{
    if (done)
        return true;
    std::string text = item.hasTag && !item.tag.empty() ? item.tag
                       : item.utf16 ? KXMenuUnitsToUTF8(item.label.data(), uint32_t(item.label.size()))
                                    : item.label;
    size_t depth = size_t(item.depth < 0 ? 0 : item.depth);
    // Shrinking drops the deeper levels of the previous branch, and growing adds absent ones.
    // After "File", "\tOpen", "\tSave" with target 3 the path is "File|Save".
    texts.resize(depth + 1);
    present.resize(depth + 1, false);
    texts[depth] = text;
    present[depth] = true;
    seen++;
    if (seen == target) {
        done = true;
        return true;
    }
    return false;
}

std::string KXMenuPathFinder::GetPath() const
{
    std::string path;
    bool first = true;
    for (size_t i = 0; i < texts.size(); i++) {
        // A line two levels deeper leaves a gap: "A" then "\t\tB" gives "A|B", not "A||B".
        if (!present[i])
            continue;
        if (!first)
            path += '|';
        path += texts[i];
        first = false;
    }
    return path;
}
