// Fields, their per-card content, paragraphs, paragraph attributes and text
// runs read from and written to stack-file records made by the test-side
// builder.
#include "text/txt_field.h"

#include "foundation/fnd_stream.h"
#include "objects/obj_card.h"
#include "objects/obj_deletion.h"
#include "objects/obj_record.h"
#include "objects/obj_stack.h"
#include "objects/obj_stackfile.h"
#include "platform/windows/win_transferstyles.h"
#include "script/scr_errorlist.h"
#include "services/svc_stream.h"
#include "tests/support/memory_stream.h"
#include "tests/support/stackfile_builder.h"
#include "text/formats/txt_styledtext.h"
#include "text/model/txt_paragraph.h"
#include "text/model/txt_textrun.h"
#include "text/txt_cardcontent.h"
#include "text/txt_fonttable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Buffer = std::vector<uint8_t>;
using kxtest::CardText;
using kxtest::Paragraph;
using kxtest::Record;
using kxtest::TextRun;

// Writes the stack in the format that KXstackfileversion holds at the time, so callers set that
// first. The status starts at 2 so that a write that never reports one fails the check.
Buffer WriteFile(KXStack &stack)
{
    int status = 2;
    Buffer out = kxtest::MemoryWritten([&](KXStream *stream) { return KXStackFileWrite(stream, &stack); }, &status);
    EXPECT_EQ(status, 0);
    return out;
}

int ReadFile(const Buffer &bytes, KXStack **stack)
{
    return kxtest::MemoryRead(bytes, [&](KXStream *stream) { return KXStackFileRead(stream, stack); });
}

// Reads one record (its tag included) with the loader given the tag and
// the stream; the status, and the bytes left unread.
template <typename Loader> int LoadRecord(const Buffer &bytes, Loader load, uint64_t *left)
{
    // What is left is the size of the input minus the bytes the loader took. Callers add one byte
    // after a record and expect 1 back, which shows that the loader stopped exactly at the
    // record's end.
    size_t consumed = 0;
    int status = kxtest::MemoryRead(
        bytes,
        [&](KXStream *stream) {
            uint8_t tag = 0;
            int read = KXStreamReadUInt8(&tag, stream);
            return read != 0 ? read : load(tag, stream);
        },
        &consumed);
    if (left != nullptr)
        *left = bytes.size() - consumed;
    return status;
}

// A record with any tag but the field's gives status 2 without calling Load. The version string
// steers how Load reads older layouts, whatever format the bytes were built in.
int LoadField(const Buffer &bytes, const char *version, KXField &field, uint64_t *left = nullptr)
{
    return LoadRecord(
        bytes,
        [&](uint8_t tag, KXStream *stream) { return tag != KXrecordtagfield ? 2 : field.Load(stream, version); },
        left);
}

Record StackRec()
{
    Record r;
    r.id = 1001;
    r.name = "Main";
    r.flags = 0x1200840;
    r.width = 320;
    r.height = 240;
    return r;
}

Record CardRec(uint32_t id)
{
    Record r;
    r.id = id;
    r.name = "card " + std::to_string(id);
    r.flags = 0x800;
    r.width = 320;
    r.height = 240;
    return r;
}

// Field flags of the fixture: visible, traversal, border, opaque, vGrid
// with dontWrap, list behaviour, multiple hilites, autoArm.
const uint32_t kFieldFlags = 0x800 | 0x2000 | 0x20 | 0x40 | 0x1 | 0x10000 | 0x200000 | 0x1000000 | 0x80000000u;

// The first byte is NUL, so this must be used with an explicit length of 4; as a C string it would
// be empty.
const char kUtf16[] = "\x00\xE9\x20\xAC";  // U+00E9 U+20AC, big-endian

// Paragraph attributes with every field set (listIndent, not firstIndent).
kxtest::ParagraphAttrs FullAttrs()
{
    kxtest::ParagraphAttrs a;
    // Of the 16 bits, bit 2 alone is clear. With extFlags 7 as the next higher bits the loaded
    // flags become 0xFFFB | 7 << 16 = 0x7FFFB, the value the load test expects.
    a.flags = 0xFFFB;
    // Alignment 2 sits in the lowest two bits, list style 4 starts at bit 2 and list depth 2 at
    // bit 6; the three single bits above them are switches.
    a.packed = 2 | 4 << 2 | 2 << 6 | 0x400 | 0x800 | 0x1000;
    a.borderWidth = 3;
    a.indent = 12;
    a.leftIndent = 5;
    a.rightIndent = -6;
    a.spaceAbove = 2;
    a.spaceBelow = 4;
    a.tabs = {10, 30};
    a.backColor = 0xFF102030;
    a.borderColor = 0xFF405060;
    a.padding = 7;
    a.extFlags = 7;
    a.metadata = "para-meta";
    a.listIndex = 5;
    return a;
}

