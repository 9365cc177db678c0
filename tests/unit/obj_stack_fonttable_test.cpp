// The stack font table: its record in a stack file, equal entries found
// rather than duplicated, the unicode mark, the default for a bad index,
// and the build over a stack's objects.
#include "text/txt_fonttable.h"

#include "foundation/fnd_stream.h"
#include "objects/obj_deletion.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "script/scr_errorlist.h"
#include "services/svc_stream.h"
#include "tests/support/memory_stream.h"
#include "tests/support/script_runtime.h"
#include "tests/support/stackfile_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Buffer = std::vector<uint8_t>;

// Runs the table's writer into a memory stream. A nonzero status fails the calling test through
// EXPECT_EQ, which does not stop it, so the bytes collected so far are still returned and
// compared.
Buffer WriteTable()
{
    int status;
    Buffer out = kxtest::MemoryWritten([](KXStream *s) { return KXFontTableWrite(s); }, &status);
    EXPECT_EQ(status, 0);
    return out;
}

// The reader's status comes back unjudged, so damaged input can use the same helper as good input.
// The entries land in the shared table, where KXFontTableGetEntry and WriteTable then find them.
int ReadTable(const Buffer &bytes)
{
    return kxtest::MemoryRead(bytes, [](KXStream *s) { return KXFontTableRead(s); });
}

// Each test begins with a newly initialized table, so the indexes asserted below count from 0.
class FontTableTest : public kxtest::ObjectPiecesTest, protected kxtest::NameMaker {
protected:
    void SetUp() override
    {
        // A fatal failure inside the base SetUp only returns from that function; this wrapper also
        // returns here, before the table is initialized.
        ASSERT_NO_FATAL_FAILURE(kxtest::ObjectPiecesTest::SetUp());
        KXFontTableInitialize();
    }
    void TearDown() override
    {
        // Tears down in the reverse of SetUp: the table is dropped while what the base fixture
        // provides still exists.
        KXFontTableFinalize();
        kxtest::ObjectPiecesTest::TearDown();
    }
};

TEST_F(FontTableTest, EmptyTableIsACountOfZero)
{
    // The count is a 16-bit word, so a table without entries is two zero bytes.
    EXPECT_EQ(WriteTable(), (Buffer{0, 0}));
}

TEST_F(FontTableTest, RecordBytesAndUnicodeSuffix)
{
    // Indexes follow the order of adding. The second call differs only in the unicode argument,
    // and that is enough to get an entry of its own.
    EXPECT_EQ(KXFontTableFindOrAdd(Name("Arial"), 0x55, 12, false, true), 0);
    EXPECT_EQ(KXFontTableFindOrAdd(Name("Arial"), 0x55, 12, true, true), 1);
    EXPECT_EQ(KXFontTableFindOrAdd(Name("Courier"), 0x155, 10, false, true), 2);
    // Equal entries are found, not duplicated.
    EXPECT_EQ(KXFontTableFindOrAdd(Name("Arial"), 0x55, 12, false, true), 0);
    EXPECT_EQ(KXFontTableFindOrAdd(Name("Arial"), 0x55, 12, true, true), 1);
    EXPECT_EQ(KXFontTableGetCount(), 3);
    // The builder takes name, size, style, while the calls above pass style before size.
    Buffer expected = kxtest::FontTable({{"Arial", 12, 0x55}, {"Arial,unicode", 12, 0x55}, {"Courier", 10, 0x155}});
    EXPECT_EQ(WriteTable(), expected);
    ReleaseNames();
}

TEST_F(FontTableTest, LookupWithoutAddAnswersLastIndex)
{
    KXFontTableFindOrAdd(Name("Arial"), 0x55, 12, false, true);
    KXFontTableFindOrAdd(Name("Times"), 0x55, 14, false, true);
    EXPECT_EQ(KXFontTableLookup(Name("Times"), 0x55, 14, false), 1);
    // A miss answers 1, the last index of two entries, so the result alone can't tell it from the
    // hit on Times. The count below shows that nothing was added.
    EXPECT_EQ(KXFontTableLookup(Name("Missing"), 0x55, 14, false), 1);
    EXPECT_EQ(KXFontTableGetCount(), 2);
    ReleaseNames();
}

