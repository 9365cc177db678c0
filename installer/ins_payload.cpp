#include "installer/ins_payload.h"

#include "foundation/fnd_byteorder.h"
#include "foundation/fnd_memory.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <libdeflate.h>
#include <new>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

namespace {

int KXpayloaderror = KXpayloaderrornone;

// Sizes of the fixed parts of the three records.
const uint64_t kEndRecordSize = 22;
const uint64_t kDirectoryRecordSize = 46;
const uint64_t kLocalHeaderSize = 30;

const uint8_t kEndSignature[4] = {0x50, 0x4B, 0x05, 0x06};
const uint8_t kDirectorySignature[4] = {0x50, 0x4B, 0x01, 0x02};
const uint8_t kLocalSignature[4] = {0x50, 0x4B, 0x03, 0x04};

// Field positions in the unpacked records.
enum { kEndThisDisk = 3, kEndTotal = 4, kEndDirectorySize = 5, kEndDirectoryOffset = 6, kEndCommentLength = 7 };
enum {
    kDirMethod = 4,
    kDirCrc = 7,
    kDirCompressed = 8,
    kDirUncompressed = 9,
    kDirNameLength = 10,
    kDirExtraLength = 11,
    kDirCommentLength = 12,
    kDirLocalOffset = 16,
};
enum { kLocalNameLength = 9, kLocalExtraLength = 10 };

bool Fail(int code)
{
    KXpayloaderror = code;
    return false;
}

bool HasSignature(const uint8_t *at, const uint8_t *signature)
{
    return std::memcmp(at, signature, 4) == 0;
}

}  // namespace

// Reads a packed little-endian record: each 'I' (or 'i') of the format takes
// a 4-byte value and each 'S' (or 's') a 2-byte one into the next slot of
// values; other characters are passed over. Answers the bytes read.
static size_t KXRecordUnpackLE(const uint8_t *source, uint32_t *values, const char *format)
{
    size_t at = 0;
    for (; *format != '\0'; format++) {
        if (*format == 'I' || *format == 'i') {
            *values++ = KXReadLE32(source + at);
            at += 4;
        } else if (*format == 'S' || *format == 's') {
            *values++ = KXReadLE16(source + at);
            at += 2;
        }
    }
    return at;
}

int KXPayloadArchiveGetError()
{
    return KXpayloaderror;
}

namespace {

// Where the central directory lies, as the end records tell it.
struct KXPayloadDirectory {
    uint64_t offset;   // of the first record
    uint64_t size;     // bytes the records take together
    uint64_t records;  // the records of this disk
    uint64_t limit;    // the records end before this offset (the first end record)
};

// The large-archive end records: a locator of 20 bytes right before the
// end record, pointing back to an end record of 56 bytes or more.
const uint64_t kLocatorSize = 20;
const uint64_t kLargeEndSize = 56;
const uint8_t kLocatorSignature[4] = {0x50, 0x4B, 0x06, 0x07};
const uint8_t kLargeEndSignature[4] = {0x50, 0x4B, 0x06, 0x06};
// Field offsets in the locator and in the large-archive end record, whose
// size field counts the bytes after the field's end.
enum { kLocatorDisk = 4, kLocatorRecord = 8, kLocatorDisks = 16 };
enum {
    kLargeRecordSize = 4,
    kLargeSizeFieldEnd = 12,
    kLargeThisDisk = 24,
    kLargeTotal = 32,
    kLargeDirectorySize = 40,
    kLargeDirectoryOffset = 48,
};

}  // namespace

// Whether the directory's figures are possible in an archive of that size:
// the directory lies before its limit and every record of it takes at
// least its fixed part (an archive without entries has its directory where
// the end record is).
static bool KXPayloadDirectoryPlausible(const KXPayloadDirectory &d, uint64_t total, uint64_t size)
{
    return d.offset <= d.limit && d.size < size && d.records <= total &&
           d.records <= d.size / kDirectoryRecordSize;
}

