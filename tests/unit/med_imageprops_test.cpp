// The image's own properties where pixels, stored bytes, frames and the
// animation's queued steps must be checked exactly: pixel bytes of pictures
// with partial alpha, the stored data's size and text, the compression
// names, frames and repeat counts of an animated GIF, hiding and showing,
// and the dependents told of changes.
#include "media/med_image.h"

#include "foundation/fnd_memory.h"
#include "media/med_imagerep.h"
#include "objects/obj_controlprops.h"
#include "objects/obj_properties.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_names.h"
#include "platform/windows/win_display.h"
#include "script/scr_errorlist.h"
#include "script/scr_workvalue.h"
#include "tests/support/image_stream.h"
#include "tests/support/pending_messages.h"
#include "tests/support/record_io.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using kxtest::Bytes;

// An image that records the changes it is told of as a dependent.
class Watcher : public KXImage {
public:
    // Counts calls and looks at neither argument, so a test learns how often a change was
    // announced but not which one. Returning true reports the call as handled.
    bool ImageChanged(KXObject *, bool) override
    {
        heard++;
        return true;
    }
    int heard = 0;
};

class ImagePropsTest : public kxtest::RecordFixture {
protected:
    // The base fixture comes up first and goes down last, so the name table and the swapped
    // display live inside it. KXdisplay is a global: the pointer found here is put back in
    // TearDown, because the fixture's own display dies with the test.
    void SetUp() override
    {
        RecordFixture::SetUp();
        ASSERT_TRUE(KXNamesInitialize());
        KXImageRepCacheInitialize();
        saved = KXdisplay;
        KXdisplay = &display;
    }
    void TearDown() override
    {
        KXdisplay = saved;
        // This global outlives the test, so zeroing it keeps what one test left behind out of the
        // next.
        KXpendingwork = 0;
        KXNamesFinalize();
        RecordFixture::TearDown();
    }
    // Sets the property; 0 when it was refused, the error code in *error.
    int Set(KXImage &image, uint32_t property, const std::string &text, uint16_t *error = nullptr)
    {
        // Clearing first means that the text read after the set can only hold errors raised by
        // this one call.
        KXexecutionerrors->Clear();
        KXWorkValue value;
        value.CopyText(text.data(), uint32_t(text.size()));
        int status = image.SetProp(0, property, value);
        KXStringRef errors = KXexecutionerrors->GetText();
        // The number at the start of the error text is the code. The reference has a separate
        // length, so a terminated copy is made for atoi, which stops at the first character that
        // is not a digit and gives 0 for an empty text.
        if (error != nullptr)
            *error = uint16_t(std::atoi(std::string(errors.data, errors.length).c_str()));
        return status;
    }
    std::string Get(KXImage &image, uint32_t property)
    {
        KXWorkValue value;
        // An expectation, since gtest's ASSERT macros only work in functions returning void. After
        // a failure the text is still read and returned.
        EXPECT_EQ(image.GetProp(0, property, value, false), 1);
        KXStringRef text = value.GetText();
        return std::string(text.data, text.length);
    }
    // Stored data of a kind over a copy of the bytes.
    KXCompressedImage *Record(uint32_t kind, const Bytes &bytes)
    {
        // The record gets its own copy from the program's allocator, so it does not point into the
        // caller's vector, which may be gone long before the image is.
        KXCompressedImage *record = nullptr;
        EXPECT_TRUE(KXCompressedImageCreate(kind, &record));
        void *copy = nullptr;
        EXPECT_TRUE(KXMemoryAllocateCopy(bytes.data(), bytes.size(), &copy));
        record->data = static_cast<uint8_t *>(copy);
        record->size = uint32_t(bytes.size());
        return record;
    }
    // The image shows the bytes as its own stored data, at their size.
    void Store(KXImage &image, uint32_t kind, const Bytes &bytes, KXRectangle at)
    {
        // The rectangle is written to the field after the data is set, so the size given here
        // stands whatever the call did to it. The assertion leaves only this helper; the calling
        // test goes on.
        ASSERT_TRUE(image.SetCompressedData(Record(kind, bytes)));
        image.rect = at;
    }
    // Counts only messages for this image under the internal name, in the fixture's display. That
    // is how the tests see whether an animation step is waiting, without running it.
    uint32_t StepsQueued(const KXImage &image) { return kxtest::PendingCount(display, &image, KXnameinternal); }
    KXDisplay display;
    KXDisplay *saved = nullptr;
};

