// The standard cursors of the display over the in-memory window system:
// the table of window-system cursors, images of the main stacks with ids
// 0..28 taking their places at "reset cursors", and the cursor properties
// letting go of them.
#include "platform/windows/win_windowdisplay.h"

#include "objects/obj_stacklist.h"
#include "platform/shim/shim_memwindows.h"

#include "tests/support/engine_stack.h"
#include "tests/support/memory_display.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char *kScript =
    "on openIt\n create card\n set the rect of this stack to 100,100,300,250\n go stack \"enginetest\"\nend openIt\n"
    "on makeImage pId\n create image \"c\"\n set the rect of image \"c\" to 10,10,14,13\n"
    " put empty into tData\n repeat 12\n  put numToChar(0) & numToChar(200) & numToChar(10) & numToChar(20) after tData\n"
    " end repeat\n set the imageData of image \"c\" to tData\n set the id of image \"c\" to pId\nend makeImage\n"
    "on dropImage\n delete image \"c\"\nend dropImage\n"
    "on resetThem\n reset cursors\nend resetThem\n"
    "on readCursors\n global gCursors\n put the cursor & \"/\" & the defaultCursor into gCursors\nend readCursors\n";

class CursorsTest : public kxtest::EngineStackTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(kxtest::EngineStackTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(kxtest::InstallMemoryDisplay(&system, &memory, &display));
        ASSERT_NO_FATAL_FAILURE(GiveScript(kScript));
        ASSERT_NO_FATAL_FAILURE(Call("openIt"));
        window = reinterpret_cast<uintptr_t>(stack->window);
        ASSERT_NE(window, 0u);
    }
    // Runs the statement in a handler of the stack.
    void Run(const std::string &statement)
    {
        ASSERT_NO_FATAL_FAILURE(GiveScript(std::string(kScript) + "on runIt\n " + statement + "\nend runIt\n"));
        ASSERT_NO_FATAL_FAILURE(Call("runIt"));
    }
    uint32_t Shown() { return KXShimMemoryGetCursor(memory, window); }

    KXShimWindowSystem *system = nullptr;
    KXShimMemoryWindows *memory = nullptr;
    KXWindowDisplay *display = nullptr;
    uintptr_t window = 0;
};

// Without images the cursor numbers show the window system's cursors; 28
// and none hide the pointer.
TEST_F(CursorsTest, TheStandardTable)
{
    ASSERT_NO_FATAL_FAILURE(Call("resetThem"));
    struct Case {
        const char *cursor;
        uint32_t shown;
    };
    const Case cases[] = {
        {"cross", KXIDC_CROSS}, {"plus", KXIDC_CROSS},  {"ibeam", KXIDC_IBEAM},  {"busy", KXIDC_WAIT},
        {"watch", KXIDC_WAIT},  {"help", KXIDC_HELP},   {"2", KXIDC_ARROW},      {"26", KXIDC_SIZEALL},
        {"8", KXIDC_HAND},      {"hand", KXIDC_HIDDEN}, {"arrow", KXIDC_ARROW},
    };
    for (const Case &c : cases) {
        ASSERT_NO_FATAL_FAILURE(Run(std::string("set the cursor to ") + c.cursor));
        EXPECT_EQ(Shown(), c.shown) << c.cursor;
    }
}

// An image with the id of a standard cursor becomes that cursor at the
// next reset, with its pixels; the reset after its deletion frees it and
// brings the window system's cursor back.
TEST_F(CursorsTest, AnImageTakesTheCursorsPlace)
{
    struct Case {
        const char *id;
        const char *cursor;
        uint32_t without;
    };
    const Case cases[] = {{"7", "cross", KXIDC_CROSS}, {"28", "hand", KXIDC_HIDDEN}};
    for (const Case &c : cases) {
        ASSERT_NO_FATAL_FAILURE(Run(std::string("makeImage ") + c.id));
        ASSERT_NO_FATAL_FAILURE(Run(std::string("set the cursor to ") + c.cursor));
        // Not before the reset.
        EXPECT_EQ(Shown(), c.without) << c.id;
        ASSERT_NO_FATAL_FAILURE(Call("resetThem"));
        ASSERT_NO_FATAL_FAILURE(Run(std::string("set the cursor to ") + c.cursor));
        uint32_t shown = Shown();
        int32_t width = 0, height = 0, hot_x = -1, hot_y = -1;
        const uint32_t *pixels = nullptr;
        ASSERT_TRUE(KXShimMemoryGetCursorImage(memory, shown, &width, &height, &hot_x, &hot_y, &pixels)) << c.id;
        EXPECT_EQ(width, 4);
        EXPECT_EQ(height, 3);
        EXPECT_EQ(pixels[0], 0xFFC80A14u);
        EXPECT_EQ(pixels[11], 0xFFC80A14u);
        EXPECT_EQ(KXShimMemoryCursorImageCount(memory), 1u);
        // A second reset replaces the cursor and frees the first.
        ASSERT_NO_FATAL_FAILURE(Call("resetThem"));
        EXPECT_EQ(KXShimMemoryCursorImageCount(memory), 1u);
        ASSERT_NO_FATAL_FAILURE(Call("dropImage"));
        ASSERT_NO_FATAL_FAILURE(Call("resetThem"));
        EXPECT_EQ(KXShimMemoryCursorImageCount(memory), 0u);
        ASSERT_NO_FATAL_FAILURE(Run(std::string("set the cursor to ") + c.cursor));
        EXPECT_EQ(Shown(), c.without) << c.id;
    }
}

// The reset lets go of a standard cursor the cursor property holds and of
// the defaultCursor; the window shows its tool's cursor again.
TEST_F(CursorsTest, TheResetForgetsTheCursorProperties)
{
    ASSERT_NO_FATAL_FAILURE(Run("set the defaultCursor to ibeam"));
    ASSERT_NO_FATAL_FAILURE(Run("set the cursor to cross"));
    ASSERT_NO_FATAL_FAILURE(Call("readCursors"));
    EXPECT_EQ(Global("gCursors"), "7/9");
    EXPECT_EQ(Shown(), uint32_t(KXIDC_CROSS));
    ASSERT_NO_FATAL_FAILURE(Call("resetThem"));
    ASSERT_NO_FATAL_FAILURE(Call("readCursors"));
    EXPECT_EQ(Global("gCursors"), "/");
    EXPECT_EQ(Shown(), uint32_t(KXIDC_HAND));
}

}  // namespace
