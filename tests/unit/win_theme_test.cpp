// The desktop theme's scrollbar geometry and hit testing, and what the
// theme answers without the toolkit (no display here): it cannot load,
// so it draws nothing and supports nothing.
#include "controls/ctl_scrollbar.h"
#include "platform/windows/win_theme.h"

#include <gtest/gtest.h>

namespace {

KXWidgetInfo Bar(uint32_t state, bool vertical, double *values)
{
    KXWidgetInfo info{};
    info.type = KXwidgetscrollbar;
    info.state = state;
    info.flags = vertical ? uint32_t(KXwidgetflagvertical) : 0u;
    info.extraKind = KXwidgetvaluescroll;
    info.extraData = values;
    return info;
}

bool Same(const KXRectangle &a, const KXRectangle &b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

TEST(ThemeScrollbar, PartsAlongTheBar)
{
    KXTheme theme;
    struct Case {
        bool vertical;
        KXRectangle rect;
        double values[4];  // start, value, end, thumb size
        uint8_t proportional;
        KXRectangle thumb, before;
    };
    const Case cases[] = {
        // 100 long, arrows of 16: a track of 68; a thumb of a fifth of the
        // range would be 14 long but is never shorter than the bar is
        // thick, and then stands at 40 * (68 - 16) / (100 - 20) = 26.
        {true, {0, 0, 16, 100}, {0, 40, 100, 20}, 1, {0, 16 + 26, 16, 16}, {0, 16, 16, 26}},
        // Proportional: 68 * 50 / 100 = 34 long, at 68 * 50 / 100 = 34.
        {false, {10, 5, 100, 16}, {0, 50, 100, 50}, 1, {10 + 16 + 34, 5, 34, 16}, {26, 5, 34, 16}},
        // Not proportional: the least length, at 50 * (68 - 16) / (100 - 50).
        {false, {10, 5, 100, 16}, {0, 50, 100, 50}, 0, {10 + 16 + 52, 5, 16, 16}, {26, 5, 52, 16}},
        // At the start of the range the thumb touches the start arrow.
        {true, {0, 0, 16, 100}, {0, 0, 100, 20}, 1, {0, 16, 16, 16}, {0, 16, 16, 0}},
    };
    for (const Case &c : cases) {
        KXproportionalthumbs = c.proportional;
        double values[4] = {c.values[0], c.values[1], c.values[2], c.values[3]};
        KXScrollbarParts parts = theme.ComputeScrollbarParts(Bar(0, c.vertical, values), c.rect);
        EXPECT_FALSE(parts.tooShort);
        EXPECT_TRUE(Same(parts.thumb, c.thumb)) << parts.thumb.x << "," << parts.thumb.y << " "
                                                << parts.thumb.width << "x" << parts.thumb.height;
        EXPECT_TRUE(Same(parts.trackBefore, c.before));
    }
    KXproportionalthumbs = 1;
}

TEST(ThemeScrollbar, DisabledOrEmptyRangeHasNoThumb)
{
    KXTheme theme;
    double values[4] = {0, 40, 100, 20}, empty[4] = {5, 5, 5, 1};
    const KXRectangle rect{0, 0, 16, 100};
    for (const KXWidgetInfo &info : {Bar(KXwidgetstatedisabled, true, values), Bar(0, true, empty)}) {
        KXScrollbarParts parts = theme.ComputeScrollbarParts(info, rect);
        EXPECT_EQ(parts.thumb.height, 0);
        EXPECT_TRUE(Same(parts.trackBefore, KXRectangle{0, 16, 16, 68}));
    }
}

TEST(ThemeScrollbar, HitTest)
{
    KXTheme theme;
    double values[4] = {0, 40, 100, 20};
    const KXRectangle rect{0, 0, 16, 100};
    KXWidgetInfo info = Bar(0, true, values);
    struct Hit {
        int x, y;
        uint32_t part;
    };
    // Thumb at 42..57 of the bar.
    const Hit hits[] = {{8, 0, 2},  {8, 15, 2}, {8, 16, 4}, {8, 41, 4}, {8, 42, 6},
                        {8, 57, 6}, {8, 58, 5}, {8, 83, 5}, {8, 84, 3}, {8, 99, 3},
                        {8, 100, 0}, {16, 50, 0}};
    for (const Hit &h : hits)
        EXPECT_EQ(theme.HitTestWidget(info, h.x, h.y, rect), h.part) << h.y;
    // 16 wide and 30 high is too short for arrows and track: two halves,
    // and the odd last row belongs to neither.
    const KXRectangle shortBar{0, 0, 16, 31};
    EXPECT_TRUE(theme.ComputeScrollbarParts(info, shortBar).tooShort);
    EXPECT_EQ(theme.HitTestWidget(info, 8, 3, shortBar), 2u);
    EXPECT_EQ(theme.HitTestWidget(info, 8, 20, shortBar), 3u);
    EXPECT_EQ(theme.HitTestWidget(info, 8, 30, shortBar), 0u);
    // Other widgets: inside or not.
    KXWidgetInfo button{};
    button.type = KXwidgetpushbutton;
    EXPECT_EQ(theme.HitTestWidget(button, 5, 5, KXRectangle{0, 0, 10, 10}), 1u);
    EXPECT_EQ(theme.HitTestWidget(button, 10, 5, KXRectangle{0, 0, 10, 10}), 0u);
}

TEST(ThemeWithoutDisplay, DoesNotLoadAndDrawsNothing)
{
    KXTheme theme;
    EXPECT_FALSE(theme.Load());
    EXPECT_FALSE(theme.IsSupported(KXwidgetcheckbox));
    KXWidgetInfo info{};
    info.type = KXwidgetcheckbox;
    EXPECT_FALSE(theme.DrawWidget(nullptr, info, KXRectangle{0, 0, 13, 13}));
    EXPECT_FALSE(KXThemeActivate());
    EXPECT_EQ(KXtheme, nullptr);
    KXThemeElement element{};
    element.widget = 3;
    element.rect = KXRectangle{0, 0, 10, 10};
    EXPECT_FALSE(KXThemeWidgetRender(nullptr, KXthemeelementwidget, &element));
}

TEST(ThemeAnswers, Metrics)
{
    KXTheme theme;
    const std::pair<uint32_t, int32_t> metrics[] = {
        {KXthememetrictaboverlap, -1}, {KXthememetricreserved, -1},  {KXthememetrictabpadafter, 12},
        {KXthememetrictabpadbefore, 11}, {KXthememetrictabdrop, 2}, {KXthememetrictabinset, 2},
        {KXthememetriccomboarrow, 20}, {7, 0}};
    for (const auto &m : metrics)
        EXPECT_EQ(theme.GetMetric(m.first), m.second) << m.first;
    EXPECT_TRUE(theme.GetBehavior(0));
    EXPECT_FALSE(theme.GetBehavior(1));
    EXPECT_EQ(theme.GetThemeId(), 6u);
    EXPECT_EQ(theme.GetLookAndFeel(), KXlookandfeelwindows95);
    EXPECT_STREQ(theme.GetName(), "Appearance Manager");
}

}  // namespace
