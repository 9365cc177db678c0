// How the image object shows its picture: opening the representation
// (natural size, centring, buffering, animation start), the display
// transforms checked by mapping corners worked out by hand, the choice of
// the drawn representation, the animation timer and redraw requests.
#include "media/med_image.h"

#include "commands/cmd_globalprops.h"

#include "graphics/library/gfx_foundation.h"
#include "media/med_imagerep.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_names.h"
#include "platform/windows/win_display.h"
#include "script/scr_workvalue.h"
#include "tests/support/image_stream.h"
#include "tests/support/pending_messages.h"
#include "tests/support/record_io.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using kxtest::Bytes;

Bytes Gif(uint32_t frames, int delay_cs)
{
    return kxtest::GifOfSolidFrames(2, std::vector<int>(frames, delay_cs));
}

Bytes Png(uint32_t w, uint32_t h)
{
    return kxtest::PngOfWords(w, h, std::vector<uint32_t>(size_t(w) * h, 0xFF336699));
}

KXGfxPoint Map(const KXImage &image, float x, float y)
{
    const KXImageTransform &t = image.transform;
    return KXGfxTransformPoint(KXGfxPoint{x, y}, KXGfxTransformMake(t.a, t.b, t.c, t.d, t.tx, t.ty));
}

class ImageDisplayTest : public kxtest::RecordFixture {
protected:
    void SetUp() override
    {
        RecordFixture::SetUp();
        ASSERT_TRUE(KXNamesInitialize());
        KXImageRepCacheInitialize();
        saved = KXdisplay;
        KXdisplay = &display;
        KXpendingwork = 0;
    }
    void TearDown() override
    {
        KXdisplay = saved;
        KXpendingwork = 0;
        KXNamesFinalize();
        RecordFixture::TearDown();
    }
    // An image showing encoded bytes in the given rectangle.
    void Show(KXImage &image, const Bytes &bytes, KXRectangle at)
    {
        ASSERT_TRUE(image.SetEncodedData(bytes.data(), uint32_t(bytes.size())));
        image.rect = at;
    }
    // The "internal" steps queued for the image.
    uint32_t StepsQueued(const KXImage &image) { return kxtest::PendingCount(display, &image, KXnameinternal); }
    // A queued step arrives: it leaves the queue, then the image handles it.
    void Deliver(KXImage &image)
    {
        display.CancelMessage(&image, KXnameinternal);
        image.HandleTimer(KXnameinternal, nullptr);
    }
    KXDisplay display;
    KXDisplay *saved = nullptr;
};

TEST_F(ImageDisplayTest, OpeningTakesTheNaturalSizeAroundTheCentre)
{
    struct Case {
        KXRectangle before;
        uint32_t w, h;
        bool lockLoc;
        KXRectangle after;
    };
    const Case cases[] = {
        {{10, 10, 100, 50}, 40, 30, false, {40, 20, 40, 30}},
        // Growing by an odd amount rounds towards minus infinity.
        {{0, 0, 3, 3}, 6, 4, false, {-2, -1, 6, 4}},
        {{5, 7, 6, 4}, 6, 4, false, {5, 7, 6, 4}},
        {{10, 10, 100, 50}, 40, 30, true, {10, 10, 100, 50}},
    };
    for (const Case &c : cases) {
        KXImage image;
        Show(image, Png(c.w, c.h), c.before);
        if (c.lockLoc)
            image.flags |= KXcontrolflaglockloc;
        KXpendingwork = 0;
        image.OpenRep();
        EXPECT_EQ(image.rect.x, c.after.x) << c.w;
        EXPECT_EQ(image.rect.y, c.after.y) << c.w;
        EXPECT_EQ(image.rect.width, c.after.width) << c.w;
        EXPECT_EQ(image.rect.height, c.after.height) << c.w;
        bool moved = c.before.x != c.after.x || c.before.width != c.after.width;
        EXPECT_EQ((KXpendingwork & kKXPendingRedraw) != 0, moved) << c.w;
        // A locked size shows the picture scaled to it.
        EXPECT_EQ(image.transformed != 0, c.lockLoc) << c.w;
        // A nested open changes nothing more.
        image.rect.width = 1;
        image.OpenRep();
        EXPECT_EQ(image.rect.width, 1);
        EXPECT_EQ(image.repOpenCount, 2u);
        image.CloseRep();
        image.CloseRep();
    }
}

