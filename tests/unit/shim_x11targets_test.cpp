// The clipboard formats as X targets: what each format is offered as and
// the bytes of each target, and what the targets of another program give
// as formats, with the untrusted bytes checked on the way in.
#include "platform/shim/shim_x11targets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Shifts make the lowest byte come first whatever the host's own byte order: Le32(0x409) gives 09
// 04 00 00. All four bytes are kept, zeros included, so the results can be joined into headers
// with fixed offsets.
std::string Le32(uint32_t v)
{
    std::string out;
    for (int i = 0; i < 4; i++)
        out.push_back(char(v >> (8 * i)));
    return out;
}

// Copies the code units as they lie in memory, so the bytes are little-endian only on a
// little-endian host, unlike Le32. No terminator is added: a case that expects one appends two
// zero bytes itself, or four where a list ends as well. A character past the first plane takes two
// units, so U+1F600 gives four bytes.
std::string Utf16(const std::u16string &text)
{
    return std::string(reinterpret_cast<const char *>(text.data()), text.size() * 2);
}

// A file-drop block of native names.
std::string NativeDrop(const std::string &names)
{
    // Five fields of four bytes make the 20 that the first field gives as the offset of the names.
    // The last field is 0 for byte names; the blocks expected in TargetBytesReadAsFormats have 1
    // there, with UTF-16 names. The caller supplies the NUL after each name and the extra one that
    // ends the list.
    return Le32(20) + Le32(0) + Le32(0) + Le32(0) + Le32(0) + names;
}

// A bare bitmap header: size 40, the bit count, compression and colours used.
std::string DibHead(uint16_t bits, uint32_t compression, uint32_t used)
{
    // The fields add up to the stated size: three of 4 bytes, two of 2 bytes, then six of 4 bytes,
    // 40 in all. The explicit length in std::string("\x01\x00", 2) keeps the zero byte, at which a
    // plain literal would end. Only the low byte of the bit count is written, so bits must stay
    // below 256.
    return Le32(40) + Le32(1) + Le32(1) + std::string("\x01\x00", 2) + std::string(1, char(bits)) + std::string(1, 0) +
           Le32(compression) + Le32(0) + Le32(0) + Le32(0) + Le32(used) + Le32(0);
}

// Registering a name again gives the number it already has, so the tests can call this wherever
// they need a number instead of passing numbers around.
uint32_t Named(const char *name)
{
    return KXShimRegisterClipboardFormat(name);
}

// A case uses this as valid PNG content, and another, padded with 60 more bytes, as wrong content
// for a metafile target: there the refusal comes from the content and not from a lack of bytes.
const std::string kPngSignature("\x89PNG\r\n\x1A\n", 8);

// The first 44 bytes of an enhanced metafile: its header record's type,
// size, bounds and frame, then the signature.
const std::string kEmfHead = Le32(1) + Le32(88) + std::string(32, '\0') + " EMF";

