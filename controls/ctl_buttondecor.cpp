// The parts of a button that vary by style and menu mode: the box and
// check of check boxes, the circle and dot of radio buttons, the frames
// and arrows of pulldown, option, combo box and cascade menus, the tab strip
// and pane of tabbed menus, and the rounded push face, outline and default
// ring of the Macintosh look. Each draws in the current look.
#include "controls/ctl_button.h"
#include "controls/ctl_buttondrawing.h"
#include "controls/ctl_buttonmenu.h"

#include "foundation/fnd_textcodec.h"
#include "graphics/draw/drw_context.h"
#include "media/med_image.h"
#include "objects/obj_properties.h"
#include "objects/obj_record.h"
#include "objects/obj_stack.h"
#include "platform/windows/win_theme.h"
#include "text/txt_font.h"

#include <algorithm>
#include <vector>

namespace {

// The darker grey of the Macintosh look.
const KXColor kMacGrey = {0xFF707070u, 0x7070, 0x7070, 0x7070, 7};

// Tests for any bit in common, so a mask of several bits passes when just one of them is set.
bool IsOn(uint32_t word, uint32_t bit)
{
    return (word & bit) != 0;
}

// Also puts the fill style back to solid. A stipple or pattern left by an earlier call would
// otherwise show through the plain colour.
void SetColor(KXDrawContext *context, const KXColor &color)
{
    context->SetForeground(color);
    context->SetFillStyle(kKXFillSolid, nullptr, 0, 0);
}

// Points given relative to an origin, as pairs.
std::vector<KXPoint> Relative(int32_t ox, int32_t oy, std::initializer_list<int32_t> xy)
{
    // With an origin of 0, 0 the pairs are absolute coordinates; the cascade arrow and the tab
    // panes use it that way. The sums are made in 32 bits and clamped as they become points.
    std::vector<KXPoint> points;
    // The second test in the loop condition drops an unpaired last value instead of reading past
    // the end of the list.
    for (auto it = xy.begin(); it != xy.end() && it + 1 != xy.end(); it += 2)
        points.push_back(KXPointClamped(ox + *it, oy + *(it + 1)));
    return points;
}

// The path is left open, so an outline that must close repeats its first point at the end, as
// DrawRoundOutline does.
void Polyline(KXDrawContext *context, const std::vector<KXPoint> &points)
{
    context->DrawLines(points.data(), uint16_t(points.size()), false);
}

// Whether the pointer pressed the button and is still inside it, the button
// not being selected for editing.
bool PressedInside(const KXButton &b)
{
    // The pressed bit alone is not enough: it can stay set after the pointer has been dragged off,
    // and the pressed look has to go away then.
    return IsOn(b.state, KXbuttonstatepressed) && KXRectangleContainsPoint(b.rect, b.pointerX, b.pointerY) &&
           !IsOn(b.state, KXobjectstateselected);
}

// Whether the button sets the slot's colour or pattern itself.
bool HasOwn(const KXButton &b, uint16_t slot)
{
    // Both lookups need somewhere to write the position, but just their result matters here.
    uint16_t position;
    return b.FindColor(slot, &position) || b.FindPattern(slot, &position);
}

// The inner fill of a check box or radio button: the own back colour, grey
// while pressed inside, else white.
void SetWellColor(KXButton &b, KXDrawContext *context)
{
    // An own back colour is tested first, so a button that sets one shows no grey in its well
    // while pressed.
    if (HasOwn(b, KXslotback))
        b.SetForeground(context, KXslotback, false, false);
    else if (PressedInside(b))
        SetColor(context, context->GetGray());
    else
        SetColor(context, context->GetWhite());
}

// One past the last column, so code that draws on the edge itself subtracts 1, as the tab panes
// do. A rectangle at x 10 with width 5 gives 15, and its last column is 14.
int32_t Right(const KXRectangle &r)
{
    return r.x + int32_t(r.width);
}

int32_t Bottom(const KXRectangle &r)
{
    return r.y + int32_t(r.height);
}

}  // namespace

// ---- check boxes and radio buttons ---------------------------------------------------------

void KXButton::GetThemeWidgetInfo(KXWidgetInfo &info)
{
    // The type chosen by DrawThemed is kept across the base call and put back afterwards, so the
    // widget drawn is the one asked for whatever the base class stores there.
    uint32_t type = info.type;
    KXControl::GetThemeWidgetInfo(info);
    info.type = type;
    bool hilited = IsOn(state, KXbuttonstatehilited), selected = IsOn(state, KXobjectstateselected);
    bool inside = KXRectangleContainsPoint(rect, pointerX, pointerY);
    // Disabled replaces pressed, pointer-over and focused, but the hilited bit is still added at
    // the end, so a disabled check box that is on keeps its mark.
    if (IsOn(flags, KXobjectflagdisabled)) {
        info.state = KXwidgetstatedisabled;
    } else {
        // For KXwidgetpushbutton the pressed state follows the hilite: a press without hilite is
        // left out here, and a hilite sets the bit below even with the pointer elsewhere. Other
        // types look pressed while the button is held with the pointer inside.
        info.state = IsOn(state, KXbuttonstatepressed) && inside && !selected &&
                             !(type == KXwidgetpushbutton && !hilited)
                         ? uint32_t(KXwidgetstatepressed)
                         : 0u;
        if (!selected && inside && mouseOver != 0)
            info.state |= KXwidgetstatemouseover;
        if (IsOn(state, KXobjectstatefocused))
            info.state |= KXwidgetstatefocused;
        if (type == KXwidgetpushbutton && hilited)
            info.state |= KXwidgetstatepressed;
    }
    if (hilited)
        info.state |= KXwidgetstatehilited;
}

// Draws widget `type` of the desktop theme over the rectangle; false when
// there is no theme or it does not draw that widget.
bool KXButton::DrawThemed(KXDrawContext *context, uint32_t type, uint32_t extraState, const KXRectangle &where)
{
    // Returning false tells the caller to draw the part itself in the current look, so nothing may
    // be drawn before this test.
    if (KXtheme == nullptr || !KXtheme->IsSupported(type))
        return false;
    KXWidgetInfo info{};
    info.type = type;
    GetThemeWidgetInfo(info);
    // Added after GetThemeWidgetInfo, because that method assigns the state afresh and would wipe
    // out bits set earlier.
    info.state |= extraState;
    KXtheme->DrawWidget(context, info, where);
    return true;
}

