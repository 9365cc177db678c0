#include "installer/ins_capsule.h"

#include "foundation/fnd_byteorder.h"
#include "foundation/fnd_md5.h"
#include "foundation/fnd_memory.h"
#include "installer/ins_modehooks.h"
#include "services/svc_file.h"
#include "services/svc_stream.h"

#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cstring>
#include <new>
#include <string>

namespace {

const uint32_t kInputSize = 4096;
const uint32_t kSectionStep = 4096;
const uint32_t kSkipPiece = 4096;

// One piece of input: a memory block or an open file, from a position.
struct KXCapsuleChunk {
    KXCapsuleChunk *next;
    uint32_t left;
    const uint8_t *memory;
    KXStream *file;
    bool borrowed;
    uint64_t position;    // offset in the block, or file offset, of the next byte
};

inline uint32_t RoundUp4(uint32_t n)
{
    return (n + 3) & ~uint32_t(3);
}

}  // namespace

struct KXCapsuleReader {
    KXCapsuleChunk *chunks;
    KXCapsuleChunk *lastChunk;
    uint32_t left;               // bytes left over all chunks
    bool complete;               // the last piece has been added
    bool error;                  // a section too large to gather
    bool streamEnd;              // no more inflated bytes will come
    bool inflateEnded;           // the inflater met the end of the deflate stream

    uint8_t input[kInputSize];
    uint32_t inputFill;

    uint8_t *section;
    uint32_t sectionFill;
    uint32_t sectionCapacity;

    z_stream inflater;
    bool inflaterReady;
    KXMD5Context md5;
    uint8_t snapshot[16];

    // The section being streamed (complete-input mode).
    bool pushedBack;
    uint8_t lastByte;
    uint64_t sectionLength;
    uint64_t position;

    KXCapsuleSectionCallback callback;
    void *context;
};

