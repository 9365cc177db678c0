// The binary patcher: rebuilds a new file from a base file and a patch of
// the bsdiff family (control triples of add length, copy length and seek, a
// block of byte differences and a block of literal bytes), stored
// uncompressed with 32-bit big-endian numbers and no magic:
//
//   0   C  control block length in bytes
//   4   D  diff block length
//   8   E  extra block length
//   12  N  length of the new file
//   16  control block (C / 4 words taken as triples), then D diff bytes,
//       then E extra bytes
//
// Every length and position is worked in 64 bits, and every run of a
// triple is checked against the new file, the diff and extra blocks before
// a byte moves; bytes of a run that fall outside the base are copied
// unchanged. The new file is built in memory and written in one call.
#ifndef KX_INSTALLER_PATCHER_H
#define KX_INSTALLER_PATCHER_H

#include <cstddef>
#include <cstdint>

class KXStream;

// A byte source over memory.
class KXPatchReader {
public:
    KXPatchReader(const uint8_t *data, size_t size) : data(data), size(size), position(0) {}
    virtual ~KXPatchReader() = default;

    virtual uint64_t GetSize() const { return size; }
    // Copies n bytes and advances; false when fewer remain.
    virtual bool Read(void *out, size_t n);
    // A big-endian u32; false when fewer than 4 bytes remain.
    virtual bool ReadInt32(uint32_t *out);
    // The next n bytes where they lie, advancing past them; null when
    // fewer remain.
    const uint8_t *Take(size_t n);

private:
    const uint8_t *data;
    size_t size;
    size_t position;
};

// A byte sink: the new file goes out through Write. Each answers false
// when the bytes could not all be written; the patch then fails.
class KXPatchWriter {
public:
    virtual ~KXPatchWriter() = default;
    // Back to the sink's first byte (the patcher itself never asks).
    virtual bool Rewind() = 0;
    // Appends n bytes.
    virtual bool Write(const void *bytes, size_t n) = 0;
    // Appends a big-endian u32 (the patcher itself never asks).
    virtual bool WriteInt32(uint32_t value) = 0;
};

// A sink over an open stream.
class KXPatchStreamWriter : public KXPatchWriter {
public:
    explicit KXPatchStreamWriter(KXStream *stream) : stream(stream) {}
    bool Rewind() override;
    bool Write(const void *bytes, size_t n) override;
    bool WriteInt32(uint32_t value) override;

private:
    KXStream *stream;
};

// Rebuilds the new file from the base (read whole) and the patch; false,
// with nothing written, when the patch does not fit the lengths it states
// or a buffer cannot be had.
bool KXBinaryPatchApply(KXPatchReader &base, KXPatchReader &patch, KXPatchWriter &writer);

#endif