// Tries the theme first, then draws by look. With KXbuttonflagautoarm set, the theme is skipped
// and, outside the Motif look, so is the box: the check mark stands alone.
void KXButton::DrawCheckBox(KXDrawContext *context, const KXRectangle &body, bool selectedLook)
{
    // The box is centred on the body's height and placed one pixel lower. DrawRadioButton repeats
    // this sum for its themed mark, so a change here belongs there too.
    int32_t bx = body.x + leftMargin - 2, by = body.y + 1 + (int32_t(body.height) - KXbuttonchoicebox) / 2;
    bool hilited = IsOn(state, KXbuttonstatehilited), disabled = IsOn(flags, KXobjectflagdisabled);
    bool autoArm = IsOn(flags, KXbuttonflagautoarm);
    if (!autoArm &&
        DrawThemed(context, KXwidgetcheckbox, 0, KXRectangleClamped(bx, by, KXbuttonchoicebox, KXbuttonchoicebox)))
        return;
    if (KXlookandfeel == KXlookandfeelmotif) {
        // Motif draws no check mark. The on state shows in the hilited back colour and, with
        // KXbuttonflagthreed, in the kind of border as well.
        KXRectangle box = KXRectangleClamped(bx + 2, by - 1, KXbuttonchoicebox, KXbuttonchoicebox);
        if (IsOn(flags, KXbuttonflagthreed))
            Draw3DBorder(context, box, hilited ? 2 : 0, 2);
        else
            DrawBorder(context, box, 2);
        SetForeground(context, KXslotback, hilited, false);
        context->FillRect(KXRectangleInset(box, 2), false);
        return;
    }
    KXRectangle box = KXRectangleClamped(bx, by, KXbuttonchoicebox, KXbuttonchoicebox);
    if (KXlookandfeel == KXlookandfeelmacintosh && !autoArm) {
        KXRectangle inner = KXRectangleClamped(bx + 1, by + 1, 10, 10);
        // The disabled box is just a grey outline: the return comes before the fill and the check.
        if (disabled) {
            SetColor(context, context->GetGray());
            context->DrawRect(inner, true);
            return;
        }
        if (PressedInside(*this)) {
            SetColor(context, kMacGrey);
            context->FillRect(inner, false);
            Draw3DBorder(context, inner, 2, 1);
        } else {
            SetForeground(context, KXslotback, false, false);
            context->FillRect(inner, false);
            Draw3DBorder(context, inner, 0, 1);
        }
        // Three strokes side by side make the mark: black, then the shadow colour below it, then
        // the darker grey along the rising arm.
        if (hilited) {
            SetColor(context, context->GetBlack());
            Polyline(context, Relative(inner.x, inner.y, {1, 4, 4, 7, 11, 0, 10, 0, 4, 6, 2, 4}));
            SetForeground(context, KXslotshadow, false, false);
            Polyline(context, Relative(inner.x, inner.y, {2, 6, 4, 8, 5, 8, 12, 1}));
            SetColor(context, kMacGrey);
            context->DrawLine(KXCoordinateClamp(inner.x + 4), KXCoordinateClamp(inner.y + 8),
                              KXCoordinateClamp(inner.x + 11), KXCoordinateClamp(inner.y + 1));
        }
        // The frame comes last so that it lies over the check, whose upper end at x 11 and 12 runs
        // beyond the 10 pixel well.
        SetColor(context, context->GetBlack());
        context->DrawRect(KXRectangleInset(inner, -1), true);
        return;
    }
    KXRectangle inner = KXRectangleInset(box, 2);
    if (!autoArm) {
        Draw3DBorder(context, box, 2, 2);
        // A disabled box keeps its border but gets no fill, so whatever is already behind it stays
        // visible inside.
        if (!disabled) {
            SetWellColor(*this, context);
            context->FillRect(inner, false);
        }
    }
    if (!hilited)
        return;
    // White is used for an armed button drawn with the selected look; otherwise the check is
    // black.
    bool white = selectedLook && IsOn(state, KXbuttonstatearmed);
    SetColor(context, white ? context->GetWhite() : context->GetBlack());
    // The lower edge is the upper edge moved down by 3: 1,3 to 3,5 to 8,0 comes back as 8,3 to 3,8
    // to 1,6. That makes the check three pixels thick along its whole length.
    std::vector<KXPoint> check = Relative(inner.x, inner.y, {1, 3, 3, 5, 8, 0, 8, 3, 3, 8, 1, 6});
    context->FillPolygon(check.data(), uint16_t(check.size()));
}

