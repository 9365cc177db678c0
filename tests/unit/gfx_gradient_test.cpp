#include "graphics/library/gfx_gradient.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

struct Ramp {
    std::vector<float> offsets;
    std::vector<uint32_t> colors;
};

const Ramp kBlackWhite = {{0, 1}, {0xFF000000u, 0xFFFFFFFFu}};

// Shades one row of a gradient whose unit square spans (0,0)-(255,255).
std::vector<uint32_t> ShadeRow(int kind, const Ramp &ramp, bool mirror, bool wrap, uint32_t repeat, int quality,
                               int32_t x, int32_t y, int32_t count, KXGfxTransform space = {255, 0, 0, 255, 0, 0},
                               KXGfxTransform total = {1, 0, 0, 1, 0, 0})
{
    KXGfxGradient *gradient = nullptr;
    EXPECT_TRUE(KXGfxGradientCreate(kind, ramp.offsets.data(), ramp.colors.data(), uint32_t(ramp.offsets.size()),
                                    mirror, wrap, repeat, space, quality, &gradient));
    KXGfxLegacyGradientShader *shader = nullptr;
    EXPECT_TRUE(KXGfxLegacyGradientShaderCreate(gradient, 0, 0, 600, 600, &shader));
    KXGfxGradientRelease(gradient);
    std::vector<uint32_t> row(size_t(count), 0xDEADBEEFu);
    EXPECT_TRUE(shader->SetContext(total));
    shader->ShadeSpan(x, y, row.data(), count);
    delete shader;
    return row;
}

uint32_t Grey(uint32_t g)
{
    return 0xFF000000u | g << 16 | g << 8 | g;
}

TEST(GfxGradient, LinearPlain)
{
    std::vector<uint32_t> row = ShadeRow(0, kBlackWhite, false, false, 1, 0, 0, 3, 300);
    for (int x = 0; x < 255; x++)
        ASSERT_EQ(row[x], Grey(uint32_t(x))) << x;
    for (int x = 255; x < 300; x++)
        ASSERT_EQ(row[x], 0xFFFFFFFFu) << x;
    // Left of the origin: black.
    row = ShadeRow(0, kBlackWhite, false, false, 1, 0, -20, 0, 20);
    for (uint32_t p : row)
        EXPECT_EQ(p, 0xFF000000u);
}

TEST(GfxGradient, LinearSupersampled)
{
    std::vector<uint32_t> row = ShadeRow(0, kBlackWhite, false, false, 1, 2, 0, 0, 300);
    EXPECT_EQ(row[100], Grey(99));
    EXPECT_EQ(row[255], Grey(254));
    EXPECT_EQ(row[256], 0xFFFFFFFFu);
    // Every pixel is the floored mean of its four sub-samples, computed here
    // from u = 64 + 128 * sub-column.
    for (int x = 0; x < 250; x++) {
        uint32_t a = (uint32_t(64 + 128 * 2 * x) * 65280u) >> 24;
        uint32_t b = (uint32_t(64 + 128 * (2 * x + 1)) * 65280u) >> 24;
        ASSERT_EQ(row[x], Grey((2 * a + 2 * b) / 4)) << x;
    }
}

TEST(GfxGradient, WrapAndMirrorModes)
{
    // Mirror off, wrap on, repeat 1: the ramp starts again past the end.
    std::vector<uint32_t> row = ShadeRow(0, kBlackWhite, false, true, 1, 0, 255, 0, 20);
    uint32_t u = 128 + 257 * 256;  // column 256
    EXPECT_EQ(row[1], Grey(((u & 0xFFFF) * 65280u) >> 24));

    // Mirror on, wrap off, repeat 2: up and back down inside, first colour
    // past the end; repeat 3 ends on the last colour.
    row = ShadeRow(0, kBlackWhite, true, false, 2, 0, 0, 0, 300);
    for (int x : {10, 60, 100, 200, 250}) {
        uint32_t h = ((128u + 257u * x) * 2) & 0x1FFFF;
        if (h > 65535)
            h = 65535 - (h & 0xFFFF);
        EXPECT_EQ(row[x], Grey((h * 65280u) >> 24)) << x;
    }
    EXPECT_EQ(row[280], 0xFF000000u);
    row = ShadeRow(0, kBlackWhite, true, false, 3, 0, 280, 0, 1);
    EXPECT_EQ(row[0], 0xFFFFFFFFu);

    // Mirror on, wrap on: a triangle wave beyond the extent as well.
    row = ShadeRow(0, kBlackWhite, true, true, 1, 0, 0, 0, 600);
    uint32_t h = (128u + 257u * 300) & 0x1FFFF;
    h = h > 65535 ? 65535 - (h & 0xFFFF) : h;
    EXPECT_EQ(row[300], Grey((h * 65280u) >> 24));
}

