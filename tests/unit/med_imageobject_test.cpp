// The image object's representation, frames, cursors, pattern and
// dependents.
#include "media/med_image.h"

#include "graphics/draw/drw_pattern.h"
#include "graphics/library/gfx_image.h"
#include "media/med_imagerep.h"
#include "objects/obj_deletion.h"
#include "platform/windows/win_display.h"
#include "tests/support/image_stream.h"
#include "tests/support/record_io.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kxtest::Bytes;

// Drives image objects through stored data, frame steps, dependents, cursors and patterns, and
// checks the state each step leaves. The pictures are encoded in memory, so their sizes and pixels
// are known exactly. Watcher and CursorDisplay take the place of the objects an image reports to
// and record what they are given, which the tests then read. Fixtures set up the representation
// cache before images are used, and the cursor fixture also swaps the global display and resets
// the cursor limits.
Bytes Gif(uint32_t frames)
{
    kxtest::GifSpec spec;
    spec.width = 2, spec.height = 2;
    spec.global_palette = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    for (uint32_t i = 0; i < frames; i++) {
        kxtest::GifFrame f;
        f.width = 2, f.height = 2;
        // A frame is one solid palette colour: red, green, blue, white, then red again from the
        // fifth frame on.
        f.indexes.assign(4, uint8_t(i % 4));
        // GIF counts delays in hundredths of a second, so this is 50 ms. Disposal 1 leaves the
        // frame in place under the next one.
        f.delay_cs = 5;
        f.disposal = 1;
        spec.frames.push_back(f);
    }
    return kxtest::GifWrite(spec);
}

// An image that records what it is told about the images it shows.
class Watcher : public KXImage {
public:
    // The result decides whether this watcher stays on the image's list of dependents.
    bool ImageChanged(KXObject *image, bool goingAway) override
    {
        heard.push_back({image, goingAway});
        return answer;
    }
    std::vector<std::pair<KXObject *, bool>> heard;
    // Set to false to have the image drop this watcher at its next notification.
    bool answer = true;
};

class ImageObjectTest : public kxtest::RecordFixture {
protected:
    void SetUp() override
    {
        RecordFixture::SetUp();
        KXImageRepCacheInitialize();
    }
};

TEST_F(ImageObjectTest, StoredDataGivesTheRepresentation)
{
    KXImage image;
    Bytes png = kxtest::PngOfWords(3, 2, std::vector<uint32_t>(6, 0xFF112233));
    KXCompressedImage *record = nullptr;
    ASSERT_TRUE(KXCompressedImageCreate(KXcompressionpng, &record));
    // The record keeps a bare pointer, so it gets an allocated copy and not the memory of the
    // local vector. After SetCompressedData the test neither uses nor frees the record.
    void *copy = nullptr;
    ASSERT_TRUE(KXMemoryAllocateCopy(png.data(), png.size(), &copy));
    record->data = static_cast<uint8_t *>(copy);
    record->size = uint32_t(png.size());
    ASSERT_TRUE(image.SetCompressedData(record));
    ASSERT_NE(image.GetRep(), nullptr);
    EXPECT_EQ(image.GetRep()->GetType(), uint32_t(KXimagerepencoded));
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(image.GetRep()->GetGeometry(&w, &h));
    EXPECT_EQ(w, 3u);
    EXPECT_EQ(h, 2u);
    // A copy shares the representation.
    KXImage copyOf(image);
    EXPECT_EQ(copyOf.GetRep(), image.GetRep());
    // One reference for each of the two images.
    EXPECT_EQ(image.GetRep()->references, 2u);
    // A file name that resolves to nothing leaves no representation.
    bool found = true;
    // The call succeeds even though no file is there; only found tells the difference. It starts
    // out true so that the false must come from the call.
    ASSERT_TRUE(image.SetFileName("/nonexistent/folder/picture.png", &found));
    EXPECT_FALSE(found);
    EXPECT_EQ(image.GetRep(), nullptr);
    // The image gave up its own reference, and the copy still holds the representation.
    EXPECT_EQ(copyOf.GetRep()->references, 1u);
    // Null data of length 0 is accepted, and the kind bits still say GIF.
    ASSERT_TRUE(image.SetGifData(nullptr, 0));
    EXPECT_EQ(image.flags & KXimageflagkindmask, uint32_t(KXcompressiongif));
}

