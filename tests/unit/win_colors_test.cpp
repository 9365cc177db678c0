// Colour text in every form, the named colours and both palettes, checked
// against values written out from the colour tables by hand, and the
// screen pixels of the display without a user interface.
#include "platform/windows/win_colors.h"
#include "platform/windows/win_display.h"

#include "foundation/fnd_memory.h"
#include "media/med_bitmap.h"
#include "script/scr_errorlist.h"
#include "script/scr_workvalue.h"
#include "tests/support/script_runtime.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Channels are 16 bits wide. An 8-bit level v is written as v * 257, which repeats its byte: 255
// becomes 0xFFFF and 128 becomes 0x8080.
struct Rgb {
    uint16_t red, green, blue;
};

KXStringRef Text(const char *s)
{
    return KXStringRef(s, uint32_t(std::strlen(s)));
}

// One row for ExpectParse. The rgb field is read only when ok is true, so the rows for refused
// text leave it as {}.
struct ParseCase {
    const char *text;
    bool ok;
    Rgb rgb;
};

// Numbers: three channels scaled by 257 and kept in 16 bits, one palette
// number clamped to 1..256, anything else refused.
const ParseCase kNumberCases[] = {
    {"255,0,0", true, {0xFFFF, 0, 0}},
    {"0,128,255", true, {0, 128 * 257, 0xFFFF}},
    {" 10 , 20 , 30 ", true, {10 * 257, 20 * 257, 30 * 257}},
    {"300,0,0", true, {uint16_t(300 * 257), 0, 0}},
    {"-1,0,0", true, {uint16_t(-257), 0, 0}},
    {"0x10,0,0", true, {16 * 257, 0, 0}},
    {"010,0,0", true, {8 * 257, 0, 0}},
    {"0", true, {0xFFFF, 0xFFFF, 0xFFFF}},       // clamped to entry 1: white
    {"1", true, {0xFFFF, 0xFFFF, 0xFFFF}},
    {"6", true, {0xFFFF, 0xFFFF, 0}},            // levels FF, FF, 00
    {"37", true, {0xCCCC, 0xFFFF, 0xFFFF}},
    {"216", true, {0xEEEE, 0, 0}},
    {"226", true, {0, 0xEEEE, 0}},
    {"255", true, {0x1111, 0x1111, 0x1111}},
    {"256", true, {0, 0, 0}},
    {"999", true, {0, 0, 0}},
    {"1,2", false, {}},
    {"1,2,3,4", false, {}},
    {"1,", false, {}},
    {"1,2,3,", false, {}},
    {"1,2,x", false, {}},
    {"12abc", false, {}},
    {"", false, {}},
};

// Names and "#" forms.
const ParseCase kNameCases[] = {
    {"#F00", true, {0xFFFF, 0, 0}},
    {"#ff0000", true, {0xFFFF, 0, 0}},
    {"#fff000000", true, {0xFFFF, 0, 0}},
    {"#FFFF00000000", true, {0xFFFF, 0, 0}},
    {"#123", true, {0x1111, 0x2222, 0x3333}},
    {"#123456", true, {0x1212, 0x3434, 0x5656}},
    {"#abc123def", true, {0xABCA, 0x1231, 0xDEFD}},
    {"#0001ffff8000", true, {0x0001, 0xFFFF, 0x8000}},
    {"#12345", false, {}},
    {"#12g", false, {}},
    {"#", false, {}},
    {"Light Goldenrod Yellow", true, {250 * 257, 248 * 257, 204 * 257}},
    {"lightgoldenrodyellow", true, {250 * 257, 248 * 257, 204 * 257}},
    {"AliceBlue", true, {239 * 257, 247 * 257, 255 * 257}},
    {"YELLOWGREEN", true, {154 * 257, 205 * 257, 50 * 257}},
    {"navy\tblue", true, {0, 0, 128 * 257}},
    {"Gray1", true, {21 * 257, 5 * 257, 23 * 257}},
    {"gray100", true, {0xFFFF, 0xFFFF, 0xFFFF}},
    {"CornSilk3", true, {200 * 257, 194 * 257, 167 * 257}},
    {"Transparent", true, {21 * 257, 5 * 257, 23 * 257}},
    {"Magenta", true, {244 * 257, 62 * 257, 255 * 257}},
    {"Magenta1", true, {255 * 257, 0, 255 * 257}},
    {"Gainsboro", true, {216 * 257, 217 * 257, 215 * 257}},
    {"Gray", true, {190 * 257, 190 * 257, 190 * 257}},
    {"Grey", false, {}},
    {"AliceBlu", false, {}},
    {"AliceBluee", false, {}},
    {"no such colour", false, {}},
};