Bytes AsBytes(const std::string &text)
{
    // Going by iterators keeps embedded zero bytes, and the conversion to unsigned turns a char of
    // '\xFF' into 0xFF even where char is signed.
    return Bytes(text.begin(), text.end());
}

// Words 0xAARRGGBB as the bytes imageData hands out: alpha, red, green,
// blue per pixel.
Bytes ArgbBytes(const std::vector<uint32_t> &words)
{
    Bytes out;
    // The inner shift runs 24, 16, 8, 0, so 0x80405060 gives 0x80, 0x40, 0x50, 0x60. It has to be
    // signed: the loop ends when it reaches -8.
    for (uint32_t w : words)
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(uint8_t(w >> shift));
    return out;
}

TEST_F(ImagePropsTest, PixelBytesOfPartialAlphaAreExact)
{
    // Straight alpha: the colour under a partly transparent pixel is kept.
    std::vector<uint32_t> words = {0xFF102030, 0x80405060, 0x00708090, 0x07A0B0C0};
    KXImage image;
    Store(image, KXcompressionpng, kxtest::PngOfWords(2, 2, words), KXRectangle{0, 0, 2, 2});
    // The third pixel is the hard one: its alpha is 0, yet its colour 708090 must come back. A
    // path through premultiplied pixels would lose it.
    EXPECT_EQ(AsBytes(Get(image, KXimagepropertyimagedata)), ArgbBytes(words));
    EXPECT_EQ(AsBytes(Get(image, KXimagepropertyalphadata)), (Bytes{0xFF, 0x80, 0x00, 0x07}));
    // The mask knows two values. Alphas 0x80 and 0x07 both read as 0xFF, and only an alpha of 0
    // stays 0.
    EXPECT_EQ(AsBytes(Get(image, KXimagepropertymaskdata)), (Bytes{0xFF, 0xFF, 0x00, 0xFF}));
    // Reading leaves the control where it was, even with lockLoc clear.
    EXPECT_EQ(image.repOpenCount, 0u);

    // At twice the natural size the bytes are those of the control's size.
    image.rect = KXRectangle{0, 0, 4, 2};
    // Only the width doubles, so each pixel appears twice in its row: FF 80 becomes FF FF 80 80
    // and 00 07 becomes 00 00 07 07. No value in between turns up, so nothing was blended.
    Bytes alpha = AsBytes(Get(image, KXimagepropertyalphadata));
    EXPECT_EQ(alpha, (Bytes{0xFF, 0xFF, 0x80, 0x80, 0x00, 0x00, 0x07, 0x07}));
    EXPECT_EQ(image.rect.width, 4);
}

TEST_F(ImagePropsTest, SettingAlphaKeepsColoursAndSettingColoursKeepsAlpha)
{
    KXImage image;
    // The picture starts opaque, so every alpha below 0xFF seen later comes from the set that
    // follows.
    std::vector<uint32_t> words = {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0};
    Store(image, KXcompressionpng, kxtest::PngOfWords(2, 2, words), KXRectangle{5, 5, 2, 2});
    // The explicit length is needed because the first byte is zero; built from a plain C string
    // the value would be empty.
    ASSERT_EQ(Set(image, KXimagepropertyalphadata, std::string("\x00\x40\xC0\xFF", 4)), 1);
    EXPECT_EQ(AsBytes(Get(image, KXimagepropertyimagedata)),
              ArgbBytes({0x00102030, 0x40405060, 0xC0708090, 0xFFA0B0C0}));
    // Byte 0 of each group is not the alpha.
    Bytes colours = ArgbBytes({0xFF010203, 0x00040506, 0x77070809, 0x000A0B0C});
    // The leading bytes FF, 00, 77 and 00 must have no effect: the alphas set before, 00, 40, C0
    // and FF, are still there afterwards beneath the new colours.
    ASSERT_EQ(Set(image, KXimagepropertyimagedata, std::string(colours.begin(), colours.end())), 1);
    EXPECT_EQ(AsBytes(Get(image, KXimagepropertyimagedata)),
              ArgbBytes({0x00010203, 0x40040506, 0xC0070809, 0xFF0A0B0C}));
    // Neither set moved or resized the control: it is still 2 x 2 at 5,5, written as left, top,
    // right, bottom.
    EXPECT_EQ(Get(image, KXpropertyrect), "5,5,7,7");
}

