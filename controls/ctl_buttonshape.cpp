// The button's shape for pixel comparisons: a button that shows nothing but
// its icon has the icon's shape, centred in the button within its margins;
// every other button must be drawn to be known.
#include "controls/ctl_button.h"

#include "media/med_image.h"
#include "objects/obj_record.h"
#include "objects/obj_shape.h"

// The answer depends on the state as well as the flags: a hilite border counts only while the
// button is hilited, an arm border only while it is armed, and the focus border only while it is
// focused. It can therefore change without any property being set.
bool KXButton::IsBareIcon() const
{
    const uint32_t shown = KXbuttonflagshowname | KXbuttonflagshowborder | KXbuttonflagopaque | KXbuttonflagshadow;
    bool focusBorder = (extraFlags & KXobjectextranofocusborder) == 0 && (state & KXobjectstatefocused) != 0;
    return (flags & KXbuttonflagshowicon) != 0 && (flags & shown) == 0 &&
           !((flags & KXbuttonflaghiliteborder) != 0 && (state & KXbuttonstatehilited) != 0) &&
           !((flags & KXbuttonflagarmborder) != 0 && (state & KXbuttonstatearmed) != 0) && !focusBorder &&
           entry == nullptr;
}

bool KXButton::GetShape(KXShape &shape)
{
    if (!IsBareIcon()) {
        shape = KXShapeMake(KXshapedrawn, rect);
        return true;
    }
    // A bare icon without an image, or whose image cannot give its size, yields a shape of kind
    // none.
    KXObject *current = icons != nullptr ? icons->current : nullptr;
    uint32_t width = 0, height = 0;
    if (current == nullptr || current->GetType() != KXobjecttypeimage ||
        !static_cast<KXImage *>(current)->GetRepGeometry(&width, &height)) {
        shape = KXShapeMake(KXshapenone, rect);
        return true;
    }
    int32_t innerLeft = rect.x + leftMargin, innerTop = rect.y + topMargin;
    int32_t innerWidth = int32_t(rect.width) - leftMargin - rightMargin;
    int32_t innerHeight = int32_t(rect.height) - topMargin - bottomMargin;
    // With the button at x 10 and 100 wide, margins of 4 and an image 32 wide, the inner part
    // starts at 14 and is 92 wide, so x is 14 + 46 - 16 = 44.
    int32_t x = innerLeft + innerWidth / 2 - int32_t(width) / 2;
    int32_t y = innerTop + innerHeight / 2 - int32_t(height) / 2;
    if (!static_cast<KXImage *>(current)->DescribeShape(int16_t(x), int16_t(y), uint16_t(width),
                                                         uint16_t(height), shape))
        shape = KXShapeMake(KXshapenone, rect);
    // The shape covers only the button.
    shape.rect = rect;
    return true;
}

void KXButton::ReleaseShape(KXShape &shape)
{
    // Only a mask holds a locked bitmap. The unlock goes to the image current now, so the icon
    // must not change between GetShape and this call.
    if (shape.kind == KXshapemask && icons != nullptr && icons->current != nullptr &&
        icons->current->GetType() == KXobjecttypeimage)
        static_cast<KXImage *>(icons->current)->UnlockBitmap(shape);
}
