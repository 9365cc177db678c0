// Visual effects played by a card change onto the stack's surface: every
// frame shown between two waits is read back off the surface, with the
// engine's clock moved by hand (each wait costs 100 ms of it, as if each
// frame took that long to show), so that the frames follow the clock and
// the test needs no real time.
#include "objects/obj_effectplay.h"

#include "graphics/library/gfx_image.h"
#include "media/med_qteffect.h"
#include "commands/cmd_soundprops.h"
#include "objects/obj_stacksurface.h"
#include "objects/obj_visual.h"
#include "objects/runtime/rt_globals.h"
#include "platform/windows/win_display.h"
#include "services/svc_clock.h"
#include "tests/support/engine_stack.h"
#include "tests/support/image_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

const uint32_t kOld = 0xFFFF0000u;  // card "one"
const uint32_t kNew = 0xFF0000FFu;  // card "two"
const uint32_t kBlack = 0xFF000000u;

const char *kScript =
    "on setUp\n"
    "  create card \"one\"\n"
    "  set the backgroundColor of card \"one\" to \"255,0,0\"\n"
    "  create card \"two\"\n"
    "  set the backgroundColor of card \"two\" to \"0,0,255\"\n"
    "  go stack \"enginetest\"\n"
    "  go to card \"one\"\n"
    "end setUp\n"
    "on wipeRight\n"
    "  visual effect wipe right very fast\n"
    "  go to card \"two\"\n"
    "end wipeRight\n"
    "on twoEffects\n"
    "  visual effect wipe right very fast to black\n"
    "  visual effect wipe down very fast\n"
    "  go to card \"two\"\n"
    "end twoEffects\n"
    "on plainFade\n"
    "  go to card \"one\"\n"
    "  set the blendLevel of this stack to 50\n"
    "  visual effect plain very fast\n"
    "  go to card \"two\"\n"
    "end plainFade\n"
    "on interrupted\n"
    "  global gOpened\n"
    "  put empty into gOpened\n"
    "  set the script of card \"two\" to \"on openCard\" & cr & \"global gOpened\" & cr & \\\n"
    "      \"put true into gOpened\" & cr & \"end openCard\"\n"
    "  visual effect wipe right very fast to black\n"
    "  visual effect wipe down very fast\n"
    "  go to card \"two\"\n"
    "end interrupted\n"
    "on codedEffect\n"
    "  global gCoded\n"
    "  visual effect gCoded right very fast\n"
    "  go to card \"two\"\n"
    "end codedEffect\n"
    "on makeOther\n"
    "  clone this stack as \"other\"\n"
    "  set the rect of stack \"other\" to the rect of stack \"enginetest\"\n"
    "  close stack \"other\"\n"
    "  go stack \"enginetest\"\n"
    "  go to card \"one\"\n"
    "end makeOther\n"
    "on goInWindow\n"
    "  visual effect wipe right very fast\n"
    "  go card \"two\" of stack \"other\" in window \"enginetest\"\n"
    "end goInWindow\n"
    "on plainOnly\n"
    "  visual effect plain very fast\n"
    "  go to card \"two\"\n"
    "end plainOnly\n";

// One frame as the surface showed it during a wait.
struct Frame {
    std::vector<uint32_t> pixels;
    uint32_t width = 0, height = 0;
    uint8_t lockMessages = 0;
    uint16_t lockScreen = 0;
    uint8_t alpha = 0;
    double clock = 0;
};

struct Recorder {
    KXStack *stack = nullptr;
    double *clock = nullptr;
    bool interrupt = false;  // every wait reports an interruption
    std::vector<Frame> frames;
};

