// Arbitrary bytes decoded by the loader of whatever format the sniffer finds.
#include "tests/fuzz/fuzz_image_reader.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    KXFuzzImageLimits();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KXFuzzImageDecode(data, size, 10);
    return 0;
}
