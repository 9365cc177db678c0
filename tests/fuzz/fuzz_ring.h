// Checks the fuzz targets of the field text readers share: a failed check
// aborts, so that the fuzzer keeps the input.
#ifndef KX_TESTS_FUZZ_RING_H
#define KX_TESTS_FUZZ_RING_H

#include "text/model/txt_paragraph.h"
#include "text/model/txt_textrun.h"

#include <cstdint>
#include <cstdlib>

inline void KXFuzzCheck(bool condition)
{
    if (!condition)
        abort();
}

// A ring of at least one paragraph, each no longer than a record holds,
// whose runs cover its text in order without gap or overlap, UTF-16 runs
// on whole units.
inline void KXFuzzCheckRing(KXParagraph *ring)
{
    KXFuzzCheck(ring != nullptr);
    KXParagraph *paragraph = ring;
    do {
        KXFuzzCheck(paragraph->GetLength() <= KXparagraphmaxtext);
        uint32_t at = 0;
        KXTextRun *runs = paragraph->GetRuns();
        KXFuzzCheck(runs != nullptr);
        KXTextRun *run = runs;
        do {
            KXFuzzCheck(run->GetStart() == at);
            KXFuzzCheck(!run->IsUnicode() || run->GetLength() % 2 == 0);
            at = run->GetEnd();
            run = static_cast<KXTextRun *>(run->Next());
        } while (run != runs);
        KXFuzzCheck(at == paragraph->GetLength());
        paragraph = static_cast<KXParagraph *>(paragraph->Next());
    } while (paragraph != ring);
}

#endif
