/*
 * Checks run-length coding from single tokens up to whole pictures. The lower tests compare coded
 * bytes, decode them again and hold their size against the bound. The picture tests send a bitmap
 * through a compressed record and back, and look at how the record stores it: bit planes, packed
 * indexes or 32-bit pixels, with a mask where there is transparency. Other records are put
 * together by hand to reach short data, empty pictures and failing allocations. A record owns the
 * blocks hung on it, so destroying it frees them too.
 */
#include "media/med_rle.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_memoryfailure.h"
#include "media/med_imagedata.h"

#include "tests/support/image_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using kxtest::MakeBitmap;
using kxtest::Words;

using Bytes = std::vector<uint8_t>;

// Copies the coded bytes into a vector and frees the block, so callers have nothing to release.
// The null and zero starting values give an empty result if the encoder fails without setting
// them, as EXPECT_TRUE does not stop the function.
Bytes EncodeBytes(const Bytes &in)
{
    uint8_t *data = nullptr;
    uint32_t size = 0;
    EXPECT_TRUE(KXRleEncodeBytes(in.data(), in.size(), &data, &size));
    Bytes out(data, data + size);
    KXMemoryDeallocate(data);
    return out;
}

TEST(RleTest, ByteCoding)
{
    // A header with the top bit set is a repeat: its low seven bits are the count and one value
    // follows. Otherwise the header is the number of literal bytes after it. So 0x83, 5 stands for
    // three fives and 0x01, 7 for a single seven.
    EXPECT_EQ(EncodeBytes({5, 5, 5, 7}), (Bytes{0x83, 5, 0x01, 7}));
    EXPECT_EQ(EncodeBytes({1, 2}), (Bytes{0x02, 1, 2}));
    // Seven bits count to 127 at most, so 128 equal bytes need a full repeat and one byte left
    // over, which is coded as a literal.
    EXPECT_EQ(EncodeBytes(Bytes(128, 9)), (Bytes{0xFF, 9, 0x01, 9}));
    Bytes distinct;
    for (int i = 0; i < 130; i++)
        distinct.push_back(uint8_t(i));
    Bytes coded = EncodeBytes(distinct);
    // 130 different bytes split into literals of 127 and 3, each with a header: 1 + 127 + 1 + 3 =
    // 132. The second header is therefore at 128, and the value 127 follows it.
    ASSERT_EQ(coded.size(), 132u);
    EXPECT_EQ(coded[0], 127);
    EXPECT_EQ(coded[128], 3);
    EXPECT_EQ(coded[129], 127);
    // A literal stops before a pair of equal bytes.
    EXPECT_EQ(EncodeBytes({1, 2, 3, 3, 3}), (Bytes{0x02, 1, 2, 0x83, 3}));
    // The filler 0xEE is not among the values 0 to 129, so a byte the decoder skipped would show
    // up in the comparison.
    Bytes back(130, 0xEE);
    EXPECT_TRUE(KXRleDecodeBytes(coded.data(), coded.size(), back.data(), back.size()));
    EXPECT_EQ(back, distinct);
}

TEST(RleTest, PixelCodingEndsWithALiteralOfOne)
{
    const uint32_t pixels[2] = {0x11223344, 0x55667788};
    uint8_t *data;
    uint32_t size;
    ASSERT_TRUE(KXRleEncodePixels(pixels, 8, &data, &size));
    // Sizes are given in bytes, so 8 means two pixels, and each pixel is written with its highest
    // byte first. The last pixel gets a literal of its own, where the byte coder would join two
    // different items under one header.
    EXPECT_EQ(Bytes(data, data + size), (Bytes{0x01, 0x11, 0x22, 0x33, 0x44, 0x01, 0x55, 0x66, 0x77, 0x88}));
    uint32_t back[2] = {0, 0};
    EXPECT_TRUE(KXRleDecodePixels(data, size, back, 8));
    EXPECT_EQ(back[1], 0x55667788u);
    // Four bytes hold the first pixel only, so the second token does not fit.
    EXPECT_FALSE(KXRleDecodePixels(data, size, back, 4));      // past the capacity
    // The last literal promises four bytes and only three are left.
    EXPECT_FALSE(KXRleDecodePixels(data, size - 1, back, 8));  // past the data
    KXMemoryDeallocate(data);
}

