// Reads arbitrary bytes as the HTML text of a field. Whatever the bytes,
// the reader builds a ring of at least one paragraph whose runs partition
// each paragraph's text, never reads past the input and keeps nesting
// bounded; what the writer makes of that ring reads back to the same HTML.
#include "foundation/fnd_names.h"
#include "script/scr_errorlist.h"
#include "text/formats/txt_htmltext.h"
#include "text/model/txt_paragraph.h"
#include "text/model/txt_textrun.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Check(bool condition)
{
    if (!condition)
        abort();
}

// Every paragraph's runs cover its text in order, without gap or overlap.
void CheckRing(KXParagraph *ring)
{
    Check(ring != nullptr);
    KXParagraph *paragraph = ring;
    do {
        Check(paragraph->GetLength() <= KXparagraphmaxtext);
        uint32_t at = 0;
        KXTextRun *runs = paragraph->GetRuns();
        Check(runs != nullptr);
        KXTextRun *run = runs;
        do {
            Check(run->GetStart() == at);
            Check(!run->IsUnicode() || run->GetLength() % 2 == 0);
            at = run->GetEnd();
            run = static_cast<KXTextRun *>(run->Next());
        } while (run != runs);
        Check(at == paragraph->GetLength());
        paragraph = static_cast<KXParagraph *>(paragraph->Next());
    } while (paragraph != ring);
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
    KXParagraph *ring = KXHtmlTextParse(nullptr, reinterpret_cast<const char *>(data), uint32_t(size));
    CheckRing(ring);
    std::string first;
    Check(KXHtmlTextFormat(nullptr, ring, 0, UINT32_MAX, false, first));
    KXParagraphRingDelete(ring);
    // The writer's HTML is a fixed point of reading and writing.
    KXParagraph *again = KXHtmlTextParse(nullptr, first.data(), uint32_t(first.size()));
    CheckRing(again);
    std::string second;
    Check(KXHtmlTextFormat(nullptr, again, 0, UINT32_MAX, false, second));
    KXParagraphRingDelete(again);
    Check(first == second);
    return 0;
}