TEST_F(ImageDisplayTest, AnUnreadablePictureKeepsTheControlsSize)
{
    KXImage image;
    const uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(image.SetEncodedData(junk, sizeof junk));
    image.rect = KXRectangle{3, 4, 20, 10};
    image.OpenRep();
    EXPECT_EQ(image.rect.width, 20);
    EXPECT_EQ(image.rect.height, 10);
    EXPECT_EQ(image.rect.x, 3);
    EXPECT_EQ(image.transformed, 0);
    image.CloseRep();
}

TEST_F(ImageDisplayTest, AlwaysBufferDecodesTheFirstFrameOnOpen)
{
    Bytes png = Png(10, 10);
    for (bool buffer : {false, true}) {
        KXImageRepCacheInitialize();
        KXImage image;
        Show(image, png, KXRectangle{0, 0, 10, 10});
        if (buffer)
            image.flags |= KXimageflagalwaysbuffer;
        image.OpenRep();
        // 10 x 10 pixels of 4 bytes, plus the record of the frame.
        EXPECT_EQ(KXImageRepCacheGetUsage(), buffer ? 10u * 40 + 36 : 0u) << buffer;
        if (!buffer) {
            image.CloseRep();
            continue;
        }
        // The global property reads the same bytes; a new limit below them
        // flushes nothing until frames are stored again.
        KXWorkValue usage;
        ASSERT_EQ(KXGlobalPropertyGet(209, false, usage, 1, 1), KXglobalpropdone);
        EXPECT_STREQ(usage.GetCString(), "436");
        KXWorkValue limit;
        limit.SetStaticCString("100");
        ASSERT_EQ(KXGlobalPropertySet(208, limit, 1, 1), KXglobalpropdone);
        EXPECT_EQ(KXImageRepCacheGetLimit(), 100u);
        EXPECT_EQ(KXImageRepCacheGetUsage(), 436u);
        image.CloseRep();
    }
    // Opening the control buffers only with alwaysBuffer set.
    KXImageRepCacheInitialize();
    KXImage image;
    Show(image, png, KXRectangle{0, 0, 10, 10});
    image.flags |= KXimageflagalwaysbuffer;
    image.Open();
    EXPECT_EQ(image.repOpenCount, 1u);
    EXPECT_EQ(KXImageRepCacheGetUsage(), 436u);
    image.Close();
    EXPECT_EQ(image.repOpenCount, 0u);
}

TEST_F(ImageDisplayTest, TransformsMapTheCornersAsWorkedOut)
{
    struct Point {
        float x, y, mx, my;
    };
    struct Case {
        const char *name;
        uint16_t width, height;  // control size; the picture is 4 x 2
        uint8_t flips;
        uint16_t angle;
        bool lockLoc;
        bool transformed;
        std::vector<Point> points;
        uint16_t finalWidth, finalHeight;
    };
    const std::vector<Case> cases = {
        {"natural", 4, 2, 0, 0, false, false, {}, 4, 2},
        {"scaled", 8, 6, 0, 0, false, true, {{0, 0, 0, 0}, {4, 2, 8, 6}, {1, 1, 2, 3}}, 8, 6},
        {"flipped across", 4, 2, 1, 0, false, true, {{0, 0, 4, 0}, {4, 2, 0, 2}, {1, 0, 3, 0}}, 4, 2},
        {"flipped down", 4, 2, 2, 0, false, true, {{0, 0, 0, 2}, {1, 2, 1, 0}}, 4, 2},
        {"flipped and scaled", 8, 2, 1, 0, false, true, {{0, 0, 8, 0}, {4, 2, 0, 2}, {1, 1, 6, 1}}, 8, 2},
        // A quarter turn to the left on screen: the control becomes 2 x 4.
        {"turned", 4, 2, 0, 90, false, true, {{0, 0, 0, 4}, {4, 0, 0, 0}, {4, 2, 2, 0}}, 2, 4},
        // With the location locked the turned picture is squeezed into 4 x 2.
        {"turned in place", 4, 2, 0, 90, true, true, {{0, 0, 0, 2}, {4, 0, 0, 0}, {4, 2, 4, 0}}, 4, 2},
        {"turned and flipped", 4, 2, 1, 90, false, true, {{0, 0, 2, 4}, {4, 2, 0, 0}}, 2, 4},
    };
    Bytes png = Png(4, 2);
    for (const Case &c : cases) {
        KXImage image;
        Show(image, png, KXRectangle{0, 0, c.width, c.height});
        image.flipFlags = c.flips;
        image.angle = c.angle;
        if (c.lockLoc)
            image.flags |= KXcontrolflaglockloc;
        image.RecomputeTransform();
        EXPECT_EQ(image.transformed != 0, c.transformed) << c.name;
        EXPECT_EQ(image.rect.width, c.finalWidth) << c.name;
        EXPECT_EQ(image.rect.height, c.finalHeight) << c.name;
        for (const Point &p : c.points) {
            KXGfxPoint m = Map(image, p.x, p.y);
            EXPECT_NEAR(m.x, p.mx, 1e-4) << c.name << " " << p.x << "," << p.y;
            EXPECT_NEAR(m.y, p.my, 1e-4) << c.name << " " << p.x << "," << p.y;
        }
    }
}

