// The keyboard, screen and font-language functions through a display whose
// answers the test chooses: modifier bits, keys held down, depth, visual
// class, name, vendor, monitors (whole and working areas, of either kind)
// and the character set of a font. (The display without a user interface
// answers none of these with anything but its defaults, which the script
// tests cover.)
#include "foundation/fnd_memory.h"
#include "foundation/fnd_names.h"
#include "graphics/library/gfx_foundation.h"
#include "objects/obj_object.h"
#include "platform/windows/win_display.h"
#include "script/scr_call.h"
#include "script/scr_node.h"
#include "script/scr_variable.h"

#include "tests/support/font_oracle.h"
#include "tests/support/script_probe.h"
#include "tests/support/script_runtime.h"
#include "tests/support/script_text.h"

#include <gtest/gtest.h>

#include <strings.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The answers come from the public fields below, which a test may change between two questions.
// GetDisplays and GetFontLanguage also record each request, so a test can check how often and with
// what they were asked.
class InputDisplay : public KXDisplay {
public:
    uint16_t QueryModifiers() override { return modifiers; }
    // The method returns nothing, so a copy that fails can only be reported here, as a failure of
    // the running test.
    void GetKeysDown(KXWorkValue &value) override { EXPECT_TRUE(value.CopyCString(keys.c_str())); }
    uint16_t GetDepth() override { return depth; }
    uint16_t GetVisualClass() override { return visual; }
    const char *GetScreenName() override { return "local test screen"; }
    void GetScreenVendor(KXWorkValue &value) override { EXPECT_TRUE(value.CopyCString("Test Vendor")); }
    bool CanCacheDisplays() override { return caches; }
    bool GetDisplays(bool effective, KXDisplayInfo **out, uint32_t *count) override
    {
        // Recorded before the list is looked at, so a request that ends in false counts as a fetch
        // too.
        fetches.push_back(effective);
        // The caller gets a pointer into this vector, not a copy. It holds only as long as the
        // vector is neither resized nor replaced; changing a field of an element in place is fine.
        std::vector<KXDisplayInfo> &list = effective ? effectiveMonitors : monitors;
        if (list.empty())
            return false;
        *out = list.data();
        *count = uint32_t(list.size());
        return true;
    }
    uint32_t GetFontLanguage(const char *font) override
    {
        fontsAsked.push_back(font);
        // The count comes first because operator[] would add an unknown font to the map. Such a
        // font gets 0, which the script function names "ANSI".
        return charsets.count(font) != 0 ? charsets[font] : 0;
    }

    uint16_t modifiers = 0;
    std::string keys;
    uint16_t depth = 32;
    uint16_t visual = 5;
    bool caches = true;
    std::vector<KXDisplayInfo> monitors;
    std::vector<KXDisplayInfo> effectiveMonitors;
    std::vector<bool> fetches;
    std::map<std::string, uint32_t> charsets;
    std::vector<std::string> fontsAsked;
};

// The lines of a text.
std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    // An empty text gives no lines at all, and a newline at the end adds no empty last line.
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// Rectangles are built from left, top, width and height, while the script functions answer left,
// top, right and bottom. So {0, 40, 1920, 1040} reads as "0,40,1920,1080".
KXDisplayInfo Monitor(uint32_t index, KXRectangle whole, KXRectangle working)
{
    return KXDisplayInfo{index, whole, working, 1.0f};
}

class InputFunctions : public ::testing::Test {
protected:
    void SetUp() override
    {
        KXGfxLibraryInitialize();
        ASSERT_NO_FATAL_FAILURE(kxtest::ScriptRuntimeStart(&log));
        display = new InputDisplay;
        KXdisplay = display;
        // The handler receives the expression as text and value() evaluates it there, so one
        // handler serves every expression in these tests. The result goes into gLog.
        ASSERT_NO_FATAL_FAILURE(probe.Start("probeValue", "on probeValue pExpression\n"
                                                          "  global gLog\n"
                                                          "  put value(pExpression) into gLog\n"
                                                          "end probeValue\n"));
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the probe stops while the runtime still stands, and the global
        // display pointer is cleared before its object is deleted, so that it never dangles.
        probe.Stop();
        KXdisplay = nullptr;
        delete display;
        kxtest::ScriptRuntimeStop();
        KXGfxLibraryFinalize();
    }
    // The value of an expression, evaluated by a handler.
    std::string Ask(const char *expression) { return probe.Ask(log, {expression}); }

