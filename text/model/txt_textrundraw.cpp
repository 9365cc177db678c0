// Drawing a piece of a text run on its line: the characters in pieces split
// at tabs, each advanced exactly as the layout measured it, in the run's
// colour (its own, its link's, else the field's text colour) over its own
// background colour, with underline, strikeout and box frames; the part
// under the selection is drawn again in the selection's colour.
#include "text/layout/txt_textdraw.h"

#include "graphics/draw/drw_context.h"
#include "objects/obj_control.h"
#include "objects/obj_properties.h"
#include "objects/obj_stack.h"
#include "text/model/txt_paragraph.h"
#include "text/model/txt_textrun.h"
#include "text/model/txt_textstyle.h"
#include "text/txt_field.h"
#include "text/txt_font.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

const uint16_t kVerticalTab = 11;

// How the characters of one drawing look: the colour (none: the field's
// text colour) and whether the run's background colour fills behind them.
struct RunLook {
    bool hasColor = false;
    KXColor color;
    bool fillBackground = false;
    bool underline = false;
    bool strikeout = false;
};

int16_t Clamp16(double value)
{
    return int16_t(std::clamp<double>(value, INT16_MIN, INT16_MAX));
}

uint16_t ClampSize(double value)
{
    return uint16_t(std::clamp<double>(value, 0, UINT16_MAX));
}

// The link colour the run takes from its stack: visited, pressed or plain.
bool LinkColor(KXField *field, const KXTextRun *run, KXColor *color)
{
    KXStack *stack = field->GetStack();
    const KXLinkAttrs *attrs = stack != nullptr ? stack->GetLinkAttrs() : nullptr;
    if (attrs == nullptr)
        return false;
    if (run->flags & KXrunflaglinkvisited)
        *color = attrs->visitedColor;
    else if (run->flags & KXrunflaglinkpressed)
        *color = attrs->hiliteColor;
    else
        *color = attrs->color;
    return true;
}

bool LinksUnderlined(KXField *field)
{
    KXStack *stack = field->GetStack();
    const KXLinkAttrs *attrs = stack != nullptr ? stack->GetLinkAttrs() : nullptr;
    return attrs != nullptr && attrs->underline != 0;
}

void UseLook(KXTextDrawState &state, const RunLook &look)
{
    if (look.hasColor) {
        state.context->SetForeground(look.color);
        state.context->SetFillStyle(kKXFillSolid, nullptr, 0, 0);
    } else {
        KXTextDrawSetTextColor(state);
    }
}

// Whether selected text takes the field's back colour: always, except in
// the Macintosh look, where only a hilite equal to the text colour asks
// for it.
bool SelectionTakesBackColor(KXTextDrawState &state)
{
    if (KXlookandfeel != KXlookandfeelmacintosh)
        return true;
    KXField *field = state.field;
    return field->GetColorPixel(KXslothilite) == field->GetColorPixel(KXslotfore);
}