// Follows the order of DrawCheckBox: theme, Motif, Macintosh, then the plain drawing. With
// KXbuttonflagautoarm set, the theme, the images and the ring are skipped, and outside the Motif
// look the dot is drawn alone.
void KXButton::DrawRadioButton(KXDrawContext *context, const KXRectangle &body, bool selectedLook)
{
    // X and T are the left and top of a 12 pixel ring. A body at y 0 with height 20 gives cy 10
    // and T 4, so the ring covers rows 4 to 15.
    int32_t X = body.x + leftMargin - 1, cy = body.y + int32_t(body.height) / 2, T = cy - 6;
    bool hilited = IsOn(state, KXbuttonstatehilited), disabled = IsOn(flags, KXobjectflagdisabled);
    bool autoArm = IsOn(flags, KXbuttonflagautoarm);
    // The theme's mark lies where the check box's would.
    int32_t bx = body.x + leftMargin - 2, by = body.y + 1 + (int32_t(body.height) - KXbuttonchoicebox) / 2;
    if (!autoArm && DrawThemed(context, KXwidgetradiobutton, 0,
                               KXRectangleClamped(bx, by, KXbuttonchoicebox, KXbuttonchoicebox)))
        return;
    if (KXlookandfeel == KXlookandfeelmotif) {
        // The Motif mark is a diamond around the centre line: first its face, then an upper and a
        // lower band over the face's edges.
        std::vector<KXPoint> diamond = Relative(X, cy, {1, -1, 7, -6, 13, -1, 7, 5});
        std::vector<KXPoint> upper = Relative(X, cy, {1, -1, 7, -6, 13, -1, 10, -1, 7, -3, 4, -1});
        std::vector<KXPoint> lower = Relative(X, cy, {13, -1, 7, 5, 1, -1, 4, -1, 7, 2, 10, -1});
        bool threeD = IsOn(flags, KXbuttonflagthreed);
        SetForeground(context, KXslotback, hilited, false);
        context->FillPolygon(diamond.data(), uint16_t(diamond.size()));
        // Without the three-dimensional flag both bands take the border colour, which gives a flat
        // outline instead of a lit and a shaded half.
        SetForeground(context, threeD ? KXslottop : KXslotborder, hilited, false);
        context->FillPolygon(upper.data(), uint16_t(upper.size()));
        SetForeground(context, threeD ? KXslotbottom : KXslotborder, hilited, false);
        context->FillPolygon(lower.data(), uint16_t(lower.size()));
        return;
    }
    bool macintosh = KXlookandfeel == KXlookandfeelmacintosh;
    if (macintosh && !autoArm && !disabled) {
        // One of the four built-in radio images: on when hilited, the
        // pressed form while pressed inside.
        KXImage *image = KXButtonBuiltinRadioIcon(hilited, PressedInside(*this));
        if (image != nullptr)
            image->DrawCentered(context, KXCoordinateClamp(X + 5), KXCoordinateClamp(cy), false);
        // Returns even when there is no image, so the arcs and the dot are never put in its place.
        return;
    }
    if (!autoArm) {
        // The outer arcs: shaded above, lit below, and the dark inner arc.
        if (macintosh)
            SetColor(context, context->GetGray());
        else
            SetForeground(context, KXslotbottom, false, false);
        Polyline(context, Relative(X, T, {1, 9, 1, 8, 0, 7, 0, 4, 1, 3, 1, 2, 2, 1, 3, 1, 4, 0, 7, 0, 8, 1, 9, 1}));
        if (!macintosh)
            SetForeground(context, KXslottop, false, false);
        Polyline(context,
                 Relative(X, T, {2, 10, 3, 10, 4, 11, 7, 11, 8, 10, 9, 10, 10, 9, 10, 8, 11, 7, 11, 4, 10, 3, 10, 2}));
        if (!macintosh)
            SetColor(context, context->GetBlack());
        Polyline(context, Relative(X, T, {2, 8, 1, 7, 1, 4, 2, 3, 2, 2, 3, 2, 4, 1, 7, 1, 8, 2, 9, 2}));
        // Just the disabled Macintosh button gets this far, because the enabled one was drawn from
        // an image above. It ends as a grey ring without well or dot.
        if (macintosh)
            return;
        if (!disabled) {
            // The well's path is filled and then stroked in the same colour, so that its edge
            // pixels are covered as well as its interior.
            std::vector<KXPoint> well = Relative(X, T, {2, 7, 2, 4, 4, 2, 7, 2, 9, 4, 9, 7, 7, 9, 4, 9, 2, 7});
            SetWellColor(*this, context);
            context->FillPolygon(well.data(), uint16_t(well.size()));
            context->DrawLines(well.data(), uint16_t(well.size()), false);
        }
    }
    if (!hilited)
        return;
    // The button's own hilite colour comes first, even when the button is disabled or armed.
    if (HasOwn(*this, KXslothilite))
        SetForeground(context, KXslothilite, false, false);
    else if (disabled)
        SetForeground(context, KXslotbottom, false, false);
    else if (selectedLook && IsOn(state, KXbuttonstatearmed))
        SetColor(context, context->GetWhite());
    else
        SetColor(context, context->GetBlack());
    // A 4 by 2 and a 2 by 4 bar cross to form a 4 by 4 dot without its corners. It covers columns
    // X + 4 to X + 7, the middle of a ring that runs from X to X + 11.
    const KXRectangle dot[2] = {KXRectangleClamped(X + 4, T + 5, 4, 2), KXRectangleClamped(X + 5, T + 4, 2, 4)};
    context->FillRects(dot, 2);
}

// ---- menu frames and arrows ----------------------------------------------------------------

void KXButton::DrawPulldownFrame(KXDrawContext *context, const KXRectangle &body)
{
    if (borderWidth != 0)
        Draw3DBorder(context, body, 0, borderWidth);
}

void KXButton::DrawCascadeArrow(KXDrawContext *context, const KXRectangle &body)
{
    int32_t right = Right(body), cy = body.y + int32_t(body.height) / 2;
    // Outside Motif the arrow is a small solid triangle in whatever foreground colour the caller
    // has set; no colour is chosen here and no border is drawn.
    if (KXlookandfeel != KXlookandfeelmotif) {
        std::vector<KXPoint> arrow = Relative(0, 0, {right - 9, cy, right - 13, cy + 4, right - 13, cy - 4});
        context->FillPolygon(arrow.data(), 3);
        return;
    }
    int32_t h = body.height;
    // The arrow scales with the body's height. With height 24, y 0 and right edge 100, tip is 93,
    // base 84, cy 12, top 8 and bottom 16.
    int32_t tip = right - h / 4 - 1, base = tip - h / 2 + 3;
    int32_t top = cy - h / 4 + 2, bottom = cy + h / 4 - 2;
    bool lit = IsOn(state, KXbuttonstatearmed) || IsOn(state, KXobjectstatefocused);
    // The face is filled just when the item is armed or focused; otherwise the arrow is an outline
    // and the background shows inside.
    if (lit) {
        std::vector<KXPoint> face = Relative(0, 0, {tip, cy, base, bottom, base, top});
        SetForeground(context, KXslothilite, false, false);
        context->FillPolygon(face.data(), 3);
    }
    // Each pass one pixel smaller, for the border's width.
    for (int32_t i = 0; i < int32_t(borderWidth) && base + i < tip - 2 * i && top + i < bottom - i; i++) {
        SetForeground(context, KXslottop, lit, false);
        // The left and upper sides take the top colour, the lower side the bottom colour, so the
        // triangle appears lit from above.
        Polyline(context, Relative(0, 0, {base + i, bottom - i, base + i, top + i, tip - 2 * i, cy}));
        SetForeground(context, KXslotbottom, lit, false);
        Polyline(context, Relative(0, 0, {tip - 2 * i, cy, base + i, bottom - i}));
    }
    if (IsOn(flags, KXbuttonflagshowborder))
        Draw3DBorder(context, body, 0, borderWidth);
}