TEST_F(ImageObjectTest, FramesClampAndAnimateByTheirRules)
{
    KXImage image;
    image.SetCurrentFrame(3);
    EXPECT_EQ(image.currentFrame, 0);  // no representation
    Bytes gif = Gif(4);
    ASSERT_TRUE(image.SetEncodedData(gif.data(), uint32_t(gif.size())));
    ASSERT_EQ(image.GetRep()->GetFrameCount(), 4u);
    struct Case {
        int32_t asked, frame;
    };
    // Four frames allow 0 to 3, so 9 is cut to 3 and -4 is raised to 0.
    for (Case c : {Case{2, 2}, Case{9, 3}, Case{-4, 0}}) {
        image.SetCurrentFrame(c.asked);
        EXPECT_EQ(image.currentFrame, c.frame) << c.asked;
    }
    // A palindrome from the last frame turns back; from the first it turns
    // forward again.
    image.flags |= KXimageflagpalindrome;
    image.repeatCounter = -1;
    std::vector<int> seen;
    // Starting at 2 makes the first step land on the last frame, so the six steps cover both
    // turning points.
    image.SetCurrentFrame(2);
    for (int i = 0; i < 6; i++) {
        image.AdvanceFrame();
        seen.push_back(image.currentFrame);
    }
    // Frames 3 and 0 show once at each turn and are not repeated.
    EXPECT_EQ(seen, (std::vector<int>{3, 2, 1, 0, 1, 2}));
    // Without the palindrome flag an end wraps to the first frame; a
    // counted repeat stops where it ends.
    image.flags &= ~KXimageflagpalindrome;
    // A fresh image, so that no position or direction carries over from the palindrome run.
    KXImage plain;
    ASSERT_TRUE(plain.SetEncodedData(gif.data(), uint32_t(gif.size())));
    plain.repeatCounter = 1;
    seen.clear();
    for (int i = 0; i < 5; i++) {
        plain.AdvanceFrame();
        seen.push_back(plain.currentFrame);
    }
    // With a counter of 1, three steps reach frame 3. The fourth call ends the counted run and
    // stays there, and the fifth wraps to frame 0.
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 3, 0}));
}

TEST_F(ImageObjectTest, DependentsAreToldAndDropped)
{
    // The image and its watchers live on the heap because deleting them is part of what is tested.
    KXImage *image = new KXImage();
    Watcher *a = new Watcher(), *b = new Watcher(), *c = new Watcher();
    image->AddDependent(a);
    image->AddDependent(b);
    image->AddDependent(a);  // moved to the front, not added twice
    EXPECT_EQ(image->GetDependentCount(), 2u);
    // The watcher added last is at the front, and an entry reaches its object through a handle.
    EXPECT_EQ(image->dependents->handle->Get(), a);
    // A deleted dependent is dropped by the next AddDependent.
    delete b;
    image->AddDependent(c);
    // Still two: b has gone and c has come.
    EXPECT_EQ(image->GetDependentCount(), 2u);
    // One that answers false is dropped by the notification.
    c->answer = false;
    Bytes png = kxtest::PngOfWords(1, 1, {0xFF000000});
    ASSERT_TRUE(image->SetEncodedData(png.data(), uint32_t(png.size())));
    // New data notifies once, with goingAway false because the image itself remains.
    ASSERT_EQ(a->heard.size(), 1u);
    EXPECT_EQ(a->heard[0], (std::pair<KXObject *, bool>{image, false}));
    ASSERT_EQ(c->heard.size(), 1u);
    EXPECT_EQ(image->GetDependentCount(), 1u);
    // Going away tells the rest and keeps none.
    delete image;
    ASSERT_EQ(a->heard.size(), 2u);
    EXPECT_TRUE(a->heard[1].second);
    // Dropped after answering false, c hears nothing of the deletion.
    EXPECT_EQ(c->heard.size(), 1u);
    // An image does not own its dependents, so the test deletes them itself.
    delete a;
    delete c;
}

