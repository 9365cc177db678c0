// The payload archive: the zip archive of product files that travels with
// the installer (in the executable's payload section, or in a zip file the
// script names), read where it lies. Opening builds an index of the
// entries from the central directory; an entry's bytes are delivered in
// blocks, stored or inflated, with their CRC-32 checked. No archive byte is
// copied except into the blocks handed out.
//
// The subset read: one disk, methods 0 (stored) and 8 (deflated), no
// encryption; flags, dates, versions and attributes are passed over. The
// large-archive (zip64) end records are read, so a directory of more than
// 65,535 entries is indexed whole; per-entry 64-bit sizes are not (an
// archive here is below 4 GB). Every header, name, extra field and data
// range is checked against the archive's end before it is touched, and the
// records read must fill the central directory exactly, so an archive
// whose count disagrees with its directory is refused rather than indexed
// in part. Entry names are unique, not empty, and hold no NUL or line
// feed: each is one line of a listing.
#ifndef KX_INSTALLER_PAYLOAD_H
#define KX_INSTALLER_PAYLOAD_H

#include <cstddef>
#include <cstdint>

// The last error of the archive operations (KXPayloadArchiveGetError).
enum : int {
    KXpayloaderrornone = 0,
    KXpayloaderrormemory = 1,       // entry array, entry name, inflate buffer
    KXpayloaderrorempty = 2,        // the archive has no bytes
    KXpayloaderrornoend = 3,        // no valid end of central directory record
    KXpayloaderrorshortrecord = 4,  // a directory record would run into the end record
    KXpayloaderrorrecordsig = 5,    // a directory record lacks its signature
    KXpayloaderrorrecordsize = 6,   // a record's name, extra field and comment run past the end record
    KXpayloaderrorlocation = 7,     // local header offset or compressed size past the directory
    KXpayloaderrornotfound = 8,     // no entry of that name
    KXpayloaderrorlocalsig = 9,     // the local header is missing or lacks its signature
    KXpayloaderrorbounds = 10,      // the entry's data would end past the archive's end
    KXpayloaderrorcrc = 11,         // CRC-32 mismatch
    KXpayloaderrorinflate = 12,     // the inflater failed to start or reported an error
    KXpayloaderrormethod = 13,      // a compression method other than stored and deflated
    KXpayloaderrorsize = 14,        // the data does not have the size the directory declares
    KXpayloaderrorcount = 15,       // the entry count disagrees with the directory's records
    KXpayloaderrorname = 16,        // an entry name is empty or holds a NUL or a line feed
    KXpayloaderrorduplicate = 17,   // two entries have the same name
};

// Compression methods read.
enum : uint32_t {
    KXpayloadmethodstored = 0,
    KXpayloadmethoddeflated = 8,
};

// One central directory record, in directory order.
struct KXPayloadArchiveEntry {
    char *name;  // owned, NUL-terminated copy of the name bytes
    uint32_t method;
    uint32_t crc32;
    uint32_t compressedSize;
    uint32_t uncompressedSize;
    uint32_t localOffset;  // from the archive's first byte
};

struct KXPayloadArchive {
    const uint8_t *data;  // borrowed, never freed here
    uint32_t size;
    uint32_t count;
    KXPayloadArchiveEntry *entries;
    // The entry indexes in the byte order of their names, for lookups.
    uint32_t *byName;
    // Set by the caller when data is a read-only mapping of a file: input
    // already inflated may then be given back to the system, so extracting
    // an entry of any size keeps a bounded footprint.
    bool fileMapped;
    // Where the input given back so far ends (null before the first
    // release): the pages of many small entries go back together.
    mutable const uint8_t *releasedTo;
};

// What describe tells of an entry.
struct KXPayloadEntryInfo {
    uint32_t crc32;
    uint32_t compressedSize;
    uint32_t uncompressedSize;
};

// Called for each entry name in directory order; false stops the walk.
typedef bool (*KXPayloadNameStep)(void *context, const char *name);
// Called for each delivered block of an entry: the bytes, their count,
// their offset within the entry and the entry's declared size. False ends
// the read with failure.
typedef bool (*KXPayloadBlockStep)(void *context, const uint8_t *bytes, size_t count, uint64_t offset,
                                   uint32_t total);

// Indexes the archive over the bytes (which must outlive it); false with
// the error set, and nothing handed out, when the directory is not sound.
bool KXPayloadArchiveOpen(const uint8_t *data, uint32_t size, KXPayloadArchive **archive);
// Frees the index (never the bytes); null is allowed.
void KXPayloadArchiveFree(KXPayloadArchive *archive);
// True when every entry was visited.
bool KXPayloadArchiveForEach(const KXPayloadArchive *archive, KXPayloadNameStep step, void *context);
// The entry whose name equals name byte for byte, with case.
bool KXPayloadArchiveFind(const KXPayloadArchive *archive, const char *name, KXPayloadEntryInfo *info);
// Delivers the entry's bytes in blocks through the step: one block for a
// stored entry (after its CRC-32 has been checked), blocks of at most
// 65,536 bytes for a deflated one (whose CRC-32 and size are checked at
// the end). True when the whole entry was delivered and checked.
bool KXPayloadArchiveReadEntry(const KXPayloadArchive *archive, const char *name, KXPayloadBlockStep step,
                               void *context);
// The whole entry in a new block (KXMemoryAllocate's, the caller frees it
// with KXMemoryDeallocate) of exactly its size; the block grows with the data delivered, so a
// declared size the data cannot give is never allocated up front.
bool KXPayloadArchiveLoadEntry(const KXPayloadArchive *archive, const char *name, uint8_t **bytes,
                               size_t *size);
int KXPayloadArchiveGetError();

// The size of the deflated output blocks.
const size_t KXpayloadblocksize = 65536;
// Deflated entries up to this size are inflated whole, in one call, into a
// buffer the reader keeps, and then delivered block by block; larger ones
// are inflated as they are delivered. Either way the blocks and the checks
// are the same.
const uint32_t KXpayloadwholelimit = 4u << 20;

#endif
