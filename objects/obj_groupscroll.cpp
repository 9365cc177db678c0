// Moving a group with its children, and scrolling the children behind its
// rectangle: the two offsets, the area the children show through, and the
// attached scrollbars' places and values. Nothing here needs a window:
// children move in card coordinates.
#include "objects/obj_group.h"

#include "controls/ctl_scrollbar.h"
#include "objects/obj_message.h"
#include "objects/runtime/rt_names.h"
#include "text/txt_font.h"

#include <algorithm>

namespace {

// The line a scrollbar of the group moves by: its explicit textHeight,
// else 8 pixels.
const uint16_t KXgroupdefaultline = 8;

// Holds the group's open count at 0 for its life, so that scrolling done
// meanwhile neither redraws nor sends "scrollbarDrag".
class KXQuietGroup {
public:
    explicit KXQuietGroup(KXGroup *group) : group(group), opens(group->openCount) { group->openCount = 0; }
    // The saved count is assigned back, not added, so the group must not be opened or closed while
    // the guard lives, and a copy of the guard would put it back twice.
    ~KXQuietGroup() { group->openCount = opens; }
    KXQuietGroup(const KXQuietGroup &) = delete;
    KXQuietGroup &operator=(const KXQuietGroup &) = delete;

private:
    KXGroup *group;
    uint32_t opens;
};

// Saturates instead of wrapping: 40000 becomes 32767, where a plain cast to 16 bits would give
// -25536.
int16_t ClampCoordinate(int64_t v)
{
    return int16_t(std::min<int64_t>(std::max<int64_t>(v, -32768), 32767));
}

// A size that went below zero becomes 0; cast directly, -4 would turn into 65532.
uint16_t ClampSize(int64_t v)
{
    return uint16_t(std::min<int64_t>(std::max<int64_t>(v, 0), 65535));
}

}  // namespace

int32_t KXGroup::GetNameAscent() const
{
    return font != nullptr ? KXFontGetAscent(font) : 0;
}

// Takes the name, the scrollbars and the border off the rectangle in 64 bits and clamps only at
// the end, so a group too small for its decorations gets an empty area. With rect (10, 20, 200 x
// 100), ascent 12, a vertical scrollbar 16 wide and a border of 2, the result is (12, 34, 180 x
// 84).
KXRectangle KXGroup::GetContentRect() const
{
    int64_t x = rect.x, y = rect.y, width = rect.width, height = rect.height;
    if ((flags & KXgroupflagshowname) != 0) {
        int32_t ascent = GetNameAscent();
        y += ascent;
        height -= ascent;
    }
    if ((flags & KXcontrolflaghscrollbar) != 0)
        height -= scrollbarWidth;
    if ((flags & KXcontrolflagvscrollbar) != 0)
        width -= scrollbarWidth;
    if ((flags & KXgroupflagshowborder) != 0) {
        x += borderWidth;
        y += borderWidth;
        width -= 2 * int64_t(borderWidth);
        height -= 2 * int64_t(borderWidth);
    }
    return KXRectangle{ClampCoordinate(x), ClampCoordinate(y), ClampSize(width), ClampSize(height)};
}

// Moves one offset by delta, limits it, and shifts the children by the opposite amount. With 500
// pixels of content, 200 shown and an offset of 250, a delta of 100 asks for 350, is cut to 300,
// and the children move by -50. It returns 1 whether or not anything moved.
int KXGroup::ScrollBy(bool horizontal, int32_t delta, bool redraw)
{
    int32_t &offset = horizontal ? horizontalOffset : verticalOffset;
    int64_t wanted = int64_t(offset) + delta;
    uint32_t unbounded = horizontal ? KXgroupflagunboundedh : KXgroupflagunboundedv;
    uint32_t bar = horizontal ? KXcontrolflaghscrollbar : KXcontrolflagvscrollbar;
    // The unbounded flag counts only while that direction has no scrollbar flag; with one, the
    // offset stays between 0 and the content's extent less what is shown. Content smaller than the
    // area is held at 0.
    if ((flags & unbounded) == 0 || (flags & bar) != 0) {
        KXRectangle content = GetContentRect();
        int64_t shown = horizontal ? content.width : content.height;
        int64_t extent = horizontal ? bounds.width : bounds.height;
        if (wanted < 0 || shown > extent)
            wanted = 0;
        else
            wanted = std::min(wanted, extent - shown);
    }
    wanted = std::min<int64_t>(std::max<int64_t>(wanted, INT32_MIN), INT32_MAX);
    // A scroll that ends where it began moves nothing, redraws nothing and sends no message.
    if (wanted == offset)
        return 1;
    int32_t shift = int32_t(int64_t(offset) - wanted);
    offset = int32_t(wanted);
    MoveChildren(horizontal ? shift : 0, horizontal ? 0 : shift);
    // The content shows where it scrolled to (the user's scrollbar, or a
    // script).
    if (redraw)
        RedrawScrolled();
    // Sent last, with the limited offset, so a handler finds the children already in their new
    // places. An open count of 0, as under KXQuietGroup, suppresses it.
    if (openCount != 0)
        SendMessageInt1(KXnamescrollbardrag, offset);
    return 1;
}

