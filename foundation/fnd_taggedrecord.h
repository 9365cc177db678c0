// A small in-memory set of byte records keyed by 32-bit tags, with a flat
// binary form that carries a checksum. The printer-settings property keeps
// the printer's name and its configuration together in one such block, which
// a script may store and give back in a later run, so the flat form is
// fixed byte for byte:
//
//   "QDCT", total length (header included), checksum of the bytes from
//   offset 12, then records of tag, data length n, the n bytes and zero
//   padding to a multiple of 4. Every number is big-endian.
#ifndef KX_FOUNDATION_TAGGEDRECORD_H
#define KX_FOUNDATION_TAGGEDRECORD_H

#include "foundation/fnd_memory.h"

#include <cstdint>

class KXTaggedRecordSet {
public:
    KXTaggedRecordSet() = default;
    ~KXTaggedRecordSet();
    KXTaggedRecordSet(const KXTaggedRecordSet &) = delete;
    KXTaggedRecordSet &operator=(const KXTaggedRecordSet &) = delete;

    // Stores a copy of the bytes under the tag, replacing the record of that
    // tag or putting a new one at the front. False, with the set unchanged,
    // when memory runs out.
    bool Set(uint32_t tag, const KXStringRef &bytes);
    // The record's data (not a copy); false when the tag is absent.
    bool Get(uint32_t tag, KXStringRef *out) const;
    // A new[] block of the flat form, records front first. False when memory
    // runs out or the block would pass 4 GB.
    bool Flatten(uint8_t **block, uint32_t *size) const;
    // Reads a flat block into the set; false when it is not a valid block.
    // Records read before an invalid one stay in the set.
    bool Unflatten(const uint8_t *block, uint32_t size);
    // The block checksum: Adler-32 with its sums reduced only when they come
    // near the top of 32 bits.
    static uint32_t Checksum(const uint8_t *bytes, uint32_t length);

    // Record tags of the printer-settings block.
    static constexpr uint32_t kPrinterNameTag = 0x4E4D4541;     // "NMEA"
    static constexpr uint32_t kPrinterConfigTag = 0x57333241;   // "W32A"

private:
    struct Record {
        Record *next;
        uint32_t tag;
        char *data;  // new[] block
        uint32_t length;
    };
    Record *first = nullptr;
};

#endif