// Format 2700 carries neither paragraph attributes nor run metadata.
kxtest::Field FixtureField(uint32_t format = 5500)
{
    // The field has id 20, which both card records of the fixture file list, and holds one content
    // for card 30 and one for card 31. Its three paragraphs cover text without runs, text with
    // attributes and two runs, and UTF-16 text.
    kxtest::Field f;
    f.r.id = 20;
    f.r.name = "notes";
    f.r.flags = kFieldFlags;
    f.r.left = 10;
    f.r.top = 12;
    f.r.width = 200;
    f.r.height = 100;
    f.left = 3, f.right = 5, f.top = 7, f.bottom = 9;
    f.firstIndent = -4;
    f.tabs = {40, 80, 200};

    Paragraph plain;
    plain.text = "plain";

    Paragraph styled;
    styled.text = "Hello world";
    styled.withAttrs = format >= 5500;
    styled.attrs = FullAttrs();
    TextRun hello;
    // The run carries five attributes, font, two colours, shift and link, and sets five bits for
    // them.
    hello.flags = 0x8 | 0x4000 | 0x20000 | 0x10000 | 0x200000;
    hello.fontIndex = 0;
    hello.textColor = {0xFFFF, 0, 0, ""};
    hello.backColor = {0, 0x8080, 0xFFFF, ""};
    hello.shift = -3;
    hello.link = "http://example.org";
    hello.start = 0;
    hello.length = 5;
    TextRun world;
    // This run has no attributes but is still needed: the runs must cover the whole text, 0 to 5
    // and then 5 to 11 for the 11 bytes of "Hello world".
    world.start = 5;
    world.length = 6;
    styled.runs = {hello, world};

    Paragraph wide;
    wide.text = std::string(kUtf16, 4);
    TextRun unicode;
    unicode.extended = format >= 5500;
    // The metadata bit is set from format 5500 on. In format 2700 the metadata value below stays
    // in the builder's struct without a flag, and the loaded run answers none.
    unicode.flags = 0x20000000 | 0x8 | 0x7000000 | (format >= 5500 ? 0x8000 : 0);
    unicode.fontIndex = 1;
    unicode.metadata = "run-meta";
    unicode.start = 0;
    unicode.length = 4;
    wide.runs = {unicode};

    CardText first;
    first.cardWord = 30;
    first.paragraphs = {plain, styled, wide};
    CardText second;
    // The top bit of the card word marks the text as one unsplit string rather than paragraphs;
    // the rest is the card id, 31.
    second.cardWord = 0x80000000u | 31;
    second.unsplit = "one\ntwo";
    f.contents = {first, second};
    return f;
}

Buffer FixtureFile(uint32_t format)
{
    kxtest::StackBody body;
    // The order matters, since runs refer to fonts by position: index 0 is the font of the "Hello"
    // run and index 1 that of the UTF-16 run.
    body.fonts = {{"Courier", 12, 0x57}, {",unicode", 0, 0}};
    return kxtest::StackFile(format, kxtest::StackRecord(StackRec(), body, format),
                             {kxtest::CardRecord(CardRec(30), {20}, format),
                              kxtest::CardRecord(CardRec(31), {20}, format),
                              kxtest::FieldRecord(FixtureField(format), format)});
}

class FieldTest : public ::testing::Test {
protected:
    // Brings up the shared tables that loading and saving use. TearDown takes them down in the
    // reverse order.
    void SetUp() override
    {
        ASSERT_TRUE(KXNameTableInitialize());
        ASSERT_TRUE(KXErrorListsCreate());
        ASSERT_TRUE(KXDeletionPoolInitialize());
        KXFontTableInitialize();
        KXstackfileversion = 5500;
    }
    void TearDown() override
    {
        // Tests change these two globals, and an ASSERT that fails returns from the test at once,
        // so they are reset here, where they are reached in either case.
        KXstackfileversion = 5500;
        KXreadmacroman = 0;
        KXFontTableFinalize();
        KXDeletionPoolFinalize();
        KXErrorListsDestroy();
        KXNameTableFinalize();
    }
};

// Paragraphs form a circular list, so counting past the end wraps round. Nth(ring, 3) giving the
// first paragraph again therefore shows that there are three of them.
KXParagraph *Nth(KXParagraph *ring, int n)
{
    KXParagraph *p = ring;
    while (n-- > 0)
        p = static_cast<KXParagraph *>(p->Next());
    return p;
}

std::string Text(const KXName *name)
{
    return name != nullptr ? KXNameGetCString(name) : "(none)";
}

