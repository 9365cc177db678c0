/*
 * Checks colour conversion to sRGB, from the matrix arithmetic up to whole images decoded by the
 * engine. The image tests build a profile with lcms2, write a colour ramp into a PNG or JPEG that
 * describes the same colours, and compare the engine's pixels with what lcms2 makes of the ramp.
 * Other cases cover descriptions that call for no conversion or can't be used. The tests that need
 * a display share a fixture that puts its own into the global KXdisplay and restores the former
 * one afterwards.
 */
#include "platform/windows/win_colormanage.h"

#include "media/med_colorspace.h"
#include "media/med_png.h"
#include "platform/windows/win_display.h"

#include "tests/support/image_stream.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cmath>
#include <vector>

namespace {

using kxtest::Bytes;
using kxtest::Pixels;

TEST(ColorMatrixTest, SrgbChromaticities)
{
    const float white[2] = {0.3127f, 0.3290f}, red[2] = {0.64f, 0.33f}, green[2] = {0.30f, 0.60f},
                blue[2] = {0.15f, 0.06f};
    KXColorVector w;
    KXColorMatrix m;
    // The matrix is stored row by row and turns linear RGB into XYZ: rows are X, Y, Z and columns
    // red, green, blue. So element 1 is the X of green and element 4 its Y.
    ASSERT_TRUE(KXColorMatrixFromChromaticities(white, red, green, blue, &w, &m));
    EXPECT_NEAR(m.m[0], 0.4124, 1e-3);
    EXPECT_NEAR(m.m[1], 0.3576, 1e-3);
    EXPECT_NEAR(m.m[2], 0.1805, 1e-3);
    EXPECT_NEAR(m.m[4], 0.7152, 1e-3);
    // White is scaled to Y = 1: X is 0.3127 / 0.3290 = 0.9505 and Z is (1 - 0.3127 - 0.3290) /
    // 0.3290 = 1.0891.
    EXPECT_NEAR(w.x, 0.9505, 1e-3);
    EXPECT_NEAR(w.y, 1.0, 1e-6);
    EXPECT_NEAR(w.z, 1.0891, 1e-3);
    // Full red, green and blue together must give white, so each row adds up to one component of
    // it.
    const float sums[3] = {w.x, w.y, w.z};
    for (int row = 0; row < 3; row++)
        EXPECT_NEAR(m.m[row * 3] + m.m[row * 3 + 1] + m.m[row * 3 + 2], sums[row], 1e-5);
    KXColorMatrix inverse;
    ASSERT_TRUE(KXColorMatrixInvert(m, &inverse));
    KXColorVector back;
    // Taking white back through the inverse must give full red, green and blue.
    KXColorMatrixApply(&back, inverse, w);
    EXPECT_NEAR(back.x, 1.0, 1e-5);
    EXPECT_NEAR(back.z, 1.0, 1e-5);
    // Collinear primaries cannot be inverted; the outputs stay as they were.
    KXColorVector untouched = {7, 7, 7};
    // Red stands in for green as well, which makes two columns equal and the matrix singular.
    EXPECT_FALSE(KXColorMatrixFromChromaticities(white, red, red, blue, &untouched, &m));
    EXPECT_EQ(untouched.x, 7.0f);
}

class ColorManagementTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = KXdisplay;
        KXdisplay = &display;
    }
    void TearDown() override { KXdisplay = saved; }
    // The engine's own display, which makes the loaders' colour transforms.
    KXDisplay display;
    KXDisplay *saved = nullptr;
};

// Samples of a ramp, and the same samples converted by lcms2 by hand from
// the given profile to sRGB.
void RampThroughLcms(cmsHPROFILE source, std::vector<uint8_t> *samples, std::vector<uint32_t> *expected)
{
    // The three channels run at different rates and in different directions, so swapped channels
    // would show. At i = 15 they are 255, 60 and 75, still within a byte.
    for (int i = 0; i < 16; i++)
        samples->insert(samples->end(), {uint8_t(i * 17), uint8_t(255 - i * 13), uint8_t(i * 5)});
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    // The caller keeps the source profile and closes it; only the sRGB profile and the transform
    // are released here.
    cmsHTRANSFORM t = cmsCreateTransform(source, TYPE_RGB_8, srgb, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    ASSERT_NE(t, nullptr);
    std::vector<uint8_t> out(samples->size());
    cmsDoTransform(t, samples->data(), out.data(), 16);
    for (int i = 0; i < 16; i++)
        expected->push_back(kxtest::Argb(255, out[i * 3], out[i * 3 + 1], out[i * 3 + 2]));
    cmsDeleteTransform(t);
    cmsCloseProfile(srgb);
}

// Two separate calculations may round differently, so each byte, alpha included, may be off by 1.
// The bytes are made signed before the subtraction, or a negative difference would wrap around.
bool Near(uint32_t a, uint32_t b)
{
    for (int s = 0; s < 32; s += 8)
        if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > 1)
            return false;
    return true;
}