// Draws the characters [from, to) from x, tabs advancing to their stops
// as the measure advances them; answers the width. In a grid paragraph
// each piece between tabs is a cell's text, clipped where its column ends
// (the column rule before the next stop, the padding kept clear).
float DrawCharacters(KXTextDrawState &state, KXTextRun *run, KXFont *font, uint16_t from, uint16_t to, float x,
                     float relX, int32_t baseline, bool fillBackground)
{
    KXParagraph *paragraph = run->paragraph;
    const uint8_t *text = paragraph->GetText();
    uint16_t unit = run->GetUnitSize();
    if (to >= from + unit && run->IsChar(text + to - unit, kVerticalTab))
        to = uint16_t(to - unit);
    const KXGfxTransform identity = KXGfxTransformMakeIdentity();
    int16_t y = Clamp16(baseline);
    bool grid = paragraph->GetVGrid();
    float lineStart = x - relX;
    int32_t padding = grid ? paragraph->GetEffectivePadding() : 0;
    float width = 0;
    uint16_t piece = from;
    // One piece, pieceWidth wide, in a cell ending at cellEnd (from the
    // line's start).
    auto drawPiece = [&](uint16_t end, float pieceWidth, float cellEnd) {
        if (end > piece) {
            if (grid) {
                double left = std::floor(x + width) - padding, right = std::floor(lineStart + cellEnd) - padding - 1;
                state.context->Save();
                state.context->ClipToRect(KXRectangle{Clamp16(left), INT16_MIN / 2, ClampSize(right - left),
                                                      UINT16_MAX / 2});
            }
            state.context->DrawText(x + width, y, reinterpret_cast<const char *>(text + piece), uint16_t(end - piece),
                                    font, fillBackground, run->IsUnicode());
            if (grid)
                state.context->Restore();
        }
        width += pieceWidth;
    };
    for (uint16_t at = from; at < to; at = uint16_t(at + unit)) {
        if (!run->IsChar(text + at, '\t'))
            continue;
        float pieceWidth = KXFontMeasureTextExact(font, text + piece, uint32_t(at - piece), run->IsUnicode(), identity);
        float advance = state.measure->GetTabAdvance(paragraph, relX + width + pieceWidth, at);
        drawPiece(at, pieceWidth, relX + width + pieceWidth + advance);
        width += advance;
        piece = uint16_t(at + unit);
    }
    float pieceWidth = KXFontMeasureTextExact(font, text + piece, uint32_t(to - piece), run->IsUnicode(), identity);
    float cellEnd = grid ? relX + width + state.measure->GetTabAdvance(paragraph, relX + width, to) : 0;
    drawPiece(to, pieceWidth, cellEnd);
    return width;
}

// The characters with their underline and strikeout, once.
void DrawOnce(KXTextDrawState &state, KXTextRun *run, KXFont *font, uint16_t from, uint16_t to, float x, float relX,
              int32_t baseline, const RunLook &look)
{
    UseLook(state, look);
    float width = DrawCharacters(state, run, font, from, to, x, relX, baseline, look.fillBackground);
    int16_t left = Clamp16(std::floor(x));
    uint16_t span = ClampSize(std::ceil(x + width) - std::floor(x));
    if (look.underline && span != 0)
        state.context->FillRect(KXRectangle{left, Clamp16(baseline + 1), span, 1}, false);
    if (look.strikeout && span != 0)
        state.context->FillRect(KXRectangle{left, Clamp16(baseline - KXFontGetAscent(font) / 2), span, 1}, false);
}

// The frame of a boxed stretch around the run: the left edge only where
// the stretch begins, the right edge only where it ends.
void DrawBoxFrame(KXTextDrawState &state, KXFont *font, float x, float width, int32_t baseline, bool threeD,
                  uint8_t boxCode)
{
    int32_t ascent = KXFontGetAscent(font), descent = KXFontGetDescent(font);
    KXRectangle frame = {Clamp16(std::floor(x) - 1), Clamp16(baseline - ascent),
                         ClampSize(std::ceil(x + width) - std::floor(x) + 2), ClampSize(ascent + descent)};
    KXRectangle keep = frame;
    if ((boxCode & 1) == 0) {
        keep.x = int16_t(keep.x + 1);
        keep.width = uint16_t(std::max(0, keep.width - 1));
    }
    if ((boxCode & 2) == 0)
        keep.width = uint16_t(std::max(0, keep.width - 1));
    state.context->Save();
    state.context->ClipToRect(keep);
    if (threeD) {
        state.field->Draw3DBorder(state.context, frame, 0, 1);
    } else {
        state.field->SetForeground(state.context, KXslotborder, false, false);
        uint16_t width0, style, cap, join;
        state.context->GetLineAttributes(&width0, &style, &cap, &join);
        state.context->SetLineAttributes(1, 0, cap, join);
        state.context->DrawRect(frame, true);
        state.context->SetLineAttributes(width0, style, cap, join);
    }
    state.context->Restore();
}

// An image run's image centred on the middle of its place on the line:
// the image is drawn where it stands for the while, then put back.
void DrawImageRun(KXTextDrawState &state, KXTextRun *run, KXControl *image, float x, int32_t baseline)
{
    run->attributes->imageX = Clamp16(std::round(x));
    run->attributes->imageY = Clamp16(baseline);
    KXRectangle kept = image->rect;
    image->rect.x = Clamp16(std::round(x));
    image->rect.y = Clamp16(baseline - int32_t(kept.height));
    state.context->Save();
    image->Draw(state.context, image->rect, false, false);
    state.context->Restore();
    image->rect = kept;
}

}  // namespace