// Runs at every wait: keeps what the surface shows and moves the clock on.
void RecordFrame(void *user)
{
    Recorder *recorder = static_cast<Recorder *>(user);
    Frame frame;
    KXGfxRaster raster;
    if (KXStackSurfaceGetRaster(recorder->stack, &raster)) {
        frame.width = raster.width;
        frame.height = raster.height;
        for (uint32_t y = 0; y < raster.height; y++) {
            const uint32_t *row =
                reinterpret_cast<const uint32_t *>(static_cast<const uint8_t *>(raster.pixels) + y * raster.stride);
            frame.pixels.insert(frame.pixels.end(), row, row + raster.width);
        }
    }
    frame.lockMessages = KXlockmessages;
    frame.lockScreen = KXlockscreen;
    frame.alpha = KXStackSurfaceGetAlpha(recorder->stack);
    frame.clock = *recorder->clock;
    recorder->frames.push_back(frame);
    *recorder->clock += 0.1;
    if (recorder->interrupt)
        KXquitting = 1;
}

// Where a wipe to the right has got to in a frame of two colours: the
// first column still showing `before`; -1 when the frame is not such a
// wipe (a column mixes the colours, or the new colour lies right of the
// old one, or a third colour shows).
int WipeRightEdge(const Frame &frame, uint32_t before, uint32_t after)
{
    int edge = int(frame.width);
    for (uint32_t x = 0; x < frame.width; x++) {
        uint32_t top = frame.pixels[x];
        if (top != before && top != after)
            return -1;
        for (uint32_t y = 1; y < frame.height; y++)
            if (frame.pixels[size_t(y) * frame.width + x] != top)
                return -1;
        if (top == before && edge == int(frame.width))
            edge = int(x);
        if (top == after && edge != int(frame.width))
            return -1;
    }
    return edge;
}

// Likewise for a wipe downwards: the first row still showing `before`.
int WipeDownEdge(const Frame &frame, uint32_t before, uint32_t after)
{
    int edge = int(frame.height);
    for (uint32_t y = 0; y < frame.height; y++) {
        uint32_t left = frame.pixels[size_t(y) * frame.width];
        if (left != before && left != after)
            return -1;
        for (uint32_t x = 1; x < frame.width; x++)
            if (frame.pixels[size_t(y) * frame.width + x] != left)
                return -1;
        if (left == before && edge == int(frame.height))
            edge = int(y);
        if (left == after && edge != int(frame.height))
            return -1;
    }
    return edge;
}

class EffectPlayTest : public kxtest::EngineStackTest {
protected:
    void SetUp() override
    {
        EngineStackTest::SetUp();
        if (HasFatalFailure())
            return;
        GiveScript(kScript);
        Call("setUp");
        clock = 1000.0;
        KXClockSetManual(&clock);
        recorder.stack = stack;
        recorder.clock = &clock;
        ASSERT_TRUE(KXdisplay->AddWaitCallback(RecordFrame, &recorder, &node));
    }
    void TearDown() override
    {
        if (node != nullptr)
            KXdisplay->RemoveWaitCallback(node);
        KXClockSetManual(nullptr);
        EngineStackTest::TearDown();
    }
    void Save(const Frame &frame, const std::string &name)
    {
        kxtest::WriteRenderedPng(frame.pixels, frame.width, frame.height, name);
    }

    double clock = 0;
    Recorder recorder;
    KXWaitCallback *node = nullptr;
};

