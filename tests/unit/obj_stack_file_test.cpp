// Stack files: headers in each format, the stack record and body, version
// rules, round trips, and damaged files.
#include "objects/obj_stackfile.h"

#include "foundation/fnd_stream.h"
#include "objects/obj_deletion.h"
#include "objects/obj_record.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "script/scr_arrayformat.h"
#include "script/scr_errorlist.h"
#include "script/scr_hasharray.h"
#include "script/scr_variablevalue.h"
#include "script/scr_workvalue.h"
#include "tests/support/memory_stream.h"
#include "tests/support/stackfile_builder.h"
#include "text/txt_fonttable.h"
#include "services/svc_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using kxtest::Bytes;
using kxtest::Record;
using kxtest::StackBody;
using Buffer = std::vector<uint8_t>;

// Checks the writer's status against the one expected and returns whatever bytes were written, so
// a caller that expects a failure should not read them back.
Buffer WriteFile(KXStack &stack, int expected = 0)
{
    int status;
    Buffer out = kxtest::MemoryWritten([&](KXStream *s) { return KXStackFileWrite(s, &stack); }, &status);
    EXPECT_EQ(status, expected);
    return out;
}

// Returns the reader's status. On success the caller owns the stack and must delete it; consumed,
// when given, receives how many bytes the reader took.
int ReadFile(const Buffer &bytes, KXStack **stack, size_t *consumed = nullptr)
{
    return kxtest::MemoryRead(bytes, [&](KXStream *s) { return KXStackFileRead(s, stack); }, consumed);
}

int ReadHeader(const Buffer &bytes, std::string *version)
{
    KXStream *stream = KXStreamOpenMemory(KXStringRef(reinterpret_cast<const char *>(bytes.data()),
                                                      uint32_t(bytes.size())));
    // Starts as zeros so that it is a terminated string even when the header fails before any
    // version text is stored.
    char text[KXstackfileversionsize] = {};
    uint8_t charset = 0;
    int status = KXStackFileReadHeader(stream, text, &charset);
    KXStreamClose(&stream);
    *version = text;
    return status;
}

// The tests set KXstackfileversion to choose the format that is written. It outlives a test, so it
// is set to 5500 both before and after each one. TearDown undoes the tables in the reverse order
// of SetUp, with the name table, created first, going last.
class StackFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(KXNameTableInitialize());
        ASSERT_TRUE(KXErrorListsCreate());
        ASSERT_TRUE(KXDeletionPoolInitialize());
        KXFontTableInitialize();
        KXstackfileversion = 5500;
        KXreadmacroman = 0;
    }
    void TearDown() override
    {
        KXFontTableFinalize();
        KXstackfileversion = 5500;
        KXDeletionPoolFinalize();
        KXErrorListsDestroy();
        KXNameTableFinalize();
        KXdefaultstack = nullptr;
    }
};

TEST_F(StackFileTest, HeaderBytesPerFormat)
{
    // 2699 and 2700 stand on either side of the change from the 255-byte text header to the 8-byte
    // mark. Four more bytes follow in both forms, which makes 259 and 12 bytes.
    for (uint32_t format : {2400u, 2699u, 2700u, 5499u, 5500u}) {
        KXStream *stream = KXStreamCreateMemoryWriter();
        ASSERT_EQ(KXStackFileWriteHeader(stream, format), 0);
        char *bytes;
        uint32_t length;
        ASSERT_EQ(KXStreamCloseTakeData(&stream, &bytes, &length), 0);
        // Closing the stream this way hands its buffer to the caller, so the bytes are copied and
        // then freed here.
        Buffer written(bytes, bytes + length);
        KXMemoryDeallocate(bytes);
        EXPECT_EQ(written, kxtest::Header(format)) << format;
        EXPECT_EQ(written.size(), format < 2700 ? 255u + 4 : 8u + 4) << format;
    }
    // The prologue text is shorter than the 255 bytes it occupies in a file. A change to its
    // length would move the padding, so the length is pinned here.
    EXPECT_EQ(std::strlen(KXstackfileprologue), 130u);
}

