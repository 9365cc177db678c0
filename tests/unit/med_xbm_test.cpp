/*
 * Feeds small XBM and XPM texts, built as strings, to the image loaders and checks what comes out.
 * Header checks go through KXImageLoader directly, to see size, hot spot and name, while pixel
 * checks go through kxtest::EngineDecode, which fills a row-by-row list of 32-bit words with alpha
 * in the top byte. The XPM texts are mostly put together by one helper from a values line, colour
 * lines and rows, so that a case can vary one part. The tests share no state.
 */
#include "media/med_xbm.h"
#include "media/med_xpm.h"

#include "tests/support/image_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kxtest::Bytes;
using kxtest::Pixels;

Bytes Text(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

struct Header {
    bool ok;
    uint32_t width, height;
    int32_t hot_x, hot_y;
    std::string name;
};

// The checks are chained, so the first failing step leaves ok false and the name empty. The name
// handed out by TakeName is copied into the result before it is freed here. The loader is deleted
// before the stream it was created on is closed.
Header ReadHeader(const std::string &file)
{
    Header h = {};
    Bytes bytes = Text(file);
    KXStream *stream = kxtest::OpenBytes(bytes);
    KXImageLoader *loader = nullptr;
    h.ok = KXImageLoader::Create(stream, &loader) && loader->GetGeometry(&h.width, &h.height) &&
           loader->GetHotSpot(&h.hot_x, &h.hot_y);
    char *name = nullptr;
    if (h.ok && loader->TakeName(&name) && name != nullptr)
        h.name = name;
    KXCStringFree(name);
    delete loader;
    KXStreamClose(&stream);
    return h;
}

TEST(XbmTest, DefineLines)
{
    std::string name;
    uint32_t code;
    int32_t value;
    // The suffix is split off and turned into a code: "cur_x_hot" gives name "cur" and
    // KXdefinexhot. The value may be hexadecimal, so 0x10 reads as 16, and a CRLF ending is
    // accepted.
    ASSERT_TRUE(KXXbmParseDefine("#define cur_x_hot 0x10\r\n", &name, &code, &value));
    EXPECT_EQ(name, "cur");
    EXPECT_EQ(code, uint32_t(KXdefinexhot));
    EXPECT_EQ(value, 16);
    ASSERT_TRUE(KXXbmParseDefine("#define   plain_ncolors -4\n", &name, &code, &value));
    EXPECT_EQ(code, uint32_t(KXdefinencolors));
    EXPECT_EQ(value, -4);
    // Without a known suffix the whole identifier is the name, and the line still counts as
    // parsed.
    ASSERT_TRUE(KXXbmParseDefine("#define other 7\n", &name, &code, &value));
    EXPECT_EQ(name, "other");
    EXPECT_EQ(code, uint32_t(KXdefineother));
    EXPECT_FALSE(KXXbmParseDefine("#define novalue\n", &name, &code, &value));
    EXPECT_FALSE(KXXbmParseDefine("#define x_width twelve\n", &name, &code, &value));
    EXPECT_FALSE(KXXbmParseDefine("#defin x_width 1\n", &name, &code, &value));
}

TEST(XbmTest, HeaderHotSpotAndName)
{
    const std::string bits = "static unsigned char cur_bits[] = {\n";
    // No y_hot is given, so hot_y falls back to half the height: 16 / 2 = 8.
    Header h = ReadHeader("#define cur_width 16\n#define cur_height 16\n#define cur_x_hot 3\n" + bits);
    ASSERT_TRUE(h.ok);
    EXPECT_EQ(h.width, 16u);
    EXPECT_EQ(h.hot_x, 3);
    EXPECT_EQ(h.hot_y, 8);
    EXPECT_EQ(h.name, "cur");
    // Order matters: a hot spot given before the width is lost, and hot_x ends at 16 / 2 = 8
    // instead of 3.
    h = ReadHeader("#define cur_x_hot 3\n#define cur_width 16\n#define cur_height 16\n" + bits);
    EXPECT_EQ(h.hot_x, 8);
    // A blank line before the bits is skipped, but a comment line there makes the header fail.
    EXPECT_TRUE(ReadHeader("#define cur_width 16\n#define cur_height 16\n\n" + bits).ok);
    EXPECT_FALSE(ReadHeader("#define cur_width 16\n#define cur_height 16\n/* c */\n" + bits).ok);
    EXPECT_FALSE(ReadHeader("#define cur_width 0\n#define cur_height 16\n" + bits).ok);
    EXPECT_FALSE(ReadHeader("#define cur_width 99999\n#define cur_height 16\n" + bits).ok);
    EXPECT_FALSE(ReadHeader("#define cur_width 16\n#define cur_height -2\n" + bits).ok);
    // The prefix of the bits array must agree with that of the defines; "other" is not "cur".
    EXPECT_FALSE(ReadHeader("#define cur_width 16\n#define cur_height 16\nstatic char other_bits[] = {\n").ok);
}

TEST(XbmTest, BitsAreLeastSignificantFirst)
{
    // Ten pixels need two bytes a row. 0x01 sets pixel 0, and 0x02 in the second byte sets pixel 8
    // + 1 = 9; the remaining six bits of that byte are padding. Set bits come out white and clear
    // bits black.
    std::string file = "#define b_width 10\n#define b_height 2\nstatic char b_bits[] = {\n"
                       "   0x01, 0x02,\n 0xFF,\n0x00 };\n";
    Pixels pixels;
    ASSERT_TRUE(kxtest::EngineDecode(Text(file), &pixels));
    const uint32_t K = 0xFF000000, W = 0xFFFFFFFF;
    EXPECT_EQ(pixels.words, (std::vector<uint32_t>{W, K, K, K, K, K, K, K, K, W, W, W, W, W, W, W, W, W, K, K}));
    // Data that stops after one of the four bytes needed is a failure, not a partly filled image.
    EXPECT_FALSE(kxtest::EngineDecode(Text("#define b_width 10\n#define b_height 2\nstatic char b_bits[] = {\n0x01,"),
                                      &pixels));
}

// The default values line means 3 pixels wide, 2 high, 2 colours and 1 character per pixel.
std::string Xpm(const std::string &colors, const std::string &rows, const std::string &values = "\"3 2 2 1\",\n")
{
    return "/* XPM */\nstatic char *x[] = {\n/* values */\n" + values + colors + rows + "};\n";
}

TEST(XpmTest, ColoursAndPixels)
{
    Pixels pixels;
    KXBitmap flags;
    std::string file = Xpm("\"a c #FF0000 s red\",\n/* b */\n\"b c none\",\n", "\"aba\",\n/* row */\n\"bbz\"\n");
    ASSERT_TRUE(kxtest::EngineDecode(Text(file), &pixels, &flags));
    // The 'z' in the last row has no colour line and becomes opaque black, while 'b' is "none" and
    // becomes 0, fully transparent.
    EXPECT_EQ(pixels.words, (std::vector<uint32_t>{0xFFFF0000, 0, 0xFFFF0000, 0, 0, 0xFF000000}));
    EXPECT_TRUE(flags.has_transparency);
    // Two characters per pixel, the first match wins.
    file = Xpm("\"ab c #00ff00\",\n\"ab c #0000ff\",\n", "\"ababab\",\n\"ababab\"\n", "\"3 2 2 2\",\n");
    ASSERT_TRUE(kxtest::EngineDecode(Text(file), &pixels));
    EXPECT_EQ(pixels.words[5], 0xFF00FF00u);
    // A multi-line comment before the values.
    file = "/* XPM */\nstatic char *x[] = {\n/* one\n two */\n\"1 1 1 1\",\n\"a c #010203\",\n\"a\"\n";
    // The text ends after its last row, without the closing brace, and still decodes.
    ASSERT_TRUE(kxtest::EngineDecode(Text(file), &pixels));
    EXPECT_EQ(pixels.words[0], 0xFF010203u);
}

TEST(XpmTest, BadFilesFail)
{
    const std::string rows = "\"aaa\",\n\"aaa\"\n";
    // The rows use only 'a', yet a missing or bad line for another colour still matters. The last
    // two texts differ from a loadable one by the "const" and by the unclosed first comment.
    const std::string cases[] = {
        Xpm("\"a s background c blue\",\n\"b c #000000\",\n", rows),  // s value is no colour
        Xpm("\"a c None\",\n\"b c #000000\",\n", rows),                // not "none", and no colour name
        Xpm("\"a c #F00\",\n\"b c #000000\",\n", rows),
        Xpm("\"a c #FFFF00000000\",\n\"b c #000000\",\n", rows),
        Xpm("\"a c #GG0000\",\n\"b c #000000\",\n", rows),
        Xpm("\"a c #FF0000\",\n\"b c #000000\",\n", "\"aa\",\n\"aaa\"\n"),  // a short row
        Xpm("\"a c #FF0000\",\n", rows),                                  // too few colour lines
        Xpm("\"a c #FF0000\",\n\"b c #000000\",\n", rows, "\"3 2 2\",\n"),
        Xpm("\"a c #FF0000\",\n\"b c #000000\",\n", rows, "\"3 -2 2 1\",\n"),
        Xpm("\"a c #FF0000\",\n\"b c #000000\",\n", rows, "\"3 2 2000000000 1\",\n"),
        Xpm("\"a c #FF0000\",\n\"b c #000000\",\n", rows, "\"3 2 2 0\",\n"),
        "/* XPM */\nstatic const char *x[] = {\n\"1 1 1 1\",\n\"a c #000000\",\n\"a\"\n",
        "/* XPM\nstatic char *x[] = {\n\"1 1 1 1\",\n\"a c #000000\",\n\"a\"\n",
    };
    for (const std::string &c : cases) {
        Pixels pixels;
        EXPECT_FALSE(kxtest::EngineDecode(Text(c), &pixels)) << c;
    }
}

}  // namespace

