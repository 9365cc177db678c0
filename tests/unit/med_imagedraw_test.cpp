// Drawing an image on its card: a card of a headless stack is drawn into a
// pixel buffer and read back. The pictures are written and decoded by
// libpng and libjpeg on the test side; what the card shows is compared
// with those decoded pixels composed over the card's background by hand.
#include "media/med_image.h"

#include "media/med_imagerep.h"
#include "objects/obj_card.h"
#include "objects/obj_deletion.h"
#include "objects/obj_properties.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_names.h"
#include "platform/windows/win_display.h"
#include "tests/support/card_stack.h"
#include "tests/support/draw_pixels.h"
#include "tests/support/image_files.h"
#include "tests/support/image_stream.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/script_runtime.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using kxtest::Bytes;
using kxtest::Pixels;

const uint32_t kCardWidth = 64, kCardHeight = 48;
const uint32_t kUntouched = 0xFF102030;

// Straight RGBA samples of a picture with square blocks of pixels, each a
// colour of its own; with alpha, the blocks' alpha varies too.
Bytes BlockSamples(uint32_t w, uint32_t h, bool alpha, uint32_t block = 4)
{
    Bytes samples;
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++) {
            uint32_t bx = x / block, by = y / block;
            samples.push_back(uint8_t(40 + bx * 37));
            samples.push_back(uint8_t(200 - by * 29));
            samples.push_back(uint8_t((bx * 53 + by * 71) & 0xFF));
            samples.push_back(alpha ? uint8_t(255 - ((bx + by) % 4) * 60) : 255);
        }
    return samples;
}

Bytes Png(uint32_t w, uint32_t h, bool alpha, uint32_t block = 4)
{
    kxtest::PngSpec spec;
    spec.width = w;
    spec.height = h;
    spec.samples = BlockSamples(w, h, alpha, block);
    return kxtest::PngWrite(spec);
}

Bytes Jpeg(uint32_t w, uint32_t h)
{
    kxtest::JpegSpec spec;
    spec.width = w;
    spec.height = h;
    Bytes rgba = BlockSamples(w, h, false);
    for (size_t i = 0; i < rgba.size(); i += 4)
        spec.samples.insert(spec.samples.end(), rgba.begin() + long(i), rgba.begin() + long(i) + 3);
    return kxtest::JpegWrite(spec);
}

Pixels Decode(const Bytes &bytes)
{
    Pixels pixels;
    kxtest::JpegInfo info;
    bool ok = bytes.size() > 4 && bytes[1] == 'P' ? kxtest::PngRead(bytes, &pixels)
                                                   : kxtest::JpegRead(bytes, &pixels, &info);
    EXPECT_TRUE(ok);
    return pixels;
}

// A straight pixel composed over an opaque one at an opacity of 0..255.
uint32_t Over(uint32_t source, uint32_t under, uint32_t opacity)
{
    uint32_t a = ((source >> 24) * opacity + 127) / 255;
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
        uint32_t s = (source >> shift) & 0xFF, d = (under >> shift) & 0xFF;
        out |= ((s * a + d * (255 - a) + 127) / 255) << shift;
    }
    return out;
}

class ImageDraw : public KXDrawPixelTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(kxtest::ScriptRuntimeStart(&log));
        KXImageRepCacheInitialize();
        display = new KXDisplay;
        KXdisplay = display;
        stack = new KXStack;
        stack->SetName("main");
        stack->id = 100;
        card = kxtest::MakeCard(stack, 1);
        card->rect = KXRectangle{0, 0, uint16_t(kCardWidth), uint16_t(kCardHeight)};
        image = kxtest::PlaceControl(new KXImage, 10, "picture", stack, KXRectangle{8, 6, 20, 16});
        stack->AddControl(image);
        kxtest::ShowOnCard(card, image);
        stack->currentCard = card;
        KXdefaultstack = stack;
        image->owner = card;
        image->flags |= KXobjectflagvisible;
        image->Open();
    }
    void TearDown() override
    {
        image->Close();
        KXDeletionPoolDrain();
        delete stack;
        delete display;
        KXdisplay = nullptr;
        KXdefaultstack = nullptr;
        kxtest::ScriptRuntimeStop();
        KXDrawPixelTest::TearDown();
    }
    // The card drawn over the dirty area into a buffer that starts out
    // kUntouched.
    void DrawCard(KXRectangle dirty)
    {
        MakeDC(int(kCardWidth), int(kCardHeight), kUntouched);
        card->Draw(dc, dirty);
    }
    uint32_t Background() const { return display->GetBackground().pixel | 0xFF000000u; }

    KXVariable *log = nullptr;
    KXDisplay *display = nullptr;
    KXStack *stack = nullptr;
    KXCard *card = nullptr;
    KXImage *image = nullptr;
};

