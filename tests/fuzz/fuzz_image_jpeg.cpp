// Arbitrary bytes decoded by the JPEG loader.
#include "tests/fuzz/fuzz_image_reader.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    KXFuzzImageLimits();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KXFuzzImageDecode(data, size, KXimageformatjpeg);
    return 0;
}
