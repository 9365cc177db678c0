// Test-side runs of the engine's writers and readers over memory streams.
#ifndef KX_TESTS_SUPPORT_MEMORY_STREAM_H
#define KX_TESTS_SUPPORT_MEMORY_STREAM_H

#include "foundation/fnd_memory.h"
#include "services/svc_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kxtest {

// The bytes the writer (a callable taking the stream and answering a
// stream status) puts into a memory stream; the status goes to *status.
template <typename Writer> std::vector<uint8_t> MemoryWritten(Writer write, int *status)
{
    KXStream *stream = KXStreamCreateMemoryWriter();
    *status = write(stream);
    char *bytes = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(KXStreamCloseTakeData(&stream, &bytes, &length), 0);
    std::vector<uint8_t> out(bytes, bytes + length);
    KXMemoryDeallocate(bytes);
    return out;
}

// The reader's status over a memory stream of the bytes; consumed, when
// given, receives how far the reader went.
template <typename Reader> int MemoryRead(const std::vector<uint8_t> &bytes, Reader read, size_t *consumed = nullptr)
{
    KXStream *stream = KXStreamOpenMemory(KXStringRef(reinterpret_cast<const char *>(bytes.data()),
                                                      uint32_t(bytes.size())));
    int status = read(stream);
    if (consumed != nullptr)
        *consumed = size_t(KXStreamTell(stream));
    KXStreamClose(&stream);
    return status;
}

}  // namespace kxtest

#endif