// Coded size of items through the byte or the pixel coder; the coded data
// must decode back to the items.
template <typename Item>
size_t CodedSize(const std::vector<Item> &items)
{
    uint8_t *data = nullptr;
    uint32_t size = 0;
    // Holds one item more than the input; the spare is dropped before the comparison.
    std::vector<Item> back(items.size() + 1, Item(0x5A));
    bool decoded;
    // This is an ordinary if, so both branches are compiled for both item types. The casts make
    // that possible, and only the branch that fits the item size runs.
    if (sizeof(Item) == 1) {
        const auto *bytes = reinterpret_cast<const uint8_t *>(items.data());
        EXPECT_TRUE(KXRleEncodeBytes(bytes, items.size(), &data, &size));
        decoded = KXRleDecodeBytes(data, size, reinterpret_cast<uint8_t *>(back.data()), items.size());
    } else {
        const auto *pixels = reinterpret_cast<const uint32_t *>(items.data());
        // The pixel coder counts in bytes, hence the factor 4 here and in the decoder's capacity.
        EXPECT_TRUE(KXRleEncodePixels(pixels, items.size() * 4, &data, &size));
        decoded = KXRleDecodePixels(data, size, reinterpret_cast<uint32_t *>(back.data()), items.size() * 4);
    }
    // The coded block can go only now, after the decoder has read it.
    KXMemoryDeallocate(data);
    back.pop_back();
    EXPECT_TRUE(decoded && back == items);
    return size;
}

// Every sequence of `length` items over three values: the longest coding.
template <typename Item>
size_t LongestCoding(size_t length)
{
    size_t longest = 0, combinations = 1;
    for (size_t i = 0; i < length; i++)
        combinations *= 3;
    std::vector<Item> items;
    for (size_t n = 0; n < combinations; n++) {
        items.clear();
        // Reads n as a number in base 3, lowest digit first: with length 3, n = 5 gives the digits
        // 2, 1, 0. The added 0x100 is cut off in a byte, leaving 0 to 2, while pixels keep it and
        // also have a second byte that is not zero.
        for (size_t i = 0, v = n; i < length; i++, v /= 3)
            items.push_back(Item(v % 3 + 0x100));
        longest = std::max(longest, CodedSize(items));
    }
    return longest;
}

// The bound holds for every short input, and is the real worst case up to
// the two bytes allowed for the end of the input.
TEST(RleTest, EncodedSizeBoundHoldsForEveryShortInput)
{
    // At length 9 there are 3^9 = 19683 sequences for each coder, and each further item would
    // triple the work.
    for (size_t length = 1; length <= 9; length++) {
        size_t bytes = LongestCoding<uint8_t>(length), pixels = LongestCoding<uint32_t>(length);
        // The second argument is the item size in bytes. The pair of checks holds the bound from
        // both sides: too small would let the encoder outgrow it, and more than two bytes too
        // large would be waste.
        EXPECT_LE(bytes, KXRleEncodedSizeBound(length, 1)) << length;
        EXPECT_GE(bytes + 2, KXRleEncodedSizeBound(length, 1)) << length;
        EXPECT_LE(pixels, KXRleEncodedSizeBound(length, 4)) << length;
        EXPECT_GE(pixels + 2, KXRleEncodedSizeBound(length, 4)) << length;
    }
}

// Long adversarial runs: the coded size against the bound.
TEST(RleTest, EncodedSizeBoundForAdversarialRuns)
{
    struct Case {
        const char *name;
        size_t count;
        uint32_t (*item)(size_t i);
        size_t bytes_coded;  // through the byte coder
    };
    // The expected sizes follow from the tokens. Three items "a bb" cost 2 + 2 bytes, so 3000 give
    // 4000. A row "ff ff f0 00" costs 2 for the repeat and 3 for the literal, so 1000 rows give
    // 5000. 5085 items without equal neighbours need 41 headers, 1000 equal ones need 8 repeats,
    // and 500 pairs take 2 bytes each.
    const Case cases[] = {
        // one then two alike: a literal of one and a repeat of two
        {"a bb c dd", 3000, [](size_t i) { return uint32_t(i / 3 * 2 + (i % 3 != 0)); }, 4000},
        // a 1-bit row of 20 set pixels and its padding
        {"ff ff f0 00", 4000, [](size_t i) { return uint32_t(0xFFFFF000u >> (8 * (3 - i % 4)) & 0xFF); }, 5000},
        // no two neighbours alike: literals of 127
        {"all different", 127 * 40 + 5, [](size_t i) { return uint32_t(i % 2 + (i % 7) * 2); }, 127 * 40 + 5 + 41},
        {"one value", 1000, [](size_t) { return 7u; }, 16},
        {"pairs", 1000, [](size_t i) { return uint32_t(i / 2 % 2); }, 1000},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> bytes;
        std::vector<uint32_t> pixels;
        for (size_t i = 0; i < c.count; i++) {
            bytes.push_back(uint8_t(c.item(i)));
            // The factor is odd, so even when the product wraps round, equal items stay equal and
            // different ones stay different. The pixels thus have the same pattern of runs as the
            // items.
            pixels.push_back(c.item(i) * 0x01010101u);
        }
        size_t coded = CodedSize(bytes);
        EXPECT_EQ(coded, c.bytes_coded) << c.name;
        EXPECT_LE(coded, KXRleEncodedSizeBound(c.count, 1)) << c.name;
        EXPECT_LE(CodedSize(pixels), KXRleEncodedSizeBound(c.count, 4)) << c.name;
    }
    // The bound is reached up to the end's two bytes.
    EXPECT_EQ(KXRleEncodedSizeBound(3000, 1), 4002u);
    // With four-byte items a repeat of two already saves space, so the worst case is all literals:
    // 20340 bytes of pixels, 40 headers for the full blocks of 127, and the two bytes for the end.
    EXPECT_EQ(KXRleEncodedSizeBound(127 * 40 + 5, 4), (127 * 40 + 5) * 4 + 40 + 2u);
}