TEST_F(ColorManagementTest, PngWithAnIccProfile)
{
    cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    // The primaries and white are those of sRGB, so only the linear tone curve sets this profile
    // apart and makes the conversion visible.
    cmsToneCurve *linear = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve *curves[3] = {linear, linear, linear};
    cmsHPROFILE profile = cmsCreateRGBProfile(&d65, &primaries, curves);
    cmsFreeToneCurve(linear);
    cmsUInt32Number size = 0;
    // The first call, without a buffer, only asks for the size; the second fills the buffer.
    ASSERT_TRUE(cmsSaveProfileToMem(profile, nullptr, &size));
    Bytes icc(size);
    ASSERT_TRUE(cmsSaveProfileToMem(profile, icc.data(), &size));
    kxtest::PngSpec spec;
    spec.width = 16, spec.height = 1, spec.color_type = 2, spec.icc = icc;
    std::vector<uint32_t> expected;
    // This also fills the samples of the PNG, so it has to come before the file is written, and
    // before the profile is closed.
    RampThroughLcms(profile, &spec.samples, &expected);
    cmsCloseProfile(profile);
    Pixels pixels;
    ASSERT_TRUE(kxtest::EngineDecode(kxtest::PngWrite(spec), &pixels));
    for (int i = 0; i < 16; i++)
        EXPECT_TRUE(Near(pixels.words[size_t(i)], expected[size_t(i)])) << i << std::hex << " " << pixels.words[size_t(i)]
                                                                       << " " << expected[size_t(i)];
    // Sample 3 was written as 51, 255 - 39 = 216, 15. Finding it unchanged would mean that the
    // profile had been ignored.
    EXPECT_NE(pixels.words[3], kxtest::Argb(255, 51, 255 - 39, 15));  // it was converted
}

TEST_F(ColorManagementTest, PngWithChromaticitiesAndGamma)
{
    // White, red, green and blue, each as x and y, in the order of the PNG cHRM chunk.
    const double chrm[8] = {0.3127, 0.3290, 0.70, 0.29, 0.21, 0.71, 0.15, 0.06};  // wide primaries
    kxtest::PngSpec spec;
    // PNG stores the exponent used for encoding, 1 / 1.8, while lcms2 below takes the one for
    // decoding, 1.8.
    spec.width = 16, spec.height = 1, spec.color_type = 2, spec.chrm = true, spec.gamma = 1.0 / 1.8;
    std::copy(chrm, chrm + 8, spec.chrm_values);
    cmsCIExyY white = {chrm[0], chrm[1], 1.0};
    cmsCIExyYTRIPLE primaries = {{chrm[2], chrm[3], 1.0}, {chrm[4], chrm[5], 1.0}, {chrm[6], chrm[7], 1.0}};
    cmsToneCurve *curve = cmsBuildGamma(nullptr, 1.8);
    cmsToneCurve *curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    std::vector<uint32_t> expected;
    RampThroughLcms(profile, &spec.samples, &expected);
    cmsCloseProfile(profile);
    Pixels pixels;
    ASSERT_TRUE(kxtest::EngineDecode(kxtest::PngWrite(spec), &pixels));
    for (int i = 0; i < 16; i++)
        EXPECT_TRUE(Near(pixels.words[size_t(i)], expected[size_t(i)])) << i;
}

