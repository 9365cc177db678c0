// The RTF reader against RTF written by hand from the format (characters,
// code pages, Unicode escapes, paragraphs, character and paragraph
// formatting, lists, fields, skipped destinations, malformed input), the
// writer against the control words it must produce for rings built on the
// test side, and round trips of those rings.
#include "text/formats/txt_rtftext.h"

#include "foundation/fnd_color.h"
#include "foundation/fnd_nativechars.h"
#include "tests/support/record_io.h"
#include "text/model/txt_paragraph.h"
#include "text/model/txt_textrun.h"
#include "text/model/txt_textstyle.h"
#include "text/txt_field.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Holds the ring of one document at a time. Read replaces it, and the other helpers walk it, so
// pointers to paragraphs or runs taken before a Read are dead after it.
class RtfTextTest : public kxtest::RecordFixture {
protected:
    void TearDown() override
    {
        KXParagraphRingDelete(ring);
        kxtest::RecordFixture::TearDown();
    }
    // Reads a document; wellFormed records the reader's verdict.
    void Read(const std::string &rtf)
    {
        KXParagraphRingDelete(ring);
        // Malformed and empty documents must give a ring too; the verdict comes back only through
        // the last argument.
        ring = KXRtfTextParse(nullptr, rtf.data(), uint32_t(rtf.size()), &wellFormed);
        ASSERT_NE(ring, nullptr);
    }
    std::vector<KXParagraph *> Paragraphs() const
    {
        std::vector<KXParagraph *> list;
        // The ring is circular and the walk ends on meeting its first paragraph again, so it must
        // not be null and a single paragraph is listed once.
        KXParagraph *p = ring;
        do {
            list.push_back(p);
            p = static_cast<KXParagraph *>(p->Next());
        } while (p != ring);
        return list;
    }
    // The characters of a paragraph as UTF-16 units.
    static std::u16string Units(KXParagraph *paragraph)
    {
        std::u16string units;
        KXTextRun *runs = paragraph->GetRuns();
        KXTextRun *run = runs;
        do {
            const uint8_t *text = paragraph->GetText() + run->GetStart();
            // Lengths and starts are in bytes, and the step is the size of the run's unit, so
            // native and UTF-16 runs go through the same loop.
            for (uint32_t i = 0; i < run->GetLength(); i += run->GetUnitSize()) {
                uint16_t unit;
                // The unit is copied out because a UTF-16 run need not start at an address aligned
                // for a uint16_t. Native bytes are mapped to Unicode, so expectations do not
                // depend on how a run is stored.
                if (run->IsUnicode())
                    memcpy(&unit, text + i, 2);
                else
                    unit = KXNativeByteToUnicode(text[i]);
                units += char16_t(unit);
            }
            run = static_cast<KXTextRun *>(run->Next());
        } while (run != runs);
        return units;
    }
    // The paragraphs' units joined by "|".
    std::u16string AllUnits() const
    {
        std::u16string all;
        for (KXParagraph *p : Paragraphs()) {
            // The test for the first paragraph is needed when it is empty: for an empty paragraph
            // followed by "two" the result is still empty at the second one, and checking only
            // that would lose the bar in "|two".
            if (!all.empty() || p != ring)
                all += u'|';
            all += Units(p);
        }
        return all;
    }
    // The run holding the character at a byte of the first paragraph.
    KXTextRun *RunAt(uint32_t byte, uint32_t paragraph = 0)
    {
        // The byte is an offset into the paragraph's text, which equals the character's index only
        // while the text before it is native.
        KXParagraph *p = Paragraphs()[paragraph];
        KXTextRun *run = p->GetRuns()->FindRunAt(byte);
        EXPECT_NE(run, nullptr);
        return run;
    }

    KXParagraph *ring = nullptr;
    bool wellFormed = false;
};

// Wraps a body in the smallest header and closes the group, so a body must balance its own braces.
std::string Doc(const std::string &body) { return "{\\rtf1\\ansi " + body + "}"; }

// ---- reading ---------------------------------------------------------------------------------