TEST_F(FieldTest, FixtureLoadsToItsValuesAndSavesToTheSameBytes)
{
    for (uint32_t format : {2700u, 5500u}) {
        // Must be set before the write further down, which takes its format from this global; the
        // bytes could not match the file otherwise.
        KXstackfileversion = format;
        Buffer file = FixtureFile(format);
        KXStack *stack = nullptr;
        ASSERT_EQ(ReadFile(file, &stack), 0) << format;
        KXObject *found = stack->FindControlById(KXobjecttypefield, 20, false);
        ASSERT_NE(found, nullptr);
        ASSERT_EQ(found->GetType(), KXobjecttypefield);
        KXField *field = static_cast<KXField *>(found);
        // The tab stop bit is not among the fixture's own flags; it goes with the three tab stops
        // the field has.
        EXPECT_EQ(field->flags, kFieldFlags | KXfieldflagtabstops);
        EXPECT_EQ(field->leftMargin, 3);
        EXPECT_EQ(field->rightMargin, 5);
        EXPECT_EQ(field->topMargin, 7);
        EXPECT_EQ(field->bottomMargin, 9);
        EXPECT_EQ(field->firstIndent, -4);
        ASSERT_EQ(field->tabCount, 3);
        EXPECT_EQ(field->tabs[2], 200);

        KXCardContent *first = field->GetCardContent(30, false);
        ASSERT_NE(first, nullptr);
        KXParagraph *ring = first->PeekParagraphs();
        ASSERT_NE(ring, nullptr);
        KXParagraph *plain = Nth(ring, 0), *styled = Nth(ring, 1), *wide = Nth(ring, 2);
        EXPECT_EQ(Nth(ring, 3), plain);
        // This check has to come before GetText. The paragraph is loaded without runs, and asking
        // for its text gives it one run over all 5 characters.
        EXPECT_EQ(plain->GetRuns(), nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(plain->GetText())), "plain");
        ASSERT_NE(plain->GetRuns(), nullptr);  // the default run, made on use
        EXPECT_EQ(plain->GetRuns()->GetLength(), 5);

        const KXParagraphAttributes *a = styled->GetAttributes();
        // Format 2700 has no paragraph attributes, so there the pointer must be null and the
        // checks below are passed over.
        EXPECT_EQ(a != nullptr, format >= 5500);
        if (a != nullptr) {
            EXPECT_EQ(a->flags & KXparattrsetmask, 0x7FFFBu);
            EXPECT_EQ((a->flags & KXparattralignmask) >> KXparattralignshift, 2u);
            EXPECT_EQ(styled->GetListStyle(), 4u);
            EXPECT_EQ(styled->GetListDepth(), 2u);
            EXPECT_EQ(a->switches, KXparswitchvgrid | KXparswitchhgrid | KXparswitchdontwrap | KXparswitchhidden);
            EXPECT_EQ(a->borderWidth, 3);
            EXPECT_EQ(a->indent, 12);
            EXPECT_EQ(a->leftIndent, 5);
            EXPECT_EQ(a->rightIndent, -6);
            EXPECT_EQ(a->spaceAbove, 2);
            EXPECT_EQ(a->spaceBelow, 4);
            ASSERT_EQ(a->tabCount, 2);
            EXPECT_EQ(a->tabs[1], 30);
            EXPECT_EQ(a->backgroundColor, 0xFF102030u);
            EXPECT_EQ(a->borderColor, 0xFF405060u);
            EXPECT_EQ(a->padding, 7);
            EXPECT_EQ(Text(styled->GetMetadata()), "para-meta");
            EXPECT_EQ(styled->GetListIndex(), 5);
            EXPECT_TRUE(styled->IsHidden());
        }

        KXTextRun *hello = styled->GetRuns();
        KXTextRun *world = static_cast<KXTextRun *>(hello->Next());
        // In a ring of one, Next answers the run itself, so this proves there is a second run
        // before its values are read.
        ASSERT_NE(world, hello);
        KXName *fontName = nullptr;
        uint16_t size = 0, style = 0;
        // Font, size and style come from entry 0 of the font table; the run's record holds just
        // the index.
        ASSERT_TRUE(hello->GetTextFont(&fontName));
        EXPECT_EQ(Text(fontName), "Courier");
        ASSERT_TRUE(hello->GetTextSize(&size));
        EXPECT_EQ(size, 12);
        ASSERT_TRUE(hello->GetTextStyle(&style));
        EXPECT_EQ(style, 0x57);
        KXColor color;
        ASSERT_TRUE(hello->GetTextColor(&color));
        EXPECT_EQ(color.red, 0xFFFF);
        // The pixel is worked out from the high byte of each 16-bit component below an alpha of
        // 0xFF: red 0xFFFF with green and blue 0 gives 0xFFFF0000.
        EXPECT_EQ(color.pixel, 0xFFFF0000u);
        ASSERT_TRUE(hello->GetBackgroundColor(&color));
        EXPECT_EQ(color.green, 0x8080);
        int16_t shift = 0;
        ASSERT_TRUE(hello->GetTextShift(&shift));
        EXPECT_EQ(shift, -3);
        EXPECT_EQ(Text(hello->GetLinkText()), "http://example.org");
        EXPECT_EQ(hello->GetLength(), 5);
        EXPECT_FALSE(world->HasAttributes());
        EXPECT_EQ(world->GetStart(), 5);

        KXTextRun *unicode = wide->GetRuns();
        EXPECT_TRUE(unicode->IsUnicode());
        // The entry ",unicode" has an empty font name, size 0 and style 0, so it marks the run as
        // Unicode and gives it no font attributes of its own.
        EXPECT_FALSE(unicode->HasFontAttrs());
        EXPECT_EQ(Text(unicode->GetMetadata()), format >= 5500 ? "run-meta" : "(none)");
        // Length counts bytes and the character count counts UTF-16 units, so 4 bytes make 2
        // characters.
        EXPECT_EQ(wide->GetLength(), 4);
        EXPECT_EQ(wide->GetCharCount(), 2);
        uint16_t units[2];
        // Copied rather than read through a cast pointer, since the text is a byte buffer with no
        // promise of alignment for 16-bit units.
        std::memcpy(units, wide->GetText(), 4);
        EXPECT_EQ(units[0], 0x00E9);  // host order in memory
        EXPECT_EQ(units[1], 0x20AC);

        KXCardContent *second = field->GetCardContent(31, false);
        ASSERT_NE(second, nullptr);
        // Loading leaves the string unsplit, and nothing here asks for its paragraphs, so the
        // write below can give back the same form.
        ASSERT_TRUE(second->IsUnsplit());
        EXPECT_STREQ(second->GetUnsplitText(), "one\ntwo");

        // By now the plain paragraph has a default run that the file did not have. The bytes must
        // still match, so merely looking at a field must not change what is saved.
        Buffer written = WriteFile(*stack);
        EXPECT_EQ(written, file) << format;
        // When the buffers differ this adds the position of the first differing byte, which is
        // easier to use than a dump of two whole files. It does nothing when they are equal.
        for (size_t i = 0; i < std::min(written.size(), file.size()); i++)
            if (written[i] != file[i]) {
                ADD_FAILURE() << "first difference at " << i << " of " << file.size();
                break;
            }
        delete stack;
    }
}