// Reads the large-archive end records that belong to the end record at
// at, whose locator lies right before it: true with the directory's
// figures taken from them; false when they are not sound (such an end
// record is no end record).
static bool KXPayloadLargeEndRead(const KXPayloadArchive *archive, uint64_t at, KXPayloadDirectory *d)
{
    assert(at >= kLocatorSize);
    const uint8_t *data = archive->data;
    const uint64_t locatorAt = at - kLocatorSize;
    const uint8_t *locator = data + locatorAt;
    const uint64_t recordAt = KXReadLE64(locator + kLocatorRecord);
    // One disk: the record is on disk 0 of at most one.
    if (KXReadLE32(locator + kLocatorDisk) != 0 || KXReadLE32(locator + kLocatorDisks) > 1 || recordAt > locatorAt ||
        locatorAt - recordAt < kLargeEndSize || !HasSignature(data + recordAt, kLargeEndSignature))
        return false;
    const uint8_t *record = data + recordAt;
    const uint64_t recordSize = KXReadLE64(record + kLargeRecordSize);
    if (recordSize < kLargeEndSize - kLargeSizeFieldEnd || recordSize > locatorAt - recordAt - kLargeSizeFieldEnd)
        return false;
    d->records = KXReadLE64(record + kLargeThisDisk);
    d->size = KXReadLE64(record + kLargeDirectorySize);
    d->offset = KXReadLE64(record + kLargeDirectoryOffset);
    d->limit = recordAt;
    return KXPayloadDirectoryPlausible(*d, KXReadLE64(record + kLargeTotal), archive->size);
}

// The directory of the end of central directory record that the index is
// built from, searched backwards from the last place one fits; each
// candidate must describe a directory that lies before it. An end record
// with a large-archive locator before it takes its figures from the
// large-archive end record.
static bool KXPayloadEndRecordFind(const KXPayloadArchive *archive, KXPayloadDirectory *directory)
{
    const uint64_t size = archive->size;
    for (uint64_t at = size - kEndRecordSize + 1; at-- > 0;) {
        if (!HasSignature(archive->data + at, kEndSignature))
            continue;
        uint32_t end[8];
        KXRecordUnpackLE(archive->data + at, end, "ISSSSIIS");
        if (at + kEndRecordSize + end[kEndCommentLength] > size)
            continue;
        if (at >= kLocatorSize && HasSignature(archive->data + at - kLocatorSize, kLocatorSignature)) {
            if (KXPayloadLargeEndRead(archive, at, directory))
                return true;
            continue;
        }
        // The plain end record's own figures.
        *directory = {end[kEndDirectoryOffset], end[kEndDirectorySize], end[kEndThisDisk], at};
        if (KXPayloadDirectoryPlausible(*directory, end[kEndTotal], size))
            return true;
    }
    return false;
}

// Refuses a second entry of the same name, and makes the name order that
// lookups search.
static bool KXPayloadNameOrderMake(KXPayloadArchive *archive)
{
    archive->byName = new (std::nothrow) uint32_t[archive->count > 0 ? archive->count : 1];
    if (archive->byName == nullptr)
        return Fail(KXpayloaderrormemory);
    const KXPayloadArchiveEntry *entries = archive->entries;
    for (uint32_t i = 0; i < archive->count; i++)
        archive->byName[i] = i;
    std::sort(archive->byName, archive->byName + archive->count,
              [entries](uint32_t a, uint32_t b) { return std::strcmp(entries[a].name, entries[b].name) < 0; });
    for (uint32_t i = 1; i < archive->count; i++) {
        if (std::strcmp(entries[archive->byName[i - 1]].name, entries[archive->byName[i]].name) == 0)
            return Fail(KXpayloaderrorduplicate);
    }
    return true;
}

