// Comparing objects by their pixels: the alpha tests over a small mask, and
// intersect between images of a headless stack whose pictures are PNG
// files written on the test side, with every pixel's alpha chosen.
#include "objects/obj_shape.h"

#include "media/med_bitmap.h"
#include "media/med_image.h"
#include "media/med_imagerep.h"
#include "objects/obj_card.h"
#include "objects/obj_deletion.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "platform/windows/win_display.h"
#include "tests/support/card_stack.h"
#include "tests/support/image_files.h"
#include "tests/support/script_runtime.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

namespace {

using kxtest::Bytes;

// A 4 x 4 mask, all clear but for the pixels given (x, y, alpha).
struct MaskPixel {
    uint32_t x, y, alpha;
};

// A single 4 x 4 bitmap serves the whole test, and the masks built from it only borrow it;
// TearDown frees it once.
class SmallMask : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(KXBitmapCreate(4, 4, &bitmap)); }
    void TearDown() override { KXBitmapDestroy(bitmap); }
    // Clears the shared bitmap before setting the pixels, so a mask from an earlier call shows the
    // new pixels too. Use one mask up before making the next. The x and y given are the stack
    // coordinates of the mask's top left, and scale is in mask pixels per stack unit.
    KXShapeMask Make(std::initializer_list<MaskPixel> pixels, float scale, int16_t x, int16_t y)
    {
        KXBitmapClear(bitmap);
        // The alpha goes in the top byte, so 128 becomes 0x80123456. The colour bits are never
        // zero, even where alpha is low, so a test that looked at the whole pixel instead of its
        // alpha would give other answers.
        for (const MaskPixel &p : pixels)
            KXBitmapSetPixel(bitmap, int32_t(p.x), int32_t(p.y), p.alpha << 24 | 0x123456);
        return KXShapeMask{bitmap, scale, x, y, nullptr};
    }
    KXBitmap *bitmap = nullptr;
};

// A rectangle passes when at least one pixel it touches has an alpha equal to the threshold or
// above it.
TEST_F(SmallMask, TestRectLooksAtTheWholePixelsTheRectangleTouches)
{
    struct Case {
        const char *what;
        MaskPixel pixel;
        float scale;
        KXRectangle rect;  // stack coordinates; the mask starts at 10,20
        uint32_t threshold;
        bool expected;
    };
    // With the mask at 10,20 and scale 1, pixel 2,1 lies at 12,21. The rectangle 10,20 2 x 4 takes
    // columns 0 and 1, and 10,22 4 x 2 takes rows 2 and 3, so both miss it. The one at 14,24
    // begins at column 4, row 4, the first position outside the mask, and must find nothing
    // although it is large.
    const Case cases[] = {
        {"the pixel at its alpha", {2, 1, 128}, 1.0f, {12, 21, 1, 1}, 128, true},
        {"the pixel below its alpha", {2, 1, 128}, 1.0f, {12, 21, 1, 1}, 127, true},
        {"the pixel above its alpha", {2, 1, 128}, 1.0f, {12, 21, 1, 1}, 129, false},
        {"the column beside it", {2, 1, 255}, 1.0f, {10, 20, 2, 4}, 1, false},
        {"the row below it", {2, 1, 255}, 1.0f, {10, 22, 4, 2}, 1, false},
        // At 1.5 pixels a unit, 11,20 1 x 1 covers mask pixels 16.5 to 18
        // across and 30 to 31.5 down: widened, columns 1 and 2, rows 0 and 1.
        {"widened left and down", {1, 1, 255}, 1.5f, {11, 20, 1, 1}, 1, true},
        {"not widened past the right", {3, 1, 255}, 1.5f, {11, 20, 1, 1}, 1, false},
        {"not widened past the bottom", {1, 2, 255}, 1.5f, {11, 20, 1, 1}, 1, false},
        {"a rectangle past the mask", {3, 3, 255}, 1.0f, {14, 24, 30, 30}, 1, false},
        {"a rectangle over the whole mask", {3, 3, 9}, 1.0f, {-100, -100, 400, 400}, 9, true},
    };
    for (const Case &c : cases) {
        KXShapeMask mask = Make({c.pixel}, c.scale, 10, 20);
        EXPECT_EQ(KXShapeTestRect(mask, c.rect, c.threshold), c.expected) << c.what;
    }
}