// A very fast wipe (400 ms) shows the old card first, then frames whose
// edge moves right with the clock, then the new card whole; messages and
// the screen stay locked while it runs and are free again afterwards.
TEST_F(EffectPlayTest, WipeFollowsTheClockOntoTheSurface)
{
    Call("wipeRight");
    std::vector<Frame> &frames = recorder.frames;
    ASSERT_GE(frames.size(), 5u);
    const uint32_t width = frames[0].width;
    ASSERT_GT(width, 0u);
    int previous = -1;
    for (size_t i = 0; i < frames.size(); i++) {
        const Frame &frame = frames[i];
        ASSERT_EQ(frame.width, width);
        int edge = WipeRightEdge(frame, kOld, kNew);
        ASSERT_GE(edge, 0) << "frame " << i << " is no wipe";
        ASSERT_GE(edge, previous) << "frame " << i;
        previous = edge;
        EXPECT_EQ(frame.lockMessages, 1) << "frame " << i;
        EXPECT_GT(frame.lockScreen, 0) << "frame " << i;
        // Each frame shows the time elapsed when it was drawn: at most the
        // clock's time since the first frame, at least that time less the
        // 100 ms the previous frame cost.
        double elapsed = (frame.clock - frames[0].clock) * 1000.0;
        double lowest = elapsed > 100.0 ? (elapsed - 100.0) * width / 400.0 - 1 : 0;
        EXPECT_LE(edge, int(elapsed * width / 400.0) + 1) << "frame " << i;
        EXPECT_GE(edge, int(lowest)) << "frame " << i;
    }
    EXPECT_EQ(WipeRightEdge(frames.front(), kOld, kNew), 0);
    // The duration passed on the clock, at about one frame per 100 ms.
    EXPECT_GE((frames.back().clock - frames.front().clock) * 1000.0, 300.0);
    EXPECT_LE(frames.size(), 8u);
    Save(frames[frames.size() / 2], "visual_effect_played_wipe");
    // The last frame leaves the whole new card on the surface.
    KXGfxRaster raster;
    ASSERT_TRUE(KXStackSurfaceGetRaster(stack, &raster));
    Frame last;
    last.width = raster.width;
    last.height = raster.height;
    last.pixels.assign(static_cast<const uint32_t *>(raster.pixels),
                       static_cast<const uint32_t *>(raster.pixels) + size_t(raster.width) * raster.height);
    EXPECT_EQ(WipeRightEdge(last, kOld, kNew), int(raster.width));
    EXPECT_EQ(KXlockmessages, 0);
    EXPECT_EQ(KXlockscreen, 0);
    EXPECT_EQ(KXeffectqueue, nullptr);
}

// The second effect starts from the first one's end (black), not from the
// picture taken before the change.
TEST_F(EffectPlayTest, SecondEffectStartsFromTheFirstOnesTarget)
{
    Call("twoEffects");
    std::vector<Frame> &frames = recorder.frames;
    size_t i = 0;
    // Red giving way to black from the left...
    while (i < frames.size() && WipeRightEdge(frames[i], kOld, kBlack) >= 0 &&
           WipeRightEdge(frames[i], kOld, kBlack) < int(frames[i].width))
        i++;
    ASSERT_GT(i, 2u);
    // ... then black giving way to blue from the top, never red again.
    size_t second = i;
    for (; i < frames.size(); i++)
        ASSERT_GE(WipeDownEdge(frames[i], kBlack, kNew), 0) << "frame " << i;
    ASSERT_GT(frames.size() - second, 2u);
    Save(frames[second + 2], "visual_effect_played_second");
    EXPECT_EQ(WipeDownEdge(frames[second], kBlack, kNew), 0);
}

// An interrupted wait ends each effect at once on its last frame: the
// first effect shows its starting frame and then black, the second only its
// first frame (black) and its last (the new card); the new card does not
// get openCard.
TEST_F(EffectPlayTest, InterruptedWaitsEndEachEffectOnItsLastFrame)
{
    recorder.interrupt = true;
    KXName *name = nullptr;
    ASSERT_TRUE(KXNameCreate("interrupted", &name));
    stack->SendMessage(name, nullptr, true, true, false);
    KXNameRelease(name);
    KXquitting = 0;
    std::vector<Frame> &frames = recorder.frames;
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(WipeRightEdge(frames[0], kOld, kBlack), 0);
    EXPECT_EQ(WipeDownEdge(frames[1], kBlack, kNew), 0);
    EXPECT_LT(frames[1].clock - frames[0].clock, 0.15);
    KXGfxRaster raster;
    ASSERT_TRUE(KXStackSurfaceGetRaster(stack, &raster));
    EXPECT_EQ(static_cast<const uint32_t *>(raster.pixels)[0], kNew);
    EXPECT_EQ(Global("gOpened"), "");
    EXPECT_EQ(KXlockmessages, 0);
    EXPECT_EQ(KXlockscreen, 0);
}

