// Editing an image's pixels: what is stored after an edit (the kind the
// paint-compression setting chooses, the angle and display flips reset),
// and the copy of what the image shows at its control's size.
#include "media/med_image.h"

#include "media/med_export.h"
#include "media/med_imagerep.h"
#include "tests/support/image_stream.h"
#include "tests/support/record_io.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Stores tiny bitmaps in images with SetBitmap, then checks the stored kind, the display state and
// the pixels that come back. MakeBitmap builds the input, and Shown turns the result of CopyBitmap
// into a plain vector, so a whole picture is compared in one step. The fixture sets up the
// representation cache before the images are used and puts KXpaintcompression back afterwards,
// because that setting is a global which outlives a test.
class ImageEditTest : public kxtest::RecordFixture {
protected:
    void SetUp() override
    {
        RecordFixture::SetUp();
        KXImageRepCacheInitialize();
        savedCompression = KXpaintcompression;
    }
    void TearDown() override
    {
        KXpaintcompression = savedCompression;
        RecordFixture::TearDown();
    }
    uint16_t savedCompression = 0;
};

// The pixels run row by row and must number at least width * height. The caller owns the bitmap
// and destroys it.
KXBitmap *MakeBitmap(uint32_t width, uint32_t height, const std::vector<uint32_t> &pixels)
{
    KXBitmap *made = nullptr;
    EXPECT_TRUE(KXBitmapCreate(width, height, &made));
    for (uint32_t i = 0; i < width * height; i++)
        KXBitmapSetPixel(made, int32_t(i % width), int32_t(i / width), pixels[i]);
    // Runs after the last pixel is set, so that it judges the finished picture.
    KXBitmapCheckTransparency(made);
    return made;
}

// Reads the copy row by row, the same order MakeBitmap takes, so input and output vectors compare
// directly. The copy belongs to the caller of CopyBitmap and is destroyed here.
std::vector<uint32_t> Shown(KXImage &image)
{
    KXBitmap *copy = nullptr;
    EXPECT_TRUE(image.CopyBitmap(&copy));
    std::vector<uint32_t> out;
    // An empty vector makes the caller's comparison fail instead of reading through a null
    // pointer.
    if (copy == nullptr)
        return out;
    for (uint32_t y = 0; y < copy->height; y++)
        for (uint32_t x = 0; x < copy->width; x++)
            out.push_back(KXBitmapGetPixel(copy, int32_t(x), int32_t(y)));
    KXBitmapDestroy(copy);
    return out;
}

struct StoreCase {
    uint16_t setting;
    std::vector<uint32_t> pixels;  // 2 x 1
    uint32_t kind;
    bool exact;  // the format keeps every pixel
};

TEST_F(ImageEditTest, SetBitmapStoresByThePaintCompressionAndResetsTheDisplay)
{
    const uint32_t red = 0xFFFF0000, blue = 0xFF0000FF, half = 0x80FF0000;
    const StoreCase cases[] = {
        {6, {red, blue}, KXcompressionrle, true},   // opaque pixels: run-length
        {6, {half, blue}, KXcompressionpng, true},  // partial alpha needs PNG
        {4, {red, blue}, KXcompressiongif, true},
        {5, {red, blue}, KXcompressionjpeg, false},
    };
    for (const StoreCase &c : cases) {
        KXpaintcompression = c.setting;
        KXImage image;
        image.rect = KXRectangle{0, 0, 2, 1};
        // The image starts out turned and flipped both ways, so the zeros expected below can only
        // come from SetBitmap.
        image.angle = 30;
        image.flags |= KXimageflagangle;
        image.flipFlags = 3;
        KXBitmap *bitmap = MakeBitmap(2, 1, c.pixels);
        ASSERT_TRUE(image.SetBitmap(bitmap, 1.0f, false)) << c.setting;
        // Gone before the checks, so the pixels read back must come from what the image stored.
        KXBitmapDestroy(bitmap);
        EXPECT_EQ(image.GetCompression(), c.kind) << c.setting;
        EXPECT_EQ(image.angle, 0) << c.setting;
        EXPECT_EQ(image.flags & KXimageflagangle, 0u) << c.setting;
        EXPECT_EQ(image.flipFlags, 0) << c.setting;
        // JPEG is lossy, so for that row only the stored kind is compared.
        if (c.exact) {
            EXPECT_EQ(Shown(image), c.pixels) << c.setting;
        }
    }
}

TEST_F(ImageEditTest, TheCopyIsAtTheControlsSizeAndMirroredByTheDisplayFlips)
{
    KXImage image;
    image.rect = KXRectangle{0, 0, 2, 1};
    KXBitmap *bitmap = MakeBitmap(2, 1, {0xFF000001, 0xFF000002});
    ASSERT_TRUE(image.SetBitmap(bitmap, 1.0f, false));
    KXBitmapDestroy(bitmap);
    // Shown at twice the size (nearest neighbour at normal quality).
    image.rect = KXRectangle{0, 0, 4, 2};
    image.flags |= KXcontrolflaglockloc;
    // Each pixel of the 2 by 1 picture fills a 2 by 2 block, so both rows read 1, 1, 2, 2.
    EXPECT_EQ(Shown(image), (std::vector<uint32_t>{0xFF000001, 0xFF000001, 0xFF000002, 0xFF000002, 0xFF000001,
                                                   0xFF000001, 0xFF000002, 0xFF000002}));
    // Reading does not give the control the picture's natural size.
    EXPECT_EQ(image.rect.width, 4);
    EXPECT_EQ(image.rect.height, 2);
    // Bit 1 mirrors left to right: each row becomes 2, 2, 1, 1.
    image.flipFlags = 1;
    EXPECT_EQ(Shown(image), (std::vector<uint32_t>{0xFF000002, 0xFF000002, 0xFF000001, 0xFF000001, 0xFF000002,
                                                   0xFF000002, 0xFF000001, 0xFF000001}));
    // Without lockLoc the read still leaves the rectangle alone.
    image.flags &= ~KXcontrolflaglockloc;
    Shown(image);
    EXPECT_EQ(image.rect.width, 4);
    // Nor may the read leave the lock flag set behind it.
    EXPECT_EQ(image.flags & KXcontrolflaglockloc, 0u);
}

TEST_F(ImageEditTest, ToggleFlipChangesOnlyHowThePictureIsShown)
{
    KXImage image;
    image.rect = KXRectangle{0, 0, 2, 1};
    KXBitmap *bitmap = MakeBitmap(2, 1, {0xFF000001, 0xFF000002});
    ASSERT_TRUE(image.SetBitmap(bitmap, 1.0f, false));
    KXBitmapDestroy(bitmap);
    KXImageRep *rep = image.GetRep();
    image.ToggleFlip(true);
    EXPECT_EQ(image.flipFlags, 1);
    EXPECT_EQ(image.transformed, 1);
    // The same pointer shows that a flip leaves the stored picture alone.
    EXPECT_EQ(image.GetRep(), rep);
    image.ToggleFlip(false);
    // The argument true toggles bit 1 and false toggles bit 2, so both together give 3; the next
    // pair takes 3 to 2 and then to 0.
    EXPECT_EQ(image.flipFlags, 3);
    image.ToggleFlip(true);
    image.ToggleFlip(false);
    EXPECT_EQ(image.flipFlags, 0);
    EXPECT_EQ(image.transformed, 0);
    EXPECT_EQ(Shown(image), (std::vector<uint32_t>{0xFF000001, 0xFF000002}));
}

}  // namespace
