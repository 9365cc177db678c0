#include "graphics/pixels/pix_gradientraster.h"

#include "graphics/draw/drw_gradientfill.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A record with two stops; the step factor is the one the record keeps.
struct Gradient {
    KXGradientStop stops[2];
    KXGradientFill record;
    Gradient(uint32_t kind, uint32_t quality, uint32_t from, uint32_t to)
        : stops{{0, from, from, 0xFF000000u / 65535}, {65535, to, to, 0}}, record()
    {
        record.flags = kind | quality << 4;
        record.repeat = 1;
        record.stopCount = 2;
        record.origin = {0, 0};
        record.primary = {255, 0};
        record.secondary = {0, 255};
        record.ramp = stops;
    }
};

// Runs one row of columns [first, end) over a destination all `fill`.
std::vector<uint32_t> Row(const KXGradientFill &g, int32_t first, int32_t end, uint32_t fill, uint8_t coverage)
{
    std::vector<uint32_t> pixels(size_t(end - first), fill);
    std::vector<uint8_t> cover(pixels.size(), coverage);
    KXGradientFillSpanRecord *r = KXGradientFillSpanSetup(g, {int16_t(first), 0, uint16_t(end - first), 1});
    EXPECT_NE(r, nullptr);
    if (r == nullptr)
        return pixels;
    r->destination = pixels.data() - first;
    r->destination_stride = int32_t(pixels.size());
    r->advance_rows(r, 0);
    r->span(r, first, end, cover.data());
    r->release(r);
    return pixels;
}

TEST(GradientRaster, LinearBlackToWhiteRow)
{
    Gradient g(3, 0, 0xFF000000u, 0xFFFFFFFFu);
    std::vector<uint32_t> row = Row(g.record, -5, 300, 0, 255);
    for (int32_t x = -5; x < 300; x++) {
        uint32_t c = x < 0 ? 0 : x > 254 ? 255 : uint32_t(x);
        EXPECT_EQ(row[size_t(x + 5)], 0xFF000000u | c << 16 | c << 8 | c) << "column " << x;
    }
}

// A rectangle filled row after row through one record gives every row as a
// record set up for that row alone would: a linear gradient (whose rows
// repeat), a radial one and a linear one turned so that it changes down the
// rows.
TEST(GradientRaster, RowsFilledInTurnMatchRowsFilledAlone)
{
    const int32_t width = 90, height = 40;
    for (uint32_t kind : {3u, 4u, 5u}) {
        Gradient g(kind == 5 ? 3 : kind, 0, 0xFF000000u, 0xFFFFFFFFu);
        if (kind == 5)
            g.record.primary = {180, 180};  // turned by 45 degrees
        std::vector<uint32_t> pixels(size_t(width) * height, 0);
        std::vector<uint8_t> cover(size_t(width), 255);
        KXGradientFillSpanRecord *r = KXGradientFillSpanSetup(g.record, {0, 0, uint16_t(width), uint16_t(height)});
        ASSERT_NE(r, nullptr);
        r->destination = pixels.data();
        r->destination_stride = width;
        r->advance_rows(r, 0);
        for (int32_t y = 0; y < height; y++) {
            r->span(r, 0, width, cover.data());
            r->advance_rows(r, 1);
        }
        r->release(r);
        for (int32_t y = 0; y < height; y++) {
            std::vector<uint32_t> alone(size_t(width), 0);
            KXGradientFillSpanRecord *one = KXGradientFillSpanSetup(g.record, {0, 0, uint16_t(width), uint16_t(height)});
            ASSERT_NE(one, nullptr);
            one->destination = alone.data();
            one->destination_stride = 0;
            one->advance_rows(one, y);
            one->span(one, 0, width, cover.data());
            one->release(one);
            ASSERT_EQ(std::vector<uint32_t>(pixels.begin() + y * width, pixels.begin() + (y + 1) * width), alone)
                << "kind " << kind << " row " << y;
        }
    }
}