// An effect given by the media library's coded description of the wipe
// (or by a name of its list) plays the engine's wipe, direction and all.
// A description of no effect, or any while the media library is switched
// off, draws nothing but the old card until the new one replaces it.
TEST_F(EffectPlayTest, CodedEffectsPlayTheEnginesEffect)
{
    struct Case {
        std::string effect;
        uint8_t dontUseQT;
        bool plays;
    } cases[] = {
        {KXQuickTimeEffectDescribe("wipe"), 0, true},
        {"Wipe", 0, true},
        {KXQuickTimeEffectDescribe("wipe"), 1, false},
        {"qtfxnone", 0, false},
        {"qtfx", 0, false},
    };
    ASSERT_EQ(cases[0].effect.find('\0'), std::string::npos);
    for (const Case &c : cases) {
        recorder.frames.clear();
        Call("setUp");
        SetGlobal("gCoded", c.effect);
        KXdontuseqt = c.dontUseQT;
        Call("codedEffect");
        KXdontuseqt = 0;
        std::vector<Frame> &frames = recorder.frames;
        ASSERT_GE(frames.size(), 3u) << c.effect;
        int previous = 0, between = 0;
        for (size_t i = 0; i < frames.size(); i++) {
            int edge = WipeRightEdge(frames[i], kOld, kNew);
            ASSERT_GE(edge, previous) << c.effect << " frame " << i;
            between += edge > 0 && edge < int(frames[i].width);
            previous = edge;
        }
        // Frames part way show the wipe's edge moving right.
        if (c.plays)
            EXPECT_GE(between, 2) << c.effect;
        else
            EXPECT_EQ(previous, 0) << c.effect;
    }
}

// Going to a stack in another stack's window plays the queued effect from
// what that window showed to the new stack's card.
TEST_F(EffectPlayTest, GoInWindowPlaysTheEffect)
{
    Call("makeOther");
    KXStack *other = stack->FindStack(KXStringRef("other", 5));
    ASSERT_NE(other, nullptr);
    recorder.stack = other;
    recorder.frames.clear();
    Call("goInWindow");
    std::vector<Frame> &frames = recorder.frames;
    ASSERT_GE(frames.size(), 3u);
    int previous = 0, between = 0;
    for (size_t i = 0; i < frames.size(); i++) {
        int edge = WipeRightEdge(frames[i], kOld, kNew);
        ASSERT_GE(edge, previous) << "frame " << i;
        between += edge > 0 && edge < int(frames[i].width);
        previous = edge;
    }
    EXPECT_GE(between, 2);
    Save(frames[frames.size() / 2], "visual_effect_played_in_window");
    EXPECT_EQ(KXeffectqueue, nullptr);
    EXPECT_EQ(KXlockscreen, 0);
    EXPECT_EQ(KXlockmessages, 0);
}

// A plain effect keeps the picture; with the stack's opacity changed the
// window's alpha moves from opaque to half over the effect's frames, and
// without that change there are no frames at all.
TEST_F(EffectPlayTest, PlainEffectAnimatesOnlyTheOpacity)
{
    Call("plainOnly");
    EXPECT_TRUE(recorder.frames.empty());
    EXPECT_EQ(KXStackSurfaceGetAlpha(stack), 255);
    Call("plainFade");
    std::vector<Frame> &frames = recorder.frames;
    ASSERT_GE(frames.size(), 4u);
    EXPECT_EQ(frames.front().alpha, 255);
    uint8_t previous = 255;
    for (const Frame &frame : frames) {
        // The level from 100% towards 50% at the frame's time.
        double elapsed = std::min(400.0, (frame.clock - frames.front().clock) * 1000.0);
        EXPECT_LE(frame.alpha, previous);
        EXPECT_GE(frame.alpha, int((100.0 - 50.0 * elapsed / 400.0) * 255 / 100) - 1);
        previous = frame.alpha;
        EXPECT_EQ(WipeRightEdge(frame, kOld, kNew), 0) << "the picture stays";
    }
    EXPECT_EQ(KXStackSurfaceGetAlpha(stack), 50 * 255 / 100);
}

}  // namespace
