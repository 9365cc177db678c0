// A button drawing itself: its layer, face, default ring, frame, label
// lines, icon and check box or radio mark, in the current look (Motif,
// Macintosh or Windows 95), with the desktop theme drawing the push face,
// check box and radio mark when it is loaded; the style-specific parts are
// in controls/ctl_buttondecor.cpp.
#include "controls/ctl_button.h"
#include "controls/ctl_buttondrawing.h"

#include "foundation/fnd_textcodec.h"
#include "graphics/draw/drw_context.h"
#include "media/med_effects.h"
#include "media/med_image.h"
#include "objects/obj_group.h"
#include "objects/obj_properties.h"
#include "objects/obj_record.h"
#include "objects/obj_stack.h"
#include "platform/windows/win_theme.h"
#include "text/model/txt_textstyle.h"
#include "text/txt_field.h"
#include "text/txt_font.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Text alignments of the flags word (bits 9 and 10).
enum : uint32_t { kAlignLeft = 0, kAlignCenter = 1, kAlignRight = 2, kAlignJustify = 3 };
// The frame of a round rectangle and the inks of the focus rectangle.
const uint16_t kRoundCorner = 15;
const uint8_t kInkReverse = 10, kInkSrcCopy = 3;
// Line attribute words: solid and dashed lines, butt caps, bevel joins.
const uint16_t kLineSolid = 0, kLineDashed = 1, kCapButt = 1, kJoinBevel = 2;

// What the start of a draw derives from the button's flags and state.
struct KXButtonLook {
    // The area that face, frame and label are laid out in, as BodyRect gives it; the control's own
    // rect also holds the label width and the shadow.
    KXRectangle body;
    uint32_t style;
    bool choice;
    bool hilited, armed, focused, disabled, menuOpen, drawnDefault;
    bool showBorder, opaque, threeD, autoArm, showIcon;
    bool nativeFace, plainNativeFace;
    bool classicOption, selectedLook;
    // The desktop theme drew the item (menu bar or popup menu item): its
    // face, mark, submenu arrow and text colour are the theme's.
    bool themedItem;
    // Pixels added to the x and y of label and icon, 0 or 1, so that the content moves right and
    // down with a pressed button.
    int32_t press;
    // The centre of the body within its margins, used to place centred label lines and the icon.
    int32_t cx, cy;
};

bool IsOn(uint32_t word, uint32_t bit)
{
    return (word & bit) != 0;
}

// The body: the control rectangle right of the label width, less the
// shadow on its side.
KXRectangle BodyRect(const KXButton &b)
{
    int32_t x = b.rect.x, y = b.rect.y, w = b.rect.width, h = b.rect.height;
    x += b.labelWidth;
    w -= b.labelWidth;
    if (IsOn(b.flags, KXbuttonflagshadow)) {
        int32_t d = b.shadowOffset;
        // A negative offset puts the shadow at the left and top, so the origin moves in as well.
        // With -4, x and y grow by 4 and both sides shrink by 4; with 4 the origin stays and the
        // sides shrink by the same 4.
        if (d < 0) {
            x -= d;
            y -= d;
        }
        int32_t a = d < 0 ? -d : d;
        w -= a;
        h -= a;
    }
    // The sums are kept in 32 bits because a label width or shadow larger than the control makes a
    // side negative here; KXRectangleClamped then brings the result into range.
    return KXRectangleClamped(x, y, w, h);
}

