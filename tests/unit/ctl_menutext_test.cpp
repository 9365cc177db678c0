// The menu-text parser: a table of single lines (prefixes, escapes,
// mnemonics, accelerators, tags, submenu depth) in each menu mode, the
// whole-text walk with its separators and UTF-16 form, and the path finder
// of menuHistory.
#include "controls/ctl_menutext.h"

#include "controls/ctl_button.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// In the rows below, pulldown, popup and tabbed lines have their markup parsed, while option and
// combobox lines keep it as plain label text. The mode of a row is therefore part of its input.
const uint8_t kTabbed = KXmenumodetabbed, kPulldown = KXmenumodepulldown, kPopup = KXmenumodepopup;
const uint8_t kOption = KXmenumodeoption, kCombobox = KXmenumodecombobox;
const uint8_t S = KXkeymodifiershift, C = KXkeymodifiercontrol, A = KXkeymodifieroption;

// One row holds a line and its mode, then what the parse must leave in the item. Rows are filled
// by position, so a new field has to be added to every row in the same place.
struct LineCase {
    const char *line;
    uint8_t mode;
    int32_t depth;
    const char *label;
    // The two marks are independent: "!c" sets only ticked, "!u" only radio, "!r" both and "!n"
    // neither.
    bool disabled, radio, ticked;
    // Zero means no accelerator. A one-character key is held as its character code, a named key as
    // a keysym above 255.
    uint32_t key;
    uint8_t modifiers;
    // Position in the finished label, counted from 1, with 0 for none. In "\&x&y" the escaped
    // ampersand stays, the label becomes "&xy" and the mnemonic is 3, the y.
    int32_t mnemonic;
    const char *tag;  // null: the label serves as the tag
};

// The X keysyms of the keys named below (from the published keysym set).
const uint32_t kF5 = 0xFFC2, kPrior = 0xFF55, kReturn = 0xFF0D, kKpEnter = 0xFF8D;