TEST_F(FieldTest, TruncatedRecordsFailCleanly)
{
    Buffer record = kxtest::FieldRecord(FixtureField(), 5500);
    // Cuts the record after each length from the tag alone up to one byte short. A fresh field is
    // used for each cut, so its destructor also runs on whatever a broken-off load has left in it.
    for (size_t n = 1; n < record.size(); n++) {
        Buffer cut(record.begin(), record.begin() + long(n));
        KXField field;
        EXPECT_NE(LoadField(cut, "5.5", field), 0) << n;
    }
}

TEST_F(FieldTest, OlderVersionsLoad)
{
    // Version 2.0: the rectangle is inset by the focus border and a list
    // field gains traversal; background colours carry a name before 2.0.
    kxtest::Field f;
    f.r.id = 7;
    // The list behaviour bit is set and the traversal bit is not, so finding traversal after the
    // load shows that the loader added it.
    f.r.flags = 0x800 | 0x200000;
    f.r.left = 10, f.r.top = 10, f.r.width = 100, f.r.height = 50;
    Paragraph p;
    p.text = "ab";
    TextRun run;
    run.flags = 0x8 | 0x20000;
    run.inlineFont = true;
    // An inline name reads as a font table entry: the text before a comma.
    run.fontName = "Times,unicode";
    run.fontSize = 10;
    run.fontStyle = 0x155;
    run.backColor = {1, 2, 3, "odd"};
    run.backColorName = true;
    run.length = 2;
    p.runs = {run};
    CardText c;
    c.paragraphs = {p};
    f.contents = {c};
    // The bytes are built once for format 2400 and read as version 1.3: the version string passed
    // to Load decides about the rectangle and the colour name, so the colour name had to be put
    // into the run by hand.
    Buffer bytes = kxtest::FieldRecord(f, 2400);

    KXField field;
    uint64_t left = 1;
    // After its contents the loader looks for a further tag, so a record that ends the stream
    // gives 3 instead of 0. The added zero byte in the second load serves as that tag.
    ASSERT_EQ(LoadField(bytes, "1.3", field, &left), 3);  // runs to the end: no next tag
    KXField again;
    bytes.push_back(0);
    ASSERT_EQ(LoadField(bytes, "1.3", again, &left), 0);
    EXPECT_EQ(left, 1u);  // the next tag is left for the owner
    // The inset is 2 on each side: x goes from 10 to 12, and the width from 100 to 100 - 2 * 2 =
    // 96.
    EXPECT_EQ(again.rect.x, 12);
    EXPECT_EQ(again.rect.width, 96);
    EXPECT_TRUE(again.flags & KXobjectflagtraversal);
    KXTextRun *r = again.GetCardContent(0, false)->PeekParagraphs()->GetRuns();
    KXName *fontName = nullptr;
    uint16_t size = 0, style = 0;
    ASSERT_TRUE(r->GetTextFont(&fontName));
    EXPECT_EQ(Text(fontName), "Times");
    ASSERT_TRUE(r->GetTextSize(&size));
    EXPECT_EQ(size, 10);
    ASSERT_TRUE(r->GetTextStyle(&style));
    EXPECT_EQ(style, 0x155);
    KXColor color;
    ASSERT_TRUE(r->GetBackgroundColor(&color));
    EXPECT_EQ(color.blue, 3);

    // From 2.0 on the background colour has a name only with bit 20.
    run.inlineFont = false;
    // The font bit 0x8 is gone and the background colour bit remains, hence the check below that
    // the run has no font attributes.
    run.flags = 0x20000;
    run.backColorName = false;
    p.runs = {run};
    c.paragraphs = {p};
    f.contents = {c};
    bytes = kxtest::FieldRecord(f, 2400);
    bytes.push_back(0);
    KXField newer;
    ASSERT_EQ(LoadField(bytes, "2.4", newer, &left), 0);
    EXPECT_EQ(left, 1u);
    EXPECT_EQ(newer.rect.x, 10);  // no inset after 2.0
    EXPECT_FALSE(newer.GetCardContent(0, false)->PeekParagraphs()->GetRuns()->HasFontAttrs());
}

// Reads a paragraph record (tag included, a byte added after it) and
// answers its status.
int LoadParagraph(const Buffer &record, KXParagraph &paragraph, uint64_t *left)
{
    Buffer bytes = record;
    bytes.push_back(0);
    return LoadRecord(
        bytes,
        [&](uint8_t tag, KXStream *stream) {
            // The tag tells whether an attribute block is present, so it has to be passed on to
            // Load, which starts after the tag.
            return paragraph.Load(stream, "5.5", tag == KXparagraphtagattributes);
        },
        left);
}