// Reads flags, state, theme and look once, so that the later steps of one draw decide from the
// same values. The result is complete except for themedItem and choice, which Draw settles after
// asking the theme.
KXButtonLook ComputeLook(KXButton &b)
{
    KXButtonLook k;
    k.themedItem = false;
    k.body = BodyRect(b);
    k.style = b.flags & KXbuttonflagstylemask;
    k.choice = k.style == KXbuttonstylecheckbox || k.style == KXbuttonstyleradio;
    k.hilited = IsOn(b.state, KXbuttonstatehilited);
    k.armed = IsOn(b.state, KXbuttonstatearmed);
    k.focused = IsOn(b.state, KXobjectstatefocused);
    k.disabled = IsOn(b.flags, KXobjectflagdisabled);
    k.menuOpen = IsOn(b.state, KXbuttonstatemenuopen);
    k.drawnDefault = IsOn(b.state, KXbuttonstatedrawndefault);
    k.showBorder = IsOn(b.flags, KXbuttonflagshowborder);
    k.opaque = IsOn(b.flags, KXbuttonflagopaque);
    k.threeD = IsOn(b.flags, KXbuttonflagthreed);
    k.autoArm = IsOn(b.flags, KXbuttonflagautoarm);
    k.showIcon = IsOn(b.flags, KXbuttonflagshowicon);
    bool themedFace =
        KXtheme != nullptr && ((k.style == KXbuttonstylestandard && KXtheme->IsSupported(KXwidgetpushbutton)) ||
                               (k.style == KXbuttonstylerectangle && KXtheme->IsSupported(KXwidgetrectbutton)));
    bool classicFace =
        KXtheme == nullptr && KXlookandfeel == KXlookandfeelmacintosh && k.style == KXbuttonstylestandard;
    // A native push face needs a 3-D, opaque, bordered button without shadow or autoArm. It comes
    // from the theme when that supports the style, or from the Macintosh look for a standard
    // button when no theme is loaded.
    k.nativeFace = k.threeD && k.showBorder && !k.autoArm && !IsOn(b.flags, KXbuttonflagshadow) && k.opaque &&
                   (themedFace || classicFace);
    uint16_t position;
    // A back colour or pattern found on the button rules the plain face out, so that FillFace and
    // Draw3DBorder show that colour instead. The position is just an output the two searches
    // require.
    k.plainNativeFace = k.nativeFace && !b.FindColor(KXslotback, &position) && !b.FindPattern(KXslotback, &position);
    bool menu = k.style == KXbuttonstylemenu;
    bool optionLike = b.menuMode == KXmenumodeoption || b.menuMode == KXmenumodecombobox;
    k.classicOption = KXlookandfeel == KXlookandfeelmacintosh && menu && optionLike;
    // Motif and the Macintosh option or combo box menu have no selected look. Elsewhere those two
    // menu modes have it at all times, and other buttons while they are autoArm, armed and without
    // a border.
    if (KXlookandfeel == KXlookandfeelmotif || k.classicOption)
        k.selectedLook = false;
    else
        k.selectedLook = (menu && optionLike) || (k.autoArm && k.armed && !k.showBorder);
    // A check box or radio button moves its content when it shows an icon; without one its mark
    // shows the hilite and nothing shifts.
    k.press = k.threeD && KXlookandfeel == KXlookandfeelwindows95 && k.hilited &&
                      (k.style == KXbuttonstylestandard || (k.choice && k.showIcon))
                  ? 1
                  : 0;
    const KXRectangle &body = k.body;
    // With body.x 10, width 100 and margins 4 and 8 this is 10 + 4 + (88 >> 1) = 58, so unequal
    // margins move the centre away from the middle of the body.
    k.cx = body.x + b.leftMargin + ((int32_t(body.width) - b.leftMargin - b.rightMargin) >> 1);
    k.cy = body.y + b.topMargin + ((int32_t(body.height) - b.bottomMargin - b.topMargin) >> 1);
    return k;
}

// The ascent of the button's font, 0 without one.
int32_t Ascent(const KXButton &b)
{
    return b.font != nullptr ? KXFontGetAscent(b.font) : 0;
}

int32_t Descent(const KXButton &b)
{
    return b.font != nullptr ? KXFontGetDescent(b.font) : 0;
}

// The face: filled in the back colour (the hilite colour when reversed, the
// light form when light) in the style's shape.
void FillFace(KXButton &b, KXDrawContext *context, const KXButtonLook &k)
{
    KXRectangle fill = k.body;
    if (IsOn(b.flags, KXbuttonflagshowborder)) {
        // The fill stays inside the border. A round rectangle gives up half the border width,
        // rounded down, so a border of 1 leaves the fill at full size and 3 takes off 1. A plain
        // native face is inset by a fixed 1 in the switch below.
        if (k.style == KXbuttonstyleroundrect)
            fill = KXRectangleInset(fill, b.borderWidth / 2);
        else if (!k.plainNativeFace)
            fill = KXRectangleInset(fill, b.borderWidth);
    }
    bool light = (k.selectedLook || (k.armed && !k.showBorder)) && !k.classicOption;
    // Hilite and arm fills are held back when the content already shifts by press, and for check
    // boxes and radio buttons without an icon, whose mark shows the state.
    bool reversed = ((k.hilited && IsOn(b.flags, KXbuttonflaghilitefill)) ||
                     (k.armed && IsOn(b.flags, KXbuttonflagarmfill)) ||
                     (k.armed && !k.showBorder && KXlookandfeel != KXlookandfeelmotif)) &&
                    k.press == 0 && (k.showIcon || !k.choice);
    // These two cases reverse the face whatever the test above decided: a focused selected look
    // with its menu closed, and the Macintosh option menu while its menu is open.
    if ((k.selectedLook && k.focused && !k.menuOpen) || (k.classicOption && k.menuOpen))
        reversed = true;
    b.SetForeground(context, KXslotback, reversed, light);
    switch (k.style) {
    case KXbuttonstyleroundrect:
        context->FillRoundRect(fill, kRoundCorner, false);
        break;
    case KXbuttonstyleoval:
        context->FillArc(fill, 0, 360, false);
        break;
    case KXbuttonstylestandard:
    case KXbuttonstylecheckbox:
    case KXbuttonstyleradio:
    case KXbuttonstylemenu:
    case KXbuttonstylerectangle:
        // Draw skips FillFace for a plain native face under a theme, so this branch serves the
        // Macintosh standard button.
        if (k.plainNativeFace) {
            fill = KXRectangleInset(fill, 1);
            uint16_t position;
            if (k.hilited) {
                // A hilite colour or pattern of the button takes precedence over gray. The back
                // colour set before the switch is replaced in both cases, and the gray needs the
                // solid style so that no earlier pattern shows through.
                if (b.FindColor(KXslothilite, &position) || b.FindPattern(KXslothilite, &position)) {
                    b.SetForeground(context, KXslothilite, false, false);
                } else {
                    context->SetForeground(context->GetGray());
                    context->SetFillStyle(kKXFillSolid, nullptr, 0, 0);
                }
            }
        } else if (k.style == KXbuttonstylemenu && b.menuMode == KXmenumodetabbed) {
            // The face of a tabbed button starts below its strip of tabs: with an ascent of 12 the
            // fill begins 19 rows down and loses 19 rows of height. DrawTabs still gets the whole
            // body.
            int32_t drop = Ascent(b) + 7;
            fill = KXRectangleClamped(fill.x, fill.y + drop, fill.width, int32_t(fill.height) - drop);
        }
        context->FillRect(fill, false);
        break;
    default:
        // Style 2 draws neither face nor frame.
        break;
    }
}

