// The common object record: byte layout per format, round trips, and
// malformed records from untrusted files.
#include "objects/obj_record.h"

#include "foundation/fnd_objectstream.h"
#include "foundation/fnd_stream.h"
#include "objects/obj_deletion.h"
#include "objects/obj_object.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "script/scr_errorlist.h"
#include "script/scr_parentscript.h"
#include "tests/support/memory_stream.h"
#include "tests/support/stackfile_builder.h"
#include "text/txt_fonttable.h"
#include "services/svc_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using kxtest::Bytes;
using kxtest::Record;
using Buffer = std::vector<uint8_t>;

// Adds no fields and no save or load code, so the tests below see the record just as KXObject
// handles it.
class TestButton : public KXObject {
public:
    uint32_t GetType() const override { return KXobjecttypebutton; }
    const char *GetTypeName() const override { return "button"; }
};

// With no status pointer a failed save is a test failure right here. Tests that expect the save to
// fail pass one and judge the result themselves.
Buffer SaveBytes(KXObject &object, uint32_t part, bool extended, int *status = nullptr)
{
    int result;
    Buffer out = kxtest::MemoryWritten([&](KXStream *s) { return object.Save(s, part, extended); }, &result);
    if (status != nullptr)
        *status = result;
    else
        EXPECT_EQ(result, 0);
    return out;
}

// Reads a record; consumed receives how many bytes the reader took.
int LoadBytes(KXObject &object, const Buffer &bytes, const char *version, size_t *consumed = nullptr)
{
    KXStream *stream = KXStreamOpenMemory(KXStringRef(reinterpret_cast<const char *>(bytes.data()),
                                                      uint32_t(bytes.size())));
    int status = object.Load(stream, version);
    // The position has to be read before the close below. It is reported for failed loads as well.
    if (consumed != nullptr)
        *consumed = size_t(KXStreamTell(stream));
    KXStreamClose(&stream);
    return status;
}

// Save takes its format from the global KXstackfileversion, but Load takes a version string, so
// the round trips need this mapping. For example 2700 gives "2.7", and 2400 falls through to
// "2.4".
const char *VersionOf(uint32_t format)
{
    return format >= 5500 ? "5.5" : format >= 2700 ? "2.7" : "2.4";
}

// Saving and loading lean on global state: the name table, error lists, deletion pool, font table
// and a few plain variables. The fixture sets these up for each test so that no result depends on
// the test run before.
class RecordTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(KXNameTableInitialize());
        ASSERT_TRUE(KXErrorListsCreate());
        ASSERT_TRUE(KXDeletionPoolInitialize());
        // Format 5500 is the default for every test; those that loop over formats overwrite it,
        // and TearDown puts it back.
        KXstackfileversion = 5500;
        KXsaveorigin = KXPoint{0, 0};
        KXreadmacroman = 0;
        KXFontTableInitialize();
    }
    void TearDown() override
    {
        // The font table's entries refer to names, so it is finalized well before the name table.
        KXFontTableFinalize();
        KXstackfileversion = 5500;
        KXsaveorigin = KXPoint{0, 0};
        KXDeletionPoolFinalize();
        KXErrorListsDestroy();
        KXNameTableFinalize();
        KXdefaultstack = nullptr;
    }
};