TEST(X11ClipboardTargets, TargetBytesReadAsFormats)
{
    // These numbers are handed out at registration and are not constants, so they are fetched
    // before the table that uses them. The last name belongs to no converted format, and its
    // target has the same name as the format.
    const uint32_t html = Named(KXshimformathtmlname), png = Named(KXshimformatpngname),
                   rtf = Named(KXshimformatrtfname), mine = Named("com.example.private/1");
    struct Case {
        const char *what;
        const char *target;
        // Bytes that contain a NUL need a std::string built with an explicit length, such as the
        // 10 of "<i>a\0b</i>"; a plain literal would stop at the NUL and the case would test less
        // than it says.
        std::string bytes;
        uint32_t format;
        bool read;
        // Compared only when the read is expected to succeed and does, so the refused cases leave
        // it empty.
        std::string expected;
    };
    // Malformed UTF-8 costs one replacement character for each bad byte: FF gives one, C0 AF two,
    // ED A0 80 three and the cut E2 82 two. The literals there are split because a hex escape
    // would otherwise take a following a, b or c as another digit. For a BMP file the first 14
    // bytes, "BM" and twelve more, are dropped and the bitmap header starts the result. The cut
    // metafile has 43 bytes, one short of the end of its signature.
    const std::vector<Case> cases = {
        {"UTF-8 text as UTF-16 ended by NUL", "UTF8_STRING", "a\xC3\xA9\n\xE2\x9C\x93", KXshimformatunicodetext, true,
         Utf16(u"a\u00E9\n\u2713") + std::string(2, '\0')},
        {"a character past the first plane as a surrogate pair", "text/plain;charset=utf-8", "\xF0\x9F\x98\x80",
         KXshimformatunicodetext, true, Utf16(u"\U0001F600") + std::string(2, '\0')},
        {"malformed, overlong and surrogate UTF-8 as replacement characters", "UTF8_STRING",
         "\xFF" "a\xC0\xAF" "b\xED\xA0\x80" "c\xE2\x82", KXshimformatunicodetext, true,
         Utf16(u"\uFFFDa\uFFFD\uFFFDb\uFFFD\uFFFD\uFFFDc\uFFFD\uFFFD") + std::string(2, '\0')},
        {"Latin-1 text", "STRING", "caf\xE9", KXshimformatunicodetext, true, Utf16(u"caf\u00E9") + std::string(2, '\0')},
        {"UTF-8 markup as ASCII with references", "text/html", "<p>\xC3\xA9\xE2\x9C\x93</p>", html, true,
         "<p>&#233;&#10003;</p>"},
        {"UTF-16 markup told by its mark", "text/html", std::string("\xFF\xFE", 2) + Utf16(u"<b>\u00E9</b>"), html,
         true, "<b>&#233;</b>"},
        {"NUL characters dropped from markup", "text/html", std::string("<i>a\0b</i>", 10), html, true, "<i>ab</i>"},
        {"rich text", "text/rtf", " {\\rtf1 x}", rtf, true, " {\\rtf1 x}"},
        {"rich text that is none", "application/rtf", "plain", rtf, false, ""},
        {"a PNG file", "image/png", kPngSignature + "rest", png, true, kPngSignature + "rest"},
        {"a PNG target holding something else", "image/png", "GIF89a...", png, false, ""},
        {"a GIF target holding a GIF", "image/gif", "GIF87a..", Named(KXshimformatgifname), true, "GIF87a.."},
        {"a JPEG target holding no JPEG", "image/jpeg", "\xFF\xD8x", Named(KXshimformatjfifname), false, ""},
        {"a BMP file's bitmap", "image/bmp", "BM" + std::string(12, 'x') + DibHead(24, 0, 0) + "px",
         KXshimformatdib, true, DibHead(24, 0, 0) + "px"},
        {"a BMP file too short for its header", "image/bmp", "BM" + std::string(12, 'x') + Le32(40), KXshimformatdib,
         false, ""},
        {"a file of another kind on the BMP target", "image/bmp", "PK" + std::string(60, 'x'), KXshimformatdib, false,
         ""},
        {"file URIs of this machine, escapes decoded, others skipped", "text/uri-list",
         "file:///a%20b/c\r\n# note\r\nhttp://host/x\r\nfile://elsewhere.example/y\r\nfile://localhost/d\nfile:/e",
         KXshimformathdrop, true,
         Le32(20) + Le32(0) + Le32(0) + Le32(0) + Le32(1) + Utf16(u"/a b/c") + std::string(2, '\0') + Utf16(u"/d") +
             std::string(2, '\0') + Utf16(u"/e") + std::string(4, '\0')},
        {"a URI with a bad escape or a NUL names no file", "text/uri-list", "file:///a%zz\nfile:///b%00c\nfile:///d%4",
         KXshimformathdrop, false, ""},
        {"a URI with an encoded line feed or other control character names no file", "text/uri-list",
         "file:///home/u/photo.png%0A/etc/passwd\r\nfile:///a%0Db\r\nfile:///c%1Fd\r\nfile:///e%7F",
         KXshimformathdrop, false, ""},
        {"a URI whose bytes are not UTF-8 names no file", "text/uri-list",
         "file:///home/u/%FF%FE\r\nfile:///home/u/%C0%AFetc\r\nfile:///a%ED%A0%80\r\nfile:///b%E2%82\r\n"
         "file:///c\xE9\r\nfile:///ok/%E2%82%AC\r\n",
         KXshimformathdrop, true,
         Le32(20) + Le32(0) + Le32(0) + Le32(0) + Le32(1) + Utf16(u"/ok/\u20AC") + std::string(4, '\0')},
        {"an enhanced metafile", "image/emf", kEmfHead + "records", KXshimformatenhmetafile, true,
         kEmfHead + "records"},
        {"an enhanced metafile under the older name", "image/x-emf", kEmfHead, KXshimformatenhmetafile, true,
         kEmfHead},
        {"a metafile target holding something else", "image/emf", kPngSignature + std::string(60, 'x'),
         KXshimformatenhmetafile, false, ""},
        {"a metafile header cut before its signature", "image/emf", kEmfHead.substr(0, 43), KXshimformatenhmetafile,
         false, ""},
        {"a private format travels as it is", "com.example.private/1", std::string("\0\1", 2), mine, true,
         std::string("\0\1", 2)},
        {"a target asked for as a format it does not give", "UTF8_STRING", "x", png, false, ""},
    };
    for (const Case &c : cases) {
        // Made anew for each case, so bytes left by an earlier case cannot satisfy a later one.
        std::string out;
        bool read = KXShimFormatFromTarget(c.format, c.target, c.bytes, &out);
        EXPECT_EQ(read, c.read) << c.what;
        // When the answer itself is wrong, the check above has already reported it; comparing the
        // bytes as well would only add a second, misleading failure.
        if (read && c.read) {
            EXPECT_EQ(out, c.expected) << c.what;
        }
    }
}

