// The tooltip window: scheduling through the display's pending messages
// ("internal" to show, "internal2" to hide), the conditions for showing,
// and the size of the tip measured line by line in the tooltip font.
#include "objects/obj_tooltip.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_names.h"
#include "foundation/fnd_unicode.h"
#include "graphics/draw/drw_context.h"
#include "objects/obj_control.h"
#include "objects/obj_dispatch.h"
#include "objects/runtime/rt_names.h"
#include "platform/windows/win_display.h"
#include "platform/windows/win_theme.h"
#include "services/svc_system.h"
#include "text/txt_font.h"

#include <algorithm>
#include <cstring>
#include <new>

KXTooltip *KXtooltip = nullptr;
uint32_t KXtooltipdelay = 500;
uint32_t KXtooltiptime = 5000;
const char *KXtooltipfont = "MS Sans Serif";
uint16_t KXtooltipfontsize = 12;
// The channels are 16-bit: multiplying an 8-bit value by 257 repeats its byte, so 255 becomes
// 65535 and 231 (0xE7) becomes 59367 (0xE7E7).
KXColor KXtooltipcolor = {0xFFFFFFE7u, 255 * 257, 255 * 257, 231 * 257, 7};

namespace {

// The style word of the tooltip font: plain.
const uint16_t kTooltipFontStyle = 85;
// The side of the square at the pointer that the tip is placed below.
const uint16_t kTooltipAnchorSize = 16;
// Object state bit: the object sends no messages of its own.
const uint32_t kStateMessagesOff = 0x1;
// Alignment codes: left edges, below.
const uint32_t kAlignLeftEdges = 2;
const uint32_t kAlignBelow = 10;

// The UTF-16 units of each line of the UTF-8 text, in turn; false when
// memory runs out.
template <typename Each> bool KXTooltipEachLine(const char *text, Each each)
{
    const char *line = text;
    uint32_t index = 0;
    // An empty line still gets its call, with null units and a count of 0: "a\n\nb" makes three
    // calls, and a text ending in a newline makes one more for the empty line after it. Null text
    // makes none.
    while (line != nullptr) {
        const char *end = std::strchr(line, '\n');
        uint32_t length = uint32_t(end != nullptr ? end - line : std::strlen(line));
        // The first conversion has no buffer and only yields the size in bytes; the second fills
        // the buffer. The callback gets units, half the byte count.
        uint32_t bytes = KXUnicodeFromUTF8(line, length, nullptr, 0);
        void *memory = nullptr;
        if (bytes != 0 && !KXMemoryAllocate(bytes, &memory))
            return false;
        uint16_t *wide = static_cast<uint16_t *>(memory);
        if (wide != nullptr)
            KXUnicodeFromUTF8(line, length, wide, bytes);
        each(index++, wide, bytes / 2);
        // The units live only for the duration of the callback, which must not keep the pointer.
        KXMemoryDeallocate(wide);
        line = end != nullptr ? end + 1 : nullptr;
    }
    return true;
}

bool KXTooltipTextsEqual(const char *a, const char *b)
{
    // strcmp cannot take null, so two nulls count as equal and null differs from any string, even
    // an empty one.
    if (a == nullptr || b == nullptr)
        return a == b;
    return std::strcmp(a, b) == 0;
}

void KXTooltipSchedule(KXTooltip *tip, KXName *message, uint32_t delay)
{
    if (KXdisplay != nullptr)
        KXdisplay->AddTimer(tip, message, delay);
}

// Drops both the pending show and the pending hide, so a rescheduled tip is not acted on by an
// older message.
void KXTooltipCancelPending(KXTooltip *tip)
{
    if (KXdisplay == nullptr)
        return;
    KXdisplay->CancelMessage(tip, KXnameinternal);
    KXdisplay->CancelMessage(tip, KXnameinternal2);
}

}  // namespace

KXTooltip::KXTooltip() : text(nullptr), pointerX(0), pointerY(0), target(nullptr), tipFont(nullptr)
{
    SetName("Tool Tip");
    state |= kStateMessagesOff;
    rect = KXRectangle{0, 0, 0, 0};
}

KXTooltip::~KXTooltip()
{
    // Pending messages refer to this object, so they are cancelled before it goes; the font is
    // released by the same call.
    Cancel();
    KXCStringFree(text);
    text = nullptr;
}