// Runs must follow one another without gap or overlap, from byte 0 to the end of the text;
// otherwise the load gives status 2.
TEST_F(FieldTest, RunsMustPartitionTheirParagraph)
{
    // Ranges are start and length in bytes over the 4 bytes of "abcd". In "gap" the first run ends
    // at 1 and the next starts at 2; in "overlap" the first ends at 3 and the next starts at 2. An
    // empty run is allowed where it fits the sequence. The last case covers the text exactly but
    // would cut a two-byte unit in half at 3.
    struct Case {
        const char *what;
        std::vector<std::pair<uint16_t, uint16_t>> ranges;
        bool unicode;
        int status;
    } cases[] = {
        {"whole", {{0, 4}}, false, 0},
        {"two with an empty run", {{0, 2}, {2, 0}, {2, 2}}, false, 0},
        {"gap", {{0, 1}, {2, 2}}, false, 2},
        {"overlap", {{0, 3}, {2, 2}}, false, 2},
        {"short", {{0, 3}}, false, 2},
        {"beyond", {{0, 6}}, false, 2},
        {"late start", {{1, 3}}, false, 2},
        {"odd UTF-16", {{0, 3}, {3, 1}}, true, 2},
    };
    for (const Case &c : cases) {
        Paragraph p;
        p.text = "abcd";
        for (auto range : c.ranges) {
            TextRun run;
            run.flags = c.unicode ? 0x20000000u | 0x8 | 0x7000000 : 0;
            run.start = range.first;
            run.length = range.second;
            p.runs.push_back(run);
        }
        KXParagraph paragraph;
        uint64_t left = 0;
        EXPECT_EQ(LoadParagraph(kxtest::ParagraphRecord(p), paragraph, &left), c.status) << c.what;
    }
}

TEST_F(FieldTest, AttributeRecordsOfOtherWritersAndBadSizes)
{
    // An older writer ends after padding; a later one adds bytes the size
    // covers; a size smaller than the fields, a tab count beyond the size
    // and a list style outside the table are refused.
    struct Case {
        const char *what;
        kxtest::ParagraphAttrs attrs;
        int status;
    } cases[5];
    cases[0].what = "older writer";
    cases[0].attrs.flags = 0x8000;
    cases[0].attrs.padding = 4;
    cases[0].status = 0;
    cases[1].what = "later writer";
    cases[1].attrs = FullAttrs();
    // Five bytes after the known fields, included in the size. The reader has to skip them, or the
    // text that follows would be read from the wrong place.
    cases[1].attrs.trailing = {1, 2, 3, 4, 5};
    cases[1].status = 0;
    cases[2].what = "size too small";
    cases[2].attrs.flags = 0x20;
    cases[2].attrs.spaceAbove = 9;
    // The size claims 2 bytes, fewer than the flags and the space above need together.
    cases[2].attrs.sizeOverride = 2;
    cases[2].status = 2;
    cases[3].what = "tab count beyond the size";
    cases[3].attrs.flags = 0x80;
    cases[3].attrs.tabs = {1, 2};
    // The count says 3000 while two tabs are present, so the reader must compare the count with
    // the size before it takes the tabs.
    cases[3].attrs.tabCountOverride = 3000;
    cases[3].status = 2;
    cases[4].what = "list style 12";
    cases[4].attrs.flags = 0x2;
    // The style is stored from bit 2 up, so 12 fits its bits; the load refuses it because no such
    // style exists.
    cases[4].attrs.packed = 12 << 2;
    cases[4].status = 2;
    for (const Case &c : cases) {
        Paragraph p;
        p.text = "x";
        p.withAttrs = true;
        p.attrs = c.attrs;
        KXParagraph paragraph;
        uint64_t left = 0;
        EXPECT_EQ(LoadParagraph(kxtest::ParagraphRecord(p), paragraph, &left), c.status) << c.what;
        // What is left is checked for good records alone, since a refused load may stop anywhere.
        // One byte left means the extra bytes of the later writer were consumed too.
        if (c.status == 0) {
            EXPECT_EQ(left, 1u) << c.what;
        }
    }
    // Loads the first case once more to look at its values: the padding is kept, and the fields an
    // older writer leaves out read as list index 0 and not hidden.
    Paragraph older;
    older.text = "x";
    older.withAttrs = true;
    older.attrs = cases[0].attrs;
    KXParagraph paragraph;
    uint64_t left = 0;
    ASSERT_EQ(LoadParagraph(kxtest::ParagraphRecord(older), paragraph, &left), 0);
    EXPECT_EQ(paragraph.GetAttributes()->padding, 4);
    EXPECT_EQ(paragraph.GetListIndex(), 0);
    EXPECT_FALSE(paragraph.IsHidden());
}

// An extended run states the size of its attributes, so a reader can step over bytes it does not
// know. The three trailing bytes must not be taken for the run's start and length, which is why
// the length is checked too.
TEST_F(FieldTest, ExtendedRunSkipsUnknownAttributeBytes)
{
    Paragraph p;
    p.text = "abc";
    TextRun run;
    run.extended = true;
    run.flags = 0x8000 | 0x10000;
    run.shift = 2;
    run.metadata = "m";
    run.trailing = {9, 9, 9};
    run.length = 3;
    p.runs = {run};
    KXParagraph paragraph;
    uint64_t left = 0;
    ASSERT_EQ(LoadParagraph(kxtest::ParagraphRecord(p), paragraph, &left), 0);
    EXPECT_EQ(left, 1u);
    KXTextRun *r = paragraph.GetRuns();
    EXPECT_EQ(Text(r->GetMetadata()), "m");
    EXPECT_EQ(r->GetLength(), 3);
    // A size shorter than what the attributes need is refused.
    run.sizeOverride = 4;
    p.runs = {run};
    KXParagraph bad;
    EXPECT_EQ(LoadParagraph(kxtest::ParagraphRecord(p), bad, &left), 2);
}

// Writes a paragraph in the format being written and answers the bytes.
Buffer SaveParagraph(KXParagraph &paragraph)
{
    int status = 2;
    Buffer out = kxtest::MemoryWritten([&](KXStream *stream) { return paragraph.Save(stream); }, &status);
    EXPECT_EQ(status, 0);
    return out;
}

