/*
 * Checks the netpbm and XWD readers and the PPM and PBM mask writers against pixels worked out by
 * hand. Files are put together in memory, as text joined with raw bytes for netpbm and through a
 * small header builder for XWD, then decoded and compared as 0xAARRGGBB words. Files with a broken
 * header or too little data must be refused. The writers are compared byte for byte, and the PPM
 * output is also read back.
 */
#include "media/med_netpbm.h"
#include "media/med_xwd.h"

#include "tests/support/image_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kxtest::MakeBitmap;
using kxtest::Words;

using kxtest::Bytes;
using kxtest::Pixels;

Bytes Text(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

Bytes Join(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(NetpbmReadTest, Cases)
{
    // Opaque black and opaque white; the readers give alpha 255 to formats that carry none.
    const uint32_t K = 0xFF000000, Wh = 0xFFFFFFFF;
    struct Case {
        const char *what;
        Bytes file;
        std::vector<uint32_t> words;
    } cases[] = {
        {"plain PBM: 1 is black", Text("P1\n3 1\n1 0 1\n"), {K, Wh, K}},
        {"plain PBM digits need no space", Text("P1\n5 1\n0101#x\n1\n"), {Wh, K, Wh, K, K}},
        {"plain PGM maxval 1", Text("P2 2 1 1\n0 1"), {K, Wh}},
        {"plain PPM", Text("P3\n1 1\n255\n16 32 48\n"), {0xFF102030}},
        {"a comment inside the width token", Text("P2\n12#note\n34 1\n255\n") , {}},
        {"two comment lines and an indented line", Text("P2\n# one\n# two\n   2 1\n#three\n 255 7 8"), {0xFF070707, 0xFF080808}},
        {"raw PGM with maxval 1023 reads two bytes", Join(Text("P5 2 1 1023\n"), {0x03, 0xFF, 0x02, 0x00}),
         {Wh, 0xFF7F7F7F}},
        {"raw PBM rows are packed", Join(Text("P4\n10 2\n"), {0xA5, 0x80, 0x00, 0x40}),
         {K, Wh, K, Wh, Wh, K, Wh, K, K, Wh, Wh, Wh, Wh, Wh, Wh, Wh, Wh, Wh, Wh, K}},
        {"raw PPM", Join(Text("P6 2 1 255 "), {1, 2, 3, 4, 5, 6}), {0xFF010203, 0xFF040506}},
        {"hexadecimal numbers", Join(Text("P6 0x2 1 255 "), {1, 2, 3, 4, 5, 6}), {0xFF010203, 0xFF040506}},
    };
    // An empty word list marks a case that has a header but no samples. A full decode would have
    // nothing to read there, so only the geometry is asked for.
    for (const Case &c : cases) {
        Pixels pixels;
        if (c.words.empty()) {
            // Only the header matters: the width is 1234.
            KXStream *stream = kxtest::OpenBytes(c.file);
            KXImageLoader *loader;
            ASSERT_TRUE(KXImageLoader::Create(stream, &loader));
            uint32_t w = 0, h = 0;
            ASSERT_TRUE(loader->GetGeometry(&w, &h)) << c.what;
            EXPECT_EQ(w, 1234u) << c.what;
            delete loader;
            KXStreamClose(&stream);
            continue;
        }
        // Samples are scaled to 255 and rounded down: with maxval 1023, 0x03FF gives 255 and
        // 0x0200, which is 512, gives 512 * 255 / 1023 = 127, or 0x7F. Raw PBM rows start on a new
        // byte: ten pixels take two bytes, and the last six bits of the second are dropped.
        ASSERT_TRUE(kxtest::EngineDecode(c.file, &pixels)) << c.what;
        EXPECT_EQ(pixels.words, c.words) << c.what;
    }
}

TEST(NetpbmReadTest, BadFilesFail)
{
    // Apart from its one fault each header is kept plausible. 65536 is one more than two bytes can
    // hold, and 100000 by 100000 makes 10,000,000,000 pixels, a product that doesn't fit in 32
    // bits.
    const std::string cases[] = {
        "P1 2 1 0 2",            // a plain bitmap digit other than 0 or 1
        "P2 2 1 255\n1 256",     // a sample above maxval
        "P5 0 1 255\n",          // width 0
        "P5 1 1 0\n\x01",        // maxval 0
        "P5 1 1 65536\n\x01",    // maxval too large
        "P6 2 1 255\n\x01\x02",  // short raw data
        "P3 1 1 255 1 2",        // short plain data
        "P6 100000 100000 255\n",
        "P6 -1 1 255\n",
        "P5 2 1 25x5\n",
    };
    for (const std::string &c : cases) {
        Pixels pixels;
        EXPECT_FALSE(kxtest::EngineDecode(Text(c), &pixels)) << c;
    }
}

TEST(NetpbmReadTest, DecodeBitmapForMasks)
{
    Bytes file = Text("P1 2 1 0 1");
    KXStream *stream = kxtest::OpenBytes(file);
    KXBitmap *bitmap = nullptr;
    // This entry point gives a bitmap directly, without a loader, and the caller destroys it. The
    // colours are those of the loader path: 0 is white and 1 is black.
    ASSERT_TRUE(KXNetpbmDecodeBitmap(stream, &bitmap));
    EXPECT_EQ(KXBitmapGetPixel(bitmap, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(KXBitmapGetPixel(bitmap, 1, 0), 0xFF000000u);
    KXBitmapDestroy(bitmap);
    KXStreamClose(&stream);
}

TEST(NetpbmWriteTest, PpmAndPbmMask)
{
    // The four alpha values matter more than the colours: PPM has to drop them, while the mask is
    // made from nothing else.
    KXBitmap *bitmap = MakeBitmap(2, 2, {0xFF010203, 0x00040506, 0x80070809, 0xFF0A0B0C});
    KXStream *stream = KXStreamCreateMemoryWriter();
    uint32_t written = 0;
    ASSERT_TRUE(KXImageExportPpm(bitmap, stream, &written));
    Bytes ppm = kxtest::TakeWritten(&stream);
    // The header lines take 3 + 4 + 4 = 11 bytes and the four pixels 12 more.
    EXPECT_EQ(written, 23u);
    EXPECT_EQ(ppm, Join(Text("P6\n2 2\n255\n"), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    Pixels back;
    ASSERT_TRUE(kxtest::EngineDecode(ppm, &back));
    // This pixel was written with alpha 0. PPM stores its colour all the same, and reading makes
    // it opaque.
    EXPECT_EQ(back.words[1], 0xFF040506u);

    stream = KXStreamCreateMemoryWriter();
    ASSERT_TRUE(KXImageExportPbmMask(bitmap, stream, &written));
    Bytes pbm = kxtest::TakeWritten(&stream);
    // A set bit stands for a pixel that shows, and each row starts a new byte. Alphas FF and 00
    // give the bits 10, or 0x80; alphas 80 and FF give 11, or 0xC0.
    EXPECT_EQ(pbm, Join(Text("P4\n2 2\n"), {0x80, 0xC0}));
    EXPECT_EQ(written, pbm.size());
    KXBitmapDestroy(bitmap);
}

// An XWD file written from the format: 25 big-endian header words, the
// window name, the colour map and the pixel data.
struct Xwd {
    // The defaults describe two 32-bit pixels in one row of 8 bytes. The number in colors goes
    // into the header as it is and is not tied to the length of colormap, so a test can announce
    // entries that the file doesn't hold.
    uint32_t version = 7, depth = 24, width = 2, height = 1, bits = 32, bytes_per_line = 8, colors = 0;
    uint32_t masks[3] = {0, 0, 0};
    uint32_t byte_order = 0;  // 0: least significant byte first
    std::string name = "win";
    uint32_t header_size = 0;  // 0: 100 + the name with its NUL
    std::vector<uint32_t> colormap;  // 0x00RRGGBB
    Bytes pixels;

    Bytes File() const
    {
        Bytes b;
        auto put32 = [&](uint32_t v) { b.insert(b.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}); };
        uint32_t size = header_size != 0 ? header_size : uint32_t(100 + name.size() + 1);
        // The position of each word is fixed by the format, so a word added or moved here shifts
        // the meaning of those after it.
        uint32_t words[25] = {size, version, 2, depth, width, height, 0, byte_order, 32, 0, 32, bits, bytes_per_line, 4,
                              masks[0], masks[1], masks[2], 8, colors, colors, width, height, 0, 0, 0};
        for (uint32_t w : words)
            put32(w);
        // Fills the header up to its stated size with the name and then zeros. The default name
        // gives 100 + 3 + 1 = 104 bytes; a stated size of 99 adds nothing, and the file still has
        // its 100 bytes of words.
        for (size_t i = 0; i + 100 < size; i++)
            b.push_back(i < name.size() ? uint8_t(name[i]) : 0);
        // An entry takes 12 bytes: the pixel value, three 16-bit channels, a flag byte and a pad
        // byte. The channel byte is written twice, so 0x10 becomes 0x1010 and either half gives it
        // back.
        for (uint32_t i = 0; i < colormap.size(); i++) {
            put32(i);
            uint32_t c = colormap[i];
            for (int shift : {16, 8, 0})
                b.insert(b.end(), {uint8_t(c >> shift), uint8_t(c >> shift)});
            b.insert(b.end(), {7, 0});
        }
        b.insert(b.end(), pixels.begin(), pixels.end());
        return b;
    }
};

TEST(XwdReadTest, Depths)
{
    Xwd x32;
    // Without masks the fourth byte of a pixel is ignored, so 0x40 and 4 don't show up in the
    // result.
    x32.pixels = {0x10, 0x20, 0x30, 0x40, 1, 2, 3, 4};
    Xwd x16;
    x16.bits = 16, x16.bytes_per_line = 4, x16.masks[0] = 0xF800, x16.masks[1] = 0x07E0, x16.masks[2] = 0x001F;
    // The first pixel is 0xF800, all five red bits set. They become the top bits of the channel
    // and the rest stay 0, which gives 0xF8 and not 0xFF.
    x16.pixels = {0x00, 0xF8, 0x1F, 0x00};
    Xwd x8;
    x8.bits = 8, x8.bytes_per_line = 4, x8.width = 3, x8.colors = 2, x8.colormap = {0x102030, 0x405060};
    // Index 9 lies past the two colours and must come out black. The last byte only pads the row
    // to four.
    x8.pixels = {1, 0, 9, 0};
    Xwd x4;
    x4.bits = 4, x4.bytes_per_line = 4, x4.width = 3, x4.colors = 2, x4.colormap = {0x102030, 0x405060};
    // In 0x01 the low half comes first, so the byte gives index 1 and then 0.
    x4.pixels = {0x01, 0x01, 0, 0};
    Xwd x1;
    // Bits are taken from the top: 0xA0 is 10100000, and the ninth pixel is the top bit of 0x80.
    // Without a colour map a set bit is white, the reverse of PBM.
    x1.bits = 1, x1.depth = 1, x1.bytes_per_line = 4, x1.width = 9, x1.pixels = {0xA0, 0x80, 0, 0};
    // Pixel words in the stated byte order, channels where the masks say.
    Xwd x32lsb = x32;
    x32lsb.masks[0] = 0xFF0000, x32lsb.masks[1] = 0xFF00, x32lsb.masks[2] = 0xFF;
    // Read low byte first this is 0x00102030, which the masks split into 10, 20 and 30. The copy
    // below holds the same words with their bytes turned round, so both must decode alike.
    x32lsb.pixels = {0x30, 0x20, 0x10, 0x00, 3, 2, 1, 0};
    Xwd x32msb = x32lsb;
    x32msb.byte_order = 1, x32msb.pixels = {0x00, 0x10, 0x20, 0x30, 0, 1, 2, 3};
    Xwd x16msb = x16;
    x16msb.byte_order = 1, x16msb.pixels = {0xF8, 0x00, 0x00, 0x1F};
    // A one-bit picture whose colour map shows 0 as white and 1 as black.
    Xwd x1map = x1;
    x1map.width = 3, x1map.colors = 2, x1map.colormap = {0xFFFFFF, 0x000000};
    struct Case {
        const char *what;
        Xwd xwd;
        std::vector<uint32_t> words;
    } cases[] = {
        {"32 bits: the first three bytes", x32, {0xFF102030, 0xFF010203}},
        {"16 bits little-endian with masks", x16, {0xFFF80000, 0xFF0000F8}},
        {"8 bits through the colour map", x8, {0xFF405060, 0xFF102030, 0xFF000000}},
        {"4 bits, even pixels in the low half", x4, {0xFF405060, 0xFF102030, 0xFF405060}},
        {"1 bit", x1, {0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000,
                       0xFF000000, 0xFFFFFFFF}},
        {"32 bits by masks, least significant byte first", x32lsb, {0xFF102030, 0xFF010203}},
        {"32 bits by masks, most significant byte first", x32msb, {0xFF102030, 0xFF010203}},
        {"16 bits most significant byte first", x16msb, {0xFFF80000, 0xFF0000F8}},
        {"1 bit through the colour map", x1map, {0xFF000000, 0xFFFFFFFF, 0xFF000000}},
    };
    for (const Case &c : cases) {
        Pixels pixels;
        ASSERT_TRUE(kxtest::EngineDecode(c.xwd.File(), &pixels)) << c.what;
        EXPECT_EQ(pixels.words, c.words) << c.what;
    }
    Bytes file = x32.File();
    KXStream *stream = kxtest::OpenBytes(file);
    KXImageLoader *loader;
    ASSERT_TRUE(KXImageLoader::Create(stream, &loader));  // no signature: the XWD loader
    EXPECT_EQ(loader->GetFormat(), uint32_t(KXimageformatxwd));
    char *name = nullptr;
    // The name is handed over to the caller, who frees it.
    ASSERT_TRUE(loader->TakeName(&name));
    EXPECT_STREQ(name, "win");
    KXCStringFree(name);
    delete loader;
    KXStreamClose(&stream);
}

TEST(XwdReadTest, BadHeadersFail)
{
    Xwd base;
    base.pixels = {1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<std::pair<const char *, Xwd>> cases;
    // Before each further change x is set back to base, so a case carries only its own fault.
    Xwd x = base;
    x.version = 6, cases.push_back({"version 6", x});
    x = base, x.colors = 300, cases.push_back({"300 colours", x});
    x = base, x.header_size = 99, cases.push_back({"header size 99", x});
    // The builder really writes 400 header bytes here, so the refusal comes from the stated size
    // and not from a short file.
    x = base, x.header_size = 400, cases.push_back({"header size 400", x});
    x = base, x.bytes_per_line = 7, cases.push_back({"rows shorter than the width", x});
    // Two 24-bit pixels need 6 bytes and the row has 8, so only the pixel size can be the reason
    // to refuse.
    x = base, x.bits = 24, cases.push_back({"24 bits", x});
    x = base, x.height = 1000, cases.push_back({"pixels past the data", x});
    x = base, x.width = 100000, x.height = 100000, x.bytes_per_line = 400000, cases.push_back({"past the cap", x});
    // Zero bytes per row times any height asks for no data, so comparing with the data length
    // wouldn't stop this one.
    x = base, x.width = 0, x.height = 0xFFFFFFFF, x.bytes_per_line = 0, cases.push_back({"no columns, endless rows", x});
    for (const auto &c : cases) {
        Pixels pixels;
        EXPECT_FALSE(kxtest::EngineDecode(c.second.File(), &pixels)) << c.first;
    }
}

}  // namespace