TEST_F(ImagePropsTest, AlphaFromBytesByRowLength)
{
    struct Case {
        std::string bytes;
        bool mask;
        std::vector<uint32_t> alphas;  // of a 3 x 2 bitmap that starts opaque
    };
    // The expected values fit a row length of the byte count divided by the height, rounded down.
    // Five bytes over two rows give 2, so the second row starts at the third byte. One byte over
    // two rows gives 0, and no pixel changes. With the mask flag any byte other than 0 counts as
    // 255.
    const Case cases[] = {
        {std::string("\x01\x02\x03\x04\x05\x06", 6), false, {1, 2, 3, 4, 5, 6}},
        {std::string("\x01\x00\x03\x04\x05\x00", 6), true, {255, 0, 255, 255, 255, 0}},
        // Two bytes a row: the third pixel of each row keeps its alpha.
        {std::string("\x01\x02\x03\x04\x05", 5), false, {1, 2, 255, 3, 4, 255}},
        // More than a row's worth: the rest is not used.
        {std::string(20, '\x09'), false, {9, 9, 9, 9, 9, 9}},
        {std::string("\x00", 1), false, {255, 255, 255, 255, 255, 255}},
    };
    for (const Case &c : cases) {
        KXBitmap *bitmap = kxtest::MakeBitmap(3, 2, std::vector<uint32_t>(6, 0xFF336699));
        KXBitmapSetAlphaFromBytes(bitmap, reinterpret_cast<const uint8_t *>(c.bytes.data()),
                                  uint32_t(c.bytes.size()), c.mask);
        std::vector<uint32_t> alphas;
        // The two flags are worked out again from the pixels. An alpha of 0 counts as transparent
        // but not as partial, so the mask case, with only 0 and 255, expects transparency without
        // partial alpha. The last case stays opaque and expects neither.
        bool partial = false, transparent = false;
        for (uint32_t w : kxtest::Words(bitmap)) {
            alphas.push_back(w >> 24);
            EXPECT_EQ(w & 0xFFFFFF, 0x336699u);
            partial = partial || ((w >> 24) != 0 && (w >> 24) != 255);
            transparent = transparent || (w >> 24) != 255;
        }
        EXPECT_EQ(alphas, c.alphas) << c.bytes.size();
        EXPECT_EQ(bitmap->has_partial_alpha != 0, partial) << c.bytes.size();
        EXPECT_EQ(bitmap->has_transparency != 0, transparent) << c.bytes.size();
        KXBitmapDestroy(bitmap);
    }
}