// Draws the frame and the indicator at its right end, and leaves in labelArea the part of the
// button that remains for the label. The area starts from the full rect, not from body.
void KXButton::DrawOptionFrame(KXDrawContext *context, const KXRectangle &body, KXRectangle *labelArea)
{
    *labelArea = rect;
    if (DrawThemed(context, KXwidgetcombo, 0, rect)) {
        // The theme's button takes the right end.
        labelArea->width = uint16_t(std::max<int32_t>(0, int32_t(labelArea->width) - KXtheme->GetMetric(KXthememetriccomboarrow)));
    } else if (KXlookandfeel == KXlookandfeelmotif) {
        // The indicator is 8 pixels high and centred on the body: a height of 24 puts it 8 pixels
        // down.
        KXRectangle indicator = KXRectangleClamped(Right(body) - borderWidth - 16, body.y + (int32_t(body.height) - 8) / 2,
                                             KXbuttonoptionindicator, 8);
        if (IsOn(flags, KXbuttonflagthreed)) {
            Draw3DBorder(context, indicator, 0, 2);
            Draw3DBorder(context, body, 0, borderWidth);
        } else {
            DrawBorder(context, indicator, 2);
            DrawBorder(context, body, borderWidth);
        }
        // The sum is made signed and stopped at 0, because the width is an unsigned 16 bit value.
        // A width of 20 less 25 and a border of 2 would be -7 and wrap to a huge width.
        labelArea->width = uint16_t(std::max<int32_t>(0, int32_t(labelArea->width) - 25 - borderWidth));
    } else if (KXlookandfeel == KXlookandfeelmacintosh) {
        KXRectangle inner = KXRectangleInset(body, 1);
        // The face and the arrow square share the inner area without a gap. A body of 100 by 22
        // gives an inner area of 98 by 20, a face 78 wide and a square 20 wide.
        KXRectangle face = KXRectangleClamped(inner.x, inner.y, int32_t(inner.width) - inner.height, inner.height);
        if (!IsOn(flags, KXobjectflagdisabled))
            Draw3DBorder(context, face, IsMenuOpen() ? 2 : 0, 1);
        // Drawn after the face's border so that the rounded outline ends up on top. It also sets
        // the foreground colour, so later steps must choose their own.
        DrawRoundOutline(context, body);
        KXRectangle square = KXRectangleClamped(Right(inner) - inner.height, inner.y, inner.height, inner.height);
        DrawStepperArrows(context, KXRectangleInset(square, 1));
        labelArea->width = uint16_t(std::max<int32_t>(0, int32_t(labelArea->width) - rect.height));
    } else {
        // The remaining looks share the combo box's frame, which first tries the theme's editable
        // combo box.
        DrawComboFrame(context, body);
        // The width loses 4 because x moves right by 4 below; the label then still ends one button
        // height short of the right edge, where the arrow begins.
        labelArea->width = uint16_t(std::max<int32_t>(0, int32_t(labelArea->width) - 4 - rect.height));
        labelArea->x = KXCoordinateClamp(labelArea->x + 4);
    }
}

// Splits the body into a field and, at its right end, a square arrow button as wide as the body is
// high. DrawOptionFrame relies on that size when it narrows the label.
void KXButton::DrawComboFrame(KXDrawContext *context, const KXRectangle &body)
{
    int32_t h = body.height, right = Right(body), bw = borderWidth;
    bool hilited = IsOn(state, KXbuttonstatehilited);
    if (DrawThemed(context, KXwidgetcomboeditable, 0, body)) {
        // The theme's combo box, field frame and button.
    } else if (KXlookandfeel == KXlookandfeelmotif) {
        // The square behind the arrow is filled first, and the border around the whole body comes
        // last so that the fill cannot cover it.
        SetForeground(context, KXslotback, false, false);
        context->FillRect(KXRectangleClamped(right - h, body.y, h, h), false);
        DrawArrow(context, KXCoordinateClamp(right - h + bw), KXCoordinateClamp(body.y + 2 * bw + 1),
                  KXExtentClamp(h - 2 * bw - 6), KXarrowdown, hilited, true);
        Draw3DBorder(context, body, 2, borderWidth);
    } else if (KXlookandfeel == KXlookandfeelmacintosh) {
        // The field stops two pixels before the square: with width 100 and height 22 it is 76 wide
        // and the square starts at 78.
        DrawBorder(context, KXRectangleClamped(body.x, body.y, int32_t(body.width) - 2 - h, h), 1);
        KXRectangle square = KXRectangleClamped(right - h, body.y, h, h);
        // An open menu switches the square to the hilited form of the back colour.
        SetForeground(context, KXslotback, IsMenuOpen(), false);
        context->FillRect(square, false);
        DrawRoundOutline(context, square);
        DrawStepperArrows(context, KXRectangleInset(square, 2));
    } else {
        DrawArrow(context, KXCoordinateClamp(right - h + bw), KXCoordinateClamp(body.y + bw),
                  KXExtentClamp(h - 2 * bw), KXarrowdown, hilited, true);
        Draw3DBorder(context, body, 2, borderWidth);
    }
}

// ---- the Macintosh look's push face, outlines and stepper --------------------------------

