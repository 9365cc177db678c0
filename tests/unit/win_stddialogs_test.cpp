// The filters of the desktop's file dialogs, built from a plain filter
// text or from type descriptions, and where a dialog starts from its
// initial path.
#include "platform/windows/win_stddialogs.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A list written with "~" where the dialog's list has a NUL.
std::string Nuls(std::string text)
{
    for (char &c : text)
        if (c == '~')
            c = '\0';
    return text;
}

struct FilterCase {
    const char *text;
    const char *list;  // "~" for NUL
};

TEST(FileDialogFilter, BuiltFromPlainText)
{
    const FilterCase cases[] = {
        {"", "All Files (*.*)~*.*~~"},
        {"*.txt", "*.txt~*.txt~~"},                        // no comma or line feed: both strings
        {"Text files,*.txt", "Text files~*.txt~~"},
        {"Text,*.txt\nImages,*.png;*.gif", "Text~*.txt~Images~*.png;*.gif~~"},
        {"Text\n*.txt", "Text~*.txt~~"},
    };
    for (const FilterCase &c : cases)
        EXPECT_EQ(KXFileDialogBuildFilter(c.text), Nuls(c.list)) << c.text;
}

TEST(FileDialogFilter, ParsedFromTypes)
{
    struct TypesCase {
        std::vector<std::string> types;
        const char *list;
    };
    const TypesCase cases[] = {
        {{"Pictures|png,gif", "Text|txt"}, "Pictures~*.png;*.gif~Text~*.txt~~"},
        {{"Anything"}, "Anything~*.*~~"},                  // no second part
        {{"Nothing|"}, "Nothing~*.*~~"},                   // no extensions
        {{""}, "All Files~*.*~~"},                         // no part at all: skipped
        {{}, "All Files~*.*~~"},
        {{"", "Stacks|kx"}, "Stacks~*.kx~~"},
        {{"\"A|B\"|x"}, "A|B~*.x~~"},                     // a quoted bar does not split
    };
    for (const TypesCase &c : cases)
        EXPECT_EQ(KXFileDialogParseTypes(c.types), Nuls(c.list));
}

TEST(FileDialogFilter, TypeListSplit)
{
    struct SplitCase {
        const char *text;
        bool quotes;
        std::vector<std::string> items;
    };
    const SplitCase cases[] = {
        {"", true, {}},
        {"one", true, {"one"}},
        {"a,b,,c", true, {"a", "b", "", "c"}},
        {"\"a,b\",c", true, {"a,b", "c"}},
        {"\"a,b\",c", false, {"\"a", "b\"", "c"}},
        {"x,", true, {"x", ""}},
    };
    for (const SplitCase &c : cases) {
        std::vector<std::string> items;
        KXTypeListSplit(c.text, strlen(c.text), ',', c.quotes, &items);
        EXPECT_EQ(items, c.items) << c.text;
    }
}

TEST(FileDialogFilter, PairsOfAList)
{
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(KXFileDialogFilterPairs(Nuls("Text~*.txt~Images~*.png~~")),
              (Pairs{{"Text", "*.txt"}, {"Images", "*.png"}}));
    // A description left without its pattern is no filter.
    EXPECT_EQ(KXFileDialogFilterPairs(KXFileDialogBuildFilter("Text,*.txt,Images")), (Pairs{{"Text", "*.txt"}}));
    EXPECT_EQ(KXFileDialogFilterPairs(std::string()), Pairs{});
}

TEST(FileDialogStart, FolderAndNameFromTheInitialPath)
{
    std::string base = kxtest::ScratchFolderMake("kxdialog");
    ASSERT_FALSE(base.empty());
    struct StartCase {
        std::string initial;
        bool save;
        std::string folder, name;
    };
    const StartCase cases[] = {
        {base, false, base, ""},                                // an existing folder
        {base, true, base, ""},
        {base + "/./report.txt", true, base, "report.txt"},     // normalised first
        {base + "/report.txt", false, base, ""},                // open: no file name
        {base + "/missing/report.txt", true, "", "report.txt"}, // no such folder
        {"report.txt", true, "", "report.txt"},                 // a bare name: the save dialog's name
        {"report.txt", false, "", ""},
        {"", true, "", ""},
    };
    for (const StartCase &c : cases) {
        std::string folder = "x", name = "x";
        KXFileDialogStart(c.initial, c.save, &folder, &name);
        EXPECT_EQ(folder, c.folder) << c.initial;
        EXPECT_EQ(name, c.name) << c.initial;
    }
    kxtest::ScratchFolderRemove(base);
}

}  // namespace