TEST_F(ImageDisplayTest, TurningGrowsTheControlAroundItsCentre)
{
    struct Case {
        uint32_t w, h;
        uint16_t angle;
        uint16_t width, height;
        int16_t x, y;
    };
    const Case cases[] = {
        // ceiling(50 x 0.5 + 100 x 0.866) by ceiling(100 x 0.5 + 50 x 0.866).
        {100, 50, 30, 112, 94, 100 + (100 - 112) / 2, 100 + (50 - 94) / 2},
        // Odd old width, even new width: one more to the right.
        {5, 4, 90, 4, 5, 100 + 0 + 1, 100 - 1},
        {5, 3, 90, 3, 5, 100 + 1, 100 - 1},
        {10, 20, 180, 10, 20, 100, 100},
    };
    for (const Case &c : cases) {
        KXImage image;
        Show(image, Png(c.w, c.h), KXRectangle{100, 100, uint16_t(c.w), uint16_t(c.h)});
        image.angle = c.angle;
        image.RecomputeTransform();
        EXPECT_EQ(image.rect.width, c.width) << c.angle;
        EXPECT_EQ(image.rect.height, c.height) << c.angle;
        EXPECT_EQ(image.rect.x, c.x) << c.angle;
        EXPECT_EQ(image.rect.y, c.y) << c.angle;
        // The picture's centre lands on the control's centre.
        KXGfxPoint centre = Map(image, float(c.w) / 2, float(c.h) / 2);
        EXPECT_NEAR(centre.x, float(c.width) / 2, 1e-3) << c.angle;
        EXPECT_NEAR(centre.y, float(c.height) / 2, 1e-3) << c.angle;
    }
    uint32_t w = 0, h = 0;
    KXRotatedSize(10, 20, 45, &w, &h);
    EXPECT_EQ(w, uint32_t(std::ceil(30 * std::sqrt(0.5))));
    EXPECT_EQ(h, w);
}

TEST_F(ImageDisplayTest, BestQualityDrawsAResampledCopyWithoutATransform)
{
    struct Case {
        const char *name;
        uint16_t width, height;
        uint8_t flips;
        uint16_t angle;
        uint8_t quality;
        bool centre;
        bool resampled;
    };
    const Case cases[] = {
        {"natural best", 4, 2, 0, 0, 2, false, false},
        {"flipped best", 4, 2, 1, 0, 2, false, true},
        {"scaled and flipped best", 8, 4, 1, 0, 2, false, true},
        {"scaled good", 8, 4, 0, 0, 1, false, false},
        {"turned best", 4, 2, 0, 30, 2, false, false},
        {"nine-part best", 8, 4, 0, 0, 2, true, false},
    };
    Bytes png = Png(4, 2);
    for (const Case &c : cases) {
        KXImage image;
        Show(image, png, KXRectangle{0, 0, c.width, c.height});
        image.flipFlags = c.flips;
        image.angle = c.angle;
        image.resizeQuality = c.quality;
        if (c.centre)
            image.centreRect = KXRectangle{1, 1, 2, 1};
        image.RecomputeTransform();
        KXImageRep *drawn = nullptr;
        bool transformed = true;
        KXImageTransform t{};
        ASSERT_TRUE(image.ChooseDrawRep(&drawn, &transformed, &t)) << c.name;
        if (!c.resampled) {
            EXPECT_EQ(drawn, image.GetRep()) << c.name;
            EXPECT_EQ(transformed, image.transformed != 0) << c.name;
            continue;
        }
        EXPECT_EQ(drawn->GetType(), uint32_t(KXimagerepresampled)) << c.name;
        EXPECT_FALSE(transformed) << c.name;
        uint32_t w = 0, h = 0;
        ASSERT_TRUE(drawn->GetGeometry(&w, &h));
        EXPECT_EQ(w, c.width) << c.name;
        EXPECT_EQ(h, c.height) << c.name;
        // Made once: the next draw takes the same copy.
        KXImageRep *again = nullptr;
        ASSERT_TRUE(image.ChooseDrawRep(&again, &transformed, &t));
        EXPECT_EQ(again, drawn) << c.name;
        // Back at the natural size without flips the copy is dropped.
        image.rect = KXRectangle{0, 0, 4, 2};
        image.flipFlags = 0;
        image.RecomputeTransform();
        EXPECT_EQ(image.resampled, nullptr) << c.name;
    }
    KXImage none;
    KXImageRep *drawn = nullptr;
    bool transformed = false;
    KXImageTransform t{};
    EXPECT_FALSE(none.ChooseDrawRep(&drawn, &transformed, &t));
}

