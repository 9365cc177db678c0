// A graphics context over a small pixel buffer that the test reads back,
// with the blend-mode table in place (the painting and layer tests).
#ifndef KX_TESTS_SUPPORT_GFX_PIXELS_H
#define KX_TESTS_SUPPORT_GFX_PIXELS_H

#include "graphics/library/gfx_context.h"

#include <gtest/gtest.h>

#include <vector>

class KXPixelContextTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { KXGfxBlendModeTableCreate(); }
    static void TearDownTestSuite() { KXGfxBlendModeTableRelease(); }
    void TearDown() override { KXGfxContextRelease(context); }
    // A new context over width x height premultiplied pixels, all `fill`.
    void Make(int width, int height, uint32_t fill)
    {
        KXGfxContextRelease(context);
        context = nullptr;
        w = width;
        h = height;
        pixels.assign(size_t(w) * h, fill);
        ASSERT_TRUE(KXGfxContextCreateWithPixels(uint32_t(w), uint32_t(h), uint32_t(w * 4), pixels.data(), true,
                                                 &context));
    }
    uint32_t At(int x, int y) const { return pixels[size_t(y) * w + x]; }

    int w = 0, h = 0;
    std::vector<uint32_t> pixels;
    KXGfxContext *context = nullptr;
};

// Each channel of got within tolerance of expected.
inline void KXExpectPixelNear(uint32_t got, uint32_t expected, int tolerance, const char *what = "")
{
    for (int shift = 0; shift <= 24; shift += 8)
        EXPECT_NEAR(int((got >> shift) & 0xFF), int((expected >> shift) & 0xFF), tolerance)
            << what << std::hex << " got " << got << " expected " << expected;
}

#endif