TEST_F(StackFileTest, VersionTextOfHeaders)
{
    struct Case {
        Buffer bytes;
        int status;
        const char *version;
    };
    // Builds a whole header from an 8-character mark and the four bytes that follow it, so that
    // the mark is the only thing that differs between these cases.
    auto magic = [](const std::string &m) { return Bytes().Raw(m).U8(0).U8(2).U16(0).data; };
    // An old text header whose line ends have become CR LF. It gets a status of its own instead of
    // the general 2, so a caller can tell this damage from a file that is no stack at all.
    std::string crlf = "#!/bin/sh\r\n# Tarnwick 2.4 stack\r\n";
    crlf.resize(255, '\0');
    std::string nomarker = "#!/bin/sh\n# Elsewhere 2.4 stack\n";
    nomarker.resize(255, '\0');
    // 243 bytes and the 12 of the marker line make exactly 255, so the marker is complete but the
    // version would begin past the end of the text. The reader must not go on into the bytes
    // behind it.
    std::string cut = "#!/bin/sh\n";
    cut.resize(243, '\0');
    cut += "\n# Tarnwick ";  // marker without version characters inside
    // The four version characters are joined by dots and zeros at the end are dropped after the
    // second place: 2700 gives 2.7 and 2750 gives 2.7.5, but 2705 keeps its inner zero as 2.7.0.5.
    // Letters are allowed, a dot or a space is not. Status 2 marks a wrong header and 3 one that
    // ends too soon, whether within the mark or within the four bytes after it.
    Case cases[] = {
        {magic("SABR2700"), 0, "2.7"},
        {magic("SABR5500"), 0, "5.5"},
        {magic("SABR2750"), 0, "2.7.5"},
        {magic("SABR27A1"), 0, "2.7.A.1"},
        {magic("SABR2705"), 0, "2.7.0.5"},
        {magic("SABR27.0"), 2, ""},
        {magic("SABR27 0"), 2, ""},
        {kxtest::Header(2400), 0, "2.4"},
        {Bytes().Raw(crlf).U8(0).U8(2).U16(0).data, KXstackfileheadertextmode, ""},
        {Bytes().Raw(nomarker).U8(0).U8(2).U16(0).data, 2, ""},
        {Bytes().Raw(cut).U8(0).U8(2).U16(0).data, 2, ""},
        {Bytes().Raw(std::string("SABR55")).data, 3, ""},
        {Bytes().Raw(std::string("SABR5500")).U8(0).data, 3, ""},
    };
    for (const Case &c : cases) {
        std::string version;
        // Used only to label a failure. It is limited to the bytes present because one case has
        // just six.
        std::string start(c.bytes.begin(), c.bytes.begin() + long(std::min<size_t>(8, c.bytes.size())));
        EXPECT_EQ(ReadHeader(c.bytes, &version), c.status) << start;
        // The text is compared only after success; for the other statuses the version in the table
        // is not looked at.
        if (c.status == 0) {
            EXPECT_EQ(version, c.version);
        }
    }
}

// A stack as the format's tables write it, for each format.
Buffer FileOf(const Record &r, const StackBody &body, uint32_t format, const std::vector<Buffer> &substacks = {})
{
    // Substacks come in as finished records and follow the main stack's record directly, without
    // headers of their own. A single zero byte ends the file.
    Bytes b;
    b.Raw(kxtest::Header(format)).Raw(kxtest::StackRecord(r, body, format));
    for (const Buffer &s : substacks)
        b.Raw(s);
    b.U8(0);
    return b.data;
}

// Describes what a newly made stack named Main is saved as, so these values must follow the
// defaults of KXStack.
Record DefaultStackRecord(uint32_t format)
{
    Record r;
    r.id = 1001;
    r.name = "Main";
    r.flags = 0x1200840;  // resizable, decorations, visible, old-format bit
    r.width = 256;
    r.height = 256;
    (void)format;
    return r;
}

TEST_F(StackFileTest, DefaultStackMatchesTablesAndRoundTrips)
{
    for (uint32_t format : {2400u, 2700u, 5500u}) {
        KXstackfileversion = format;
        KXStack stack;
        ASSERT_TRUE(stack.SetName("Main"));
        Buffer written = WriteFile(stack);
        // The expected bytes come from the test's own builder and not from the reader, so a
        // mistake made alike in the writer and the reader would still be caught.
        EXPECT_EQ(written, FileOf(DefaultStackRecord(format), StackBody(), format)) << format;

        KXStack *read = nullptr;
        size_t consumed = 0;
        ASSERT_EQ(ReadFile(written, &read, &consumed), 0) << format;
        // The reader must take the closing zero byte too and leave nothing behind.
        EXPECT_EQ(consumed, written.size());
        EXPECT_STREQ(KXNameGetCString(read->GetName()), "Main");
        EXPECT_EQ(read->decorations, 0x21F);
        EXPECT_EQ(read->maxWidth, 65535);
        // Saving the stack just read compares every stored field at once, including those not
        // checked by name above.
        EXPECT_EQ(WriteFile(*read), written) << format;
        delete read;
    }
}