TEST(GfxGradient, Kinds)
{
    // Radial beyond the extent with wrap off: last colour.
    std::vector<uint32_t> row = ShadeRow(1, kBlackWhite, false, false, 1, 0, 0, 0, 300);
    EXPECT_EQ(row[299], 0xFFFFFFFFu);
    // Radial on the diagonal row y = x: value round(sqrt(2) * u).
    for (int x : {20, 90, 150}) {
        row = ShadeRow(1, kBlackWhite, false, false, 1, 0, x, x, 1);
        double uu = 128 + 257.0 * x;
        uint32_t value = uint32_t(std::nearbyint(std::sqrt(2 * uu * uu)));
        EXPECT_EQ(row[0], Grey(value >= 65535 ? 255 : (value * 65280u) >> 24)) << x;
    }
    // Conical: the value grows with atan2(v, u) from 0 on the positive u axis.
    KXGfxTransform shifted = {255, 0, 0, 255, 100, 100};
    row = ShadeRow(2, kBlackWhite, false, false, 1, 0, 100, 150, 1, shifted);
    int32_t u = 128, v = 128 + 257 * 50;
    int32_t a = int32_t(std::nearbyint(std::atan2(double(v), double(u)) * 256));
    uint32_t h = uint32_t((a * 10433) >> 8);
    EXPECT_EQ(row[0], Grey((h * 65280u) >> 24));
    // Diamond: max(|u|, |v|).
    row = ShadeRow(3, kBlackWhite, false, false, 1, 0, 110, 130, 1, shifted);
    h = uint32_t(std::max(std::abs(128 + 257 * 10), std::abs(128 + 257 * 30)));
    EXPECT_EQ(row[0], Grey((h * 65280u) >> 24));
    // XY: |u| * |v| / 65535.
    row = ShadeRow(5, kBlackWhite, false, false, 1, 0, 200, 180, 1, shifted);
    h = uint32_t(uint64_t(128 + 257 * 100) * uint64_t(128 + 257 * 80) / 65535);
    EXPECT_EQ(row[0], Grey((h * 65280u) >> 24));
    // SqrtXY: round(sqrt(|u| * |v|)).
    row = ShadeRow(6, kBlackWhite, false, false, 1, 0, 200, 180, 1, shifted);
    h = uint32_t(std::nearbyint(std::sqrt(double(128 + 257 * 100) * double(128 + 257 * 80))));
    EXPECT_EQ(row[0], Grey((h * 65280u) >> 24));
    // Spiral: (r - ((A * 10433) >> 8)) mod 65535 with A taken down by a turn.
    row = ShadeRow(4, kBlackWhite, false, false, 1, 0, 150, 120, 1, shifted);
    u = 128 + 257 * 50;
    v = 128 + 257 * 20;
    a = int32_t(std::nearbyint(std::atan2(double(v), double(u)) * 256));
    if (a > 0)
        a -= 1608;
    int32_t r = int32_t(std::nearbyint(std::sqrt(double(u) * u + double(v) * v)));
    int32_t hs = (r - ((a * 10433) >> 8)) % 65535;
    EXPECT_EQ(row[0], hs >= 65535 ? 0xFFFFFFFFu : Grey((uint32_t(hs) * 65280u) >> 24));
}

