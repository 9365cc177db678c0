// Test-side helpers for object records: saving an object into bytes,
// reading a record (after its tag byte) from bytes, and a fixture that
// sets up what the record readers and writers need.
#ifndef KX_TESTS_SUPPORT_RECORD_IO_H
#define KX_TESTS_SUPPORT_RECORD_IO_H

#include "foundation/fnd_stream.h"
#include "objects/obj_deletion.h"
#include "objects/obj_object.h"
#include "objects/obj_record.h"
#include "script/scr_errorlist.h"
#include "text/txt_fonttable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kxtest {

using Buffer = std::vector<uint8_t>;

// The bytes an object's Save writes; *status receives its answer, which
// must be 0 when no place is given.
inline Buffer SaveBytes(KXObject &object, uint32_t part, int *status = nullptr)
{
    KXStream *stream = KXStreamCreateMemoryWriter();
    int result = object.Save(stream, part, false);
    if (status != nullptr)
        *status = result;
    else
        EXPECT_EQ(result, 0);
    char *bytes = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(KXStreamCloseTakeData(&stream, &bytes, &length), 0);
    Buffer out(bytes, bytes + length);
    KXMemoryDeallocate(bytes);
    return out;
}

// Reads a record after its tag byte; consumed tells how far the reader got.
inline int LoadRecord(KXObject &object, const Buffer &bytes, const char *version, size_t *consumed = nullptr)
{
    EXPECT_FALSE(bytes.empty());
    KXStream *stream = KXStreamOpenMemory(
        KXStringRef(reinterpret_cast<const char *>(bytes.data()) + 1, uint32_t(bytes.size() - 1)));
    int status = object.Load(stream, version);
    if (consumed != nullptr)
        *consumed = size_t(KXStreamTell(stream)) + 1;
    KXStreamClose(&stream);
    return status;
}

inline const char *VersionOf(uint32_t format)
{
    return format >= 5500 ? "5.5" : format >= 2700 ? "2.7" : "2.4";
}

// Names, error lists, the deletion pool and the font table, with the
// newest format being written and no save offset.
class RecordFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(KXNameTableInitialize());
        ASSERT_TRUE(KXErrorListsCreate());
        ASSERT_TRUE(KXDeletionPoolInitialize());
        KXstackfileversion = 5500;
        KXsaveorigin = KXPoint{0, 0};
        KXFontTableInitialize();
    }
    void TearDown() override
    {
        KXFontTableFinalize();
        KXDeletionPoolFinalize();
        KXErrorListsDestroy();
        KXNameTableFinalize();
        KXstackfileversion = 5500;
        KXsaveorigin = KXPoint{0, 0};
    }
};

}  // namespace kxtest

#endif
