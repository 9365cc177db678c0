/*
 * Checks how picture data is recognised and how a loader runs its loading steps. Byte arrays built
 * by hand are opened as streams and given to the format sniffer, the vector size reader or the
 * loader factory, and the resulting code, size or refusal is compared with what the bytes call
 * for. A loader subclass that counts its calls shows that the base class loads header and frames
 * once and remembers a failure.
 */
#include "media/med_loader.h"
#include "media/med_vector.h"

#include "tests/support/image_stream.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kxtest::Bytes;

Bytes FromText(const std::string &text)
{
    return Bytes(text.begin(), text.end());
}

// The return value tells whether there were enough bytes to judge; the format itself comes back in
// code. The position check runs after success and failure alike, so sniffing must leave the stream
// at its start for whoever reads it next.
bool Sniff(const Bytes &bytes, uint32_t *code)
{
    KXStream *stream = kxtest::OpenBytes(bytes);
    bool ok = KXImageLoader::SniffFormat(stream, code);
    EXPECT_EQ(KXStreamTell(stream), 0);
    KXStreamClose(&stream);
    return ok;
}

TEST(LoaderTest, SniffsEveryFormatInOrder)
{
    struct Case {
        Bytes head;
        uint32_t code;
    } cases[] = {
        {FromText("GIF87a.."), KXimageformatgif},
        {FromText("GIF89a.."), KXimageformatgif},
        {FromText("GIF88a.."), KXimageformatunknown},
        {{0x89, 'P', 'N', 'G', 0, 0, 0, 0}, KXimageformatpng},
        {{0xFF, 0xD8, 0xFF, 0xE0, 0, 0, 0, 0}, KXimageformatjpeg},
        {FromText("BM......"), KXimageformatbmp},
        {FromText("#define x"), KXimageformatxbm},
        {FromText(" #define x"), KXimageformatunknown},
        {FromText("/* XPM */"), KXimageformatxpm},
        {FromText("P6 1 1 255"), KXimageformatnetpbm},
        {FromText("P1 1 1 .."), KXimageformatnetpbm},
        {FromText("P7 1 1 .."), KXimageformatunknown},
        {FromText("p6 1 1 .."), KXimageformatunknown},
    };
    for (const Case &c : cases) {
        // Set again for each case, so a code left over from the case before can't pass for a
        // result.
        uint32_t code = 99;
        ASSERT_TRUE(Sniff(c.head, &code));
        EXPECT_EQ(code, c.code) << std::string(c.head.begin(), c.head.end());
    }
    uint32_t code;
    // Eight bytes are the least the sniffer accepts: the same JPEG start fails with seven and
    // passes with eight. An unknown format is not a failure; it returns true with the unknown
    // code.
    EXPECT_FALSE(Sniff({0xFF, 0xD8, 0xFF, 0xE0, 0, 0, 0}, &code));
    EXPECT_TRUE(Sniff({0xFF, 0xD8, 0xFF, 0xE0, 0, 0, 0, 0}, &code));
}

// Header bytes of a placeable metafile with its box and units per inch.
Bytes Placeable(int16_t left, int16_t top, int16_t right, int16_t bottom, uint16_t inch)
{
    Bytes b(44, 0);
    b[0] = 0xD7, b[1] = 0xCD, b[2] = 0xC6, b[3] = 0x9A;
    // Stores the low byte first, so 1440, which is 0x05A0, becomes A0 05.
    auto put16 = [&](size_t at, uint16_t v) { b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8); };
    put16(6, uint16_t(left)), put16(8, uint16_t(top)), put16(10, uint16_t(right)), put16(12, uint16_t(bottom));
    put16(14, inch);
    return b;
}

TEST(LoaderTest, VectorPictures)
{
    int32_t width = 0, height = 0;
    // The size is the box in inches times 72: 1440 units at 1440 per inch give 72, and 720 units
    // give 36.
    Bytes wmf = Placeable(0, 0, 1440, 720, 1440);
    KXStream *stream = kxtest::OpenBytes(wmf);
    ASSERT_TRUE(KXImageSniffVector(stream, &width, &height));
    EXPECT_EQ(width, 72);
    EXPECT_EQ(height, 36);
    KXStreamClose(&stream);
    uint32_t code;
    ASSERT_TRUE(Sniff(wmf, &code));
    EXPECT_EQ(code, KXimageformatvector);
    // With 0 units per inch the box has no scale, so the data counts as unknown although its
    // signature matches.
    ASSERT_TRUE(Sniff(Placeable(0, 0, 1440, 720, 0), &code));
    EXPECT_EQ(code, KXimageformatunknown);

    Bytes emf(88, 0);
    emf[0] = 1;
    emf[40] = ' ', emf[41] = 'E', emf[42] = 'M', emf[43] = 'F';
    // Width and height are stored low byte first: 0x0320 is 800 and 0x0258 is 600.
    emf[72] = 0x20, emf[73] = 0x03, emf[76] = 0x58, emf[77] = 0x02;
    stream = kxtest::OpenBytes(emf);
    ASSERT_TRUE(KXImageSniffVector(stream, &width, &height));
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, 600);
    KXStreamClose(&stream);

    // A PICT behind a 512-byte prefix of zeros; then the same with version 1.
    Bytes pict(512 + 44, 0);
    uint8_t *p = &pict[512];
    // The box is stored high byte first and the size is the difference of its sides: 80 - 20 = 60
    // wide, 50 - 10 = 40 high.
    p[6] = 0, p[7] = 50;     // bottom
    p[8] = 0, p[9] = 80;     // right
    p[2] = 0, p[3] = 10;     // top
    p[4] = 0, p[5] = 20;     // left
    p[10] = 0x00, p[11] = 0x11, p[12] = 0x02, p[13] = 0xFF;
    stream = kxtest::OpenBytes(pict);
    ASSERT_TRUE(KXImageSniffVector(stream, &width, &height));
    EXPECT_EQ(KXStreamTell(stream), 0);
    EXPECT_EQ(width, 60);
    EXPECT_EQ(height, 40);
    KXStreamClose(&stream);
    p[12] = 0x01;
    stream = kxtest::OpenBytes(pict);
    EXPECT_FALSE(KXImageSniffVector(stream, &width, &height));
    KXStreamClose(&stream);
}