// Keeps the size, pixels and hot spot of the latest cursor asked for, and the handles freed in
// order.
class CursorDisplay : public KXDisplay {
public:
    KXCursor CreateCursor(KXBitmap *image, int16_t hot_x, int16_t hot_y) override
    {
        width = image->width;
        height = image->height;
        // Copied out, because the tests look at the pixels after the call has returned.
        words = kxtest::Words(image);
        hotX = hot_x;
        hotY = hot_y;
        // Handles count up from 1, so no two cursors share one. Kind 2 differs from the 0 that
        // stands for no cursor.
        return KXCursor{2, ++made};
    }
    void FreeCursor(KXCursor cursor) override { freed.push_back(cursor.handle); }
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> words;
    int16_t hotX = 0, hotY = 0;
    uintptr_t made = 0;
    std::vector<uintptr_t> freed;
};

class CursorTest : public ImageObjectTest {
protected:
    void SetUp() override
    {
        ImageObjectTest::SetUp();
        saved = KXdisplay;
        KXdisplay = &display;
    }
    void TearDown() override
    {
        // The base teardown runs while the recording display is still installed; the saved one
        // returns after it.
        ImageObjectTest::TearDown();
        KXdisplay = saved;
        // The tests change these globals, so they go back to fixed values, whatever the test left
        // in them.
        KXcursormaxsize = 32;
        KXcursorsalpha = false;
        KXcursorscolor = true;
        KXcursorsblackwhite = true;
    }
    CursorDisplay display;
    KXDisplay *saved = nullptr;
};

TEST_F(CursorTest, LargeImagesAreScaledWithTheirHotSpot)
{
    KXImage image;
    EXPECT_EQ(image.CreateCursor().kind, 0u);  // no picture
    // 256 x 64 of opaque grey with a 10 x 8 block of red in the corner.
    std::vector<uint32_t> words(256 * 64, 0xFF808080);
    for (uint32_t y = 0; y < 8; y++)
        for (uint32_t x = 0; x < 10; x++)
            words[y * 256 + x] = 0xFFFF0000;
    Bytes png = kxtest::PngOfWords(256, 64, words);
    ASSERT_TRUE(image.SetEncodedData(png.data(), uint32_t(png.size())));
    image.hotSpotX = 101;
    image.hotSpotY = 31;
    // 256 by 64 has to be halved to fit 128, which gives 128 by 32: one factor for both sides
    // keeps the shape.
    KXcursormaxsize = 128;
    KXCursor cursor = image.CreateCursor();
    EXPECT_EQ(cursor.kind, 2u);
    EXPECT_EQ(display.width, 128u);
    EXPECT_EQ(display.height, 32u);
    EXPECT_EQ(display.hotX, 50);  // 101 x 128 / 256
    // 31 x 128 / 256 is 15.5 and the fraction is dropped. Both hot spot values are odd so that
    // rounding up would show.
    EXPECT_EQ(display.hotY, 15);
    EXPECT_EQ(display.words[0], 0xFFFF0000u);
    // The 10 by 8 red block shrinks to 5 by 4, so column 5 of row 5 already lies in the grey.
    EXPECT_EQ(display.words[5 * 128 + 5], 0xFF808080u);
    // Small enough: kept as it is.
    KXcursormaxsize = 256;
    image.CreateCursor();
    // A side equal to the limit still fits, so neither the picture nor the hot spot is scaled.
    EXPECT_EQ(display.width, 256u);
    EXPECT_EQ(display.hotX, 101);
}

