// Test-side source for callback streams: bytes handed out from a string,
// with no size known in advance.
#ifndef KX_TESTS_SUPPORT_CALLBACK_SOURCE_H
#define KX_TESTS_SUPPORT_CALLBACK_SOURCE_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace kxtest {

struct Source {
    std::string data;
    size_t at = 0;
};

// The read, tell and relative-seek entries of a callback table whose user
// data is a Source.
inline int SourceRead(void *user, void *buffer, uint32_t count, uint32_t *got)
{
    Source *source = static_cast<Source *>(user);
    size_t n = std::min<size_t>(count, source->data.size() - source->at);
    std::memcpy(buffer, source->data.data() + source->at, n);
    source->at += n;
    *got = uint32_t(n);
    return 0;
}

inline int64_t SourceTell(void *user)
{
    return int64_t(static_cast<Source *>(user)->at);
}

inline int SourceSeekRelative(void *user, int64_t offset)
{
    static_cast<Source *>(user)->at += offset;
    return 0;
}

}  // namespace kxtest

#endif