TEST_F(StackFileTest, FullStackRoundTrips)
{
    for (uint32_t format : {2400u, 2700u, 5500u}) {
        KXstackfileversion = format;
        KXStack stack;
        ASSERT_TRUE(stack.SetName("Full"));
        // These flags go with the fields filled in below. The link colours and the text font are
        // set without touching a flag here.
        stack.flags |= KXstackflagtitle | KXstackflagmenubar | KXstackflagstackfiles;
        ASSERT_TRUE(KXCStringClone("Caf\xC3\xA9 window", &stack.title));
        stack.decorations = 0x20 | 0x1;
        stack.windowShape = 3005;
        stack.icon = 2002;
        stack.minWidth = 100;
        stack.maxHeight = 900;
        ASSERT_TRUE(KXCStringClone("libone\nlibtwo", &stack.externals));
        ASSERT_TRUE(KXStackFilesParse("Other,/tmp/other.kx\nThird,stacks/third.kx", &stack.stackFiles,
                                      &stack.stackFileCount));
        // A stack already holds a menubar name, so that one is released before the pointer is
        // overwritten.
        KXNameRelease(stack.menubar);
        ASSERT_TRUE(KXNameCreate("Menu Bar", &stack.menubar));
        stack.linkAttrs = new KXLinkAttrs{};
        // Set by hand together with its name and underline, to give the stack link attributes of
        // its own; before this, linkAttrs is a fresh, empty structure.
        stack.linkAttrs->color = KXColor{0, 1, 2, 3};
        ASSERT_TRUE(KXCStringClone("blue", &stack.linkAttrs->colorName));
        stack.linkAttrs->underline = 1;
        ASSERT_TRUE(stack.SetTextAttrsAll("Arial", 12, 0x55));
        stack.flags |= KXobjectflagscript;
        ASSERT_TRUE(KXCStringClone("on openStack\nend openStack", &stack.script));

        Buffer written = WriteFile(stack);
        KXStack *read = nullptr;
        ASSERT_EQ(ReadFile(written, &read), 0) << format;
        EXPECT_STREQ(read->title, "Caf\xC3\xA9 window");
        EXPECT_EQ(read->decorations, 0x21);
        EXPECT_EQ(read->windowShape, 3005u);
        EXPECT_EQ(read->icon, 2002u);
        EXPECT_EQ(read->minWidth, 100);
        EXPECT_EQ(read->maxHeight, 900);
        EXPECT_STREQ(read->externals, "libone\nlibtwo");
        ASSERT_EQ(read->stackFileCount, 2);
        EXPECT_STREQ(read->stackFiles[1].path, "stacks/third.kx");
        EXPECT_STREQ(KXNameGetCString(read->menubar), "Menu Bar");
        ASSERT_NE(read->linkAttrs, nullptr);
        EXPECT_STREQ(read->linkAttrs->colorName, "blue");
        // The test never set this flag, so it has to follow from the link attributes being
        // present. The font index flag checked next must not remain set in a loaded stack.
        EXPECT_TRUE(read->flags & KXstackflaglinkattrs);
        EXPECT_FALSE(read->flags & KXstackflagfontindex);
        KXName *font;
        // Size and style come back through the same call as the font name; the name and size are
        // checked here, and the style is covered by the byte comparison below.
        uint16_t size, style;
        read->GetFontAttrs(&font, &size, &style);
        EXPECT_STREQ(KXNameGetCString(font), "Arial");
        EXPECT_EQ(size, 12);
        EXPECT_STREQ(read->script, "on openStack\nend openStack");
        EXPECT_EQ(WriteFile(*read), written) << format;
        delete read;
    }
}

// Under 2700 the title is kept in the native set; read back it is UTF-8.
TEST_F(StackFileTest, TitleNativeBeforeFiveFive)
{
    KXstackfileversion = 2700;
    KXStack stack;
    stack.flags |= KXstackflagtitle;
    ASSERT_TRUE(KXCStringClone("Caf\xC3\xA9", &stack.title));
    Buffer written = WriteFile(stack);
    std::string bytes(written.begin(), written.end());
    // Looks for a two-byte length of 5, high byte first, followed by the four characters with the
    // accented one as the single byte 0xE9. The literal is split because a C right after \x05
    // would be read as another hex digit, and the length 6 is given because the first byte is zero
    // and would otherwise end the string.
    EXPECT_NE(bytes.find(std::string("\x00\x05" "Caf\xE9", 6)), std::string::npos);
    KXStack *read = nullptr;
    ASSERT_EQ(ReadFile(written, &read), 0);
    EXPECT_STREQ(read->title, "Caf\xC3\xA9");
    delete read;
}