// An optimised build of the compiler in use reports the members of this
// table's temporaries (strings, functions) as maybe uninitialised in the
// clean-up path that destroys them should a later one throw; they are
// always made before that path can run. Only this table is spared the
// warning.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
TEST(X11ClipboardTargets, FormatsRenderAsTargets)
{
    // A lone high surrogate (0xD800, little-endian) before the NUL.
    const std::string unicode =
        Utf16(u"a\r\nb\u2713") + std::string("\x00\xD8", 2) + std::string(2, '\0') + Utf16(u"after the end");
    struct Case {
        const char *what;
        KXShimClipboardItem item;
        const char *target;
        bool rendered;
        std::string bytes;
        // The type that goes out with the bytes. It can differ from the target asked for: TEXT is
        // answered with type UTF8_STRING.
        std::string type;
    };
    // The BMP cases expect the file size and then, after a zero field, the offset of the pixels.
    // That offset is 14 + 40 = 54 for the 24-bit bitmap, 54 + 2 * 4 = 62 with two colours, and 54
    // + 3 * 4 = 66 with three masks. The size is 14 plus the whole item, so "pix" after a 40-byte
    // header gives 14 + 43. The refused bitmap claims 200 colours, 800 bytes, with nothing after
    // its header.
    const std::vector<Case> cases = {
        {"UTF-16 to the first NUL, LF line ends, a lone surrogate replaced", {KXshimformatunicodetext, unicode},
         "UTF8_STRING", true, "a\nb\xE2\x9C\x93\xEF\xBF\xBD", "UTF8_STRING"},
        {"Latin-1 with what it lacks as ?", {KXshimformatunicodetext, unicode}, "STRING", true, "a\nb??", "STRING"},
        {"TEXT sent as UTF-8", {KXshimformatunicodetext, unicode}, "TEXT", true, "a\nb\xE2\x9C\x93\xEF\xBF\xBD",
         "UTF8_STRING"},
        {"native text read in its code page", {KXshimformattext, std::string("\x80 \xE9\r\n\0", 6)},
         "text/plain;charset=utf-8", true, "\xE2\x82\xAC \xC3\xA9\n", "text/plain;charset=utf-8"},
        {"native file names as URIs, the relative one left out",
         {KXshimformathdrop, NativeDrop(std::string("/a b/\xE9\0rel\0/%\0\0", 15))}, "text/uri-list", true,
         "file:///a%20b/%C3%A9\r\nfile:///%25\r\n", "text/uri-list"},
        {"a 24-bit bitmap as a BMP file", {KXshimformatdib, DibHead(24, 0, 0) + "pix"}, "image/bmp", true,
         "BM" + Le32(14 + 43) + Le32(0) + Le32(54) + DibHead(24, 0, 0) + "pix", "image/bmp"},
        {"an 8-bit bitmap's colour table before its pixels", {KXshimformatdib, DibHead(8, 0, 2) + std::string(9, 'c')},
         "image/bmp", true, "BM" + Le32(14 + 49) + Le32(0) + Le32(62) + DibHead(8, 0, 2) + std::string(9, 'c'),
         "image/bmp"},
        {"colour masks after a short header", {KXshimformatdib, DibHead(32, 3, 0) + std::string(16, 'm')},
         "image/bmp", true, "BM" + Le32(14 + 56) + Le32(0) + Le32(66) + DibHead(32, 3, 0) + std::string(16, 'm'),
         "image/bmp"},
        {"a bitmap whose colour table runs past its end", {KXshimformatdib, DibHead(8, 0, 200)}, "image/bmp", false,
         "", ""},
        {"a target of a format not held", {KXshimformatunicodetext, unicode}, "image/png", false, "", ""},
        {"the version-5 bitmap has no target", {KXshimformatdibv5, std::string(130, 'v')}, "image/bmp", false, "",
         ""},
    };
    for (const Case &c : cases) {
        std::string bytes, type;
        // The item is passed as a list of one, so no other held format can supply the target.
        bool rendered = KXShimTargetRender({c.item}, c.target, &bytes, &type);
        EXPECT_EQ(rendered, c.rendered) << c.what;
        if (rendered && c.rendered) {
            EXPECT_EQ(bytes, c.bytes) << c.what;
            EXPECT_EQ(type, c.type) << c.what;
        }
    }
}
#pragma GCC diagnostic pop