// Rows that look alike pin different rules. "(" and one "!" prefix combine in either order, but a
// second "!" stays in the label, as in "!c!rBold". "@" gives shift with a letter but not with the
// digit 5. "|" starts a tag only after a "/", so "Open|item1" is all label. A popup line drops the
// "/O" from its label and reports no key, yet still takes the tag behind it.
const LineCase kLineCases[] = {
    // prefixes
    {"(Open", kPulldown, 0, "Open", true, false, false, 0, 0, 0, nullptr},
    {"((Open", kPulldown, 0, "(Open", false, false, false, 0, 0, 0, nullptr},
    {"!cBold", kPulldown, 0, "Bold", false, false, true, 0, 0, 0, nullptr},
    {"!rPlain", kPulldown, 0, "Plain", false, true, true, 0, 0, 0, nullptr},
    {"!uPlain", kPulldown, 0, "Plain", false, true, false, 0, 0, 0, nullptr},
    {"!nBold", kPulldown, 0, "Bold", false, false, false, 0, 0, 0, nullptr},
    {"!!Wow", kPulldown, 0, "!Wow", false, false, false, 0, 0, 0, nullptr},
    {"(!cBold", kPulldown, 0, "Bold", true, false, true, 0, 0, 0, nullptr},
    {"!c(Bold", kPulldown, 0, "Bold", true, false, true, 0, 0, 0, nullptr},
    {"!c!rBold", kPulldown, 0, "!rBold", false, false, true, 0, 0, 0, nullptr},
    {"!cBold", kOption, 0, "!cBold", false, false, false, 0, 0, 0, nullptr},
    {"!", kPulldown, 0, "!", false, false, false, 0, 0, 0, nullptr},
    {"(", kPulldown, 0, "", true, false, false, 0, 0, 0, nullptr},
    {"-", kPulldown, 0, "-", false, false, false, 0, 0, 0, nullptr},
    // depth
    {"\t\tItem", kPulldown, 2, "Item", false, false, false, 0, 0, 0, nullptr},
    {"\t(Item", kPulldown, 1, "Item", true, false, false, 0, 0, 0, nullptr},
    {"\t\tItem", kOption, 0, "\t\tItem", false, false, false, 0, 0, 0, nullptr},
    {"\tItem", kCombobox, 0, "\tItem", false, false, false, 0, 0, 0, nullptr},
    // mnemonics and escapes
    {"&File", kPulldown, 0, "File", false, false, false, 0, 0, 1, nullptr},
    {"Fi&le", kPopup, 0, "File", false, false, false, 0, 0, 3, nullptr},
    {"Save && Quit", kPulldown, 0, "Save & Quit", false, false, false, 0, 0, 0, nullptr},
    {"A&B&C", kPulldown, 0, "AB&C", false, false, false, 0, 0, 2, nullptr},
    {"A&B", kOption, 0, "A&B", false, false, false, 0, 0, 0, nullptr},
    {"Tail&", kPulldown, 0, "Tail&", false, false, false, 0, 0, 0, nullptr},
    {"a\\/b", kPulldown, 0, "a/b", false, false, false, 0, 0, 0, nullptr},
    {"a//b", kPulldown, 0, "a/b", false, false, false, 0, 0, 0, nullptr},
    {"a//b", kOption, 0, "a//b", false, false, false, 0, 0, 0, nullptr},
    {"\\&x&y", kPulldown, 0, "&xy", false, false, false, 0, 0, 3, nullptr},
    {"!!&W", kPulldown, 0, "!W", false, false, false, 0, 0, 2, nullptr},
    // accelerators
    {"Open/O", kPulldown, 0, "Open", false, false, false, 'O', C, 0, nullptr},
    {"Open/shift O", kPulldown, 0, "Open", false, false, false, 'O', S, 0, nullptr},
    {"Open/@O", kPulldown, 0, "Open", false, false, false, 'O', S, 0, nullptr},
    {"Open/@5", kPulldown, 0, "Open", false, false, false, '5', 0, 0, nullptr},
    {"Open/F5", kPulldown, 0, "Open", false, false, false, kF5, 0, 0, nullptr},
    {"Open/^%O", kPulldown, 0, "Open", false, false, false, 0, 0, 0, nullptr},
    {"Open/%#O", kPulldown, 0, "Open", false, false, false, 'O', C | A, 0, nullptr},
    {"Open/Ctrl Alt page_up", kPulldown, 0, "Open", false, false, false, kPrior, C | A, 0, nullptr},
    {"Open/command return", kTabbed, 0, "Open", false, false, false, kReturn, C, 0, nullptr},
    {"Open/shiftO", kPulldown, 0, "Open", false, false, false, 0, 0, 0, nullptr},
    {"Open/opt enter", kPulldown, 0, "Open", false, false, false, kKpEnter, A, 0, nullptr},
    {"Open/", kPulldown, 0, "Open", false, false, false, 0, 0, 0, nullptr},
    {"Open/O|item1", kPulldown, 0, "Open", false, false, false, 'O', C, 0, "item1"},
    {"Open|item1", kPulldown, 0, "Open|item1", false, false, false, 0, 0, 0, nullptr},
    {"Open/O|", kPulldown, 0, "Open", false, false, false, 0, 0, 0, nullptr},
    {"Open/O", kPopup, 0, "Open", false, false, false, 0, 0, 0, nullptr},
    {"Open/O|o", kPopup, 0, "Open", false, false, false, 0, 0, 0, "o"},
    {"Open/O", kOption, 0, "Open/O", false, false, false, 0, 0, 0, nullptr},
};

class MenuLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(MenuLineTest, ParsesAsWritten)
{
    const LineCase &c = GetParam();
    KXMenuItem item;
    // The parse call takes no mode argument; it reads the mode from the item, so this has to be
    // set first.
    item.mode = c.mode;
    KXMenuItemParse(c.line, item);
    SCOPED_TRACE(std::string("line [") + c.line + "] mode " + std::to_string(c.mode));
    EXPECT_EQ(c.depth, item.depth);
    EXPECT_EQ(std::string(c.label), item.label);
    EXPECT_EQ(c.disabled, item.disabled);
    EXPECT_EQ(c.radio, item.radio);
    EXPECT_EQ(c.ticked, item.ticked);
    EXPECT_EQ(c.key, item.key);
    EXPECT_EQ(c.modifiers, item.modifiers);
    EXPECT_EQ(c.mnemonic, item.mnemonic);
    EXPECT_EQ(c.tag != nullptr, item.hasTag);
    // Without an expected tag only hasTag is checked here; the whole-text test below covers the
    // label standing in as the tag.
    if (c.tag != nullptr) {
        EXPECT_EQ(std::string(c.tag), item.tag);
    }
    // A key given by name keeps the name as written.
    EXPECT_EQ(c.key > 255, !item.keyName.empty());
}

