// Reads arbitrary bytes as an encoded value and as a stored array. Whatever
// the bytes, the readers answer a status, never crash, leak or take memory
// for more than the bytes hold; a decoded value encodes to bytes that
// decode again to a value of the same encoded size, and an array's count
// is always the number of its elements.
#include "foundation/fnd_names.h"
#include "foundation/fnd_stream.h"
#include "script/scr_hasharray.h"
#include "script/scr_variablevalue.h"
#include "services/svc_stream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

uint32_t CountElements(const KXHashArray &array)
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < array.bucketCount; i++)
        for (KXArrayElement *e = array.buckets[i]; e != nullptr; e = e->next)
            n++;
    return n;
}

void Check(bool condition)
{
    if (!condition)
        abort();
}

void CheckCounts(const KXVariableValue &value)
{
    const KXHashArray *array = value.GetArray();
    if (array == nullptr)
        return;
    Check(CountElements(*array) == array->count);
    for (uint32_t i = 0; i < array->bucketCount; i++)
        for (KXArrayElement *e = array->buckets[i]; e != nullptr; e = e->next)
            CheckCounts(e->value);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    return KXNameTableInitialize() ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 0xFFFFFFFFu)
        return 0;
    KXStringRef bytes(reinterpret_cast<const char *>(data), uint32_t(size));

    KXVariableValue decoded;
    if (decoded.Decode(bytes)) {
        CheckCounts(decoded);
        char *encoded;
        uint32_t length;
        Check(decoded.Encode(&encoded, &length));
        KXVariableValue again;
        Check(again.Decode(KXStringRef(encoded, length)));
        char *reencoded;
        uint32_t relength;
        Check(again.Encode(&reencoded, &relength));
        Check(relength == length);
        KXMemoryDeallocate(encoded);
        KXMemoryDeallocate(reencoded);
    }

    KXVariableValue stored;
    KXStream *stream = KXStreamOpenMemory(bytes);
    if (stream != nullptr) {
        stored.LoadArray(stream, false);
        // Whatever follows is merged into what was read.
        stored.LoadArray(stream, true);
        KXStreamClose(&stream);
        CheckCounts(stored);
        KXStream *out = KXStreamCreateMemoryWriter();
        if (out != nullptr) {
            Check(stored.SaveArray(out) == 0);
            char *saved;
            uint32_t length;
            KXStreamCloseTakeData(&out, &saved, &length);
            KXMemoryDeallocate(saved);
        }
    }
    return 0;
}