// Writes a field with a card filter and answers the bytes.
Buffer SaveField(KXField &field, uint32_t card)
{
    int status = 2;
    Buffer out = kxtest::MemoryWritten([&](KXStream *stream) { return field.Save(stream, card, false); }, &status);
    EXPECT_EQ(status, 0);
    return out;
}

TEST_F(FieldTest, Format2700DropsParagraphAttributesAndRunMetadata)
{
    Paragraph p;
    p.text = "abc";
    p.withAttrs = true;
    p.attrs.flags = 0x20;
    p.attrs.spaceAbove = 3;
    TextRun run;
    run.extended = true;
    run.flags = 0x8000;
    run.metadata = "m";
    run.length = 3;
    p.runs = {run};
    Buffer record = kxtest::ParagraphRecord(p);
    KXParagraph paragraph;
    uint64_t left = 0;
    ASSERT_EQ(LoadParagraph(record, paragraph, &left), 0);
    // First shows that format 5500 gives back the attributes and metadata unchanged, so their
    // absence below is due to the format and not to the load.
    EXPECT_EQ(SaveParagraph(paragraph), record);
    // The paragraph in memory still holds everything; the loss happens in saving. The run itself
    // is still written, as a plain one over all 3 bytes.
    KXstackfileversion = 2700;
    Paragraph plain;
    plain.text = "abc";
    TextRun bare;
    bare.length = 3;
    plain.runs = {bare};
    EXPECT_EQ(SaveParagraph(paragraph), kxtest::ParagraphRecord(plain));
}

TEST_F(FieldTest, UnsplitTextSplitsAtLinesAndIsNeverCutShort)
{
    KXField field;
    KXCardContent record(4);
    char *text;
    // The clone is handed to the record, and the test does not free it.
    ASSERT_TRUE(KXCStringClone("\none\n\ntwo\n", &text));
    record.SetUnsplitText(text);
    // Asking for the paragraphs does the split and ends the unsplit state. The leading, doubled
    // and final line ends give no empty paragraphs: "\none\n\ntwo\n" becomes just "one" and "two",
    // which the ring closing after the second confirms.
    KXParagraph *ring = record.GetParagraphs(&field);
    ASSERT_NE(ring, nullptr);
    EXPECT_FALSE(record.IsUnsplit());
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(ring->GetText()), ring->GetLength()), "one");
    KXParagraph *second = static_cast<KXParagraph *>(ring->Next());
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(second->GetText()), second->GetLength()), "two");
    EXPECT_EQ(second->Next(), ring);

    // 300 characters do not fit a one-byte prefix: written as paragraphs.
    std::string longText = std::string(150, 'a') + "\n" + std::string(149, 'b');
    KXCardContent big(4);
    ASSERT_TRUE(KXCStringClone(longText.c_str(), &text));
    big.SetUnsplitText(text);
    int status = 2;
    Buffer written = kxtest::MemoryWritten(
        [&](KXStream *stream) { return big.Save(stream, KXcardcontenttagfield, 0, &field); }, &status);
    ASSERT_EQ(status, 0);
    Paragraph a, b;
    a.text = std::string(150, 'a');
    b.text = std::string(149, 'b');
    CardText expected;
    // The card word is the bare id 4: the top bit that marks unsplit text must be gone, as the
    // content is now written as paragraphs.
    expected.cardWord = 4;
    expected.paragraphs = {a, b};
    EXPECT_EQ(written, kxtest::CardTextRecord(expected));
}

// Fills the font table as a stack's reader does before its objects.
void ReadFixtureFonts()
{
    Buffer table = kxtest::FontTable({{"Courier", 12, 0x57}, {",unicode", 0, 0}});
    EXPECT_EQ(kxtest::MemoryRead(table, KXFontTableRead), 0);
}

TEST_F(FieldTest, SharedTextAndCardFilterChooseTheRecordsWritten)
{
    ReadFixtureFonts();
    kxtest::Field f = FixtureField();
    // The bit 0x100000 is the shared text flag that is cleared further down. The field then holds
    // contents for cards 0, 31 and 9.
    f.r.flags = 0x800 | 0x100000;
    f.contents[0].cardWord = 0;
    CardText other;
    other.cardWord = 9;
    Paragraph p;
    p.text = "nine";
    other.paragraphs = {p};
    f.contents.push_back(other);
    Buffer bytes = kxtest::FieldRecord(f, 5500);
    bytes.push_back(0);
    KXField field;
    ASSERT_EQ(LoadField(bytes, "5.5", field), 0);
    ASSERT_NE(field.GetCardContent(0, false), nullptr);

    // With shared text and filter 0, the content of card 0 is written and those of cards 31 and 9
    // are left out. The field keeps its id 20.
    kxtest::Field expected = f;
    expected.contents = {f.contents[0]};
    EXPECT_EQ(SaveField(field, 0), kxtest::FieldRecord(expected, 5500));

    // Without sharedText a card filter writes that card's record only,
    // carrying card id 0.
    field.flags &= ~KXfieldflagsharedtext;
    Buffer one = SaveField(field, 9);
    kxtest::Field single = f;
    single.r.flags = 0x800;
    // In this form the field's own id is written as 0 as well, not just the card id of its
    // content.
    single.r.id = 0;
    CardText mine = other;
    mine.cardWord = 0;
    single.contents = {mine};
    EXPECT_EQ(one, kxtest::FieldRecord(single, 5500));
}