// Brings up the name table, then the error lists, then a display, and takes them down in reverse.
// KXColorParse reports into the error lists, so they must exist before a test calls it.
class ColorsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here skips the test body, but TearDown still runs; display is then still
        // null, and deleting null does nothing.
        ASSERT_TRUE(KXNameTableInitialize());
        ASSERT_TRUE(KXErrorListsCreate());
        display = new KXDisplay;
    }
    void TearDown() override
    {
        delete display;
        KXErrorListsDestroy();
        KXNameTableFinalize();
    }
    KXDisplay *display = nullptr;
};

// Parses one row and checks both results: the colour, and the name handed back through the
// pointer. A named row must return its text and a number row must return null.
void ExpectParse(const ParseCase &c, bool namedForm)
{
    // Each row fails at the same source line, so the trace is what tells which text was being
    // parsed.
    SCOPED_TRACE(c.text);
    // The pixel starts with a recognisable value so that a write to it by ParseColor would show in
    // the check below.
    KXColor color = {0x12345678, 1, 2, 3, 9};
    char *name = nullptr;
    bool ok = KXDisplay::ParseColor(Text(c.text), color, &name);
    // A fatal failure leaves this helper only; the loops in the tests go on with the next row.
    ASSERT_EQ(ok, c.ok);
    if (!ok) {
        EXPECT_EQ(name, nullptr);
        return;
    }
    EXPECT_EQ(color.red, c.rgb.red);
    EXPECT_EQ(color.green, c.rgb.green);
    EXPECT_EQ(color.blue, c.rgb.blue);
    // The pixel is the caller's to resolve.
    EXPECT_EQ(color.pixel, 0x12345678u);
    // The name is the text as it was typed, not the spelling in the table: "YELLOWGREEN" stays in
    // capitals and "navy\tblue" keeps its tab.
    if (namedForm) {
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name, c.text);
    } else {
        EXPECT_EQ(name, nullptr);
    }
    // The name belongs to the caller. For number rows the pointer is null here, so the free has to
    // accept null.
    KXCStringFree(name);
}

// Scaling wraps rather than saturates: 300 * 257 is 77100, which leaves 11564 in 16 bits, and -1
// gives 65279. The prefixes select the base, so "0x10" is 16 and "010" is 8.
TEST_F(ColorsTest, NumbersAndPaletteNumbers)
{
    for (const ParseCase &c : kNumberCases)
        ExpectParse(c, false);
}

// A "#" form needs 3, 6, 9 or 12 digits, and the digits of a channel repeat until they fill 16
// bits: "abc" becomes 0xABCA and "1" becomes 0x1111. Names match whole, without regard to case or
// blanks, so one letter too few or too many is refused.
TEST_F(ColorsTest, NamesAndHexForms)
{
    for (const ParseCase &c : kNameCases)
        ExpectParse(c, true);
}

TEST_F(ColorsTest, LookupSetsFlagsAndAnOldNameIsFreed)
{
    KXColor color = {};
    ASSERT_TRUE(KXDisplay::LookupColorName(Text("Red"), color));
    // The colour began zeroed, so the 7 can only come from the lookup.
    EXPECT_EQ(color.flags, 7);
    char *name = nullptr;
    ASSERT_TRUE(KXCStringClone("old", &name));
    ASSERT_TRUE(KXDisplay::ParseColor(Text("1,2,3"), color, &name));
    // The pointer came in holding "old". A number has no name to give, so the call must clear it,
    // and the refused text below must do the same.
    EXPECT_EQ(name, nullptr);
    ASSERT_TRUE(KXCStringClone("old", &name));
    EXPECT_FALSE(KXDisplay::ParseColor(Text("bogus"), color, &name));
    EXPECT_EQ(name, nullptr);
}

