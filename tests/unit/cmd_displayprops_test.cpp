// The global properties that reach the display, through a display that
// records what it is told and answers what the test chooses: the icon,
// the icon menu and the status icon, the backdrop, the monitors' pixel
// scales, the buffer mode by screen depth, the font files scripts load,
// and the hilite and accent colours that drawing falls back on. (The
// display without a user interface ignores all of these; the script tests
// cover what scripts read back.)
#include "foundation/fnd_memory.h"
#include "foundation/fnd_names.h"
#include "graphics/library/gfx_foundation.h"
#include "objects/obj_object.h"
#include "objects/obj_properties.h"
#include "platform/windows/win_display.h"
#include "script/scr_call.h"
#include "script/scr_node.h"
#include "script/scr_variable.h"
#include "text/txt_font.h"

#include "objects/obj_group.h"
#include "objects/obj_stack.h"

#include "tests/support/card_stack.h"
#include "tests/support/script_probe.h"
#include "tests/support/script_runtime.h"
#include "tests/support/script_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Stands in for the real display. Each call that a test cares about is added to one list as a line
// of text, so a single comparison checks which calls came, with which arguments and in what order.
// The depth and the monitors are set by the test and returned when the engine asks.
class RecordingDisplay : public KXDisplay {
public:
    void SetIcon(uint32_t image) override { calls.push_back("icon " + std::to_string(image)); }
    void SetIconMenu(const char *menu) override { calls.push_back(std::string("iconmenu ") + Text(menu)); }
    void ConfigureStatusIcon(uint32_t icon, const char *menu, const char *tooltip) override
    {
        calls.push_back("status " + std::to_string(icon) + " " + Text(menu) + " " + Text(tooltip));
    }
    void ConfigureBackdrop(const KXColor &color, uint32_t pattern, uint32_t image) override
    {
        char pixel[16];
        // Eight hex digits with the alpha byte first, so opaque red reads FFFF0000.
        snprintf(pixel, sizeof pixel, "%08X", color.pixel);
        calls.push_back("backdrop " + std::string(pixel) + " " + std::to_string(pattern) + " " +
                        std::to_string(image));
    }
    void EnableBackdrop(uint32_t reason) override { calls.push_back("enable " + std::to_string(reason)); }
    void DisableBackdrop(uint32_t reason) override { calls.push_back("disable " + std::to_string(reason)); }
    uint16_t GetDepth() override { return depth; }
    bool GetDisplays(bool, KXDisplayInfo **out, uint32_t *count) override
    {
        // With no monitors set the query fails. Otherwise the caller gets a pointer into this
        // object's own vector, which holds only until a test assigns a new list.
        if (monitors.empty())
            return false;
        *out = monitors.data();
        *count = uint32_t(monitors.size());
        return true;
    }
    bool LoadFont(const char *path, bool globally) override
    {
        calls.push_back(std::string(globally ? "load global " : "load ") + path);
        // A path that contains "bad" fails to load, which is how a test asks for a failure. The
        // attempt is recorded either way.
        return std::string(path).find("bad") == std::string::npos;
    }
    void UpdateMenubar() override { calls.push_back("menus"); }
    bool UnloadFont(const char *path, bool globally) override
    {
        calls.push_back(std::string(globally ? "unload global " : "unload ") + path);
        return true;
    }

    // Keeps a null pointer apart from an empty string: the first gives "none", the second "[]".
    static std::string Text(const char *text) { return text != nullptr ? "[" + std::string(text) + "]" : "none"; }

    std::vector<std::string> calls;
    uint16_t depth = 32;
    std::vector<KXDisplayInfo> monitors;
};