// The targets offered, best first, for the formats the engine writes; what
// has no X form (metafiles, the locale, the version-5 bitmap) is not there.
TEST(X11ClipboardTargets, TheTargetsOffered)
{
    // The two text items hold different letters, "t" and "u", so that the rendered bytes tell
    // which one was used. The markup stands near the end, yet its target is expected before the
    // images: the offer does not follow the order of the items.
    const std::vector<KXShimClipboardItem> items = {
        {KXshimformattext, "t"},
        {KXshimformatlocale, Le32(0x409)},
        {KXshimformatunicodetext, Utf16(u"u")},
        {Named(KXshimformatrtfname), "{\\rtf1}"},
        {Named(KXshimformatpngname), kPngSignature},
        {KXshimformatdib, DibHead(24, 0, 0)},
        {KXshimformatdibv5, std::string(124, 'v')},
        {KXshimformatenhmetafile, "e"},
        {KXshimformatmetafilepict, "m"},
        {KXshimformathdrop, NativeDrop(std::string("/x\0\0", 4))},
        {Named(KXshimformathtmlname), "<p>h</p>"},
        {Named("com.example.objects/1"), "o"},
    };
    std::vector<std::string> targets;
    KXShimTargetsOfFormats(items, &targets);
    // The two text items together give one set of five targets, not one set each, and rich text
    // gives two. The vectors are compared whole, so a changed order or a repeated target fails
    // too.
    const std::vector<std::string> expected = {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain", "STRING",
                                               "TEXT", "text/rtf", "application/rtf", "text/html", "image/png",
                                               "image/bmp", "text/uri-list", "com.example.objects/1"};
    EXPECT_EQ(targets, expected);
    // Text is sent from UTF-16 when both forms are held.
    std::string bytes, type;
    ASSERT_TRUE(KXShimTargetRender(items, "UTF8_STRING", &bytes, &type));
    EXPECT_EQ(bytes, "u");
}