TEST(RleTest, DecodeRejectsOverruns)
{
    // In turn: a repeat of five into room for four, a literal of three with two bytes present, and
    // a repeat whose value is absent.
    const Bytes cases[] = {{0x85, 1}, {0x03, 1, 2}, {0x82}};
    for (const Bytes &c : cases) {
        uint8_t out[4] = {};
        EXPECT_FALSE(KXRleDecodeBytes(c.data(), c.size(), out, 4));
    }
    Bytes ok = {0x82, 7};
    uint8_t out[4] = {1, 1, 1, 1};
    EXPECT_TRUE(KXRleDecodeBytes(ok.data(), ok.size(), out, 4));
    EXPECT_EQ(out[2], 1);  // beyond the tokens: left as it was
}

// Compresses and decompresses a bitmap and returns the resulting pixels in row order. If kept is
// given, the record passes to the caller, who must destroy it; otherwise it is destroyed here.
std::vector<uint32_t> RoundTrip(const KXBitmap *bitmap, KXCompressedImage **kept = nullptr)
{
    KXCompressedImage *record = nullptr;
    EXPECT_TRUE(KXImageCompressRle(bitmap, &record));
    KXImageFrame frame = {};
    EXPECT_TRUE(KXImageDecompressRle(record, &frame));
    std::vector<uint32_t> out;
    for (uint32_t y = 0; y < frame.bitmap->height; y++)
        for (uint32_t x = 0; x < frame.bitmap->width; x++)
            out.push_back(KXBitmapRow(frame.bitmap, y)[x]);
    KXBitmapDestroy(frame.bitmap);
    if (kept != nullptr)
        *kept = record;
    else
        KXCompressedImageDestroy(record);
    return out;
}

TEST(RleTest, OnePixelIsOnePlane)
{
    KXBitmap *bitmap = MakeBitmap(1, 1, {0xFF123456});
    KXCompressedImage *record;
    EXPECT_EQ(RoundTrip(bitmap, &record), (std::vector<uint32_t>{0xFF123456}));
    EXPECT_EQ(record->color_count, 1u);
    EXPECT_EQ(record->depth, 8u);
    // The single pixel is opaque, so no mask is stored.
    EXPECT_EQ(record->mask, nullptr);
    // One row of 4 bytes: 80 00 00 00, coded as a literal and a repeat.
    EXPECT_EQ(Bytes(record->planes[0], record->planes[0] + record->plane_sizes[0]), (Bytes{0x01, 0x80, 0x83, 0x00}));
    KXCompressedImageDestroy(record);
    KXBitmapDestroy(bitmap);
}