TEST_F(ImageDisplayTest, AnimationStartsAfterTheFirstDrawAndSteps)
{
    KXImage image;
    Show(image, Gif(4, 5), KXRectangle{0, 0, 2, 2});
    // Two repeats, as a set repeatCount gives.
    image.repeatValue = 2;
    image.flags |= KXimageflagrepeat;
    // Without an open nothing asks for the start.
    image.StartPendingAnimation(50);
    EXPECT_EQ(StepsQueued(image), 0u);
    image.OpenRep();
    EXPECT_EQ(image.repeatCounter, 2);
    image.StartPendingAnimation(50);
    ASSERT_EQ(StepsQueued(image), 1u);
    EXPECT_EQ(image.timerArmed, 1);
    // A second draw asks for nothing more.
    image.StartPendingAnimation(50);
    EXPECT_EQ(StepsQueued(image), 1u);

    // Each step moves one frame and posts the next; the second pass past
    // the end stops on the last frame.
    std::vector<int> frames;
    for (int i = 0; i < 8; i++) {
        Deliver(image);
        frames.push_back(image.currentFrame);
    }
    EXPECT_EQ(frames, (std::vector<int>{1, 2, 3, 0, 1, 2, 3, 3}));
    EXPECT_EQ(image.repeatCounter, 0);
    EXPECT_EQ(StepsQueued(image), 0u);

    // A hidden image without dependents does not step.
    image.repeatCounter = -1;
    image.flags &= ~uint32_t(KXobjectflagvisible);
    Deliver(image);
    EXPECT_EQ(image.currentFrame, 3);
    image.flags |= KXobjectflagvisible;
    Deliver(image);
    EXPECT_EQ(image.currentFrame, 0);
    EXPECT_EQ(StepsQueued(image), 1u);
    // The last close stops the animation.
    image.CloseRep();
    EXPECT_EQ(StepsQueued(image), 0u);
    EXPECT_EQ(image.timerArmed, 0);
}

TEST_F(ImageDisplayTest, AnAnimationWithoutARepeatCountRunsOnItsOwn)
{
    // Data set without a repeat count: the frames keep coming, past the
    // end and round again, with no script asking for it.
    KXImage image;
    Show(image, Gif(3, 5), KXRectangle{0, 0, 2, 2});
    image.OpenRep();
    EXPECT_EQ(image.repeatValue, -1);
    image.StartPendingAnimation(50);
    ASSERT_EQ(StepsQueued(image), 1u);
    std::vector<int> frames;
    for (int i = 0; i < 7; i++) {
        Deliver(image);
        frames.push_back(image.currentFrame);
    }
    EXPECT_EQ(frames, (std::vector<int>{1, 2, 0, 1, 2, 0, 1}));
    EXPECT_EQ(StepsQueued(image), 1u);
    // A count set to 0 or more is kept over a new open.
    image.CloseRep();
    image.SetRepeatCount(0);
    image.OpenRep();
    EXPECT_EQ(image.repeatValue, 0);
    image.CloseRep();
}

TEST_F(ImageDisplayTest, ADeletedImageLeavesNoStepQueued)
{
    KXImage *image = new KXImage();
    Bytes gif = Gif(3, 2);
    ASSERT_TRUE(image->SetEncodedData(gif.data(), uint32_t(gif.size())));
    image->OpenRep();
    image->StartPendingAnimation(20);
    ASSERT_EQ(StepsQueued(*image), 1u);
    delete image;
    EXPECT_EQ(display.GetPendingMessageCount(), 0u);
}

TEST_F(ImageDisplayTest, AFrameChangeRedrawsAnOpenImage)
{
    KXImage image;
    Show(image, Gif(3, 1), KXRectangle{0, 0, 2, 2});
    image.SetCurrentFrame(1);
    EXPECT_EQ(image.currentFrame, 1);
    EXPECT_EQ(KXpendingwork & kKXPendingRedraw, 0u);
    image.Open();
    image.SetCurrentFrame(2);
    EXPECT_NE(KXpendingwork & kKXPendingRedraw, 0u);
    // The same frame again asks for nothing.
    KXpendingwork = 0;
    image.SetCurrentFrame(2);
    EXPECT_EQ(KXpendingwork & kKXPendingRedraw, 0u);
    image.Close();
}

}  // namespace