// The ring around the button drawn as the card's default button.
void DrawDefaultRing(KXButton &b, KXDrawContext *context, const KXButtonLook &k)
{
    // Negative insets grow the rectangle, so the ring lies outside the body: by 4, 3 or 1 pixels.
    // GetOutset answers 4, 4 and 1 for these looks and Draw sizes the effects layer with it, so a
    // wider ring here needs a larger outset there.
    if (KXlookandfeel == KXlookandfeelmotif) {
        KXRectangle ring = KXRectangleInset(k.body, -4);
        b.Draw3DBorder(context, ring, 2, b.borderWidth / 2);
        b.DrawBorder(context, ring, b.borderWidth / 2);
    } else if (KXlookandfeel == KXlookandfeelmacintosh) {
        b.DrawRoundDefaultRing(context, KXRectangleInset(k.body, -3));
    } else {
        b.DrawBorder(context, KXRectangleInset(k.body, -1), 1);
    }
}

// The frame of the push-button family (standard, check box, radio button,
// rectangle and armed cascade items): shadow, then a plain or 3-D border
// as the hilite, arm and focus states ask.
void DrawPushFrame(KXButton &b, KXDrawContext *context, const KXButtonLook &k)
{
    // The shadow is given the whole control rectangle, because the body has already been reduced
    // by the shadow offset.
    if (IsOn(b.flags, KXbuttonflagshadow))
        b.DrawShadow(context, b.rect, b.shadowOffset);
    bool hiliteBorder = k.hilited && IsOn(b.flags, KXbuttonflaghiliteborder);
    bool armBorder = IsOn(b.flags, KXbuttonflagarmborder);
    // A flat button has one kind of border in all looks; hiliting, arming or focus can bring it
    // out on a button that otherwise shows none.
    if (!k.threeD) {
        if (hiliteBorder || k.showBorder || ((k.armed || k.focused) && armBorder))
            b.DrawBorder(context, k.body, b.borderWidth);
        return;
    }
    bool motif = KXlookandfeel == KXlookandfeelmotif;
    // In the Motif look an armed autoArm button also counts as pressed, except check boxes and
    // radio buttons.
    bool pressed = hiliteBorder || (motif && k.autoArm && k.armed && armBorder && !k.choice);
    if (!pressed) {
        // Without a shown border an unpressed 3-D button gets no frame, unless it is armed or
        // focused in the Motif look and has the arm border flag.
        if (!k.showBorder && !(motif && (k.armed || k.focused) && armBorder))
            return;
        if (k.plainNativeFace)
            b.DrawPushFace(context, k.body);
        else
            b.Draw3DBorder(context, k.body, b.borderWidth >= k.body.height ? 3 : 0, b.borderWidth);
        return;
    }
    if (k.plainNativeFace) {
        b.DrawPushFace(context, k.body);
    } else if (!motif && k.drawnDefault && b.borderWidth == 2) {
        // Outside the Motif look, a pressed default button with a border of 2 gets a single
        // outline in the bottom colour in place of the 3-D border.
        b.SetForeground(context, KXslotbottom, false, false);
        context->DrawRect(k.body, true);
    } else {
        b.Draw3DBorder(context, k.body, k.showBorder ? 3 : 0, b.borderWidth);
    }
}

