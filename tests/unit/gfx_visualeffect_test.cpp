// The visual effects' frames: every effect and direction at 0, 25, 50, 75
// and 100% of its duration against the picture the effect must show,
// worked out here pixel by pixel from the two images: which image each
// pixel shows and from where (moved, in place or squeezed), or the mix of
// the two for the cross-fade.
#include "graphics/gfx_visualeffect.h"

#include "graphics/library/gfx_context.h"
#include "graphics/library/gfx_foundation.h"
#include "graphics/library/gfx_image.h"
#include "tests/support/image_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

const uint32_t kWidth = 200;   // columns of cells at 0, 64, 128 and 192
const uint32_t kHeight = 150;  // bands at 0, 64 and 128, the last one cut
const uint32_t kDuration = 1000;

// The two images: position-coded pixels with a red channel that tells
// them apart (0x20 the starting image, 0xE0 the target).
uint32_t StartPixel(int64_t x, int64_t y)
{
    return 0xFF200000u | uint32_t(x & 0xFF) << 8 | uint32_t(y & 0xFF);
}
uint32_t TargetPixel(int64_t x, int64_t y)
{
    return 0xFFE00000u | uint32_t((x * 3 + 11) & 0xFF) << 8 | uint32_t((255 - y) & 0xFF);
}

KXGfxImage *MakeImage(uint32_t (*pixel)(int64_t, int64_t))
{
    std::vector<uint32_t> words(size_t(kWidth) * kHeight);
    for (uint32_t y = 0; y < kHeight; y++)
        for (uint32_t x = 0; x < kWidth; x++)
            words[size_t(y) * kWidth + x] = pixel(x, y);
    KXGfxRaster raster{kKXGfxRasterOpaque, kWidth, kHeight, kWidth * 4, words.data()};
    KXGfxImage *image = nullptr;
    EXPECT_TRUE(KXGfxImageCreateWithRasterCopy(raster, &image));
    return image;
}

// What one pixel of a frame must show.
enum Kind { kStart, kTarget, kStartSqueezed, kTargetSqueezed, kMix };
struct Expected {
    Kind kind;
    int64_t x, y;  // the source pixel, for kStart and kTarget
};

struct Case {
    const char *name;
    uint32_t code;
    uint32_t direction;
};
void PrintTo(const Case &c, std::ostream *out)
{
    *out << c.name;
}