TEST_F(CursorTest, AlphaAndColourLimits)
{
    KXImage image;
    const std::vector<uint32_t> words = {0x80FF0000, 0x00000000, 0xFF202020, 0xFFE0E0E0};
    Bytes png = kxtest::PngOfWords(2, 2, words);
    ASSERT_TRUE(image.SetEncodedData(png.data(), uint32_t(png.size())));
    // Alpha cursors in colour: premultiplied pixels.
    KXcursorsalpha = true;
    image.CreateCursor();
    // In the first pixel, red 0xFF at alpha 0x80 becomes 0x80. Opaque pixels and the empty one do
    // not change.
    EXPECT_EQ(display.words, (std::vector<uint32_t>{0x80800000, 0x00000000, 0xFF202020, 0xFFE0E0E0}));
    // Without alpha cursors partial alpha becomes 0 or 255.
    KXcursorsalpha = false;
    image.CreateCursor();
    for (uint32_t p : display.words)
        EXPECT_TRUE((p >> 24) == 0 || (p >> 24) == 255) << std::hex << p;
    // Without colour cursors: black, white and transparent only.
    KXcursorscolor = false;
    image.CreateCursor();
    // The transparent pixel stays empty, dark grey turns black and light grey turns white. The
    // half-transparent first pixel is only held to being one of the three values.
    EXPECT_EQ(display.words[1], 0u);
    EXPECT_EQ(display.words[2], 0xFF000000u);
    EXPECT_EQ(display.words[3], 0xFFFFFFFFu);
    for (uint32_t p : display.words)
        EXPECT_TRUE(p == 0 || p == 0xFF000000u || p == 0xFFFFFFFFu) << std::hex << p;
}

TEST_F(CursorTest, EachSlotFreesItsOwnCursor)
{
    KXImage image;
    Bytes png = kxtest::PngOfWords(1, 1, {0xFF000000});
    ASSERT_TRUE(image.SetEncodedData(png.data(), uint32_t(png.size())));
    // The argument picks one of two slots, and each slot keeps its own cursor.
    KXCursor first = image.SetAsCursor(false);
    KXCursor second = image.SetAsCursor(true);
    // Filling the second slot must leave the first slot's cursor alive.
    EXPECT_TRUE(display.freed.empty() || display.freed.back() != first.handle);
    // Counting from here keeps the check independent of whatever the first two calls freed.
    size_t before = display.freed.size();
    image.SetAsCursor(false);
    ASSERT_EQ(display.freed.size(), before + 1);
    EXPECT_EQ(display.freed.back(), first.handle);
    image.SetAsCursor(true);
    EXPECT_EQ(display.freed.back(), second.handle);
}

TEST_F(ImageObjectTest, PatternOverTheRepresentationOrATransparentTile)
{
    KXImage image;
    image.rect = KXRectangle{0, 0, 5, 3};
    image.resizeQuality = 1;
    KXPattern *pattern = nullptr;
    // With no picture yet, the tile takes the control's 5 by 3 size.
    ASSERT_TRUE(image.CreatePattern(&pattern));
    ASSERT_NE(pattern->source, nullptr);
    EXPECT_EQ(KXGfxImageGetWidth(pattern->source), 5);
    EXPECT_EQ(KXGfxImageGetHeight(pattern->source), 3);
    // Starts as 1 so that the 0 must have been read from the tile, here at its last pixel.
    uint32_t pixel = 1;
    ASSERT_TRUE(KXGfxImageGetPixel(pattern->source, 4, 2, &pixel));
    EXPECT_EQ(pixel, 0u);
    EXPECT_EQ(pattern->resize_quality, 2u);
    KXPatternRelease(pattern);

    Bytes png = kxtest::PngOfWords(4, 4, std::vector<uint32_t>(16, 0xFF00FF00));
    ASSERT_TRUE(image.SetEncodedData(png.data(), uint32_t(png.size())));
    image.resizeQuality = 2;
    // Shown at twice its size: opening keeps the locked size and scales.
    image.rect = KXRectangle{0, 0, 8, 8};
    image.flags |= KXcontrolflaglockloc;
    ASSERT_TRUE(image.CreatePattern(&pattern));
    // A 4 by 4 picture in an 8 by 8 control is scaled by 8 / 4 = 2.
    EXPECT_EQ(image.transform.a, 2.0f);
    EXPECT_EQ(pattern->representation, image.GetRep());
    EXPECT_EQ(pattern->resize_quality, 3u);
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(KXPatternGetTileSize(pattern, &w, &h));
    // The tile has the size shown, not the picture's own 4 by 4.
    EXPECT_EQ(w, 8u);
    EXPECT_EQ(h, 8u);
    KXPatternRelease(pattern);
}