// Entries written out from the table, spread over it.
TEST_F(ColorsTest, NamedTableHoldsTheListedEntries)
{
    struct Entry {
        const char *name;
        uint8_t r, g, b;
    };
    const Entry entries[] = {
        {"AntiqueWhite4", 129, 116, 104}, {"Brown", 152, 5, 23},        {"CadetBlue2", 142, 226, 236},
        {"DarkOliveGreen", 74, 65, 23},   {"DeepPink", 245, 40, 135},   {"Gray44", 100, 96, 96},
        {"Gray9", 21, 5, 23},             {"Khaki1", 255, 243, 128},    {"MediumSeaGreen", 48, 103, 84},
        {"NavajoWhite4", 128, 106, 75},   {"OrangeRed1", 255, 69, 0},   {"Purple", 142, 53, 239},
        {"SeaGreen4", 46, 139, 87},       {"Tomato", 247, 84, 49},      {"VioletRed4", 125, 5, 65},
        {"YellowGreen", 154, 205, 50},
    };
    for (const Entry &e : entries) {
        SCOPED_TRACE(e.name);
        KXColor color = {};
        ASSERT_TRUE(KXDisplay::LookupColorName(Text(e.name), color));
        // The product is computed as int and peaks at 255 * 257 = 65535, so it always fits the
        // 16-bit channel.
        EXPECT_EQ(color.red, e.r * 257);
        EXPECT_EQ(color.green, e.g * 257);
        EXPECT_EQ(color.blue, e.b * 257);
    }
}

TEST_F(ColorsTest, ColorNamesListsEveryEntryInOrder)
{
    KXWorkValue value;
    KXDisplay::ListColorNames(value);
    KXStringRef text = value.GetText();
    std::istringstream lines(std::string(text.data, text.length));
    std::vector<std::string> names;
    std::string line;
    // getline yields no extra entry for a newline at the very end, but an empty line inside the
    // list would be counted as a name.
    while (std::getline(lines, line))
        names.push_back(line);
    // Fatal because front(), back() and index 22 below need a filled vector.
    ASSERT_EQ(names.size(), 552u);
    EXPECT_EQ(names.front(), "AliceBlue");
    EXPECT_EQ(names.back(), "YellowGreen");
    EXPECT_EQ(names[22], "Black");
    for (size_t i = 0; i < names.size(); i++) {
        SCOPED_TRACE(names[i]);
        if (i > 0) {
            // Strictly less, so this proves more than the order: no two neighbours may differ in
            // case alone.
            EXPECT_LT(KXCStringCompareCaseless(names[i - 1].c_str(), names[i].c_str()), 0);
        }
        // Every listed name finds itself, in any case.
        std::string upper;
        // toupper is defined only for unsigned char values and EOF, hence the cast of a char that
        // may be signed.
        for (char c : names[i])
            upper.push_back(char(std::toupper(static_cast<unsigned char>(c))));
        KXColor a = {}, b = {};
        ASSERT_TRUE(KXDisplay::LookupColorName(Text(names[i].c_str()), a));
        ASSERT_TRUE(KXDisplay::LookupColorName(Text(upper.c_str()), b));
        EXPECT_EQ(a.red, b.red);
        EXPECT_EQ(a.green, b.green);
        EXPECT_EQ(a.blue, b.blue);
    }
}

// Here the index counts from 0 and goes straight to GetPaletteColor, without the clamping to
// 1..256 that colour text gets. Entries 10 to 225 follow 10 + 36r + 6g + b in steps of 0x33, so 46
// is 0x330000 and 225 is white. Indexes from 256 on give black.
TEST_F(ColorsTest, DefaultPalette)
{
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0, 0x000000},   {1, 0x800000},   {7, 0xC0C0C0},   {8, 0xC0DCC0},   {9, 0xA6CAF0},
        {10, 0x000000},  {11, 0x000033},  {16, 0x003300},  {46, 0x330000},  {225, 0xFFFFFF},
        {226, 0x101010}, {227, 0x1C1C1C}, {245, 0xF4F4F4}, {246, 0xFFF6F0}, {247, 0xA0A0A4},
        {249, 0xFF0000}, {252, 0x0000FF}, {255, 0xFFFFFF}, {256, 0x000000}, {300, 0x000000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first);
        KXColor color = {0xABCDEF01, 0, 0, 0, 5};
        KXDisplay::GetPaletteColor(c.first, color);
        // Picks one byte of 0xRRGGBB and widens it: for 0xC0DCC0 the red byte 0xC0 becomes 0xC0C0.
        EXPECT_EQ(color.red, ((c.second >> 16) & 0xFF) * 257);
        EXPECT_EQ(color.green, ((c.second >> 8) & 0xFF) * 257);
        EXPECT_EQ(color.blue, (c.second & 0xFF) * 257);
        // Only the three channels may change; the pixel and flags keep what the caller put there.
        EXPECT_EQ(color.pixel, 0xABCDEF01u);
        EXPECT_EQ(color.flags, 5);
    }
}