void KXTooltip::Close()
{
    state &= ~uint32_t(KXtooltipstateshown);
}

void KXTooltip::HandleTimer(KXName *message, KXParameter *)
{
    if (message == KXnameinternal)
        Show();
    else
        Close();
}

void KXTooltip::SetText(const char *newText)
{
    // The same text again changes nothing, so a delay already running is not restarted.
    if (KXTooltipTextsEqual(text, newText))
        return;
    // Read before the flag is cleared below, since IsOpen looks at that very flag.
    bool wasOpen = IsOpen();
    state &= ~uint32_t(KXtooltipstateshown);
    KXCStringFree(text);
    text = nullptr;
    // A failed copy is treated as having no text: the tip stays hidden and what was pending is
    // cancelled.
    if (newText != nullptr && !KXCStringClone(newText, &text))
        text = nullptr;
    // A tip that was up is measured and placed again by Show, without waiting for the delay. Show
    // may still refuse, for instance when the target is gone, and then the tip stays hidden.
    if (wasOpen && (state & KXstackstateclosing) == 0) {
        Close();
        if (text != nullptr)
            Show();
        return;
    }
    if (text == nullptr)
        KXTooltipCancelPending(this);
    else if (KXtooltipdelay != 0)
        KXTooltipSchedule(this, KXnameinternal, KXtooltipdelay);
}

void KXTooltip::SetTarget(int16_t x, int16_t y, KXControl *control)
{
    // Each new resting point starts the wait afresh, so the delay counts from the last call and
    // not from the first.
    KXTooltipCancelPending(this);
    pointerX = x;
    pointerY = y;
    target = control;
    if (text == nullptr)
        return;
    // A tip already up is not moved here; only its hiding time starts over.
    if (IsOpen())
        KXTooltipSchedule(this, KXnameinternal2, KXtooltiptime);
    else if (KXtooltipdelay != 0)
        KXTooltipSchedule(this, KXnameinternal, KXtooltipdelay);
}

void KXTooltip::ForgetTarget(KXObject *object)
{
    // Only the addresses are compared. With the target null, a show that is still pending returns
    // from Show without reading the control.
    if (static_cast<KXObject *>(target) == object)
        target = nullptr;
}

void KXTooltip::Cancel()
{
    if (tipFont != nullptr) {
        // Letting the font go makes the next Measure create it again, which is when changed font
        // settings take effect.
        KXFontRelease(tipFont);
        tipFont = nullptr;
    }
    KXTooltipCancelPending(this);
    if (IsOpen())
        Close();
}

void KXTooltip::Show()
{
    // The delay may have run while the text, the target or its rectangle changed, so the
    // conditions are checked now and not when the message was scheduled.
    if (text == nullptr || target == nullptr ||
        !KXRectangleContainsPoint(target->rect, pointerX, pointerY))
        return;
    KXStack *stack = target->GetStack();
    if (stack == nullptr ||
        (stack->GetMode() != KXstackmodepalette && (stack->state & KXstackstateactive) == 0))
        return;
    // The pointer is kept in stack coordinates, while the tip is placed on the screen.
    uint32_t corner = stack->StackToScreenPoint(KXPointPack(pointerX, pointerY));
    KXRectangle anchor = KXRectangleMake(KXPointPackedX(corner), KXPointPackedY(corner), kTooltipAnchorSize,
                                         kTooltipAnchorSize);
    owner = KXdispatcher;
    // Measure sets the rectangle's width and height, so it comes before the alignment that places
    // the rectangle.
    Measure();
    AlignRect(anchor, kAlignLeftEdges, kAlignBelow);
    state |= KXtooltipstateshown;
}