// Each row becomes a test of its own, so one failing row does not hide the others.
INSTANTIATE_TEST_SUITE_P(Lines, MenuLineTest, ::testing::ValuesIn(kLineCases));

// Records what the parser hands over.
class Recorder : public KXMenuItemVisitor {
public:
    // Start and AddItem return false throughout, and the first test below expects KXMenuParse to
    // return false for such a visitor.
    bool Start() override
    {
        started++;
        return false;
    }
    bool AddItem(KXMenuItem &item) override
    {
        // The item is copied, so the tests can look at it after the walk has ended.
        items.push_back(item);
        return false;
    }
    void Finish(bool names) override
    {
        finished++;
        hasNames = names;
    }
    // Counters rather than flags, so that a repeated call would show up.
    int started = 0, finished = 0;
    bool hasNames = false;
    std::vector<KXMenuItem> items;
};

TEST(MenuParse, EveryLineInOrderWithStartAndFinishOnce)
{
    const std::string text = "&File\n\tOpen/O|open\n\t-\n\t\tRecent\n(Quit\n";
    Recorder r;
    EXPECT_FALSE(KXMenuParse(text.data(), uint32_t(text.size()), &r, false, kPulldown));
    EXPECT_EQ(1, r.started);
    EXPECT_EQ(1, r.finished);
    EXPECT_TRUE(r.hasNames);
    // A final line feed starts no further line.
    ASSERT_EQ(5u, r.items.size());
    // The three arrays run in step with the lines of the text. Only the second line has a tag of
    // its own, "open"; the others fall back to their labels.
    const char *labels[] = {"File", "Open", "-", "Recent", "Quit"};
    const int32_t depths[] = {0, 1, 1, 2, 0};
    const char *tags[] = {"File", "open", "-", "Recent", "Quit"};
    for (size_t i = 0; i < 5; i++) {
        EXPECT_EQ(labels[i], r.items[i].label) << i;
        EXPECT_EQ(depths[i], r.items[i].depth) << i;
        EXPECT_EQ(tags[i], r.items[i].tag) << i;
        // The mode given to KXMenuParse must reach each item.
        EXPECT_EQ(kPulldown, r.items[i].mode);
    }
    EXPECT_TRUE(r.items[4].disabled);
    EXPECT_EQ(uint32_t('O'), r.items[1].key);
}

TEST(MenuParse, EmptyTextHasNoNames)
{
    Recorder r;
    KXMenuParse(nullptr, 0, &r, false, kPopup);
    EXPECT_TRUE(r.items.empty());
    EXPECT_FALSE(r.hasNames);
    Recorder blank;
    // A lone line feed is one empty line, not an empty text: an item arrives, but it does not
    // count as a name.
    KXMenuParse("\n", 1, &blank, false, kPopup);
    ASSERT_EQ(1u, blank.items.size());
    EXPECT_FALSE(blank.hasNames);
}

// UTF-16 units of a string of code points below 0x10000.
std::string Units(const std::u16string &s)
{
    // The length is passed explicitly because units below 0x100 contain a zero byte, which would
    // end a C string early.
    return std::string(reinterpret_cast<const char *>(s.data()), s.size() * 2);
}