namespace {

void ChunkFree(KXCapsuleChunk *chunk)
{
    if (!chunk->borrowed) {
        KXMemoryDeallocate(const_cast<uint8_t *>(chunk->memory));
        KXStreamClose(&chunk->file);
    }
    delete chunk;
}

// Takes n bytes, cut down to whole 4-byte units when fewer are left, from
// the front pieces into the destination; pieces used up go at once.
bool PullInput(KXCapsuleReader *reader, uint8_t *destination, uint32_t n, uint32_t *pulled)
{
    *pulled = 0;
    if (n == 0 || reader->chunks == nullptr)
        return true;
    if (reader->left < n)
        n = reader->left & ~uint32_t(3);
    while (n > 0 && reader->chunks != nullptr) {
        KXCapsuleChunk *chunk = reader->chunks;
        uint32_t take = n < chunk->left ? n : chunk->left;
        if (chunk->memory != nullptr) {
            std::memcpy(destination, chunk->memory + chunk->position, take);
        } else {
            uint32_t got = take;
            if (KXStreamSeekAbsolute(chunk->file, int64_t(chunk->position)) != KX_STREAM_DONE ||
                KXStreamReadRaw(destination, 1, &got, chunk->file) != KX_STREAM_DONE || got != take)
                return false;
        }
        chunk->position += take;
        chunk->left -= take;
        reader->left -= take;
        destination += take;
        *pulled += take;
        n -= take;
        if (chunk->left == 0) {
            reader->chunks = chunk->next;
            if (reader->chunks == nullptr)
                reader->lastChunk = nullptr;
            ChunkFree(chunk);
        }
    }
    return true;
}

// Refills the input buffer once the inflater has nearly used it up: the
// used bytes go (in whole 4-byte units), new input follows, and the
// inflater is handed all of it but the last 4 bytes.
bool RefillInput(KXCapsuleReader *reader)
{
    z_stream &z = reader->inflater;
    uint32_t consumed = uint32_t(z.next_in - reader->input);
    uint32_t shift = consumed & ~uint32_t(3);
    std::memmove(reader->input, reader->input + shift, reader->inputFill - shift);
    reader->inputFill -= shift;
    consumed -= shift;
    uint32_t asked = kInputSize - reader->inputFill;
    uint32_t pulled;
    if (!PullInput(reader, reader->input + reader->inputFill, asked, &pulled))
        return false;
    KXModeCapsuleCheck();
    reader->inputFill += pulled;
    if (reader->complete && pulled < asked)
        reader->streamEnd = true;
    z.next_in = reader->input + consumed;
    z.avail_in = reader->inputFill >= consumed + 4 ? reader->inputFill - 4 - consumed : 0;
    return true;
}

// Produces up to n inflated bytes at the destination; a short count is no
// failure. The bytes produced join the running MD5.
bool Inflate(KXCapsuleReader *reader, uint8_t *destination, uint32_t n, uint32_t *produced)
{
    z_stream &z = reader->inflater;
    z.next_out = destination;
    z.avail_out = n;
    bool ok = true;
    for (;;) {
        uInt inBefore = z.avail_in, outBefore = z.avail_out;
        if (!reader->inflateEnded && z.avail_out > 0) {
            int answer = inflate(&z, Z_NO_FLUSH);
            if (answer == Z_STREAM_END) {
                reader->inflateEnded = true;
                reader->streamEnd = true;
            } else if (answer != Z_OK && answer != Z_BUF_ERROR) {
                ok = false;
                break;
            }
        }
        if (z.avail_out == 0 || reader->streamEnd || reader->left < 4)
            break;
        uint32_t unconsumed = reader->inputFill - uint32_t(z.next_in - reader->input);
        if (unconsumed < 16) {
            if (!RefillInput(reader)) {
                ok = false;
                break;
            }
        } else if (z.avail_in == inBefore && z.avail_out == outBefore) {
            // Input in hand and room for output, yet nothing moved: the
            // stream cannot go on.
            ok = false;
            break;
        }
    }
    *produced = n - z.avail_out;
    KXMD5Update(&reader->md5, destination, *produced);
    return ok;
}

// Makes n bytes available in the section buffer when the capsule holds them.
bool Fill(KXCapsuleReader *reader, uint32_t n)
{
    if (reader->sectionFill >= n)
        return true;
    if (reader->sectionCapacity < n) {
        uint64_t capacity = (uint64_t(n) + kSectionStep - 1) / kSectionStep * kSectionStep;
        void *grown;
        if (capacity > UINT32_MAX || !KXMemoryReallocate(reader->section, size_t(capacity), &grown))
            return false;
        reader->section = static_cast<uint8_t *>(grown);
        reader->sectionCapacity = uint32_t(capacity);
    }
    uint32_t produced;
    bool ok = Inflate(reader, reader->section + reader->sectionFill, n - reader->sectionFill, &produced);
    reader->sectionFill += produced;
    return ok;
}

// Drops n bytes of the section, taking buffered bytes first.
bool SkipBytes(KXCapsuleReader *reader, uint64_t n)
{
    uint8_t scratch[kSkipPiece];
    while (n > 0) {
        uint32_t piece = n < kSkipPiece ? uint32_t(n) : kSkipPiece;
        uint32_t produced;
        if (!Inflate(reader, scratch, piece, &produced) || produced != piece)
            return false;
        n -= piece;
    }
    return true;
}

const KXStreamCallbacks kSectionCallbacks = {
    KXCapsuleReaderRead,
    KXCapsuleReaderTell,
    KXCapsuleReaderSkip,
    KXCapsuleReaderUnread,
};

// Decodes the header at the front of the section buffer, filling the
// extension word when there is one. False when the capsule ends first.
bool HeaderDecode(KXCapsuleReader *reader, uint32_t *type, uint32_t *length, uint32_t *size, bool *ok)
{
    *ok = Fill(reader, 4);
    if (!*ok || reader->sectionFill < 4)
        return false;
    uint32_t word = KXReadBE32(reader->section);
    *type = (word >> 24) & 0x7F;
    *length = word & 0xFFFFFF;
    *size = 4;
    if ((word & 0x80000000u) == 0)
        return true;
    *ok = Fill(reader, 8);
    if (!*ok || reader->sectionFill < 8)
        return false;
    uint32_t extension = KXReadBE32(reader->section + 4);
    *type |= (extension >> 8) << 7;
    *length |= (extension & 0xFF) << 24;
    *size = 8;
    return true;
}

}  // namespace