TEST_F(ImageDraw, TheCardShowsTheDecodedPixelsOverItsBackground)
{
    struct Case {
        const char *what;
        Bytes file;
        uint8_t blendLevel;  // opacity percentage
        KXRectangle place;
        KXRectangle dirty;
        int tolerance;
    };
    const KXRectangle whole = {0, 0, uint16_t(kCardWidth), uint16_t(kCardHeight)};
    const Case cases[] = {
        {"opaque png", Png(20, 16, false), 100, {8, 6, 20, 16}, whole, 0},
        {"png with alpha", Png(20, 16, true), 100, {8, 6, 20, 16}, whole, 1},
        {"half opacity", Png(20, 16, false), 50, {8, 6, 20, 16}, whole, 1},
        {"alpha and opacity", Png(20, 16, true), 70, {30, 20, 20, 16}, whole, 1},
        {"jpeg", Jpeg(24, 16), 100, {3, 9, 24, 16}, whole, 0},
        {"a part of the card", Png(20, 16, false), 100, {8, 6, 20, 16}, {12, 0, 10, 14}, 0},
        {"partly off the card", Png(20, 16, true), 100, {52, 40, 20, 16}, whole, 1},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(image->SetEncodedData(c.file.data(), uint32_t(c.file.size())));
        image->blendLevel = c.blendLevel;
        image->rect = c.place;
        Pixels picture = Decode(c.file);
        ASSERT_EQ(picture.width, c.place.width);
        DrawCard(c.dirty);
        uint32_t opacity = uint32_t(c.blendLevel) * 255 / 100;
        for (int y = 0; y < int(kCardHeight); y++)
            for (int x = 0; x < int(kCardWidth); x++) {
                bool dirty = KXRectangleContainsPoint(c.dirty, x, y);
                bool inside = KXRectangleContainsPoint(c.place, x, y);
                uint32_t expected = kUntouched;
                if (dirty && inside) {
                    uint32_t px = uint32_t(x - c.place.x), py = uint32_t(y - c.place.y);
                    expected = Over(picture.words[py * picture.width + px], Background(), opacity);
                } else if (dirty) {
                    expected = Background();
                }
                std::string where = std::string(c.what) + " at " + std::to_string(x) + "," + std::to_string(y);
                KXExpectPixelNear(At(x, y), expected, c.tolerance, where.c_str());
                if (::testing::Test::HasFailure())
                    return;
            }
    }
}

TEST_F(ImageDraw, AScaledPictureFillsTheControl)
{
    // Twice the natural size at each quality: the middle of every 16 by 16
    // block is the picture's 8 by 8 block, whatever the filter does near
    // the block's edges; the control's last column is the picture's last.
    // The resampled copy of the best quality rounds within 1.
    Bytes file = Png(24, 16, false, 8);
    ASSERT_TRUE(image->SetEncodedData(file.data(), uint32_t(file.size())));
    Pixels picture = Decode(file);
    for (uint8_t quality : {0, 1, 2}) {
        std::string what = "quality " + std::to_string(quality);
        image->resizeQuality = quality;
        image->flags |= KXcontrolflaglockloc;
        image->rect = KXRectangle{4, 4, 48, 32};
        DrawCard(KXRectangle{0, 0, uint16_t(kCardWidth), uint16_t(kCardHeight)});
        for (uint32_t by = 0; by < 2; by++)
            for (uint32_t bx = 0; bx < 3; bx++) {
                uint32_t expected = picture.words[(by * 8 + 3) * picture.width + bx * 8 + 3];
                for (int d : {6, 7, 8, 9})
                    KXExpectPixelNear(At(int(4 + bx * 16) + d, int(4 + by * 16) + d), expected, quality == 2 ? 1 : 0,
                                      what.c_str());
            }
        EXPECT_EQ(At(52, 10), Background()) << what;
        KXExpectPixelNear(At(51, 10), picture.words[3 * picture.width + 23], quality == 2 ? 1 : 0, what.c_str());
    }
}