// Shifts the children and the content bounds but neither this group's own rectangle nor its
// offsets; callers keep those in step. Nested groups are handled by recursion, and their offsets
// stay valid because their rectangle and content shift together.
void KXGroup::MoveChildren(int32_t dx, int32_t dy)
{
    auto shift = [&](KXRectangle &r) {
        r.x = ClampCoordinate(int64_t(r.x) + dx);
        r.y = ClampCoordinate(int64_t(r.y) + dy);
    };
    KXListNodeEach(children, [&](KXControl *child) {
        if ((child->changeFlags & KXobjectchangetracked) != 0)
            child->changeFlags |= KXobjectchanged;
        // Coordinates are the card's: a nested group's content and
        // scrollbars go along, and so does what any other class keeps in
        // card coordinates (a graphic's points).
        if (child->GetType() != KXobjecttypegroup) {
            KXRectangle moved = child->rect;
            shift(moved);
            child->SetRect(moved);
            return;
        }
        // A nested group's rectangle is changed directly, because SetRect would move its children
        // a second time and lay out its scrollbars again.
        KXGroup *group = static_cast<KXGroup *>(child);
        shift(group->rect);
        group->MoveChildren(dx, dy);
        for (KXControl *bar : {group->horizontalScrollbar, group->verticalScrollbar})
            if (bar != nullptr)
                shift(bar->rect);
    });
    // The bounds must follow the children, since UpdateScrollbars works the offsets out from the
    // distance between the visible area and the bounds.
    bounds.x = ClampCoordinate(int64_t(bounds.x) + dx);
    bounds.y = ClampCoordinate(int64_t(bounds.y) + dy);
}

// Either leaves the content where it is and adjusts the offsets, or carries the content along with
// the top left corner and scrolls it back to its former offsets. Without children there is only
// the layout to redo.
void KXGroup::SetRect(const KXRectangle &rectangle)
{
    const KXRectangle old = rect;
    bool resized = rectangle.width != old.width || rectangle.height != old.height;
    bool scrollbars = (flags & (KXcontrolflaghscrollbar | KXcontrolflagvscrollbar)) != 0;
    int64_t oldRight = int64_t(old.x) + old.width, oldBottom = int64_t(old.y) + old.height;
    // True when only the left or top edges moved: going from (10, 10, 100 x 50) to (20, 15, 90 x
    // 45) keeps the right edge at 110 and the bottom at 60, and the offsets then grow by 10 and 5.
    bool farEdgesKept = int64_t(rectangle.x) + rectangle.width == oldRight &&
                        int64_t(rectangle.y) + rectangle.height == oldBottom;
    if (children == nullptr) {
        rect = rectangle;
        LayoutScrollbars();
    } else if ((state & KXcontrolstateedges) != 0 || farEdgesKept) {
        // The near edges move over the content, which stays where it is:
        // the offsets (how far the content lies above and left of the
        // edges) change by as much as the edges moved.
        if (scrollbars) {
            horizontalOffset = int32_t(std::clamp<int64_t>(int64_t(horizontalOffset) + rectangle.x - old.x,
                                                           INT32_MIN, INT32_MAX));
            verticalOffset = int32_t(std::clamp<int64_t>(int64_t(verticalOffset) + rectangle.y - old.y,
                                                         INT32_MIN, INT32_MAX));
        }
        rect = rectangle;
        LayoutScrollbars();
        ScrollContentIntoPlace();
    } else {
        // The content goes along with the corner, unscrolled while it
        // moves; the offsets it had are then scrolled to again.
        KXQuietGroup quiet(this);
        // Kept aside because the scrolling to 0 and LayoutScrollbars, through UpdateScrollbars,
        // both overwrite the members.
        int32_t h = horizontalOffset, v = verticalOffset;
        HScroll(-horizontalOffset, false);
        VScroll(-verticalOffset, false);
        MoveChildren(int32_t(rectangle.x) - old.x, int32_t(rectangle.y) - old.y);
        rect = rectangle;
        LayoutScrollbars();
        // The delta is taken from the current offset, which the layout may have changed. ScrollBy
        // limits the result to the new size: an offset of 300 over 500 pixels of content comes
        // back as 100 if 400 are now shown.
        HScroll(h - horizontalOffset, false);
        VScroll(v - verticalOffset, false);
        // ScrollBy does not itself set the thumbs, so they are brought up to the restored offsets
        // here.
        UpdateScrollbars(false);
    }
    // Sent once the layout is finished and only for a change of size, not for a plain move. The
    // state bit keeps a handler that resizes this group again from setting off a nested message.
    if (resized && (state & KXgroupstateresizing) == 0) {
        state |= KXgroupstateresizing;
        SendIfHandled(KXscripthandlesresizecontrol, KXnameresizecontrol);
        state &= ~KXgroupstateresizing;
    }
}

