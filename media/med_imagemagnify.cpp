// The image's side of the magnifier: one image at a time shows an area of
// itself enlarged in the palette stack "Magnify", and an outline of that
// area moves on the image by a timer.
#include "media/med_image.h"

#include "objects/obj_mousestate.h"
#include "objects/obj_properties.h"
#include "objects/obj_stack.h"
#include "objects/obj_tool.h"
#include "objects/runtime/rt_names.h"
#include "platform/windows/win_display.h"

#include <algorithm>
#include <string>

// Keeps the magnifier's state in globals, so magnifying a second image takes it over from the
// first. BeginMagnify sizes and opens the palette, derives the area from the palette's size and
// asks for the first timer message. StepMagnifyOutline redraws and asks for the next one, until
// EndMagnify clears the image and cancels the timer.
KXImage *KXmagnifiedimage = nullptr;
// Relative to the image's top left corner, not the card's, so moving the image leaves it valid.
KXRectangle KXmagnifyarea = {0, 0, 0, 0};
uint16_t KXmagnifyfactor = 8;
uint8_t KXmagnifyphase = 0;

namespace {

const char kMagnifyStack[] = "Magnify";

KXStack *FindMagnifyStack(KXImage *image)
{
    KXStack *stack = image->GetStack();
    return stack != nullptr ? stack->FindStack(KXStringRef(kMagnifyStack, sizeof kMagnifyStack - 1)) : nullptr;
}

// Tools under which magnifying makes no sense.
bool ToolEndsMagnify(uint16_t tool)
{
    return tool == KXtoolbutton || tool == KXtoolfield || tool == KXtoolgraphic || tool == KXtoolhelp ||
           tool == KXtoolscrollbar || tool == KXtoolplayer || tool == KXtoolbrowser;
}

// The part of the image that lies within its card's window, in the image's
// own coordinates.
KXRectangle VisiblePart(KXImage *image)
{
    KXRectangle whole = image->rect;
    KXStack *stack = image->GetStack();
    // An image at x -20, 100 wide, in a window 300 wide intersects to x 0 and width 80, which
    // becomes x 20 in the image.
    if (stack != nullptr)
        whole = KXRectangleIntersect(whole, KXRectangle{0, 0, stack->rect.width, stack->rect.height});
    return KXRectangle{int16_t(whole.x - image->rect.x), int16_t(whole.y - image->rect.y), whole.width,
                       whole.height};
}

}  // namespace

bool KXImage::IsMagnified() const
{
    return KXmagnifiedimage == this;
}

bool KXImage::BeginMagnify(int16_t x, int16_t y)
{
    KXStack *palette = FindMagnifyStack(this);
    if (palette == nullptr)
        return false;
    KXImage *previous = KXmagnifiedimage;
    // Switched before the redraw, so IsMagnified is already false for the previous image.
    KXmagnifiedimage = this;
    if (previous != nullptr && previous != this && previous->openCount != 0)
        previous->Redraw(previous->rect);
    uint32_t factor = KXmagnifyfactor;
    // The largest size shows the whole image and the opening size at most 32 image pixels a side.
    // At factor 8 a 100 by 20 image gives limits of 800 by 160 and opens at 256 by 160.
    uint32_t sides[4] = {rect.width * factor, rect.height * factor,
                         std::min<uint32_t>(rect.width, 32) * factor, std::min<uint32_t>(rect.height, 32) * factor};
    const uint32_t properties[4] = {KXpropertymaxwidth, KXpropertymaxheight, KXpropertywidth, KXpropertyheight};
    for (uint32_t i = 0; i < 4; i++)
        palette->SetPropText(properties[i], std::to_string(sides[i]).c_str());
    // Read back from the palette after its properties are set, so the area matches the size it
    // really took.
    KXRectangle area = {0, 0, uint16_t(palette->rect.width / factor), uint16_t(palette->rect.height / factor)};
    area.x = int16_t(x - area.width / 2);
    area.y = int16_t(y - area.height / 2);
    KXRectangle within = VisiblePart(this);
    // Near an edge the centred area is shifted inside the visible part rather than left hanging
    // over.
    KXmagnifyarea = KXRectangleMoveInto(area, within.x, within.y, within.width, within.height);
    palette->OpenAs(palette->rect, KXstackmodepalette, nullptr, 0, 0);
    if (KXdisplay != nullptr)
        KXdisplay->AddTimer(this, KXnameinternal2, KXmovespeed);
    return true;
}

void KXImage::EndMagnify(bool close)
{
    if (KXmagnifiedimage != this)
        return;
    // Cleared first, so a nested call made during the steps below returns at the check above.
    KXmagnifiedimage = nullptr;
    if (KXdisplay != nullptr)
        KXdisplay->CancelMessage(this, KXnameinternal2);
    if (openCount != 0)
        Redraw(rect);
    if (!close)
        return;
    KXStack *palette = FindMagnifyStack(this);
    if (palette != nullptr)
        palette->Close();
}

void KXImage::StepMagnifyOutline()
{
    // A timer message that arrives after magnifying ended stops here and asks for no other.
    if (!IsMagnified())
        return;
    if (ToolEndsMagnify(KXToolInEffect(this))) {
        EndMagnify(true);
        return;
    }
    KXmagnifyphase = uint8_t((KXmagnifyphase + 1) % 8);
    Redraw(rect);
    if (KXdisplay != nullptr)
        KXdisplay->AddTimer(this, KXnameinternal2, KXmovespeed);
}