// The first sample lands in the highest bit of the first byte, and a sample sets its bit when the
// alpha there reaches the threshold.
TEST_F(SmallMask, RowBitsSampleEveryStepAndLeaveOutsideSamplesClear)
{
    KXShapeMask mask = Make({{0, 2, 255}, {1, 2, 40}, {3, 2, 200}}, 1.0f, 0, 0);
    struct Case {
        const char *what;
        int32_t row;
        float start, step;
        uint32_t count, threshold;
        std::vector<uint8_t> bits;
    };
    // Row 2 holds the alphas 255, 40, 0, 200. Threshold 41 gives 1001, so 0x90, and threshold 40
    // lets the second pixel in: 1101, 0xD0. Half steps read each column twice, 11000011 or 0xC3 at
    // threshold 100. Starting at -2, two samples fall left of the mask, four on it and four past
    // it: 00110100 00, stored as 0x34 0x00.
    const Case cases[] = {
        {"one sample a pixel", 2, 0.0f, 1.0f, 4, 41, {0x90}},
        {"a lower threshold", 2, 0.0f, 1.0f, 4, 40, {0xD0}},
        {"every other pixel", 2, 1.0f, 2.0f, 2, 1, {0xC0}},
        {"half steps", 2, 0.0f, 0.5f, 8, 100, {0xC3}},
        {"from left of the mask", 2, -2.0f, 1.0f, 10, 1, {0x34, 0x00}},
        {"a row below the mask", 4, 0.0f, 1.0f, 4, 1, {0x00}},
        {"a row above the mask", -1, 0.0f, 1.0f, 4, 1, {0x00}},
    };
    for (const Case &c : cases) {
        // The buffer starts as 0xEE so that a byte left unwritten shows up. The unused low bits of
        // the last byte must come out zero as well: four samples still fill a whole byte.
        std::vector<uint8_t> bits(c.bits.size(), 0xEE);
        KXMaskRowToBits(c.threshold, mask, c.row, c.start, c.step, c.count, bits.data());
        EXPECT_EQ(bits, c.bits) << c.what;
    }
}

TEST(ShapeBounds, EachKindCoversItsOwnPart)
{
    KXBitmap *bitmap = nullptr;
    ASSERT_TRUE(KXBitmapCreate(5, 3, &bitmap));
    // The rectangle of 100 x 100 is much larger than the bitmap, so the mask cases show that a
    // mask's bounds come from its origin and bitmap size and not from its rectangle.
    KXShape masked = KXShapeMake(KXshapemask, {0, 0, 100, 100});
    masked.bitmap = bitmap;
    masked.originX = 10;
    masked.originY = 20;
    KXShape filled = KXShapeMake(KXshapefilled, {0, 0, 100, 100});
    filled.filled = {90, 95, 20, 20};
    struct Case {
        const char *what;
        KXShape shape;
        float scale;
        KXRectangle expected;
    };
    // The filled part runs from 90,95 to 110,115 and is cut at 100,100, which leaves 10 x 5. For
    // masks the bitmap size is divided by the scale: 5 x 3 at scale 2 is 2.5 x 1.5, rounded up to
    // 3 x 2 so that no partly covered unit is lost, and at 0.5 it is 10 x 6. A scale of 0 counts
    // as 1.
    const Case cases[] = {
        {"nothing", KXShapeMake(KXshapenone, {1, 2, 3, 4}), 0.0f, {0, 0, 0, 0}},
        {"drawn", KXShapeMake(KXshapedrawn, {1, 2, 3, 4}), 0.0f, {1, 2, 3, 4}},
        {"filled, cut by the rectangle", filled, 0.0f, {90, 95, 10, 5}},
        {"a mask at scale 0 (1)", masked, 0.0f, {10, 20, 5, 3}},
        {"a mask at scale 2, rounded up", masked, 2.0f, {10, 20, 3, 2}},
        {"a mask at scale 0.5", masked, 0.5f, {10, 20, 10, 6}},
    };
    // Each case is taken by value because the scale is written into its shape. The masked copies
    // all point at the same bitmap, which is why it is destroyed only after the loop.
    for (Case c : cases) {
        c.shape.scale = c.scale;
        KXRectangle got = KXShapeGetBounds(c.shape);
        EXPECT_TRUE(got.x == c.expected.x && got.y == c.expected.y && got.width == c.expected.width &&
                    got.height == c.expected.height)
            << c.what << ": " << got.x << "," << got.y << " " << got.width << "x" << got.height;
    }
    KXBitmapDestroy(bitmap);
}