// An object with every default: the record is id, name, flags, the empty
// colour part, pattern word, rectangle and (from 2700) the check byte; with
// the extended argument from 2700 on, the extension follows.
TEST_F(RecordTest, DefaultObjectBytesPerFormat)
{
    struct Case {
        uint32_t format;
        bool extended;
    } cases[] = {{2400, false}, {2400, true}, {2700, false}, {2700, true}, {5500, false}, {5500, true}};
    for (const Case &c : cases) {
        // Must be set before the save, which reads the format from here and not from an argument.
        KXstackfileversion = c.format;
        TestButton object;
        object.id = 1234;
        ASSERT_TRUE(object.SetName("Go"));
        object.rect = KXRectangle{-5, 7, 100, 20};
        Record expected;
        expected.id = 1234;
        expected.name = "Go";
        expected.flags = object.flags;
        expected.left = -5;
        expected.top = 7;
        expected.width = 100;
        expected.height = 20;
        // Asking for the extended form at 2400 changes nothing: that case expects the same bytes
        // as the plain one.
        if (c.extended && c.format >= 2700)
            expected.patternFeatures = 0x0110;
        Buffer bytes = SaveBytes(object, 0, c.extended);
        EXPECT_EQ(bytes, kxtest::CommonRecord(expected, c.format)) << c.format << " " << c.extended;
        if (!(c.extended && c.format >= 2700)) {
            // The id takes 4 bytes, the name 5 (a 16-bit length, "Go" and its NUL), the flags 4,
            // the colour part and pattern word 6 together, and the rectangle 8. That is 27 bytes
            // at 2400 and 28 with the check byte.
            size_t size = 4 + 5 + 4 + 2 + 2 + 2 + 8 + (c.format >= 2700 ? 1 : 0);
            EXPECT_EQ(bytes.size(), size) << c.format;
        }
    }
}

TEST_F(RecordTest, PartWritesIdZero)
{
    TestButton object;
    object.id = 77;
    // The nonzero part argument is what makes the writer store 0 in place of the object's id 77.
    Buffer bytes = SaveBytes(object, 1005, false);
    // Fatal, because the next line indexes the first four bytes.
    ASSERT_GE(bytes.size(), 4u);
    // The OR is zero only if all four id bytes are zero.
    EXPECT_EQ(bytes[0] | bytes[1] | bytes[2] | bytes[3], 0);
}

// Fills an object with a value in every optional field.
void Fill(KXObject &object)
{
    object.id = 4242;
    ASSERT_TRUE(object.SetName("Full"));
    object.flags = 0x1800 | KXobjectflagscript;
    ASSERT_TRUE(KXCStringClone("on mouseUp\n  beep\nend mouseUp", &object.script));
    // The arrays are packed: each holds one entry per set bit and not one per slot. Two bits in
    // the low byte and two in the high byte therefore need counts of 2 and 2, and a change to the
    // mask must change the arrays and counts with it.
    object.colorMask = 0x0205 | 0x8000;  // colours 0 and 2, patterns 1 and 7
    ASSERT_TRUE(KXMemoryNewArray(2, &object.colors));
    ASSERT_TRUE(KXMemoryNewArray(2, &object.colorNames));
    object.colors[0] = KXColor{0, 0xFFFF, 0, 0};
    object.colors[1] = KXColor{0, 1, 2, 3};
    ASSERT_TRUE(KXCStringClone("red", &object.colorNames[0]));
    // A colour without a name is a null pointer in memory and an empty string in the record.
    object.colorNames[1] = nullptr;
    object.colorCount = 2;
    ASSERT_TRUE(KXMemoryNewArray(2, &object.patterns));
    object.patterns[0] = KXObjectPattern{136, nullptr};
    object.patterns[1] = KXObjectPattern{2001, nullptr};
    object.patternCount = 2;
    object.rect = KXRectangle{10, -20, 300, 400};
    object.borderWidth = 5;
    object.shadowOffset = -3;
    ASSERT_TRUE(KXCStringClone("caf\xC3\xA9", &object.toolTip));  // UTF-8
    object.altId = 9;
    object.ink = 7;
    object.blendLevel = 60;
    object.extraFlags = KXobjectextracantselect | KXobjectextranofocusborder;
}