TEST_F(ImageDraw, HiddenClosedAndUnreadableImagesLeaveTheBackground)
{
    struct Case {
        const char *what;
        bool visible;
        bool open;
        bool readable;
    };
    const Case cases[] = {
        {"hidden", false, true, true},
        {"closed", true, false, true},
        {"unreadable bytes", true, true, false},
    };
    Bytes good = Png(20, 16, false);
    const std::string text = "no picture format starts like this";
    Bytes bad(text.begin(), text.end());
    for (const Case &c : cases) {
        const Bytes &file = c.readable ? good : bad;
        ASSERT_TRUE(image->SetEncodedData(file.data(), uint32_t(file.size())));
        image->rect = KXRectangle{8, 6, 20, 16};
        if (!c.visible)
            image->flags &= ~KXobjectflagvisible;
        if (!c.open)
            image->Close();
        DrawCard(KXRectangle{0, 0, uint16_t(kCardWidth), uint16_t(kCardHeight)});
        // A picture that cannot be read shows the missing-picture box: every
        // other pixel of the control in the foreground colour (black here).
        uint32_t inked = 0, other = 0;
        for (int y = 0; y < int(kCardHeight); y++)
            for (int x = 0; x < int(kCardWidth); x++) {
                if (At(x, y) == 0xFF000000u && KXRectangleContainsPoint(image->rect, x, y))
                    inked++;
                else if (At(x, y) != Background())
                    other++;
            }
        EXPECT_EQ(inked, c.readable ? 0u : 20u * 16u / 2u) << c.what;
        EXPECT_EQ(other, 0u) << c.what;
        image->flags |= KXobjectflagvisible;
        if (!c.open)
            image->Open();
    }
}