TEST_F(RtfTextTest, CharactersEscapesAndCodePages)
{
    struct Case {
        // A negative escape counts down from 65536, so -4000 is 61536. The space after a control
        // word belongs to the word: with two characters to skip, " ab c" loses the delimiter and
        // "ab" and keeps " c". The \bin3 case takes the next three bytes raw, braces and backslash
        // included. The byte E9 changes with the code page of the document or of the font's
        // charset, and text in the charset 2 font is dropped.
        const char *body;
        std::u16string units;
    } cases[] = {
        {"plain text", u"plain text"},
        {"\\u8364?x", u"\u20ACx"},                 // the escape's fallback is skipped
        {"\\uc0\\u8364?", u"\u20AC?"},             // nothing to skip
        {"\\uc2\\u8364 ab c", u"\u20AC c"},        // two characters skipped
        {"\\uc2\\u8364 a{\\b b}", u"\u20ACb"},     // a group ends the skip
        {"\\u-4000?", std::u16string(1, char16_t(61536))},
        {"\\u20013?", u"\u4E2D"},
        {"caf\\'e9", u"caf\u00E9"},
        {"{\\fonttbl{\\f1\\fcharset204 Cyr;}}\\f1\\'e9", u"\u0439"},
        {"{\\fonttbl{\\f1\\fcharset2 Symbol;}}\\f1\\'e9x\\f0 y", u"y"},
        {"\\ansicpg1251\\'e9", u"\u0439"},
        {"\\mac\\'8e", u"\u00E9"},
        {"\\pc\\'82", u"\u00E9"},
        {"{\\fonttbl{\\f3\\fcharset161 G;}}\\deff3 \\'e1", u"\u03B1"},
        {"a\\tab b", u"a\tb"},
        {"\\bullet\\lquote\\rquote\\ldblquote\\rdblquote", u"\u2022\u2018\u2019\u201C\u201D"},
        {"a\\line b", u"a\vb"},
        {"\\\\\\{\\}", u"\\{}"},
        {"\\bin3 {}\\x", u"{}\\x"},
        {"a\r\nb\nc", u"abc"},
        {"a\\~b\\-c", u"abc"},                    // symbols the reader does not use
        {"\\unknownword12 x", u"x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        Read(Doc(c.body));
        EXPECT_TRUE(wellFormed);
        EXPECT_EQ(AllUnits(), c.units);
    }
}

// A break at the end of the document adds no empty paragraph, while one at the start or a doubled
// one does. Cells are joined by tabs, the last cell before \row adds none, and \row ends the
// paragraph. The Unicode paragraph and line separators break a paragraph as \par does.
TEST_F(RtfTextTest, ParagraphBreaksAndCells)
{
    struct Case {
        const char *body;
        std::u16string units;
    } cases[] = {
        {"", u""},
        {"one\\par two", u"one|two"},
        {"one\\par two\\par", u"one|two"},
        {"one\\par\\par two", u"one||two"},
        {"\\par two", u"|two"},
        {"one\\\ntwo", u"one|two"},
        {"one\\u8233?two\\u8232?three", u"one|two|three"},
        {"\\trowd\\cellx100\\cellx200 a\\cell b\\cell c\\cell\\row next", u"a\tb\tc|next"},
        {"a\\cell\\cell b\\cell\\row", u"a\t\tb"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        Read(Doc(c.body));
        EXPECT_EQ(AllUnits(), c.units);
    }
}

// Every skipped group stands between a and b, so "ab" shows both that nothing leaks out of it and
// that reading goes on after it. In the \bin4 case four of the braces are data and only the fifth
// closes the group.
TEST_F(RtfTextTest, SkippedDestinations)
{
    const char *bodies[] = {
        "a{\\*\\unknown hidden}b",
        "a{\\pict\\pngblip 89504e470d0a}b",
        "a{\\info{\\title T}{\\author W}}b",
        "a{\\stylesheet{\\s0 Normal;}}b",
        "a{\\header page}b",
        "a{\\object\\objdata 0102}b",
        "a{\\*\\generator{\\b x}}b",
        "a{\\pntext 1.}b",
        "a{\\*\\pict\\bin4 }}}}}b",
    };
    for (const char *body : bodies) {
        SCOPED_TRACE(body);
        Read(Doc(body));
        EXPECT_TRUE(wellFormed);
        EXPECT_EQ(AllUnits(), u"ab");
    }
}

TEST_F(RtfTextTest, MalformedInputKeepsWhatWasRead)
{
    // The limits are tried from both sides: a control word of 30 letters is read and one of 31
    // stops the reader, and likewise a number of 19 digits against one of 20.
    std::string longWord = "\\" + std::string(31, 'a');
    std::string longestWord = "\\" + std::string(30, 'a') + " ";
    struct Case {
        std::string rtf;
        bool wellFormed;
        std::u16string units;
    } cases[] = {
        {"{\\rtf1 ab\\", false, u"ab"},
        {"{\\rtf1 ab\\'4", false, u"ab"},
        {"{\\rtf1 ab\\'zz cd}", false, u"ab"},
        {"{\\rtf1 ab" + longWord + " cd}", false, u"ab"},
        {"{\\rtf1 ab" + longestWord + "cd}", true, u"abcd"},
        {"{\\rtf1 ab\\fs12345678901234567890 cd}", false, u"ab"},
        {"{\\rtf1 ab\\fs1234567890123456789 cd}", true, u"abcd"},
        {"{\\rtf1 ab}}cd", false, u"ab"},
        {"{\\rtf1 ab{{{cd", true, u"abcd"},
        {"{\\rtf1 \\bin999999 ab}", true, u"ab}"},
        {"{\\rtf1 \\bin-5 ab}", true, u"ab"},
        {"{\\rtf1 \\u99999999999999? ab}", true, u" ab"},
        {"{\\rtf1 \\uc99999999999 \\u65 abc}", true, u"A"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rtf);
        Read(c.rtf);
        EXPECT_EQ(wellFormed, c.wellFormed);
        EXPECT_EQ(AllUnits(), c.units);
    }
}

TEST_F(RtfTextTest, DeepNestingIsBoundedAndBalanced)
{
    // The depths lie on both sides of 1024. However deep the groups go, each closing brace has to
    // match its opening one, or the y would keep the bold of the innermost group or fall outside
    // the document.
    for (size_t depth : {10u, 1023u, 1024u, 5000u}) {
        SCOPED_TRACE(depth);
        std::string rtf = "{\\rtf1 " + std::string(depth, '{') + "\\b x" + std::string(depth, '}') + "y}";
        Read(rtf);
        EXPECT_TRUE(wellFormed);
        EXPECT_EQ(AllUnits(), u"xy");
        uint16_t style = 0;
        ASSERT_TRUE(RunAt(1)->GetTextStyle(&style));
        EXPECT_EQ(style, KXtextstyleplain);  // the bold group was closed
    }
}

TEST_F(RtfTextTest, CharacterFormatting)
{
    // The lone semicolon after \colortbl is entry 0, the default colour, so \cf1 is the red one.
    // Both \cf0 and an index past the table leave the run without a colour.
    const std::string colors = "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green128\\blue255;}";
    const std::string fonts = "{\\fonttbl{\\f0\\fnil Courier;}{\\f1\\fswiss\\fcharset0 Arial;}}";
    struct Case {
        std::string body;  // the checked character is the x
        // Each format adds its bit to the plain style 0x55: bold 0x02, italic 0x100, underline
        // 0x1000, strikeout 0x2000. Bold and italic together give 0x157.
        uint16_t style;
        int16_t shift;
        // \fs counts half points and the run's size is two thirds of it, rounded: 24 gives 16, 18
        // gives 12 and 19 gives 13.
        uint16_t size;     // 0: none
        const char *font;  // null: none
        // \plain takes away font, size and style but leaves the text colour, as the case with
        // \plain expects.
        int32_t color;     // 0xRRGGBB or -1
        int32_t back;
    } cases[] = {
        {"x", 0x55, 0, 0, nullptr, -1, -1},
        {"\\b x", 0x57, 0, 0, nullptr, -1, -1},
        {"\\b\\b0 x", 0x55, 0, 0, nullptr, -1, -1},
        {"\\i x", 0x155, 0, 0, nullptr, -1, -1},
        {"\\b\\i x", 0x157, 0, 0, nullptr, -1, -1},
        {"\\ul x", 0x1055, 0, 0, nullptr, -1, -1},
        {"\\ul\\ulnone x", 0x55, 0, 0, nullptr, -1, -1},
        {"\\strike x", 0x2055, 0, 0, nullptr, -1, -1},
        {"\\super x", 0x55, -4, 0, nullptr, -1, -1},
        {"\\up6 x", 0x55, -4, 0, nullptr, -1, -1},
        {"\\sub x", 0x55, 4, 0, nullptr, -1, -1},
        {"\\dn x", 0x55, 4, 0, nullptr, -1, -1},
        {"\\sub\\nosupersub x", 0x55, 0, 0, nullptr, -1, -1},
        {"\\fs24 x", 0x55, 0, 16, nullptr, -1, -1},
        {"\\fs18 x", 0x55, 0, 12, nullptr, -1, -1},
        {"\\fs19 x", 0x55, 0, 13, nullptr, -1, -1},
        {fonts + "\\f1 x", 0x55, 0, 0, "Arial", -1, -1},
        {fonts + "\\f9 x", 0x55, 0, 0, nullptr, -1, -1},
        {colors + "\\cf1 x", 0x55, 0, 0, nullptr, 0xFF0000, -1},
        {colors + "\\cf2 x", 0x55, 0, 0, nullptr, 0x0080FF, -1},
        {colors + "\\cf0 x", 0x55, 0, 0, nullptr, -1, -1},
        {colors + "\\cf7 x", 0x55, 0, 0, nullptr, -1, -1},
        {colors + "\\highlight2 x", 0x55, 0, 0, nullptr, -1, 0x0080FF},
        {colors + "\\chcbpat1 x", 0x55, 0, 0, nullptr, -1, 0xFF0000},
        {colors + fonts + "\\f1\\b\\fs30\\cf1 \\plain x", 0x55, 0, 0, nullptr, 0xFF0000, -1},
        {"{\\b y}x", 0x55, 0, 0, nullptr, -1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        Read(Doc(c.body));
        std::u16string units = Units(Paragraphs()[0]);
        size_t at = units.find(u'x');
        ASSERT_NE(at, std::u16string::npos);
        // The text of these cases is native, so the index of the x is also its byte offset.
        KXTextRun *run = RunAt(uint32_t(at));
        uint16_t style = 0, size = 0;
        int16_t shift = 0;
        EXPECT_TRUE(run->GetTextStyle(&style));
        EXPECT_EQ(style, c.style);
        // The result of the call is not checked, as the shift starts at 0 and that is what a run
        // without one is expected to show.
        run->GetTextShift(&shift);
        EXPECT_EQ(shift, c.shift);
        EXPECT_EQ(run->GetTextSize(&size), c.size != 0);
        EXPECT_EQ(size, c.size);
        KXName *font = nullptr;
        // A run may answer with a null or an empty name; both count as having no font.
        EXPECT_EQ(run->GetTextFont(&font) && font != nullptr && !KXNameIsEmpty(font), c.font != nullptr);
        if (c.font != nullptr && font != nullptr) {
            EXPECT_STREQ(KXNameGetCString(font), c.font);
        }
        KXColor color;
        EXPECT_EQ(run->GetTextColor(&color), c.color != -1);
        if (c.color != -1) {
            // Colour channels are 16 bits wide, and their high bytes give back the 8-bit values of
            // the colour table.
            EXPECT_EQ((color.red >> 8) << 16 | (color.green >> 8) << 8 | (color.blue >> 8), c.color);
        }
        EXPECT_EQ(run->GetBackgroundColor(&color), c.back != -1);
        if (c.back != -1) {
            EXPECT_EQ((color.red >> 8) << 16 | (color.green >> 8) << 8 | (color.blue >> 8), c.back);
        }
    }
}

TEST_F(RtfTextTest, BoldGroupThenPlainMakesTwoRuns)
{
    Read(Doc("{\\b bold}plain"));
    KXParagraph *p = Paragraphs()[0];
    KXTextRun *first = p->GetRuns();
    KXTextRun *second = static_cast<KXTextRun *>(first->Next());
    // Runs form a ring as paragraphs do, so with a single run Next would return the first one and
    // the checks below would compare it with itself.
    ASSERT_NE(first, second);
    uint16_t a = 0, b = 0;
    first->GetTextStyle(&a);
    second->GetTextStyle(&b);
    EXPECT_EQ(first->GetLength(), 4u);
    EXPECT_EQ(a, 0x57);
    EXPECT_EQ(b, 0x55);
}

TEST_F(RtfTextTest, Fields)
{
    struct Case {
        // The keyword may be in either case and have extra spaces, but a quoted argument must
        // follow it directly: a switch before it or a missing closing quote leaves the result as
        // plain text. Quotes and backslashes are escaped twice, once for the field and again for
        // RTF, so the reader undoes both layers to reach a"b\c.
        const char *body;  // the field result is the x
        const char *link;  // null: none
        // An anchor stores its name as link text too; only the link style bit tells it from a
        // hyperlink.
        bool linkStyle;
        const char *metadata;
    } cases[] = {
        {"{\\field{\\*\\fldinst HYPERLINK \"http://a/b\"}{\\fldrslt x}}", "http://a/b", true, nullptr},
        {"{\\field{\\*\\fldinst   hyperlink   \"u\"}{\\fldrslt x}}", "u", true, nullptr},
        {"{\\field{\\*\\fldinst QMANCHOR \"anchor\"}{\\fldrslt x}}", "anchor", false, nullptr},
        {"{\\field{\\*\\fldinst QMMETADATA \"m 1\"}{\\fldrslt x}}", nullptr, false, "m 1"},
        {"{\\field{\\*\\fldinst PAGE \"1\"}{\\fldrslt x}}", nullptr, false, nullptr},
        {"{\\field{\\*\\fldinst HYPERLINK \\\\l \"a\"}{\\fldrslt x}}", nullptr, false, nullptr},
        {"{\\field{\\*\\fldinst HYPERLINK \"open}{\\fldrslt x}}", nullptr, false, nullptr},
        {"{\\field{\\*\\fldinst HYPERLINK \"a\\\\\"b\\\\\\\\c\"}{\\fldrslt x}}", "a\"b\\c", true, nullptr},
        {"{\\field{\\fldinst HYPERLINK \"caf\\'e9\"}{\\fldrslt x}}", "caf\xE9", true, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        // The y after the field shows that link and metadata end with the field's group.
        Read(Doc(std::string(c.body) + "y"));
        EXPECT_EQ(AllUnits(), u"xy");
        KXTextRun *run = RunAt(0);
        KXName *link = run->GetLinkText();
        EXPECT_EQ(link != nullptr && !KXNameIsEmpty(link), c.link != nullptr);
        if (c.link != nullptr && link != nullptr) {
            EXPECT_STREQ(KXNameGetCString(link), c.link);
        }
        uint16_t style = 0;
        run->GetTextStyle(&style);
        EXPECT_EQ((style & KXtextstylelink) != 0, c.linkStyle);
        KXName *metadata = run->GetMetadata();
        EXPECT_EQ(metadata != nullptr && !KXNameIsEmpty(metadata), c.metadata != nullptr);
        if (c.metadata != nullptr && metadata != nullptr) {
            EXPECT_STREQ(KXNameGetCString(metadata), c.metadata);
        }
        // The text after the field has none of it.
        KXTextRun *after = RunAt(1);
        EXPECT_EQ(after->GetLinkText(), nullptr);
        EXPECT_EQ(after->GetMetadata(), nullptr);
    }
    // This keyword puts its argument on the paragraph rather than on the run, and the next
    // paragraph must not inherit it.
    Read(Doc("{\\field{\\*\\fldinst QMLINEMETADATA \"line\"}{\\fldrslt x}}\\par y"));
    ASSERT_EQ(Paragraphs().size(), 2u);
    KXName *metadata = Paragraphs()[0]->GetMetadata();
    ASSERT_NE(metadata, nullptr);
    EXPECT_STREQ(KXNameGetCString(metadata), "line");
    EXPECT_EQ(Paragraphs()[1]->GetMetadata(), nullptr);
}

TEST_F(RtfTextTest, ParagraphFormatting)
{
    const std::string colors = "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}";
    struct Case {
        std::string body;
        // A negative spacing sets no bit, and \ql after \qc removes the alignment instead of
        // storing left. Closing a group does not undo its paragraph formatting: the paragraph in
        // "{\qc x}" is still centred.
        uint32_t flags;  // the attribute bits set
        uint32_t align;
        // Lengths come in twips, 20 to a unit: -200 gives -10 and 400 gives 20. What does not fit
        // is held at the slot's limit, so the huge \li becomes 32767.
        int16_t indent, left, right, above, below;
        // A border width of 99999 would be 4999 units and is held at 255, the most a uint8_t
        // takes.
        uint8_t border, padding;
        // Paragraph colours are packed with a full alpha byte on top, so red is 0xFFFF0000; 0
        // stands for a colour not set.
        uint32_t back, borderColor;
    } cases[] = {
        {"x", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"\\qc x", KXparattrtextalign, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"\\qr x", KXparattrtextalign, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"\\qc\\ql x", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"\\fi-200\\li400\\ri60 x", KXparattrfirstindent | KXparattrleftindent | KXparattrrightindent, 0, -10, 20,
         3, 0, 0, 0, 0, 0, 0},
        {"\\sb100\\sa240 x", KXparattrspaceabove | KXparattrspacebelow, 0, 0, 0, 0, 5, 12, 0, 0, 0, 0},
        {"\\sb-100 x", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"\\li9999999 x", KXparattrleftindent, 0, 0, 32767, 0, 0, 0, 0, 0, 0, 0},
        {colors + "\\cbpat1 x", KXparattrbackcolor, 0, 0, 0, 0, 0, 0, 0, 0, 0xFFFF0000, 0},
        {colors + "\\box\\brdrw40\\brdrcf2\\brdsp60 x",
         KXparattrborderwidth | KXparattrpadding | KXparattrbordercolor, 0, 0, 0, 0, 0, 0, 2, 3, 0, 0xFF0000FF},
        {"\\brdrw99999 x", KXparattrborderwidth, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0},
        {colors + "\\qc\\li400\\cbpat1\\pard x", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"{\\qc x}", KXparattrtextalign, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        Read(Doc(c.body));
        ASSERT_EQ(Paragraphs().size(), 1u);
        const KXParagraphAttributes *a = Paragraphs()[0]->GetAttributes();
        // The word also carries the alignment, list style and depth, so the mask keeps only the
        // bits that say an attribute is set.
        uint32_t flags = a != nullptr ? a->flags & KXparattrsetmask : 0;
        EXPECT_EQ(flags, c.flags);
        // A paragraph without attributes may have no record. The flags were compared as 0 above,
        // so a case that expected any has already failed.
        if (a == nullptr)
            continue;
        EXPECT_EQ((a->flags & KXparattralignmask) >> KXparattralignshift, c.align);
        EXPECT_EQ(a->indent, c.indent);
        EXPECT_EQ(a->leftIndent, c.left);
        EXPECT_EQ(a->rightIndent, c.right);
        EXPECT_EQ(a->spaceAbove, c.above);
        EXPECT_EQ(a->spaceBelow, c.below);
        EXPECT_EQ(a->borderWidth, c.border);
        EXPECT_EQ(a->padding, c.padding);
        EXPECT_EQ(a->backgroundColor, c.back);
        EXPECT_EQ(a->borderColor, c.borderColor);
    }
}

// The list style and depth of each paragraph, "style/depth" joined by
// spaces ("0" for a plain paragraph).
std::string ListsOf(const std::vector<KXParagraph *> &paragraphs)
{
    std::string out;
    for (KXParagraph *p : paragraphs) {
        // Every paragraph adds at least "0", so an empty string can only mean the first one.
        if (!out.empty())
            out += ' ';
        const KXParagraphAttributes *a = p->GetAttributes();
        if (a == nullptr || !(a->flags & KXparattrlist))
            out += '0';
        else
            out += std::to_string(p->GetListStyle()) + "/" + std::to_string(p->GetListDepth() + 1);
    }
    return out;
}

TEST_F(RtfTextTest, ListTablesAndOldNumbering)
{
    // List 10 has a decimal level and three bullet levels told apart by their characters; list 20
    // runs through number formats, the last of which the reader does not turn into a list. The
    // overrides link \ls1 and \ls2 to these lists, while \ls3 names a list that is not in the
    // table.
    const std::string table =
        "{\\*\\listtable"
        "{\\list{\\listlevel\\levelnfc0{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}}"
        "{\\listlevel\\levelnfc23{\\leveltext\\'01\\u9702 ?;}}"
        "{\\listlevel\\levelnfc23{\\leveltext\\'01\\u9642 ?;}}"
        "{\\listlevel\\levelnfc23{\\leveltext\\'01\\'95;}}\\listid10}"
        "{\\list{\\listlevel\\levelnfc4}{\\listlevel\\levelnfc3}{\\listlevel\\levelnfc2}{\\listlevel\\levelnfc1}"
        "{\\listlevel\\levelnfc22}{\\listlevel\\levelnfc57}\\listid20}}"
        "{\\*\\listoverridetable{\\listoverride\\listid10\\listoverridecount0\\ls1}"
        "{\\listoverride\\listid20\\ls2}{\\listoverride\\listid99\\ls3}}";
    struct Case {
        std::string body;
        // An \ls without a usable list gives a plain paragraph, and \ilvl9, past the last level,
        // falls back to the first. A \listtext without any label turns the item into style 9. In
        // the older \pn form the bullet character picks the style, and a level of 99 is held at 9.
        std::string lists;
    } cases[] = {
        {table + "\\pard\\ls1 a\\par\\pard\\ls1\\ilvl1 b\\par\\pard\\ls1\\ilvl2 c\\par\\pard\\ls1\\ilvl3 d", "4/1 2/2 3/3 1/4"},
        {table + "\\pard\\ls2 a\\par\\ilvl1 b\\par\\ilvl2 c\\par\\ilvl3 d\\par\\ilvl4 e\\par\\ilvl5 f",
         "5/1 6/2 7/3 8/4 4/5 0"},
        {table + "\\pard\\ls3 a\\par\\pard\\ls7 b\\par\\pard c", "0 0 0"},
        {table + "\\pard\\ls1{\\listtext 1.\\tab}a\\par\\pard\\ls1{\\listtext\\tab}b\\par\\pard\\ls1{\\listtext  }c",
         "4/1 9/1 9/1"},
        {table + "\\pard\\ls1\\ilvl9 a", "4/1"},
        {"{\\*\\pn\\pnlvlblt{\\pntxtb\\'b7}}a\\par\\pard{\\*\\pn\\pnlvlbody\\pndec}b", "1/1 4/1"},
        {"{\\*\\pn\\pnlvlblt{\\pntxtb\\u9642 ?}}a\\par{\\*\\pn\\pnlvlblt{\\pntxtb\\u9702 ?}}b", "3/1 2/1"},
        {"{\\*\\pn\\pnlvl3\\pnucrm}a\\par{\\*\\pn\\pnlvlbody\\pnlcltr{\\pntxtb (}}b\\par{\\*\\pn\\pnlvl1\\pnlcrm}c",
         "8/3 5/1 7/1"},
        {"{\\*\\pn\\pnlvlbody\\pnucltr{\\pntxta )}}a\\par\\pard b", "6/1 0"},
        {"{\\*\\pn\\pnlvl99\\pndec}a", "4/9"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        Read(Doc(c.body));
        EXPECT_EQ(ListsOf(Paragraphs()), c.lists);
    }
}

// ---- writing ---------------------------------------------------------------------------------

// A run template with a style set by the test.
struct Look {
    // Zero leaves a format unset, so the writer's defaults for such a run can be tested.
    uint16_t style = 0;
    int16_t shift = 0;
    uint16_t size = 0;
    const char *font = nullptr;
    const char *link = nullptr;
    const char *metadata = nullptr;
    // Black is 0, so an unset background needs -1.
    int32_t back = -1;
};

// Builds a ring from styled pieces with Add and turns it into RTF with Write. Tests that read the
// RTF back use the inherited Read, which deletes the ring that was written and puts the new one in
// its place.
class RtfWriterTest : public RtfTextTest {
protected:
    void TearDown() override
    {
        // Left to the destructor, these runs and paragraphs would be freed only after the base
        // TearDown has run.
        templates.clear();
        holders.clear();
        RtfTextTest::TearDown();
    }
    const KXTextRun *Template(const Look &look, bool utf16)
    {
        // The vector owns the run. It may grow and move its pointers, but the runs stay where they
        // are, so templates handed out earlier remain valid.
        templates.emplace_back(new KXTextRun);
        KXTextRun *run = templates.back().get();
        if (look.style != 0)
            run->SetTextStyle(look.style);
        if (look.shift != 0)
            run->SetTextShift(look.shift);
        if (look.size != 0)
            run->SetTextSize(look.size);
        auto name = [](const char *text) {
            KXName *made = nullptr;
            EXPECT_TRUE(KXNameCreateWithStringRef(KXStringRef(text, uint32_t(strlen(text))), &made));
            return made;
        };
        if (look.font != nullptr) {
            // The name is released as soon as the run has it, so the run has to keep a reference
            // of its own.
            KXName *n = name(look.font);
            run->SetTextFont(n);
            KXNameRelease(n);
        }
        if (look.link != nullptr) {
            KXName *n = name(look.link);
            run->SetLinkText(n);
            KXNameRelease(n);
        }
        if (look.metadata != nullptr) {
            KXName *n = name(look.metadata);
            run->SetMetadata(n);
            KXNameRelease(n);
        }
        if (look.back != -1) {
            // Multiplying by 257 spreads a byte over 16 bits, so 0xFF becomes 0xFFFF and 0x34
            // becomes 0x3434; the high byte is again the original value.
            KXColor c = {0, uint16_t((look.back >> 16 & 0xFF) * 257), uint16_t((look.back >> 8 & 0xFF) * 257),
                         uint16_t((look.back & 0xFF) * 257), 0};
            run->SetBackgroundColor(&c);
        }
        run->SetUnicode(utf16);
        return run;
    }
    // Appends a paragraph of pieces (native text, or UTF-16 when utf16) to
    // the ring, with a list style and stored depth when style is not 0.
    void Add(const std::vector<std::pair<std::string, Look>> &pieces, uint32_t listStyle = 0, uint32_t depth = 0,
             bool utf16 = false)
    {
        KXStyledLine line;
        for (const auto &piece : pieces)
            line.push_back(KXStyledPiece{Template(piece.second, utf16), piece.first});
        // A holder is made for plain paragraphs too, then without a record. It only passes the
        // paragraph attributes to the builder and never joins the ring itself.
        holders.emplace_back(new KXParagraph);
        KXParagraph *holder = holders.back().get();
        if (listStyle != 0) {
            holder->attributes = KXParagraphAttributesCreate();
            // The depth is stored as given, counted from 0, so a depth of 12 here is the
            // thirteenth level.
            holder->attributes->flags =
                KXparattrlist | listStyle << KXparattrstyleshift | depth << KXparattrdepthshift;
        }
        KXParagraph *p = KXStyledLineBuild(line, nullptr, holder, nullptr);
        ASSERT_NE(p, nullptr);
        p->AppendTo(&ring);
    }
    std::string Write(uint32_t start = 0, uint32_t end = UINT32_MAX)
    {
        // Start and end are character offsets over the whole ring, where each paragraph break
        // counts as one; the defaults take all of it.
        std::string out;
        EXPECT_TRUE(KXRtfTextFormat(nullptr, ring, start, end, out));
        return out;
    }
    static std::string Utf16(const std::u16string &units)
    {
        // The units are passed as raw bytes in the machine's order, two for each unit, with the
        // length given so that zero bytes do not end the string.
        return std::string(reinterpret_cast<const char *>(units.data()), units.size() * 2);
    }
    std::vector<std::unique_ptr<KXTextRun>> templates;
    std::vector<std::unique_ptr<KXParagraph>> holders;
};

size_t Count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

TEST_F(RtfWriterTest, SinglePlainParagraph)
{
    Look plain;
    plain.size = 12;
    plain.font = "Courier";
    Add({{"hello", plain}});
    std::string rtf = Write();
    // Searching backwards from position 0 can only match at the very start, so this checks the
    // header as a prefix.
    EXPECT_EQ(rtf.rfind("{\\rtf1\\ansi {\\fonttbl{\\f0\\fnil \\fcharset0 Courier;}}\n{\\colortbl;", 0), 0u) << rtf;
    // The size of 12 is written as 18 half points, the reverse of what the reader does.
    EXPECT_NE(rtf.find("\\pard \\f0 \\fs18 \\cf1 hello\n}"), std::string::npos) << rtf;
    // \par only separates paragraphs, so a single one has none. The space in the pattern keeps
    // \pard from being counted.
    EXPECT_EQ(Count(rtf, "\\par "), 0u);
    EXPECT_EQ(rtf.back(), '}');
}

TEST_F(RtfWriterTest, CharacterFormatsAsDifferences)
{
    Look up, plain, bold, italic, strike, under, down;
    up.shift = -4;
    down.shift = 4;
    bold.style = 0x57;
    italic.style = 0x155;
    strike.style = 0x2055;
    under.style = 0x1055;
    // Only what changes between neighbouring runs is written: from bold to italic that is \i and
    // \b0, with font, size and colour left as they are. Runs without a font or size start from \f0
    // and \fs18.
    Add({{"a", up}, {"b", plain}, {"c", bold}, {"d", italic}, {"e", strike}, {"f", under}, {"g", down}, {"h", up}});
    std::string rtf = Write();
    std::string body = rtf.substr(rtf.find("\\pard "));
    EXPECT_NE(body.find("\\super \\f0 \\fs18 \\cf1 a\\nosupersub b\\b c\\i \\b0 d\\i0 \\strike e\\strike0 \\ul f"
                        "\\ul0 \\sub g\\super h"),
              std::string::npos)
        << body;
}

TEST_F(RtfWriterTest, TextEscapes)
{
    // The backslash and the braces are written as hex bytes and the vertical tab as \line. Since
    // braces in the text never appear as themselves, counting braces in the output is a fair check
    // of its groups.
    Add({{std::string("\xE9\\{}\x0B\t~", 7), Look()}});
    Add({{Utf16(u"a\u4E2D\u20AC\U0001F600"), Look()}}, 0, 0, true);
    std::string rtf = Write();
    EXPECT_NE(rtf.find("\\'E9\\'5C\\'7B\\'7D\\line \\'09~"), std::string::npos) << rtf;
    EXPECT_NE(rtf.find("a\\u20013?\\'80\\u55357?\\u56832?"), std::string::npos) << rtf;
}

TEST_F(RtfWriterTest, LinksMetadataAndBackgroundGroups)
{
    Look link, anchor, meta, back, linkBack;
    link.link = "http://x/\"q\"";
    link.style = 0x4055;
    anchor.link = "a";
    meta.metadata = "m";
    back.back = 0x00FF00;
    linkBack = link;
    linkBack.back = 0x00FF00;
    Add({{"L", link}, {"B", linkBack}, {"p", Look()}, {"A", anchor}});
    Add({{"M", meta}, {"G", back}, {"q", Look()}, {"E", link}});
    std::string rtf = Write();
    // The quote inside the address needs a backslash for the field, and that backslash is itself
    // written as a hex byte, so the reader gets it back before it takes the argument apart.
    EXPECT_NE(rtf.find("{\\field{\\*\\fldinst HYPERLINK \"http://x/\\'5C\"q\\'5C\"\"}{\\fldrslt "), std::string::npos)
        << rtf;
    EXPECT_NE(rtf.find("L{\\cb"), std::string::npos) << rtf;
    // L and B share one link and so one field, with the background group nested in it. The three
    // braces after B close the background, the result and the field, in that order.
    EXPECT_NE(rtf.find("B}}}\\f0 \\fs18 \\cf1 p{\\field{\\*\\fldinst QMANCHOR \"a\"}{\\fldrslt A}}\n"), std::string::npos) << rtf;
    EXPECT_NE(rtf.find("{\\field{\\*\\fldinst QMMETADATA \"m\"}{\\fldrslt M}}{\\cb"), std::string::npos) << rtf;
    // A paragraph ending inside a link closes the field there.
    EXPECT_NE(rtf.find("\\fldrslt E}}\n}"), std::string::npos) << rtf;
    EXPECT_EQ(Count(rtf, "{"), Count(rtf, "}") + 0) << rtf;
}

TEST_F(RtfWriterTest, ListDefinitionsAndLabels)
{
    Add({{"one", Look()}}, 4, 0);
    Add({{"two", Look()}}, 4, 0);
    Add({{"plain", Look()}});
    Add({{"again", Look()}}, 4, 0);
    Add({{"deep", Look()}}, 1, 12);
    Add({{"roman", Look()}}, 8, 0);
    // Style 9 has no label but stays in the list that the roman item opened, so only three lists
    // are defined. The plain paragraph and the change of style at the top level each start a new
    // list, while the deeper bullet stays in the list above it.
    Add({{"more", Look()}}, 9, 0);
    std::string rtf = Write();
    EXPECT_EQ(Count(rtf, "{\\list\n"), 3u) << rtf;
    EXPECT_EQ(Count(rtf, "{\\listoverride\\listid"), 3u);
    EXPECT_NE(rtf.find("{\\listoverride\\listid2\\listoverridecount0\\ls2}"), std::string::npos);
    EXPECT_NE(rtf.find("\\ls1\\ilvl0{\\listtext\\tab"), std::string::npos);
    EXPECT_NE(rtf.find(" 2.\\tab}"), std::string::npos) << rtf;
    // The second list starts again at 1.
    EXPECT_NE(rtf.find("\\ls2\\ilvl0{\\listtext\\tab 1.\\tab}"), std::string::npos) << rtf;
    // The depth of 12 is written as level 8, the last that RTF has.
    EXPECT_NE(rtf.find("\\ls2\\ilvl8{\\listtext\\tab\\u8226.\\tab}"), std::string::npos) << rtf;
    EXPECT_NE(rtf.find("\\ls3\\ilvl0{\\listtext\\tab I.\\tab}"), std::string::npos) << rtf;
    EXPECT_NE(rtf.find("\\ls3\\ilvl0{\\listtext\\tab\\tab}"), std::string::npos) << rtf;
    // Reading it back gives the same lists.
    std::string lists = ListsOf(Paragraphs());
    // Read deletes the ring that was written, so its lists were taken down before this. The only
    // difference is the bullet, which was at depth 13 and comes back at 9.
    Read(rtf);
    EXPECT_TRUE(wellFormed);
    EXPECT_EQ(ListsOf(Paragraphs()), "4/1 4/1 0 4/1 1/9 8/1 9/1");
    EXPECT_EQ(lists, "4/1 4/1 0 4/1 1/13 8/1 9/1");
}

TEST_F(RtfWriterTest, ChunksAndEmptyParagraphsReadBack)
{
    Look bold;
    bold.style = 0x57;
    Add({{"first", Look()}, {"bold", bold}});
    Add({{"", Look()}});
    Add({{"last", Look()}});
    struct Case {
        // "firstbold" covers offsets 0 to 8 and its break is 9; the empty paragraph's break is 10
        // and "last" starts at 11. So 2 to 12 ends with the "l", and 10 to 11 is a single break
        // with an empty paragraph on each side.
        uint32_t start, end;
        std::u16string units;
    } cases[] = {
        {0, UINT32_MAX, u"firstbold||last"},
        {5, 9, u"bold"},
        {2, 12, u"rstbold||l"},
        {0, 10, u"firstbold|"},
        {10, 11, u"|"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.start);
        std::string rtf = Write(c.start, c.end);
        // Read deletes whatever the ring member holds, so the written ring is set aside and the
        // member cleared. It is put back at the end for the next case to write from.
        KXParagraph *written = ring;
        ring = nullptr;
        Read(rtf);
        EXPECT_TRUE(wellFormed);
        EXPECT_EQ(AllUnits(), c.units) << rtf;
        KXParagraphRingDelete(ring);
        ring = written;
    }
}

TEST_F(RtfWriterTest, RoundTripKeepsRunStyles)
{
    Look a, b, c, d;
    a.font = "Courier";
    a.size = 14;
    a.style = 0x157;
    // A semicolon ends an entry of the font table, so the one inside this name must not be taken
    // for the end.
    b.font = "Times;Roman";
    // 13 is not a whole number of half points once scaled (19.5), and neither is the 9 below
    // (13.5); rounding on the way back has to restore both.
    b.size = 13;
    b.shift = 4;
    b.style = 0x1055;
    c.link = "http://l";
    c.style = 0x4055;
    c.size = 12;
    d.metadata = "meta\\data";
    d.back = 0x123456;
    d.size = 9;
    Add({{"aa", a}, {"bb", b}, {"cc", c}, {"dd", d}});
    Add({{Utf16(u"\u4E2D\u00E9"), a}}, 0, 0, true);
    std::string rtf = Write();
    Read(rtf);
    ASSERT_TRUE(wellFormed);
    ASSERT_EQ(AllUnits(), u"aabbccdd|\u4E2D\u00E9");
    Look expected[4] = {a, b, c, d};
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        // Every piece is two native bytes long, so run i starts at byte 2 * i.
        KXTextRun *run = RunAt(uint32_t(i * 2));
        uint16_t style = 0, size = 0;
        int16_t shift = 0;
        run->GetTextStyle(&style);
        run->GetTextSize(&size);
        run->GetTextShift(&shift);
        EXPECT_EQ(style, expected[i].style != 0 ? expected[i].style : KXtextstyleplain);
        EXPECT_EQ(size, expected[i].size);
        EXPECT_EQ(shift, expected[i].shift);
        KXName *font = nullptr;
        run->GetTextFont(&font);
        if (expected[i].font != nullptr) {
            ASSERT_NE(font, nullptr);
            EXPECT_STREQ(KXNameGetCString(font), expected[i].font);
        }
        KXName *link = run->GetLinkText();
        // A missing name is compared as an empty string, since a null pointer would not match one.
        EXPECT_STREQ(link != nullptr ? KXNameGetCString(link) : "", expected[i].link ? expected[i].link : "");
        KXName *meta = run->GetMetadata();
        EXPECT_STREQ(meta != nullptr ? KXNameGetCString(meta) : "", expected[i].metadata ? expected[i].metadata : "");
        KXColor color;
        EXPECT_EQ(run->GetBackgroundColor(&color), expected[i].back != -1);
    }
    // Writing what was read gives the same RTF.
    std::string again = Write();
    EXPECT_EQ(again, rtf);
}

// Needs no ring and so no fixture. The number of a letter label has no zero digit, so 26 is
// followed by aa and 703 is the first with three letters; roman numerals are held at MMMM from
// 4000 on.
TEST(RtfListLabel, Labels)
{
    struct Case {
        uint32_t style, number;
        const char *label;
    } cases[] = {
        {4, 1, "1."},      {4, 120, "120."},   {5, 1, "a."},        {5, 26, "z."},          {5, 27, "aa."},
        {5, 52, "az."},    {6, 703, "AAA."},   {7, 4, "iv."},       {7, 1994, "mcmxciv."},  {8, 4000, "MMMM."},
        {8, 5000, "MMMM."}, {8, 9, "IX."},     {1, 3, ""},          {9, 3, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KXRtfListLabel(c.style, c.number), c.label) << c.style << " " << c.number;
}

}  // namespace