// ---- intersect between images ------------------------------------------------------

// A PNG of width x height pixels, transparent but for the pixels given.
Bytes Picture(uint32_t width, uint32_t height, std::initializer_list<MaskPixel> pixels)
{
    kxtest::PngSpec spec;
    spec.width = width;
    spec.height = height;
    // Four bytes a pixel, the alpha last; all zero means that every pixel starts transparent.
    spec.samples.assign(size_t(width) * height * 4, 0);
    for (const MaskPixel &p : pixels) {
        // Pixels are stored row by row from the top: in an 8 x 8 picture, pixel 7,7 starts at byte
        // (7 * 8 + 7) * 4 = 252.
        uint8_t *sample = &spec.samples[(size_t(p.y) * width + p.x) * 4];
        sample[0] = 200;
        sample[1] = 100;
        sample[2] = 50;
        sample[3] = uint8_t(p.alpha);
    }
    return kxtest::PngWrite(spec);
}

// A runtime, a display and a stack with one current card, on which the tests place images.
// KXdisplay and KXdefaultstack are process-wide, so TearDown sets them back to null; otherwise the
// next test would start with pointers to deleted objects.
class ImageIntersect : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure inside a helper only leaves the helper, so this wrapper is needed to
        // stop SetUp as well.
        ASSERT_NO_FATAL_FAILURE(kxtest::ScriptRuntimeStart(&log));
        KXImageRepCacheInitialize();
        display = new KXDisplay;
        KXdisplay = display;
        stack = new KXStack;
        stack->SetName("main");
        stack->id = 100;
        card = kxtest::MakeCard(stack, 1);
        stack->currentCard = card;
        KXdefaultstack = stack;
    }
    void TearDown() override
    {
        // The order matters here: the images close while their card, stack and display still
        // exist, the deletion pool is drained next, and the stack goes before the display. The
        // runtime stops last.
        for (KXImage *image : images)
            image->Close();
        KXDeletionPoolDrain();
        delete stack;
        delete display;
        KXdisplay = nullptr;
        KXdefaultstack = nullptr;
        kxtest::ScriptRuntimeStop();
    }
    // Adds an open, visible image to the card. Ids count up from 10 with the images already added,
    // so they stay unique within a test. The image is kept in the list so that TearDown can close
    // it.
    KXImage *AddImage(const Bytes &file, KXRectangle rect)
    {
        uint32_t id = 10 + uint32_t(images.size());
        KXImage *image = kxtest::PlaceControl(new KXImage, id, ("i" + std::to_string(id)).c_str(), card, rect);
        stack->AddControl(image);
        kxtest::ShowOnCard(card, image);
        image->flags |= KXobjectflagvisible | KXcontrolflaglockloc;
        image->Open();
        EXPECT_TRUE(image->SetEncodedData(file.data(), uint32_t(file.size())));
        // Set again after the data, so that the image has the rectangle asked for whatever taking
        // in the picture did to it.
        image->rect = rect;
        images.push_back(image);
        return image;
    }

    KXVariable *log = nullptr;
    KXDisplay *display = nullptr;
    KXStack *stack = nullptr;
    KXCard *card = nullptr;
    std::vector<KXImage *> images;
};