// The picture of the effect at fraction p (e of d), pixel by pixel.
Expected Model(const Case &c, int64_t x, int64_t y, uint32_t e)
{
    const int64_t w = kWidth, h = kHeight;
    const double p = double(e) / kDuration;
    auto start = [&](int64_t sx, int64_t sy) { return Expected{kStart, sx, sy}; };
    auto target = [&](int64_t sx, int64_t sy) { return Expected{kTarget, sx, sy}; };
    // Inside the band [from, from + size).
    auto in = [](int64_t v, int64_t from, int64_t size) { return v >= from && v < from + size; };
    bool vertical = c.direction == KXeffectdirup || c.direction == KXeffectdirdown;
    int64_t n = int64_t((vertical ? h : w) * p);  // how far the moving effects have gone
    switch (c.code) {
    case KXeffectwipe:
        switch (c.direction) {
        case KXeffectdirright: return x < n ? target(x, y) : start(x, y);
        case KXeffectdirdown: return y < n ? target(x, y) : start(x, y);
        case KXeffectdirup: return y >= h - n ? target(x, y) : start(x, y);
        default: return x >= w - n ? target(x, y) : start(x, y);
        }
    case KXeffectpush:
        // Both pictures move together by n.
        switch (c.direction) {
        case KXeffectdirright: return x >= n ? start(x - n, y) : target(x + w - n, y);
        case KXeffectdirdown: return y >= n ? start(x, y - n) : target(x, y + h - n);
        case KXeffectdirup: return y < h - n ? start(x, y + n) : target(x, y - (h - n));
        default: return x < w - n ? start(x + n, y) : target(x - (w - n), y);
        }
    case KXeffectreveal:
        // The old picture moves away; the new one stays in place.
        switch (c.direction) {
        case KXeffectdirright: return x >= n ? start(x - n, y) : target(x, y);
        case KXeffectdirdown: return y >= n ? start(x, y - n) : target(x, y);
        case KXeffectdirup: return y < h - n ? start(x, y + n) : target(x, y);
        default: return x < w - n ? start(x + n, y) : target(x, y);
        }
    case KXeffectscroll:
        // The new picture slides in over the old one, which stays.
        switch (c.direction) {
        case KXeffectdirright: return x < n ? target(x + w - n, y) : start(x, y);
        case KXeffectdirdown: return y < n ? target(x, y + h - n) : start(x, y);
        case KXeffectdirup: return y >= h - n ? target(x, y - (h - n)) : start(x, y);
        default: return x >= w - n ? target(x - (w - n), y) : start(x, y);
        }
    case KXeffectbarndoor: {
        // A centred vertical band: the new picture growing, or the old one
        // narrowing.
        bool closing = c.direction == KXeffectdirclose;
        int64_t band = int64_t(w * (closing ? 1 - p : p));
        int64_t from = int64_t((w / 2) * (closing ? p : 1 - p));
        return in(x, from, band) == closing ? start(x, y) : target(x, y);
    }
    case KXeffectiris: {
        // A centred rectangle of the area's proportions.
        bool closing = c.direction == KXeffectdirclose;
        double q = closing ? p : 1 - p;
        bool inside = in(x, int64_t((w / 2) * q), int64_t(w * (1 - q))) &&
                      in(y, int64_t((h / 2) * q), int64_t(h * (1 - q)));
        return inside == closing ? start(x, y) : target(x, y);
    }
    case KXeffectcheckerboard: {
        // 64-pixel cells in pairs 128 high filling from their tops; every
        // other column is a cell out of step.
        int64_t column = x / 64;
        int64_t phase = (y + (column % 2 == 1 ? 64 : 0)) % 128;
        return phase < int64_t(128 * p) ? target(x, y) : start(x, y);
    }
    case KXeffectvenetianblinds:
        return y % 64 < int64_t(64 * p) ? target(x, y) : start(x, y);
    case KXeffectdissolve:
        return Expected{kMix, x, y};
    case KXeffectshrink: {
        int64_t shown = h - int64_t(h * p);
        int64_t from = c.direction == KXeffectdirbottom ? h - shown : c.direction == KXeffectdirtop ? 0 : (h - shown) / 2;
        return in(y, from, shown) ? Expected{kStartSqueezed, x, y} : target(x, y);
    }
    case KXeffectstretch: {
        int64_t shown = int64_t(h * p);
        int64_t from = c.direction == KXeffectdirbottom ? h - shown : c.direction == KXeffectdirtop ? 0 : (h - shown) / 2;
        return in(y, from, shown) ? Expected{kTargetSqueezed, x, y} : start(x, y);
    }
    case KXeffectzoom: {
        bool opening = c.direction == KXeffectdiropen || c.direction == KXeffectdirout;
        double q = opening ? p : 1 - p;
        int64_t zw = int64_t(q * w), zh = int64_t(q * h);
        bool inside = in(x, (w - zw) / 2, zw) && in(y, (h - zh) / 2, zh);
        if (opening)
            return inside ? Expected{kTargetSqueezed, x, y} : start(x, y);
        return inside ? Expected{kStartSqueezed, x, y} : target(x, y);
    }
    default:
        return start(x, y);  // nothing drawn over the first frame
    }
}

// A scaled picture keeps its image's red channel throughout.
bool HasRed(uint32_t pixel, uint32_t red)
{
    return ((pixel >> 16) & 0xFF) == red && (pixel >> 24) == 0xFF;
}

class VisualEffectFrames : public ::testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite() { KXGfxBlendModeTableCreate(); }
    static void TearDownTestSuite() { KXGfxBlendModeTableRelease(); }
    void SetUp() override
    {
        start = MakeImage(StartPixel);
        target = MakeImage(TargetPixel);
    }
    void TearDown() override
    {
        KXGfxImageRelease(start);
        KXGfxImageRelease(target);
    }
    // The frame at elapsed e as its words.
    std::vector<uint32_t> Frame(const Case &c, uint32_t e)
    {
        KXEffectStep step{start, target, c.code, c.direction, KXRectangle{0, 0, kWidth, kHeight}, e, kDuration};
        KXGfxImage *frame = nullptr;
        EXPECT_TRUE(KXEffectFrameCreate(step, &frame));
        std::vector<uint32_t> words(size_t(kWidth) * kHeight);
        KXGfxRaster raster;
        if (frame != nullptr && KXGfxImageGetRaster(frame, &raster))
            for (uint32_t y = 0; y < kHeight; y++)
                for (uint32_t x = 0; x < kWidth; x++)
                    words[size_t(y) * kWidth + x] =
                        reinterpret_cast<const uint32_t *>(static_cast<const uint8_t *>(raster.pixels) +
                                                           size_t(y) * raster.stride)[x];
        KXGfxImageRelease(frame);
        return words;
    }

    KXGfxImage *start = nullptr;
    KXGfxImage *target = nullptr;
};

