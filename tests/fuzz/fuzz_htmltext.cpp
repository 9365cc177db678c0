// Reads arbitrary bytes as the HTML text of a field. Whatever the bytes,
// the reader builds a ring of at least one paragraph whose runs partition
// each paragraph's text, never reads past the input and keeps nesting
// bounded; what the writer makes of that ring reads back to the same HTML.
#include "foundation/fnd_names.h"
#include "script/scr_errorlist.h"
#include "tests/fuzz/fuzz_ring.h"
#include "text/formats/txt_htmltext.h"
#include "text/model/txt_paragraph.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    return KXNameTableInitialize() && KXErrorListsCreate() ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    KXParagraph *ring = KXHtmlTextParse(nullptr, reinterpret_cast<const char *>(data), uint32_t(size));
    KXFuzzCheckRing(ring);
    std::string first;
    KXFuzzCheck(KXHtmlTextFormat(nullptr, ring, 0, UINT32_MAX, false, first));
    KXParagraphRingDelete(ring);
    // The writer's HTML is a fixed point of reading and writing.
    KXParagraph *again = KXHtmlTextParse(nullptr, first.data(), uint32_t(first.size()));
    KXFuzzCheckRing(again);
    std::string second;
    KXFuzzCheck(KXHtmlTextFormat(nullptr, again, 0, UINT32_MAX, false, second));
    KXParagraphRingDelete(again);
    KXFuzzCheck(first == second);
    return 0;
}