TEST_F(ImageIntersect, MasksMeetOnlyWhereBothAreOpaqueEnough)
{
    // The first picture shows one pixel of alpha 100 at its bottom right;
    // the second one opaque pixel at its top left.
    KXImage *first = AddImage(Picture(8, 8, {{7, 7, 100}}), {10, 10, 8, 8});
    // The first image's pixel lies at 10 + 7 = 17 both ways, and the second's lies at that image's
    // own top left, so the two meet exactly when the second image is at 17,17.
    KXImage *second = AddImage(Picture(8, 8, {{0, 0, 255}}), {17, 17, 8, 8});
    struct Case {
        const char *what;
        int16_t x, y;  // the second image's top left
        uint32_t threshold;
        bool expected;
    };
    // At 16,16 the rectangles share the square 16..17, but the second pixel sits at 16,16 and the
    // first at 17,17, so only threshold 0, which asks for no opaque pixels, reports a hit. The
    // first rectangle ends before 18, so at 18,18 there is no shared area and even threshold 0
    // says no.
    const Case cases[] = {
        {"the pixels meet, at the alpha", 17, 17, 100, true},
        {"the pixels meet, below the alpha", 17, 17, 99, true},
        {"the pixels meet, above the alpha", 17, 17, 101, false},
        {"rectangles overlap, pixels do not", 16, 16, 1, false},
        {"rectangles overlap, no threshold", 16, 16, 0, true},
        {"one pixel apart", 17, 16, 1, false},
        {"the rectangles only touch", 18, 18, 0, false},
    };
    for (const Case &c : cases) {
        second->rect = KXRectangle{c.x, c.y, 8, 8};
        EXPECT_EQ(first->Intersects(second, c.threshold), c.expected) << c.what;
        // The answer must not depend on which object is asked, so every case runs in both
        // directions.
        EXPECT_EQ(second->Intersects(first, c.threshold), c.expected) << c.what << ", the other way";
    }
}

TEST_F(ImageIntersect, AFilledShapeMeetsAMaskByTheMaskAlone)
{
    KXImage *masked = AddImage(Picture(8, 8, {{7, 7, 100}}), {10, 10, 8, 8});
    // All four pixels are fully opaque and the image is shown at its own size, which is what lets
    // it report a filled shape instead of a mask.
    KXImage *opaque = AddImage(Picture(2, 2, {{0, 0, 255}, {1, 0, 255}, {0, 1, 255}, {1, 1, 255}}), {0, 0, 2, 2});
    KXShape shape;
    ASSERT_TRUE(opaque->GetShape(shape));
    EXPECT_EQ(shape.kind, uint32_t(KXshapefilled));
    opaque->ReleaseShape(shape);
    struct Case {
        const char *what;
        // Null stands for the opaque image, which is then placed at opaqueRect.
        KXObject *other;
        KXRectangle opaqueRect;
        uint32_t threshold;
        bool expected;
    };
    // The mask's pixel is at 17,17. An opaque 2 x 2 image at 16,16 covers 16..17 and reaches it;
    // at 15,15 it covers 15..16, so the rectangles overlap but the pixel is missed. The card
    // covers the pixel in any case, and there the mask's alpha of 100 alone decides.
    const Case cases[] = {
        {"the card, at the alpha", card, {0, 0, 2, 2}, 100, true},
        {"the card, above the alpha", card, {0, 0, 2, 2}, 101, false},
        {"an opaque image over the pixel", nullptr, {16, 16, 2, 2}, 100, true},
        {"an opaque image beside the pixel", nullptr, {15, 15, 2, 2}, 1, false},
    };
    for (const Case &c : cases) {
        opaque->rect = c.opaqueRect;
        KXObject *other = c.other != nullptr ? c.other : opaque;
        EXPECT_EQ(masked->Intersects(other, c.threshold), c.expected) << c.what;
        EXPECT_EQ(other->Intersects(masked, c.threshold), c.expected) << c.what << ", the other way";
    }
}

