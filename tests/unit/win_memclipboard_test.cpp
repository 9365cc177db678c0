// The in-memory clipboard of the display without a window system: the
// formats each transfer type is published as, and the transfer types that
// formats put there by another program offer, with the bytes read back.
#include "foundation/fnd_memory.h"
#include "media/med_imagedata.h"
#include "media/med_loader.h"
#include "objects/runtime/rt_globals.h"
#include "platform/windows/win_display.h"
#include "platform/windows/win_memclipboard.h"
#include "platform/windows/win_metafile.h"
#include "platform/windows/win_transfer.h"
#include "tests/support/image_files.h"
#include "tests/support/metafile_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Copies one byte more than the text holds, so the NUL that std::string keeps after its data comes
// along and an empty string still allocates a byte; the length passed on leaves it out. The copy
// is handed over to the shared bytes, and the caller ends its own reference with
// KXSharedBytesRelease.
KXSharedBytes *Shared(const std::string &bytes)
{
    void *copy = nullptr;
    EXPECT_TRUE(KXMemoryAllocateCopy(bytes.data(), bytes.size() + 1, &copy));
    return KXSharedBytesCreateAdopting(static_cast<uint8_t *>(copy), uint32_t(bytes.size()));
}

// Least significant byte first, whatever the host's order: 0x0409 gives the bytes 09 04 00 00.
std::string Le32(uint32_t v)
{
    std::string out;
    for (int i = 0; i < 4; i++)
        out.push_back(char(v >> (8 * i)));
    return out;
}

// Takes the code units as they lie in memory and adds no terminator. Cases that need one append
// two zero bytes themselves.
std::string Utf16(const std::u16string &text)
{
    return std::string(reinterpret_cast<const char *>(text.data()), text.size() * 2);
}

// A 2 by 1 bare DIB of 24-bit pixels, bottom-up: blue then red.
std::string Dib()
{
    // The header's own size of 40, width 2 and height 1; a positive height is what makes the rows
    // bottom-up.
    std::string out = Le32(40) + Le32(2) + Le32(1);
    // One plane and 0x18 = 24 bits per pixel, then no compression and 8 bytes of pixels. The
    // explicit lengths here and below keep the zero bytes, at which a plain literal would end.
    out += std::string("\x01\x00\x18\x00", 4) + Le32(0) + Le32(8) + Le32(0) + Le32(0) + Le32(0) + Le32(0);
    // Samples go blue, green, red, so FF 00 00 is blue and 00 00 FF red. Two pixels take 6 bytes,
    // and two more pad the row to a multiple of 4.
    out += std::string("\xFF\x00\x00\x00\x00\xFF\x00\x00", 8);
    return out;
}

// Tests put one call's result on the clipboard and compare what comes back with another call's, so
// the same spec must give the same bytes each time.
std::string Png()
{
    kxtest::PngSpec spec;
    spec.samples = {0x00, 0xFF, 0x00, 0xFF};
    kxtest::Bytes bytes = kxtest::PngWrite(spec);
    return std::string(bytes.begin(), bytes.end());
}

// The types a pasteboard offers.
std::vector<uint32_t> Types(KXPasteboard *pasteboard)
{
    // The array belongs to the callee and is copied into the returned vector, so the result can be
    // used after the pasteboard is released. The order is kept, which lets tests check preference
    // and not just presence.
    const uint32_t *types = nullptr;
    uint32_t count = 0;
    EXPECT_TRUE(pasteboard->Query(&types, &count));
    return std::vector<uint32_t>(types, types + count);
}

// Gives "(none)" when the fetch fails, which keeps a failure apart from a fetch that succeeds with
// no bytes. The bytes are copied out before their reference is released.
std::string Fetched(KXPasteboard *pasteboard, uint32_t type)
{
    KXSharedBytes *bytes = nullptr;
    if (!pasteboard->Fetch(type, &bytes))
        return "(none)";
    std::string out(reinterpret_cast<const char *>(bytes->bytes), bytes->length);
    KXSharedBytesRelease(bytes);
    return out;
}