TEST_F(StackFileTest, OldMaximumMeansNoLimit)
{
    Record r = DefaultStackRecord(5500);
    StackBody body;
    // A stored maximum of exactly 1280 x 1024 is read as no limit, 65535 both ways. The second
    // half changes only the height to 1000, and then the width of 1280 is kept, so the reader must
    // look at the pair and not at each number alone.
    body.maxWidth = 1280;
    body.maxHeight = 1024;
    KXStack *read = nullptr;
    ASSERT_EQ(ReadFile(FileOf(r, body, 5500), &read), 0);
    EXPECT_EQ(read->maxWidth, 65535);
    EXPECT_EQ(read->maxHeight, 65535);
    delete read;
    body.maxWidth = 1280;
    body.maxHeight = 1000;
    ASSERT_EQ(ReadFile(FileOf(r, body, 5500), &read), 0);
    EXPECT_EQ(read->maxWidth, 1280);
    delete read;
}

TEST_F(StackFileTest, SubstacksFollowTheMainStackBody)
{
    Record main = DefaultStackRecord(5500);
    Record sub = DefaultStackRecord(5500);
    sub.id = 1500;
    sub.name = "Sub";
    // The substack's record is placed between the main record and the end byte, and has an id and
    // a name of its own so that the two stacks cannot be mixed up.
    Buffer file = FileOf(main, StackBody(), 5500, {kxtest::StackRecord(sub, StackBody(), 5500)});
    KXStack *read = nullptr;
    size_t consumed = 0;
    ASSERT_EQ(ReadFile(file, &read, &consumed), 0);
    EXPECT_EQ(consumed, file.size());
    ASSERT_NE(read->substacks, nullptr);
    EXPECT_STREQ(KXNameGetCString(read->substacks->GetName()), "Sub");
    EXPECT_EQ(read->substacks->owner, read);
    // The one substack must form a list by itself, not linked to the main stack.
    EXPECT_TRUE(read->substacks->IsAlone());
    // Written again: the same bytes, the last one the end byte.
    Buffer again = WriteFile(*read);
    EXPECT_EQ(again, file);
    EXPECT_EQ(again.back(), 0);
    delete read;
}

TEST_F(StackFileTest, OldFilesSetTheOldFormatBit)
{
    Record r = DefaultStackRecord(2400);
    // Takes the old-format bit out of the record, so that if the stack has it after loading, the
    // reader put it there because of the header's version. The same record under a 5500 header
    // must stay without it.
    r.flags &= ~0x40u;
    KXStack *read = nullptr;
    ASSERT_EQ(ReadFile(FileOf(r, StackBody(), 2400), &read), 0);
    EXPECT_TRUE(read->flags & KXstackflagold);
    delete read;
    ASSERT_EQ(ReadFile(FileOf(r, StackBody(), 5500), &read), 0);
    EXPECT_FALSE(read->flags & KXstackflagold);
    delete read;
}

TEST_F(StackFileTest, MacRomanFilesMarkTheStack)
{
    Record r = DefaultStackRecord(5500);
    r.name = std::string("Caf\x8E");  // e acute in Mac Roman
    Bytes b;
    // The second argument marks the header as Mac Roman. Only the header says so; the record is
    // built the same way as for any other file.
    b.Raw(kxtest::Header(5500, 1)).Raw(kxtest::StackRecord(r, StackBody(), 5500)).U8(0);
    KXStack *read = nullptr;
    ASSERT_EQ(ReadFile(b.data, &read), 0);
    EXPECT_TRUE(read->state & KXstackstatemacroman);
    // 0x8E has become 0xE9, the same letter in the native set used in memory.
    EXPECT_STREQ(KXNameGetCString(read->GetName()), "Caf\xE9");
    // This switch is shared by all reading, so it must be off again once the file is done, or the
    // next file's text would be converted by mistake.
    EXPECT_EQ(KXreadmacroman, 0);
    delete read;
}