TEST_F(ImageIntersect, AScaledImageIsDrawnToFindItsPixels)
{
    // A 4 x 4 picture with an opaque 2 x 2 block at its top left, shown at
    // twice its size: drawn, the block covers 10..13 of the card.
    KXImage *scaled = AddImage(Picture(4, 4, {{0, 0, 255}, {1, 0, 255}, {0, 1, 255}, {1, 1, 255}}),
                               {10, 10, 8, 8});
    scaled->rect = KXRectangle{10, 10, 8, 8};
    KXShape shape;
    ASSERT_TRUE(scaled->GetShape(shape));
    // The picture is 4 x 4 and the rectangle 8 x 8, so the picture's own pixels do not line up
    // with the card and the image has to be drawn first.
    EXPECT_EQ(shape.kind, uint32_t(KXshapedrawn));
    scaled->ReleaseShape(shape);
    KXImage *dot = AddImage(Picture(8, 8, {{7, 7, 255}}), {0, 0, 8, 8});
    struct Case {
        const char *what;
        int16_t x, y;  // where the dot lands: the dot image's top left + 7
        bool expected;
    };
    // The image covers 10..17 and the block 10..13. The point 16,16 is inside the image but
    // transparent, and 15,11 is level with the block but to the right of it.
    const Case cases[] = {
        {"inside the drawn block", 11, 11, true},
        {"inside the block, other corner", 12, 12, true},
        {"in the transparent part", 16, 16, false},
        {"beside the block", 15, 11, false},
    };
    for (const Case &c : cases) {
        // The dot is the image's pixel 7,7, so for a dot at 11,11 the image goes to 4,4. The casts
        // are needed because the subtraction yields int, which braces do not narrow to int16_t.
        dot->rect = KXRectangle{int16_t(c.x - 7), int16_t(c.y - 7), 8, 8};
        EXPECT_EQ(scaled->Intersects(dot, 128), c.expected) << c.what;
        EXPECT_EQ(dot->Intersects(scaled, 128), c.expected) << c.what << ", the other way";
    }
}

}  // namespace

namespace {

// Takes over the stack and card of the image tests and adds no state of its own.
class ObjectShapes : public ImageIntersect {};

TEST_F(ObjectShapes, CardsAndStacksAreFilledAndButtonsDrawnUnlessOnlyTheirIconShows)
{
    KXButton *button = kxtest::MakeButton(30, "b", card, KXRectangle{5, 6, 40, 20});
    // The stack sits away from 0,0 so that a shape given in screen coordinates would show up as
    // 300,200 instead of 0,0.
    stack->rect = KXRectangle{300, 200, 400, 300};
    struct Case {
        const char *what;
        KXObject *object;
        uint32_t buttonFlags;
        uint32_t kind;
        KXRectangle rect;
    };
    const uint32_t bare = KXbuttonflagshowicon;
    // A button's shape is drawn as soon as its name, its border or an opaque face shows, or when
    // its icon is not shown. With the icon flag alone and no icon there is nothing to compare: the
    // kind is none, though the shape still carries the button's rectangle.
    const Case cases[] = {
        {"a card", card, 0, KXshapefilled, {0, 0, 400, 300}},
        {"a stack, at its window's origin", stack, 0, KXshapefilled, {0, 0, 400, 300}},
        {"a button with its name", button, bare | KXbuttonflagshowname, KXshapedrawn, {5, 6, 40, 20}},
        {"a button with a border", button, bare | KXbuttonflagshowborder, KXshapedrawn, {5, 6, 40, 20}},
        {"an opaque button", button, bare | KXbuttonflagopaque, KXshapedrawn, {5, 6, 40, 20}},
        {"a button without its icon shown", button, 0, KXshapedrawn, {5, 6, 40, 20}},
        {"a bare icon button without an icon", button, bare, KXshapenone, {5, 6, 40, 20}},
    };
    for (const Case &c : cases) {
        // Clears the four flags under test before adding this case's own, so nothing carries over
        // from the case before and the button's other flags stay as they were.
        button->flags = (button->flags & ~(bare | KXbuttonflagshowname | KXbuttonflagshowborder |
                                           KXbuttonflagopaque)) | c.buttonFlags;
        KXShape shape;
        ASSERT_TRUE(c.object->GetShape(shape)) << c.what;
        EXPECT_EQ(shape.kind, c.kind) << c.what;
        EXPECT_TRUE(shape.rect.x == c.rect.x && shape.rect.y == c.rect.y && shape.rect.width == c.rect.width &&
                    shape.rect.height == c.rect.height)
            << c.what;
        c.object->ReleaseShape(shape);
    }
    // The button is not in the fixture's image list, so the test deletes it itself, and takes it
    // off the card first.
    button->owner = nullptr;
    delete button;
}

}  // namespace