bool KXCapsuleReaderCreate(KXCapsuleSectionCallback callback, void *context, KXCapsuleReader **out)
{
    *out = nullptr;
    KXCapsuleReader *reader = new (std::nothrow) KXCapsuleReader();
    if (reader == nullptr)
        return false;
    void *section;
    if (!KXMemoryAllocate(kSectionStep, &section)) {
        delete reader;
        return false;
    }
    reader->section = static_cast<uint8_t *>(section);
    reader->sectionCapacity = kSectionStep;
    if (inflateInit2(&reader->inflater, -15) != Z_OK) {
        KXCapsuleReaderDestroy(reader);
        return false;
    }
    reader->inflaterReady = true;
    reader->inflater.next_in = reader->input;
    reader->inflater.avail_in = 0;
    KXMD5Init(&reader->md5);
    reader->callback = callback;
    reader->context = context;
    *out = reader;
    return true;
}

void KXCapsuleReaderDestroy(KXCapsuleReader *reader)
{
    if (reader == nullptr)
        return;
    while (reader->chunks != nullptr) {
        KXCapsuleChunk *chunk = reader->chunks;
        reader->chunks = chunk->next;
        ChunkFree(chunk);
    }
    if (reader->inflaterReady)
        inflateEnd(&reader->inflater);
    KXMemoryDeallocate(reader->section);
    delete reader;
}

bool KXCapsuleReaderAddFileChunk(KXCapsuleReader *reader, uint32_t length, uint64_t offset, bool last,
                                 bool borrowed, void *memory, KXStream *file)
{
    KXCapsuleChunk *chunk = nullptr;
    if (length <= UINT32_MAX - reader->left)
        chunk = new (std::nothrow) KXCapsuleChunk();
    if (chunk == nullptr) {
        if (!borrowed) {
            KXMemoryDeallocate(memory);
            KXStreamClose(&file);
        }
        return false;
    }
    chunk->left = length;
    chunk->memory = static_cast<const uint8_t *>(memory);
    chunk->file = file;
    chunk->borrowed = borrowed;
    chunk->position = offset;
    if (reader->lastChunk != nullptr)
        reader->lastChunk->next = chunk;
    else
        reader->chunks = chunk;
    reader->lastChunk = chunk;
    reader->left += length;
    reader->complete = last;
    return true;
}

bool KXCapsuleReaderAddMemory(KXCapsuleReader *reader, const void *bytes, uint32_t length, bool last)
{
    return KXCapsuleReaderAddFileChunk(reader, length, 0, last, true, const_cast<void *>(bytes), nullptr);
}

bool KXCapsuleReaderAddMemoryCopy(KXCapsuleReader *reader, const void *bytes, uint32_t length, bool last)
{
    void *copy;
    if (!KXMemoryAllocateCopy(bytes, length, &copy))
        return false;
    return KXCapsuleReaderAddFileChunk(reader, length, 0, last, false, copy, nullptr);
}

// Opens a regular file for reading, or answers null: the file is opened
// without waiting, so a FIFO or a device in its place is refused instead of
// blocking the start-up.
static KXStream *KXCapsuleRegularFileOpen(const char *path)
{
    std::string resolved;
    if (!KXPathResolve(path, &resolved))
        return nullptr;
    int fd = open(resolved.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat status;
    int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || flags < 0 ||
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return nullptr;
    }
    KXStream *file = KXStreamCreateFile(fd);
    if (file == nullptr)
        close(fd);
    return file;
}

bool KXCapsuleReaderAddFile(KXCapsuleReader *reader, const char *path, uint64_t offset, bool last)
{
    KXStream *file = KXCapsuleRegularFileOpen(path);
    if (file == nullptr)
        return false;
    uint64_t size = KXStreamGetSize(file);
    if (size <= offset) {
        KXStreamClose(&file);
        reader->complete = last;
        return true;
    }
    if (size - offset > UINT32_MAX) {
        KXStreamClose(&file);
        return false;
    }
    return KXCapsuleReaderAddFileChunk(reader, uint32_t(size - offset), offset, last, false, nullptr, file);
}

bool KXCapsuleReaderHasError(const KXCapsuleReader *reader)
{
    return reader->error;
}