TEST_F(ImagePropsTest, StoredSizeTextAndCompressionByKind)
{
    Bytes png = kxtest::PngOfWords(1, 1, {0xFF000000});
    Bytes gif = kxtest::GifOfSolidFrames(1, {0});
    struct Case {
        uint32_t kind;
        Bytes bytes;
        const char *name;
    };
    const Case cases[] = {
        {KXcompressionpng, png, "png"},
        {KXcompressiongif, gif, "gif"},
    };
    for (const Case &c : cases) {
        KXImage image;
        Store(image, c.kind, c.bytes, KXRectangle{0, 0, 1, 1});
        EXPECT_EQ(Get(image, KXimagepropertypaintcompression), c.name);
        EXPECT_EQ(Get(image, KXimagepropertysize), std::to_string(c.bytes.size()));
        // For these kinds the text is the stored file itself, byte for byte, and not a decoded
        // form.
        EXPECT_EQ(AsBytes(Get(image, KXpropertytext)), c.bytes);
    }
    // Run-length data in planes: the size counts every plane, the text is
    // the first.
    KXImage planes;
    KXCompressedImage *record = nullptr;
    ASSERT_TRUE(KXCompressedImageCreate(KXcompressionrle, &record));
    void *list = nullptr, *sizes = nullptr;
    // The record is put together by hand: two parallel arrays, one of plane pointers and one of
    // their sizes, both with color_count entries. The index must mean the same plane in each.
    ASSERT_TRUE(KXMemoryNew(sizeof(uint8_t *) * 2, &list));
    ASSERT_TRUE(KXMemoryNew(sizeof(uint32_t) * 2, &sizes));
    record->planes = static_cast<uint8_t **>(list);
    record->plane_sizes = static_cast<uint32_t *>(sizes);
    record->color_count = 2;
    const Bytes first = {1, 2, 3}, second = {4, 5, 6, 7, 8};
    const Bytes *both[2] = {&first, &second};
    for (int i = 0; i < 2; i++) {
        void *copy = nullptr;
        ASSERT_TRUE(KXMemoryAllocateCopy(both[i]->data(), both[i]->size(), &copy));
        record->planes[i] = static_cast<uint8_t *>(copy);
        record->plane_sizes[i] = uint32_t(both[i]->size());
    }
    record->width = record->height = 1;
    ASSERT_TRUE(planes.SetCompressedData(record));
    // 3 bytes in the first plane and 5 in the second make 8, while the text read next has only the
    // first 3.
    EXPECT_EQ(Get(planes, KXimagepropertysize), "8");
    EXPECT_EQ(AsBytes(Get(planes, KXpropertytext)), first);
    EXPECT_EQ(Get(planes, KXimagepropertypaintcompression), "rle");
    // Without a picture.
    KXImage none;
    // An image without a picture also answers "rle", so this name alone does not show that there
    // is any data. The size of 0 does.
    EXPECT_EQ(Get(none, KXimagepropertypaintcompression), "rle");
    EXPECT_EQ(Get(none, KXimagepropertysize), "0");
    EXPECT_EQ(Get(none, KXpropertytext), "");
}

TEST_F(ImagePropsTest, TextTakesFileDataAndIgnoresWhatIsNoPicture)
{
    KXImage image;
    image.rect = KXRectangle{0, 0, 8, 8};
    Bytes png = kxtest::PngOfWords(2, 4, std::vector<uint32_t>(8, 0xFF0000FF));
    ASSERT_EQ(Set(image, KXpropertytext, std::string(png.begin(), png.end())), 1);
    EXPECT_EQ(image.flags & KXimageflagkindmask, uint32_t(KXcompressionpng));
    // The 2 x 4 picture replaces the 8 x 8 control around the same centre: left is (8 - 2) / 2 = 3
    // and top is (8 - 4) / 2 = 2, which gives 3,2,5,6.
    EXPECT_EQ(Get(image, KXpropertyrect), "3,2,5,6");
    EXPECT_EQ(Get(image, KXpropertyformattedwidth), "2");
    EXPECT_EQ(Get(image, KXpropertyformattedheight), "4");
    KXImageRep *before = image.GetRep();
    // Bytes that are no picture are accepted without an error and change nothing: the same
    // representation and the same stored text are found afterwards. An empty text, set further
    // down, does take the picture away.
    ASSERT_EQ(Set(image, KXpropertytext, "not a picture at all"), 1);
    EXPECT_EQ(image.GetRep(), before);
    EXPECT_EQ(AsBytes(Get(image, KXpropertytext)), png);
    ASSERT_EQ(Set(image, KXpropertytext, ""), 1);
    EXPECT_EQ(image.GetRep(), nullptr);
    EXPECT_EQ(image.flags & KXimageflagkindmask, 0u);
}