int KXGroup::HScroll(int32_t delta, bool redraw)
{
    return ScrollBy(true, delta, redraw);
}

int KXGroup::VScroll(int32_t delta, bool redraw)
{
    return ScrollBy(false, delta, redraw);
}

// The thumbs hold absolute positions while the scroll methods take a difference: a thumb at 120
// with the offset at 80 scrolls by 40.
void KXGroup::ScrollFromScrollbars()
{
    if (horizontalScrollbar != nullptr)
        HScroll(int32_t(static_cast<KXScrollbar *>(horizontalScrollbar)->thumbPosition) - horizontalOffset, true);
    if (verticalScrollbar != nullptr)
        VScroll(int32_t(static_cast<KXScrollbar *>(verticalScrollbar)->thumbPosition) - verticalOffset, true);
}

void KXGroup::LayoutScrollbars()
{
    int64_t x = rect.x, y = rect.y, width = rect.width, height = rect.height;
    if ((flags & KXgroupflagshowborder) != 0) {
        x += borderWidth;
        y += borderWidth;
        width -= 2 * int64_t(borderWidth);
        height -= 2 * int64_t(borderWidth);
    }
    if ((flags & KXgroupflagshowname) != 0) {
        // The scrollbars start half the name's line height down, 8 pixels for an ascent of 12 and
        // a descent of 4, whereas GetContentRect takes off the whole ascent.
        int32_t half = (GetNameAscent() + (font != nullptr ? KXFontGetDescent(font) : 0)) / 2;
        y += half;
        height -= half;
    }
    // With both attached, each is shortened by one pixel less than the other's width, so they
    // share one pixel at the corner. In a width of 200 with scrollbars of 16, the horizontal one
    // covers 0 to 184 and the vertical one starts at 184.
    bool both = horizontalScrollbar != nullptr && verticalScrollbar != nullptr;
    if (horizontalScrollbar != nullptr)
        horizontalScrollbar->rect =
            KXRectangle{ClampCoordinate(x), ClampCoordinate(y + height - scrollbarWidth),
                        ClampSize(both ? width - (scrollbarWidth - 1) : width), scrollbarWidth};
    if (verticalScrollbar != nullptr)
        verticalScrollbar->rect =
            KXRectangle{ClampCoordinate(x + width - scrollbarWidth), ClampCoordinate(y), scrollbarWidth,
                        ClampSize(both ? height - (scrollbarWidth - 1) : height)};
    UpdateScrollbars(false);
}

// Works the offsets out again from where the content lies and passes them to the attached
// scrollbars, so the rectangle and the bounds must be current before the call.
void KXGroup::UpdateScrollbars(bool thumbOnly)
{
    if (horizontalScrollbar == nullptr && verticalScrollbar == nullptr && bounds.width == 0)
        return;
    KXRectangle visible = GetContentRect();
    // Adds back the border that GetContentRect took off, so positions here are measured from the
    // border's outer edge.
    if ((flags & KXgroupflagshowborder) != 0) {
        visible.x = ClampCoordinate(int64_t(visible.x) - borderWidth);
        visible.y = ClampCoordinate(int64_t(visible.y) - borderWidth);
        visible.width = ClampSize(int64_t(visible.width) + 2 * int64_t(borderWidth));
        visible.height = ClampSize(int64_t(visible.height) + 2 * int64_t(borderWidth));
    }
    double line = textHeight != 0 ? textHeight : KXgroupdefaultline;
    struct Direction {
        KXControl *bar;
        int32_t *offset;
        int64_t shownStart, shownExtent, boundsStart, boundsExtent;
    };
    Direction directions[] = {
        {horizontalScrollbar, &horizontalOffset, visible.x, visible.width, bounds.x, bounds.width},
        {verticalScrollbar, &verticalOffset, visible.y, visible.height, bounds.y, bounds.height},
    };
    for (Direction &d : directions) {
        // A direction without a scrollbar keeps its offset. Otherwise a visible area starting at
        // 100 over bounds starting at 60 gives 40, and content that starts inside the area gives
        // 0.
        if (d.bar == nullptr)
            continue;
        *d.offset = int32_t(std::max<int64_t>(d.shownStart - d.boundsStart, 0));
        KXScrollbar *bar = static_cast<KXScrollbar *>(d.bar);
        bar->thumbPosition = *d.offset;
        if (thumbOnly)
            continue;
        // The last value reaches to the end of the content, but at least to the end of what is
        // shown. With 200 shown from 100, bounds from 60 and an extent of 500, it is 40 + max(200,
        // 460) = 500.
        bar->SetValues(*d.offset, double(d.shownExtent), line,
                       double(*d.offset + std::max(d.shownExtent, d.boundsStart + d.boundsExtent - d.shownStart)));
    }
}