void KXTextDrawSetTextColor(KXTextDrawState &state)
{
    state.field->SetForeground(state.context, KXslotfore, false, false);
}

float KXTextRunDraw(KXTextDrawState &state, KXTextRun *run, uint16_t from, uint16_t to, float x, float relX,
                    int32_t baseline, KXTextDrawRange selection, uint8_t boxCode)
{
    float width = state.measure->MeasureRun(run, relX, from, to);
    KXObject *image = run->attributes != nullptr ? run->attributes->image : nullptr;
    if (image != nullptr && image->GetType() == KXobjecttypeimage && to > from) {
        int16_t shift = 0;
        run->GetTextShift(&shift);
        DrawImageRun(state, run, static_cast<KXControl *>(image), x, baseline + shift);
        return width;
    }
    KXFont *font = state.measure->FontOf(run);
    if (font == nullptr || to <= from)
        return width;
    int16_t shift = 0;
    if (run->GetTextShift(&shift))
        baseline += shift;
    uint16_t style = state.fieldStyle;
    run->GetTextStyle(&style);
    KXField *field = state.field;
    RunLook look;
    bool link = (style & KXtextstylelink) != 0;
    if (link)
        look.hasColor = LinkColor(field, run, &look.color);
    KXColor own;
    bool ownColor = run->GetTextColor(&own);
    if (ownColor) {
        look.hasColor = true;
        look.color = own;
    }
    KXColor background;
    if (run->GetBackgroundColor(&background)) {
        state.context->SetBackground(background);
        look.fillBackground = true;
    }
    look.underline = (style & KXtextstyleunderline) != 0 || (link && LinksUnderlined(field));
    look.strikeout = (style & KXtextstylestrikeout) != 0;

    uint16_t a = std::max(selection.start, from), b = std::min(selection.end, to);
    if (selection.IsEmpty() || a >= b) {
        DrawOnce(state, run, font, from, to, x, relX, baseline, look);
    } else {
        // The parts before and after the selection as they are, the
        // selected part in the selection's colour, each under its clip.
        float xa = x + state.measure->MeasureRun(run, relX, from, a);
        float xb = x + state.measure->MeasureRun(run, relX, from, b);
        int16_t left = Clamp16(std::round(xa)), right = Clamp16(std::round(xb));
        const int16_t top = INT16_MIN / 2;
        const uint16_t tall = UINT16_MAX / 2;
        KXRectangle before = {Clamp16(std::floor(x) - 2), top, ClampSize(left - (std::floor(x) - 2)), tall};
        KXRectangle inside = {left, top, ClampSize(right - left), tall};
        KXRectangle after = {right, top, ClampSize(std::ceil(x + width) + 2 - right), tall};
        RunLook selected = look;
        if (!ownColor && SelectionTakesBackColor(state)) {
            KXPattern *pattern;
            int16_t px, py;
            selected.hasColor = field->GetEffectiveColor(KXslotback, false, true, &selected.color, &pattern, &px,
                                                         &py, state.context, field);
        }
        const struct {
            KXRectangle clip;
            const RunLook *look;
        } parts[3] = {{before, &look}, {inside, &selected}, {after, &look}};
        for (const auto &part : parts) {
            if (part.clip.width == 0)
                continue;
            state.context->Save();
            state.context->ClipToRect(part.clip);
            DrawOnce(state, run, font, from, to, x, relX, baseline, *part.look);
            state.context->Restore();
        }
    }
    bool box = (style & KXtextstylebox) != 0, threeDBox = (style & KXtextstylethreedbox) != 0;
    if ((box || threeDBox) && !run->paragraph->GetVGrid())
        DrawBoxFrame(state, font, x, width, baseline, threeDBox, boxCode);
    if (look.fillBackground)
        state.context->SetBackground(state.context->GetBackgroundColor());
    KXTextDrawSetTextColor(state);
    KXName *linkText = run->GetLinkText();
    if (link && linkText != nullptr && state.context->GetType() == kKXDrawContextRecording)
        state.context->MarkNamedPoint(linkText->text, KXPoint{Clamp16(std::floor(x) - 1),
                                                             Clamp16(baseline - KXFontGetAscent(font))});
    return width;
}
