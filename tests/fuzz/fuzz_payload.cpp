// Reads arbitrary bytes as a payload archive: indexes it, lists it,
// describes and extracts every entry to memory, and loads each whole.
// Whatever the bytes hold there is no crash, no read past them and no
// leak; an entry that reads successfully has exactly the size and CRC-32
// its directory record declares, and loading it gives the same bytes. An
// archive that opens has unique names of one line each.
#include "installer/ins_payload.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Check(bool condition)
{
    if (!condition)
        abort();
}

struct Extracted {
    std::string data;
    uint64_t next = 0;
};

bool Collect(void *context, const uint8_t *bytes, size_t count, uint64_t offset, uint32_t total)
{
    Extracted *e = static_cast<Extracted *>(context);
    // Blocks arrive in order, never past the declared size.
    Check(offset == e->next && offset + count <= total);
    e->data.append(reinterpret_cast<const char *>(bytes), count);
    e->next += count;
    return true;
}

bool Name(void *context, const char *name)
{
    static_cast<std::vector<std::string> *>(context)->push_back(name);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The archive over a copy of exactly the input's size.
    std::vector<uint8_t> bytes(data, data + size);
    KXPayloadArchive *archive;
    if (!KXPayloadArchiveOpen(bytes.data(), uint32_t(bytes.size()), &archive))
        return 0;
    std::vector<std::string> names;
    Check(KXPayloadArchiveForEach(archive, Name, &names));
    Check(names.size() == archive->count);
    // Names are unique and each one line.
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    Check(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end());
    for (const std::string &name : names)
        Check(name.find('\n') == std::string::npos);
    for (const std::string &name : names) {
        KXPayloadEntryInfo info;
        Check(KXPayloadArchiveFind(archive, name.c_str(), &info));
        Extracted e;
        bool read = KXPayloadArchiveReadEntry(archive, name.c_str(), Collect, &e);
        if (read) {
            Check(e.data.size() == info.uncompressedSize);
            Check(crc32(0L, reinterpret_cast<const Bytef *>(e.data.data()), uInt(e.data.size())) == info.crc32);
        }
        uint8_t *loaded = nullptr;
        size_t loadedSize = 0;
        bool load = KXPayloadArchiveLoadEntry(archive, name.c_str(), &loaded, &loadedSize);
        Check(load == read);
        if (load) {
            Check(loadedSize == e.data.size() && std::memcmp(loaded, e.data.data(), loadedSize) == 0);
            std::free(loaded);
        }
    }
    KXPayloadArchiveFree(archive);
    return 0;
}