// Runs script statements against a live script runtime with the recording display in place. Run
// returns the error code, Value returns what an expression yields, and TakeCalls returns what the
// display was told meanwhile.
class DisplayProperties : public ::testing::Test {
protected:
    void SetUp() override
    {
        KXGfxLibraryInitialize();
        // A fatal failure inside a helper returns only from that helper; this wrapper makes it
        // stop SetUp too.
        ASSERT_NO_FATAL_FAILURE(kxtest::ScriptRuntimeStart(&log));
        display = new RecordingDisplay;
        KXdisplay = display;
        // The handler empties gLog, runs the statement and, if it throws, stores the first item of
        // the error's first line, which is the error code. The try keeps a failing statement from
        // ending the probe.
        ASSERT_NO_FATAL_FAILURE(probe.Start("probeRun", "on probeRun pStatement\n"
                                                        "  global gLog\n"
                                                        "  put empty into gLog\n"
                                                        "  try\n"
                                                        "    do pStatement\n"
                                                        "  catch tError\n"
                                                        "    put item 1 of line 1 of tError into gLog\n"
                                                        "  end try\n"
                                                        "end probeRun\n"));
    }
    void TearDown() override
    {
        // The fonts are finalised while the display is still installed. The global pointer is
        // cleared before the object is deleted, so that it does not point at freed memory, and the
        // libraries stop in the reverse of their starting order.
        probe.Stop();
        KXFontFinalize();
        KXdisplay = nullptr;
        delete display;
        kxtest::ScriptRuntimeStop();
        KXGfxLibraryFinalize();
    }
    // Runs a statement; the first error's code, or empty.
    std::string Run(const char *statement) { return probe.Ask(log, {statement}); }
    // The value of an expression.
    std::string Value(const char *expression)
    {
        // The statement writes its value into the same gLog that the handler uses for errors. If
        // the expression fails, the returned text is therefore the error code.
        std::string statement = std::string("put ") + expression + " into gLog";
        Run(statement.c_str());
        return kxtest::VariableText(log);
    }
    // The display's calls since the last look.
    std::vector<std::string> TakeCalls()
    {
        std::vector<std::string> calls;
        // Swapping with an empty list hands over the calls and clears the record in one step.
        calls.swap(display->calls);
        return calls;
    }

    KXVariable *log = nullptr;
    kxtest::ScriptProbe probe;
    RecordingDisplay *display = nullptr;
};

using CallList = std::vector<std::string>;

TEST_F(DisplayProperties, TheIconReachesTheDisplayWhenItChanges)
{
    // Setting an unchanged icon sends nothing, so the test first puts a known value in place and
    // throws away any call this made.
    Run("set the icon to 0");
    TakeCalls();
    struct Step {
        const char *statement;
        const char *error;
        CallList calls;
    } steps[] = {
        {"set the icon to 1001", "", {"icon 1001"}},
        {"set the icon to 1001", "", {}},
        {"set the icon to \"logo\"", "622", {}},
        {"set the icon to 7", "", {"icon 7"}},
        {"set the iconMenu to \"Open\" & return & \"Quit\"", "", {"iconmenu [Open\nQuit]"}},
        {"set the iconMenu to empty", "", {"iconmenu none"}},
    };
    // The steps build on one another, so their order matters: the second 1001 is silent only
    // because the first set it. A refused value gives an error and no call, and an empty menu
    // reaches the display as null.
    for (const Step &step : steps) {
        EXPECT_EQ(Run(step.statement), step.error) << step.statement;
        EXPECT_EQ(TakeCalls(), step.calls) << step.statement;
    }
    EXPECT_EQ(Value("the icon"), "7");
}

// The display gets all three parts in one call, so a change to any of them sends the other two
// again with their current values. Setting the same icon a second time sends nothing.
TEST_F(DisplayProperties, TheStatusIconIsConfiguredWithItsMenuAndTooltip)
{
    Run("set the statusIcon to 0");
    Run("set the statusIconMenu to empty");
    Run("set the statusIconTooltip to empty");
    TakeCalls();
    struct Step {
        const char *statement;
        CallList calls;
    } steps[] = {
        {"set the statusIconMenu to \"Show\"", {"status 0 [Show] none"}},
        {"set the statusIcon to 2002", {"status 2002 [Show] none"}},
        {"set the statusIcon to 2002", {}},
        {"set the statusIconTooltip to \"Running\"", {"status 2002 [Show] [Running]"}},
        {"set the statusIconMenu to empty", {"status 2002 none [Running]"}},
        {"set the statusIcon to 0", {"status 0 none [Running]"}},
    };
    for (const Step &step : steps) {
        EXPECT_EQ(Run(step.statement), "") << step.statement;
        EXPECT_EQ(TakeCalls(), step.calls) << step.statement;
    }
}

