#include "installer/ins_patcher.h"

#include "foundation/fnd_byteorder.h"
#include "foundation/fnd_bytestream.h"
#include "foundation/fnd_memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

bool KXPatchReader::Read(void *out, size_t n)
{
    const uint8_t *from = Take(n);
    if (from == nullptr)
        return false;
    if (n > 0)
        std::memcpy(out, from, n);
    return true;
}

bool KXPatchReader::ReadInt32(uint32_t *out)
{
    const uint8_t *from = Take(4);
    if (from == nullptr)
        return false;
    *out = KXReadBE32(from);
    return true;
}

const uint8_t *KXPatchReader::Take(size_t n)
{
    if (n > size - position)
        return nullptr;
    const uint8_t *from = data + position;
    position += n;
    return from;
}

bool KXPatchStreamWriter::Rewind()
{
    return KXStreamSeekAbsolute(stream, 0) == KX_STREAM_DONE;
}

bool KXPatchStreamWriter::Write(const void *bytes, size_t n)
{
    return KXStreamWriteRaw(bytes, 1, n, stream) == KX_STREAM_DONE;
}

bool KXPatchStreamWriter::WriteInt32(uint32_t value)
{
    uint8_t bytes[4];
    KXWriteBE32(bytes, value);
    return Write(bytes, 4);
}

namespace {

// Lengths and counts are signed 32-bit values in the format: a word at or
// above 2^31 is no length.
const uint32_t kLengthLimit = 0x80000000u;

// The blocks of a patch, where they lie in the patch and the base.
struct KXPatchBlocks {
    const uint8_t *base;
    int64_t baseSize;
    const uint8_t *control;
    uint64_t controlWords;
    const uint8_t *diff;
    uint64_t diffSize;
    const uint8_t *extra;
    uint64_t extraSize;
    uint64_t newSize;
};

// Runs the control triples into the new file's bytes.
bool KXPatchRun(const KXPatchBlocks &b, uint8_t *out)
{
    uint64_t newPosition = 0, diffPosition = 0, extraPosition = 0, word = 0;
    int64_t basePosition = 0;
    while (newPosition < b.newSize) {
        if (b.controlWords - word < 3)
            return false;
        uint32_t add = KXReadBE32(b.control + 4 * word);
        uint32_t copy = KXReadBE32(b.control + 4 * word + 4);
        int32_t seek = int32_t(KXReadBE32(b.control + 4 * word + 8));
        word += 3;
        if (add >= kLengthLimit || newPosition + add > b.newSize || diffPosition + add > b.diffSize)
            return false;
        std::memcpy(out + newPosition, b.diff + diffPosition, add);
        // Only the part of the run that lies inside the base is added to.
        int64_t first = std::max<int64_t>(0, -basePosition);
        int64_t last = std::min<int64_t>(add, b.baseSize - basePosition);
        for (int64_t i = first; i < last; i++)
            out[newPosition + i] = uint8_t(out[newPosition + i] + b.base[basePosition + i]);
        newPosition += add;
        diffPosition += add;
        basePosition += add;
        if (copy >= kLengthLimit || newPosition + copy > b.newSize || extraPosition + copy > b.extraSize)
            return false;
        std::memcpy(out + newPosition, b.extra + extraPosition, copy);
        newPosition += copy;
        extraPosition += copy;
        basePosition += seek;
    }
    return true;
}

}  // namespace

bool KXBinaryPatchApply(KXPatchReader &base, KXPatchReader &patch, KXPatchWriter &writer)
{
    uint32_t header[4];
    for (uint32_t &value : header) {
        if (!patch.ReadInt32(&value) || value >= kLengthLimit)
            return false;
    }
    KXPatchBlocks blocks;
    uint64_t baseSize = base.GetSize();
    blocks.base = base.Take(baseSize);
    if (blocks.base == nullptr && baseSize > 0)
        return false;
    blocks.baseSize = int64_t(baseSize);
    blocks.controlWords = header[0] / 4;
    blocks.diffSize = header[1];
    blocks.extraSize = header[2];
    blocks.newSize = header[3];
    // Every new byte comes from the diff or the extra block, so a new file
    // longer than both together cannot be built: refused before allocating.
    if (blocks.newSize > blocks.diffSize + blocks.extraSize)
        return false;
    blocks.control = patch.Take(blocks.controlWords * 4);
    blocks.diff = patch.Take(blocks.diffSize);
    blocks.extra = patch.Take(blocks.extraSize);
    if (blocks.control == nullptr || blocks.diff == nullptr || blocks.extra == nullptr)
        return false;
    void *block;
    if (!KXMemoryAllocate(blocks.newSize, &block))
        return false;
    uint8_t *out = static_cast<uint8_t *>(block);
    bool ok = KXPatchRun(blocks, out) && writer.Write(out, blocks.newSize);
    KXMemoryDeallocate(out);
    return ok;
}
