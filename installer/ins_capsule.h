// The capsule reader: a tagged-section reader over raw-deflate input that
// may arrive in several pieces (memory blocks and files).
//
// The compressed capsule is a raw deflate stream (32 KiB window) followed
// by zero bytes, so that the whole is a multiple of 4 bytes long and at
// least 4 bytes follow the end of the stream: input is taken in whole
// 4-byte units and the last 4 bytes are never handed to the inflater.
//
// The inflated capsule is a sequence of sections, each starting at a
// multiple of 4 bytes:
//   header word (big-endian): bit 31 extended, bits 30-24 type, bits 23-0
//   data length;
//   extension word, only when extended: the type gains (W >> 8) << 7, the
//   length gains (W & 0xFF) << 24;
//   the data, then zero fill up to the next multiple of 4.
// A running MD5 covers every inflated byte; each section is handed the
// digest of everything before its header word.
//
// Complete-input mode (the last piece has been added): each section is
// streamed to the callback straight from the inflater. Incomplete-input
// mode: each section is first gathered whole (at most 1 MiB) and handed
// over as a memory stream; the reader may be run again after more input.
#ifndef KX_INSTALLER_CAPSULE_H
#define KX_INSTALLER_CAPSULE_H

#include <cstdint>

class KXStream;
struct KXCapsuleReader;

// Section types.
enum KXCapsuleSectionType : uint32_t {
    KXcapsulesectionend = 0,
    KXcapsulesectionprologue = 1,
    KXcapsulesectionchecksum = 2,
    KXcapsulesectionmainstack = 3,
    KXcapsulesectionauxstack = 6,
    KXcapsulesectionscript = 8,
};

// The largest section gathered whole in incomplete-input mode.
const uint32_t KXcapsulesectionlimit = 1048576;

// Called for each section with the digest of the inflated bytes before its
// header, its type and data length, and a stream over its data; false stops
// the run with failure. The stream is the reader's: it goes when the
// callback returns. Whatever the callback leaves unread is skipped.
typedef bool (*KXCapsuleSectionCallback)(void *context, const uint8_t snapshot[16], uint32_t type,
                                         uint32_t length, KXStream *stream);

// Creates a reader with its buffers, a raw inflater and a fresh MD5.
bool KXCapsuleReaderCreate(KXCapsuleSectionCallback callback, void *context, KXCapsuleReader **reader);
// Frees the remaining pieces (owned memory freed, owned files closed), the
// inflater, the buffers and the reader.
void KXCapsuleReaderDestroy(KXCapsuleReader *reader);

// Each add appends a piece at the end, counts its bytes and sets the
// input-complete flag to `last`. False when the piece cannot be made or
// the bytes of all pieces would pass 4 GiB.
// A memory block the reader only borrows.
bool KXCapsuleReaderAddMemory(KXCapsuleReader *reader, const void *bytes, uint32_t length, bool last);
// A copy of the bytes that the reader owns.
bool KXCapsuleReaderAddMemoryCopy(KXCapsuleReader *reader, const void *bytes, uint32_t length, bool last);
// The file from the offset to its end, opened for reading and owned. When
// nothing lies beyond the offset, the file is closed and nothing is added.
// False when the file cannot be opened or is not a regular file.
bool KXCapsuleReaderAddFile(KXCapsuleReader *reader, const char *path, uint64_t offset, bool last);
// The general form: length bytes from the offset of a memory block or an
// open file stream; a borrowed piece is neither freed nor closed by the
// reader. On failure an owned block or stream is released.
bool KXCapsuleReaderAddFileChunk(KXCapsuleReader *reader, uint32_t length, uint64_t offset, bool last,
                                 bool borrowed, void *memory, KXStream *file);

// Reads the sections and hands each to the callback. Complete-input mode:
// true only when the deflate stream ended, every section was whole and
// accepted and no input is left over. Incomplete-input mode: true when all
// is well so far (a partly gathered section waits for more input); false
// when a section is refused, also when one is larger than the gathering
// limit, which sets the error flag.
bool KXCapsuleReaderRun(KXCapsuleReader *reader);
// Whether a section was too large to be gathered in incomplete-input mode.
bool KXCapsuleReaderHasError(const KXCapsuleReader *reader);

// The section stream's operations (complete-input mode), on the section
// being handed over. Read delivers at most the bytes left in the section,
// a pushed-back byte first; 0 with a short count at the end, 2 when the
// inflater fails.
int KXCapsuleReaderRead(void *reader, void *buffer, uint32_t count, uint32_t *got);
// The position within the section.
int64_t KXCapsuleReaderTell(void *reader);
// Moves forward to an offset from the section's start (never back, never
// past its end), inflating and dropping what lies between; 2 otherwise.
int KXCapsuleReaderSkip(void *reader, int64_t offset);
// Gives back the last byte read: only a move of -1, once.
int KXCapsuleReaderUnread(void *reader, int64_t offset);

#endif