    KXVariable *log = nullptr;
    kxtest::ScriptProbe probe;
    InputDisplay *display = nullptr;
};

TEST_F(InputFunctions, ModifierKeysFollowTheDisplaysBits)
{
    struct Key {
        const char *expression;
        uint16_t bit;
    };
    // The command and control names share the bit 0x02, so they go down together. Several keys
    // appear both as "the" form and as a call with parentheses, which must agree.
    const Key keys[] = {
        {"the shiftKey", 0x01},   {"shiftKey()", 0x01},   {"the commandKey", 0x02}, {"the cmdKey", 0x02},
        {"the controlKey", 0x02}, {"ctrlKey()", 0x02},    {"the optionKey", 0x04},  {"the altKey", 0x04},
        {"the capsLockKey", 0x80}, {"capsLockKey()", 0x80},
    };
    // 0x87 holds all four bits of the table. 0x7E leaves out 0x01 and 0x80 but sets bits no key
    // here uses, so shift and caps lock must stay "up" while the keys for 0x02 and 0x04 are
    // "down".
    for (uint16_t bits : {0x00, 0x01, 0x02, 0x04, 0x80, 0x87, 0x7E}) {
        display->modifiers = bits;
        for (const Key &key : keys)
            EXPECT_EQ(Ask(key.expression), (bits & key.bit) != 0 ? "down" : "up")
                << key.expression << " with bits " << bits;
    }
}

TEST_F(InputFunctions, KeysDownAreTheDisplays)
{
    display->keys = "65\n65505";
    EXPECT_EQ(Ask("the keysDown"), "65\n65505");
    display->keys = "";
    EXPECT_EQ(Ask("keysDown()"), "");
}

TEST_F(InputFunctions, DepthColoursTypeNameAndVendor)
{
    // Indexed by the visual class. The last entry, for 6, stands for a number past the named
    // classes, which must give empty.
    const char *const types[] = {"StaticGray",  "GrayScale", "StaticColor",
                                 "PseudoColor", "TrueColor", "DirectColor", ""};
    for (uint16_t visual = 0; visual < 7; visual++) {
        display->visual = visual;
        EXPECT_EQ(Ask("the screenType"), types[visual]) << visual;
    }
    struct Depth {
        uint16_t bits;
        const char *colors;
    };
    // The number of colours is 2 to the power of the depth. At 32 that is 4294967296, one more
    // than a 32-bit unsigned integer can hold, so the calculation needs a wider type.
    for (const Depth &d : {Depth{32, "4294967296"}, Depth{24, "16777216"}, Depth{8, "256"}, Depth{1, "2"}}) {
        display->depth = d.bits;
        EXPECT_EQ(Ask("the screenDepth"), std::to_string(d.bits));
        EXPECT_EQ(Ask("the screenColors"), d.colors) << d.bits;
    }
    EXPECT_EQ(Ask("the screenName"), "local test screen");
    EXPECT_EQ(Ask("screenVendor()"), "Test Vendor");
}

TEST_F(InputFunctions, ScreensInTheDisplaysOrder)
{
    // The second monitor lies left of and above the first, which checks negative coordinates: its
    // right edge is -1280 + 1280 = 0, its bottom -200 + 1024 = 824, and its working bottom -200 +
    // 984 = 784.
    display->monitors = {Monitor(0, {0, 0, 1920, 1080}, {0, 40, 1920, 1040}),
                         Monitor(1, {-1280, -200, 1280, 1024}, {-1280, -200, 1280, 984})};
    display->effectiveMonitors = {Monitor(0, {0, 0, 960, 540}, {0, 20, 960, 520})};
    EXPECT_EQ(Ask("the screenRect"), "0,0,1920,1080");
    EXPECT_EQ(Ask("the screenRects"), "0,0,1920,1080\n-1280,-200,0,824");
    EXPECT_EQ(Ask("screenRects()"), "0,0,1920,1080\n-1280,-200,0,824");
    // The centre of the first monitor: 1920 / 2 and 1080 / 2.
    EXPECT_EQ(Ask("the screenLoc"), "960,540");
    EXPECT_EQ(Ask("the working screenRect"), "0,40,1920,1080");
    EXPECT_EQ(Ask("the working screenRects"), "0,40,1920,1080\n-1280,-200,0,784");
    // The cached records served every question so far.
    EXPECT_EQ(display->fetches, std::vector<bool>{false});
    // The effective records are a separate fetch. The working variant of either kind needs none of
    // its own, since one record carries both rectangles.
    EXPECT_EQ(Ask("the effective working screenRects"), "0,20,960,540");
    EXPECT_EQ(Ask("the effective working screenRect"), "0,20,960,540");
    EXPECT_EQ(Ask("the screenRect"), "0,0,1920,1080");
    // Only one kind is kept at a time: the effective fetch displaced the plain records, so the
    // last question had to fetch those again. The second effective question added nothing.
    EXPECT_EQ(display->fetches, (std::vector<bool>{false, true, false}));
}

