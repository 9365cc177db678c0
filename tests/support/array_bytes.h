// Test-side builders of the byte forms of arrays, written from the format:
// the stored form of custom property records and the encoded form of array
// values.
#ifndef KX_TESTS_SUPPORT_ARRAY_BYTES_H
#define KX_TESTS_SUPPORT_ARRAY_BYTES_H

#include <cstdint>
#include <string>
#include <vector>

namespace kxtest {

// Big-endian integers.
inline std::string U32(uint32_t v)
{
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

inline std::string U16(uint16_t v)
{
    return std::string{char(v >> 8), char(v)};
}

// A stored-form record with 2-byte text length.
inline std::string StoredRecord(const std::string &key, const std::string &text)
{
    return std::string(1, char(key.size() + 1)) + key + std::string(1, '\0') + U16(uint16_t(text.size())) + text;
}

// An encoded element record.
inline std::string ElementRecord(uint8_t kind, const std::string &key, const std::string &payload)
{
    return std::string(1, char(kind)) + U32(uint32_t(4 + key.size() + 1 + payload.size())) + key +
           std::string(1, '\0') + payload;
}

// An encoded array: the count, the records, the closing NUL.
inline std::string EncodedArray(uint32_t count, const std::vector<std::string> &records)
{
    std::string out = U32(count);
    for (const std::string &r : records)
        out += r;
    return out + std::string(1, '\0');
}

}  // namespace kxtest

#endif