TEST(RleTest, TwoColoursWithTransparency)
{
    KXBitmap *bitmap = MakeBitmap(3, 2, {0, 0xFF0000FF, 0xFFFF0000, 0xFF0000FF, 0, 0});
    KXCompressedImage *record;
    EXPECT_EQ(RoundTrip(bitmap, &record), (std::vector<uint32_t>{0, 0xFF0000FF, 0xFFFF0000, 0xFF0000FF, 0, 0}));
    // The transparent entry is not counted among the colours, although it has a place in the
    // palette right after them.
    EXPECT_EQ(record->color_count, 2u);
    ASSERT_NE(record->mask, nullptr);
    EXPECT_EQ(record->colors[2].pixel, 0x00FFFFFFu);  // the transparent entry last
    // The mask is the inverted plane of the transparent entry, padding bits
    // included: rows 011 and 100 followed by ones.
    EXPECT_EQ(Bytes(record->mask, record->mask + record->mask_size),
              (Bytes{0x01, 0x7F, 0x83, 0xFF, 0x01, 0x9F, 0x83, 0xFF}));
    KXCompressedImageDestroy(record);
    KXBitmapDestroy(bitmap);
}

TEST(RleTest, TransparentFirstColourIsSwappedLast)
{
    // The first pixel makes the transparent entry index 0 of 3.
    KXBitmap *bitmap = MakeBitmap(4, 1, {0, 0xFF00FF00, 0xFF0000FF, 0xFF00FF00});
    KXCompressedImage *record;
    EXPECT_EQ(RoundTrip(bitmap, &record), (std::vector<uint32_t>{0, 0xFF00FF00, 0xFF0000FF, 0xFF00FF00}));
    EXPECT_EQ(record->color_count, 2u);
    // The transparent entry changes places with the last one instead of the others moving down.
    // Blue, which was at index 2, is now at 0, and green stays at 1.
    EXPECT_EQ(record->colors[0].pixel, 0xFF0000FFu);
    KXCompressedImageDestroy(record);
    KXBitmapDestroy(bitmap);
}

TEST(RleTest, TwelveColoursPackNibbles)
{
    std::vector<uint32_t> words;
    for (uint32_t i = 0; i < 14; i++)
        words.push_back(0xFF000000 | (i % 12) * 0x101010);
    KXBitmap *bitmap = MakeBitmap(7, 2, words);
    KXCompressedImage *record;
    EXPECT_EQ(RoundTrip(bitmap, &record), words);
    EXPECT_EQ(record->color_count, 12u);
    uint8_t unpacked[8] = {};
    // Each row starts on a new byte, so seven pixels take four bytes and the high half of the last
    // one stays 0. Two rows make the 8 bytes expected here.
    ASSERT_TRUE(KXRleDecodeBytes(record->data, record->size, unpacked, 8));
    // Indexes 0..6 then 7, 8..11, 0, 1: first pixel of a pair in the low half.
    EXPECT_EQ(Bytes(unpacked, unpacked + 8), (Bytes{0x10, 0x32, 0x54, 0x06, 0x87, 0xA9, 0x0B, 0x01}));
    KXCompressedImageDestroy(record);
    KXBitmapDestroy(bitmap);
}

TEST(RleTest, ManyColoursAndAllTransparent)
{
    // The 300 colours all differ and are too many for a palette of 256, so the record falls back
    // to 32-bit pixels. From i = 256 on the product reaches the alpha byte, but the or keeps that
    // at 0xFF.
    std::vector<uint32_t> words;
    for (uint32_t i = 0; i < 300; i++)
        words.push_back(0xFF000000 | i * 0x10101);
    KXBitmap *rich = MakeBitmap(20, 15, words);
    KXCompressedImage *record;
    EXPECT_EQ(RoundTrip(rich, &record), words);
    EXPECT_EQ(record->depth, 32u);
    EXPECT_EQ(record->mask, nullptr);
    KXCompressedImageDestroy(record);
    KXBitmapDestroy(rich);

    std::vector<uint32_t> hundred;
    // A hundred colours are more than the 16 a nibble can tell apart, yet few enough for indexes.
    for (uint32_t i = 0; i < 100; i++)
        hundred.push_back(0xFF000000 | i);
    KXBitmap *bytes = MakeBitmap(10, 10, hundred);
    EXPECT_EQ(RoundTrip(bytes), hundred);
    KXBitmapDestroy(bytes);

    KXBitmap *empty = MakeBitmap(5, 3, std::vector<uint32_t>(15, 0));
    EXPECT_EQ(RoundTrip(empty, &record), std::vector<uint32_t>(15, 0));
    // With no opaque pixel at all, the count is still 1 and not 0.
    EXPECT_EQ(record->color_count, 1u);
    KXCompressedImageDestroy(record);
    KXBitmapDestroy(empty);
}

