// The keys of a scrollbar with the focus: each moves the thumb within the
// range and sends its value message with the new position, then "mouseUp".
// A script on the scrollbar logs the messages.
#include "controls/ctl_scrollbar.h"
#include "objects/obj_keys.h"
#include "tests/support/control_draw.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char *const kLogScript =
    "on scrollbarLineInc v\n  global gLog\n  put \"lineInc:\" & v & \",\" after gLog\nend scrollbarLineInc\n"
    "on scrollbarLineDec v\n  global gLog\n  put \"lineDec:\" & v & \",\" after gLog\nend scrollbarLineDec\n"
    "on scrollbarPageInc v\n  global gLog\n  put \"pageInc:\" & v & \",\" after gLog\nend scrollbarPageInc\n"
    "on scrollbarPageDec v\n  global gLog\n  put \"pageDec:\" & v & \",\" after gLog\nend scrollbarPageDec\n"
    "on scrollbarBeginning v\n  global gLog\n  put \"beginning:\" & v & \",\" after gLog\nend scrollbarBeginning\n"
    "on scrollbarEnd v\n  global gLog\n  put \"end:\" & v & \",\" after gLog\nend scrollbarEnd\n"
    "on mouseUp b\n  global gLog\n  put \"up:\" & b & \",\" after gLog\nend mouseUp\n";

class ScrollbarKeys : public kxtest::ControlDrawTest {};

TEST_F(ScrollbarKeys, KeysMoveTheThumbWithTheirMessages)
{
    KXScrollbar *bar = Place(new KXScrollbar, KXRectangle{10, 10, 200, 20});
    ASSERT_NO_FATAL_FAILURE(kxtest::GiveScript(bar, kLogScript));
    bar->startValue = 0;
    bar->endValue = 100;
    bar->thumbSize = 10;
    bar->lineIncrement = 5;
    bar->pageIncrement = 30;
    bar->thumbPosition = 50;
    struct Case {
        uint32_t key;
        const char *log;
        double position;
    };
    const Case cases[] = {
        {KXkeyright, "lineInc:55,up:1,", 55},
        {KXkeydown, "lineInc:60,up:1,", 60},
        {KXkeyleft, "lineDec:55,up:1,", 55},
        {KXkeyup, "lineDec:50,up:1,", 50},
        {0xFF56, "pageInc:80,up:1,", 80},
        // The thumb stops where it reaches the end of the range.
        {0xFF56, "pageInc:90,up:1,", 90},
        {0xFF55, "pageDec:60,up:1,", 60},
        {0xFF50, "beginning:0,up:1,", 0},
        // At the beginning the thumb stays and sends no value message.
        {KXkeyup, "up:1,", 0},
        {0xFF57, "end:90,up:1,", 90},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.key << " from " << bar->thumbPosition);
        EXPECT_TRUE(bar->KeyDown("", c.key));
        std::string text = kxtest::VariableText(log);
        log->Clear();
        EXPECT_EQ(text, c.log);
        EXPECT_DOUBLE_EQ(bar->thumbPosition, c.position);
    }
    EXPECT_FALSE(bar->KeyDown("a", 'a'));
}

}  // namespace