TEST_F(DisplayProperties, TheBackdropIsAPatternOrAColourAndTheSameTextDoesNothing)
{
    // Starts from no backdrop, so that the first "red" is a change.
    Run("set the backdrop to \"none\"");
    TakeCalls();
    struct Step {
        const char *value;
        CallList calls;
    } steps[] = {
        {"red", {"backdrop FFFF0000 0 0", "enable 0"}},
        {"red", {}},
        {"12", {"backdrop FFFF0000 148 0", "enable 0"}},
        {"0", {"disable 0"}},
        {"1,2,3", {"backdrop FF010203 0 0", "enable 0"}},
        // Neither pattern nor colour: the last colour stays.
        {"nothing at all", {"backdrop FF010203 0 0", "enable 0"}},
        // No image has this id: the number is read as a colour (the last
        // palette entry).
        {"5000", {"backdrop FF000000 0 0", "enable 0"}},
        {"none", {"disable 0"}},
    };
    // The colour and the pattern are remembered between steps: "12" selects a pattern but still
    // sends the red of the step before. Both "0" and "none" turn the backdrop off, and neither
    // configures it again.
    for (const Step &step : steps) {
        std::string statement = std::string("set the backdrop to \"") + step.value + "\"";
        EXPECT_EQ(Run(statement.c_str()), "") << step.value;
        EXPECT_EQ(TakeCalls(), step.calls) << step.value;
    }
}

TEST_F(DisplayProperties, TheMenusAreRebuiltForANewDefaultMenubarAndWhenItGoes)
{
    KXStack *stack = new KXStack;
    stack->SetName("menus");
    stack->currentCard = kxtest::MakeCard(stack, 1);
    KXGroup *bar = kxtest::MakeGroup(7, "bar", stack, KXRectangle{0, 0, 100, 20});
    stack->AddControl(bar);
    KXdefaultstack = stack;
    // Drops whatever building the stack may have sent, so the next look shows the menubar's call
    // alone.
    TakeCalls();
    EXPECT_EQ(Run("set the defaultMenubar to \"bar\""), "");
    EXPECT_EQ(TakeCalls(), CallList{"menus"});
    EXPECT_EQ(KXdefaultmenubar, bar);
    // A name that matches no group is an error; the old menubar stays and the menus are not
    // rebuilt.
    EXPECT_EQ(Run("set the defaultMenubar to \"nobar\""), "455");
    EXPECT_EQ(TakeCalls(), CallList{});
    EXPECT_EQ(KXdefaultmenubar, bar);
    // The group goes with its stack. The global that names it must be cleared at that moment, or
    // it would point at freed memory, and the menus are rebuilt without it.
    delete stack;
    KXdefaultstack = nullptr;
    EXPECT_EQ(KXdefaultmenubar, nullptr);
    EXPECT_EQ(TakeCalls(), CallList{"menus"});
}

// The last number of each entry is the scale. The system scale is the largest of them, here 2 from
// the second monitor, while the screen scale is that of the first. The list gives one line for
// each monitor in order.
TEST_F(DisplayProperties, PixelScalesComeFromTheMonitors)
{
    display->monitors = {KXDisplayInfo{0, {0, 0, 800, 600}, {0, 0, 800, 560}, 1.0f},
                         KXDisplayInfo{1, {800, 0, 800, 600}, {800, 0, 800, 600}, 2.0f},
                         KXDisplayInfo{2, {1600, 0, 800, 600}, {1600, 0, 800, 600}, 1.5f}};
    EXPECT_EQ(Value("the systemPixelScale"), "2");
    EXPECT_EQ(Value("the screenPixelScale"), "1");
    EXPECT_EQ(Value("the screenPixelScales"), "1\n2\n1.5");
    // The engine's own scale does not follow the monitors on this platform.
    EXPECT_EQ(Value("the pixelScale"), "1");
    // A new list is seen at once, so the scales are asked for on each read and not kept from
    // before.
    display->monitors = {KXDisplayInfo{0, {0, 0, 800, 600}, {0, 0, 800, 560}, 1.25f}};
    EXPECT_EQ(Value("the systemPixelScale"), "1.25");
    EXPECT_EQ(Value("the screenPixelScales"), "1.25");
}

// Up to depth 8 the mode names the number of colours, two to the power of the depth: depth 4 gives
// 16 and depth 8 gives 256. Depth 1 is "bw", and depths 24 and 32 share one name.
TEST_F(DisplayProperties, TheBufferModeFollowsTheScreenDepth)
{
    struct Case {
        uint16_t depth;
        const char *mode;
    } cases[] = {{1, "bw"}, {2, "4"}, {4, "16"}, {8, "256"}, {16, "thousands"}, {24, "millions"}, {32, "millions"}};
    for (const Case &c : cases) {
        display->depth = c.depth;
        EXPECT_EQ(Value("the bufferMode"), c.mode) << c.depth;
    }
}

