// The text conversions of the transfer channels (native text, UTF-16,
// styles, HTML, files) checked against the bytes built on the test side;
// styles read from a styled-text record the test-side builder writes; the
// rich text; the selection channel of a display without one.
#include "foundation/fnd_memory.h"
#include "media/med_imagedata.h"
#include "objects/obj_objectblock.h"
#include "objects/obj_templates.h"
#include "objects/runtime/rt_globals.h"
#include "platform/windows/win_display.h"
#include "platform/windows/win_memclipboard.h"
#include "platform/windows/win_transfer.h"
#include "platform/windows/win_transferstyles.h"
#include "tests/support/script_runtime.h"
#include "tests/support/stackfile_builder.h"
#include "text/model/txt_paragraph.h"
#include "text/txt_field.h"
#include "text/txt_fonttable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

KXSharedBytes *Shared(const std::string &bytes)
{
    void *copy = nullptr;
    EXPECT_TRUE(KXMemoryAllocateCopy(bytes.data(), bytes.size() + 1, &copy));
    return KXSharedBytesCreateAdopting(static_cast<uint8_t *>(copy), uint32_t(bytes.size()));
}

// The bytes, released; "(none)" for null.
std::string Take(KXSharedBytes *bytes)
{
    if (bytes == nullptr)
        return "(none)";
    std::string out(reinterpret_cast<const char *>(bytes->bytes), bytes->length);
    KXSharedBytesRelease(bytes);
    return out;
}

std::string Utf16(const std::u16string &text)
{
    return std::string(reinterpret_cast<const char *>(text.data()), text.size() * 2);
}

// A styles block as the format has it: one "SABR5500" record whose section
// holds the character-set byte, an empty font table, tag 25, the paragraph
// records and the end byte.
std::string StylesBlock(const std::vector<kxtest::Paragraph> &paragraphs)
{
    kxtest::Bytes section;
    section.U8(0).Raw(kxtest::FontTable({})).U8(25);
    for (const kxtest::Paragraph &p : paragraphs)
        section.Raw(kxtest::ParagraphRecord(p));
    section.U8(0);
    kxtest::Bytes record;
    record.Raw(std::string("SABR5500")).U32(uint32_t(section.data.size())).Raw(section.data);
    return std::string(record.data.begin(), record.data.end());
}

kxtest::Paragraph Plain(const std::string &text)
{
    kxtest::Paragraph p;
    p.text = text;
    return p;
}

class TransferStyles : public kxtest::ObjectPiecesTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(kxtest::ObjectPiecesTest::SetUp());
        KXFontTableInitialize();
        ASSERT_TRUE(KXTemplatesCreate());
        saved = KXdisplay;
        KXdisplay = &display;
        ASSERT_TRUE(KXTransferChannelsCreate());
    }
    void TearDown() override
    {
        KXTransferChannelsFree();
        KXdisplay = saved;
        KXTemplatesDestroy();
        KXFontTableFinalize();
        kxtest::ObjectPiecesTest::TearDown();
    }
    static void Store(uint32_t type, const std::string &bytes)
    {
        KXSharedBytes *shared = Shared(bytes);
        EXPECT_TRUE(KXclipboarddata->Store(type, shared)) << type;
        KXSharedBytesRelease(shared);
    }
    static std::vector<uint32_t> Types(KXTransferData *channel)
    {
        const uint32_t *types = nullptr;
        uint32_t count = 0;
        std::vector<uint32_t> out;
        if (!channel->Lock())
            return out;
        if (channel->Query(&types, &count))
            out.assign(types, types + count);
        channel->Unlock();
        return out;
    }
    KXDisplay display;
    KXDisplay *saved = nullptr;
};

