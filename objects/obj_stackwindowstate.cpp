// The stack's side of its window: following the window's iconic state,
// taking the rectangle the window was given (with moveStack and
// resizeStack), the cursor entering the window, and the pixels the
// window shows.
#include "objects/obj_stack.h"

#include "objects/obj_card.h"
#include "objects/obj_stacklist.h"
#include "objects/obj_tooltip.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_names.h"
#include "platform/windows/win_display.h"
#include "script/scr_call.h"

#include <cstdio>
#include <memory>

namespace {

// Sends the message with the numbers as its parameters to the current card.
void KXStackSendNumbers(KXStack *stack, KXName *message, const int32_t *numbers, int count)
{
    if (stack->currentCard == nullptr)
        return;
    KXParameter *first = nullptr, **link = &first;
    for (int i = 0; i < count; i++) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", int(numbers[i]));
        KXParameter *parameter = KXParameterWithText(text);
        if (parameter == nullptr)
            break;
        *link = parameter;
        link = &parameter->next;
    }
    stack->currentCard->SendMessage(message, first, true, false, false);
    KXParameter::DeleteChain(first);
}

}  // namespace

void KXStack::SetIconicFlag(bool iconic)
{
    if (iconic == IsIconic())
        return;
    if (iconic) {
        state |= KXstackstateiconic;
        KXiconiccount++;
    } else {
        state &= ~KXstackstateiconic;
        if (KXiconiccount != 0)
            KXiconiccount--;
    }
}

void KXStack::Iconify()
{
    if (IsIconic())
        return;
    if (KXtooltip != nullptr)
        KXtooltip->Close();
    SetIconicFlag(true);
    KXstacklist.UpdateWindowLayering(nullptr, false);
    if (currentCard != nullptr)
        currentCard->SendMessage(KXnameiconifystack, nullptr, true, false, false);
}

void KXStack::Uniconify()
{
    if (!IsIconic())
        return;
    SetIconicFlag(false);
    KXstacklist.BringToFront(this);
    if (currentCard != nullptr)
        currentCard->SendMessage(KXnameuniconifystack, nullptr, true, false, false);
    state |= KXstackstatetitlechanged;
}

void KXStack::SendResizeStack(uint16_t oldWidth, uint16_t oldHeight)
{
    UpdateCardRect();
    int32_t numbers[4] = {rect.width, int32_t(rect.height) + verticalScroll, oldWidth, oldHeight};
    KXStackSendNumbers(this, KXnameresizestack, numbers, 4);
}

void KXStack::SyncRectFromWindow(const KXRectangle &reported, bool sendMove)
{
    if (!KXstacklist.Contains(this) || window == nullptr || (state & KXstackstatesizingwindow) != 0 ||
        KXlockscreen != 0)
        return;
    // In full screen the stack takes the rectangle its view gives the
    // window (the monitor, or its own rectangle when the view scales it)
    // and keeps the one it asked for, which it has again out of full
    // screen.
    bool fullscreen = IsEffectiveFullscreen();
    KXRectangle given = reported;
    if (fullscreen) {
        UpdateView(false);
        given = view.windowRect;
    }
    KXRectangle before = rect;
    bool resized = given.width != 0 && given.height != 0 &&
                   (given.width != before.width || given.height != before.height);
    bool moved = (given.x != -1 || given.y != -1) && (given.x != before.x || given.y != before.y);
    if (!resized && !moved)
        return;
    KXRectangle now = before;
    if (resized) {
        now.width = given.width;
        now.height = given.height;
    }
    if (moved) {
        now.x = given.x;
        now.y = given.y;
    }
    // The window is where it is: taking its rectangle must not move it again.
    state |= KXstackstatesizingwindow;
    KXObject::SetRect(now);
    if (!fullscreen)
        RequestWindowRect(now);
    state &= ~KXstackstatesizingwindow;
    if (resized)
        SendResizeStack(before.width, before.height);
    if (moved && sendMove) {
        int32_t numbers[2] = {now.x, now.y};
        KXStackSendNumbers(this, KXnamemovestack, numbers, 2);
    }
}

void KXStack::RaiseWindow()
{
    KXstacklist.BringToFront(this);
    if (window != nullptr && KXdisplay != nullptr)
        KXdisplay->RaiseWindow(KXWindowRef{0, reinterpret_cast<uintptr_t>(window)});
}

void KXStack::EnterWindow()
{
    ResetCursor(true);
    if (currentCard != nullptr)
        currentCard->SendMessage(KXnamemouseenter, nullptr, true, false, false);
}