TEST_F(InputFunctions, ScreensAreFetchedEachTimeWhenTheDisplayCannotCache)
{
    display->caches = false;
    display->monitors = {Monitor(0, {0, 0, 800, 600}, {0, 0, 800, 570})};
    EXPECT_EQ(Ask("the screenRect"), "0,0,800,600");
    // Changed behind the functions' back: the next answers must show the new width, and 1024 / 2
    // gives the 512 of screenLoc.
    display->monitors[0].viewport.width = 1024;
    EXPECT_EQ(Ask("the screenRect"), "0,0,1024,600");
    EXPECT_EQ(Ask("the screenLoc"), "512,300");
    EXPECT_EQ(display->fetches.size(), 3u);
}

TEST_F(InputFunctions, ScreenOfADisplayThatListsNoMonitorIsItsWholeScreen)
{
    // Both monitor lists stay empty, so GetDisplays answers false and the size set here is used
    // instead, for the whole and the working area alike.
    ASSERT_TRUE(display->SetScreenSize(640, 480));
    EXPECT_EQ(Ask("the screenRects"), "0,0,640,480");
    EXPECT_EQ(Ask("the working screenRect"), "0,0,640,480");
    EXPECT_EQ(Ask("the screenLoc"), "320,240");
}

TEST_F(InputFunctions, FontLanguageNamesTheFontsCharacterSet)
{
    // 19 is a number without a name, and "Anything" is left out on purpose so that it gets the 0
    // of an unknown font.
    display->charsets = {{"Mincho", 2}, {"Arial Unicode", 17}, {"Odd", 19}, {"Thai Sans", 14}};
    EXPECT_EQ(Ask("fontLanguage(\"Mincho\")"), "Japanese");
    EXPECT_EQ(Ask("the fontLanguage of \"Arial Unicode\""), "Unicode");
    // The && operator joins with a space, so the display is asked for "Thai Sans", as the list of
    // fonts asked confirms.
    EXPECT_EQ(Ask("fontLanguage(\"Thai\" && \"Sans\")"), "Thai");
    EXPECT_EQ(Ask("fontLanguage(\"Anything\")"), "ANSI");
    // A character set without a name gives empty.
    EXPECT_EQ(Ask("fontLanguage(\"Odd\")"), "");
    EXPECT_EQ(display->fontsAsked,
              (std::vector<std::string>{"Mincho", "Arial Unicode", "Thai Sans", "Anything", "Odd"}));
}

// Checks both directions against the fc-list tool: nothing is listed that fontconfig doesn't know,
// and no face's first family is missing. A face's further family names may be absent.
TEST_F(InputFunctions, FontNamesAreTheFamiliesFontconfigLists)
{
    std::vector<std::string> names = Lines(Ask("the fontNames"));
    ASSERT_FALSE(names.empty());
    // Every family name fontconfig's own tool gives any face, split apart.
    std::set<std::string> known;
    // One line can hold several names of the same face, separated by commas.
    for (const std::string &line : Lines(fontoracle::Run("fc-list : family"))) {
        std::istringstream parts(line);
        std::string name;
        while (std::getline(parts, name, ','))
            known.insert(name);
    }
    for (const std::string &name : names)
        EXPECT_EQ(known.count(name), 1u) << name << " is no family fontconfig lists";
    // Each face's first family name is there.
    for (const std::string &first : Lines(fontoracle::Run("fc-list -f '%{family[0]}\\n'")))
        EXPECT_NE(std::find(names.begin(), names.end(), first), names.end()) << first;
    // Each once, in order without regard to case.
    for (size_t i = 1; i < names.size(); i++)
        EXPECT_LT(strcasecmp(names[i - 1].c_str(), names[i].c_str()), 0) << names[i - 1] << " / " << names[i];
    // The "printer" argument makes no difference to the list.
    EXPECT_EQ(Ask("fontNames(\"printer\")"), Ask("fontNames()"));
}

}  // namespace
