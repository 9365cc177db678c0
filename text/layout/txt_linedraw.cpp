// Drawing a laid-out line: the pieces of the runs it covers, left to
// right, each boxed piece told whether its frame begins or ends there, and
// stretches of flagged text underlined with a red dashed line.
#include "text/layout/txt_textdraw.h"

#include "graphics/draw/drw_context.h"
#include "text/model/txt_paragraph.h"
#include "text/model/txt_textrun.h"
#include "text/model/txt_textstyle.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace {

// One run's part of the line.
struct Piece {
    KXTextRun *run;
    uint16_t from, to;
    uint16_t frame;  // the box and threedbox bits of its style
};

int16_t Clamp16(double value)
{
    return int16_t(std::clamp<double>(value, INT16_MIN, INT16_MAX));
}

// The runs the line covers, empty ones left out.
void CollectPieces(KXParagraph *paragraph, uint16_t start, uint16_t end, uint16_t fieldStyle,
                   std::vector<Piece> &pieces)
{
    KXTextRun *runs = paragraph->GetRuns();
    if (runs == nullptr || start >= end)
        return;
    KXTextRun *run = runs->FindRunAt(start);
    while (run != nullptr && run->GetStart() < end) {
        if (run->GetLength() != 0) {
            uint16_t style = fieldStyle;
            run->GetTextStyle(&style);
            uint16_t from = std::max(run->GetStart(), start);
            uint16_t to = uint16_t(std::min<uint32_t>(run->GetEnd(), end));
            pieces.push_back(Piece{run, from, to, uint16_t(style & (KXtextstylebox | KXtextstylethreedbox))});
        }
        run = static_cast<KXTextRun *>(run->Next());
        if (run == runs)
            break;
    }
}

// Whether the neighbour draws the same kind of frame as the piece.
bool SameFrame(const std::vector<Piece> &pieces, size_t neighbour, bool exists, uint16_t frame)
{
    return exists && (pieces[neighbour].frame & frame) != 0;
}

// The red dashed underline of a flagged stretch; the text colour after.
void UnderlineFlagged(KXTextDrawState &state, float from, float to, int32_t baseline)
{
    KXDrawContext *context = state.context;
    const KXColor red = {0xFFFF0000u, 0xFF00, 0, 0};
    const uint8_t dashes[2] = {3, 2};
    context->SetForeground(red);
    context->SetFillStyle(kKXFillSolid, nullptr, 0, 0);
    context->SetQuality(1);
    context->SetLineAttributes(2, 1, 1, 0);
    context->SetDashes(0, dashes, 2);
    context->DrawLine(Clamp16(std::floor(from)), Clamp16(baseline + 1), Clamp16(std::ceil(to)),
                      Clamp16(baseline + 1));
    context->SetLineAttributes(0, 0, 1, 2);
    context->SetDashes(0, nullptr, 0);
    context->SetQuality(0);
    KXTextDrawSetTextColor(state);
}

}  // namespace

void KXLayoutLineDraw(KXTextDrawState &state, const KXLayoutLine &line, float x, int32_t baseline,
                      KXTextDrawRange selection)
{
    if (line.GetEnd() <= line.GetStart())
        return;
    std::vector<Piece> pieces;
    CollectPieces(line.GetParagraph(), line.GetStart(), line.GetEnd(), state.fieldStyle, pieces);
    float relX = 0;
    bool flagging = false;
    float flaggedFrom = 0;
    for (size_t i = 0; i < pieces.size(); i++) {
        const Piece &piece = pieces[i];
        uint8_t code = 0;
        if (piece.frame != 0) {
            if (!SameFrame(pieces, i - 1, i > 0, piece.frame))
                code |= 1;
            if (!SameFrame(pieces, i + 1, i + 1 < pieces.size(), piece.frame))
                code |= 2;
        }
        bool flagged = (piece.run->flags & KXrunflagflagged) != 0;
        if (flagged && !flagging) {
            flagging = true;
            flaggedFrom = x + relX;
        } else if (!flagged && flagging) {
            flagging = false;
            UnderlineFlagged(state, flaggedFrom, x + relX, baseline);
        }
        relX += KXTextRunDraw(state, piece.run, piece.from, piece.to, x + relX, relX, baseline, selection, code);
    }
    if (flagging)
        UnderlineFlagged(state, flaggedFrom, x + relX, baseline);
}