// The clipboard is shared by the whole process, so each test empties it on the way out; otherwise
// its formats would be offered in the next test.
class MemoryClipboard : public ::testing::Test {
protected:
    void TearDown() override { KXMemoryClipboardEmpty(); }
    static void Put(uint32_t format, const std::string &bytes)
    {
        // A failed ASSERT returns from Put only: the test is marked as failed, but its body runs
        // on.
        ASSERT_TRUE(KXMemoryClipboardPut(format, bytes.data(), uint32_t(bytes.size())));
    }
    static uint32_t Named(const char *name) { return KXClipboardFormatRegister(name); }
};

TEST_F(MemoryClipboard, RegisteredFormatsKeepTheirNumbers)
{
    uint32_t png = Named("PNG");
    EXPECT_GE(png, KXclipboardformatfirstregistered);
    EXPECT_EQ(Named("png"), png) << "names compare without case";
    EXPECT_NE(Named(KXclipboardformatobjectsname), png);
    EXPECT_EQ(Named(KXclipboardformatobjectsname), Named(KXclipboardformatobjectsname));
}

// What other programs put there, and what the engine sees of it.
TEST_F(MemoryClipboard, FormatsOfferTypesByPreference)
{
    const uint32_t png = Named(KXclipboardformatpngname), gif = Named(KXclipboardformatgifname),
                   jfif = Named(KXclipboardformatjfifname), objects = Named(KXclipboardformatobjectsname),
                   rtf = Named(KXclipboardformatrtfname);
    const std::string text = std::string("one\r\ntwo\0", 9);
    // The locale format holds a language number that selects the code page of native text: 0x0409,
    // US English, means 1252 and 0x0419, Russian, means 1251. The byte C0 is U+0410 in 1251, which
    // is why the Russian case expects UTF-16.
    const std::string us = Le32(0x0409), russian = Le32(0x0419);
    struct Case {
        const char *what;
        std::vector<std::pair<uint32_t, std::string>> formats;
        std::vector<uint32_t> types;
        // Transfer type to read back; 0 skips the read, so only the offered types are checked.
        uint32_t fetch;
        std::string expected;  // "" not checked
    };
    // Plain numbers are the platform's formats: 1 text, 8 DIB, 13 UTF-16 text, 14 enhanced
    // metafile, 15 file drop, 16 locale. In "lone CR and NUL inside", the CR becomes a line feed,
    // the inner NUL a space, and the last NUL ends the text. A drop header is five 32-bit values:
    // the first, 20, is the offset of the names and the last is 1 for UTF-16 names. In the list
    // cut short, "/b" has no terminator and is dropped.
    const std::vector<Case> cases = {
        {"native, UTF-16 and locale read as UTF-16",
         {{1, text}, {13, Utf16(u"one\r\ntwo") + std::string(2, '\0')}, {16, us}}, {2}, 2, Utf16(u"one\ntwo")},
        {"native text in a 1252 locale read as text", {{1, text}, {16, us}}, {1}, 1, "one\ntwo"},
        {"lone CR and NUL inside", {{1, std::string("a\rb\0c\0", 6)}, {16, us}}, {1}, 1, "a\nb c"},
        {"native text of another code page read as UTF-16", {{1, std::string("\xC0\0", 2)}, {16, russian}}, {2}, 2,
         Utf16(u"\u0410")},
        {"native text without a locale reads in the system's code page, before a picture",
         {{1, text}, {png, Png()}}, {1}, 1, "one\ntwo"},
        {"text hides a picture", {{png, Png()}, {13, Utf16(u"x")}}, {2}, 2, Utf16(u"x")},
        {"rich text reads as styles", {{rtf, "{\\rtf1 x}"}}, {3}, 0, ""},
        {"objects show a picture beside them", {{13, Utf16(u"x")}, {png, Png()}, {objects, "block"}}, {10, 7}, 10,
         "block"},
        {"PNG wins over the other pictures", {{8, Dib()}, {png, Png()}, {gif, "GIF89a"}}, {7}, 7, Png()},
        {"the first of GIF and JFIF stays", {{gif, "GIF89a"}, {jfif, "\xFF\xD8\xFF"}}, {7}, 7, "GIF89a"},
        {"files", {{15, Le32(20) + Le32(0) + Le32(0) + Le32(0) + Le32(0) + std::string("/a\0/b c\0\0", 9)}}, {8}, 8,
         "/a\n/b c"},
        {"wide file names",
         {{15, Le32(20) + Le32(0) + Le32(0) + Le32(0) + Le32(1) + Utf16(u"/\u00E9") + std::string(4, '\0')}}, {8}, 8,
         "/\xE9"},
        {"a file list cut short gives what it holds",
         {{15, Le32(20) + Le32(0) + Le32(0) + Le32(0) + Le32(0) + std::string("/a\0/b", 5)}}, {8}, 8, "/a"},
        {"a drop header cut short reads as nothing", {{15, Le32(20)}}, {8}, 8, "(none)"},
        {"a metafile is offered but cannot be played", {{14, "EMF"}}, {7}, 7, "(none)"},
    };
    for (const Case &c : cases) {
        // TearDown runs once, after the whole table, so each case has to clear the formats of the
        // one before.
        KXMemoryClipboardEmpty();
        // Formats go in as listed, and the order counts: with both GIF and JFIF there, the one put
        // first is the picture offered.
        for (const auto &f : c.formats)
            Put(f.first, f.second);
        EXPECT_FALSE(KXMemoryClipboardIsOwned()) << c.what;
        KXPasteboard *pasteboard = KXMemoryClipboardRead();
        ASSERT_NE(pasteboard, nullptr) << c.what;
        EXPECT_EQ(Types(pasteboard), c.types) << c.what;
        if (c.fetch != 0) {
            EXPECT_EQ(Fetched(pasteboard, c.fetch), c.expected) << c.what;
        }
        pasteboard->Release();
    }
}