void KXTooltip::Measure()
{
    // The font is made once and kept until Cancel. If its name cannot be created, the rectangle
    // keeps its earlier size; if only the font fails, lines count as having no width or height of
    // their own.
    if (tipFont == nullptr) {
        KXName *name = nullptr;
        if (!KXNameCreate(KXtooltipfont, &name))
            return;
        bool made = KXFontCreateForStyle(name, kTooltipFontStyle, KXtooltipfontsize, &tipFont);
        KXNameRelease(name);
        if (!made)
            tipFont = nullptr;
    }
    int32_t lineHeight = tipFont != nullptr ? KXFontGetAscent(tipFont) + KXFontGetDescent(tipFont) : 0;
    int32_t width = 0;
    // The desktop theme's tips are a little taller.
    int32_t height = KXtheme != nullptr ? int32_t(KXtheme->GetTooltipStyle()) : 0;
    // The lines are measured as they are drawn, in UTF-16.
    KXTooltipEachLine(text, [&](uint32_t, const uint16_t *units, uint32_t count) {
        int32_t lineWidth =
            tipFont != nullptr && count != 0
                ? KXFontMeasureText(tipFont, units, count * 2, true, KXGfxTransformMakeIdentity())
                : 0;
        // Three pixels go with each line: with an ascent of 11 and a descent of 3, two lines add 2
        // * (14 + 3) = 34.
        height += lineHeight + 3;
        // The 8 is four pixels on either side of the widest line; Render starts its text at 4 to
        // match.
        if (lineWidth + 8 > width)
            width = lineWidth + 8;
    });
    // The rectangle's sides are 16-bit, so a larger size is capped instead of wrapping round to a
    // small one.
    width = std::min<int32_t>(width, 65535);
    height = std::min<int32_t>(height, 65535);
    rect.width = uint16_t(width);
    rect.height = uint16_t(height);
}

void KXTooltip::Render(KXDrawContext *context, const KXRectangle &)
{
    if (!IsOpen() || text == nullptr)
        return;
    KXRectangle area = {0, 0, rect.width, rect.height};
    // The desktop theme's tip with its text colour; else the tooltip
    // colour fills it and the text is black.
    context->SetFillStyle(kKXFillSolid, nullptr, 0, 0);
    bool themed = KXtheme != nullptr && KXtheme->DrawTooltipBackground(context, area);
    // The theme may draw the background yet give no text colour; then only the text colour falls
    // back to black and the background is not painted over.
    if (!themed || !KXtheme->SetTooltipTextColor(context)) {
        if (!themed) {
            context->SetForeground(KXtooltipcolor);
            context->FillRect(area, false);
        }
        context->SetForeground(context->GetBlack());
    }
    if (tipFont != nullptr) {
        int32_t lineHeight = KXFontGetAscent(tipFont) + KXFontGetDescent(tipFont);
        KXTooltipEachLine(text, [&](uint32_t i, const uint16_t *units, uint32_t count) {
            // The line step must agree with Measure: at a line height of 14 the baselines fall at
            // 14, 31 and 48, which is 17 apart.
            int64_t baseline = int64_t(i + 1) * lineHeight + 3 * int64_t(i);
            // Empty lines draw nothing but still take up their step, as the index counts them. A
            // baseline beyond 32767 would not fit the 16-bit coordinate.
            if (count == 0 || baseline > 32767)
                return;
            // The length is in bytes and 16-bit; the cap 0xFFFE is even, so a very long line is
            // cut between units and not inside one.
            context->DrawText(4.0f, int16_t(baseline), reinterpret_cast<const char *>(units),
                              uint16_t(std::min<uint32_t>(count * 2, 0xFFFE)), tipFont, false, true);
        });
    }
    if (!themed)
        DrawBorder(context, area, 1);
}

bool KXTooltipCreate()
{
    KXtooltip = new (std::nothrow) KXTooltip;
    if (KXtooltip == nullptr)
        return false;
    // The font settings are read from the system only once the tip exists; the constructor does
    // not use them, as the font is made at the first Measure.
    KXtooltipfont = KXTooltipFontName();
    KXtooltipfontsize = uint16_t(KXTooltipFontSize());
    if (KXdispatcher != nullptr)
        KXdispatcher->AddHomeStack(KXtooltip);
    return true;
}

void KXTooltipDestroy()
{
    if (KXtooltip == nullptr)
        return;
    KXTooltip *tip = KXtooltip;
    // Nothing reaches the tip while it goes.
    KXtooltip = nullptr;
    // The home object lets go of the tip before it is deleted, so it is not left with a pointer to
    // freed memory.
    if (KXdispatcher != nullptr)
        KXdispatcher->RemoveHomeStack(tip);
    delete tip;
}