TEST_F(ImageDraw, AnIconSitsInItsRectangleByItsGravity)
{
    // A 20 by 16 picture of 4 by 4 blocks placed in the rectangle at
    // (4, 4), 40 by 30, by each gravity: its corner blocks land where the
    // gravity puts the picture, and nothing is drawn outside that place.
    Bytes file = Png(20, 16, false);
    ASSERT_TRUE(image->SetEncodedData(file.data(), uint32_t(file.size())));
    image->rect = KXRectangle{50, 40, 20, 16};
    Pixels picture = Decode(file);
    const KXPoint origin = {4, 4}, size = {40, 30};
    const struct {
        uint8_t gravity;
        KXRectangle place;
    } cases[] = {
        {KXicongravityleft, {4, 11, 20, 16}},        {KXicongravitytop, {14, 4, 20, 16}},
        {KXicongravityright, {24, 11, 20, 16}},      {KXicongravitybottom, {14, 18, 20, 16}},
        {KXicongravitytopleft, {4, 4, 20, 16}},      {KXicongravitytopright, {24, 4, 20, 16}},
        {KXicongravitybottomleft, {4, 18, 20, 16}},  {KXicongravitybottomright, {24, 18, 20, 16}},
        {KXicongravitycenter, {14, 11, 20, 16}},     {KXicongravityresize, {4, 4, 40, 30}},
        {KXicongravityresizeaspect, {4, 4, 40, 30}}, {KXicongravityresizeaspectfill, {4, 4, 40, 30}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("gravity " + std::to_string(c.gravity));
        MakeDC(int(kCardWidth), int(kCardHeight), kUntouched);
        image->DrawIcon(dc, origin, size, c.gravity);
        int right = c.place.x + c.place.width - 1, bottom = c.place.y + c.place.height - 1;
        KXExpectPixelNear(At(c.place.x, c.place.y), picture.words[0] | 0xFF000000u, 1, "top left");
        KXExpectPixelNear(At(right, bottom), picture.words[picture.words.size() - 1] | 0xFF000000u, 1,
                          "bottom right");
        int outside = 0;
        for (int y = 0; y < int(kCardHeight); y++)
            for (int x = 0; x < int(kCardWidth); x++)
                if (!KXRectangleContainsPoint(c.place, x, y))
                    outside += At(x, y) != kUntouched;
        EXPECT_EQ(outside, 0);
    }
    // Codes outside 1 to 12 draw nothing; the context keeps its ink and
    // opacity; centred on a point, the picture keeps its own size.
    for (uint8_t gravity : {uint8_t(0), uint8_t(13)}) {
        MakeDC(int(kCardWidth), int(kCardHeight), kUntouched);
        dc->SetFunction(7);
        dc->SetOpacity(99);
        image->DrawIcon(dc, origin, size, gravity);
        EXPECT_EQ(dc->GetFunction(), 7);
        EXPECT_EQ(dc->GetOpacity(), 99);
        for (uint32_t word : pixels)
            ASSERT_EQ(word, kUntouched) << int(gravity);
    }
    MakeDC(int(kCardWidth), int(kCardHeight), kUntouched);
    image->DrawCentered(dc, 30, 20, true);
    KXExpectPixelNear(At(20, 12), picture.words[0] | 0xFF000000u, 1, "centred top left");
    KXExpectPixelNear(At(39, 27), picture.words[picture.words.size() - 1] | 0xFF000000u, 1, "centred bottom right");
    EXPECT_EQ(At(19, 12), kUntouched);
    EXPECT_EQ(At(40, 27), kUntouched);
    EXPECT_EQ(image->rect.x, 50);
}

TEST_F(ImageDraw, APointHitsOnlyWhereThePictureShows)
{
    // A 12 by 8 picture whose left third is fully transparent.
    kxtest::PngSpec spec;
    spec.width = 12;
    spec.height = 8;
    for (uint32_t y = 0; y < 8; y++)
        for (uint32_t x = 0; x < 12; x++) {
            spec.samples.insert(spec.samples.end(), {200, 30, 30});
            spec.samples.push_back(x < 4 ? 0 : 255);
        }
    Bytes file = kxtest::PngWrite(spec);
    ASSERT_TRUE(image->SetEncodedData(file.data(), uint32_t(file.size())));
    for (int scale : {1, 2}) {
        image->rect = KXRectangle{8, 6, uint16_t(12 * scale), uint16_t(8 * scale)};
        for (int y = 0; y < 8 * scale; y++)
            for (int x = -1; x <= 12 * scale; x++) {
                bool expected = x >= 0 && x < 12 * scale && x / scale >= 4;
                KXRectangle point = {int16_t(8 + x), int16_t(6 + y), 1, 1};
                ASSERT_EQ(image->HitTestRect(point), expected) << "scale " << scale << " at " << x << "," << y;
            }
        // An area meeting the control is a hit even over transparency; so
        // is a point of a selected image.
        EXPECT_TRUE(image->HitTestRect(KXRectangle{8, 6, 2, 2}));
        image->state |= KXobjectstateselected;
        EXPECT_TRUE(image->HitTestRect(KXRectangle{8, 6, 1, 1}));
        image->state &= ~KXobjectstateselected;
    }
}

TEST_F(ImageDraw, ABorderFramesTheControlOverThePicture)
{
    Bytes file = Png(20, 16, false);
    ASSERT_TRUE(image->SetEncodedData(file.data(), uint32_t(file.size())));
    image->rect = KXRectangle{8, 6, 20, 16};
    image->flags |= 0x20;
    image->flags &= ~KXcontrolflag3d;
    image->borderWidth = 2;
    ASSERT_TRUE(image->SetColorProp(KXslotborder, KXStringRef{"0,0,255", 7}));
    Pixels picture = Decode(file);
    DrawCard(KXRectangle{0, 0, uint16_t(kCardWidth), uint16_t(kCardHeight)});
    for (int d = 0; d < 2; d++) {
        EXPECT_EQ(At(8 + d, 12), 0xFF0000FFu) << d;
        EXPECT_EQ(At(27 - d, 12), 0xFF0000FFu) << d;
        EXPECT_EQ(At(15, 6 + d), 0xFF0000FFu) << d;
        EXPECT_EQ(At(15, 21 - d), 0xFF0000FFu) << d;
    }
    KXExpectPixelNear(At(10, 8), picture.words[2 * 20 + 2] | 0xFF000000u, 0, "inside the border");
    EXPECT_EQ(At(7, 12), Background());
    image->flags &= ~0x20u;
}

TEST_F(ImageDraw, AnAnimationKeepsItsFrameWhileItsStackPlaysAnEffect)
{
    // Four frames; each row asks for a frame with or without an effect
    // running and says which frame shows afterwards.
    Bytes gif = kxtest::GifOfSolidFrames(4, {10, 10, 10, 10});
    ASSERT_TRUE(image->SetEncodedData(gif.data(), uint32_t(gif.size())));
    struct Case {
        bool effect;
        int32_t asked;
        int16_t shown;
    };
    const Case cases[] = {{false, 2, 2}, {true, 3, 2}, {true, 0, 2}, {false, 3, 3}, {true, 1, 3}, {false, 1, 1}};
    for (const Case &c : cases) {
        stack->effectInProgress = c.effect;
        image->SetCurrentFrame(c.asked);
        EXPECT_EQ(image->currentFrame, c.shown) << c.asked << (c.effect ? " during an effect" : "");
    }
    // The animation's own steps wait too.
    image->repeatCounter = -1;
    stack->effectInProgress = true;
    image->HandleTimer(KXnameinternal, nullptr);
    EXPECT_EQ(image->currentFrame, 1);
    stack->effectInProgress = false;
    image->HandleTimer(KXnameinternal, nullptr);
    EXPECT_EQ(image->currentFrame, 2);
}

// Files of one picture in two densities in a folder of their own: the
// plain name solid red, 8 by 6, and the "@2x" one solid blue, 16 by 12.
class ImageDensity : public ImageDraw {
protected:
    void SetUp() override
    {
        ImageDraw::SetUp();
        folder = kxtest::ScratchFolderMake("kximagedensity");
        ASSERT_FALSE(folder.empty());
        Write(folder + "/pic.png", Solid(8, 6, 0xFF, 0, 0));
        Write(folder + "/pic@2x.png", Solid(16, 12, 0, 0, 0xFF));
    }
    void TearDown() override
    {
        kxtest::ScratchFolderRemove(folder);
        ImageDraw::TearDown();
    }
    static Bytes Solid(uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b)
    {
        kxtest::PngSpec spec;
        spec.width = w;
        spec.height = h;
        for (uint32_t i = 0; i < w * h; i++)
            spec.samples.insert(spec.samples.end(), {r, g, b, 255});
        return kxtest::PngWrite(spec);
    }
    static void Write(const std::string &path, const Bytes &bytes)
    {
        FILE *file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
        std::fclose(file);
    }
    std::string folder;
};

TEST_F(ImageDensity, TheStackScaleChoosesTheVariant)
{
    // The frame the image asks for at its stack's density: the variant
    // with the smallest density not below it, else the largest.
    const std::string name = folder + "/pic.png";
    bool found = false;
    ASSERT_TRUE(image->SetFileName(name.c_str(), &found));
    ASSERT_TRUE(found);
    struct Case {
        double scale;
        uint32_t width;  // of the frame handed out
        uint32_t pixel;
    };
    const Case cases[] = {{1.0, 8, 0xFFFF0000}, {0.5, 8, 0xFFFF0000}, {1.25, 16, 0xFF0000FF},
                          {2.0, 16, 0xFF0000FF}, {3.0, 16, 0xFF0000FF}};
    for (const Case &c : cases) {
        stack->view.scaleFactor = c.scale;
        EXPECT_FLOAT_EQ(image->GetDensity(), float(c.scale));
        KXGfxImageFrame frame;
        ASSERT_TRUE(image->GetRep()->LockImageFrame(0, image->GetDensity(), &frame)) << c.scale;
        EXPECT_EQ(uint32_t(KXGfxImageGetWidth(frame.image)), c.width) << c.scale;
        uint32_t v = 0;
        ASSERT_TRUE(KXGfxImageGetPixel(frame.image, 1, 1, &v));
        EXPECT_EQ(v, c.pixel) << c.scale;
        image->GetRep()->UnlockImageFrame(0, &frame);
    }
}

TEST_F(ImageDensity, ACardDrawnAtTwiceTheScaleUsesTheDenserFile)
{
    // The picture's size is its 1x file's; drawn into a context that maps
    // each point to two pixels, the "@2x" file fills the doubled area.
    const std::string name = folder + "/pic.png";
    ASSERT_TRUE(image->SetFileName(name.c_str()));
    image->rect = KXRectangle{4, 4, 8, 6};
    struct Case {
        float scale;
        uint32_t inside;
    };
    const Case cases[] = {{1.0f, 0xFFFF0000}, {2.0f, 0xFF0000FF}};
    for (const Case &c : cases) {
        MakeDC(int(kCardWidth), int(kCardHeight), kUntouched);
        KXGfxContextScale(context, c.scale, c.scale);
        card->Draw(dc, KXRectangle{0, 0, 24, 20});
        int s = int(c.scale);
        for (int y = 4 * s; y < 10 * s; y++)
            for (int x = 4 * s; x < 12 * s; x++)
                ASSERT_EQ(At(x, y), c.inside) << c.scale << " at " << x << "," << y;
        EXPECT_EQ(At(12 * s, 4 * s), Background()) << c.scale;
        EXPECT_EQ(At(4 * s, 10 * s), Background()) << c.scale;
    }
}

}  // namespace