TEST_F(RecordTest, FullRecordMatchesTableAndRoundTrips)
{
    // Each format is saved, compared with an independently built record, loaded and saved again,
    // so an error made alike by writer and reader still shows up in the first comparison.
    for (uint32_t format : {2400u, 2700u, 5500u}) {
        KXstackfileversion = format;
        TestButton object;
        Fill(object);
        Record expected;
        expected.id = 4242;
        expected.name = "Full";
        expected.flags = 0x1800;
        expected.script = "on mouseUp\n  beep\nend mouseUp";
        expected.colorMask = 0x8205;
        expected.colours = {{0xFFFF, 0, 0, "red"}, {1, 2, 3, ""}};
        expected.patterns = {136, 2001};
        // The bits announce which optional fields follow. 0x0020 is expected only from 2700 on, as
        // 2400 has no place for the blend level.
        expected.patternFeatures = 0x4000 | 0x2000 | 0x1000 | 0x0800 | 0x0400 | 0x0200 | 0x0040 |
                                   (format >= 2700 ? 0x0020 : 0);
        expected.left = 10;
        expected.top = -20;
        expected.width = 300;
        expected.height = 400;
        expected.borderWidth = 5;
        expected.shadowOffset = -3;
        // Memory holds the tooltip as UTF-8. Before 5500 the two bytes C3 A9 are stored as the
        // single byte E9, and loading turns them back, so the copy is checked against the UTF-8
        // text in every format.
        expected.toolTip = format >= 5500 ? "caf\xC3\xA9" : "caf\xE9";
        expected.altId = 9;
        expected.ink = 7;
        expected.blendLevel = 60;
        Buffer bytes = SaveBytes(object, 0, false);
        EXPECT_EQ(bytes, kxtest::CommonRecord(expected, format)) << format;

        TestButton copy;
        size_t consumed = 0;
        ASSERT_EQ(LoadBytes(copy, bytes, VersionOf(format), &consumed), 0) << format;
        // The reader must stop exactly at the end of the record, since in a stack file the next
        // data would start there.
        EXPECT_EQ(consumed, bytes.size());
        EXPECT_EQ(copy.id, 4242u);
        EXPECT_STREQ(KXNameGetCString(copy.GetName()), "Full");
        EXPECT_STREQ(copy.script, object.script);
        EXPECT_EQ(copy.colorCount, 2);
        EXPECT_STREQ(copy.colorNames[0], "red");
        EXPECT_EQ(copy.colorNames[1], nullptr);
        EXPECT_EQ(copy.colors[1].blue, 3);
        EXPECT_EQ(copy.patterns[1].id, 2001u);
        EXPECT_STREQ(copy.toolTip, "caf\xC3\xA9");
        EXPECT_EQ(copy.shadowOffset, -3);
        // The 60 set by Fill is not stored at 2400, so the copy keeps the default of 100.
        EXPECT_EQ(copy.blendLevel, format >= 2700 ? 60 : 100);
        EXPECT_EQ(copy.extraFlags, KXobjectextracantselect | KXobjectextranofocusborder);
        // Saving the copy must give the same bytes, which also covers the stored fields that have
        // no check of their own above.
        EXPECT_EQ(SaveBytes(copy, 0, false), bytes) << format;
    }
}

