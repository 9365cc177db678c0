// Fields of a byte block in either byte order. Little-endian (the low byte
// first) is how most file formats, the installer's payload and the helpers'
// pipes store them; big-endian (the high byte first) is how the stack file,
// the installer's capsule and patches, digests and the older picture and
// sound formats do. The caller has checked that the bytes are there.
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

// A big-endian field of `size` bytes, at most 8.
inline uint64_t KXReadBE(const uint8_t *p, size_t size)
{
    uint64_t value = 0;
    for (size_t i = 0; i < size; i++)
        value = value << 8 | p[i];
    return value;
}

inline uint32_t KXReadBE16(const uint8_t *p)
{
    return uint32_t(p[0]) << 8 | uint32_t(p[1]);
}

inline uint32_t KXReadBE32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

inline uint64_t KXReadBE64(const uint8_t *p)
{
    return KXReadBE(p, 8);
}

// Stores the low `size` bytes of `value`, at most 8, high byte first.
inline void KXWriteBE(uint8_t *p, uint64_t value, size_t size)
{
    for (size_t i = size; i-- > 0;) {
        p[i] = uint8_t(value);
        value >>= 8;
    }
}

inline void KXWriteBE16(uint8_t *p, uint32_t value)
{
    KXWriteBE(p, value, 2);
}

inline void KXWriteBE32(uint8_t *p, uint32_t value)
{
    KXWriteBE(p, value, 4);
}

#endif