// Each type held, asked for as each text type: the bytes a script would
// read, the HTML as the field's dialect writes plain paragraphs.
TEST_F(TransferStyles, HeldTypesConvertToEachAskedType)
{
    const std::string styles = StylesBlock({Plain("caf\xE9"), Plain("x<y")});
    struct Case {
        uint32_t held;
        std::string bytes;
        uint32_t asked;
        std::string expected;
    };
    const std::string html2 = "<p>caf&eacute;</p>\n<p>x&lt;y</p>";
    const std::vector<Case> cases = {
        {KXtransfertext, "caf\xE9\nx<y", KXtransfertext, "caf\xE9\nx<y"},
        {KXtransfertext, "caf\xE9\nx<y", KXtransferunicode, Utf16(u"caf\u00E9\nx<y")},
        {KXtransfertext, "caf\xE9\nx<y", KXtransferhtml, html2},
        {KXtransfertext, "caf\xE9\nx<y", KXtransferfiles, "(none)"},
        {KXtransfertext, "caf\xE9\nx<y", KXtransferimage, "(none)"},
        {KXtransferunicode, Utf16(u"caf\u00E9\nx<y"), KXtransfertext, "caf\xE9\nx<y"},
        {KXtransferunicode, Utf16(u"caf\u00E9\nx<y"), KXtransferhtml, html2},
        {KXtransferunicode, Utf16(u"\u043A\u00E9"), KXtransfertext, "?\xE9"},
        {KXtransferunicode, Utf16(u"\u043A\u00E9"), KXtransferhtml, "<p>&#1082;&eacute;</p>"},
        {KXtransferstyles, styles, KXtransfertext, "caf\xE9\nx<y"},
        {KXtransferstyles, styles, KXtransferunicode, Utf16(u"caf\u00E9\nx<y")},
        {KXtransferstyles, styles, KXtransferhtml, html2},
        {KXtransferstyles, styles, KXtransferstyles, styles},
        {KXtransferhtml, "<p>caf&eacute;</p><p>x&lt;y</p>", KXtransfertext, "caf\xE9\nx<y"},
        {KXtransferhtml, "<p>a <b>b</b></p>", KXtransferhtml, "<p>a <b>b</b></p>"},
        {KXtransferfiles, "/a\n/b", KXtransfertext, "/a\n/b"},
        {KXtransferfiles, "/a\n/b", KXtransferunicode, Utf16(u"/a\n/b")},
        {KXtransferfiles, "/a\n/b", KXtransferhtml, "<p>/a</p>\n<p>/b</p>"},
        {KXtransferprivate, "p", KXtransfertext, "(none)"},
        {KXtransferobjects, "o", KXtransferobjects, "o"},
    };
    for (const Case &c : cases) {
        Store(c.held, c.bytes);
        EXPECT_EQ(Take(KXclipboarddata->Fetch(c.asked)), c.expected) << c.held << " as " << c.asked;
    }
}

// Styles written by the engine are one record of the styled-text tag, and
// read back to the same text.
TEST_F(TransferStyles, StylesAreAStyledTextRecord)
{
    KXSharedBytes *text = Shared("one\n\ntwo");
    std::string styles = Take(KXTransferConvertTextToStyles(text));
    KXSharedBytesRelease(text);
    ASSERT_GT(styles.size(), 12u);
    EXPECT_EQ(styles.substr(0, 8), "SABR5500");
    uint32_t length = uint32_t(uint8_t(styles[8])) << 24 | uint32_t(uint8_t(styles[9])) << 16 |
                      uint32_t(uint8_t(styles[10])) << 8 | uint8_t(styles[11]);
    EXPECT_EQ(length, styles.size() - 12);
    // The record's section: character set, the font table (a 16-bit count
    // of entries, none here), then the object's tag.
    kxtest::Bytes empty;
    empty.Raw(kxtest::FontTable({}));
    size_t tagAt = 13 + empty.data.size();
    ASSERT_LT(tagAt, styles.size());
    EXPECT_EQ(uint8_t(styles[tagAt]), 25);
    EXPECT_EQ(uint8_t(styles.back()), 0);
    KXSharedBytes *again = Shared(styles);
    EXPECT_EQ(Take(KXTransferConvertStylesToText(again)), "one\n\ntwo");
    KXSharedBytesRelease(again);
    // Bytes that are no styled text convert to nothing.
    for (const std::string &bad : {std::string(""), std::string("SABR5500"), std::string("not a block at all")}) {
        KXSharedBytes *b = Shared(bad);
        EXPECT_EQ(Take(KXTransferConvertStylesToText(b)), "(none)") << bad;
        EXPECT_EQ(Take(KXTransferConvertStylesToHTML(b)), "(none)") << bad;
        KXSharedBytesRelease(b);
    }
}