TEST(GradientRaster, CoverageBlendsWithTheDestination)
{
    for (uint32_t quality : {0u, 1u}) {
        Gradient grey(3, quality, 0xFF808080u, 0xFF808080u);
        EXPECT_EQ(Row(grey.record, 0, 4, 0xFF123456u, 0), std::vector<uint32_t>(4, 0xFF123456u)) << quality;
        EXPECT_EQ(Row(grey.record, 0, 4, 0xFF123456u, 255), std::vector<uint32_t>(4, 0xFF808080u)) << quality;
        // a = 128: the colour contributes round(0x80 * 128 / 255) = 64, the
        // black destination 0 and its alpha round(255 * 127 / 255) = 127.
        EXPECT_EQ(Row(grey.record, 0, 4, 0xFF000000u, 128), std::vector<uint32_t>(4, 0xFF404040u)) << quality;
    }
    // A translucent colour at full coverage: a = 128 over white.
    Gradient half(3, 0, 0x80000000u, 0x80000000u);
    EXPECT_EQ(Row(half.record, 0, 2, 0xFFFFFFFFu, 255), std::vector<uint32_t>(2, 0xFF7F7F7Fu));
}

TEST(GradientRaster, SupersampledAveragesFourSamples)
{
    // Along a 1-pixel-wide ramp the four sub-samples of a pixel straddle
    // two ramp positions; the result lies between its plain neighbours.
    Gradient g(3, 1, 0xFF000000u, 0xFFFFFFFFu);
    g.record.primary = {8, 0};
    std::vector<uint32_t> row = Row(g.record, 0, 10, 0, 255);
    for (int x = 1; x < 8; x++)
        EXPECT_GT(row[size_t(x)] & 0xFF, row[size_t(x - 1)] & 0xFF) << x;
    EXPECT_EQ(row[9], 0xFFFFFFFFu);
}

TEST(GradientRaster, UnsupportedQualityAndKind)
{
    Gradient q2(3, 2, 0xFF000000u, 0xFFFFFFFFu);
    EXPECT_EQ(KXGradientFillSpanSetup(q2.record, {0, 0, 4, 1}), nullptr);
    Gradient none(0, 0, 0xFF000000u, 0xFFFFFFFFu);
    EXPECT_EQ(KXGradientFillSpanSetup(none.record, {0, 0, 4, 1}), nullptr);
    Gradient k10(10, 0, 0xFF000000u, 0xFFFFFFFFu);
    EXPECT_EQ(KXGradientFillSpanSetup(k10.record, {0, 0, 4, 1}), nullptr);
}

TEST(GradientRaster, ByteFormRoundTrip)
{
    Gradient g(5, 1, 0x80102030u, 0xFFA0B0C0u);
    g.record.flags |= KXgradientmirror;
    g.record.repeat = 3;
    g.record.origin = {-2, 7};
    g.stops[1].offset = 40000;
    uint8_t *bytes = nullptr;
    size_t size = 0;
    ASSERT_TRUE(KXGradientFillToBuffer(g.record, &bytes, &size));
    const std::vector<uint8_t> expected = {
        0x56, 3, 2, 0xFF, 0xFE, 0, 7, 0, 255, 0, 0, 0, 0, 0, 255,  // conical, good, mirror; points
        0, 0, 0x80, 0x10, 0x20, 0x30, 0x9C, 0x40, 0xFF, 0xA0, 0xB0, 0xC0,
    };
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + size), expected);

    KXGradientFill back = {};
    EXPECT_EQ(KXGradientFillFromBuffer(&back, bytes, size - 1), 0u);  // one byte short
    EXPECT_EQ(back.ramp, nullptr);
    ASSERT_EQ(KXGradientFillFromBuffer(&back, bytes, size), size);
    EXPECT_EQ(back.flags, g.record.flags);
    EXPECT_EQ(back.repeat, 3);
    EXPECT_EQ(back.origin.x, -2);
    EXPECT_EQ(back.secondary.y, 255);
    ASSERT_EQ(back.stopCount, 2);
    EXPECT_EQ(back.ramp[1].offset, 40000u);
    EXPECT_EQ(back.ramp[0].color, 0x80102030u);
    EXPECT_EQ(back.ramp[0].color2, 0x80102030u);
    EXPECT_EQ(back.ramp[0].step, 0xFF000000u / 40000);
    delete[] back.ramp;
    delete[] bytes;
}

} // namespace