// The frame by style; an option menu narrows the label area.
void DrawFrame(KXButton &b, KXDrawContext *context, const KXButtonLook &k, KXRectangle *labelArea)
{
    // Used for the oval alone: DrawPushFrame works out its own conditions, and a round rectangle
    // goes by its border width.
    bool edge = (k.hilited && IsOn(b.flags, KXbuttonflaghiliteborder)) || k.showBorder ||
                ((k.armed || k.focused) && IsOn(b.flags, KXbuttonflagarmborder));
    switch (k.style) {
    case KXbuttonstylestandard:
    case KXbuttonstylecheckbox:
    case KXbuttonstyleradio:
    case KXbuttonstylerectangle:
        DrawPushFrame(b, context, k);
        break;
    case KXbuttonstyleroundrect:
        // The zero test also protects the line width below, where 0 - 1 would wrap to 65535 in 16
        // bits. A border of 1 gives width 0 and a border of 3 gives 2; the width is set back to 0
        // afterwards so that later lines do not inherit it.
        if (b.borderWidth != 0) {
            context->SetLineAttributes(uint16_t(b.borderWidth - 1), kLineSolid, kCapButt, kJoinBevel);
            b.SetForeground(context, KXslotfore, false, false);
            context->DrawRoundRect(k.body, kRoundCorner, true);
            context->SetLineAttributes(0, kLineSolid, kCapButt, kJoinBevel);
        }
        break;
    case KXbuttonstylemenu:
        switch (b.menuMode) {
        case KXmenumodetabbed:
            b.DrawTabs(context, k.body);
            break;
        case KXmenumodepulldown:
            if (k.showBorder || (KXlookandfeel == KXlookandfeelmotif && k.armed))
                b.DrawPulldownFrame(context, k.body);
            break;
        case KXmenumodeoption:
            // The area narrowed here goes back through Draw to DrawLabel, which clips the lines to
            // it and centres them in it in some looks.
            b.DrawOptionFrame(context, k.body, labelArea);
            break;
        case KXmenumodecascade:
            // Cascade items borrow the push-button frame for their armed state; without autoArm
            // they have no frame.
            if (k.autoArm)
                DrawPushFrame(b, context, k);
            break;
        default:
            break;
        }
        break;
    case KXbuttonstyleoval:
        if (edge) {
            b.SetForeground(context, KXslotfore, false, false);
            context->DrawArc(k.body, 0, 360, true);
        }
        break;
    default:
        break;
    }
}

// The colour the label is drawn in.
void SetTextColor(KXButton &b, KXDrawContext *context, const KXButtonLook &k)
{
    if (!k.disabled) {
        // The selected look fills the face with the hilite colour: its
        // text is light, whether the focus or the pointer (an armed
        // menu item) chose it.
        bool light = (k.selectedLook && (k.focused || (k.autoArm && k.armed)) && !k.menuOpen) ||
                     (k.plainNativeFace && KXtheme == nullptr && k.hilited) ||
                     (KXlookandfeel != KXlookandfeelmotif && k.style == KXbuttonstylemenu && k.opaque && k.armed &&
                      !k.showBorder);
        // Besides the selected look, light text goes on the hilited plain Macintosh face, and on
        // an armed, opaque menu button without border outside the Motif look, matching the faces
        // FillFace darkens or reverses.
        if (light)
            b.SetForeground(context, KXslotback, false, true);
        else
            b.SetForeground(context, KXslotfore, false, false);
    } else if (KXlookandfeel == KXlookandfeelmotif) {
        b.SetForeground(context, KXslotfore, false, false);
        // The stipple stays set while the label is drawn; Draw sets the solid style again before
        // the check box or radio mark.
        context->SetFillStyle(kKXFillStippled, nullptr, 0, 0);
    } else if (KXlookandfeel == KXlookandfeelmacintosh) {
        context->SetForeground(context->GetGray());
        context->SetFillStyle(kKXFillSolid, nullptr, 0, 0);
    } else {
        // This is the colour of the lower right copy of an embossed label. DrawLabel changes to
        // the bottom colour for the text proper and returns to this one before the next line.
        b.SetForeground(context, KXslottop, false, false);
    }
}

// The current icon when it is an image.
KXImage *CurrentImage(const KXButton &b)
{
    KXObject *icon = b.GetCurrentIcon();
    return icon != nullptr && icon->GetType() == KXobjecttypeimage ? static_cast<KXImage *>(icon) : nullptr;
}