namespace {

TEST(XpmTest, NamedColoursComeFromTheDisplayTable)
{
    // X11 values of the names, written out here.
    struct Case {
        const char *value;
        uint32_t pixel;
    };
    // Letter case and spaces do not matter for names in the table, so "light blue" and "LightBlue"
    // give one pixel value.
    const Case cases[] = {
        {"red", 0xFFFF0000}, {"Red", 0xFFFF0000}, {"light blue", 0xFFADD8E6}, {"LightBlue", 0xFFADD8E6},
        {"navy", 0xFF000080}, {"none", 0x00000000},
    };
    for (const Case &c : cases) {
        std::string file = Xpm("\"a c " + std::string(c.value) + "\",\n\"b c #000000\",\n", "\"aba\",\n\"bbb\"\n");
        Pixels pixels;
        ASSERT_TRUE(kxtest::EngineDecode(Text(file), &pixels)) << c.value;
        EXPECT_EQ(pixels.words[0], c.pixel) << c.value;
        EXPECT_EQ(pixels.words[1], 0xFF000000u) << c.value;
    }
    // A symbolic value that names a colour parses; the "c" key still wins.
    Pixels pixels;
    ASSERT_TRUE(kxtest::EngineDecode(Text(Xpm("\"a s red c #00FF00\",\n\"b c blue\",\n", "\"aba\",\n\"bbb\"\n")),
                                     &pixels));
    EXPECT_EQ(pixels.words[0], 0xFF00FF00u);
    EXPECT_EQ(pixels.words[1], 0xFF0000FFu);
    // Names the table does not hold fail the colour line.
    for (const char *bad : {"reddish", "None", "#F00", "#"}) {
        // "None" fails here although "none" is accepted as transparent, so that word is matched
        // with its case.
        std::string file = Xpm("\"a c " + std::string(bad) + "\",\n\"b c #000000\",\n", "\"aba\",\n\"bbb\"\n");
        EXPECT_FALSE(kxtest::EngineDecode(Text(file), &pixels)) << bad;
    }
}

}  // namespace