TEST_P(VisualEffectFrames, EachQuarterShowsTheEffectsPicture)
{
    const Case &c = GetParam();
    for (uint32_t e : {0u, 250u, 500u, 750u, 1000u}) {
        std::vector<uint32_t> frame = Frame(c, e);
        int wrong = 0;
        for (int64_t y = 0; y < kHeight && wrong < 3; y++)
            for (int64_t x = 0; x < kWidth && wrong < 3; x++) {
                uint32_t got = frame[size_t(y) * kWidth + size_t(x)] | 0xFF000000u;
                Expected want = Model(c, x, y, e);
                bool ok;
                uint32_t shown = 0;
                switch (want.kind) {
                case kStart: ok = got == (shown = StartPixel(want.x, want.y)); break;
                case kTarget: ok = got == (shown = TargetPixel(want.x, want.y)); break;
                case kStartSqueezed: ok = HasRed(got, 0x20); break;
                case kTargetSqueezed: ok = HasRed(got, 0xE0); break;
                default: {
                    // The cross-fade: each channel the mix of the two.
                    double p = double(e) / kDuration;
                    uint32_t a = StartPixel(x, y), b = TargetPixel(x, y);
                    ok = true;
                    for (int shift = 0; shift < 24; shift += 8) {
                        double mixed = ((a >> shift) & 0xFF) * (1 - p) + ((b >> shift) & 0xFF) * p;
                        ok = ok && std::abs(double((got >> shift) & 0xFF) - mixed) <= 2.0;
                    }
                    shown = b;
                }
                }
                if (!ok) {
                    wrong++;
                    ADD_FAILURE() << c.name << " at " << e << " ms, pixel (" << x << ", " << y << "): got "
                                  << std::hex << got << ", expected kind " << want.kind << " " << shown;
                }
            }
        if (e == 500 && (c.direction == 0 || c.direction == KXeffectdirleft || c.direction == KXeffectdiropen ||
                         c.direction == KXeffectdircenter))
            kxtest::WriteRenderedPng(frame, kWidth, kHeight, std::string("visual_effect_") + c.name + "_half");
    }
}

// At the end every effect shows the whole target, and at the start the
// whole starting picture.
TEST_P(VisualEffectFrames, EndsOnTheTargetAndStartsOnTheStart)
{
    const Case &c = GetParam();
    std::vector<uint32_t> first = Frame(c, 0), last = Frame(c, kDuration);
    bool drawn = KXEffectHasRenderer(c.code);
    for (uint32_t y = 0; y < kHeight; y += 7)
        for (uint32_t x = 0; x < kWidth; x += 5) {
            ASSERT_EQ(first[size_t(y) * kWidth + x] | 0xFF000000u, StartPixel(x, y)) << c.name;
            ASSERT_EQ(last[size_t(y) * kWidth + x] | 0xFF000000u, drawn ? TargetPixel(x, y) : StartPixel(x, y))
                << c.name;
        }
}