TEST(ImageQualityTest, FilterOfEachQuality)
{
    // Qualities 0 to 2 have their own entry; 3 and 4 are out of range and fall back to filter 0.
    const uint32_t expected[] = {0, 2, 3, 0, 0};
    for (uint32_t q = 0; q < 5; q++)
        EXPECT_EQ(KXImageQualityToFilter(q), expected[q]) << q;
}

}  // namespace

namespace {

TEST_F(ImageObjectTest, PngBytesForTheClipboard)
{
    // The partly transparent words tell straight alpha from premultiplied: 0x80FF0000 must come
    // back with its full red, not as 0x80800000.
    const std::vector<uint32_t> words = {0xFF102030, 0x80FF0000, 0x00000000, 0xFFFFFFFF, 0xFF000000, 0x40404040};
    KXBitmap *bitmap = kxtest::MakeBitmap(3, 2, words);
    KXSharedBytes *shared = nullptr;
    ASSERT_TRUE(KXImageEncodeAsPng(bitmap, &shared));
    EXPECT_EQ(shared->references, 1u);
    kxtest::Pixels read;
    ASSERT_TRUE(kxtest::PngRead(Bytes(shared->bytes, shared->bytes + shared->length), &read));
    EXPECT_EQ(read.width, 3u);
    EXPECT_EQ(read.words, words);
    // Retain returns the same pointer and raises the count to 2, so the first release leaves 1.
    // The second gives up the last reference, and the bytes are not touched after it.
    EXPECT_EQ(KXSharedBytesRetain(shared), shared);
    KXSharedBytesRelease(shared);
    EXPECT_EQ(shared->references, 1u);
    KXSharedBytesRelease(shared);
    KXBitmapDestroy(bitmap);
}

TEST_F(ImageObjectTest, ColourTablesWithAndWithoutBlack)
{
    struct Case {
        std::vector<uint32_t> rgb;
        bool noBlack;
    };
    // An empty table has no black, and a single channel of 1 is enough for a colour not to count
    // as black. Only 0x000000 does, wherever it stands in the table.
    const Case cases[] = {{{}, true},
                          {{0xFFFFFF, 0x010000}, true},
                          {{0xFFFFFF, 0x000000}, false},
                          {{0x000001, 0x000100, 0x010000}, true}};
    for (const Case &c : cases) {
        KXImage image;
        if (!c.rgb.empty()) {
            // The array is handed to the image, and the test does not free it.
            ASSERT_TRUE(KXMemoryNewArray(c.rgb.size(), &image.colors));
            for (size_t i = 0; i < c.rgb.size(); i++)
                image.colors[i] = KXColorFromPixel(0xFF000000u | c.rgb[i]);
            image.colorCount = uint16_t(c.rgb.size());
        }
        EXPECT_EQ(KXObjectColorsHaveNoBlack(&image), c.noBlack) << c.rgb.size();
    }
}

}  // namespace