// The icon placed by its gravity in the content rectangle (the control
// rectangle within its margins and border).
void DrawGravityIcon(KXButton &b, KXDrawContext *context, KXImage *image)
{
    int32_t left = b.rect.x + b.leftMargin + b.borderWidth;
    int32_t top = b.rect.y + b.topMargin + b.borderWidth;
    int32_t right = b.rect.x + int32_t(b.rect.width) - b.rightMargin - b.borderWidth;
    int32_t bottom = b.rect.y + int32_t(b.rect.height) - b.bottomMargin - b.borderWidth;
    // Margins and borders wider than the control would cross over, so both edges collapse to their
    // middle: left 30 and right 20 become 25, giving an empty area centred between them.
    if (left >= right)
        left = right = (left + right) / 2;
    if (top >= bottom)
        top = bottom = (top + bottom) / 2;
    KXRectangle area = KXRectangleClamped(left, top, right - left, bottom - top);
    // The size travels in a KXPoint with signed 16-bit members, so sides above 32767 are cut to
    // that rather than turning negative.
    image->DrawIcon(context, KXPoint{area.x, area.y}, KXPoint{int16_t(std::min<int32_t>(area.width, 32767)),
                                                                int16_t(std::min<int32_t>(area.height, 32767))},
                    b.iconGravity);
}

// The dotted rectangle of the focused button in the Windows 95 look.
void DrawFocusRectangle(KXDrawContext *context, const KXRectangle &r)
{
    static const uint8_t kDots[2] = {1, 1};
    context->SetForeground(context->GetBlack());
    context->SetFillStyle(kKXFillSolid, nullptr, 0, 0);
    context->SetDashes(0, kDots, 2);
    context->SetLineAttributes(1, kLineDashed, kCapButt, kJoinBevel);
    context->SetFunction(kInkReverse);
    // The outline covers the rectangle's first and last rows and columns:
    // stroked inside its edges.
    context->DrawRect(r, true);
    // Ink, line width and solid style are set back here, or the check box and radio marks drawn
    // after the label would come out dashed and reversed.
    context->SetFunction(kInkSrcCopy);
    context->SetLineAttributes(0, kLineSolid, kCapButt, kJoinBevel);
}