// A tooltip or colour name stored with an empty text before its NUL is
// absent, as the writer stores an empty one: the tooltip bit goes from
// the pattern word, and the record writes back the same bytes after a
// second read.
TEST_F(RecordTest, TextsEmptyBeforeTheirNulAreAbsent)
{
    struct Case {
        // The texts are std::string with explicit lengths because some begin with a NUL; built
        // from a plain literal, "\0hidden" would come out empty instead of 7 bytes long.
        std::string toolTip;
        std::string colourName;
        bool tipAbsent;
        bool nameAbsent;
    } cases[] = {
        {std::string(1, '\0'), "red", true, false},
        {std::string("\0hidden", 7), std::string(1, '\0'), true, true},
        {"tip", std::string("\0\0", 2), false, true},
        {"tip", "red", false, false},
    };
    for (uint32_t format : {2700u, 5500u}) {
        KXstackfileversion = format;
        for (const Case &c : cases) {
            // Gives each case its own number in failure output: the sizes 1 and 3 make 13, 7 and 1
            // make 71, 3 and 2 make 32, 3 and 3 make 33.
            SCOPED_TRACE(c.toolTip.size() * 10 + c.colourName.size());
            Record r;
            r.id = 12;
            r.name = "Tip";
            r.flags = 0x800;
            r.colorMask = 0x01;
            r.colours = {{1, 2, 3, c.colourName}};
            r.patternFeatures = 0x1000;
            r.toolTip = c.toolTip;
            r.width = 10;
            r.height = 20;
            TestButton object;
            ASSERT_EQ(LoadBytes(object, kxtest::CommonRecord(r, format), VersionOf(format)), 0);
            EXPECT_EQ(object.toolTip == nullptr, c.tipAbsent);
            EXPECT_EQ(object.colorNames[0] == nullptr, c.nameAbsent);
            // The record the writer should produce after the load. For an absent tooltip the
            // pattern word drops from 0x1000 to 0, while an absent colour name leaves its colour
            // in place with an empty string.
            Record plain = r;
            if (c.tipAbsent) {
                plain.patternFeatures = 0;
                plain.toolTip.clear();
            }
            if (c.nameAbsent)
                plain.colours[0].name.clear();
            Buffer saved = SaveBytes(object, 0, false);
            EXPECT_EQ(saved, kxtest::CommonRecord(plain, format)) << format;
            TestButton again;
            ASSERT_EQ(LoadBytes(again, saved, VersionOf(format)), 0);
            EXPECT_EQ(SaveBytes(again, 0, false), saved) << format;
        }
    }
}

TEST_F(RecordTest, LongScriptGoesInLongFormAndRestoresFlag)
{
    // 70000 is above 65535, the most a 16-bit length can express, so the ordinary script form
    // can't hold this text.
    std::string text(70000, 'x');
    for (uint32_t format : {2400u, 5500u}) {
        KXstackfileversion = format;
        TestButton object;
        object.flags |= KXobjectflagscript;
        ASSERT_TRUE(KXCStringClone(text.c_str(), &object.script));
        Buffer bytes = SaveBytes(object, 0, false);
        // flags word after id (4) and the empty name (2)
        uint32_t flagword = uint32_t(bytes[6]) << 24 | bytes[7] << 16 | bytes[8] << 8 | bytes[9];
        // The flag is clear in the file because the script is stored elsewhere in the record. The
        // reader has to set it again once it finds the long form, or the object would hold a
        // script its flags deny.
        EXPECT_EQ(flagword & KXobjectflagscript, 0u);
        TestButton copy;
        ASSERT_EQ(LoadBytes(copy, bytes, VersionOf(format)), 0);
        EXPECT_TRUE(copy.flags & KXobjectflagscript);
        ASSERT_NE(copy.script, nullptr);
        EXPECT_EQ(std::strlen(copy.script), text.size());
    }
}

TEST_F(RecordTest, OldFormatStoresPlainInkAndNoBlendLevel)
{
    KXstackfileversion = 2400;
    TestButton object;
    object.ink = 30;
    object.blendLevel = 50;
    Record expected;
    expected.flags = object.flags;
    // Only the ink bit is expected, so the blend level of 50 must leave no trace in the record.
    expected.patternFeatures = 0x0400;
    // An ink of 30 is written as 3 in this format.
    expected.ink = 3;
    EXPECT_EQ(SaveBytes(object, 0, false), kxtest::CommonRecord(expected, 2400));
}

