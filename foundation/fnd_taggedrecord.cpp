/*
 * Keeps byte records in a singly linked list, at most one per tag, and converts the list to and
 * from a checksummed block. Set owns a copy of the bytes it is given, and Unflatten passes each
 * record it parses through Set. Set puts new tags at the front, so reading a block into an empty
 * set reverses the record order.
 */
#include "foundation/fnd_taggedrecord.h"

#include "foundation/fnd_byteorder.h"

#include <cstring>
#include <new>

namespace {

const uint32_t kHeaderSize = 12;

// The length rounded up to a multiple of 4, in 64 bits.
uint64_t KXPaddedLength(uint32_t length)
{
    // A length of 5 gives 8, and 0xFFFFFFFF gives 0x100000000, which 32 bits would wrap to 0.
    return (uint64_t(length) + 3) & ~uint64_t(3);
}

}  // namespace

KXTaggedRecordSet::~KXTaggedRecordSet()
{
    while (first != nullptr) {
        Record *r = first;
        first = r->next;
        delete[] r->data;
        delete r;
    }
}

bool KXTaggedRecordSet::Set(uint32_t tag, const KXStringRef &bytes)
{
    // The copy is made before the old data is freed, so the bytes may be a view that Get returned
    // for this same tag. An empty record still gets one byte, so its data is never null.
    char *copy = new (std::nothrow) char[bytes.length > 0 ? bytes.length : 1];
    if (copy == nullptr)
        return false;
    if (bytes.length > 0)
        memcpy(copy, bytes.data, bytes.length);
    for (Record *r = first; r != nullptr; r = r->next) {
        if (r->tag == tag) {
            delete[] r->data;
            r->data = copy;
            r->length = bytes.length;
            return true;
        }
    }
    Record *r = new (std::nothrow) Record{first, tag, copy, bytes.length};
    if (r == nullptr) {
        delete[] copy;
        return false;
    }
    first = r;
    return true;
}

// The view points into the record and ends when Set replaces that tag or the set is destroyed.
bool KXTaggedRecordSet::Get(uint32_t tag, KXStringRef *out) const
{
    for (const Record *r = first; r != nullptr; r = r->next) {
        if (r->tag == tag) {
            *out = KXStringRef(r->data, r->length);
            return true;
        }
    }
    return false;
}

bool KXTaggedRecordSet::Flatten(uint8_t **block, uint32_t *size) const
{
    // One record of 5 bytes needs 12 + 8 + 8 = 28 bytes. The sum is 64-bit so that the limit test
    // below sees the true total.
    uint64_t total = kHeaderSize;
    for (const Record *r = first; r != nullptr; r = r->next)
        total += 8 + KXPaddedLength(r->length);
    if (total > UINT32_MAX)
        return false;
    uint8_t *b = new (std::nothrow) uint8_t[size_t(total)];
    if (b == nullptr)
        return false;
    memcpy(b, "QDCT", 4);
    KXWriteBE32(b + 4, uint32_t(total));
    uint8_t *p = b + kHeaderSize;
    for (const Record *r = first; r != nullptr; r = r->next) {
        KXWriteBE32(p, r->tag);
        KXWriteBE32(p + 4, r->length);
        if (r->length > 0)
            memcpy(p + 8, r->data, r->length);
        uint64_t padded = KXPaddedLength(r->length);
        memset(p + 8 + r->length, 0, size_t(padded - r->length));
        p += 8 + padded;
    }
    // Written last because it covers the finished records, padding included.
    KXWriteBE32(b + 8, Checksum(b + kHeaderSize, uint32_t(total) - kHeaderSize));
    *block = b;
    *size = uint32_t(total);
    return true;
}

bool KXTaggedRecordSet::Unflatten(const uint8_t *block, uint32_t size)
{
    // The size test must come first: it keeps the header reads inside the block and size -
    // kHeaderSize from wrapping.
    if (size < kHeaderSize || memcmp(block, "QDCT", 4) != 0 || KXReadBE32(block + 4) != size ||
        KXReadBE32(block + 8) != Checksum(block + kHeaderSize, size - kHeaderSize))
        return false;
    uint64_t offset = kHeaderSize;
    while (offset < size) {
        uint64_t left = size - offset;
        if (left < 8)
            return false;
        const uint8_t *p = block + offset;
        uint32_t length = KXReadBE32(p + 4);
        uint64_t padded = KXPaddedLength(length);
        // left is at least 8 here, so the subtraction cannot wrap, and a huge length fails before
        // its data is touched.
        if (padded > left - 8)
            return false;
        if (!Set(KXReadBE32(p), KXStringRef(reinterpret_cast<const char *>(p + 8), length)))
            return false;
        offset += 8 + padded;
    }
    return true;
}

uint32_t KXTaggedRecordSet::Checksum(const uint8_t *bytes, uint32_t length)
{
    uint32_t a = 1, b = 0;
    for (uint32_t i = 0; i < length; i++) {
        a += bytes[i];
        b += a;
        if (a > 0xFFFFFF00u)
            a %= 65521;
        if (b > 0xFFFFFF00u)
            b %= 65521;
    }
    // No bytes give 1; the single byte 0x41 makes both sums 66 and gives 0x00420042.
    return ((b % 65521) << 16) | (a % 65521);
}
