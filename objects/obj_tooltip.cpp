// The tooltip window: scheduling through the display's pending messages
// ("internal" to show, "internal2" to hide), the conditions for showing,
// and the size of the tip measured line by line in the tooltip font.
#include "objects/obj_tooltip.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_names.h"
#include "objects/obj_control.h"
#include "objects/obj_dispatch.h"
#include "objects/runtime/rt_names.h"
#include "platform/windows/win_display.h"
#include "services/svc_system.h"
#include "text/txt_font.h"

#include <cstring>
#include <new>

KXTooltip *KXtooltip = nullptr;
uint32_t KXtooltipdelay = 500;
uint32_t KXtooltiptime = 5000;
const char *KXtooltipfont = "MS Sans Serif";
uint16_t KXtooltipfontsize = 12;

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

bool KXTooltipTextsEqual(const char *a, const char *b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    return std::strcmp(a, b) == 0;
}

void KXTooltipSchedule(KXTooltip *tip, KXName *message, uint32_t delay)
{
    if (KXdisplay != nullptr)
        KXdisplay->AddTimer(tip, message, delay);
}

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
    if (KXTooltipTextsEqual(text, newText))
        return;
    bool wasOpen = IsOpen();
    state &= ~uint32_t(KXtooltipstateshown);
    KXCStringFree(text);
    text = nullptr;
    if (newText != nullptr && !KXCStringClone(newText, &text))
        text = nullptr;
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
    KXTooltipCancelPending(this);
    pointerX = x;
    pointerY = y;
    target = control;
    if (text == nullptr)
        return;
    if (IsOpen())
        KXTooltipSchedule(this, KXnameinternal2, KXtooltiptime);
    else if (KXtooltipdelay != 0)
        KXTooltipSchedule(this, KXnameinternal, KXtooltipdelay);
}

void KXTooltip::ForgetTarget(KXObject *object)
{
    if (static_cast<KXObject *>(target) == object)
        target = nullptr;
}

void KXTooltip::Cancel()
{
    if (tipFont != nullptr) {
        KXFontRelease(tipFont);
        tipFont = nullptr;
    }
    KXTooltipCancelPending(this);
    if (IsOpen())
        Close();
}

void KXTooltip::Show()
{
    if (text == nullptr || target == nullptr ||
        !KXRectangleContainsPoint(target->rect, pointerX, pointerY))
        return;
    KXStack *stack = target->GetStack();
    if (stack == nullptr ||
        (stack->GetMode() != KXstackmodepalette && (stack->state & KXstackstateactive) == 0))
        return;
    uint32_t corner = stack->StackToScreenPoint(KXPointPack(pointerX, pointerY));
    KXRectangle anchor = KXRectangleMake(KXPointPackedX(corner), KXPointPackedY(corner), kTooltipAnchorSize,
                                         kTooltipAnchorSize);
    owner = KXdispatcher;
    Measure();
    AlignRect(anchor, kAlignLeftEdges, kAlignBelow);
    state |= KXtooltipstateshown;
}

void KXTooltip::Measure()
{
    if (tipFont == nullptr) {
        KXName *name = nullptr;
        if (!KXNameCreate(KXtooltipfont, &name))
            return;
        bool made = KXFontCreate(name, kTooltipFontStyle, KXtooltipfontsize, &tipFont);
        KXNameRelease(name);
        if (!made)
            tipFont = nullptr;
    }
    static const KXGfxTransform identity = {1, 0, 0, 1, 0, 0};
    int32_t lineHeight = tipFont != nullptr ? KXFontGetAscent(tipFont) + KXFontGetDescent(tipFont) : 0;
    int32_t width = 0;
    int32_t height = 0;
    const char *line = text;
    while (line != nullptr) {
        const char *end = std::strchr(line, '\n');
        uint32_t length = uint32_t(end != nullptr ? end - line : std::strlen(line));
        int32_t lineWidth = tipFont != nullptr ? KXFontMeasureText(tipFont, line, length, false, identity) : 0;
        height += lineHeight + 3;
        if (lineWidth + 8 > width)
            width = lineWidth + 8;
        line = end != nullptr ? end + 1 : nullptr;
    }
    rect.width = uint16_t(width);
    rect.height = uint16_t(height);
}

bool KXTooltipCreate()
{
    KXtooltip = new (std::nothrow) KXTooltip;
    if (KXtooltip == nullptr)
        return false;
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
    if (KXdispatcher != nullptr)
        KXdispatcher->RemoveHomeStack(tip);
    delete tip;
}