// A JPEG whose ICC profile (wide primaries, gamma 1.8) travels in an APP2
// marker: the engine's pixels are libjpeg's own decoding put through lcms2.
TEST_F(ColorManagementTest, JpegWithAnIccProfile)
{
    cmsCIExyY white = {0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE primaries = {{0.70, 0.29, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve *curve = cmsBuildGamma(nullptr, 1.8);
    cmsToneCurve *curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    cmsUInt32Number size = 0;
    ASSERT_TRUE(cmsSaveProfileToMem(profile, nullptr, &size));
    // An ICC marker starts with 14 bytes: the name with its closing zero, then the number of this
    // piece and the count of pieces, here 1 of 1. The profile is written directly after them.
    Bytes marker = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1, 1};
    marker.resize(14 + size);
    ASSERT_TRUE(cmsSaveProfileToMem(profile, marker.data() + 14, &size));
    // Sixteen flat blocks of 8 x 8 pixels along a ramp.
    kxtest::JpegSpec spec;
    // JPEG compresses in blocks of 8 x 8, so blocks of one colour at quality 100 lose very little.
    spec.width = 128, spec.height = 8, spec.quality = 100;
    for (uint32_t y = 0; y < 8; y++)
        for (uint32_t x = 0; x < 128; x++)
            spec.samples.insert(spec.samples.end(), {uint8_t(x / 8 * 17), uint8_t(255 - x / 8 * 13), uint8_t(x / 8 * 5)});
    spec.markers = {{0xE2, marker}};
    Bytes file = kxtest::JpegWrite(spec);
    // The expected values start from libjpeg's decoding and not from the samples, which keeps the
    // loss of JPEG itself out of the comparison.
    Pixels plain, engine;
    ASSERT_TRUE(kxtest::JpegRead(file, &plain, nullptr));
    ASSERT_TRUE(kxtest::EngineDecode(file, &engine));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    // A pixel word 0xAARRGGBB lies in memory as blue, green, red, alpha on a little-endian
    // machine. Both formats have the same size, so the words can be converted in place.
    cmsHTRANSFORM t = cmsCreateTransform(profile, TYPE_BGRA_8, srgb, TYPE_BGRA_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    ASSERT_NE(t, nullptr);
    std::vector<uint32_t> expected = plain.words;
    cmsDoTransform(t, expected.data(), expected.data(), cmsUInt32Number(expected.size()));
    cmsDeleteTransform(t);
    cmsCloseProfile(srgb);
    cmsCloseProfile(profile);
    ASSERT_EQ(engine.words.size(), expected.size());
    size_t changed = 0;
    for (size_t i = 0; i < expected.size(); i++) {
        // lcms2 doesn't carry alpha over unless asked to, so it is set to opaque before comparing.
        EXPECT_TRUE(Near(engine.words[i], expected[i] | 0xFF000000u)) << i << std::hex << " " << engine.words[i];
        // Some colours may come out the same after conversion, so the test asks for more than half
        // to differ and not for all.
        changed += engine.words[i] != plain.words[i];
    }
    EXPECT_GT(changed, expected.size() / 2);  // it was converted
}

TEST_F(ColorManagementTest, SrgbChunkAndBadDescriptions)
{
    KXColorSpaceInfo srgb = {};
    srgb.kind = KXcolorspacesrgb;
    KXColorTransform *t = KXColorTransformCreate(srgb);
    ASSERT_NE(t, nullptr);
    // For sRGB there is a transform object but no handle in it, as nothing needs converting.
    // Applying it answers false and leaves the pixel alone.
    EXPECT_EQ(t->handle, nullptr);
    KXBitmap *bitmap;
    ASSERT_TRUE(KXBitmapCreate(1, 1, &bitmap));
    KXBitmapFill(bitmap, 0xFF123456);
    EXPECT_FALSE(KXColorTransformApply(t, bitmap));
    EXPECT_EQ(KXBitmapGetPixel(bitmap, 0, 0), 0xFF123456u);
    KXColorTransformDestroy(t);
    KXBitmapDestroy(bitmap);

    KXColorSpaceInfo bad = {};
    bad.kind = KXcolorspacecalibrated;
    bad.calibrated = {0.3127, 0.3290, 0.64, 0.33, 0.64, 0.33, 0.15, 0.06, 0.45};  // red = green
    EXPECT_EQ(KXColorTransformCreate(bad), nullptr);
    // White is scaled by dividing by its y, so a y of 0 can't be used.
    bad.calibrated = {0.3127, 0.0, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.45};  // white y 0
    EXPECT_EQ(KXColorTransformCreate(bad), nullptr);
    KXColorSpaceInfo junk = {};
    junk.kind = KXcolorspaceicc;
    // The remaining bytes are zero, and 16 bytes are fewer than the 128 of an ICC header.
    const uint8_t bytes[16] = {1, 2, 3};
    junk.icc.data = bytes;
    junk.icc.length = 16;
    EXPECT_EQ(KXColorTransformCreate(junk), nullptr);

    // A PNG with an sRGB chunk keeps its pixels as decoded.
    kxtest::PngSpec spec;
    spec.width = 1, spec.height = 1, spec.color_type = 2, spec.srgb_intent = 0, spec.samples = {10, 128, 250};
    Pixels pixels;
    ASSERT_TRUE(kxtest::EngineDecode(kxtest::PngWrite(spec), &pixels));
    // Compared exactly, without the tolerance of 1, since no arithmetic should touch these values.
    EXPECT_EQ(pixels.words[0], kxtest::Argb(255, 10, 128, 250));
}

}  // namespace
