// Applies arbitrary bytes as a patch to an arbitrary base: the input is
// split at its first two bytes' worth (a big-endian length) into base and
// patch. Whatever they hold there is no crash, no read past them and no
// leak; an apply that succeeds writes once, exactly the new length the
// patch states, and applying again gives the same bytes.
#include "installer/ins_patcher.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Check(bool condition)
{
    if (!condition)
        abort();
}

class Collector : public KXPatchWriter {
public:
    bool Rewind() override { return true; }
    bool Write(const void *bytes, size_t n) override
    {
        writes++;
        data.append(static_cast<const char *>(bytes), n);
        return true;
    }
    bool WriteInt32(uint32_t) override { return false; }
    std::string data;
    int writes = 0;
};

bool Apply(const std::string &base, const std::string &patch, Collector *out)
{
    KXPatchReader baseReader(reinterpret_cast<const uint8_t *>(base.data()), base.size());
    KXPatchReader patchReader(reinterpret_cast<const uint8_t *>(patch.data()), patch.size());
    return KXBinaryPatchApply(baseReader, patchReader, *out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    size_t split = (size_t(data[0]) << 8 | data[1]) % (size - 1);
    // Each part in a block of its own size, so a read past either is seen.
    std::string base(reinterpret_cast<const char *>(data) + 2, split);
    std::string patch(reinterpret_cast<const char *>(data) + 2 + split, size - 2 - split);
    Collector first;
    bool ok = Apply(base, patch, &first);
    Check(ok ? first.writes == 1 : first.writes == 0);
    if (!ok)
        return 0;
    uint32_t declared = uint32_t(uint8_t(patch[12])) << 24 | uint32_t(uint8_t(patch[13])) << 16 |
                        uint32_t(uint8_t(patch[14])) << 8 | uint8_t(patch[15]);
    Check(first.data.size() == declared);
    Collector second;
    Check(Apply(base, patch, &second) && second.data == first.data);
    return 0;
}