// What another program's targets give, and which of them are asked for,
// best first.
TEST(X11ClipboardTargets, TheFormatsOfferedAndTheTargetsAskedFor)
{
    // Must be registered before the targets are read: a private target gives a format only if its
    // name is known here. For the same reason no test in this program may register
    // "com.example.unregistered/1", since registrations outlast a test.
    const uint32_t known = Named("com.example.known/1");
    const std::vector<std::string> targets = {"TARGETS", "TIMESTAMP", "MULTIPLE", "STRING", "image/jpeg",
                                              "text/html", "UTF8_STRING", "com.example.known/1",
                                              "com.example.unregistered/1", "image/x-unknown", "PNG"};
    std::vector<uint32_t> formats;
    KXShimFormatsOfTargets(targets, &formats);
    // STRING and UTF8_STRING both give Unicode text, which appears once. Markup comes before the
    // JPEG although its target was listed after it.
    const std::vector<uint32_t> expected = {KXshimformatunicodetext, Named(KXshimformathtmlname),
                                            Named(KXshimformatjfifname), known};
    EXPECT_EQ(formats, expected) << "a target named as a converted format is not taken as that format";
    std::vector<std::string> asked;
    KXShimTargetsForFormat(KXshimformatunicodetext, targets, &asked);
    // The targets come in order of preference, not as listed: STRING stood before UTF8_STRING in
    // the offer.
    EXPECT_EQ(asked, (std::vector<std::string>{"UTF8_STRING", "STRING"}));
    KXShimTargetsForFormat(Named(KXshimformatpngname), targets, &asked);
    // The vector still held the two text targets from the call before, so this also shows that a
    // call replaces the old contents even when it finds nothing.
    EXPECT_TRUE(asked.empty());
    // Another program's enhanced metafile, under either name.
    KXShimFormatsOfTargets({"image/x-emf", "image/emf"}, &formats);
    EXPECT_EQ(formats, (std::vector<uint32_t>{KXshimformatenhmetafile}));
    KXShimTargetsForFormat(KXshimformatenhmetafile, {"image/x-emf", "image/emf"}, &asked);
    EXPECT_EQ(asked, (std::vector<std::string>{"image/emf", "image/x-emf"}));
}

TEST(X11ClipboardTargets, RegisteredFormatsKeepTheirNumbersAndNames)
{
    uint32_t first = Named("com.example.first/1");
    EXPECT_GE(first, KXshimformatfirstregistered);
    // Names are matched without regard to case.
    EXPECT_EQ(Named("COM.EXAMPLE.FIRST/1"), first);
    // The spelling of the first registration is kept; the upper-case one just above did not
    // replace it.
    EXPECT_STREQ(KXShimClipboardFormatName(first), "com.example.first/1");
    // Only registered formats have a name to give; a predefined format and a number not handed out
    // both answer null, so a caller must check before using the result.
    EXPECT_EQ(KXShimClipboardFormatName(KXshimformatunicodetext), nullptr);
    EXPECT_EQ(KXShimClipboardFormatName(0xFFFF), nullptr);
    // An empty name is not registered, and 0 stands for no format.
    EXPECT_EQ(Named(""), 0u);
}

}  // namespace