TEST(LoaderTest, ClipboardSignatures)
{
    const uint8_t png[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    EXPECT_TRUE(KXDataIsPng(png, 8));
    // The length argument decides, not the array behind it: seven correct bytes are one too few.
    EXPECT_FALSE(KXDataIsPng(png, 7));
    const uint8_t jfif[] = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0};
    EXPECT_TRUE(KXDataIsJfif(jfif, 11));
    // Exif data shares the first three bytes but has another marker and tag, so it is not taken
    // for JFIF.
    const uint8_t exif[] = {0xFF, 0xD8, 0xFF, 0xE1, 0, 16, 'E', 'x', 'i', 'f', 0};
    EXPECT_FALSE(KXDataIsJfif(exif, 11));
    EXPECT_TRUE(KXDataIsGif(reinterpret_cast<const uint8_t *>("GIF89a"), 6));
    EXPECT_FALSE(KXDataIsGif(reinterpret_cast<const uint8_t *>("GIF89b"), 6));
    EXPECT_FALSE(KXDataIsGif(reinterpret_cast<const uint8_t *>("GIF89"), 5));
}

// A loader whose header and frame loads count their calls.
class CountingLoader : public KXImageLoader {
public:
    // The base gets a null stream, which works here because neither load override reads from it.
    explicit CountingLoader(bool header_ok) : KXImageLoader(nullptr), ok(header_ok) {}
    uint32_t GetFormat() override { return 42; }
    bool LoadHeader(uint32_t *w, uint32_t *h, int32_t *x, int32_t *y, char **n, uint32_t *count) override
    {
        headers++;
        *w = 3, *h = 2, *x = 1, *y = 0, *n = nullptr, *count = 1;
        return ok;
    }
    bool LoadFrames(KXImageFrame **out, uint32_t *count) override
    {
        loads++;
        // The frame has the 3 by 2 size that LoadHeader reports.
        if (!KXImageFrameCreate(3, 2, out))
            return false;
        *count = 1;
        return true;
    }
    bool ok;
    int headers = 0;
    int loads = 0;
};

TEST(LoaderTest, HeaderAndFramesLoadOnceAndFailuresStick)
{
    CountingLoader good(true);
    uint32_t w, h;
    ASSERT_TRUE(good.GetGeometry(&w, &h));
    EXPECT_EQ(w, 3u);
    ASSERT_TRUE(good.EnsureFrames());
    ASSERT_TRUE(good.EnsureFrames());
    EXPECT_EQ(good.headers, 1);
    EXPECT_EQ(good.loads, 1);
    KXImageFrame *frames;
    uint32_t count;
    // Taking the frames hands them to the caller, who has to destroy them.
    ASSERT_TRUE(good.TakeFrames(&frames, &count));
    EXPECT_EQ(count, 1u);
    KXImageFramesDestroy(frames, count);

    CountingLoader bad(false);
    // Three calls need the header, yet LoadHeader runs once: the failure is kept, and LoadFrames
    // is not reached.
    EXPECT_FALSE(bad.GetGeometry(&w, &h));
    EXPECT_FALSE(bad.EnsureFrames());
    int32_t x, y;
    EXPECT_FALSE(bad.GetHotSpot(&x, &y));
    EXPECT_EQ(bad.headers, 1);
    EXPECT_EQ(bad.loads, 0);
}

TEST(LoaderTest, UnknownAndVectorDataMakeNoLoader)
{
    KXImageLoader *loader = nullptr;
    Bytes wmf = Placeable(0, 0, 10, 10, 72);
    KXStream *stream = kxtest::OpenBytes(wmf);
    EXPECT_FALSE(KXImageLoader::Create(stream, &loader));
    KXStreamClose(&stream);
    Bytes shortbytes = FromText("GIF");
    stream = kxtest::OpenBytes(shortbytes);
    EXPECT_FALSE(KXImageLoader::Create(stream, &loader));
    KXStreamClose(&stream);
}

}  // namespace