// The label: its lines in the label area by textAlign, an icon beside it,
// the name left of a label width, and the Windows 95 focus rectangle.
// Answers whether an icon was drawn.
bool DrawLabel(KXButton &b, KXDrawContext *context, const KXButtonLook &k, const KXRectangle &labelArea,
               KXImage *icon)
{
    std::string text;
    bool utf16 = false;
    b.GetLabelText(text, &utf16);
    // Answering false lets Draw centre the icon itself when there is no text to place it beside.
    if (text.empty() || b.menuItemRole == KXbuttonroleseparator || b.font == nullptr)
        return false;
    KXLineRange *lines = nullptr;
    uint16_t count = 0;
    // The line array belongs to this method from here on, so each way out below releases it.
    // Deleting a null pointer does nothing, which covers a split that failed before allocating.
    if (!KXTextSplitLines(text.data(), uint32_t(text.size()), &lines, &count, utf16)) {
        delete[] lines;
        context->MarkFailed();
        return false;
    }
    if (count == 0) {
        delete[] lines;
        return false;
    }
    const KXRectangle &body = k.body;
    int32_t lineHeight = b.GetTextHeight(), ascent = Ascent(b), descent = Descent(b);
    int32_t x = body.x + b.borderWidth + b.leftMargin - 2;
    // The first baseline, with the block centred on cy. For cy 50, ascent 12, descent 3 and line
    // height 15, one line gives 50 + 15 - 2 - 7 = 56, and two lines give 48 and 63.
    int32_t y = k.cy + ascent + descent - 2 - (lineHeight * count) / 2;
    int32_t block = count == 1 ? ascent : lineHeight * count;
    uint32_t align = (b.flags & KXtextalignmask) >> 9;
    bool drewIcon = false;
    // An icon with a gravity has been drawn by Draw already. Otherwise the icon takes the side
    // opposite the text: left for right-aligned text, right for left-aligned or justified text,
    // and above centred text.
    if (k.showIcon && icon != nullptr && b.iconGravity == 0) {
        int32_t ix = k.cx, iy = k.cy;
        if (align == kAlignRight) {
            ix = body.x + b.leftMargin + icon->rect.width / 2;
        } else if (align == kAlignLeft || align == kAlignJustify) {
            ix = body.x + int32_t(body.width) - b.rightMargin - icon->rect.width / 2;
        } else {
            iy = k.cy - 1 - block / 2;
            // Centred text moves to the bottom to make room for the icon. With body.y 0, height
            // 60, bottom margin 4, descent 3 and ascent 12, a single line gets its baseline at 60
            // - 4 - 3 - 12 + 12 - 1 = 52.
            y = body.y + int32_t(body.height) - b.bottomMargin - descent - block + ascent - 1;
        }
        icon->DrawCentered(context, KXCoordinateClamp(ix + k.press), KXCoordinateClamp(iy + k.press), k.hilited);
        drewIcon = true;
    }
    // The loop moves y from line to line, while the name and the focus rectangle need the place of
    // the first line, so it is kept apart.
    int32_t firstBaseline = y, firstX = x, firstWidth = 0;
    context->Save();
    context->ClipToRect(labelArea);
    KXStack *stack = b.GetStack();
    KXGfxTransform device = stack != nullptr ? stack->GetDeviceTransform() : KXGfxTransformMakeIdentity();
    // A disabled label is embossed in the Windows 95 look; a theme-drawn
    // item keeps the theme's disabled text colour instead.
    bool embossed = k.disabled && KXlookandfeel == KXlookandfeelwindows95 && !k.themedItem;
    bool option = k.style == KXbuttonstylemenu && b.menuMode == KXmenumodeoption;
    bool combo = k.style == KXbuttonstylemenu && b.menuMode == KXmenumodecombobox;
    bool cascade = k.style == KXbuttonstylemenu && b.menuMode == KXmenumodecascade;
    // The theme draws a theme-drawn cascade item's submenu arrow itself.
    bool arrow = cascade && !k.themedItem;
    uint16_t textStyle = b.GetTextStyle();
    uint32_t offset = 0;
    for (uint16_t i = 0; i < count; i++) {
        uint32_t units = lines[i].length;
        uint32_t bytes = utf16 ? units * 2 : units;
        int32_t width = KXFontMeasureText(b.font, lines[i].start, bytes, utf16, device);
        int32_t lx = x;
        if (align == kAlignCenter) {
            lx = k.cx - width / 2;
            // Half of the 24 pixels that right alignment leaves free at the right edge of an
            // option menu, so that centred text sits in the middle of what remains.
            if (option || combo)
                lx -= 12;
            if (option && ((KXlookandfeel == KXlookandfeelwindows95 && !k.themedItem) ||
                           KXlookandfeel == KXlookandfeelmacintosh))
                lx = labelArea.x + (int32_t(labelArea.width) - b.leftMargin) / 2 - width / 2;
            // A cascade item keeps a square as wide as the control is high at its right: centred
            // text gives way by half of it, right-aligned text by all of it.
            if (cascade)
                lx -= b.rect.height / 2;
        } else if (align == kAlignRight) {
            lx = body.x + int32_t(body.width) - b.borderWidth - width - b.rightMargin + 2;
            if (option)
                lx -= 24;
            if (cascade)
                lx -= b.rect.height;
        } else {
            // These shifts change x and y themselves and are made once, so the following lines
            // keep the same left edge. Centred and right-aligned lines do not get them.
            if (i == 0) {
                // The text clears the mark: with x at 4 and a left margin of 4 it starts at 4 + 4
                // + 13 = 21.
                if (k.choice && !k.showIcon)
                    x += b.leftMargin + KXbuttonchoicebox;
                if (KXlookandfeel == KXlookandfeelwindows95) {
                    y += 1;
                    x -= 1;
                    // The copy was made before the nudge and must follow it, or the name and the
                    // focus rectangle would sit one pixel above the text.
                    firstBaseline = y;
                }
            }
            lx = x;
        }
        if (i == 0) {
            firstX = lx;
            firstWidth = width;
        }
        if (embossed) {
            // The offset copy goes first, so that the text drawn next covers it and leaves an edge
            // at the lower right.
            b.DrawLabelLine(context, lx + 1 + k.press, y + 1 + k.press, width, body, lines[i].start, bytes, offset,
                            utf16, textStyle);
            if (arrow)
                b.DrawCascadeArrow(context, KXRectangleOffset(body, 1, 1));
            b.SetForeground(context, KXslotbottom, false, false);
        }
        b.DrawLabelLine(context, lx + k.press, y + k.press, width, body, lines[i].start, bytes, offset, utf16,
                        textStyle);
        if (arrow)
            b.DrawCascadeArrow(context, body);
        if (embossed)
            b.SetForeground(context, KXslottop, false, false);
        y += lineHeight;
        // Offsets count characters units, not bytes, across the whole label, plus one for the line
        // break. In a label of "Ab" and "Cd" the second line starts at 3, which DrawLabelLine
        // needs to find the mnemonic.
        offset += units + 1;
    }
    // The clip ends here, so the name and the focus rectangle are not cut to a narrowed label
    // area.
    context->Restore();
    delete[] lines;
    const char *name = b.name != nullptr ? KXNameGetCString(b.name) : nullptr;
    if (b.labelWidth != 0 && name != nullptr && name[0] != '\0') {
        size_t length = std::min<size_t>(std::strlen(name), 0xFFFF);
        // The name stands in the strip BodyRect leaves out at the left and shares the baseline of
        // the first label line.
        context->DrawText(float(b.rect.x + b.leftMargin), KXCoordinateClamp(firstBaseline), name,
                          uint16_t(length), b.font, false, false);
    }
    if (KXlookandfeel == KXlookandfeelwindows95 && k.focused && !k.autoArm && !k.selectedLook) {
        // A one-line check box or radio button has the rectangle around its text: firstX 21, width
        // 40, baseline 56, ascent 12 and descent 3 give x 20, y 44 and 42 by 15. Other buttons
        // have it 3 pixels inside the body.
        KXRectangle r = k.choice && count == 1 ? KXRectangleClamped(firstX - 1, firstBaseline - ascent, firstWidth + 2,
                                                              ascent + descent)
                                               : KXRectangleInset(body, 3);
        DrawFocusRectangle(context, r);
    }
    return drewIcon;
}

}  // namespace