TEST_F(FontTableTest, ReadingSplitsAtTheFirstComma)
{
    // 0x800E is 0x8000 plus 14, and it reads back as size 14. The name is cut to "Times" whatever
    // follows the comma.
    Buffer bytes = kxtest::FontTable({{"Arial,unicode", 12, 0x55}, {"Times,anything,else", 0x800E, 0x55},
                                      {"", 9, 0}, {"Plain", 11, 0x255}});
    ASSERT_EQ(ReadTable(bytes), 0);
    ASSERT_EQ(KXFontTableGetCount(), 4);
    struct Expect {
        const char *name;
        uint16_t size, style;
        bool unicode;
    } expected[] = {{"Arial", 12, 0x55, true}, {"Times", 14, 0x55, true}, {"", 9, 0, false}, {"Plain", 11, 0x255, false}};
    for (uint16_t i = 0; i < 4; i++) {
        KXName *name;
        uint16_t size, style;
        bool unicode;
        KXFontTableGetEntry(i, &name, &style, &size, &unicode);
        EXPECT_STREQ(KXNameGetCString(name), expected[i].name) << i;
        EXPECT_EQ(size, expected[i].size) << i;
        EXPECT_EQ(style, expected[i].style) << i;
        EXPECT_EQ(unicode, expected[i].unicode) << i;
    }
    // Written again, the unicode entries carry ",unicode" and sizes lose
    // nothing but the unicode bit.
    EXPECT_EQ(WriteTable(), kxtest::FontTable({{"Arial,unicode", 12, 0x55}, {"Times,unicode", 14, 0x55},
                                               {"", 9, 0}, {"Plain", 11, 0x255}}));
}

TEST_F(FontTableTest, BadIndexAnswersTheDefaultFont)
{
    // The table is empty here, so index 0 is as much out of range as 0xFFFF.
    for (uint16_t index : {0, 1, 500, 0xFFFF}) {
        KXName *name;
        uint16_t size, style;
        // Starts as true so that the check below proves the call wrote it.
        bool unicode = true;
        KXFontTableGetEntry(index, &name, &style, &size, &unicode);
        EXPECT_STREQ(KXNameGetCString(name), "Helvetica");
        EXPECT_EQ(size, 14);
        EXPECT_EQ(style, 0x55);
        EXPECT_FALSE(unicode);
    }
}

TEST_F(FontTableTest, DamagedTablesFail)
{
    // Count above the entries present; a name length past the data.
    EXPECT_EQ(ReadTable(kxtest::Bytes().U16(2).U16(12).U16(0x55).Str16("Arial").data), 3);
    // The name claims 65535 bytes and one is there.
    EXPECT_EQ(ReadTable(kxtest::Bytes().U16(1).U16(12).U16(0x55).U16(0xFFFF).U8('A').data), 3);
    EXPECT_EQ(ReadTable(kxtest::Bytes().U16(0xFFFF).data), 3);
    // One byte is too short even for the count.
    EXPECT_EQ(ReadTable(Buffer{0}), 3);
    // Whatever was read before the failure is released with the table.
    Buffer good = kxtest::FontTable({{"Arial", 12, 0x55}});
    // Tries every shorter prefix, from no bytes to one byte missing; the whole table is left out
    // because it would succeed.
    for (size_t n = 0; n < good.size(); n++)
        EXPECT_NE(ReadTable(Buffer(good.begin(), good.begin() + long(n))), 0) << n;
}

// The build collects the fonts objects set themselves: a stack whose
// objects all inherit writes an empty table.
TEST_F(FontTableTest, BuildVisitsTheStack)
{
    KXStack stack;
    // The stack has no text attributes of its own yet, so the first build finds nothing. After
    // SetTextAttrsAll the same call yields one entry.
    EXPECT_TRUE(KXFontTableBuild(&stack, 0));
    EXPECT_EQ(KXFontTableGetCount(), 0);
    ASSERT_TRUE(stack.SetTextAttrsAll("Arial", 12, 0x55));
    EXPECT_TRUE(KXFontTableBuild(&stack, 0));
    ASSERT_EQ(KXFontTableGetCount(), 1);
    KXName *name;
    uint16_t size, style;
    bool unicode;
    KXFontTableGetEntry(0, &name, &style, &size, &unicode);
    EXPECT_STREQ(KXNameGetCString(name), "Arial");
    EXPECT_EQ(size, 12);
}

}  // namespace