TEST_F(ColorsTest, ColourListsLeaveEmptyLinesUnset)
{
    // Both arrays start uninitialised, so ParseColorList must fill all 8 entries; the loop below
    // reads entries 4 to 7, for which the text has no line. It must also not free old names,
    // unlike ParseColor, since these pointers hold garbage at first and freed names later.
    KXColor colors[8];
    char *names[8];
    ASSERT_TRUE(KXDisplay::ParseColorList(Text("255,0,0\n\nRed\n#00f"), colors, names, 8));
    EXPECT_EQ(colors[0].flags, 7);
    EXPECT_EQ(colors[0].red, 0xFFFF);
    EXPECT_EQ(names[0], nullptr);
    // An empty line keeps its place in the arrays, so "Red" lands at index 2 and not at 1.
    EXPECT_EQ(colors[1].flags, 0);
    EXPECT_EQ(names[1], nullptr);
    EXPECT_EQ(colors[2].flags, 7);
    EXPECT_STREQ(names[2], "Red");
    EXPECT_EQ(colors[3].blue, 0xFFFF);
    for (int i = 4; i < 8; i++) {
        EXPECT_EQ(colors[i].flags, 0);
        EXPECT_EQ(names[i], nullptr);
    }
    for (char *n : names)
        KXCStringFree(n);
    // Lines past the count are ignored; a line that is no colour fails the
    // list and frees the names made.
    ASSERT_TRUE(KXDisplay::ParseColorList(Text("red\nbogus"), colors, names, 1));
    KXCStringFree(names[0]);
    EXPECT_FALSE(KXDisplay::ParseColorList(Text("red\nbogus"), colors, names, 2));
    EXPECT_EQ(names[0], nullptr);
    EXPECT_EQ(names[1], nullptr);
}

// KXColorParse returns 1 or 0 and, unlike ParseColor, also fills in the pixel. The 4 and 9 passed
// to it come back as the second and third items of the error text.
TEST_F(ColorsTest, ColorParseResolvesThePixelAndReportsText)
{
    KXColor color = {};
    char *name = nullptr;
    KXWorkValue value;
    EXPECT_TRUE(value.CopyCString("Blue"));
    ASSERT_EQ(KXColorParse(color, &name, value, 4, 9), 1);
    EXPECT_EQ(color.pixel, 0xFF0000FFu);
    EXPECT_STREQ(name, "Blue");
    EXPECT_TRUE(value.CopyCString("10,20,30"));
    ASSERT_EQ(KXColorParse(color, &name, value, 4, 9), 1);
    EXPECT_EQ(name, nullptr);
    // The top byte is 0xFF and the channels follow as bytes: 10, 20 and 30 are 0x0A, 0x14 and
    // 0x1E.
    EXPECT_EQ(color.pixel, 0xFF0A141Eu);
    // With a null name the text is built from the channels, scaled back to 0..255.
    KXColorToText(value, name, color);
    KXStringRef t = value.GetText();
    EXPECT_EQ(std::string(t.data, t.length), "10,20,30");
    EXPECT_TRUE(value.CopyCString("1,2"));
    EXPECT_EQ(KXColorParse(color, &name, value, 4, 9), 0);
    t = KXexecutionerrors->GetText();
    // The refused text "1,2" closes the entry, so its own comma looks like one more separator.
    EXPECT_EQ(std::string(t.data, t.length), "415,4,9,1,2");
    // A failure changes nothing.
    EXPECT_EQ(color.pixel, 0xFF0A141Eu);
}