TEST_F(MemoryClipboard, ADibReadsAsPng)
{
    Put(KXclipboardformatdib, Dib());
    KXPasteboard *pasteboard = KXMemoryClipboardRead();
    ASSERT_NE(pasteboard, nullptr);
    std::string png = Fetched(pasteboard, KXtransferimage);
    pasteboard->Release();
    ASSERT_TRUE(KXDataIsPng(reinterpret_cast<const uint8_t *>(png.data()), png.size()));
    kxtest::Pixels pixels;
    ASSERT_TRUE(kxtest::PngRead(kxtest::Bytes(png.begin(), png.end()), &pixels));
    ASSERT_EQ(pixels.width, 2u);
    ASSERT_EQ(pixels.height, 1u);
    ASSERT_EQ(pixels.words.size(), 2u);
    // The mask leaves out the top byte, so only colour is compared. The words read red, green,
    // blue from high to low: the DIB's first pixel is blue, its second red.
    EXPECT_EQ(pixels.words[0] & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(pixels.words[1] & 0xFFFFFF, 0xFF0000u);
}

// An enhanced metafile another program put on the clipboard is played
// once into a picture of the size its bounds give.
TEST_F(MemoryClipboard, AnEnhancedMetafileReadsAsPng)
{
    std::vector<uint8_t> emf = kxtest::EnhancedMetafileWrite(30, 20, 0x0000FF);
    Put(KXclipboardformatenhmetafile, std::string(emf.begin(), emf.end()));
    KXPasteboard *pasteboard = KXMemoryClipboardRead();
    ASSERT_NE(pasteboard, nullptr);
    EXPECT_EQ(Types(pasteboard), (std::vector<uint32_t>{KXtransferimage}));
    // The counter runs on across the process, so the test compares a difference. It is read after
    // Types, so just the plays made by the fetch are counted.
    uint64_t plays = KXMetafilePlayCount();
    std::string png = Fetched(pasteboard, KXtransferimage);
    EXPECT_EQ(KXMetafilePlayCount() - plays, 1u);
    pasteboard->Release();
    ASSERT_TRUE(KXDataIsPng(reinterpret_cast<const uint8_t *>(png.data()), png.size()));
    kxtest::Pixels pixels;
    ASSERT_TRUE(kxtest::PngRead(kxtest::Bytes(png.begin(), png.end()), &pixels));
    // The bounds are inclusive: 0 to 29 across.
    EXPECT_EQ(pixels.width, 29u);
    EXPECT_EQ(pixels.height, 19u);
    ASSERT_EQ(pixels.words.size(), size_t(29 * 19));
    // Row 10, column 15, near the middle of the picture: the fill colour with a top byte of FF,
    // fully opaque.
    EXPECT_EQ(pixels.words[10 * 29 + 15], 0xFF0000FFu);
}

// What the engine publishes, read as another program would read it.
TEST_F(MemoryClipboard, PublishedTypesBecomeFormats)
{
    KXClipboardData channel;
    KXSharedBytes *text = Shared("a\nb");
    KXSharedBytes *unicode = Shared(Utf16(u"a\nb"));
    KXSharedBytes *files = Shared("/x\n/y");
    KXSharedBytes *objects = Shared("block");
    KXSharedBytes *picture = Shared(Png());
    KXDisplay display;
    // The global display points at a local object during the test, so the old pointer is kept and
    // put back before that object goes out of scope.
    KXDisplay *saved = KXdisplay;
    KXdisplay = &display;
    ASSERT_NE(channel.Open(), nullptr);
    // The text is stored under two types but released once at the end, because the test holds a
    // single reference to it.
    for (auto item : std::vector<std::pair<uint32_t, KXSharedBytes *>>{
             {KXtransfertext, text}, {KXtransferunicode, unicode}, {KXtransferfiles, files},
             {KXtransferobjects, objects}, {KXtransferimage, picture}, {KXtransferprivate, text}})
        EXPECT_TRUE(channel.Store(item.first, item.second));
    // The six types are stored between one Open and one Close, and the clipboard is read only
    // after Close has succeeded.
    ASSERT_TRUE(channel.Close());
    EXPECT_TRUE(KXMemoryClipboardIsOwned());
    KXPasteboard *read = KXMemoryClipboardRead();
    ASSERT_NE(read, nullptr);
    // Objects are there, so they and the picture are what is offered.
    EXPECT_EQ(Types(read), (std::vector<uint32_t>{10, 7}));
    EXPECT_EQ(Fetched(read, KXtransferobjects), "block");
    EXPECT_EQ(Fetched(read, KXtransferimage), Png());
    read->Release();
    // The engine reads its own pasteboard while it owns the clipboard.
    EXPECT_TRUE(channel.Contains(KXtransferprivate, false));
    // Another program's text replaces it.
    Put(KXclipboardformattext, std::string("other\0", 6));
    // Names the code page of the text just put there, so that it reads as KXtransfertext whatever
    // code page the system uses.
    Put(KXclipboardformatlocale, Le32(0x0409));
    EXPECT_FALSE(KXMemoryClipboardIsOwned());
    EXPECT_FALSE(channel.Contains(KXtransferprivate, false));
    // The same channel now gives the other program's text: six bytes were put, five come back,
    // without the terminator. The caller owns a reference and releases it.
    KXSharedBytes *got = channel.Fetch(KXtransfertext);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(got->bytes), got->length), "other");
    KXSharedBytesRelease(got);
    KXdisplay = saved;
    for (KXSharedBytes *b : {text, unicode, files, objects, picture})
        KXSharedBytesRelease(b);
}