// HTML and rich text are stored as styles, and published styles are
// offered as rich text and UTF-16 text; rich text another program puts
// there reads as styles.
TEST_F(TransferStyles, RichTextAndHtmlAreKeptAsStyles)
{
    const std::string rtf = "{\\rtf1\\ansi {\\b bold} and plain\\par next}";
    Store(KXtransferrtf, rtf);
    EXPECT_EQ(Types(KXclipboarddata), std::vector<uint32_t>{KXtransferstyles});
    EXPECT_EQ(Take(KXclipboarddata->Fetch(KXtransfertext)), "bold and plain\nnext");
    EXPECT_EQ(Take(KXclipboarddata->Fetch(KXtransferhtml)), "<p><b>bold</b> and plain</p>\n<p>next</p>");
    std::string written = Take(KXclipboarddata->Fetch(KXtransferrtf));
    EXPECT_EQ(written.compare(0, 6, "{\\rtf1"), 0) << written;
    std::string held;
    ASSERT_TRUE(KXMemoryClipboardGetFormat(KXClipboardFormatRegister(KXclipboardformatrtfname), &held));
    EXPECT_EQ(held, written);
    ASSERT_TRUE(KXMemoryClipboardGetFormat(KXclipboardformatunicodetext, &held));
    EXPECT_EQ(held, Utf16(u"bold and plain\r\nnext") + std::string(2, '\0'));
    // The written rich text reads back to the same text, the bold kept
    // (the writer spells out the size and colour in force as well).
    Store(KXtransferrtf, written);
    EXPECT_EQ(Take(KXclipboarddata->Fetch(KXtransfertext)), "bold and plain\nnext");
    std::string html = Take(KXclipboarddata->Fetch(KXtransferhtml));
    EXPECT_EQ(html.compare(0, 6, "<p><b>"), 0) << html;
    EXPECT_NE(html.find("bold</font></b>"), std::string::npos) << html;
    // A store that fails keeps what the clipboard held.
    EXPECT_FALSE(KXclipboarddata->Store(KXtransferstyledtext, nullptr));
    KXSharedBytes *none = Shared("x");
    EXPECT_FALSE(KXclipboarddata->Store(KXtransferstyledtext, none)) << "never stored as such";
    KXSharedBytesRelease(none);
    EXPECT_EQ(Take(KXclipboarddata->Fetch(KXtransfertext)), "bold and plain\nnext");
    // Rich text another program puts there reads as styles.
    const std::string other = "{\\rtf1 from {\\i elsewhere}}";
    ASSERT_TRUE(KXMemoryClipboardPut(KXClipboardFormatRegister(KXclipboardformatrtfname), other.data(),
                                     uint32_t(other.size())));
    EXPECT_EQ(Types(KXclipboarddata), std::vector<uint32_t>{KXtransferstyles});
    EXPECT_EQ(Take(KXclipboarddata->Fetch(KXtransferhtml)), "<p>from <i>elsewhere</i></p>");
    // Markup another program puts there (ASCII, other characters as
    // references) reads as styles; rich text beside it is read instead.
    KXMemoryClipboardEmpty();
    const uint32_t markupFormat = KXClipboardFormatRegister(KXclipboardformathtmlname);
    const std::string markup = "<p>caf&#233; <b>&#10003;</b></p>";
    ASSERT_TRUE(KXMemoryClipboardPut(markupFormat, markup.data(), uint32_t(markup.size())));
    EXPECT_EQ(Types(KXclipboarddata), std::vector<uint32_t>{KXtransferstyles});
    EXPECT_EQ(Take(KXclipboarddata->Fetch(KXtransferhtml)), "<p>caf&eacute; <b>&#10003;</b></p>");
    EXPECT_EQ(Take(KXclipboarddata->Fetch(KXtransferunicode)), Utf16(u"caf\u00E9 \u2713"));
    ASSERT_TRUE(KXMemoryClipboardPut(KXClipboardFormatRegister(KXclipboardformatrtfname), other.data(),
                                     uint32_t(other.size())));
    EXPECT_EQ(Take(KXclipboarddata->Fetch(KXtransfertext)), "from elsewhere");
}

// Paragraphs for a field: styles as they are, else UTF-16, else native
// text, one paragraph per line.
TEST_F(TransferStyles, StyledParagraphsComeFromTheBestTypeHeld)
{
    struct Case {
        std::vector<std::pair<uint32_t, std::string>> items;
        std::string expected;  // the ring's text, lines joined by "|"
    };
    const std::vector<Case> cases = {
        {{{KXtransfertext, "a\nb"}}, "a|b"},
        {{{KXtransferunicode, Utf16(u"u\u043A\nv")}}, "u?|v"},
        {{{KXtransferfiles, "/f"}}, "/f"},
        {{{KXtransferstyles, StylesBlock({Plain("styled"), Plain("")})}, {KXtransfertext, "plain"}}, "styled|"},
        // The first type that gives styles is taken, in the order held.
        {{{KXtransfertext, "plain"}, {KXtransferstyles, StylesBlock({Plain("styled")})}}, "plain"},
        {{{KXtransferprivate, "p"}}, "(none)"},
    };
    for (const Case &c : cases) {
        ASSERT_NE(KXclipboarddata->Open(), nullptr);
        for (const auto &item : c.items)
            Store(item.first, item.second);
        ASSERT_TRUE(KXclipboarddata->Close());
        KXParagraph *ring = KXclipboarddata->FetchStyledParagraphs(KXtemplatefield);
        std::string got = "(none)";
        if (ring != nullptr) {
            got.clear();
            KXListNodeEach(ring, [&](KXParagraph *paragraph) {
                EXPECT_EQ(paragraph->GetParent(), static_cast<KXObject *>(KXtemplatefield));
                std::string line;
                EXPECT_TRUE(KXParagraphNativeText(paragraph, line));
                got += (paragraph == ring ? "" : "|") + line;
            });
        }
        KXParagraphRingDelete(ring);
        EXPECT_EQ(got, c.expected) << c.expected;
    }
}

// The display without a window system has no selection: nothing to read,
// and storing fails at publishing.
TEST_F(TransferStyles, SelectionChannelOfADisplayWithoutOne)
{
    ASSERT_NE(KXselectiondata, nullptr);
    EXPECT_FALSE(KXselectiondata->Lock());
    EXPECT_FALSE(KXselectiondata->HasText());
    KXSharedBytes *text = Shared("x");
    EXPECT_FALSE(KXselectiondata->Store(KXtransfertext, text));
    KXSharedBytesRelease(text);
    EXPECT_EQ(Take(KXselectiondata->Fetch(KXtransfertext)), "(none)");
    // The clipboard is not touched by it.
    EXPECT_FALSE(KXclipboarddata->HasText());
}

}  // namespace