TEST_F(ColorsTest, ScreenPixelsOfTheDisplayWithoutWindows)
{
    EXPECT_EQ(display->GetWidth(), 1);
    ASSERT_TRUE(display->SetScreenSize(8, 6));
    EXPECT_EQ(display->GetWidth(), 8);
    EXPECT_EQ(display->GetHeight(), 6);
    KXBitmap *screen = display->GetScreenPixels();
    ASSERT_NE(screen, nullptr);
    // A fresh screen shows the background colour.
    KXColor color;
    // On an 8 by 6 screen the last valid pixel is (7, 5).
    display->ReadScreenPixelColor(0, 7, 5, &color);
    EXPECT_EQ(color.pixel & 0xFFFFFF, display->GetBackground().pixel & 0xFFFFFF);
    // Written with a zero top byte but read back below with 0xFF there.
    KXBitmapSetPixel(screen, 3, 2, 0x00123456);
    display->ReadScreenPixelColor(0, 3, 2, &color);
    EXPECT_EQ(color.pixel, 0xFF123456u);
    EXPECT_EQ(color.red, 0x12 * 257);
    EXPECT_EQ(color.green, 0x34 * 257);
    EXPECT_EQ(color.blue, 0x56 * 257);
    // Outside the screen, and through a window id (no windows here), the
    // answer is black.
    for (auto at : {std::pair<int, int>{8, 0}, {-1, 0}, {0, 6}}) {
        // White goes in first, so a call that left the colour alone would not pass for black.
        color = display->GetWhite();
        display->ReadScreenPixelColor(0, int16_t(at.first), int16_t(at.second), &color);
        EXPECT_EQ(color.pixel, display->GetBlack().pixel);
    }
    color = display->GetWhite();
    // The same point holds 0x123456 on the screen, so black shows that the window id was not
    // ignored.
    display->ReadScreenPixelColor(5, 3, 2, &color);
    EXPECT_EQ(color.pixel, display->GetBlack().pixel);
    // The eyedropper form sets the pen colour.
    display->ReadScreenPixelColor(0, 3, 2, nullptr);
    EXPECT_EQ(KXpencolor.pixel, 0xFF123456u);
    EXPECT_EQ(KXpencolor.green, 0x34 * 257);
}

TEST_F(ColorsTest, SnapshotsAreClippedToTheScreen)
{
    ASSERT_TRUE(display->SetScreenSize(4, 4));
    KXBitmap *screen = display->GetScreenPixels();
    ASSERT_NE(screen, nullptr);
    KXBitmapSetPixel(screen, 3, 3, 0x00ABCDEF);
    // Reaches past the 4 by 4 screen. Snapshot cuts it to 2 by 2 and writes the result back into
    // area, so screen pixel (3, 3) becomes (1, 1) of the bitmap.
    KXRectangle area = {2, 2, 10, 10};
    KXBitmap *shot = display->Snapshot(&area, KXWindowRef{0, 0}, 0);
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(area.x, 2);
    EXPECT_EQ(area.width, 2);
    EXPECT_EQ(area.height, 2);
    EXPECT_EQ(KXBitmapGetPixel(shot, 1, 1), 0xFFABCDEFu);
    // The bitmap belongs to the caller. The screen bitmap above does not and is left to the
    // display.
    KXBitmapDestroy(shot);
    // This rectangle and the empty one below cover no screen pixel, so there is no bitmap to
    // return.
    KXRectangle none = {-32768, 0, 1, 1};
    EXPECT_EQ(display->Snapshot(&none, KXWindowRef{0, 0}, 0), nullptr);
    KXRectangle empty = {1, 1, 0, 0};
    EXPECT_EQ(display->Snapshot(&empty, KXWindowRef{0, 0}, 0), nullptr);
    EXPECT_FALSE(display->SetScreenSize(0, 4));
}

TEST_F(ColorsTest, ColormapIsFixed)
{
    KXWorkValue value;
    display->GetColormap(value);
    KXStringRef t = value.GetText();
    EXPECT_EQ(std::string(t.data, t.length), "fixed");
    EXPECT_TRUE(value.CopyCString("private"));
    EXPECT_FALSE(display->SetColormap(value));
}

}  // namespace