const Case kCases[] = {
    {"barn_door_open", KXeffectbarndoor, KXeffectdiropen},
    {"barn_door_close", KXeffectbarndoor, KXeffectdirclose},
    {"checkerboard", KXeffectcheckerboard, 0},
    {"dissolve", KXeffectdissolve, 0},
    {"iris_open", KXeffectiris, KXeffectdiropen},
    {"iris_close", KXeffectiris, KXeffectdirclose},
    {"push_left", KXeffectpush, KXeffectdirleft},
    {"push_right", KXeffectpush, KXeffectdirright},
    {"push_up", KXeffectpush, KXeffectdirup},
    {"push_down", KXeffectpush, KXeffectdirdown},
    {"reveal_left", KXeffectreveal, KXeffectdirleft},
    {"reveal_right", KXeffectreveal, KXeffectdirright},
    {"reveal_up", KXeffectreveal, KXeffectdirup},
    {"reveal_down", KXeffectreveal, KXeffectdirdown},
    {"scroll_left", KXeffectscroll, KXeffectdirleft},
    {"scroll_right", KXeffectscroll, KXeffectdirright},
    {"scroll_up", KXeffectscroll, KXeffectdirup},
    {"scroll_down", KXeffectscroll, KXeffectdirdown},
    {"shrink_to_top", KXeffectshrink, KXeffectdirtop},
    {"shrink_to_center", KXeffectshrink, KXeffectdircenter},
    {"shrink_to_bottom", KXeffectshrink, KXeffectdirbottom},
    {"stretch_from_top", KXeffectstretch, KXeffectdirtop},
    {"stretch_from_center", KXeffectstretch, KXeffectdircenter},
    {"stretch_from_bottom", KXeffectstretch, KXeffectdirbottom},
    {"venetian_blinds", KXeffectvenetianblinds, 0},
    {"wipe_left", KXeffectwipe, KXeffectdirleft},
    {"wipe_right", KXeffectwipe, KXeffectdirright},
    {"wipe_up", KXeffectwipe, KXeffectdirup},
    {"wipe_down", KXeffectwipe, KXeffectdirdown},
    {"zoom_open", KXeffectzoom, KXeffectdiropen},
    {"zoom_out", KXeffectzoom, KXeffectdirout},
    {"zoom_close", KXeffectzoom, KXeffectdirclose},
    {"zoom_in", KXeffectzoom, KXeffectdirin},
    {"plain", KXeffectplain, 0},
    {"curl", KXeffectcurl, 0},
    // Without a direction of their own the moving effects go left and
    // the vertical ones work from the centre.
    {"wipe", KXeffectwipe, 0},
    {"push", KXeffectpush, 0},
    {"shrink", KXeffectshrink, 0},
};

INSTANTIATE_TEST_SUITE_P(Effects, VisualEffectFrames, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// Durations: the effect rate over the speed, twice for the cross-fade.
TEST(VisualEffectDuration, FollowsTheSpeedAndTheRate)
{
    struct Row {
        uint32_t code, speed;
        uint16_t rate;
        uint32_t duration;
    } rows[] = {
        {KXeffectwipe, 30, 2000, 2000}, {KXeffectwipe, 31, 2000, 1000}, {KXeffectwipe, 32, 2000, 666},
        {KXeffectwipe, 33, 2000, 500},  {KXeffectwipe, 34, 2000, 400},  {KXeffectdissolve, 32, 2000, 1332},
        {KXeffectwipe, 34, 0, 1},       {KXeffectdissolve, 34, 0, 2},   {KXeffectwipe, 29, 2000, 2000},
        {KXeffectiris, 33, 65535, 16383},
    };
    for (const Row &row : rows)
        EXPECT_EQ(KXEffectDuration(row.code, row.speed, row.rate), row.duration)
            << row.code << " " << row.speed << " " << row.rate;
}

// A frame drawn on a larger surface stays within the effect's rectangle,
// even for pictures that move out of it.
TEST(VisualEffectStep, DrawsOnlyInsideItsRectangle)
{
    KXGfxBlendModeTableCreate();
    const uint32_t sw = kWidth + 40, sh = kHeight + 40;
    const uint32_t fill = 0xFF0000FFu;
    std::vector<uint32_t> pixels(size_t(sw) * sh, fill);
    KXGfxContext *surface = nullptr;
    ASSERT_TRUE(KXGfxContextCreateWithPixels(sw, sh, sw * 4, pixels.data(), false, &surface));
    KXGfxImage *start = MakeImage(StartPixel), *target = MakeImage(TargetPixel);
    for (uint32_t code : {KXeffectpush, KXeffectreveal, KXeffectscroll, KXeffectzoom})
        for (uint32_t direction : {KXeffectdirleft, KXeffectdirright, KXeffectdirup, KXeffectdirdown}) {
            KXEffectStep step{start, target, code, direction, KXRectangle{20, 20, kWidth, kHeight}, 500, kDuration};
            EXPECT_TRUE(KXEffectRenderStep(surface, step));
            for (uint32_t y = 0; y < sh; y++)
                for (uint32_t x = 0; x < sw; x++)
                    if (x < 20 || y < 20 || x >= 20 + kWidth || y >= 20 + kHeight) {
                        ASSERT_EQ(pixels[size_t(y) * sw + x], fill) << code << " " << direction;
                    }
        }
    KXEffectStep nothing{start, target, KXeffectflip, 0, KXRectangle{20, 20, kWidth, kHeight}, 500, kDuration};
    EXPECT_FALSE(KXEffectRenderStep(surface, nothing));
    KXGfxImageRelease(start);
    KXGfxImageRelease(target);
    KXGfxContextRelease(surface);
    KXGfxBlendModeTableRelease();
}

}  // namespace