TEST(MenuParse, Utf16LabelsComeBackAsUnitsWithNativeTags)
{
    // "\u00e9t&\u00e9" (native), then a line whose label has no native form.
    std::u16string text = u"(\u00e9t&\u00e9/E\n\t\u4e2d|zh\n\u4e2d";
    std::string bytes = Units(text);
    Recorder r;
    // The length is in bytes, not units: the 15 units here make 30 bytes.
    KXMenuParse(bytes.data(), uint32_t(bytes.size()), &r, true, kPulldown);
    ASSERT_EQ(3u, r.items.size());
    EXPECT_EQ(Units(u"\u00e9t\u00e9"), r.items[0].label);
    EXPECT_TRUE(r.items[0].disabled);
    // The position counts characters, not bytes: the marked letter is the third, although it
    // starts at byte offset 4.
    EXPECT_EQ(3, r.items[0].mnemonic);
    EXPECT_EQ(uint32_t('E'), r.items[0].key);
    EXPECT_EQ(std::string("\xe9t\xe9"), r.items[0].tag);
    EXPECT_EQ(1, r.items[1].depth);
    EXPECT_EQ(Units(u"\u4e2d|zh"), r.items[1].label);
    EXPECT_EQ(Units(u"\u4e2d"), r.items[2].label);
    EXPECT_FALSE(r.items[2].hasTag);
}

// The path of line n worked out from the lines themselves: the nearest
// line above at each shallower depth, then the line's own text.
std::string PathOracle(const std::vector<std::pair<int, std::string>> &lines, size_t n)
{
    std::vector<std::string> parts;
    int depth = lines[n].first;
    parts.push_back(lines[n].second);
    // The index is unsigned, so it is tested before it is lowered; the walk visits n-1 down to 0
    // and ends early at depth 0.
    for (size_t i = n; i-- > 0 && depth > 0;)
        if (lines[i].first < depth) {
            // Lowering the depth skips siblings of a line already taken. For "b" the walk passes
            // "a", takes "Recent", passes "New" and takes "File", giving "File|Recent|b".
            depth = lines[i].first;
            parts.insert(parts.begin(), lines[i].second);
        }
    std::string path;
    // The separator depends on the index, not on the text, so an empty step keeps its place: the
    // empty line under "Edit" gives "Edit|".
    for (size_t i = 0; i < parts.size(); i++)
        path += (i ? "|" : "") + parts[i];
    return path;
}

TEST(MenuPathFinder, EveryLineAgainstTheOracleAndOutOfRangeTargets)
{
    // Besides plain nesting, the list has a separator, an empty line and a jump from depth 1 to 3,
    // where "Deep" must give "Edit|Copy|Deep" with no step for the missing level.
    const std::vector<std::pair<int, std::string>> lines = {
        {0, "File"}, {1, "New"}, {1, "Recent"}, {2, "a"}, {2, "b"}, {1, "-"}, {0, "Edit"}, {1, "Copy"}, {3, "Deep"}, {1, ""}, {0, "Help"}};
    std::string text;
    for (const auto &l : lines)
        text += std::string(size_t(l.first), '\t') + l.second + "\n";
    for (int target = -1; target <= int(lines.size()) + 2; target++) {
        KXMenuPathFinder finder(target);
        KXMenuParse(text.data(), uint32_t(text.size()), &finder, false, kPopup);
        // Targets count from 1, so 5 means index 4. One outside 1 to 11, such as 0 or 13, must end
        // on the last line, "Help", with 11 lines seen.
        size_t expectedLine = target >= 1 && target <= int(lines.size()) ? size_t(target - 1) : lines.size() - 1;
        EXPECT_EQ(int32_t(expectedLine + 1), finder.GetSeen()) << target;
        EXPECT_EQ(PathOracle(lines, expectedLine), finder.GetPath()) << target;
    }
}

TEST(MenuPathFinder, TagsNameTheSteps)
{
    // The second line's tag "a" replaces its label "File A" in the path, even though popup mode
    // reports no key for the "/A" before it.
    const std::string text = "Recent|r\n\tFile A/A|a\n";
    KXMenuPathFinder finder(2);
    KXMenuParse(text.data(), uint32_t(text.size()), &finder, false, kPopup);
    // "|r" after no "/" is part of the label, so the label is the tag.
    EXPECT_EQ("Recent|r|a", finder.GetPath());
}

}  // namespace