TEST_F(RecordTest, SaveOriginIsAddedToLeftAndTop)
{
    TestButton object;
    object.rect = KXRectangle{3, 4, 5, 6};
    // The origin is applied when saving: left becomes 3 + 0 = 3 and top 4 + 40 = 44.
    KXsaveorigin = KXPoint{0, 40};
    Record expected;
    expected.flags = object.flags;
    expected.left = 3;
    expected.top = 44;
    expected.width = 5;
    expected.height = 6;
    EXPECT_EQ(SaveBytes(object, 0, false), kxtest::CommonRecord(expected, 5500));
    TestButton copy;
    // This is a second save of the same object. A top of 44 and not 84 shows that saving leaves
    // the object's own rectangle unchanged, and that loading doesn't subtract the origin again.
    ASSERT_EQ(LoadBytes(copy, SaveBytes(object, 0, false), "5.5"), 0);
    EXPECT_EQ(copy.rect.y, 44);  // stored as read
}

TEST_F(RecordTest, StringTooLongForItsPrefixFailsInsteadOfCutting)
{
    TestButton object;
    std::string name(70000, 'n');
    ASSERT_TRUE(object.SetName(name.c_str()));
    int status = 0;
    SaveBytes(object, 0, false, &status);
    EXPECT_EQ(status, 2);

    TestButton tipped;
    // The boundary case: the stored length counts the NUL, so 65535 characters need 65536, one
    // more than the prefix can hold.
    std::string tip(65535, 't');
    ASSERT_TRUE(KXCStringClone(tip.c_str(), &tipped.toolTip));
    SaveBytes(tipped, 0, false, &status);
    EXPECT_EQ(status, 2);
}

TEST_F(RecordTest, ExtensionCarriesScriptAndFontFlags)
{
    Record r;
    r.flags = 0x800;
    // The same pattern word that an extended save of a default object writes; with it the reader
    // expects an extension at the end.
    r.patternFeatures = 0x0110;
    r.extensionScript = "on a\nend a";
    // Base extension record: font flags part, one byte.
    r.extensionBody = Bytes().Tag(0x10, 1).U8(0x05).data;
    TestButton object;
    ASSERT_EQ(LoadBytes(object, kxtest::CommonRecord(r, 5500), "5.5"), 0);
    EXPECT_STREQ(object.script, "on a\nend a");
    // The script came out of the extension, so the reader itself has to raise the flag.
    EXPECT_TRUE(object.flags & KXobjectflagscript);
    EXPECT_EQ(object.fontFlags, 0x05);
}

TEST_F(RecordTest, ExtendedSaveRoundTripsThroughExtension)
{
    TestButton object;
    Fill(object);
    Buffer bytes = SaveBytes(object, 0, true);
    TestButton copy;
    size_t consumed = 0;
    ASSERT_EQ(LoadBytes(copy, bytes, "5.5", &consumed), 0);
    // The extension counts as part of the record, so the reader must end behind it.
    EXPECT_EQ(consumed, bytes.size());
    EXPECT_STREQ(copy.script, object.script);
    EXPECT_EQ(SaveBytes(copy, 0, true), bytes);
}

// A behavior reference in the extension names the control and its stack;
// written again it gives the same bytes.
TEST_F(RecordTest, BehaviorReferenceRoundTrips)
{
    Record r;
    r.flags = 0x800;
    r.patternFeatures = 0x0110;
    // The length 9 is made up of two single bytes, the 4-byte object id, "S" with its NUL, and one
    // more empty string or zero byte at the end.
    r.extensionBody = Bytes().Tag(0x02, 9).U8(1).U8(0x80).U32(1003).Raw(std::string("S")).U8(0).U8(0).data;
    Buffer bytes = kxtest::CommonRecord(r, 5500);
    TestButton object;
    ASSERT_EQ(LoadBytes(object, bytes, "5.5"), 0);
    ASSERT_NE(object.parentScript, nullptr);
    EXPECT_EQ(object.parentScript->GetParentScript()->GetObjectId(), 1003u);
    EXPECT_STREQ(KXNameGetCString(object.parentScript->GetParentScript()->GetStackName()), "S");
    // Loading a behavior reference raises this global count.
    EXPECT_EQ(KXpendingparentscripts, 1);
    EXPECT_EQ(SaveBytes(object, 0, true), bytes);
    // The fixture doesn't reset the count, so the test has to do it to keep later tests
    // unaffected.
    KXpendingparentscripts = 0;
}

