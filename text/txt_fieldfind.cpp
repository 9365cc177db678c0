// Searching a field's text for the find command.
#include "text/txt_field.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_nativechars.h"
#include "objects/obj_stack.h"
#include "script/scr_workvalue.h"
#include "text/model/txt_paragraph.h"
#include "text/model/txt_textrun.h"
#include "text/txt_cardcontent.h"

#include <cstring>
#include <string>

namespace {

// Find modes.
enum : uint16_t {
    KXfindmodenormal = 1,
    KXfindmodewhole = 2,
    KXfindmodewords = 3,
    KXfindmodecharacters = 4,
    KXfindmodestring = 5,
};

// What separates words for the find command: white space (9-13, 32) and
// ASCII punctuation.
bool KXFindIsSeparator(char c)
{
    uint8_t u = uint8_t(c);
    return u == 32 || (u >= 9 && u <= 13) || (u >= 33 && u <= 47) || (u >= 58 && u <= 64) ||
           (u >= 91 && u <= 96) || (u >= 123 && u <= 126);
}

// The paragraph's text in native characters, one byte per character
// ("?" for a UTF-16 character the native set lacks).
bool KXParagraphNativeText(KXParagraph *paragraph, std::string &out)
{
    out.clear();
    const uint8_t *text = paragraph->GetText();
    KXTextRun *runs = paragraph->GetRuns();
    if (text == nullptr)
        return false;
    if (runs == nullptr) {
        out.assign(reinterpret_cast<const char *>(text), paragraph->GetLength());
        return true;
    }
    KXListNodeEach(runs, [&](KXTextRun *run) {
        const uint8_t *p = text + run->GetStart();
        if (!run->IsUnicode()) {
            out.append(reinterpret_cast<const char *>(p), run->GetLength());
            return;
        }
        for (uint32_t i = 0; i + 1 < run->GetLength(); i += 2) {
            uint16_t unit;
            memcpy(&unit, p + i, 2);
            uint8_t byte;
            out += KXUnicodeToNativeByte(unit, &byte) ? char(byte) : '?';
        }
    });
    return true;
}

// The first hit of needle in text at or after from that the mode accepts:
// its range in *start and *end. Mode 0 (any other mode) takes the first
// match as it is.
bool KXFindInText(const std::string &text, const KXStringRef &needle, uint16_t mode, bool caseless, uint32_t from,
                  uint32_t *start, uint32_t *end)
{
    uint32_t n = uint32_t(text.size());
    while (from < n) {
        uint32_t offset;
        if (!KXTextFind(KXStringRef(text.data() + from, n - from), needle, caseless, &offset))
            return false;
        uint32_t a = from + offset;
        uint32_t b = a + needle.length;
        bool begins = a == 0 || KXFindIsSeparator(text[a - 1]);
        bool ends = b == n || KXFindIsSeparator(text[b]);
        bool accepted;
        switch (mode) {
        case KXfindmodenormal:
            accepted = begins;
            // The found text runs to the end of the word the hit begins.
            while (accepted && b < n && !KXFindIsSeparator(text[b]))
                b++;
            break;
        case KXfindmodewhole:
        case KXfindmodewords:
            accepted = begins && ends;
            break;
        default:
            accepted = true;
            break;
        }
        if (accepted) {
            *start = a;
            *end = b;
            return true;
        }
        from = a + 1;
    }
    return false;
}

}  // namespace

void KXField::ClearFound()
{
    if (KXfoundfield != this)
        return;
    foundStart = 0;
    foundLength = 0;
    KXfoundfield = nullptr;
}

bool KXField::FindText(const KXWorkValue &context, uint32_t cardId, uint16_t mode, const KXStringRef &text,
                       bool setFound)
{
    if ((flags & KXfieldflagdontsearch) != 0 || contentList == nullptr || text.length == 0)
        return false;
    // An open field shows the current card's text in its own ring.
    KXStack *stack = GetStack();
    bool shown = openCount != 0 && paragraphs != nullptr && stack != nullptr && stack->currentCard != nullptr &&
                 (cardId == 0 || cardId == stack->currentCard->id);
    KXParagraph *ring = paragraphs;
    if (!shown) {
        KXCardContent *record = GetCardContent(cardId, false);
        ring = record != nullptr ? record->GetParagraphs(this) : nullptr;
    }
    if (ring == nullptr)
        return false;
    uint32_t from = setFound && KXfoundfield == this ? uint32_t(foundStart) + foundLength : 0;
    bool caseless = context.caseSensitive == 0;
    uint32_t base = 0;
    std::string native;
    KXParagraph *paragraph = ring;
    do {
        if (!KXParagraphNativeText(paragraph, native))
            return false;
        uint32_t length = uint32_t(native.size());
        uint32_t start, end;
        if (base + length >= from &&
            KXFindInText(native, text, mode, caseless, from > base ? from - base : 0, &start, &end)) {
            if (mode < KXfindmodenormal || mode > KXfindmodestring)
                return true;
            if (setFound) {
                if (KXfoundfield != nullptr && KXfoundfield != this)
                    KXfoundfield->ClearFound();
                foundStart = int32_t(base + start);
                foundLength = uint16_t(end - start > UINT16_MAX ? UINT16_MAX : end - start);
                KXfoundfield = this;
            }
            return true;
        }
        base += length + 1;
        paragraph = static_cast<KXParagraph *>(paragraph->Next());
    } while (paragraph != ring);
    return false;
}