bool KXCapsuleReaderRun(KXCapsuleReader *reader)
{
    if (reader->error)
        return false;
    for (;;) {
        uint32_t type, length, headerSize;
        bool ok;
        if (!HeaderDecode(reader, &type, &length, &headerSize, &ok)) {
            if (!ok)
                return false;
            break;
        }
        KXStream *stream;
        if (!reader->complete) {
            // Gathered whole, within the limit, before it is handed over.
            if (length > KXcapsulesectionlimit) {
                reader->error = true;
                return false;
            }
            uint32_t whole = headerSize + RoundUp4(length);
            if (!Fill(reader, whole))
                return false;
            if (reader->sectionFill < whole)
                return true;
            stream = KXStreamOpenMemory(KXStringRef(reinterpret_cast<char *>(reader->section) + headerSize, length));
        } else {
            // The header was filled exactly: nothing of the data is buffered.
            assert(reader->sectionFill == headerSize);
            reader->sectionFill = 0;
            reader->pushedBack = false;
            reader->sectionLength = length;
            reader->position = 0;
            stream = KXStreamCreateCallbacks(&kSectionCallbacks, reader);
        }
        if (stream == nullptr)
            return false;
        bool go = reader->callback(reader->context, reader->snapshot, type, length, stream);
        if (go && reader->complete) {
            // What the callback left of the data, and the fill, are dropped.
            reader->sectionLength = (uint64_t(length) + 3) & ~uint64_t(3);
            go = KXStreamSeekAbsolute(stream, int64_t(reader->sectionLength)) == KX_STREAM_DONE;
        }
        KXStreamClose(&stream);
        if (!go)
            return false;
        KXMD5Snapshot(&reader->md5, reader->snapshot);
        reader->sectionFill = 0;
    }
    if (!reader->complete)
        return true;
    // A partial header, input never inflated, or a deflate stream that did
    // not end: the capsule is cut or damaged.
    return reader->sectionFill == 0 && reader->chunks == nullptr && reader->inflateEnded;
}

// ---- the section stream ---------------------------------------------------------

int KXCapsuleReaderRead(void *user, void *buffer, uint32_t count, uint32_t *got)
{
    KXCapsuleReader *reader = static_cast<KXCapsuleReader *>(user);
    uint8_t *out = static_cast<uint8_t *>(buffer);
    *got = 0;
    if (count == 0)
        return KX_STREAM_DONE;
    uint64_t left = reader->sectionLength - reader->position;
    uint32_t total = 0;
    if (reader->pushedBack) {
        reader->pushedBack = false;
        out[total++] = reader->lastByte;
    }
    uint64_t want = count - total;
    if (want > left - total)
        want = left - total;
    uint32_t produced = 0;
    if (want > 0 && !Inflate(reader, out + total, uint32_t(want), &produced))
        return KX_STREAM_ERROR;
    total += produced;
    reader->position += total;
    if (total > 0)
        reader->lastByte = out[total - 1];
    *got = total;
    return KX_STREAM_DONE;
}

int64_t KXCapsuleReaderTell(void *user)
{
    return int64_t(static_cast<KXCapsuleReader *>(user)->position);
}

int KXCapsuleReaderSkip(void *user, int64_t offset)
{
    KXCapsuleReader *reader = static_cast<KXCapsuleReader *>(user);
    if (offset < 0 || uint64_t(offset) < reader->position || uint64_t(offset) > reader->sectionLength)
        return KX_STREAM_ERROR;
    uint64_t n = uint64_t(offset) - reader->position;
    if (n == 0)
        return KX_STREAM_DONE;
    if (reader->pushedBack) {
        reader->pushedBack = false;
        n--;
    }
    if (!SkipBytes(reader, n))
        return KX_STREAM_ERROR;
    reader->position = uint64_t(offset);
    return KX_STREAM_DONE;
}

int KXCapsuleReaderUnread(void *user, int64_t offset)
{
    KXCapsuleReader *reader = static_cast<KXCapsuleReader *>(user);
    if (offset != -1 || reader->pushedBack || reader->position == 0)
        return KX_STREAM_ERROR;
    reader->position--;
    reader->pushedBack = true;
    return KX_STREAM_DONE;
}