// One shader shading rows one after another (where a row may take the
// colours of the row before) gives every row as a shader made for it alone:
// for a linear gradient along x, one turned so that it changes down the
// rows, and kinds whose value depends on v; spans starting at the same
// column and shorter than the row before take part too.
TEST(GfxGradient, RowsShadedInTurnMatchRowsShadedAlone)
{
    struct Case {
        int kind;
        KXGfxTransform space;
    } cases[] = {
        {0, {255, 0, 0, 255, 0, 0}},
        {0, {180, 180, -180, 180, 100, 0}},
        {1, {255, 0, 0, 255, 100, 100}},
        {3, {255, 0, 0, 255, 100, 100}},
    };
    const Ramp ramp = {{0, 0.4f, 1}, {0xFF000000u, 0x80402010u, 0xFFFFFFFFu}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        KXGfxGradient *gradient = nullptr;
        ASSERT_TRUE(KXGfxGradientCreate(c.kind, ramp.offsets.data(), ramp.colors.data(), 3, false, false, 1, c.space, 0,
                                        &gradient));
        KXGfxLegacyGradientShader *shader = nullptr;
        ASSERT_TRUE(KXGfxLegacyGradientShaderCreate(gradient, 0, 0, 600, 600, &shader));
        KXGfxGradientRelease(gradient);
        ASSERT_TRUE(shader->SetContext({1, 0, 0, 1, 0, 0}));
        for (int32_t y = 0; y < 200; y += 7) {
            for (int32_t count : {120, 60}) {
                std::vector<uint32_t> row(size_t(count), 0xDEADBEEFu);
                shader->ShadeSpan(30, y, row.data(), count);
                ASSERT_EQ(row, ShadeRow(c.kind, ramp, false, false, 1, 0, 30, y, count, c.space)) << "row " << y;
            }
        }
        delete shader;
    }
}

TEST(GfxGradient, StopsAndColours)
{
    // A at 0, B and C at 0.5, D at 1: 32767 is still in A-B at weight 254;
    // 32768 is exactly C.
    Ramp ramp = {{0, 0.5f, 0.5f, 1}, {0xFF000000u, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu}};
    KXGfxGradient *gradient;
    ASSERT_TRUE(KXGfxGradientCreate(0, ramp.offsets.data(), ramp.colors.data(), 4, false, false, 1,
                                    {255, 0, 0, 255, 0, 0}, 0, &gradient));
    KXGfxGradientSpanRecord *record = KXGfxLegacyGradientBuildRamp(gradient, {0, 0, 10, 10}, {1, 0, 0, 1, 0, 0});
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->ramp[1].offset, 32767);
    uint32_t cursor = 0;
    uint32_t c = KXGfxLegacyGradientColor(record, 32767, &cursor);
    EXPECT_EQ(c, 0xFF000000u | ((254u * 255 + 128 + ((254u * 255 + 128) >> 8)) >> 8) << 16);
    cursor = 0;
    EXPECT_EQ(KXGfxLegacyGradientColor(record, 32768, &cursor), 0xFF00FF00u);
    EXPECT_EQ(record->du_dx, 257);
    EXPECT_EQ(record->row_u, 128);
    EXPECT_EQ(record->ramp[0].slope, 0xFF000000u / 32767);
    EXPECT_EQ(record->ramp[1].slope, 0xFF00u);
    delete record;
    KXGfxGradientRelease(gradient);

    std::vector<uint32_t> row = ShadeRow(0, {{0.3f}, {0xFF336699u}}, false, false, 1, 0, 0, 0, 300);
    for (uint32_t p : row)
        ASSERT_EQ(p, 0xFF336699u);
    // A transparent stop gives transparent pixels; a translucent one is
    // premultiplied.
    row = ShadeRow(0, {{0}, {0x00FFFFFFu}}, false, false, 1, 0, 0, 0, 4);
    EXPECT_EQ(row[0], 0u);
    row = ShadeRow(0, {{0}, {0x80FF4020u}}, false, false, 1, 0, 0, 0, 4);
    EXPECT_EQ(row[0], 0x80802010u);
}

TEST(GfxGradient, BadKindOrQualityFailsSetup)
{
    for (auto kq : {std::pair<int, int>{7, 0}, std::pair<int, int>{0, 4}, std::pair<int, int>{-1, 0}}) {
        KXGfxGradient *gradient;
        ASSERT_TRUE(KXGfxGradientCreate(kq.first, kBlackWhite.offsets.data(), kBlackWhite.colors.data(), 2, false,
                                        false, 1, {255, 0, 0, 255, 0, 0}, kq.second, &gradient));
        KXGfxLegacyGradientShader shader(gradient, {0, 0, 10, 10});
        EXPECT_FALSE(shader.SetContext({1, 0, 0, 1, 0, 0}));
        uint32_t pixel = 7;
        shader.ShadeSpan(0, 0, &pixel, 1);
        EXPECT_EQ(pixel, 7u);
        KXGfxGradientRelease(gradient);
    }
}

TEST(GfxGradient, SingularTransformTakesValueZero)
{
    std::vector<uint32_t> row = ShadeRow(0, kBlackWhite, false, false, 1, 0, 0, 0, 10, {0, 0, 0, 0, 0, 0});
    for (uint32_t p : row)
        EXPECT_EQ(p, 0xFF000000u);
}

} // namespace
