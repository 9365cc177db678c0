// Arbitrary bytes decoded by the PNG loader. The chunks' CRCs are made
// right before decoding, so that mutations reach the chunk readers instead
// of stopping at the first checksum.
#include "tests/fuzz/fuzz_image_reader.h"

#include <zlib.h>

#include <vector>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    KXFuzzImageLimits();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    size_t at = 8;
    while (at + 12 <= bytes.size()) {
        uint32_t length = uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 |
                          bytes[at + 3];
        if (length > bytes.size() - at - 12)
            break;
        uLong crc = crc32(0, bytes.data() + at + 4, uInt(length + 4));
        size_t end = at + 8 + length;
        bytes[end] = uint8_t(crc >> 24), bytes[end + 1] = uint8_t(crc >> 16);
        bytes[end + 2] = uint8_t(crc >> 8), bytes[end + 3] = uint8_t(crc);
        at = end + 4;
    }
    KXFuzzImageDecode(bytes.data(), bytes.size(), KXimageformatpng);
    return 0;
}