// The text formats carry CR LF and a terminator; a files list ends with a
// double NUL whether or not its text ended in a line feed.
TEST_F(MemoryClipboard, TextAndFilesFormatsAsWritten)
{
    KXDisplay display;
    KXDisplay *saved = KXdisplay;
    KXdisplay = &display;
    struct Case {
        uint32_t type;
        std::string bytes;
        uint32_t format;
        std::string expected;
    };
    // Offset 20 to the names, three zero fields, and a last 0 that marks them as single-byte.
    const std::string header = Le32(20) + Le32(0) + Le32(0) + Le32(0) + Le32(0);
    // A line feed grows to CR LF and a terminator is added, but text that already ends in NUL gets
    // no second one: "a\0" stays two bytes, while empty text becomes a lone NUL. The "x" case
    // looks at the locale published beside the text.
    const std::vector<Case> cases = {
        {KXtransfertext, "a\nb", KXclipboardformattext, std::string("a\r\nb\0", 5)},
        {KXtransfertext, std::string("a\0", 2), KXclipboardformattext, std::string("a\0", 2)},
        {KXtransfertext, "", KXclipboardformattext, std::string("\0", 1)},
        {KXtransfertext, "x", KXclipboardformatlocale, Le32(0x0409)},
        {KXtransferunicode, Utf16(u"a\nb"), KXclipboardformatunicodetext, Utf16(u"a\r\nb") + std::string(2, '\0')},
        {KXtransferfiles, "/a\n/b", KXclipboardformathdrop, header + std::string("/a\0/b\0\0", 7)},
        {KXtransferfiles, "/a\n/b\n", KXclipboardformathdrop, header + std::string("/a\0/b\0\0", 7)},
    };
    for (const Case &c : cases) {
        KXClipboardData channel;
        KXSharedBytes *bytes = Shared(c.bytes);
        ASSERT_TRUE(channel.Store(c.type, bytes));
        // The test gives up its reference before reading the format back, so the stored content
        // must not depend on it.
        KXSharedBytesRelease(bytes);
        // Read the format back the way another program would: its raw
        // bytes, by putting nothing else there.
        KXPasteboard *read = KXMemoryClipboardRead();
        ASSERT_NE(read, nullptr);
        read->Release();
        // No case expects this value, so a format that was not filled in fails the comparison.
        std::string held = "(none)";
        KXMemoryClipboardGetFormat(c.format, &held);
        EXPECT_EQ(held, c.expected) << c.type << " " << c.format;
    }
    KXdisplay = saved;
}

