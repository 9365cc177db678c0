// A view of bytes of the older card-stack format: big-endian numbers and
// NUL-terminated texts read at an offset, each read checked against the
// end of the view.
#ifndef KX_OBJECTS_OLDSTACKBYTES_H
#define KX_OBJECTS_OLDSTACKBYTES_H

#include "foundation/fnd_byteorder.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

struct KXOldStackBytes {
    const uint8_t *data;
    size_t size;

    // Whether count bytes lie at offset at.
    bool Has(size_t at, size_t count) const { return at <= size && count <= size - at; }
    bool U8(size_t at, uint8_t *value) const
    {
        if (!Has(at, 1))
            return false;
        *value = data[at];
        return true;
    }
    bool U16(size_t at, uint16_t *value) const
    {
        if (!Has(at, 2))
            return false;
        *value = uint16_t(KXReadBE16(data + at));
        return true;
    }
    bool U24(size_t at, uint32_t *value) const
    {
        if (!Has(at, 3))
            return false;
        *value = uint32_t(KXReadBE(data + at, 3));
        return true;
    }
    bool U32(size_t at, uint32_t *value) const
    {
        if (!Has(at, 4))
            return false;
        *value = KXReadBE32(data + at);
        return true;
    }
    // The text up to its NUL, which must lie inside the view; *end is the
    // offset after the NUL.
    bool CString(size_t at, std::string *text, size_t *end) const
    {
        if (at >= size)
            return false;
        const void *nul = memchr(data + at, 0, size - at);
        if (nul == nullptr)
            return false;
        size_t length = size_t(static_cast<const uint8_t *>(nul) - (data + at));
        text->assign(reinterpret_cast<const char *>(data + at), length);
        *end = at + length + 1;
        return true;
    }
};

#endif