void KXButton::DrawPushFace(KXDrawContext *context, const KXRectangle &body)
{
    // The style is a number held under a mask, not a single bit, so the masked value is compared
    // whole.
    uint32_t type = (flags & KXbuttonflagstylemask) == KXbuttonstylerectangle ? KXwidgetrectbutton : KXwidgetpushbutton;
    if (DrawThemed(context, type, IsOn(state, KXbuttonstatedrawndefault) ? uint32_t(KXwidgetstatedefault) : 0u, body))
        return;
    // The outline is all that a disabled button gets; the shading below is for enabled ones.
    DrawRoundOutline(context, body);
    if (IsOn(flags, KXobjectflagdisabled))
        return;
    bool hilited = IsOn(state, KXbuttonstatehilited);
    int32_t x = body.x, y = body.y, w = body.width, h = body.height;
    // Hilited and normal faces swap the colours of the two lower right edges, and the hilited one
    // has no light upper left edge, so the face appears pushed in.
    if (hilited)
        SetColor(context, kMacGrey);
    else
        SetForeground(context, KXslotbottom, false, false);
    // The inner shade lies two pixels in from the edge, the outer one below it one pixel in. With
    // height 20 they run along rows 17 and 18, inside the outline on row 19.
    Polyline(context, Relative(x, y, {1, h - 3, w - 4, h - 3, w - 4, h - 4, w - 3, h - 4, w - 3, 1}));
    if (!hilited) {
        SetForeground(context, KXslottop, false, false);
        // The step to 3, 3 and back lights one more pixel inside the upper left corner before the
        // line goes on along the top.
        Polyline(context, Relative(x, y, {2, h - 3, 2, 2, 3, 3, 2, 2, w - 3, 2}));
    }
    if (hilited)
        SetForeground(context, KXslotbottom, false, false);
    else
        SetColor(context, kMacGrey);
    Polyline(context, Relative(x, y, {2, h - 2, w - 3, h - 2, w - 3, h - 3, w - 2, h - 3, w - 2, 2}));
}

// A rectangle with each corner cut by a two pixel diagonal: at width 60 the top edge ends at 57, 0
// and the right edge starts at 59, 2. It sets its own colour, grey when disabled.
void KXButton::DrawRoundOutline(KXDrawContext *context, const KXRectangle &r)
{
    int32_t w = r.width, h = r.height;
    SetColor(context, IsOn(flags, KXobjectflagdisabled) ? context->GetGray() : context->GetBlack());
    Polyline(context, Relative(r.x, r.y,
                               {2, 0, w - 3, 0, w - 1, 2, w - 1, h - 3, w - 3, h - 1, 2, h - 1, 0, h - 3, 0, 2, 2, 0}));
}

// The outer ring has corners cut by three pixels, one more than DrawRoundOutline, so that it fits
// around a push face. The bands inside it are left out when the button is disabled.
void KXButton::DrawRoundDefaultRing(KXDrawContext *context, const KXRectangle &r)
{
    int32_t w = r.width, h = r.height;
    bool disabled = IsOn(flags, KXobjectflagdisabled);
    SetColor(context, disabled ? context->GetGray() : context->GetBlack());
    Polyline(context, Relative(r.x, r.y,
                               {3, 0, w - 4, 0, w - 1, 3, w - 1, h - 4, w - 4, h - 1, 3, h - 1, 0, h - 4, 0, 3, 3, 0}));
    if (disabled)
        return;
    // Two pixels inside, each corner cut by a two-step stair.
    int32_t a = 2, b = 2, rt = w - 3, bt = h - 3;
    // With width 40, rt is 37 and the top edge runs from 4 to 35. The first point is not repeated,
    // so the call below is given true where the open paths pass false.
    std::vector<KXPoint> contour =
        Relative(r.x, r.y,
                 {a,      b + 2,  a + 1,  b + 2,  a + 1,  b + 1,  a + 2,  b + 1,  a + 2,  b,      rt - 2, b,
                  rt - 2, b + 1,  rt - 1, b + 1,  rt - 1, b + 2,  rt,     b + 2,  rt,     bt - 2, rt - 1, bt - 2,
                  rt - 1, bt - 1, rt - 2, bt - 1, rt - 2, bt,     a + 2,  bt,     a + 2,  bt - 1, a + 1,  bt - 1,
                  a + 1,  bt - 2, a,      bt - 2});
    SetForeground(context, KXslotbottom, false, false);
    context->DrawLines(contour.data(), uint16_t(contour.size()), true);
    SetColor(context, kMacGrey);
    // This darker line fills the one pixel between the outer ring and the contour along the bottom
    // and right sides.
    Polyline(context, Relative(r.x, r.y, {3, h - 2, w - 4, h - 2, w - 2, h - 4, w - 2, 3}));
}

// Draws up to one pixel outside r: the shade at y + h and x + w, and the separator and upper arrow
// from y - 1. Callers therefore inset the square before passing it.
void KXButton::DrawStepperArrows(KXDrawContext *context, const KXRectangle &r)
{
    int32_t x = r.x, y = r.y, w = r.width, h = r.height;
    bool open = IsMenuOpen();
    if (!IsOn(flags, KXobjectflagdisabled)) {
        Draw3DBorder(context, r, open ? 2 : 0, 1);
        SetColor(context, kMacGrey);
        Polyline(context, Relative(x, y, {0, h, w - 1, h, w - 1, h - 1, w, h - 1, w, 0}));
    } else {
        // The disabled form has no raised border; a grey line down the left side separates the
        // arrows from the label.
        SetColor(context, context->GetGray());
        context->DrawLine(KXCoordinateClamp(x), KXCoordinateClamp(y - 1), KXCoordinateClamp(x),
                          KXCoordinateClamp(y + h));
    }
    // Both arrows are sized from the width alone, so r is expected to be square. With width 16
    // each starts 2 pixels in and has extent 12, the upper at y - 1 and the lower at y + 5.
    DrawArrow(context, KXCoordinateClamp(x + w / 8), KXCoordinateClamp(y - 1),
              KXExtentClamp(w - w / 4), KXarrowup, open, false);
    DrawArrow(context, KXCoordinateClamp(x + w / 8), KXCoordinateClamp(y + w / 4 + 1),
              KXExtentClamp(w - w / 4), KXarrowdown, open, false);
}

// ---- tabs ----------------------------------------------------------------------------------