TEST(RleTest, ThirtyTwoBitAlphaComesFromTheMask)
{
    std::vector<uint32_t> words;
    for (uint32_t i = 0; i < 300; i++)
        words.push_back(i % 3 == 0 ? 0x00000000 : 0xFF000000 | i * 0x10101);
    // Only about 200 different colours are present, so it is this one pixel, not their number,
    // that rules out a palette.
    words[1] = 0x40ABCDEF;  // partial alpha: no palette
    KXBitmap *bitmap = MakeBitmap(30, 10, words);
    std::vector<uint32_t> back = RoundTrip(bitmap);
    // The mask has one bit for a pixel, so any alpha other than 0 comes back as 255: 0x40 is lost,
    // while the colour survives.
    EXPECT_EQ(back[1], 0xFFABCDEFu);
    EXPECT_EQ(back[0], 0u);
    EXPECT_EQ(back[2], words[2]);
    KXBitmapDestroy(bitmap);
}

TEST(RleTest, ShortPlaneDataLeavesOpaqueBlack)
{
    KXCompressedImage *record;
    ASSERT_TRUE(KXCompressedImageCreate(KXcompressionrle, &record));
    // A plane row is padded to four bytes, so this picture expects eight bytes and the data below
    // gives one.
    record->width = 8, record->height = 2, record->depth = 8, record->color_count = 1;
    void *colors, *planes, *sizes, *plane;
    ASSERT_TRUE(KXMemoryNew(sizeof(KXColor), &colors));
    ASSERT_TRUE(KXMemoryNew(sizeof(uint8_t *), &planes));
    ASSERT_TRUE(KXMemoryNew(sizeof(uint32_t), &sizes));
    const uint8_t coded[2] = {0x01, 0xF0};  // only the first byte of the first row
    // The plane is copied to a block of its own because the record frees its planes, which a local
    // array would not survive.
    ASSERT_TRUE(KXMemoryAllocateCopy(coded, 2, &plane));
    record->colors = static_cast<KXColor *>(colors);
    record->colors[0] = KXColorFromPixel(0xFFFFFFFF);
    record->planes = static_cast<uint8_t **>(planes);
    record->plane_sizes = static_cast<uint32_t *>(sizes);
    record->planes[0] = static_cast<uint8_t *>(plane);
    record->plane_sizes[0] = 2;
    KXImageFrame frame = {};
    ASSERT_TRUE(KXImageDecompressRle(record, &frame));
    // 0xF0 sets the first four pixels to entry 0, white. Pixel 4 has a clear bit, and the second
    // row has no data at all; both come out as opaque black, not transparent.
    EXPECT_EQ(KXBitmapGetPixel(frame.bitmap, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(KXBitmapGetPixel(frame.bitmap, 4, 0), 0xFF000000u);
    EXPECT_EQ(KXBitmapGetPixel(frame.bitmap, 0, 1), 0xFF000000u);
    KXBitmapDestroy(frame.bitmap);
    KXCompressedImage *copy;
    ASSERT_TRUE(KXCompressedImageCopy(record, &copy));
    // The copy has its own plane and sizes. Both records are destroyed below, so a shared block
    // would be freed twice.
    EXPECT_EQ(copy->plane_sizes[0], 2u);
    EXPECT_EQ(copy->planes[0][1], 0xF0);
    KXCompressedImageDestroy(copy);
    KXCompressedImageDestroy(record);
}

// A copy of a record holding every block fails at each of its
// allocations in turn: it answers false, hands out nothing and frees what
// it took (the sanitizers see a bad free or a leak), until it succeeds
// with the same bytes.
TEST(RleTest, CopyFailsCleanlyAtEachAllocation)
{
    KXCompressedImage *record;
    ASSERT_TRUE(KXCompressedImageCreate(KXcompressionrle, &record));
    record->width = 8, record->height = 1, record->depth = 8, record->color_count = 2;
    const uint8_t bytes[4] = {1, 2, 3, 4};
    const KXColor colors[2] = {KXColorFromPixel(0xFFFFFFFF), KXColorFromPixel(0xFF000000)};
    void *block;
    ASSERT_TRUE(KXMemoryAllocateCopy(bytes, 4, &block));
    record->data = static_cast<uint8_t *>(block), record->size = 4;
    ASSERT_TRUE(KXMemoryAllocateCopy(colors, sizeof(colors), &block));
    record->colors = static_cast<KXColor *>(block);
    ASSERT_TRUE(KXMemoryAllocateCopy(bytes, 2, &block));
    record->mask = static_cast<uint8_t *>(block), record->mask_size = 2;
    ASSERT_TRUE(KXMemoryNew(2 * sizeof(uint8_t *), &block));
    record->planes = static_cast<uint8_t **>(block);
    ASSERT_TRUE(KXMemoryNew(2 * sizeof(uint32_t), &block));
    record->plane_sizes = static_cast<uint32_t *>(block);
    for (uint32_t i = 0; i < 2; i++) {
        // Plane i starts at bytes + i, so the planes differ: the second holds 2, 3, 4, and a copy
        // that mixed them up would fail the check on planes[1][2].
        ASSERT_TRUE(KXMemoryAllocateCopy(bytes + i, 3, &block));
        record->planes[i] = static_cast<uint8_t *>(block), record->plane_sizes[i] = 3;
    }
    uint32_t failAfter = 1;
    KXCompressedImage *copy = nullptr;
    // The limit of 32 ends the loop even if the copy never succeeds.
    for (; failAfter < 32; failAfter++) {
        KXMemorySetFailAfter(failAfter);
        bool made = KXCompressedImageCopy(record, &copy);
        // A remaining count of 0 means that the planned failure took place. It has to be read
        // before the next line resets the counter, and that reset keeps later allocations from
        // failing.
        bool failed = KXMemoryFailAfterRemaining() == 0;
        KXMemorySetFailAfter(0);
        if (made) {
            EXPECT_FALSE(failed);
            break;
        }
        EXPECT_TRUE(failed) << failAfter;
        EXPECT_EQ(copy, nullptr) << failAfter;
    }
    // A block of its own for the record, each of its fields and each plane.
    EXPECT_EQ(failAfter, 9u);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(0, std::memcmp(copy->data, bytes, 4));
    EXPECT_EQ(0, std::memcmp(copy->colors, colors, sizeof(colors)));
    EXPECT_EQ(0, std::memcmp(copy->mask, bytes, 2));
    EXPECT_EQ(copy->planes[1][2], 4);
    EXPECT_EQ(copy->plane_sizes[1], 3u);
    KXCompressedImageDestroy(copy);
    KXCompressedImageDestroy(record);
}

}  // namespace

namespace {

// A stored record of no columns: indexed data (with and without nibbles),
// planes and a mask decode to an empty picture without touching a pixel.
TEST(RleTest, NoColumnsDecodeToAnEmptyPicture)
{
    // The counts choose the layouts: 3 uses planes, 16 fits in nibbles, 80 needs whole bytes, and
    // 0 has no palette colours.
    for (uint32_t colours : {0u, 3u, 16u, 80u}) {
        KXCompressedImage *record = nullptr;
        ASSERT_TRUE(KXCompressedImageCreate(KXcompressionrle, &record));
        record->width = 0;
        record->height = 4;
        record->color_count = colours;
        void *block = nullptr;
        // Room for 256 entries is enough for each of the counts, including a transparent entry
        // behind the colours.
        ASSERT_TRUE(KXMemoryNew(256 * sizeof(KXColor), &block));
        record->colors = static_cast<KXColor *>(block);
        // No data at all: there are no pixels to give.
        auto copy = [&](uint8_t **out, uint32_t *size) {
            // The block is real but its stated size is 0, so pointers are not null and a read
            // would go past the data. A failed ASSERT_TRUE in here leaves only the lambda, not the
            // test.
            void *bytes = nullptr;
            ASSERT_TRUE(KXMemoryAllocate(1, &bytes));
            *out = static_cast<uint8_t *>(bytes);
            *size = 0;
        };
        if (colours >= 1 && colours <= 8) {
            void *planes = nullptr, *sizes = nullptr;
            ASSERT_TRUE(KXMemoryNew(8 * sizeof(uint8_t *), &planes) && KXMemoryNew(8 * sizeof(uint32_t), &sizes));
            record->planes = static_cast<uint8_t **>(planes);
            record->plane_sizes = static_cast<uint32_t *>(sizes);
            for (uint32_t i = 0; i < colours; i++)
                copy(&record->planes[i], &record->plane_sizes[i]);
        } else {
            copy(&record->data, &record->size);
        }
        copy(&record->mask, &record->mask_size);
        KXImageFrame frame = {};
        // Either answer is accepted: a refusal, or a picture of width 0. The bitmap exists to be
        // freed only in the second case, while the record is destroyed in both.
        if (KXImageDecompressRle(record, &frame)) {
            EXPECT_EQ(frame.bitmap->width, 0u) << colours;
            KXBitmapDestroy(frame.bitmap);
        }
        KXCompressedImageDestroy(record);
    }
}

}  // namespace