// True for a pulldown menu button directly inside a group that is the stack's menu bar. The
// owner's type has to be tested before the cast to KXGroup.
bool KXButton::IsMenubarItem()
{
    if ((flags & KXbuttonflagstylemask) != KXbuttonstylemenu || menuMode != KXmenumodepulldown ||
        owner == nullptr || owner->GetType() != KXobjecttypegroup)
        return false;
    return static_cast<KXGroup *>(owner)->IsStackMenubar();
}

// The order is layer, focus border, face, default ring, frame, label, mark and remaining icon,
// each painting over the one before. An isolated draw leaves out the layer, opacity and ink; a
// sprite draw keeps the layer but leaves opacity and ink alone.
void KXButton::Draw(KXDrawContext *context, const KXRectangle &dirtyArea, bool isolated, bool sprite)
{
    KXRectangle dirty = dirtyArea;
    if (!isolated) {
        if (!sprite) {
            // Turns a blend level of 0 to 100 into an opacity of 0 to 255, rounding down: 50 gives
            // 12750 / 100 = 127. Levels above 100 count as 100.
            context->SetOpacity(uint8_t(uint32_t(std::min<uint8_t>(blendLevel, 100)) * 255 / 100));
            context->SetFunction(ink);
        }
        if (effects != nullptr && effects->mask != 0) {
            // The layer is grown by the outset so that the default ring and focus border get the
            // effects too. If it cannot be begun, the draw ends without EndLayer, since no layer
            // is open.
            if (!context->BeginLayerWithEffects(*effects, KXRectangleInset(rect, -int(GetOutset()))))
                return;
            dirty = context->GetClip();
        } else {
            context->BeginLayer(DrawsInOwnGroup(sprite));
        }
    }
    KXButtonLook k = ComputeLook(*this);
    // The test on showBorder and autoArm is the one GetOutset uses to add room for this border, so
    // the two have to change together.
    if (KXlookandfeel == KXlookandfeelmotif && k.focused && (k.showBorder || !k.autoArm) &&
        (extraFlags & KXobjectextranofocusborder) == 0 &&
        !(k.style == KXbuttonstylemenu && menuMode == KXmenumodetabbed))
        DrawFocusBorder(context, dirty);
    // A combo box with an entry field is just its frame and that field; face, label, icon and mark
    // are left out.
    if (k.style == KXbuttonstylemenu && menuMode == KXmenumodecombobox && entry != nullptr) {
        DrawComboFrame(context, k.body);
        static_cast<KXControl *>(entry)->Draw(context, dirty, false, false);
    } else {
        // An item of the menu bar or of a popup menu the desktop theme draws
        // takes the theme's look and text colour, with its mark, and
        // nothing of its own.
        if (KXtheme != nullptr && IsMenubarItem())
            k.themedItem = KXtheme->DrawButtonPart(context, dirty, this);
        else if (KXtheme != nullptr && menuItemRole != 0)
            k.themedItem = KXtheme->DrawTabPart(context, dirty, this);
        // This has to come before the label, which otherwise leaves room for a mark, and before
        // the mark is drawn below.
        if (k.themedItem)
            k.choice = false;
        KXRectangle labelArea = rect;
        if (!k.themedItem) {
            // The theme paints a plain native face itself, default ring and
            // all.
            if (k.opaque && !(KXtheme != nullptr && k.plainNativeFace))
                FillFace(*this, context, k);
            if (k.drawnDefault && KXtheme == nullptr)
                DrawDefaultRing(*this, context, k);
            DrawFrame(*this, context, k, &labelArea);
            SetTextColor(*this, context, k);
        }
        bool wasOpaque = k.opaque ? context->ChangeOpaque(true) : false;
        KXImage *icon = CurrentImage(*this);
        bool drewIcon = false;
        if (icon != nullptr && iconGravity != 0) {
            DrawGravityIcon(*this, context, icon);
            drewIcon = true;
        }
        if ((flags & KXbuttonflagshowname) != 0 && DrawLabel(*this, context, k, labelArea, icon))
            drewIcon = true;
        if (k.disabled && KXlookandfeel == KXlookandfeelmotif)
            context->SetFillStyle(kKXFillSolid, nullptr, 0, 0);
        // With the show-hilite flag set, an unhilited button gets no mark; without the flag the
        // mark is drawn in both states.
        if (k.choice && !k.showIcon && (k.hilited || (flags & KXbuttonflagshowhilite) == 0)) {
            if (k.style == KXbuttonstylecheckbox)
                DrawCheckBox(context, k.body, k.selectedLook);
            else
                DrawRadioButton(context, k.body, k.selectedLook);
        }
        // Reached with the icon still undrawn when the name is hidden or DrawLabel placed none
        // beside the text.
        if (!drewIcon && k.showIcon && icon != nullptr)
            icon->DrawCentered(context, KXCoordinateClamp(k.cx + k.press), KXCoordinateClamp(k.cy + k.press),
                               k.hilited);
        if (k.opaque)
            context->ChangeOpaque(wasOpaque);
    }
    // The layer is closed before the selection handles, so they stay outside its effects and are
    // drawn in isolated draws too.
    if (!isolated)
        context->EndLayer();
    if ((state & KXobjectstateselected) != 0)
        DrawHandles(context);
}