// A copy must share no memory that either field could change or free. The tab array, the
// paragraphs and their parent link are checked for this, along with the unsplit text.
TEST_F(FieldTest, CopiesAreDeep)
{
    Buffer bytes = kxtest::FieldRecord(FixtureField(), 5500);
    bytes.push_back(0);
    KXField field;
    ASSERT_EQ(LoadField(bytes, "5.5", field), 0);
    KXControl *copy = field.Clone(false, 0, false);
    ASSERT_NE(copy, nullptr);
    KXField *f = static_cast<KXField *>(copy);
    EXPECT_EQ(f->leftMargin, 3);
    ASSERT_EQ(f->tabCount, 3);
    EXPECT_NE(f->tabs, field.tabs);
    KXParagraph *mine = field.GetCardContent(30, false)->PeekParagraphs();
    KXParagraph *theirs = f->GetCardContent(30, false)->PeekParagraphs();
    ASSERT_NE(theirs, nullptr);
    EXPECT_NE(theirs, mine);
    // The copied paragraphs must point to the copy; a link left on the original would dangle once
    // that field was gone.
    EXPECT_EQ(theirs->GetParent(), f);
    // Changes the copy's text in place and then looks at the original, which still starts with the
    // "p" of "plain".
    theirs->text[0] = 'X';
    EXPECT_EQ(mine->text[0], 'p');
    EXPECT_STREQ(f->GetCardContent(31, false)->GetUnsplitText(), "one\ntwo");
    delete copy;
}

}  // namespace

namespace {

// A styled-text container is a tag of 25 followed by paragraph records, with no count. It ends at
// the first tag that is not a paragraph's, and that tag must be left in the stream for whoever
// reads next.
TEST_F(FieldTest, StyledTextContainerReadsItsParagraphsAndLeavesTheNextTag)
{
    Paragraph first;
    first.text = "ab";
    Paragraph second;
    second.text = std::string(kUtf16, 4);
    TextRun wide;
    wide.flags = 0x20000000 | 0x8 | 0x7000000;
    wide.length = 4;
    second.runs = {wide};
    Buffer record = kxtest::Bytes().U8(25).Raw(kxtest::ParagraphRecord(first)).Raw(kxtest::ParagraphRecord(second)).data;
    Buffer bytes = record;
    // This byte stands for the start of the next record and is the one byte that must remain.
    bytes.push_back(4);
    KXStyledText container;
    uint64_t left = 0;
    ASSERT_EQ(LoadRecord(
                  bytes, [&](uint8_t tag, KXStream *stream) { return tag != 25 ? 2 : container.Load(stream, "5.5"); },
                  &left),
              0);
    EXPECT_EQ(left, 1u);
    KXParagraph *ring = container.GetParagraphs();
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->GetParent(), &container);
    EXPECT_EQ(static_cast<KXParagraph *>(ring->Next())->GetCharCount(), 2);

    // Writing needs the unicode font in the table, as a stack write builds it.
    ASSERT_TRUE(KXFontTableBuild(&container, 0));
    // The Unicode run is the only one that needs an entry; the first paragraph has no font of its
    // own.
    EXPECT_EQ(KXFontTableGetCount(), 1);
    int status = 2;
    EXPECT_EQ(kxtest::MemoryWritten([&](KXStream *stream) { return container.Save(stream, 0, false); }, &status),
              record);
    EXPECT_EQ(status, 0);

    KXField field;
    // Moves the ring out and gives the paragraphs the new parent; the container is left empty, so
    // it no longer frees them.
    KXParagraph *taken = container.TakeParagraphs(&field);
    EXPECT_EQ(container.GetParagraphs(), nullptr);
    EXPECT_EQ(taken->GetParent(), &field);
    EXPECT_EQ(static_cast<KXParagraph *>(taken->Next())->GetParent(), &field);
    // Declared after the field, so it is destroyed first, while the field that its paragraphs name
    // as parent still exists.
    KXCardContent record0;
    record0.SetParagraphs(taken);
    record0.SetParagraphs(taken);  // the same ring again is kept, not freed
    EXPECT_EQ(record0.PeekParagraphs(), taken);
    EXPECT_EQ(taken->GetLength(), 2);
}

// A run of the paragraph, made when the paragraph has none yet, given
// its own font.
void GiveRunFont(KXParagraph *paragraph, const char *font)
{
    // Paragraphs made from parsed text may have no runs yet, and a font can be set on an existing
    // run only.
    if (paragraph->GetRuns() == nullptr) {
        ASSERT_TRUE(paragraph->ResetRuns());
    }
    KXName *name = nullptr;
    ASSERT_TRUE(KXNameCreate(font, &name));
    ASSERT_TRUE(paragraph->GetRuns()->SetTextFont(name));
    // Gives up the reference that KXNameCreate made, after the run has been given the name.
    KXNameRelease(name);
}

