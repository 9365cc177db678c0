/*
 * Checks image representations: objects that decode a picture on demand and lend out its frames,
 * either as straight bitmaps or as premultiplied images. A frame is locked, looked at and unlocked
 * with the same index, and the representation is released at the end. Decoded frames go into a
 * shared cache whose size in bytes the tests compute by hand, and a global counter shows how often
 * a file was decoded. Later tests cover names and density variants, resampled copies of another
 * representation, and what secure mode and the URL message allow.
 */
#include "media/med_imagerep.h"
#include "media/med_imagerepdensity.h"
#include "media/med_imagerepresampled.h"

#include "graphics/library/gfx_image.h"
#include "media/med_rle.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "tests/support/script_runtime.h"
#include "tests/support/image_stream.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>
#include <string>
#include <vector>

namespace {

using kxtest::Bytes;

// Straight 8-bit premultiplication with rounding, written out per channel.
uint32_t Premultiplied(uint32_t p)
{
    // Adding 127 before dividing rounds to the nearest value. For 0xC0204060 the alpha is 192, so
    // 0x20 gives (32 x 192 + 127) / 255 = 24, and the whole word becomes 0xC0183048. With alpha
    // 255 a word comes back unchanged.
    uint32_t a = p >> 24;
    auto c = [a](uint32_t v) { return (v * a + 127) / 255; };
    return a << 24 | c((p >> 16) & 0xFF) << 16 | c((p >> 8) & 0xFF) << 8 | c(p & 0xFF);
}

// A GIF (written by giflib) of `frames` frames of 10 x 10 pixels, each of
// one palette colour, each shown for 10 x (i + 1) centiseconds.
Bytes AnimatedGif(uint32_t frames)
{
    std::vector<int> delays;
    for (uint32_t i = 0; i < frames; i++)
        delays.push_back(int(10 * (i + 1)));
    return kxtest::GifOfSolidFrames(10, delays);
}

KXImageRep *Encoded(const Bytes &bytes)
{
    // The caller gets the one reference and has to release it. If creation fails the test is
    // marked as failed and null is returned.
    KXImageRep *rep = nullptr;
    EXPECT_TRUE(KXImageRepCreateEncoded(bytes.data(), uint32_t(bytes.size()), &rep));
    return rep;
}

class ImageRepTest : public ::testing::Test {
protected:
    void SetUp() override { KXImageRepCacheInitialize(); }
    // Runs after each test of this fixture. Frames stay in the cache while their representation
    // lives, so a forgotten release shows up here as a usage above 0.
    void TearDown() override { EXPECT_EQ(KXImageRepCacheGetUsage(), 0u); }
};

// Eight pixels for a 4 x 2 picture. Opaque, clear and partly transparent ones are mixed, so that
// the straight and the premultiplied form differ and a mix-up of the two cannot pass.
const std::vector<uint32_t> kWords = {0xFFFF0000, 0x80FF0000, 0x00000000, 0xC0204060,
                                      0xFF00FF00, 0x400000FF, 0xFFFFFFFF, 0x01FFFFFF};

TEST_F(ImageRepTest, EncodedPngGivesItsFramesBothWays)
{
    KXImageRep *rep = Encoded(kxtest::PngOfWords(4, 2, kWords));
    EXPECT_EQ(rep->references, 1u);
    EXPECT_EQ(rep->GetType(), uint32_t(KXimagerepencoded));
    EXPECT_EQ(rep->GetCompression(), uint32_t(KXcompressionpng));
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(rep->GetGeometry(&w, &h));
    EXPECT_EQ(w, 4u);
    EXPECT_EQ(h, 2u);
    EXPECT_EQ(rep->GetFrameCount(), 1u);

    KXGfxImageFrame frame = {};
    ASSERT_TRUE(rep->LockImageFrame(0, 1.0f, &frame));
    std::vector<uint32_t> expected;
    for (uint32_t p : kWords)
        expected.push_back(Premultiplied(p));
    EXPECT_EQ(kxtest::GfxImageWords(frame.image), expected);
    EXPECT_EQ(frame.x_density, 1.0f);
    EXPECT_EQ(frame.y_density, 1.0f);
    // 4 pixels of 4 bytes a row, 2 rows, and the record.
    EXPECT_EQ(KXImageRepCacheGetUsage(), 16u * 2 + 36);
    rep->UnlockImageFrame(0, &frame);
    // Frames count from 0, so index 1 is past the end of this single frame picture. A refused lock
    // is not followed by an unlock.
    EXPECT_FALSE(rep->LockImageFrame(1, 1.0f, &frame));

    // Bitmap frames are straight: the premultiplied images cannot give back
    // partial alpha exactly, so they are decoded afresh and that decode is
    // kept beside the images.
    KXImageFrame *bitmap = nullptr;
    ASSERT_TRUE(rep->LockBitmapFrame(0, 1.0f, &bitmap));
    // The lock holds a reference of its own, so the representation cannot go away under a borrowed
    // bitmap. The unlock gives it back.
    EXPECT_EQ(rep->references, 2u);
    EXPECT_EQ(kxtest::Words(bitmap->bitmap), kWords);
    EXPECT_FALSE(rep->LockBitmapFrame(0, 1.0f, &bitmap));  // one set at a time
    rep->UnlockBitmapFrame(0, bitmap);
    EXPECT_EQ(rep->references, 1u);
    // Images and bitmaps are counted separately: 2 x (32 + 36) = 136 bytes for one picture held in
    // both forms.
    EXPECT_EQ(KXImageRepCacheGetUsage(), 2 * (16u * 2 + 36));
    KXImageRep::Release(rep);
}

// An RGB PNG (no alpha channel) of the words' colours, row by row.
Bytes OpaquePngOfWords(uint32_t width, uint32_t height, const std::vector<uint32_t> &words)
{
    kxtest::PngSpec spec;
    spec.width = width, spec.height = height;
    // PNG colour type 2 has red, green and blue samples and no alpha, so three bytes are written
    // per word and the top byte is dropped.
    spec.color_type = 2;
    for (uint32_t w : words) {
        spec.samples.push_back(uint8_t(w >> 16));
        spec.samples.push_back(uint8_t(w >> 8));
        spec.samples.push_back(uint8_t(w));
    }
    return kxtest::PngWrite(spec);
}

// Reads, draws and reads again in either order: every bitmap lock gives
// the straight pixels and every image lock the premultiplied ones, and the
// file is decoded once, except that drawing first an image with alpha
// needs a second decode for the first straight read (none after it).
TEST_F(ImageRepTest, EachFileIsDecodedOnceWhateverReadsIt)
{
    // Only the alpha is forced to 0xFF; the colours stay. The clear pixel 0x00000000 becomes
    // opaque black.
    std::vector<uint32_t> opaque;
    for (uint32_t w : kWords)
        opaque.push_back(w | 0xFF000000u);
    struct Case {
        const char *name;
        Bytes bytes;
        std::vector<uint32_t> words;
        bool drawFirst;
        uint64_t decodes;
    } cases[] = {
        {"alpha, read first", kxtest::PngOfWords(4, 2, kWords), kWords, false, 1},
        {"alpha, drawn first", kxtest::PngOfWords(4, 2, kWords), kWords, true, 2},
        {"opaque, read first", OpaquePngOfWords(4, 2, opaque), opaque, false, 1},
        {"opaque, drawn first", OpaquePngOfWords(4, 2, opaque), opaque, true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> premultiplied;
        for (uint32_t p : c.words)
            premultiplied.push_back(Premultiplied(p));
        KXImageRep *rep = Encoded(c.bytes);
        // The counter is global and goes on across representations, so only the difference from
        // here on belongs to this case.
        uint64_t before = KXimagerepdecodecount;
        // An assertion that fails in here leaves the lambda only, and the steps after it still
        // run.
        auto draw = [&] {
            KXGfxImageFrame frame = {};
            ASSERT_TRUE(rep->LockImageFrame(0, 1.0f, &frame));
            EXPECT_EQ(kxtest::GfxImageWords(frame.image), premultiplied);
            rep->UnlockImageFrame(0, &frame);
        };
        auto read = [&] {
            KXImageFrame *bitmap = nullptr;
            ASSERT_TRUE(rep->LockBitmapFrame(0, 1.0f, &bitmap));
            EXPECT_EQ(kxtest::Words(bitmap->bitmap), c.words);
            rep->UnlockBitmapFrame(0, bitmap);
        };
        // The sequence is an optional draw, then read, read, draw, read. Drawing after reading
        // needs no new decode, so the images can be made from the straight frames. The other way
        // round works only for opaque pictures, where both forms are equal. With alpha, the first
        // read after a draw costs the second decode.
        if (c.drawFirst)
            draw();
        read();
        read();
        draw();
        read();
        EXPECT_EQ(KXimagerepdecodecount - before, c.decodes);
        KXImageRep::Release(rep);
    }
}

TEST_F(ImageRepTest, PrefetchDecodesTheFirstFrame)
{
    // Null must be accepted without effect.
    KXImageRepPrefetch(nullptr, 1.0f);
    KXImageRep *rep = Encoded(kxtest::PngOfWords(4, 2, kWords));
    // Creating a representation decodes nothing yet; that waits for a lock or a prefetch.
    EXPECT_FALSE(static_cast<KXLoadableImageRep *>(rep)->HasCachedFrames());
    KXImageRepPrefetch(rep, 2.0f);
    EXPECT_TRUE(static_cast<KXLoadableImageRep *>(rep)->HasCachedFrames());
    // The same 4 x 2 frame as at density 1: asking for 2.0 does not enlarge what an encoded
    // picture decodes to.
    EXPECT_EQ(KXImageRepCacheGetUsage(), 16u * 2 + 36);
    KXImageRep::Release(rep);
}

TEST_F(ImageRepTest, BitmapLockOfAFreshRepresentationFillsTheCache)
{
    KXImageRep *rep = Encoded(kxtest::PngOfWords(4, 2, kWords));
    KXImageFrame *bitmap = nullptr;
    ASSERT_TRUE(rep->LockBitmapFrame(0, 1.0f, &bitmap));
    // While the frames are locked they are not counted in the cache. They enter it at the unlock,
    // which is when the usage below rises to 68 bytes.
    EXPECT_EQ(KXImageRepCacheGetUsage(), 0u);
    // A pointer that is not the locked frame is ignored.
    KXImageFrame other = *bitmap;
    rep->UnlockBitmapFrame(0, &other);
    EXPECT_EQ(rep->references, 2u);
    rep->UnlockBitmapFrame(0, bitmap);
    EXPECT_EQ(KXImageRepCacheGetUsage(), 16u * 2 + 36);
    KXImageRep::Release(rep);
}

TEST_F(ImageRepTest, AnimatedGifAccountsEveryFrame)
{
    KXImageRep *rep = Encoded(AnimatedGif(3));
    EXPECT_EQ(rep->GetCompression(), uint32_t(KXcompressiongif));
    EXPECT_EQ(rep->GetFrameCount(), 3u);
    KXGfxImageFrame frame = {};
    ASSERT_TRUE(rep->LockImageFrame(2, 1.0f, &frame));
    // The third frame was written with 30 centiseconds, which is 300 milliseconds.
    EXPECT_EQ(frame.duration, 300u);
    uint32_t pixel = 0;
    ASSERT_TRUE(KXGfxImageGetPixel(frame.image, 9, 9, &pixel));
    EXPECT_EQ(pixel, 0xFF0000FFu);
    rep->UnlockImageFrame(2, &frame);
    // Only one frame was locked, yet all three are stored: 3 x (400 + 36) = 1308 bytes.
    EXPECT_EQ(KXImageRepCacheGetUsage(), 3u * (40 * 10 + 36));
    EXPECT_FALSE(rep->LockImageFrame(3, 1.0f, &frame));
    // The bitmap frames read back from the cached opaque images keep their
    // durations and pixels, with no second decode.
    uint64_t decodes = KXimagerepdecodecount;
    KXImageFrame *bitmap = nullptr;
    ASSERT_TRUE(rep->LockBitmapFrame(2, 1.0f, &bitmap));
    EXPECT_EQ(bitmap->duration, 300u);
    EXPECT_EQ(KXBitmapRow(bitmap->bitmap, 9)[9], 0xFF0000FFu);
    rep->UnlockBitmapFrame(2, bitmap);
    EXPECT_EQ(KXimagerepdecodecount, decodes);
    KXImageRep::Release(rep);
}

TEST_F(ImageRepTest, LimitZeroKeepsOnlyTheFramesBeingStored)
{
    // When stored, the three take 68, 872 and 40 bytes: 32 + 36 for the first picture, 2 x (400 +
    // 36) for the two GIF frames, and 4 + 36 for the single pixel.
    KXImageRep *a = Encoded(kxtest::PngOfWords(4, 2, kWords));
    KXImageRep *b = Encoded(AnimatedGif(2));
    KXImageRep *c = Encoded(kxtest::PngOfWords(1, 1, {0xFF123456}));
    KXGfxImageFrame frame = {};
    for (KXImageRep *rep : {a, b}) {
        ASSERT_TRUE(rep->LockImageFrame(0, 1.0f, &frame));
        rep->UnlockImageFrame(0, &frame);
    }
    EXPECT_EQ(KXImageRepCacheGetUsage(), 16u * 2 + 36 + 2 * (40 * 10 + 36));
    KXImageRepCacheSetLimit(0);
    // Storing these frames pushes out those of the other two, but not the new ones, although 40
    // bytes are also over a limit of 0. Otherwise the lock would have nothing to hand out.
    ASSERT_TRUE(c->LockImageFrame(0, 1.0f, &frame));
    c->UnlockImageFrame(0, &frame);
    EXPECT_EQ(KXImageRepCacheGetUsage(), 4u + 36);
    // Again after the trim point has run past the head.
    ASSERT_TRUE(a->LockImageFrame(0, 1.0f, &frame));
    a->UnlockImageFrame(0, &frame);
    EXPECT_EQ(KXImageRepCacheGetUsage(), 16u * 2 + 36);
    EXPECT_FALSE(static_cast<KXLoadableImageRep *>(c)->HasCachedFrames());
    // A limit above the usage flushes nothing.
    KXImageRepCacheSetLimit(1000000);
    // With room to spare the GIF frames join those already there: 68 + 872 = 940 bytes.
    ASSERT_TRUE(b->LockImageFrame(1, 1.0f, &frame));
    b->UnlockImageFrame(1, &frame);
    EXPECT_EQ(KXImageRepCacheGetUsage(), 16u * 2 + 36 + 2 * (40 * 10 + 36));
    for (KXImageRep *rep : {a, b, c})
        KXImageRep::Release(rep);
}

TEST_F(ImageRepTest, UndecodableBytesFailEveryLock)
{
    const Bytes junk = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    KXImageRep *rep = Encoded(junk);
    // Started at 9 so that the zeros must have been written by the call. Undecodable bytes do not
    // make the geometry fail: it succeeds with 0 x 0, and only the locks report the trouble.
    uint32_t w = 9, h = 9;
    ASSERT_TRUE(rep->GetGeometry(&w, &h));
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(rep->GetFrameCount(), 0u);
    EXPECT_EQ(rep->GetCompression(), 0u);
    KXGfxImageFrame frame = {};
    EXPECT_FALSE(rep->LockImageFrame(0, 1.0f, &frame));
    KXImageFrame *bitmap = nullptr;
    EXPECT_FALSE(rep->LockBitmapFrame(0, 1.0f, &bitmap));
    // A failed bitmap lock must give back any reference it took, or the representation would
    // outlive its release.
    EXPECT_EQ(rep->references, 1u);
    KXImageRep::Release(rep);
}

TEST_F(ImageRepTest, RunLengthRecordDecodesItsOneFrame)
{
    // The pixels are either opaque or wholly clear, and the comparison at the end expects them
    // back exactly after compressing and decoding.
    KXBitmap *source = kxtest::MakeBitmap(3, 2, {0xFF0000FF, 0xFF0000FF, 0x00000000, 0xFFFF0000, 0xFF00FF00,
                                                 0xFF00FF00});
    KXCompressedImage *record = nullptr;
    ASSERT_TRUE(KXImageCompressRle(source, &record));
    KXImageRep *rep = nullptr;
    ASSERT_TRUE(KXImageRepCreateRle(record, &rep));
    KXCompressedImageDestroy(record);  // the representation holds its own copy
    EXPECT_EQ(rep->GetType(), uint32_t(KXimagereprle));
    // Run-length data reports 0 here, the same answer that undecodable bytes give, so the type is
    // what tells them apart.
    EXPECT_EQ(rep->GetCompression(), 0u);
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(rep->GetGeometry(&w, &h));
    EXPECT_EQ(w, 3u);
    EXPECT_EQ(h, 2u);
    KXImageFrame *bitmap = nullptr;
    ASSERT_TRUE(rep->LockBitmapFrame(0, 1.0f, &bitmap));
    EXPECT_EQ(kxtest::Words(bitmap->bitmap), kxtest::Words(source));
    rep->UnlockBitmapFrame(0, bitmap);
    KXBitmapDestroy(source);
    KXImageRep::Release(rep);
}

TEST_F(ImageRepTest, ReferencedRepresentationsAreSharedByExactKey)
{
    KXImageRep *a = nullptr, *b = nullptr, *c = nullptr;
    // Nothing here asks for pixels or a size, so names that lead nowhere are enough.
    ASSERT_TRUE(KXImageRepGetReferenced("https://example.invalid/a.png", &a));
    ASSERT_TRUE(KXImageRepGetReferenced("https://example.invalid/a.png", &b));
    ASSERT_TRUE(KXImageRepGetReferenced("https://example.invalid/A.png", &c));
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    // One for each of the two gets of this name. The cache adds none of its own, which is why the
    // name can no longer be found once both are released.
    EXPECT_EQ(a->references, 2u);
    EXPECT_EQ(a->GetType(), uint32_t(KXimagerepreferenced));
    KXImageRep *found = nullptr;
    EXPECT_TRUE(KXImageRepCacheFind("https://example.invalid/A.png", &found));
    EXPECT_EQ(found, c);
    for (KXImageRep *rep : {a, b, c})
        KXImageRep::Release(rep);
    EXPECT_FALSE(KXImageRepCacheFind("https://example.invalid/a.png", &found));
}

class ImageRepFileTest : public kxtest::ScratchFolderTest {
protected:
    ImageRepFileTest() : ScratchFolderTest("kximagerep", false) {}
    void SetUp() override
    {
        ScratchFolderTest::SetUp();
        KXImageRepCacheInitialize();
    }
    void PutImage(const std::string &name, uint32_t width, uint32_t height, uint32_t word)
    {
        // A picture of one solid colour, so a single pixel tells which file a frame came from.
        Bytes png = kxtest::PngOfWords(width, height, std::vector<uint32_t>(size_t(width) * height, word));
        Put(m_folder + "/" + name, std::string(png.begin(), png.end()));
    }
    std::string Path(const std::string &name) { return m_folder + "/" + name; }
};

TEST_F(ImageRepFileTest, FileCreatedAfterFirstUseStaysUnseen)
{
    KXImageRep *rep = nullptr;
    // Creation succeeds although no such file exists yet. The absence shows only as a size of 0 x
    // 0.
    ASSERT_TRUE(KXImageRepCreateReferenced(Path("late.png").c_str(), Path("late.png").c_str(), &rep));
    uint32_t w = 9, h = 9;
    ASSERT_TRUE(rep->GetGeometry(&w, &h));
    EXPECT_EQ(w, 0u);
    PutImage("late.png", 5, 3, 0xFF00FF00);
    // The first look has settled the answer for this object, so the file written in between must
    // not show. Only a new representation, made after the old one is released, reads the disk
    // again.
    ASSERT_TRUE(rep->GetGeometry(&w, &h));
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(rep->GetFrameCount(), 0u);
    KXImageRep::Release(rep);
    ASSERT_TRUE(KXImageRepCreateReferenced(Path("late.png").c_str(), Path("late.png").c_str(), &rep));
    ASSERT_TRUE(rep->GetGeometry(&w, &h));
    EXPECT_EQ(w, 5u);
    EXPECT_EQ(h, 3u);
    KXImageRep::Release(rep);
}

TEST_F(ImageRepFileTest, DensityVariantsAreChosenByTheWantedDensity)
{
    // The two files differ in colour as well as size, red at density 1 and blue at density 2, so
    // both the pixel and the width show which one was used.
    PutImage("B.png", 6, 4, 0xFFFF0000);
    PutImage("B@2x.png", 12, 8, 0xFF0000FF);
    KXImageRep *rep = nullptr;
    ASSERT_TRUE(KXDensityImageRep::Create(Path("B.png").c_str(), &rep));
    ASSERT_NE(rep, nullptr);
    auto *density = static_cast<KXDensityImageRep *>(rep);
    ASSERT_EQ(density->GetVariantCount(), 2u);
    EXPECT_EQ(density->GetVariantDensity(0), 1.0f);
    EXPECT_EQ(density->GetVariantDensity(1), 2.0f);
    // Search keys use the density's word whatever the file is called: the plain name becomes
    // @medium and @2x becomes @extra-high.
    EXPECT_STREQ(static_cast<KXCachedImageRep *>(density->GetVariant(0))->GetSearchKey(),
                 Path("B@medium.png").c_str());
    EXPECT_STREQ(static_cast<KXCachedImageRep *>(density->GetVariant(1))->GetSearchKey(),
                 Path("B@extra-high.png").c_str());
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(rep->GetGeometry(&w, &h));
    // The size is given in units of density 1, so it is 6 x 4 even though a 12 x 8 file stands
    // beside it.
    EXPECT_EQ(w, 6u);
    EXPECT_EQ(h, 4u);
    KXGfxImageFrame frame = {};
    ASSERT_TRUE(rep->LockImageFrame(0, 2.0f, &frame));
    EXPECT_EQ(KXGfxImageGetWidth(frame.image), 12);
    EXPECT_EQ(frame.x_density, 2.0f);
    EXPECT_EQ(frame.y_density, 2.0f);
    uint32_t pixel = 0;
    ASSERT_TRUE(KXGfxImageGetPixel(frame.image, 0, 0, &pixel));
    EXPECT_EQ(pixel, 0xFF0000FFu);
    rep->UnlockImageFrame(0, &frame);
    KXImageFrame *bitmap = nullptr;
    ASSERT_TRUE(rep->LockBitmapFrame(0, 1.0f, &bitmap));
    EXPECT_EQ(bitmap->bitmap->width, 6u);
    EXPECT_EQ(bitmap->x_density, 1.0f);
    rep->UnlockBitmapFrame(0, bitmap);
    // The same name again is the same representation.
    KXImageRep *again = nullptr;
    ASSERT_TRUE(KXDensityImageRep::Create(Path("B.png").c_str(), &again));
    // Create hands out the existing object with another reference, so two releases follow.
    EXPECT_EQ(again, rep);
    KXImageRep::Release(again);
    KXImageRep::Release(rep);
    // The usage check in ImageRepTest's TearDown is not part of this fixture, so it is made here.
    EXPECT_EQ(KXImageRepCacheGetUsage(), 0u);
}

TEST_F(ImageRepFileTest, OnlyTheDoubleDensityFileExists)
{
    PutImage("C@2x.png", 12, 8, 0xFF00FF00);
    KXImageRep *rep = nullptr;
    ASSERT_TRUE(KXDensityImageRep::Create(Path("C.png").c_str(), &rep));
    ASSERT_NE(rep, nullptr);
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(rep->GetGeometry(&w, &h));
    // No plain file exists, so the size is worked out from the other one: 12 / 2 by 8 / 2.
    EXPECT_EQ(w, 6u);
    EXPECT_EQ(h, 4u);
    KXGfxImageFrame frame = {};
    ASSERT_TRUE(rep->LockImageFrame(0, 1.0f, &frame));
    // Density 1 was wanted but only 2 exists. The frame is handed out with its true density, from
    // which the caller can tell how far to scale it.
    EXPECT_EQ(frame.x_density, 2.0f);
    rep->UnlockImageFrame(0, &frame);
    KXImageRep::Release(rep);
    // A name with the suffix names that one density, keyed canonically.
    ASSERT_TRUE(KXDensityImageRep::Create(Path("C@2x.png").c_str(), &rep));
    ASSERT_NE(rep, nullptr);
    EXPECT_STREQ(static_cast<KXCachedImageRep *>(rep)->GetSearchKey(), Path("C@extra-high.png").c_str());
    KXImageRep::Release(rep);
    // No file at all: success without a representation.
    ASSERT_TRUE(KXDensityImageRep::Create(Path("D.png").c_str(), &rep));
    // The pointer still held the representation just released, so a null here means that Create
    // wrote it. A caller has to test for null as well as for success.
    EXPECT_EQ(rep, nullptr);
    EXPECT_FALSE(KXDensityImageRep::Create(nullptr, &rep));
}

TEST_F(ImageRepFileTest, FileNamesResolveByTheirForm)
{
    PutImage("E.png", 2, 2, 0xFF00FF00);
    KXImageRep *rep = nullptr;
    ASSERT_TRUE(KXImageRepCreateForFileName(Path("E.png").c_str(), nullptr, &rep));
    KXImageRep::Release(rep);
    ASSERT_TRUE(KXImageRepCreateForFileName(("file:" + Path("E.png")).c_str(), nullptr, &rep));
    KXImageRep::Release(rep);
    ASSERT_TRUE(KXImageRepCreateForFileName(("binfile:" + Path("E.png")).c_str(), nullptr, &rep));
    KXImageRep::Release(rep);
    // The prefixes are matched by case, so "FILE:" is not taken as one.
    EXPECT_FALSE(KXImageRepCreateForFileName(("FILE:" + Path("E.png")).c_str(), nullptr, &rep));
    // Unlike KXImageRepCreateReferenced, which accepts a name with no file behind it, this call
    // refuses it at once.
    EXPECT_FALSE(KXImageRepCreateForFileName(Path("missing.png").c_str(), nullptr, &rep));
    // A relative name needs a stack with a file to be joined to.
    EXPECT_FALSE(KXImageRepCreateForFileName("E.png", nullptr, &rep));
    // A URL is shared and never looked up on disk.
    KXImageRep *other = nullptr;
    ASSERT_TRUE(KXImageRepCreateForFileName("https://example.invalid/E.png", nullptr, &rep));
    ASSERT_TRUE(KXImageRepCreateForFileName("file:https://example.invalid/E.png", nullptr, &other));
    // The "file:" in front of a URL is dropped before the lookup, so both names lead to one shared
    // object holding two references.
    EXPECT_EQ(rep, other);
    EXPECT_EQ(rep->GetType(), uint32_t(KXimagerepreferenced));
    KXImageRep::Release(other);
    KXImageRep::Release(rep);
}

struct SplitCase {
    const char *name;
    bool hasSuffix;
    float density;
    const char *base;
    const char *extension;
};

TEST(DensityNameTest, SplitTable)
{
    // The last @ decides, so "B@C@2x" keeps "B@C" as its base. Shortened words such as "hi" and
    // "l" are accepted, and even an empty suffix has a density. An unknown one, such as "zz" or
    // "2xx", stays part of the base with density 1. Marks and dots in a folder's name do not
    // count: "/f.d@2x/name" has neither suffix nor extension.
    const SplitCase cases[] = {
        {"/a/B.png", false, 1.0f, "/a/B", ".png"},
        {"/a/B@2x.png", true, 2.0f, "/a/B", ".png"},
        {"/a/B@hi.png", true, 1.5f, "/a/B", ".png"},
        {"/a/B@.png", true, 0.25f, "/a/B", ".png"},
        {"/a/B@C@2x.png", true, 2.0f, "/a/B@C", ".png"},
        {"/a/B@zz.png", false, 1.0f, "/a/B@zz", ".png"},
        {"/a/B@2xx.png", false, 1.0f, "/a/B@2xx", ".png"},
        {"/f.d@2x/name", false, 1.0f, "/f.d@2x/name", ""},
        {"B@ultra-high", true, 4.0f, "B", ""},
        {"B@medium.gif", true, 1.0f, "B", ".gif"},
        {"B@l.gif", true, 0.75f, "B", ".gif"},
    };
    for (const SplitCase &c : cases) {
        KXDensityName split;
        KXDensityNameSplit(c.name, &split);
        EXPECT_EQ(split.hasSuffix, c.hasSuffix) << c.name;
        EXPECT_EQ(split.density, c.density) << c.name;
        // The result points back into the name: the base is a length from its start and the
        // extension an offset. Without an extension the offset is that of the closing null, which
        // reads as an empty string.
        EXPECT_EQ(std::string(c.name, split.baseLength), c.base) << c.name;
        EXPECT_STREQ(c.name + split.extension, c.extension) << c.name;
    }
}

// A source whose frames are solid bitmaps and which records the densities
// it was asked for.
class SolidRep : public KXLoadableImageRep {
public:
    SolidRep(uint32_t w, uint32_t h, std::vector<std::vector<uint32_t>> frames) : w(w), h(h), words(frames) {}
    uint32_t GetType() override { return KXimagerepencoded; }
    uint32_t GetCompression() override { return KXcompressiongif; }
    uint32_t GetFrameCount() override { return uint32_t(words.size()); }
    bool LoadGeometry(uint32_t *width, uint32_t *height) override
    {
        *width = w;
        *height = h;
        return true;
    }
    // The array and its bitmaps are made afresh on each call and handed over to the caller.
    // Durations are 100, 200 and so on, so a frame can be told by its time. The words are
    // straight, hence premultiplied is false.
    bool LoadFrames(KXImageFrame **frames, uint32_t *count, bool *premultiplied) override
    {
        EXPECT_TRUE(KXMemoryNewArray(words.size(), frames));
        for (size_t i = 0; i < words.size(); i++) {
            (*frames)[i].bitmap = kxtest::MakeBitmap(w, h, words[i]);
            (*frames)[i].duration = uint32_t(100 * (i + 1));
        }
        *count = uint32_t(words.size());
        *premultiplied = false;
        return true;
    }
    bool LockBitmapFrame(uint32_t index, float density, KXImageFrame **frame) override
    {
        // Noted before the base class does the real work, so a request that fails is recorded too.
        asked.push_back(density);
        return KXLoadableImageRep::LockBitmapFrame(index, density, frame);
    }
    uint32_t w, h;
    std::vector<std::vector<uint32_t>> words;
    std::vector<float> asked;
};

TEST_F(ImageRepTest, ResampledFramesAreScaledAndFlipped)
{
    const uint32_t R = 0xFFFF0000, B = 0xFF0000FF, G = 0xFF00FF00;
    // The columns of the first frame differ, so a horizontal flip shows. The second differs only
    // between its rows and must come back unchanged, which would fail if the picture were turned
    // upside down as well.
    SolidRep *source = new SolidRep(2, 2, {{R, B, R, B}, {G, G, R, R}, {B, B, B, B}});
    // An object made directly with new starts without a reference, so the test takes its own. The
    // resampled one adds the second and gives it back when released.
    KXImageRep::Retain(source);
    KXImageRep *rep = nullptr;
    ASSERT_TRUE(KXImageRepCreateResampled(2, 2, true, false, source, &rep));
    EXPECT_EQ(source->references, 2u);
    auto *resampled = static_cast<KXResampledImageRep *>(rep);
    // Each call after this one changes a single part: a flip, the width or the source. Any one
    // difference must be enough to refuse the match.
    EXPECT_TRUE(resampled->Matches(2, 2, true, false, source));
    EXPECT_FALSE(resampled->Matches(2, 2, false, false, source));
    EXPECT_FALSE(resampled->Matches(2, 2, true, true, source));
    EXPECT_FALSE(resampled->Matches(3, 2, true, false, source));
    EXPECT_FALSE(resampled->Matches(2, 2, true, false, rep));
    EXPECT_EQ(rep->GetType(), uint32_t(KXimagerepresampled));
    // The kind and the number of frames are passed on from the source.
    EXPECT_EQ(rep->GetCompression(), uint32_t(KXcompressiongif));
    EXPECT_EQ(rep->GetFrameCount(), 3u);

    KXGfxImageFrame frame = {};
    ASSERT_TRUE(rep->LockImageFrame(0, 1.0f, &frame));
    // At the source's own size the filter keeps each pixel; the flip swaps
    // the columns.
    EXPECT_EQ(kxtest::GfxImageWords(frame.image), (std::vector<uint32_t>{B, R, B, R}));
    rep->UnlockImageFrame(0, &frame);
    ASSERT_TRUE(rep->LockImageFrame(1, 1.0f, &frame));
    EXPECT_EQ(kxtest::GfxImageWords(frame.image), (std::vector<uint32_t>{G, G, R, R}));
    EXPECT_EQ(frame.duration, 200u);
    rep->UnlockImageFrame(1, &frame);
    // Three requests after two locks: the first lock fetched and resampled every frame, and the
    // second was served from the cache.
    EXPECT_EQ(source->asked, (std::vector<float>{1.0f, 1.0f, 1.0f}));
    KXImageRep::Release(rep);
    EXPECT_EQ(source->references, 1u);
    KXImageRep::Release(source);
}

TEST_F(ImageRepTest, ResampledAsksTheSourceForTheLargerStretch)
{
    SolidRep *source = new SolidRep(200, 100, {std::vector<uint32_t>(20000, 0xFF336699)});
    KXImageRep::Retain(source);
    struct Case {
        uint32_t w, h;
        float density;
    };
    // The density asked for is the larger of the two stretches of the 200 x 100 source. For 400 x
    // 100 they are 2 and 1, so 2.0; for 100 x 300 they are 0.5 and 3, so 3.0. For 50 x 25 both are
    // 0.25.
    const Case cases[] = {{100, 100, 1.0f}, {400, 100, 2.0f}, {50, 25, 0.25f}, {100, 300, 3.0f}};
    for (const Case &c : cases) {
        source->asked.clear();
        KXImageRep *rep = nullptr;
        ASSERT_TRUE(KXImageRepCreateResampled(c.w, c.h, false, false, source, &rep));
        uint32_t w = 0, h = 0;
        ASSERT_TRUE(rep->GetGeometry(&w, &h));
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        KXImageFrame *bitmap = nullptr;
        ASSERT_TRUE(rep->LockBitmapFrame(0, 1.0f, &bitmap));
        EXPECT_EQ(bitmap->bitmap->width, c.w);
        // The source has one colour, so scaling must not change the pixel in the middle at any
        // size.
        EXPECT_EQ(KXBitmapGetPixel(bitmap->bitmap, int32_t(c.w / 2), int32_t(c.h / 2)), 0xFF336699u);
        rep->UnlockBitmapFrame(0, bitmap);
        // Exactly one request per case, so asking for the geometry beforehand did not lock a frame
        // of the source.
        EXPECT_EQ(source->asked, std::vector<float>{c.density});
        KXImageRep::Release(rep);
    }
    KXImageRep::Release(source);
}

TEST_F(ImageRepFileTest, VariantChoiceTakesTheSmallestDensityNotBelowElseTheLargest)
{
    // Four densities, 0.5, 1, 2 and 4, each with a file of matching size.
    PutImage("F@extra-low.png", 1, 1, 0xFF000000);
    PutImage("F.png", 2, 2, 0xFF000000);
    PutImage("F@2x.png", 4, 4, 0xFF000000);
    PutImage("F@ultra-high.png", 8, 8, 0xFF000000);
    KXImageRep *rep = nullptr;
    ASSERT_TRUE(KXDensityImageRep::Create(Path("F.png").c_str(), &rep));
    ASSERT_NE(rep, nullptr);
    auto *density = static_cast<KXDensityImageRep *>(rep);
    ASSERT_EQ(density->GetVariantCount(), 4u);
    struct Case {
        float wanted, chosen;
    };
    // A wish between two densities goes up, never down: 0.75 takes 1 and 1.25 takes 2. A wish
    // above the largest, such as 9, has to make do with 4.
    const Case cases[] = {{0.1f, 0.5f}, {0.5f, 0.5f}, {0.75f, 1.0f}, {1.0f, 1.0f}, {1.25f, 2.0f},
                          {2.0f, 2.0f}, {3.0f, 4.0f}, {4.0f, 4.0f}, {9.0f, 4.0f}};
    for (const Case &c : cases)
        EXPECT_EQ(density->GetVariantDensity(density->ChooseVariant(c.wanted)), c.chosen) << c.wanted;
    KXImageRep::Release(rep);
}

}  // namespace

namespace {

class ImageRepSecureTest : public kxtest::ScratchFolderTest {
protected:
    ImageRepSecureTest() : ScratchFolderTest("kximagerepsecure", true) {}
    void SetUp() override
    {
        ScratchFolderTest::SetUp();
        KXImageRepCacheInitialize();
        // The mode is a global, so it is cleared before each test and again in TearDown, which
        // runs even when a check has failed halfway.
        KXsecuremode = 0;
    }
    void TearDown() override
    {
        KXsecuremode = 0;
        ScratchFolderTest::TearDown();
    }
    static uint32_t Width(const char *name)
    {
        // A new representation for each call, released before returning, so an answer found under
        // one mode is not carried into the next. A width of 0 means that the name could not be
        // read.
        KXImageRep *rep = nullptr;
        EXPECT_TRUE(KXImageRepCreateReferenced(name, name, &rep));
        uint32_t w = 0, h = 0;
        EXPECT_TRUE(rep->GetGeometry(&w, &h));
        KXImageRep::Release(rep);
        return w;
    }
};

TEST_F(ImageRepSecureTest, NamesAreReadOnlyWhereSecureModeAllows)
{
    kxtest::PngSpec spec;
    spec.width = 3, spec.height = 1;
    // Three pixels of four samples each make the 12 bytes.
    spec.samples.assign(12, 0xFF);
    Bytes png = kxtest::PngWrite(spec);
    const std::string bytes(png.begin(), png.end());
    Put("local.png", bytes);
    // A file that a URL's text would name as a relative path.
    ASSERT_EQ(mkdir("https:", 0700), 0);
    ASSERT_EQ(mkdir("https:/example.invalid", 0700), 0);
    Put("https:/example.invalid/pic.png", bytes);
    // Shows that the file really is there and readable under its path, so the 0 expected for the
    // URL below cannot come from a bad setup.
    ASSERT_EQ(Width("https:/example.invalid/pic.png"), 3u);

    EXPECT_EQ(Width("local.png"), 3u);
    // A URL is never opened as a path, and not fetched without network
    // access.
    KXsecuremode = kKXSecureNetwork;
    // A width of 3 would mean that the URL had been opened as a path.
    EXPECT_EQ(Width("https://example.invalid/pic.png"), 0u);
    EXPECT_EQ(Width("local.png"), 3u);
    KXsecuremode = kKXSecureDisk;
    // The same name was read a moment ago with only the network closed, so the 0 is due to the
    // disk setting alone.
    EXPECT_EQ(Width("local.png"), 0u);
    EXPECT_EQ(Width("https:/example.invalid/pic.png"), 0u);
}

}  // namespace

namespace {

class ImageRepFetchTest : public kxtest::ScratchFolderTest {
protected:
    ImageRepFetchTest() : ScratchFolderTest("kximagerepfetch", false) {}
    void SetUp() override
    {
        ScratchFolderTest::SetUp();
        // A failed assertion inside the helper returns only from the helper. The wrapper makes
        // SetUp stop as well.
        ASSERT_NO_FATAL_FAILURE(kxtest::ScriptRuntimeStart(&log));
        KXImageRepCacheInitialize();
        KXsecuremode = 0;
        stack = new KXStack;
        // The fixture creates both the stack and its owner, and deletes both itself.
        stack->owner = home = new KXObject;
        KXdefaultstack = stack;
    }
    void TearDown() override
    {
        KXsecuremode = 0;
        // Cleared before the stack is deleted, so the global does not point at freed memory. The
        // stack goes before its owner, and the script runtime is stopped after both.
        KXdefaultstack = nullptr;
        delete stack;
        delete home;
        kxtest::ScriptRuntimeStop();
        ScratchFolderTest::TearDown();
    }
    KXVariable *log = nullptr;
    KXStack *stack = nullptr;
    KXObject *home = nullptr;
};

TEST_F(ImageRepFetchTest, AUrlIsFetchedOnceThroughTheUrlMessage)
{
    Bytes png = kxtest::PngOfWords(3, 2, std::vector<uint32_t>(6, 0xFF00FF00));
    Put(m_folder + "/served.png", std::string(png.begin(), png.end()));
    // The stack's handler serves the file's bytes for any URL.
    std::string script = "on getURL u\n  global gLog\n  put u & \";\" after gLog\n  put URL \"binfile:" + m_folder +
                         "/served.png\" into tData\n  return empty with url tData\nend getURL\n";
    // The stack gets a copy of the script, since the string is local to this test and the stack
    // outlives it.
    ASSERT_TRUE(KXCStringClone(script.c_str(), &stack->script));
    KXImageRep *rep = nullptr;
    ASSERT_TRUE(KXImageRepCreateForFileName("https://example.invalid/pic.png", stack, &rep));
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(rep->GetGeometry(&w, &h));
    EXPECT_EQ(w, 3u);
    EXPECT_EQ(h, 2u);
    KXGfxImageFrame frame = {};
    ASSERT_TRUE(rep->LockImageFrame(0, 1.0f, &frame));
    EXPECT_EQ(kxtest::GfxImageWords(frame.image), std::vector<uint32_t>(6, 0xFF00FF00));
    rep->UnlockImageFrame(0, &frame);
    // The handler adds one entry per call. A single entry after asking for the size and for a
    // frame means that the fetched bytes were kept and used for both.
    EXPECT_EQ(kxtest::VariableText(log), "https://example.invalid/pic.png;");
    KXImageRep::Release(rep);
    // Without network access the message is never sent.
    KXsecuremode = kKXSecureNetwork;
    // Another name, so nothing fetched for the first one can answer. Creation still succeeds; the
    // refusal shows as a width of 0 in place of the earlier 3, and as a log that has not grown.
    ASSERT_TRUE(KXImageRepCreateForFileName("https://example.invalid/other.png", stack, &rep));
    ASSERT_TRUE(rep->GetGeometry(&w, &h));
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(kxtest::VariableText(log), "https://example.invalid/pic.png;");
    KXImageRep::Release(rep);
}

}  // namespace
