// Searching a field's text for the find command, and sorting its lines
// and items.
#include "text/txt_field.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_nativechars.h"
#include "objects/obj_stack.h"
#include "script/scr_sort.h"
#include "script/scr_variable.h"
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

}  // namespace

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
        out += KXUnicodeBytesToNative(p, run->GetLength());
    });
    return true;
}

namespace {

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
    uint32_t from = setFound && KXfoundfield == this ? uint32_t(foundStart) + foundLength : 0;
    return FindTextBetween(context, cardId, mode, text, from, UINT32_MAX, setFound);
}

bool KXField::FindTextBetween(const KXWorkValue &context, uint32_t cardId, uint16_t mode, const KXStringRef &text,
                              uint32_t from, uint32_t before, bool setFound)
{
    if ((flags & KXfieldflagdontsearch) != 0 || contentList == nullptr || text.length == 0 || from >= before)
        return false;
    // The card's record, or the field's own ring when it shows that record:
    // a search moving the current card over the others must not read the
    // shown card's text for them.
    KXParagraph *ring = PeekCardParagraphs(cardId);
    if (ring == nullptr)
        return false;
    bool caseless = context.caseSensitive == 0;
    uint32_t base = 0;
    std::string native;
    KXParagraph *paragraph = ring;
    do {
        if (!KXParagraphNativeText(paragraph, native))
            return false;
        uint32_t length = uint32_t(native.size());
        uint32_t start, end;
        if (base >= before)
            return false;
        if (base + length >= from &&
            KXFindInText(native, text, mode, caseless, from > base ? from - base : 0, &start, &end)) {
            if (base + start >= before)
                return false;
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

// ---- sorting -------------------------------------------------------------------------------

namespace {

// The card's record of a field's text: card 0 with sharedText, the
// current card for card 0.
KXCardContent *KXFieldCardRecord(KXField *field, uint32_t cardId)
{
    if (cardId == 0 && (field->flags & KXfieldflagsharedtext) == 0) {
        KXStack *stack = field->GetStack();
        if (stack != nullptr && stack->currentCard != nullptr)
            cardId = stack->currentCard->id;
    }
    return field->GetCardContent(cardId, false);
}

// The items of the field's text sorted as a text, the record then holding
// the sorted text.
bool KXFieldSortItems(KXWorkValue &context, KXField *field, uint32_t cardId, int32_t direction, int32_t kind,
                      KXExpression *key)
{
    KXWorkValue value(context);
    if (!field->ExportText(cardId, value) || !KXSortText(value, KXsortitems, direction, kind, key))
        return false;
    return field->SetText(cardId, value.GetText());
}

}  // namespace

bool KXField::Sort(KXWorkValue &context, uint32_t cardId, int32_t type, int32_t direction, int32_t kind,
                   KXExpression *key)
{
    KXCardContent *record = KXFieldCardRecord(this, cardId);
    if (record == nullptr)
        return true;
    // An open field shows the record's ring as its own.
    bool displayed = paragraphs != nullptr && record->PeekParagraphs() == paragraphs;
    KXParagraph *ring = record->GetParagraphs(this);
    if (ring == nullptr)
        return false;
    if (type == KXsortitems)
        return context.itemDelimiter == '\0' ||
               KXFieldSortItems(context, this, record->GetCardId(), direction, kind, key);
    // Lines: each paragraph is a record; an empty last one stays last.
    uint32_t count = 0;
    KXParagraph *paragraph = ring;
    do {
        count++;
        paragraph = static_cast<KXParagraph *>(paragraph->Next());
    } while (paragraph != ring);
    KXParagraph *last = static_cast<KXParagraph *>(ring->Prev());
    bool keepLast = count > 1 && last->GetLength() == 0;
    if (keepLast)
        count--;
    if (count < 2)
        return true;
    KXSortRecord *records = new (std::nothrow) KXSortRecord[count];
    KXParagraph **order = new (std::nothrow) KXParagraph *[count];
    if (records == nullptr || order == nullptr) {
        delete[] records;
        delete[] order;
        return false;
    }
    KXVariable *each = key != nullptr ? KXVariableFindGlobalByText("each") : nullptr;
    std::string text;
    bool ok = true;
    uint32_t made = 0;
    paragraph = ring;
    for (; made < count && ok; made++) {
        order[made] = paragraph;
        records[made].item.index = made;
        records[made].keyText = nullptr;
        ok = KXParagraphNativeText(paragraph, text) &&
             KXSortKeyMake(context, KXStringRef(text.data(), uint32_t(text.size())), kind, key, each, &records[made]);
        paragraph = static_cast<KXParagraph *>(paragraph->Next());
    }
    ok = ok && KXSortRecords(records, count, uint16_t(direction), uint16_t(kind));
    if (ok) {
        // The paragraphs are relinked in the sorted order.
        KXParagraph *head = ring;
        for (uint32_t i = 0; i < count; i++)
            order[i]->RemoveFrom(&head);
        KXParagraph *sorted = nullptr;
        for (uint32_t i = 0; i < count; i++)
            order[records[i].item.index]->AppendTo(&sorted);
        if (keepLast)
            last->RemoveFrom(&head)->AppendTo(&sorted);
        record->content.paragraphs = sorted;
        if (displayed) {
            ClearFound();
            paragraphs = topParagraph = sorted;
            cursorParagraph = selectionStartParagraph = selectionEndParagraph = nullptr;
        }
    }
    KXSortKeysFree(records, made);
    delete[] order;
    return ok;
}
