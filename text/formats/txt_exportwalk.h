// The walk the text writers share: the paragraphs a range of a ring's
// characters touches, and in each the stretches of text one set of run
// attributes covers.
#ifndef KX_TEXT_EXPORTWALK_H
#define KX_TEXT_EXPORTWALK_H

#include "script/scr_workvalue.h"
#include "text/model/txt_paragraph.h"
#include "text/model/txt_textrun.h"
#include "text/txt_field.h"

#include <cstdint>
#include <string>

// Calls visit(paragraph, from, to, first, last) for each paragraph the
// characters [start, end) of a ring touch (every paragraph break counting
// one), with the bytes [from, to) of it in the range. An empty range
// inside a paragraph without attributes visits nothing.
template <typename Visit> void KXExportEachParagraph(KXParagraph *ring, uint32_t start, uint32_t end, Visit visit)
{
    if (ring == nullptr)
        return;
    uint32_t base = 0;
    KXParagraph *paragraph = ring;
    bool any = false;
    do {
        uint32_t count = paragraph->GetCharCount();
        if (base > end)
            break;
        if (start <= base + count) {
            uint32_t from = start > base ? start - base : 0;
            uint32_t to = end - base < count ? end - base : count;
            bool last = end <= base + count || paragraph->Next() == ring;
            if (!(last && !any && from == to && start == end && !paragraph->HasAttributes())) {
                visit(paragraph, KXParagraphCharToByte(paragraph, from), KXParagraphCharToByte(paragraph, to), !any,
                      last);
                any = true;
            }
            if (last)
                break;
        }
        base += count + 1;
        paragraph = static_cast<KXParagraph *>(paragraph->Next());
    } while (paragraph != ring);
}

// Calls piece(run, from, to) for each stretch of the bytes [from, to) of
// the paragraph that one set of attributes covers: following runs of one
// encoding and equal attributes join, empty runs are passed over.
template <typename Piece> void KXExportEachPiece(KXParagraph *paragraph, uint16_t from, uint16_t to, Piece piece)
{
    KXTextRun *runs = paragraph->GetRuns();
    if (runs == nullptr)
        return;
    KXTextRun *pending = nullptr;
    uint16_t start = 0, end = 0;
    KXTextRun *run = runs;
    do {
        uint32_t a = run->GetStart() > from ? run->GetStart() : from;
        uint32_t b = run->GetEnd() < to ? run->GetEnd() : to;
        if (a < b) {
            if (pending != nullptr && end == a && KXTextRun::SameAttributes(pending, run, true)) {
                end = uint16_t(b);
            } else {
                if (pending != nullptr)
                    piece(pending, start, end);
                pending = run;
                start = uint16_t(a);
                end = uint16_t(b);
            }
        }
        run = static_cast<KXTextRun *>(run->Next());
    } while (run != runs);
    if (pending != nullptr)
        piece(pending, start, end);
}

// A property of the field in force, as text (empty when it has none).
inline std::string KXExportFieldText(KXField *field, uint32_t property)
{
    KXWorkValue value;
    if (field->GetProp(0, property, value, true) != 1)
        return std::string();
    KXStringRef text = value.GetText();
    return std::string(text.data, text.length);
}

#endif