// Builds the entry array from the central directory.
static bool KXPayloadArchiveIndex(KXPayloadArchive *archive)
{
    if (archive->size == 0)
        return Fail(KXpayloaderrorempty);
    if (archive->size < kEndRecordSize)
        return Fail(KXpayloaderrornoend);
    KXPayloadDirectory directory;
    if (!KXPayloadEndRecordFind(archive, &directory))
        return Fail(KXpayloaderrornoend);
    // Only the records of this disk are read; the count is bounded by the
    // directory's size, so the array never outgrows the data.
    assert(directory.records <= archive->size / kDirectoryRecordSize);
    const uint32_t records = uint32_t(directory.records);
    archive->entries = new (std::nothrow) KXPayloadArchiveEntry[records > 0 ? records : 1]();
    if (archive->entries == nullptr)
        return Fail(KXpayloaderrormemory);
    const uint64_t directoryOffset = directory.offset;
    const uint64_t endOffset = directory.limit;
    uint64_t p = directoryOffset;
    for (uint32_t i = 0; i < records; i++) {
        if (p + kDirectoryRecordSize > endOffset)
            return Fail(KXpayloaderrorshortrecord);
        if (!HasSignature(archive->data + p, kDirectorySignature))
            return Fail(KXpayloaderrorrecordsig);
        uint32_t record[17];
        KXRecordUnpackLE(archive->data + p, record, "ISSSSSSIIISSSSSII");
        uint64_t recordEnd = p + kDirectoryRecordSize + record[kDirNameLength] + record[kDirExtraLength] +
                             record[kDirCommentLength];
        if (recordEnd > endOffset)
            return Fail(KXpayloaderrorrecordsize);
        if (record[kDirLocalOffset] > directoryOffset || record[kDirCompressed] > directoryOffset)
            return Fail(KXpayloaderrorlocation);
        // A name is one line of a listing, not empty, and a C string.
        const uint8_t *name = archive->data + p + kDirectoryRecordSize;
        if (record[kDirNameLength] == 0 || std::memchr(name, '\0', record[kDirNameLength]) != nullptr ||
            std::memchr(name, '\n', record[kDirNameLength]) != nullptr)
            return Fail(KXpayloaderrorname);
        KXPayloadArchiveEntry &entry = archive->entries[i];
        entry.name = new (std::nothrow) char[record[kDirNameLength] + 1];
        if (entry.name == nullptr)
            return Fail(KXpayloaderrormemory);
        std::memcpy(entry.name, name, record[kDirNameLength]);
        entry.name[record[kDirNameLength]] = '\0';
        entry.method = record[kDirMethod];
        entry.crc32 = record[kDirCrc];
        entry.compressedSize = record[kDirCompressed];
        entry.uncompressedSize = record[kDirUncompressed];
        entry.localOffset = record[kDirLocalOffset];
        archive->count++;
        p = recordEnd;
    }
    // A count cut to 16 bits, or one that a large-archive record should
    // have given, leaves records unread: the directory must end where the
    // records read end.
    if (p != directoryOffset + directory.size)
        return Fail(KXpayloaderrorcount);
    return KXPayloadNameOrderMake(archive);
}

bool KXPayloadArchiveOpen(const uint8_t *data, uint32_t size, KXPayloadArchive **out)
{
    KXPayloadArchive *archive = new (std::nothrow) KXPayloadArchive();
    if (archive == nullptr)
        return Fail(KXpayloaderrormemory);
    archive->data = data;
    archive->size = size;
    if (!KXPayloadArchiveIndex(archive)) {
        KXPayloadArchiveFree(archive);
        return false;
    }
    *out = archive;
    return true;
}

void KXPayloadArchiveFree(KXPayloadArchive *archive)
{
    if (archive == nullptr)
        return;
    if (archive->entries != nullptr) {
        for (uint32_t i = 0; i < archive->count; i++)
            delete[] archive->entries[i].name;
        delete[] archive->entries;
    }
    delete[] archive->byName;
    delete archive;
}