// Records this build cannot read fail the file cleanly; unknown tags too.
TEST_F(StackFileTest, UnreadableAndUnknownRecordsFail)
{
    // A control record of zeros that ends before the record does fails too.
    for (uint8_t tag : {8, 19, 23}) {
        Bytes b;
        b.Raw(kxtest::Header(5500)).Raw(kxtest::StackRecord(DefaultStackRecord(5500), StackBody(), 5500));
        b.U8(tag).Raw(std::string(40, '\0'));
        KXStack *read = nullptr;
        EXPECT_NE(ReadFile(b.data, &read), 0) << int(tag);
        // On failure the caller must get no half-built stack. The delete after it does nothing to
        // a null pointer and only matters if this check fails.
        EXPECT_EQ(read, nullptr);
        delete read;
    }
    // These tags must be turned away with status 2 itself, as bad contents, whereas the tags above
    // may fail with any status other than 0.
    for (uint8_t tag : {6, 7, 9, 25, 99}) {
        Bytes b;
        b.Raw(kxtest::Header(5500)).Raw(kxtest::StackRecord(DefaultStackRecord(5500), StackBody(), 5500));
        b.U8(tag).Raw(std::string(40, '\0'));
        KXStack *read = nullptr;
        EXPECT_EQ(ReadFile(b.data, &read), 2) << int(tag);
        EXPECT_EQ(read, nullptr);
        delete read;
    }
    // A card, group, field, image, scrollbar, graphic or clip record of
    // zeros is whole: id 0, nothing set, and the next zero ends the file.
    for (uint8_t tag : {4, 5, 10, 14, 15, 18, 20, 21}) {
        Bytes b;
        b.Raw(kxtest::Header(5500)).Raw(kxtest::StackRecord(DefaultStackRecord(5500), StackBody(), 5500));
        b.U8(tag).Raw(std::string(40, '\0'));
        KXStack *read = nullptr;
        EXPECT_EQ(ReadFile(b.data, &read), 0) << int(tag);
        ASSERT_NE(read, nullptr);
        // Shows that each record reached the right list: 4 the cards, 20 the audio clips, 21 the
        // video clips, and the remaining tags the controls.
        EXPECT_TRUE(tag == 4    ? read->cards != nullptr
                    : tag == 20 ? read->audioClips != nullptr
                    : tag == 21 ? read->videoClips != nullptr
                                : read->controls != nullptr);
        delete read;
    }
    // A file that does not begin with a stack record.
    Bytes b;
    // The card tag is known to the reader, but the first record of a file has to be a stack, so
    // its place alone makes this status 2.
    b.Raw(kxtest::Header(5500)).U8(4);
    KXStack *read = nullptr;
    EXPECT_EQ(ReadFile(b.data, &read), 2);
}

TEST_F(StackFileTest, TruncatedAtEveryByte)
{
    // One format with the text header and one with the short mark, since the two are read in
    // different ways. The title, the font and the substack put cuts inside strings, tables and
    // nested records as well.
    for (uint32_t format : {2400u, 5500u}) {
        KXstackfileversion = format;
        KXStack stack;
        ASSERT_TRUE(stack.SetName("T"));
        stack.flags |= KXstackflagtitle;
        ASSERT_TRUE(KXCStringClone("title", &stack.title));
        ASSERT_TRUE(stack.SetTextAttrsAll("Arial", 12, 0x55));
        KXStack *sub = new KXStack;
        stack.AddSubstack(sub);
        Buffer written = WriteFile(stack);
        // The prefixes run from an empty file to one that lacks only its end byte, so even a file
        // with all its records must be refused without that last zero.
        for (size_t n = 0; n < written.size(); n++) {
            Buffer prefix(written.begin(), written.begin() + long(n));
            KXStack *read = nullptr;
            int status = ReadFile(prefix, &read);
            // The prologue's padding can read as a damaged header, every
            // other cut ends early.
            EXPECT_NE(status, 0) << format << " prefix " << n;
            EXPECT_EQ(read, nullptr);
        }
    }
}

TEST_F(StackFileTest, HugeFontTableCountEndsEarly)
{
    Bytes b;
    b.Raw(kxtest::Header(5500));
    Buffer record = kxtest::StackRecord(DefaultStackRecord(5500), StackBody(), 5500);
    // The font table's count is the two bytes before the end of the record
    // (an empty table); make it claim 65535 entries.
    record[record.size() - 2] = 0xFF;
    record[record.size() - 1] = 0xFF;
    b.Raw(record).U8(0);
    KXStack *read = nullptr;
    // Only one byte follows the count, so the reader must run out of data and report 3, the status
    // of a file that ends early, rather than believe the count.
    EXPECT_EQ(ReadFile(b.data, &read), 3);
}

// A stored font-flags byte with the unicode mark (which the engine keeps in
// the font table entry, not in that byte): the stack takes only its
// own-attribute bits, so the first save writes what every later save
// writes, with or without the unicode entry.
TEST_F(StackFileTest, StoredFontFlagsRewriteTheSameBytes)
{
    // Only the low bits get through: 0x46 loads as 0x06, and 0xC2 loses both 0x80 and 0x40 and
    // leaves 0x02. 0x05 has neither of the upper bits and comes through unchanged.
    struct Case {
        uint8_t stored;
        uint8_t loaded;
    } cases[] = {{0x40, 0x00}, {0x46, 0x06}, {0xC2, 0x02}, {0x05, 0x05}};
    for (const Case &c : cases) {
        Record r = DefaultStackRecord(2700);
        r.extensionBody = Bytes().Tag(0x10, 1).U8(c.stored).data;
        KXStack *first = nullptr;
        ASSERT_EQ(ReadFile(FileOf(r, StackBody(), 2700), &first), 0) << int(c.stored);
        EXPECT_EQ(first->fontFlags, c.loaded) << int(c.stored);
        // The stack came from a 2700 file but is saved at the fixture's 5500, so the comparison is
        // between two saves in the same format and not with the original bytes.
        Buffer written = WriteFile(*first);
        delete first;

        KXStack *again = nullptr;
        ASSERT_EQ(ReadFile(written, &again), 0) << int(c.stored);
        EXPECT_EQ(WriteFile(*again), written) << int(c.stored);
        delete again;
    }
}

}  // namespace