TEST_F(ImagePropsTest, FramesAndRepeatCountOfAnAnimatedGif)
{
    KXImage image;
    Store(image, KXcompressiongif, kxtest::GifOfSolidFrames(2, {5, 5, 5, 5}), KXRectangle{0, 0, 2, 2});
    EXPECT_EQ(Get(image, KXimagepropertyframecount), "4");
    struct Case {
        const char *set;
        const char *read;
    };
    // The property counts from 1 while the currentFrame field counts from 0. Values outside the
    // range move to its nearest end: 9 reads as 4 and 0 reads as 1. The last case leaves the field
    // at 1, which the checks below build on.
    for (Case c : {Case{"3", "3"}, Case{"9", "4"}, Case{"0", "1"}, Case{"2", "2"}}) {
        ASSERT_EQ(Set(image, KXimagepropertycurrentframe, c.set), 1);
        EXPECT_EQ(Get(image, KXimagepropertycurrentframe), c.read) << c.set;
    }
    uint16_t error = 0;
    // The refused word also has to leave the frame alone; the later check that currentFrame is 1
    // depends on it.
    EXPECT_EQ(Set(image, KXimagepropertycurrentframe, "two", &error), 0);
    EXPECT_EQ(error, KXerrorpropertynumber);

    // Closed: the count is kept and nothing moves.
    ASSERT_EQ(Set(image, KXimagepropertyrepeatcount, "3"), 1);
    EXPECT_EQ(image.repeatValue, 3);
    EXPECT_EQ(image.repeatCounter, 3);
    EXPECT_NE(image.flags & KXimageflagrepeat, 0u);
    EXPECT_EQ(image.currentFrame, 1);
    EXPECT_EQ(StepsQueued(image), 0u);
    // Open: the next frame at once and a step queued.
    image.Open();
    // The field goes from 1 to 2 within the set itself, and exactly one step waits in the queue
    // for the frame after it.
    ASSERT_EQ(Set(image, KXimagepropertyrepeatcount, "2"), 1);
    EXPECT_EQ(image.currentFrame, 2);
    EXPECT_EQ(StepsQueued(image), 1u);
    EXPECT_EQ(image.timerArmed, 1);
    // Placed on the last of the four frames by hand, so the advance made by the next set has to
    // wrap round to 0.
    image.currentFrame = 3;
    ASSERT_EQ(Set(image, KXimagepropertyrepeatcount, "1"), 1);
    EXPECT_EQ(image.currentFrame, 0);
    // Negative: no stored value, repeats without end.
    ASSERT_EQ(Set(image, KXimagepropertyrepeatcount, "-1"), 1);
    EXPECT_EQ(image.flags & KXimageflagrepeat, 0u);
    EXPECT_EQ(Get(image, KXimagepropertyrepeatcount), "-1");
    // 0 moves nothing.
    uint32_t frame = uint32_t(image.currentFrame);
    ASSERT_EQ(Set(image, KXimagepropertyrepeatcount, "0"), 1);
    EXPECT_EQ(uint32_t(image.currentFrame), frame);
    EXPECT_EQ(Set(image, KXimagepropertyrepeatcount, "often", &error), 0);
    EXPECT_EQ(error, KXerrorpropertynumber);
    // The 0 is from the last accepted set, so the refused word did not touch the stored count.
    EXPECT_EQ(image.repeatValue, 0);
    image.Close();
}

