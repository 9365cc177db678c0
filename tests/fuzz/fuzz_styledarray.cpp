// Reads arbitrary bytes as an encoded script array and builds styled text
// from it. Whatever the array holds, the reader either refuses it or builds
// a ring of at least one paragraph whose runs partition each paragraph's
// text; the array the writer makes of that ring reads back to a ring the
// writer turns into the same array again (compared as encoded bytes), and
// into the same HTML.
#include "foundation/fnd_memory.h"
#include "foundation/fnd_names.h"
#include "script/scr_errorlist.h"
#include "script/scr_variablevalue.h"
#include "tests/fuzz/fuzz_ring.h"
#include "text/formats/txt_htmltext.h"
#include "text/formats/txt_styledarray.h"
#include "text/model/txt_paragraph.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// The encoded bytes of an array, empty when it cannot be encoded.
std::string EncodedBytes(const KXVariableValue &value)
{
    char *bytes = nullptr;
    uint32_t length = 0;
    KXFuzzCheck(value.Encode(&bytes, &length));
    std::string copy(bytes, length);
    KXMemoryDeallocate(bytes);
    return copy;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    return KXNameTableInitialize() && KXErrorListsCreate() ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    KXVariableValue input;
    if (!input.Decode(KXStringRef(reinterpret_cast<const char *>(data), uint32_t(size))))
        return 0;
    KXParagraph *ring = nullptr;
    uint8_t outcome = KXStyledArrayParse(nullptr, input, &ring);
    if (outcome != KXstyledarraydone) {
        KXFuzzCheck(ring == nullptr);
        return 0;
    }
    KXFuzzCheckRing(ring);
    KXVariableValue first;
    KXFuzzCheck(KXStyledArrayFormat(nullptr, ring, 0, UINT32_MAX, false, false, first));
    KXParagraphRingDelete(ring);
    // What the writer makes reads back, and writing that again gives the
    // same array and the same styles.
    KXVariableValue arrays[2];
    std::string html[2];
    KXVariableValue *from = &first;
    for (int i = 0; i < 2; i++) {
        KXParagraph *again = nullptr;
        KXFuzzCheck(KXStyledArrayParse(nullptr, *from, &again) == KXstyledarraydone);
        KXFuzzCheckRing(again);
        KXFuzzCheck(KXStyledArrayFormat(nullptr, again, 0, UINT32_MAX, false, false, arrays[i]));
        KXFuzzCheck(KXHtmlTextFormat(nullptr, again, 0, UINT32_MAX, false, html[i]));
        KXParagraphRingDelete(again);
        from = &arrays[i];
    }
    KXFuzzCheck(EncodedBytes(arrays[0]) == EncodedBytes(arrays[1]));
    KXFuzzCheck(html[0] == html[1]);
    return 0;
}