namespace {

// Gives the property's text, or "(none)" when the object does not have it, so that a missing
// property and one with empty text look different in a failure. The text is copied out because the
// work value it belongs to ends with this function.
std::string CustomProperty(KXObject &object, const char *set, const char *key)
{
    KXName *setName, *keyName;
    EXPECT_TRUE(KXNameCreate(set, &setName));
    EXPECT_TRUE(KXNameCreate(key, &keyName));
    KXWorkValue value(&object, nullptr, nullptr);
    std::string text = "(none)";
    if (object.GetCustomProperty(value, setName, keyName) == 1) {
        KXStringRef t = value.GetText();
        text.assign(t.data, t.length);
    }
    KXNameRelease(setName);
    KXNameRelease(keyName);
    return text;
}

void SetCustomPropertyText(KXObject &object, const char *set, const char *key, const char *text)
{
    KXName *setName, *keyName;
    ASSERT_TRUE(KXNameCreate(set, &setName));
    ASSERT_TRUE(KXNameCreate(key, &keyName));
    KXWorkValue value(&object, nullptr, nullptr);
    value.SetStaticCString(text);
    // The setter reports 1 when it took the property, the same value the getter gives for one it
    // found.
    EXPECT_EQ(object.SetCustomProperty(value, setName, keyName), 1);
    KXNameRelease(setName);
    KXNameRelease(keyName);
}

// The default set rides in the common record, named sets in the body.
TEST_F(StackFileTest, CustomPropertySetsRoundTrip)
{
    // Both kinds of set are tried in every format, because they are stored in different places and
    // an error in one would not show in the other.
    for (uint32_t format : {2400u, 2700u, 5500u}) {
        KXstackfileversion = format;
        KXStack stack;
        SetCustomPropertyText(stack, "", "colour", "blue");
        SetCustomPropertyText(stack, "extra", "size", "12");
        Buffer written = WriteFile(stack);
        KXStack *read = nullptr;
        ASSERT_EQ(ReadFile(written, &read), 0) << format;
        EXPECT_EQ(CustomProperty(*read, "", "colour"), "blue") << format;
        EXPECT_EQ(CustomProperty(*read, "extra", "size"), "12") << format;
        EXPECT_EQ(WriteFile(*read), written) << format;
        delete read;
    }
}


// Puts text at the end of a chain of arrays levels deep under key in a set:
// set[key][n][n]...[n] = text.
void SetNestedCustomProperty(KXObject &object, const char *set, const char *key, uint32_t levels,
                             const char *text)
{
    // With levels 0 the text sits directly under key; with 1, key holds an array whose element n
    // is the text. Each further level wraps it in one more array.
    KXName *setName;
    ASSERT_TRUE(KXNameCreate(set, &setName));
    KXVariableValue *at;
    ASSERT_TRUE(object.EnsureCustomPropertySet(setName, false, &at));
    KXNameRelease(setName);
    KXWorkValue context(&object, nullptr, nullptr);
    // The first step makes the element for key itself, and the loop then goes one array deeper
    // each time, turning the element just made into the parent of the next.
    at = at->EnsureElement(context, KXStringRef(key, uint32_t(std::strlen(key))));
    for (uint32_t i = 0; i < levels; i++)
        at = at->EnsureElement(context, KXStringRef("n", 1));
    ASSERT_NE(at, nullptr);
    at->AssignText(KXStringRef(text, uint32_t(std::strlen(text))));
}

// How many arrays deep the value under key is (0 for text), and its
// innermost text.
uint32_t NestedDepth(KXObject &object, const char *set, const char *key, std::string *text)
{
    KXName *setName;
    EXPECT_TRUE(KXNameCreate(set, &setName));
    KXVariableValue *value = nullptr;
    bool found = object.FindCustomPropertySet(setName, false, &value);
    KXNameRelease(setName);
    if (!found)
        return 0;
    const char *name = key;
    uint32_t depth = 0;
    // The walk starts at the set, which is itself an array but is not counted: depth grows only
    // when the element just looked up is an array. For set[key][n] = text, key's value counts 1,
    // n's value is text and ends the loop, and the result is 1.
    while (value != nullptr && value->IsArray()) {
        KXArrayElement *e = const_cast<KXHashArray *>(value->GetArray())
                                ->LookupElement(KXStringRef(name, uint32_t(std::strlen(name))), true, false);
        // A missing element gives 0 and leaves text as it was, so callers check the text as well
        // as the depth.
        if (e == nullptr)
            return 0;
        value = &e->value;
        // Key names only the first step; every array below it has the single element n.
        name = "n";
        if (value->IsArray())
            depth++;
    }
    KXStringRef t = value->GetText();
    text->assign(t.data, t.length);
    return depth;
}

TEST_F(StackFileTest, NestedArraysInNamedSetsRoundTrip)
{
    for (uint32_t format : {2400u, 2700u, 5500u}) {
        KXstackfileversion = format;
        KXStack stack;
        SetCustomPropertyText(stack, "", "flat", "1");
        // The key has the same name as the inner elements, so this is n within n, and a reader
        // that confused the two levels would return the wrong depth.
        SetNestedCustomProperty(stack, "extra", "n", 1, "x");
        Buffer written = WriteFile(stack);
        KXStack *read = nullptr;
        ASSERT_EQ(ReadFile(written, &read), 0) << format;
        std::string text;
        EXPECT_EQ(CustomProperty(*read, "", "flat"), "1") << format;
        EXPECT_EQ(NestedDepth(*read, "extra", "n", &text), 1u) << format;
        EXPECT_EQ(text, "x");
        EXPECT_EQ(WriteFile(*read), written) << format;
        delete read;
    }
}

// A property holds as many levels of arrays as any value: what the writer
// saves loads again, and one level more is refused by both.
TEST_F(StackFileTest, NestingLimitIsTheSameForWriterAndReader)
{
    for (const char *set : {"", "named"}) {
        // One below the limit, the limit itself and one above it, so that being off by one in
        // either direction is caught.
        for (uint32_t levels : {KXarraymaximumnesting - 1, KXarraymaximumnesting, KXarraymaximumnesting + 1}) {
            KXStack stack;
            SetNestedCustomProperty(stack, set, "p", levels, "x");
            bool fits = levels <= KXarraymaximumnesting;
            // WriteFile checks the status: 0 up to the limit, and 2 for one level more. A refused
            // save leaves nothing worth reading, so that case ends here.
            Buffer written = WriteFile(stack, fits ? 0 : 2);
            if (!fits)
                continue;
            KXStack *read = nullptr;
            ASSERT_EQ(ReadFile(written, &read), 0) << set << " " << levels;
            std::string text;
            EXPECT_EQ(NestedDepth(*read, set, "p", &text), levels);
            EXPECT_EQ(text, "x");
            delete read;
        }
    }
}

}  // namespace