bool KXPayloadArchiveForEach(const KXPayloadArchive *archive, KXPayloadNameStep step, void *context)
{
    for (uint32_t i = 0; i < archive->count; i++) {
        if (!step(context, archive->entries[i].name))
            return false;
    }
    return true;
}

// The entry of that name, searched in the name order.
static const KXPayloadArchiveEntry *KXPayloadArchiveLookup(const KXPayloadArchive *archive, const char *name)
{
    const KXPayloadArchiveEntry *entries = archive->entries;
    const uint32_t *begin = archive->byName;
    const uint32_t *end = begin + archive->count;
    const uint32_t *at = std::lower_bound(begin, end, name, [entries](uint32_t index, const char *n) {
        return std::strcmp(entries[index].name, n) < 0;
    });
    if (at != end && std::strcmp(entries[*at].name, name) == 0)
        return &entries[*at];
    KXpayloaderror = KXpayloaderrornotfound;
    return nullptr;
}

bool KXPayloadArchiveFind(const KXPayloadArchive *archive, const char *name, KXPayloadEntryInfo *info)
{
    const KXPayloadArchiveEntry *entry = KXPayloadArchiveLookup(archive, name);
    if (entry == nullptr)
        return false;
    info->crc32 = entry->crc32;
    info->compressedSize = entry->compressedSize;
    info->uncompressedSize = entry->uncompressedSize;
    return true;
}

// Input consumed is given back in steps of this size: each step costs a
// flush of the address translations (and may split a large page of the
// mapping), so giving back small steps, or every entry's pages on its own,
// would slow extraction.
const size_t kKXPayloadReleaseStep = 8u << 20;

// Gives the whole pages read since the last release, up to to, back to the
// system once a release step has gathered, when the archive lies in a
// read-only file mapping: they are read again from the file if touched
// later. Reading that ends before the last release (entries taken out of
// their order) gathers again from where it starts.
static void KXPayloadInputRelease(const KXPayloadArchive *archive, const uint8_t *from, const uint8_t *to)
{
    assert(from <= to && "input released backwards");
    if (!archive->fileMapped)
        return;
    if (archive->releasedTo == nullptr || to < archive->releasedTo)
        archive->releasedTo = from;
    if (size_t(to - archive->releasedTo) < kKXPayloadReleaseStep)
        return;
    static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    uintptr_t start = (uintptr_t(archive->releasedTo) + page - 1) & ~(page - 1);
    uintptr_t stop = uintptr_t(to) & ~(page - 1);
    if (stop > start)
        madvise(reinterpret_cast<void *>(start), stop - start, MADV_DONTNEED);
    archive->releasedTo = to;
}

// A stored entry: its sizes must agree, and its CRC-32 is checked before
// the one block goes out.
static bool KXPayloadStoredRead(const KXPayloadArchive *archive, const KXPayloadArchiveEntry *entry,
                                const uint8_t *data, KXPayloadBlockStep step, void *context)
{
    if (entry->compressedSize != entry->uncompressedSize)
        return Fail(KXpayloaderrorsize);
    if (libdeflate_crc32(0, data, entry->uncompressedSize) != entry->crc32)
        return Fail(KXpayloaderrorcrc);
    bool ok = step(context, data, entry->uncompressedSize, 0, entry->uncompressedSize);
    KXPayloadInputRelease(archive, data, data + entry->uncompressedSize);
    return ok;
}

// Deflated entries up to KXpayloadwholelimit are inflated whole in one
// call with libdeflate, which is much faster at it than zlib's streaming
// inflater; larger ones stream through zlib block by block, so that an
// entry of any size keeps a bounded footprint.

static bool KXPayloadDeflatedRead(const KXPayloadArchive *archive, const KXPayloadArchiveEntry *entry,
                                  const uint8_t *data, KXPayloadBlockStep step, void *context);

