// Reads arbitrary bytes as the RTF text of a field. Whatever the bytes, the
// reader builds a ring of at least one paragraph whose runs partition each
// paragraph's text, never reads past the input and keeps nesting bounded;
// the RTF the writer makes of that ring is well formed, and what it reads
// back to is written and read again with the same styles (compared as
// their HTML).
#include "foundation/fnd_names.h"
#include "script/scr_errorlist.h"
#include "text/formats/txt_htmltext.h"
#include "text/formats/txt_rtftext.h"
#include "text/model/txt_paragraph.h"
#include "text/model/txt_textrun.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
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
    KXParagraph *ring = KXRtfTextParse(nullptr, reinterpret_cast<const char *>(data), uint32_t(size), nullptr);
    CheckRing(ring);
    std::string first;
    Check(KXRtfTextFormat(nullptr, ring, 0, UINT32_MAX, first));
    KXParagraphRingDelete(ring);
    // What the writer makes is well formed, and writing what it reads
    // back gives RTF that reads back to the same styles.
    KXParagraph *rings[2] = {nullptr, nullptr};
    std::string html[2];
    std::string rtf = first;
    for (int i = 0; i < 2; i++) {
        bool wellFormed = false;
        rings[i] = KXRtfTextParse(nullptr, rtf.data(), uint32_t(rtf.size()), &wellFormed);
        Check(wellFormed);
        CheckRing(rings[i]);
        Check(KXHtmlTextFormat(nullptr, rings[i], 0, UINT32_MAX, false, html[i]));
        Check(KXRtfTextFormat(nullptr, rings[i], 0, UINT32_MAX, rtf));
        KXParagraphRingDelete(rings[i]);
    }
    Check(html[0] == html[1]);
    return 0;
}