namespace {

// The length goes along with the data, so zero bytes inside the text reach the reader instead of
// ending it.
int ReadScriptOnly(const std::string &bytes, KXStack **stack)
{
    return KXStackFileReadScriptOnly(bytes.data(), uint32_t(bytes.size()), stack);
}

TEST_F(StackFileTest, ScriptOnlyWriteAndRead)
{
    KXStack stack;
    // In memory the name and the script are in the native set, where the accented letter is the
    // single byte 0xE9.
    ASSERT_TRUE(stack.SetName("Caf\xE9"));
    ASSERT_TRUE(stack.InitScriptOnly("on go\n  put \"\xE9\"\nend go\n"));
    KXStream *stream = KXStreamCreateMemoryWriter();
    ASSERT_EQ(KXStackFileWriteScriptOnly(stream, &stack), 0);
    char *bytes;
    uint32_t length;
    ASSERT_EQ(KXStreamCloseTakeData(&stream, &bytes, &length), 0);
    std::string written(bytes, length);
    KXMemoryDeallocate(bytes);
    // The file is UTF-8 with its byte order mark: 0xE9 has become C3 A9, each line feed has become
    // CR LF, and the name stands in a first line of its own ahead of the script.
    EXPECT_EQ(written, "\xEF\xBB\xBFscript \"Caf\xC3\xA9\"\r\non go\r\n  put \"\xC3\xA9\"\r\nend go\r\n");

    KXStack *read = nullptr;
    ASSERT_EQ(ReadScriptOnly(written, &read), 0);
    EXPECT_STREQ(KXNameGetCString(read->GetName()), "Caf\xE9");
    // Reading undoes all of this: the first line goes into the name and not into the script, CR LF
    // is a line feed again, and the letter is back to one byte.
    EXPECT_STREQ(read->script, "on go\n  put \"\xE9\"\nend go\n");
    EXPECT_TRUE(read->kindBits & KXstackkindscriptonly);
    delete read;
}

// UTF-16 text with a NUL or with surrogates: a NUL is a space as in the
// other encodings, a character Windows-1252 lacks is "?" whether it is a
// pair or a lone surrogate.
TEST_F(StackFileTest, ScriptOnlyUTF16NulAndSurrogates)
{
    // Writes the byte order mark and then each unit in the chosen order, without checking for
    // surrogates, so that a lone half can be put into the file.
    auto encode = [](const std::u16string &text, bool big) {
        std::string out = big ? std::string("\xFE\xFF") : std::string("\xFF\xFE");
        for (char16_t u : text) {
            char high = char(u >> 8), low = char(u & 0xFF);
            out += big ? high : low;
            out += big ? low : high;
        }
        return out;
    };
    std::u16string head = u"script \"S\"\n";
    // The first body is given its length, 7, because it contains a NUL that would otherwise end
    // it. A surrogate pair is one character and yields one question mark, not two, and a high half
    // as the very last unit must not make the reader look past the end. The euro sign has a place
    // in Windows-1252 and arrives as 0x80.
    struct Case {
        std::u16string body;
        const char *script;
    } cases[] = {
        {std::u16string(u"a\0b\nend", 7), "a b\nend"},
        {u"lone \xD800 high", "lone ? high"},
        {u"lone \xDC00 low", "lone ? low"},
        {u"pair \xD83D\xDE00 one", "pair ? one"},
        {u"high at end \xD800", "high at end ?"},
        {u"caf\x00E9 \x20AC", "caf\xE9 \x80"},
    };
    for (const Case &c : cases) {
        for (bool big : {true, false}) {
            KXStack *read = nullptr;
            ASSERT_EQ(ReadScriptOnly(encode(head + c.body, big), &read), 0) << c.script;
            // A script may be null, which is treated as empty here. The message tells which byte
            // order failed.
            EXPECT_STREQ(read->script != nullptr ? read->script : "", c.script) << big;
            delete read;
        }
    }
}

TEST_F(StackFileTest, ScriptOnlyEncodingsAndLineEnds)
{
    // Enough for plain ASCII, where the high byte of each unit is zero.
    auto utf16 = [](const std::string &ascii, bool big) {
        std::string out = big ? std::string("\xFE\xFF") : std::string("\xFF\xFE");
        for (char c : ascii) {
            if (big) {
                out += '\0';
                out += c;
            } else {
                out += c;
                out += '\0';
            }
        }
        return out;
    };
    // Comments and blank lines may come before the script line, and a comment may follow the name
    // on it. CR, LF and CR LF all end a line and become a line feed in the script. An end missing
    // after the last line is not added, and a file with nothing but the script line gives an empty
    // script.
    struct Case {
        std::string bytes;
        const char *name;
        const char *script;
    } cases[] = {
        {"script \"A\"\non x\nend x", "A", "on x\nend x"},
        {"script \"B\"\ron x\rend x\r", "B", "on x\nend x\n"},
        {"-- leading comment\n\nscript \"C\" -- trailing\r\nbody", "C", "body"},
        {"script \"D\"", "D", ""},
        {"script \"E\"\nwith\0nul", "E", "with nul"},
        {utf16("script \"F\"\r\nbody\r\n", true), "F", "body\n"},
        {utf16("script \"G\"\nbody", false), "G", "body"},
    };
    // Replaces the row for E, because a string made from the plain literal stops at its NUL. The
    // 19 bytes are 11 for the first line with its line feed, 4 for "with", the NUL, and 3 for
    // "nul".
    cases[4].bytes = std::string("script \"E\"\nwith\0nul", 19);
    for (const Case &c : cases) {
        KXStack *read = nullptr;
        ASSERT_EQ(ReadScriptOnly(c.bytes, &read), 0) << c.name;
        EXPECT_STREQ(KXNameGetCString(read->GetName()), c.name);
        EXPECT_STREQ(read->script != nullptr ? read->script : "", c.script) << c.name;
        delete read;
    }
    // The first line must be exactly the word script and a name in closed quotes, with at most a
    // comment after it. A misspelt word, a bare name, other text behind the name, the wrong order,
    // an open quote and an empty file all give status 2 and no stack.
    for (const char *bad : {"scrip \"x\"\n", "script x\n", "script \"x\" more\n", "", "\"x\" script\n",
                            "script \"unterminated\n"}) {
        KXStack *read = nullptr;
        EXPECT_EQ(ReadScriptOnly(bad, &read), 2) << bad;
        EXPECT_EQ(read, nullptr);
    }
}

}  // namespace