TEST_F(ImagePropsTest, HidingLetsTheRepresentationGoAndShowingSteps)
{
    KXImage image;
    Store(image, KXcompressiongif, kxtest::GifOfSolidFrames(2, {5, 5}), KXRectangle{0, 0, 2, 2});
    image.OpenRep();
    ASSERT_EQ(image.repOpenCount, 1u);
    // The test makes no CloseRep call here: hiding alone has to bring the count from 1 to 0. It
    // must not queue a step either; that happens when the image is shown again.
    ASSERT_EQ(Set(image, KXpropertyvisible, "false"), 1);
    EXPECT_EQ(image.repOpenCount, 0u);
    EXPECT_EQ(StepsQueued(image), 0u);
    ASSERT_EQ(Set(image, KXpropertyvisible, "true"), 1);
    EXPECT_EQ(StepsQueued(image), 1u);
    // Buffered images keep it.
    image.flags |= KXimageflagalwaysbuffer;
    // Opened again, because hiding had given the first opening up. This time the count must stay
    // at 1, and the image is hidden through the opposite property.
    image.OpenRep();
    ASSERT_EQ(Set(image, KXpropertyinvisible, "true"), 1);
    EXPECT_EQ(image.repOpenCount, 1u);
    // Hiding did not close it this time, so the test has to balance its own OpenRep.
    image.CloseRep();
}

TEST_F(ImagePropsTest, DependentsHearOfInkBlendCentreAndAngle)
{
    KXImage image;
    Store(image, KXcompressionpng, kxtest::PngOfWords(2, 2, std::vector<uint32_t>(4, 0xFF000000)),
          KXRectangle{0, 0, 2, 2});
    Watcher watcher;
    image.AddDependent(&watcher);
    struct Case {
        uint32_t property;
        const char *value;
        int heard;  // after the case
    };
    // The counts add up over the rows and the order matters: a row with the same count as the one
    // before expects silence. The second 30 changes nothing, 450 is the same angle as 90, and a
    // new resize quality is not announced at all.
    const Case cases[] = {
        {KXpropertyink, "srcCopy", 0},  // the ink it has already
        {KXpropertyink, "blend", 1},
        {KXpropertyblendlevel, "30", 2},
        {KXpropertyblendlevel, "30", 2},
        {KXimagepropertycenterrect, "1,1,2,2", 3},
        {KXimagepropertyangle, "90", 4},
        {KXimagepropertyangle, "450", 4},
        {KXimagepropertyresizequality, "best", 4},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(Set(image, c.property, c.value), 1) << c.value;
        EXPECT_EQ(watcher.heard, c.heard) << c.property << " " << c.value;
    }
    image.NotifyDependents(true);
}

TEST_F(ImagePropsTest, AngleStoresItsFlagAndTurnsTheBounds)
{
    KXImage image;
    Store(image, KXcompressionpng, kxtest::PngOfWords(4, 2, std::vector<uint32_t>(8, 0xFF000000)),
          KXRectangle{10, 10, 4, 2});
    struct Case {
        const char *set;
        uint16_t angle;
        bool flag;
        const char *rect;
    };
    // The angle is brought into 0 to 359, so -90 becomes 270, and the flag is set only when the
    // result is not 0. The 4 x 2 picture at 10,10 has its centre at 12,11. On its side it is 2
    // wide and 4 high around that point: 11,9,13,13. A half turn gives the upright bounds again.
    const Case cases[] = {
        {"-90", 270, true, "11,9,13,13"},
        {"720", 0, false, "10,10,14,12"},
        {"-360", 0, false, "10,10,14,12"},
        {"180", 180, true, "10,10,14,12"},
        {"-1", 359, true, "10,10,14,12"},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(Set(image, KXimagepropertyangle, c.set), 1);
        EXPECT_EQ(image.angle, c.angle) << c.set;
        EXPECT_EQ((image.flags & KXimageflagangle) != 0, c.flag) << c.set;
        // Bounds are compared only for quarter turns. For 359 the remainder is 89, so the
        // rectangle listed in that row is not read.
        if (c.angle % 90 == 0) {
            EXPECT_EQ(Get(image, KXpropertyrect), c.rect) << c.set;
        }
    }
    uint16_t error = 0;
    EXPECT_EQ(Set(image, KXimagepropertyangle, "left", &error), 0);
    EXPECT_EQ(error, KXerrorimageangle);
    // Still the value of the last table row, so a refused text leaves the angle as it was.
    EXPECT_EQ(image.angle, 359);
}

}  // namespace