TEST_F(FieldTest, RunsKeepTheirFontsWhenTheirParagraphsBelongToAnotherObject)
{
    // A field's paragraphs held by a styled-text container: their runs
    // answer the field's text size, the container none. Each run must be
    // written with an entry of its own font.
    KXField field;
    ASSERT_TRUE(field.SetTextAttrs(4, nullptr, 0, 20));
    const char native[] = "ab";
    KXParagraph *ring = KXTransferParseText(&field, reinterpret_cast<const uint8_t *>(native), 2, false);
    // The length passed is in bytes: one UTF-16 unit is 2.
    const uint16_t alpha[] = {0x3B1};
    KXParagraph *wide = KXTransferParseText(&field, reinterpret_cast<const uint8_t *>(alpha), 2, true);
    ASSERT_NE(ring, nullptr);
    ASSERT_NE(wide, nullptr);
    // Takes the second paragraph out of its own ring and appends it to the first, so that one ring
    // holds a native and a Unicode paragraph. From here on both are reached through ring.
    wide->RemoveFrom(&wide)->AppendTo(&ring);
    GiveRunFont(ring, "Times");
    GiveRunFont(static_cast<KXParagraph *>(ring->Next()), "Arial");
    KXStyledText container;
    container.SetParagraphs(ring);

    // The table is built from the container's point of view and the runs then look up their
    // entries when saved. If the two steps worked out a run's attributes differently, a run could
    // be written with the entry of another font.
    ASSERT_TRUE(KXFontTableBuild(&container, 0));
    int status = 2;
    Buffer table = kxtest::MemoryWritten([](KXStream *stream) { return KXFontTableWrite(stream); }, &status);
    ASSERT_EQ(status, 0);
    Buffer record = kxtest::MemoryWritten([&](KXStream *stream) { return container.Save(stream, 0, false); }, &status);
    ASSERT_EQ(status, 0);
    // Empties the table so that the fonts found below can have come only from the bytes written,
    // not from what the build left in memory.
    KXFontTableClear();

    // Read back as a reader does: the table, then the container.
    ASSERT_EQ(kxtest::MemoryRead(table, KXFontTableRead), 0);
    record.push_back(4);
    KXStyledText read;
    uint64_t left = 0;
    ASSERT_EQ(LoadRecord(
                  record, [&](uint8_t tag, KXStream *stream) { return tag != 25 ? 2 : read.Load(stream, "5.5"); },
                  &left),
              0);
    KXParagraph *back = read.GetParagraphs();
    ASSERT_NE(back, nullptr);
    const char *expected[] = {"Times", "Arial"};
    KXParagraph *paragraph = back;
    // Follows the ring in the order in which the paragraphs were joined, so a swapped index would
    // show as the wrong name.
    for (const char *font : expected) {
        KXName *name = nullptr;
        ASSERT_NE(paragraph->GetRuns(), nullptr);
        ASSERT_TRUE(paragraph->GetRuns()->GetTextFont(&name));
        EXPECT_STREQ(KXNameGetCString(name), font);
        paragraph = static_cast<KXParagraph *>(paragraph->Next());
    }
}

}  // namespace

namespace {

// An attribute block this large, 9000 tabs of 2 bytes each, needs the wide form of the size,
// marked by the top bit of its first byte.
TEST_F(FieldTest, LargeAttributeRecordsUseTheTwoWordSize)
{
    Paragraph p;
    p.text = "tabs";
    p.withAttrs = true;
    p.attrs.flags = 0x80;
    for (uint16_t i = 0; i < 9000; i++)
        p.attrs.tabs.push_back(uint16_t(i * 7));
    Buffer record = kxtest::ParagraphRecord(p);
    // The offset is 1 for the tag, 2 for the text prefix, 4 for "tabs" and 1 for its NUL: 8 bytes
    // come before the size.
    EXPECT_EQ(record[8] & 0x80, 0x80);  // tag, text prefix, text and NUL, then the size
    KXParagraph paragraph;
    uint64_t left = 0;
    ASSERT_EQ(LoadParagraph(record, paragraph, &left), 0);
    ASSERT_EQ(paragraph.GetAttributes()->tabCount, 9000);
    EXPECT_EQ(paragraph.GetAttributes()->tabs[8999], 62993);
    EXPECT_EQ(SaveParagraph(paragraph), record);
}

}  // namespace

namespace {

TEST_F(FieldTest, MacRomanFilesTranslateNativeRunsOnly)
{
    Paragraph p;
    // One MacRoman byte followed by 4 bytes of UTF-16, so the native run covers 0 to 1 and the
    // wide run 1 to 5.
    p.text = std::string("\x8E", 1) + std::string(kUtf16, 4);
    TextRun native;
    native.length = 1;
    native.flags = 0x10000;
    native.shift = 1;
    TextRun wide;
    wide.flags = 0x20000000 | 0x8 | 0x7000000;
    wide.start = 1;
    wide.length = 4;
    p.runs = {native, wide};
    Paragraph bare;
    bare.text = "Caf\x8E";
    // Translation happens while loading, so the switch must be on during both loads and is turned
    // off again straight after them.
    KXreadmacroman = 1;
    KXParagraph styled, plain;
    uint64_t left = 0;
    ASSERT_EQ(LoadParagraph(kxtest::ParagraphRecord(p), styled, &left), 0);
    ASSERT_EQ(LoadParagraph(kxtest::ParagraphRecord(bare), plain, &left), 0);
    KXreadmacroman = 0;
    // The letter é is 0x8E in MacRoman and 0xE9 in Latin-1.
    EXPECT_EQ(styled.text[0], 0xE9);
    uint16_t unit;
    // The unit starts at the odd offset 1, so it is copied out rather than read in place. It gives
    // 0x00E9, so the UTF-16 bytes were put in host order and not run through the MacRoman table.
    std::memcpy(&unit, styled.text + 1, 2);
    EXPECT_EQ(unit, 0x00E9);
    // A paragraph without runs counts as native throughout; "Caf" is ASCII and the same in both
    // sets, and the last byte is translated.
    EXPECT_EQ(plain.text[3], 0xE9);
}

}  // namespace