// Malformed records fail with the status the format asks for, never read
// past their data and never allocate what a length merely claims.
TEST_F(RecordTest, MalformedRecordsFail)
{
    // Status 3 is expected where the data or its section ends too early, and 2 where the contents
    // contradict each other, such as a count that differs from its mask.
    struct Case {
        const char *what;
        Buffer bytes;
        int status;
    };
    std::vector<Case> cases;
    {
        Record r;
        r.colorMask = 0x0003;
        r.colours = {{1, 2, 3, ""}};  // one colour for two mask bits
        cases.push_back({"colour count below mask", kxtest::CommonRecord(r, 5500), 2});
        r.colorMask = 0x0001;
        // Writes a count of 3 although the record has one colour and one mask bit.
        r.colourCountOverride = 3;
        cases.push_back({"colour count above mask", kxtest::CommonRecord(r, 5500), 2});
        // Only an image's palette has more colours than slots.
        r.colorMask = 0x007F;
        // Nine colours against the seven bits of 0x007F.
        r.colours.assign(9, {1, 2, 3, ""});
        // Takes the override away, so the count follows the list again.
        r.colourCountOverride = -1;
        cases.push_back({"palette outside an image", kxtest::CommonRecord(r, 5500), 2});
    }
    {
        Record r;
        r.colorMask = 0x0100;
        r.patterns = {136};
        // One pattern bit and one pattern, but a claimed count of 15. The case after it turns this
        // round, with two bits and a single pattern.
        r.patternCountOverride = 15;
        cases.push_back({"pattern count above mask", kxtest::CommonRecord(r, 5500), 2});
        r.colorMask = 0x0300;
        r.patternCountOverride = -1;
        cases.push_back({"pattern count below mask", kxtest::CommonRecord(r, 5500), 2});
    }
    {
        Record r;
        r.patternFeatures = 0x0110;
        r.terminator = 1;
        cases.push_back({"terminator not zero", kxtest::CommonRecord(r, 5500), 2});
    }
    {
        Record r;
        r.patternFeatures = 0x0110;
        // The value is so close to the 32-bit limit that adding 16 or more wraps round to a small
        // number, so a bounds check made by adding to it in 32 bits would pass by mistake.
        r.extensionLengthOverride = 0xFFFFFFF0;
        cases.push_back({"extension length past the data", kxtest::CommonRecord(r, 5500), 3});
    }
    {
        Record r;
        r.patternFeatures = 0x0110;
        r.extensionBody = Bytes().Tag(0x10, 200).U8(0).data;  // record longer than its section
        cases.push_back({"extension record longer than section", kxtest::CommonRecord(r, 5500), 2});
    }
    {
        Record r;
        r.patternFeatures = 0x0110;
        // The body claims 4 bytes but the reference needs 9.
        r.extensionBody = Bytes().Tag(0x02, 4).U8(1).U8(0x80).U32(1003).U8('S').U8(0).U8(0).data;
        cases.push_back({"behavior reference longer than its record", kxtest::CommonRecord(r, 5500), 2});
    }
    {
        Record r;
        r.patternFeatures = 0x0110;
        r.extensionScript = "abc";
        r.extensionLengthOverride = 2;  // the script's NUL lies outside
        cases.push_back({"script without NUL inside the section", kxtest::CommonRecord(r, 5500), 3});
    }
    {
        Record r;
        r.patternFeatures = 0x0100;
        r.longScript = "x";
        Buffer b = kxtest::CommonRecord(r, 5500);
        // Patch the long script's 32-bit length to a huge value.
        size_t at = b.size() - 1 /*check*/ - 2 /*"x\0"*/ - 4;
        b[at] = 0xFF;
        b[at + 1] = 0xFF;
        b[at + 2] = 0xFF;
        b[at + 3] = 0xF0;
        cases.push_back({"long script length past the data", b, 3});
    }
    cases.push_back({"name length past the data", Bytes().U32(1).U16(0xFFFF).Raw(std::string("ab")).data, 3});
    for (const Case &c : cases) {
        // A new object for each case, so nothing left by one failed load can affect the next.
        TestButton object;
        EXPECT_EQ(LoadBytes(object, c.bytes, "5.5"), c.status) << c.what;
    }
}