// A deflated entry up to the limit: inflated whole into the kept buffer,
// which may not run past the declared size, then delivered in blocks as a
// streamed one is; at the end its size and CRC-32 must be the declared
// ones. Data that does not inflate into the declared size is streamed
// instead, which delivers what inflates before it fails.
static bool KXPayloadWholeRead(const KXPayloadArchive *archive, const KXPayloadArchiveEntry *entry,
                               const uint8_t *data, KXPayloadBlockStep step, void *context)
{
    assert(entry->uncompressedSize <= KXpayloadwholelimit);
    // Kept to the end of the process, as is the buffer at its largest.
    static libdeflate_decompressor *decompressor = libdeflate_alloc_decompressor();
    static uint8_t *buffer = nullptr;
    static size_t capacity = 0;
    if (decompressor == nullptr)
        return Fail(KXpayloaderrormemory);
    if (capacity < entry->uncompressedSize) {
        void *grown;
        if (!KXMemoryReallocate(buffer, entry->uncompressedSize, &grown))
            return Fail(KXpayloaderrormemory);
        buffer = static_cast<uint8_t *>(grown);
        capacity = entry->uncompressedSize;
    }
    size_t used = 0, produced = 0;
    libdeflate_result result = libdeflate_deflate_decompress_ex(decompressor, data, entry->compressedSize, buffer,
                                                                entry->uncompressedSize, &used, &produced);
    if (result != LIBDEFLATE_SUCCESS)
        return KXPayloadDeflatedRead(archive, entry, data, step, context);
    KXPayloadInputRelease(archive, data, data + used);
    uint32_t crc = 0;
    for (size_t offset = 0; offset < produced; offset += KXpayloadblocksize) {
        size_t count = std::min(produced - offset, KXpayloadblocksize);
        if (!step(context, buffer + offset, count, offset, entry->uncompressedSize))
            return false;
        crc = libdeflate_crc32(crc, buffer + offset, count);
    }
    if (produced != entry->uncompressedSize)
        return Fail(KXpayloaderrorsize);
    if (crc != entry->crc32)
        return Fail(KXpayloaderrorcrc);
    return true;
}

// A deflated entry, inflated into one buffer block by block; the output
// may not run past the declared size, and at the end of the stream its
// size and CRC-32 must be the declared ones.
static bool KXPayloadDeflatedRead(const KXPayloadArchive *archive, const KXPayloadArchiveEntry *entry,
                                  const uint8_t *data, KXPayloadBlockStep step, void *context)
{
    void *block;
    if (!KXMemoryAllocate(KXpayloadblocksize, &block))
        return Fail(KXpayloaderrormemory);
    uint8_t *buffer = static_cast<uint8_t *>(block);
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    if (inflateInit2(&stream, -15) != Z_OK) {
        KXMemoryDeallocate(buffer);
        return Fail(KXpayloaderrorinflate);
    }
    stream.next_in = const_cast<Bytef *>(data);
    stream.avail_in = entry->compressedSize;
    uint32_t crc = 0;
    uint64_t offset = 0;
    bool ok = false;
    for (;;) {
        stream.next_out = buffer;
        stream.avail_out = uInt(KXpayloadblocksize);
        int status = inflate(&stream, Z_SYNC_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) {
            Fail(KXpayloaderrorinflate);
            break;
        }
        size_t produced = KXpayloadblocksize - stream.avail_out;
        if (produced > 0) {
            if (offset + produced > entry->uncompressedSize) {
                Fail(KXpayloaderrorsize);
                break;
            }
            if (!step(context, buffer, produced, offset, entry->uncompressedSize))
                break;
            crc = libdeflate_crc32(crc, buffer, produced);
            offset += produced;
        }
        KXPayloadInputRelease(archive, data, stream.next_in);
        if (status == Z_STREAM_END) {
            if (offset != entry->uncompressedSize)
                Fail(KXpayloaderrorsize);
            else if (crc != entry->crc32)
                Fail(KXpayloaderrorcrc);
            else
                ok = true;
            break;
        }
    }
    inflateEnd(&stream);
    KXMemoryDeallocate(buffer);
    return ok;
}

