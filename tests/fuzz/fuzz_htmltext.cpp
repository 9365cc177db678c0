// Reads arbitrary bytes as the HTML text of a field. Whatever the bytes,
// the reader builds a ring of at least one paragraph whose runs partition
// each paragraph's text, never reads past the input and keeps nesting
// bounded; what the writer makes of that ring reads back to the same HTML
// (see below for the one exception).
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

// Whether the HTML holds a numeric reference to a character 128-159.
bool HasC1Reference(const std::string &html)
{
    for (size_t at = html.find("&#"); at != std::string::npos; at = html.find("&#", at + 2)) {
        long n = std::strtol(html.c_str() + at + 2, nullptr, 10);
        if (n >= 128 && n <= 159)
            return true;
    }
    return false;
}

// The HTML written for a ring, read back from that HTML.
std::string Rewrite(const std::string &html)
{
    KXParagraph *ring = KXHtmlTextParse(nullptr, html.data(), uint32_t(html.size()));
    CheckRing(ring);
    std::string again;
    Check(KXHtmlTextFormat(nullptr, ring, 0, UINT32_MAX, false, again));
    KXParagraphRingDelete(ring);
    return again;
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
    // The writer's HTML is a fixed point of reading and writing, but for one
    // rule of the dialect: the references 128-159 read as Windows-1252
    // characters, so a control character 128-159 (written as its number)
    // reads back as another character; from there the HTML is fixed.
    std::string second = Rewrite(first);
    if (second != first) {
        Check(HasC1Reference(first));
        Check(Rewrite(second) == second);
    }
    return 0;
}