// A record whose pattern count disagrees leaves the object's mask and
// arrays agreeing with each other.
TEST_F(RecordTest, RejectedPatternsLeaveNoSlotsWithoutEntries)
{
    Record r;
    // Bit 0 asks for one colour, and bits 8 and 9 ask for two patterns where only one is given.
    r.colorMask = 0x0301;
    r.colours = {{1, 2, 3, ""}};
    r.patterns = {136};
    TestButton object;
    ASSERT_EQ(LoadBytes(object, kxtest::CommonRecord(r, 5500), "5.5"), 2);
    // The colour read before the failure stays, with its bit. Both pattern bits are gone, so code
    // that walks the mask finds no slot without an entry behind it.
    EXPECT_EQ(object.colorMask, 0x0001);
    EXPECT_EQ(object.colorCount, 1);
    EXPECT_EQ(object.patternCount, 0);
}

// Every prefix of a valid record ends early: status 3, nothing read past it.
TEST_F(RecordTest, TruncatedAtEveryByte)
{
    TestButton object;
    Fill(object);
    for (bool extended : {false, true}) {
        Buffer bytes = SaveBytes(object, 0, extended);
        // Stops one short of the full size, as the whole record would load. The longest prefix
        // lacks just the final byte and must still fail, so the reader can't treat that byte as
        // optional.
        for (size_t n = 0; n < bytes.size(); n++) {
            Buffer prefix(bytes.begin(), bytes.begin() + long(n));
            TestButton copy;
            EXPECT_EQ(LoadBytes(copy, prefix, "5.5"), 3) << "prefix " << n << " extended " << extended;
        }
    }
}

// A string whose bytes hold no NUL is still NUL-terminated in memory.
TEST_F(RecordTest, StringWithoutNulIsTerminatedInMemory)
{
    // After the name come the flags, three zero words for the empty colour part and pattern word,
    // four for the rectangle, and the check byte.
    Buffer bytes = Bytes().U32(5).U16(3).Raw(std::string("abc")).U32(0x800).U16(0).U16(0).U16(0)
                       .U16(0).U16(0).U16(0).U16(0).U8(0).data;
    TestButton object;
    ASSERT_EQ(LoadBytes(object, bytes, "5.5"), 0);
    // The length counts the NUL, so the last byte read becomes the NUL.
    EXPECT_STREQ(KXNameGetCString(object.GetName()), "ab");
}

