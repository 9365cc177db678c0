// The walk the styled-text exports share: the paragraphs of a ring that a
// range of characters reaches, the stretches of each that one set of run
// attributes covers, and the values the field gives text that sets none.
#ifndef KX_TEXT_EXPORTWALK_H
#define KX_TEXT_EXPORTWALK_H

#include "text/model/txt_paragraph.h"
#include "text/model/txt_textrun.h"
#include "text/txt_field.h"

#include <cstdint>
#include <cstring>
#include <string>

// What the field's text shows where its paragraphs and runs set nothing.
struct KXFieldTextDefaults {
    std::string font;
    uint16_t size = 0;
    uint16_t style = 0;          // a style word, plain when the field reads none
    uint32_t color = 0;          // 0xRRGGBB of the foreColor in force
    std::string align;           // the field's textAlign
    uint32_t borderColor = 0;    // 0xRRGGBB
};
// Reads them from the field's properties in force; nothing for no field.
void KXFieldTextDefaultsRead(KXField *field, KXFieldTextDefaults &out);
// Reads the font, size and style alone, as the above does: what text that
// sets none is measured with.
void KXFieldTextFontRead(KXField *field, KXFieldTextDefaults &out);
// A property of the field in force, as text (empty when it has none).
std::string KXExportFieldText(KXField *field, uint32_t property);

// Whether a byte or unit of a run's text ends a line inside its paragraph.
inline bool KXExportIsLineBreak(const KXTextRun *run, const uint8_t *at)
{
    if (!run->IsUnicode())
        return *at == 11;
    uint16_t unit;
    memcpy(&unit, at, 2);
    return unit == 11;
}

// Calls piece(run, from, to) for each stretch of the bytes [from, to) of
// the paragraph that one set of run attributes covers: following runs of
// one encoding and equal attributes join, empty runs are passed over. With
// lineEnds a stretch also ends after each vertical tab.
template <typename Piece>
void KXExportEachPiece(KXParagraph *paragraph, uint16_t from, uint16_t to, bool lineEnds, Piece piece)
{
    // A paragraph read from a file without run records has its text but no
    // runs until first asked for it: asking for the text makes the run.
    const uint8_t *text = paragraph->GetText();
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
            if (lineEnds) {
                uint16_t unit = run->GetUnitSize();
                for (uint32_t at = a; at + unit <= b; at += unit) {
                    if (!KXExportIsLineBreak(run, text + at))
                        continue;
                    piece(run, start, uint16_t(at + unit));
                    start = uint16_t(at + unit);
                }
                if (start == end)
                    pending = nullptr;
            }
        }
        run = static_cast<KXTextRun *>(run->Next());
    } while (run != runs);
    if (pending != nullptr)
        piece(pending, start, end);
}

// Calls visit(paragraph, byteFrom, byteTo, first, last) for each paragraph
// that the characters [start, end) of the ring reach (every paragraph break
// counting one), with the bytes of the paragraph inside the range. An
// empty range inside a paragraph without attributes reaches nothing.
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

#endif