// Paths are compared without regard to case. A failed load sets the result but leaves the list
// alone. Stopping a file unloads it in the scope it was loaded in, so a.ttf goes with a global
// unload although the statement does not say so, and stopping a file that is not in use does
// nothing.
TEST_F(DisplayProperties, FontFilesInUseListsTheLoadedFilesNewestFirst)
{
    struct Step {
        const char *statement;
        CallList calls;
        const char *inUse;
        const char *result;
    } steps[] = {
        {"start using font file \"/fonts/a.ttf\"", {"load /fonts/a.ttf"}, "/fonts/a.ttf", ""},
        {"start using font file \"/fonts/b.ttf\"", {"load /fonts/b.ttf"}, "/fonts/b.ttf\n/fonts/a.ttf", ""},
        // Loaded already, in the same scope.
        {"start using font file \"/FONTS/A.TTF\"", {}, "/fonts/b.ttf\n/fonts/a.ttf", ""},
        // Another scope: unloaded first, and now the newest.
        {"start using font file \"/fonts/a.ttf\" globally",
         {"unload /fonts/a.ttf", "load global /fonts/a.ttf"},
         "/fonts/a.ttf\n/fonts/b.ttf",
         ""},
        {"start using font file \"/fonts/bad.ttf\"", {"load /fonts/bad.ttf"}, "/fonts/a.ttf\n/fonts/b.ttf",
         "can't load font file"},
        {"stop using font file \"/fonts/a.ttf\"", {"unload global /fonts/a.ttf"}, "/fonts/b.ttf", ""},
        {"stop using font file \"/fonts/never.ttf\"", {}, "/fonts/b.ttf", ""},
    };
    for (const Step &step : steps) {
        // The second line copies the result into gLog, so Run returns the result here, or the
        // error code if the statement throws.
        std::string statement = std::string(step.statement) + "\nput the result into gLog";
        EXPECT_EQ(Run(statement.c_str()), step.result) << step.statement;
        EXPECT_EQ(TakeCalls(), step.calls) << step.statement;
        EXPECT_EQ(Value("the fontFilesInUse"), step.inUse) << step.statement;
    }
    // The list can be read but not set.
    EXPECT_EQ(Run("set the fontFilesInUse to empty"), "448");
}

TEST_F(DisplayProperties, AFontFileNamedRelativelyIsKnownByItsAbsolutePath)
{
    char folder[4096];
    ASSERT_NE(getcwd(folder, sizeof folder), nullptr);
    // The separator is left out when the current folder is the root, which already ends in a
    // slash.
    std::string absolute = std::string(folder) + (folder[1] != '\0' ? "/" : "") + "fonts/rel.ttf";
    EXPECT_EQ(Run("start using font file \"fonts/rel.ttf\""), "");
    EXPECT_EQ(TakeCalls(), CallList{"load " + absolute});
    EXPECT_EQ(Value("the fontFilesInUse"), absolute);
    // The "./" has to be resolved before the lookup. Otherwise the path would match no loaded file
    // and nothing would be unloaded.
    EXPECT_EQ(Run("stop using font file \"fonts/./rel.ttf\""), "");
    EXPECT_EQ(TakeCalls(), CallList{"unload " + absolute});
    EXPECT_EQ(Value("the fontFilesInUse"), "");
}

TEST_F(DisplayProperties, HiliteAndAccentColoursAreWhatObjectsWithoutTheirOwnDrawWith)
{
    // An object with no owner and no colours of its own, so the pixels it reports come from the
    // global settings.
    KXObject lone;
    ASSERT_EQ(Run("set the hiliteColor to \"4,5,6\""), "");
    ASSERT_EQ(Run("set the accentColor to \"blue\""), "");
    EXPECT_EQ(lone.GetColorPixel(KXslothilite), 0xFF040506u);
    EXPECT_EQ(lone.GetColorPixel(KXslotfocus), 0xFF0000FFu);
    // The marker colour goes to the same slot as the hilite colour, and the later setting wins.
    ASSERT_EQ(Run("set the markerColor to \"7,8,9\""), "");
    EXPECT_EQ(lone.GetColorPixel(KXslothilite), 0xFF070809u);
    EXPECT_EQ(Run("set the hiliteColor to \"grey-ish\""), "415");
    // A text that is no colour is refused, and the slot keeps 7,8,9.
    EXPECT_EQ(lone.GetColorPixel(KXslothilite), 0xFF070809u);
}

}  // namespace
