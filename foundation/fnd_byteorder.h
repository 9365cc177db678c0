// Little-endian fields of a byte block (the low byte first), as file
// formats, the installer's payload and the helpers' pipes store them. The
// caller has checked that the bytes are there.
#ifndef KX_FOUNDATION_BYTEORDER_H
#define KX_FOUNDATION_BYTEORDER_H

#include <cstddef>
#include <cstdint>

// A field of `size` bytes, at most 8.
inline uint64_t KXReadLE(const uint8_t *p, size_t size)
{
    uint64_t value = 0;
    for (size_t i = size; i-- > 0;)
        value = value << 8 | p[i];
    return value;
}

inline uint32_t KXReadLE16(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}

inline uint32_t KXReadLE32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline uint64_t KXReadLE64(const uint8_t *p)
{
    return KXReadLE(p, 8);
}

#endif