// The text-attribute part: a stack keeps the font index for its font table,
// a control takes its attributes from the table at once.
TEST_F(RecordTest, FontIndexPendingForStackAppliedForControl)
{
    KXName *arial;
    ASSERT_TRUE(KXNameCreate("Arial", &arial));
    // Arial gets index 0 and Courier index 1. They differ in style, size and unicode mark, so a
    // mix-up of indexes would show in the checks below.
    KXFontTableFindOrAdd(arial, 0x55, 12, false, true);
    KXName *courier;
    ASSERT_TRUE(KXNameCreate("Courier", &courier));
    KXFontTableFindOrAdd(courier, 0x155, 10, true, true);

    Record r;
    r.fontIndexPresent = true;
    r.fontIndex = 1;
    r.textHeight = 18;
    Buffer bytes = kxtest::CommonRecord(r, 5500);

    KXStack stack;
    ASSERT_EQ(LoadBytes(stack, bytes, "5.5"), 0);
    EXPECT_TRUE(stack.flags & 0x08);
    // For a stack the index waits in this global, and the flag 0x08 stays set.
    EXPECT_EQ(KXpendingfontindex, 1);
    EXPECT_EQ(stack.textHeight, 18);

    TestButton button;
    ASSERT_EQ(LoadBytes(button, bytes, "5.5"), 0);
    // Once a control has taken its attributes from the table the flag is cleared, unlike for the
    // stack above.
    EXPECT_FALSE(button.flags & 0x08);
    KXName *font;
    uint16_t size, style;
    button.GetFontAttrs(&font, &size, &style);
    // Compares pointers and not text: the button must hold the very name that the table entry was
    // made with.
    EXPECT_EQ(font, courier);
    EXPECT_EQ(size, 10);
    EXPECT_EQ(style, 0x155);
    EXPECT_TRUE(button.fontFlags & KXobjectfontunicode);

    // A bad index gives the default font rather than an error.
    r.fontIndex = 99;
    TestButton other;
    ASSERT_EQ(LoadBytes(other, kxtest::CommonRecord(r, 5500), "5.5"), 0);
    other.GetFontAttrs(&font, &size, &style);
    EXPECT_STREQ(KXNameGetCString(font), "Helvetica");
    EXPECT_EQ(size, 14);

    KXNameRelease(arial);
    KXNameRelease(courier);
}

// The oldest format stores the font inline; a comma in the name reads as
// in a font table entry: the name before it, and a font of UTF-16 text.
TEST_F(RecordTest, OldInlineFontForm)
{
    // The third case ends in its comma, so a comma with nothing behind it is enough for the
    // unicode mark. The last shows that the first comma decides where the name ends.
    struct {
        const char *stored, *name;
        bool unicode;
    } cases[] = {{"Geneva", "Geneva", false}, {"Osaka,unicode", "Osaka", true}, {"\xA9t,", "\xA9t", true},
                 {"A,b,c", "A", true}};
    for (const auto &c : cases) {
        // The flag 0x08 in 0x808 announces the font part, which holds the name, then text height
        // 16, size 12 and style 0x55. There is no check byte at the end, as that starts with 2700.
        Buffer bytes = Bytes().U32(9).U16(0).U32(0x808).Str16(c.stored).U16(16).U16(12).U16(0x55)
                           .U16(0).U16(0).U16(0).U16(0).U16(0).U16(0).U16(0).data;
        TestButton object;
        // The version is given directly because VersionOf answers nothing older than "2.4".
        ASSERT_EQ(LoadBytes(object, bytes, "1.3"), 0) << c.stored;
        KXName *font;
        uint16_t size, style;
        object.GetFontAttrs(&font, &size, &style);
        EXPECT_STREQ(KXNameGetCString(font), c.name);
        EXPECT_EQ((object.fontFlags & KXobjectfontunicode) != 0, c.unicode) << c.stored;
        EXPECT_EQ(size, 12);
        EXPECT_EQ(object.textHeight, 16);
        EXPECT_FALSE(object.flags & 0x08);
    }
}

// An object with own text attributes writes its font's table index.
TEST_F(RecordTest, FontRecordWritesTableIndex)
{
    TestButton object;
    ASSERT_TRUE(object.SetTextAttrsAll("Arial", 12, 0x55));
    object.textHeight = 15;
    Buffer bytes = SaveBytes(object, 0, false);
    // The table was empty before the save, so writing the record is what added the font. An
    // object's index thus depends on which fonts are already in the table when it is saved.
    ASSERT_EQ(KXFontTableGetCount(), 1);
    Record expected;
    expected.flags = object.flags;
    expected.fontIndexPresent = true;
    expected.fontIndex = 0;
    expected.textHeight = 15;
    EXPECT_EQ(bytes, kxtest::CommonRecord(expected, 5500));
}

}  // namespace