// Reverses Le32, from the highest byte down. The cast to uint8_t stops a char of 0x80 or more from
// spreading its sign over the upper bits. The caller must make sure four bytes exist at the
// offset, hence the size checks before its use.
uint32_t GetLe32(const std::string &in, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--)
        v = v << 8 | uint8_t(in[at + i]);
    return v;
}

// A picture is published as its file and as two bitmaps: 24-bit over
// white, bottom-up rows padded to 4 bytes, and 32-bit keeping the alpha.
TEST_F(MemoryClipboard, PicturesArePublishedAsBitmaps)
{
    // 3 by 2, straight RGBA samples, row by row from the top.
    const std::vector<uint8_t> rgba = {255, 0, 0,   255, 0, 255, 0,   128, 0, 0, 255, 0,
                                       10,  20, 30, 200, 255, 255, 255, 1,  1, 2, 3,   255};
    kxtest::PngSpec spec;
    spec.width = 3;
    spec.height = 2;
    spec.samples.assign(rgba.begin(), rgba.end());
    kxtest::Bytes png = kxtest::PngWrite(spec);
    KXDisplay display;
    KXDisplay *saved = KXdisplay;
    KXdisplay = &display;
    KXClipboardData channel;
    // Each call stores through the same channel, so the second picture replaces the first.
    auto store = [&](const std::string &bytes) {
        KXSharedBytes *shared = Shared(bytes);
        EXPECT_TRUE(channel.Store(KXtransferimage, shared));
        KXSharedBytesRelease(shared);
    };
    store(std::string(png.begin(), png.end()));
    std::string dib, dibv5, file;
    ASSERT_TRUE(KXMemoryClipboardGetFormat(KXClipboardFormatRegister(KXclipboardformatpngname), &file));
    EXPECT_EQ(file, std::string(png.begin(), png.end()));
    ASSERT_TRUE(KXMemoryClipboardGetFormat(KXclipboardformatdib, &dib));
    ASSERT_TRUE(KXMemoryClipboardGetFormat(KXclipboardformatdibv5, &dibv5));

    const uint32_t row = 12;  // 3 pixels of 3 bytes, padded to 12
    ASSERT_EQ(dib.size(), 40u + row * 2);
    EXPECT_EQ(GetLe32(dib, 0), 40u);
    EXPECT_EQ(GetLe32(dib, 4), 3u);
    EXPECT_EQ(GetLe32(dib, 8), 2u);
    // Two 16-bit fields read as one value: planes, 1, in the low half and bits per pixel, 24, in
    // the high half.
    EXPECT_EQ(GetLe32(dib, 12), 1u | 24u << 16);
    for (size_t at = 16; at < 40; at += 4)
        EXPECT_EQ(GetLe32(dib, at), 0u) << at;
    // Pixels of 4 bytes need no row padding: 124 + 24 = 148 bytes.
    ASSERT_EQ(dibv5.size(), 124u + 4 * 3 * 2);
    EXPECT_EQ(GetLe32(dibv5, 0), 124u);
    EXPECT_EQ(GetLe32(dibv5, 12), 1u | 32u << 16);
    // Masks for red, green, blue and alpha in turn, the layout that the pixel words are checked
    // against below.
    EXPECT_EQ(GetLe32(dibv5, 40), 0x00FF0000u);
    EXPECT_EQ(GetLe32(dibv5, 44), 0x0000FF00u);
    EXPECT_EQ(GetLe32(dibv5, 48), 0x000000FFu);
    EXPECT_EQ(GetLe32(dibv5, 52), 0xFF000000u);
    EXPECT_EQ(GetLe32(dibv5, 56), 0x57696E20u);
    for (uint32_t y = 0; y < 2; y++)
        for (uint32_t x = 0; x < 3; x++) {
            const uint8_t *p = &rgba[(y * 3 + x) * 4];
            uint32_t fileRow = 1 - y;  // bottom-up
            for (int c = 0; c < 3; c++) {
                // The DIB stores blue first, so channel c takes sample 2 - c. For the pixel 10,
                // 20, 30 with alpha 200, blue is (200 * 30 + 55 * 255) / 255 = 78.5, rounded to
                // 79.
                double over = (p[3] * p[2 - c] + (255.0 - p[3]) * 255.0) / 255.0;
                EXPECT_EQ(uint8_t(dib[40 + fileRow * row + 3 * x + c]), uint8_t(std::lround(over)))
                    << x << "," << y << " channel " << c;
            }
            // Colours stay straight, not multiplied by alpha: 10, 20, 30 with alpha 200 gives
            // 0xC80A141E.
            uint32_t word = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            EXPECT_EQ(GetLe32(dibv5, 124 + (fileRow * 3 + x) * 4), word) << x << "," << y;
        }
    // Bytes that are no picture are offered as themselves only.
    store("not a picture");
    // The bitmaps of the first picture must be gone too, or other programs would be offered a
    // picture that no longer matches the stored bytes.
    EXPECT_FALSE(KXMemoryClipboardGetFormat(KXclipboardformatdib, &dib));
    KXSharedBytes *back = channel.Fetch(KXtransferimage);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(back->bytes), back->length), "not a picture");
    KXSharedBytesRelease(back);
    KXdisplay = saved;
}

}  // namespace