void KXButton::RedrawForState()
{
    // Its area is drawn again, what lies under a bare icon button with it.
    if (openCount != 0) {
        Redraw();
        KXpendingwork |= kKXPendingRedraw;
    }
}

// Draws in the foreground already set, which lets DrawLabel call it twice for an embossed line.
// The length is in bytes, while offset and mnemonic count characters in the whole label.
void KXButton::DrawLabelLine(KXDrawContext *context, int32_t x, int32_t y, int32_t width, const KXRectangle &body,
                             const char *line, uint32_t length, uint32_t offset, bool utf16, uint16_t textStyle)
{
    if (font == nullptr)
        return;
    uint32_t style = flags & KXbuttonflagstylemask;
    if (style == KXbuttonstylemenu && menuMode == KXmenumodeoption && KXlookandfeel != KXlookandfeelwindows95)
        x += 2;
    KXStack *stack = GetStack();
    KXGfxTransform device = stack != nullptr ? stack->GetDeviceTransform() : KXGfxTransformMakeIdentity();
    int16_t baseline = KXCoordinateClamp(y);
    // The limit is even, so a very long UTF-16 line is not cut through the middle of a two-byte
    // unit.
    context->DrawText(float(KXCoordinateClamp(x)), baseline, line, uint16_t(std::min<uint32_t>(length, 0xFFFE)),
                      font, false, utf16);
    if (acceleratorText != nullptr && acceleratorTextLength != 0) {
        bool wide = TextsAreUnicode();
        int32_t aw = KXFontMeasureText(font, acceleratorText, acceleratorTextLength, wide, device);
        int32_t edge = body.x + int32_t(body.width) - rightMargin;
        // With the default margin, or in a menu item, the accelerator ends at the edge; otherwise
        // it starts there and runs into the margin the button set aside. For an edge of 190 and a
        // width of 30 it starts at 160 or at 190.
        int32_t ax = rightMargin == KXdefaultmargin || menuItemRole != 0 ? edge - aw : edge;
        context->DrawText(float(KXCoordinateClamp(ax)), baseline, acceleratorText, acceleratorTextLength, font,
                          false, wide);
    }
    if ((textStyle & KXtextstyleunderline) != 0)
        context->DrawLine(KXCoordinateClamp(x), KXCoordinateClamp(y + 1), KXCoordinateClamp(x + width),
                          KXCoordinateClamp(y + 1));
    if ((textStyle & KXtextstylestrikeout) != 0) {
        int32_t sy = y - KXFontGetAscent(font) / 2;
        context->DrawLine(KXCoordinateClamp(x), KXCoordinateClamp(sy), KXCoordinateClamp(x + width),
                          KXCoordinateClamp(sy));
    }
    uint32_t units = utf16 ? length / 2 : length;
    // The mnemonic is a position counted from 1, with 0 for none, and belongs to the line whose
    // range holds it. For a line of 2 characters at offset 3 those are 4 and 5, and 4 gives index
    // 0 below.
    if (KXlookandfeel == KXlookandfeelmacintosh || mnemonic == 0 || !(offset < mnemonic && mnemonic <= offset + units))
        return;
    uint32_t k = mnemonic - offset - 1;
    uint32_t unitBytes = utf16 ? 2 : 1;
    // The widths of the text before and through the character give the two ends of its underline:
    // 20 and 28 draw from x + 20 to x + 28.
    int32_t before = KXFontMeasureText(font, line, k * unitBytes, utf16, device);
    int32_t through = KXFontMeasureText(font, line, (k + 1) * unitBytes, utf16, device);
    int32_t uy = y + 2;
    context->DrawLine(KXCoordinateClamp(x + before), KXCoordinateClamp(uy), KXCoordinateClamp(x + through),
                      KXCoordinateClamp(uy));
}