bool KXPayloadArchiveReadEntry(const KXPayloadArchive *archive, const char *name, KXPayloadBlockStep step,
                               void *context)
{
    const KXPayloadArchiveEntry *entry = KXPayloadArchiveLookup(archive, name);
    if (entry == nullptr)
        return false;
    const uint64_t local = entry->localOffset;
    if (local + kLocalHeaderSize > archive->size || !HasSignature(archive->data + local, kLocalSignature))
        return Fail(KXpayloaderrorlocalsig);
    uint32_t header[11];
    KXRecordUnpackLE(archive->data + local, header, "ISSSSSIIISS");
    uint64_t start = local + kLocalHeaderSize + header[kLocalNameLength] + header[kLocalExtraLength];
    if (start + entry->compressedSize > archive->size)
        return Fail(KXpayloaderrorbounds);
    const uint8_t *data = archive->data + start;
    if (entry->method == KXpayloadmethodstored)
        return KXPayloadStoredRead(archive, entry, data, step, context);
    if (entry->method == KXpayloadmethoddeflated && entry->uncompressedSize <= KXpayloadwholelimit)
        return KXPayloadWholeRead(archive, entry, data, step, context);
    if (entry->method == KXpayloadmethoddeflated)
        return KXPayloadDeflatedRead(archive, entry, data, step, context);
    return Fail(KXpayloaderrormethod);
}

namespace {

// The growing block of a whole-entry load.
struct KXPayloadLoad {
    uint8_t *bytes;
    size_t capacity;
    size_t length;
    uint32_t declared;
};

bool KXPayloadLoadStep(void *context, const uint8_t *bytes, size_t count, uint64_t offset, uint32_t)
{
    KXPayloadLoad *load = static_cast<KXPayloadLoad *>(context);
    if (offset != load->length || offset + count > load->declared)
        return false;
    if (load->length + count > load->capacity) {
        size_t capacity = load->capacity;
        while (capacity < load->length + count)
            capacity = capacity < load->declared / 2 ? capacity * 2 : load->declared;
        void *grown;
        if (!KXMemoryReallocate(load->bytes, capacity, &grown))
            return Fail(KXpayloaderrormemory);
        load->bytes = static_cast<uint8_t *>(grown);
        load->capacity = capacity;
    }
    std::memcpy(load->bytes + load->length, bytes, count);
    load->length += count;
    return true;
}

}  // namespace

bool KXPayloadArchiveLoadEntry(const KXPayloadArchive *archive, const char *name, uint8_t **bytes, size_t *size)
{
    const KXPayloadArchiveEntry *entry = KXPayloadArchiveLookup(archive, name);
    if (entry == nullptr)
        return false;
    KXPayloadLoad load = {nullptr, 0, 0, entry->uncompressedSize};
    // A first block the compressed data could plausibly fill; it grows by
    // doubling up to the declared size as blocks arrive.
    uint64_t first = uint64_t(entry->compressedSize) * 4 + KXpayloadblocksize;
    load.capacity = size_t(first < entry->uncompressedSize ? first : entry->uncompressedSize);
    void *first_block;
    if (!KXMemoryAllocate(load.capacity > 0 ? load.capacity : 1, &first_block))
        return Fail(KXpayloaderrormemory);
    load.bytes = static_cast<uint8_t *>(first_block);
    if (load.capacity == 0)
        load.capacity = 1;
    if (!KXPayloadArchiveReadEntry(archive, name, KXPayloadLoadStep, &load)) {
        KXMemoryDeallocate(load.bytes);
        return false;
    }
    *bytes = load.bytes;
    *size = load.length;
    return true;
}