namespace {

// One tab of a tabbed button: its text (without a leading "(") in the
// button's text form, whether it is disabled, and its text's width.
struct KXTab {
    // Borrowed, not owned: it refers to the button's menu text, so a tab must not be kept after
    // that text changes.
    const char *text;
    // Counted in bytes, also for two-byte text.
    uint32_t bytes;
    bool disabled;
    int32_t textWidth;
};

// Gives one tab per line of the menu text, in order, so that a tab's index matches menuHistory
// less one. Without menu text, or when splitting fails, the list is empty.
std::vector<KXTab> SplitTabs(KXButton &b)
{
    std::vector<KXTab> tabs;
    KXLineRange *lines = nullptr;
    uint16_t count = 0;
    bool wide = b.TextsAreUnicode();
    if (b.menuText == nullptr || !KXTextSplitLines(b.menuText, b.menuTextLength, &lines, &count, wide)) {
        // Deleting a null pointer does nothing, so this covers both a split that never ran and one
        // that failed after allocating.
        delete[] lines;
        return tabs;
    }
    KXStack *stack = b.GetStack();
    // A button outside a stack is measured with the identity transform.
    KXGfxTransform device = stack != nullptr ? stack->GetDeviceTransform() : KXGfxTransformMakeIdentity();
    uint32_t unit = wide ? 2 : 1;
    for (uint16_t i = 0; i < count; i++) {
        // The line's length is in characters of the text form and is multiplied by their size: 5
        // characters are 10 bytes when wide.
        KXTab tab = {lines[i].start, uint32_t(lines[i].length) * unit, false, 0};
        // In wide text the low byte comes first, so the parenthesis is the byte '(' followed by 0.
        // Testing the first byte alone would also match other characters with that low byte.
        bool paren = tab.bytes >= unit && tab.text[0] == '(' && (!wide || tab.text[1] == 0);
        if (paren) {
            tab.text += unit;
            tab.bytes -= unit;
            tab.disabled = true;
        }
        // Without a font the width stays 0, and the tab is still kept so that the numbering holds.
        if (b.font != nullptr)
            tab.textWidth = KXFontMeasureText(b.font, tab.text, tab.bytes, wide, device);
        tabs.push_back(tab);
    }
    delete[] lines;
    return tabs;
}

// A tab's text in the fore colour, or in the look's disabled form.
void DrawTabText(KXButton &b, KXDrawContext *context, const KXTab &tab, int32_t x, int32_t y, bool disabled)
{
    if (b.font == nullptr)
        return;
    // The limit is even, so cutting an overlong wide text does not split a two-byte character.
    uint16_t length = uint16_t(std::min<uint32_t>(tab.bytes, 0xFFFE));
    bool wide = b.TextsAreUnicode();
    if (!disabled) {
        b.SetForeground(context, KXslotfore, false, false);
    } else if (KXlookandfeel == KXlookandfeelmotif) {
        b.SetForeground(context, KXslotfore, false, false);
        context->SetFillStyle(kKXFillStippled, nullptr, 0, 0);
    } else if (KXlookandfeel == KXlookandfeelmacintosh) {
        SetColor(context, context->GetGray());
    } else {
        // The embossed form: a light copy one pixel right and down goes first, then the darker
        // text over it. In the other order the light copy would cover the dark one.
        b.SetForeground(context, KXslottop, false, false);
        context->DrawText(float(KXCoordinateClamp(x + 1)), KXCoordinateClamp(y + 1), tab.text, length, b.font,
                          false, wide);
        b.SetForeground(context, KXslotbottom, false, false);
    }
    context->DrawText(float(KXCoordinateClamp(x)), KXCoordinateClamp(y), tab.text, length, b.font, false, wide);
    // Undoes the Motif stipple, which would otherwise carry over into the next thing drawn.
    context->SetFillStyle(kKXFillSolid, nullptr, 0, 0);
}

// The tab pressed while the pointer is still over it, in the look whose
// tabs switch on release; -1 otherwise.
int32_t PressedTab(KXButton &b)
{
    if (KXlookandfeel != KXlookandfeelmacintosh || !IsOn(b.state, KXbuttonstatepressed) || KXpressedtab < 0)
        return -1;
    // The hit test is run again with the current pointer, so the pressed look disappears when the
    // pointer slides off the tab and returns when it comes back.
    return KXButtonTabHitTest(&b, b.rect.x + 2) == KXpressedtab ? KXpressedtab : -1;
}

// Windows 95 and Motif tabs: square tabs side by side, the selected one
// larger and joined to the pane below.
void DrawSquareTabs(KXButton &b, KXDrawContext *context, const KXRectangle &body, const std::vector<KXTab> &tabs,
                    int32_t H, int32_t baseline)
{
    // menuHistory counts from 1, so 0 becomes -1 and matches no tab.
    int32_t selected = int32_t(b.menuHistory) - 1, y = body.y;
    bool ownShadow = HasOwn(b, KXslotshadow);
    int32_t x = body.x + 2, selectedX = -1, selectedWidth = 0;
    for (size_t i = 0; i < tabs.size(); i++) {
        // The text starts 8 pixels in, which leaves 4 after it: a text 48 wide makes a tab 60
        // wide.
        int32_t width = tabs[i].textWidth + 12;
        bool isSelected = int32_t(i) == selected;
        bool disabled = tabs[i].disabled || IsOn(b.flags, KXobjectflagdisabled);
        if (isSelected) {
            selectedX = x;
            selectedWidth = width;
            b.SetForeground(context, KXslotback, false, false);
            // Wider and taller than the tab itself, so it covers the edge of the tab before it and
            // reaches down over the line where the pane begins.
            context->FillRect(KXRectangleClamped(x + 1, y + 1, width + 4, H + 2), false);
            b.SetForeground(context, KXslottop, false, false);
            Polyline(context, Relative(x, y, {0, H, 0, 2, 2, 0, width, 0}));
            b.SetForeground(context, KXslotbottom, false, false);
            Polyline(context, Relative(x, y, {width + 1, 2, width + 1, H}));
            SetColor(context, context->GetBlack());
            Polyline(context, Relative(x, y, {width + 1, 1, width + 2, 2, width + 2, H}));
            DrawTabText(b, context, tabs[i], x + 8, baseline, disabled);
        } else {
            b.SetForeground(context, ownShadow ? KXslotshadow : KXslotback, false, false);
            context->FillRect(KXRectangleClamped(x + 3, y + 2, width - 5, H - 3), false);
            b.SetForeground(context, KXslottop, false, false);
            // The tab just after the selected one has no left edge, since the selected tab's right
            // side already stands there.
            if (int32_t(i) == selected + 1)
                Polyline(context, Relative(x, y, {3, 3, 4, 2, width - 1, 2}));
            else
                Polyline(context, Relative(x, y, {2, H - 1, 2, 4, 4, 2, width - 1, 2}));
            // Likewise the tab just before the selected one has no right edge.
            if (int32_t(i) + 1 != selected) {
                b.SetForeground(context, KXslotbottom, false, false);
                Polyline(context, Relative(x, y, {width, 4, width, H - 1}));
                SetColor(context, context->GetBlack());
                Polyline(context, Relative(x, y, {width, 3, width + 1, 4, width + 1, H - 1}));
            }
            // Unselected tabs start two pixels lower, and their text moves down with them.
            DrawTabText(b, context, tabs[i], x + 8, baseline + 2, disabled);
        }
        x += width;
    }
    // The pane: lit left and top edges, the top open under the selected
    // tab; shaded inner and black outer right and bottom edges.
    int32_t left = body.x, top = body.y + H, right = Right(body) - 1, bottom = Bottom(body) - 1;
    // With no room below the strip there is no pane to draw, and its lines would run backwards.
    if (bottom <= top || right <= left)
        return;
    b.SetForeground(context, KXslottop, false, false);
    // The top line is drawn in two pieces around the selected tab. With body.x 0 and a first tab
    // 60 wide, selectedX is 2 and the line is open from 2 to 64.
    if (selectedX >= 0) {
        Polyline(context, Relative(0, 0, {selectedX, top, left, top, left, bottom}));
        Polyline(context, Relative(0, 0, {selectedX + selectedWidth + 2, top, right - 1, top}));
    } else {
        Polyline(context, Relative(0, 0, {right - 1, top, left, top, left, bottom}));
    }
    b.SetForeground(context, KXslotbottom, false, false);
    Polyline(context, Relative(0, 0, {left + 1, bottom - 1, right - 1, bottom - 1, right - 1, top + 1}));
    SetColor(context, context->GetBlack());
    Polyline(context, Relative(0, 0, {left, bottom, right, bottom, right, top}));
}

// Macintosh tabs: slanted eight-sided tabs over a black pane frame.
void DrawSlantedTabs(KXButton &b, KXDrawContext *context, const KXRectangle &body, const std::vector<KXTab> &tabs,
                     int32_t H, int32_t baseline)
{
    int32_t selected = int32_t(b.menuHistory) - 1, pressed = PressedTab(b), y = body.y;
    bool ownShadow = HasOwn(b, KXslotshadow);
    // How far each side leans. With H 20 the slant is 6, and a text 40 wide gives a tab 40 + 9 +
    // 13 = 62 wide.
    int32_t slant = (H - 2) / 3;
    int32_t x = body.x, selectedX = -1, selectedWidth = 0;
    for (size_t i = 0; i < tabs.size(); i++) {
        int32_t width = tabs[i].textWidth + 9 + 2 * H / 3;
        // Starts and ends at the bottom corners and is stroked open, so no line is drawn between
        // the tab and the pane.
        std::vector<KXPoint> shape = Relative(x, y, {0, H, slant, 2, slant + 1, 1, slant + 2, 0, width - slant - 2, 0,
                                                     width - slant - 1, 1, width - slant, 2, width, H});
        bool isSelected = int32_t(i) == selected, isPressed = int32_t(i) == pressed;
        if (isSelected) {
            selectedX = x;
            selectedWidth = width;
            b.SetForeground(context, KXslotback, false, false);
        } else if (isPressed) {
            SetColor(context, kMacGrey);
        } else {
            // The shadow colour is black unless set: the other tabs take it
            // only when the button sets one, as square tabs do, so that
            // their text shows.
            b.SetForeground(context, ownShadow ? KXslotshadow : KXslotback, false, false);
        }
        context->FillPolygon(shape.data(), uint16_t(shape.size()));
        b.SetForeground(context, KXslottop, false, false);
        Polyline(context, Relative(x, y, {1, H - 1, slant + 1, 3, slant + 2, 2, width - slant - 2, 2}));
        b.SetForeground(context, KXslotbottom, false, false);
        Polyline(context, Relative(x, y, {width - slant - 1, 3, width - 1, H - 1}));
        SetColor(context, context->GetBlack());
        context->DrawLines(shape.data(), uint16_t(shape.size()), false);
        bool disabled = tabs[i].disabled || IsOn(b.flags, KXobjectflagdisabled);
        // The text is centred between the slanted sides: in a tab 62 wide, a text 40 wide starts
        // 11 pixels in.
        int32_t tx = x + (width - tabs[i].textWidth) / 2;
        // The pressed tab has a dark grey fill, so its text is drawn here in the back colour;
        // DrawTabText would use the fore colour.
        if (isPressed && !disabled && b.font != nullptr) {
            b.SetForeground(context, KXslotback, false, true);
            context->DrawText(float(KXCoordinateClamp(tx)), KXCoordinateClamp(baseline), tabs[i].text,
                              uint16_t(std::min<uint32_t>(tabs[i].bytes, 0xFFFE)), b.font, false,
                              b.TextsAreUnicode());
        } else {
            DrawTabText(b, context, tabs[i], tx, baseline, disabled);
        }
        // Neighbours overlap by one slant, so a tab 62 wide with slant 6 puts the next one 56
        // further on.
        x += width - slant;
    }
    int32_t left = body.x, top = body.y + H, right = Right(body) - 1, bottom = Bottom(body) - 1;
    if (bottom <= top || right <= left)
        return;
    SetColor(context, context->GetBlack());
    if (selectedX >= 0) {
        // One stroke runs from the selected tab's left foot round the pane to its right foot,
        // which leaves the frame open under that tab.
        Polyline(context, Relative(0, 0, {selectedX, top, left, top, left, bottom, right, bottom, right, top,
                                          selectedX + selectedWidth, top}));
    } else {
        context->DrawRect(KXRectangleClamped(left, top, right - left + 1, bottom - top + 1), true);
    }
    b.SetForeground(context, KXslottop, false, false);
    Polyline(context, Relative(0, 0, {left + 1, bottom - 1, left + 1, top + 1}));
    b.SetForeground(context, KXslotbottom, false, false);
    Polyline(context, Relative(0, 0, {left + 1, bottom - 1, right - 1, bottom - 1, right - 1, top + 1}));
}

// The desktop theme's tabs: each its text width and the theme's margins
// wide, one pixel apart, the unselected ones lower; the pane is drawn just
// before the selected tab, so that the selected tab lies over it.
// The theme's state of a tab: disabled, selected, pressed, or under the
// pointer.
uint32_t ThemedTabState(const KXButton &b, int32_t index, bool disabled, bool isSelected, int32_t pressed)
{
    // The first match wins: a disabled tab shows neither selection nor pointer, and the selected
    // tab shows no press. With no tab pressed, pressed is -1 and equals no index.
    if (disabled)
        return KXwidgetstatedisabled;
    if (isSelected)
        return KXwidgetstatehilited;
    if (index == pressed)
        return KXwidgetstatepressed | KXwidgetstatemouseover;
    // KXhovertab is shared between buttons, so mouseOver must confirm that the pointer is over
    // this one.
    if (index == KXhovertab && b.mouseOver != 0)
        return KXwidgetstatemouseover;
    return 0;
}

// The theme's attribute bits of a tab: its place in the strip.
uint32_t ThemedTabFlags(int32_t index, int32_t count, int32_t selected)
{
    // The bits combine: a single tab that is selected is first, last and selected at once.
    uint32_t flags = 0;
    if (index == selected)
        flags |= KXwidgetflagtabselected;
    if (index + 1 == selected)
        flags |= KXwidgetflagtabbeforeselected;
    if (index == 0)
        flags |= KXwidgetflagtabfirst;
    if (index + 1 == count)
        flags |= KXwidgetflagtablast;
    return flags;
}

void DrawThemedTabs(KXButton &b, KXDrawContext *context, const KXRectangle &body, const std::vector<KXTab> &tabs,
                    int32_t H, int32_t baseline)
{
    // KXtheme is used without a test here, so the caller must have found it non-null, as DrawTabs
    // does.
    int32_t overlap = KXtheme->GetMetric(KXthememetrictaboverlap);
    int32_t padAfter = KXtheme->GetMetric(KXthememetrictabpadafter);
    int32_t padBefore = KXtheme->GetMetric(KXthememetrictabpadbefore);
    int32_t lower = KXtheme->GetMetric(KXthememetrictabdrop);
    int32_t selected = int32_t(b.menuHistory) - 1, x = body.x + KXtheme->GetMetric(KXthememetrictabinset);
    int32_t pressed = PressedTab(b), count = int32_t(tabs.size());
    bool buttonDisabled = IsOn(b.flags, KXobjectflagdisabled);
    bool paneDrawn = false;
    // The pane leaves a gap where the selected tab joins it.
    auto drawPane = [&](const int32_t *gap) {
        KXWidgetInfo pane{};
        pane.type = KXwidgettabpane;
        // Calls the base method by name. The button's own version would add its pressed, focused
        // and hilited state, which does not belong to the pane or to a single tab.
        b.KXControl::GetThemeWidgetInfo(pane);
        pane.type = KXwidgettabpane;
        pane.state = buttonDisabled ? uint32_t(KXwidgetstatedisabled) : 0u;
        // The gap travels as a bare pointer to two numbers, the start from the body's left edge
        // and the width. The array lives in the loop below, just long enough for the DrawWidget
        // call.
        if (gap != nullptr) {
            pane.extraKind = KXwidgetvaluetabgap;
            pane.extraData = const_cast<int32_t *>(gap);
        }
        KXtheme->DrawWidget(context, pane,
                            KXRectangleClamped(body.x, body.y + H, body.width, int32_t(body.height) - H));
        paneDrawn = true;
    };
    for (int32_t i = 0; i < count; i++) {
        const KXTab &t = tabs[size_t(i)];
        bool isSelected = i == selected, disabled = t.disabled || buttonDisabled;
        int32_t width = t.textWidth + padBefore + padAfter, d = isSelected ? 0 : lower;
        if (isSelected) {
            // With body.x 10 and the tab at x 42 the gap starts at 32, because the pane counts
            // from its own left edge.
            const int32_t gap[2] = {x - body.x, width};
            drawPane(gap);
        }
        KXWidgetInfo tab{};
        tab.type = KXwidgettabitem;
        b.KXControl::GetThemeWidgetInfo(tab);
        tab.type = KXwidgettabitem;
        tab.state = ThemedTabState(b, i, disabled, isSelected, pressed);
        // Added to the flags from the base method rather than replacing them.
        tab.flags |= ThemedTabFlags(i, count, selected);
        // A lowered tab is shortened by the same amount, so selected and unselected tabs end on
        // the pane's top edge alike.
        KXtheme->DrawWidget(context, tab, KXRectangleClamped(x, body.y + d, width, H - d));
        DrawTabText(b, context, t, x + padBefore, baseline + d, disabled);
        x += width - overlap;
    }
    // Reached without a pane when there are no tabs or menuHistory names none of them; the pane is
    // then drawn whole.
    if (!paneDrawn)
        drawPane(nullptr);
}

}  // namespace

// Splits the menu text afresh on each draw, then picks the theme's tabs, slanted ones for the
// Macintosh look, or square ones for the others.
void KXButton::DrawTabs(KXDrawContext *context, const KXRectangle &body)
{
    int32_t ascent = font != nullptr ? KXFontGetAscent(font) : 0;
    std::vector<KXTab> tabs = SplitTabs(*this);
    // Counted from the strip's top: with ascent 12 the baseline is 16 down, in a strip 20 high for
    // the Macintosh look and 22 otherwise.
    int32_t baseline = body.y + ascent + 4;
    // Both widgets must be supported, since themed tabs over a pane drawn in another look would
    // not join up.
    if (KXtheme != nullptr && KXtheme->IsSupported(KXwidgettabpane) && KXtheme->IsSupported(KXwidgettabitem))
        DrawThemedTabs(*this, context, body, tabs, ascent + 10, baseline);
    else if (KXlookandfeel == KXlookandfeelmacintosh)
        DrawSlantedTabs(*this, context, body, tabs, ascent + 8, baseline);
    else
        DrawSquareTabs(*this, context, body, tabs, ascent + 10, baseline);
}

