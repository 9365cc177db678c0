/*
 * Implements a control that holds other controls in a circular list ordered bottom to top, where
 * the head's Prev is the topmost child. Its scrollbars are kept outside that list and handled
 * separately. Work on the children goes through EachChild, which visits them all, or FirstChild,
 * which stops at the first hit, and nested groups recurse through the same methods. A change to
 * the list is followed by FitToContents, which measures the visible children and either resizes
 * the group or, for a locked or clipping one, brings the content back into its rectangle. Save and
 * Load must agree on the order of the parts in a record.
 */
#include "objects/obj_group.h"

#include "foundation/fnd_nativechars.h"
#include "foundation/fnd_objectnames.h"
#include "objects/obj_card.h"
#include "objects/obj_record.h"
#include "objects/obj_stack.h"
#include "objects/obj_visitor.h"
#include "platform/windows/win_display.h"
#include "text/txt_cardcontent.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Groups being read inside each other now, on any path that reads them.
uint32_t loaddepth = 0;

// Calls the routine for each child, bottom first; it may unlink the child.
template <typename Routine> void EachChild(KXControl *head, Routine routine)
{
    if (head == nullptr)
        return;
    KXControl *child = head;
    // The end is fixed before the walk starts, so a child that the routine appends is not visited.
    KXControl *last = static_cast<KXControl *>(head->Prev());
    for (;;) {
        // Both the successor and the end test are taken before the call, since afterwards the
        // child may be unlinked or gone.
        KXControl *next = static_cast<KXControl *>(child->Next());
        bool wasLast = child == last;
        routine(child);
        if (wasLast)
            break;
        child = next;
    }
}

// Walks the children bottom first until the routine answers non-null.
template <typename Routine> KXControl *FirstChild(KXControl *head, Routine routine)
{
    if (head == nullptr)
        return nullptr;
    KXControl *child = head;
    // Next is read after the routine here, unlike in EachChild, so the routine must leave the
    // links alone.
    do {
        KXControl *found = routine(child);
        if (found != nullptr)
            return found;
        child = static_cast<KXControl *>(child->Next());
    } while (child != head);
    return nullptr;
}

// Sums are made in 64 bits and brought into range here, so that 40000 becomes 32767 instead of
// wrapping to a negative place.
int16_t ClampCoordinate(int64_t v)
{
    return int16_t(std::min<int64_t>(std::max<int64_t>(v, -32768), 32767));
}

// A negative size becomes 0 and 70000 becomes 65535.
uint16_t ClampSize(int64_t v)
{
    return uint16_t(std::min<int64_t>(std::max<int64_t>(v, 0), 65535));
}

}  // namespace

KXGroup::KXGroup()
    : children(nullptr), focusedChild(nullptr), rememberedChild(nullptr), keyChild(nullptr), mouseChild(nullptr),
      verticalScrollbar(nullptr), horizontalScrollbar(nullptr), horizontalOffset(0), verticalOffset(0),
      scrollbarWidth(20), labelLength(0), label(nullptr), bounds{0, 0, 0, 0}, layer(-1), mouseDown(0),
      groupBits(0), complete(true)
{
    flags &= ~(KXgroupflagshowborder | KXgroupflagopaque);
    // A group made in memory is no background until this flag is cleared; Load marks a group
    // without the flag as shared.
    flags |= KXobjectflagtraversal | KXgroupflagradio | KXgroupflagnotbackground;
}

// Copies the children deeply but not the scrollbars, nor the pointers to focused and remembered
// children, which would point into the source. With keepIds the copies carry their originals' ids
// at every depth of nested groups. When memory runs out the copy is left partial and IsComplete
// answers false, so callers must ask before using it.
KXGroup::KXGroup(const KXGroup &source, bool keepIds)
    : KXControl(source), children(nullptr), focusedChild(nullptr), rememberedChild(nullptr), keyChild(nullptr),
      mouseChild(nullptr), verticalScrollbar(nullptr), horizontalScrollbar(nullptr),
      horizontalOffset(source.horizontalOffset), verticalOffset(source.verticalOffset),
      scrollbarWidth(source.scrollbarWidth), labelLength(0), label(nullptr), bounds(source.bounds), layer(-1),
      mouseDown(0), groupBits(uint8_t(source.groupBits & KXgroupbitclipstorect)), complete(true)
{
    if (source.label != nullptr) {
        // Two zero bytes end the text whether it is read as bytes or as 16-bit units. The length
        // leaves them out: a label of 5 bytes takes 7.
        label = new (std::nothrow) char[source.labelLength + 2];
        if (label != nullptr) {
            std::memcpy(label, source.label, source.labelLength);
            label[source.labelLength] = label[source.labelLength + 1] = '\0';
            labelLength = source.labelLength;
        } else {
            complete = false;
        }
    }
    EachChild(source.children, [&](KXControl *child) {
        KXControl *copy;
        // Clone on a nested group would come back to this constructor with keepIds false and lose
        // the ids further down.
        if (keepIds && child->GetType() == KXobjecttypegroup)
            copy = new (std::nothrow) KXGroup(*static_cast<KXGroup *>(child), true);
        else
            copy = child->Clone(false, 0, false);
        if (copy == nullptr) {
            complete = false;
            return;
        }
        // A nested group built directly reports failure only through its own flag, which has to be
        // passed up.
        if (copy->GetType() == KXobjecttypegroup && !static_cast<KXGroup *>(copy)->IsComplete())
            complete = false;
        if (keepIds)
            copy->id = child->id;
        copy->owner = this;
        copy->AppendTo(&children);
    });
}

// These two point at groups without owning them; the destructor clears them when their group goes.
KXGroup *KXdefaultmenubar = nullptr;
KXGroup *KXmenubar = nullptr;

KXGroup::~KXGroup()
{
    // Both pointers are cleared before the display updates, so that it does not find the dying
    // group through them.
    if (KXdefaultmenubar == this || KXmenubar == this) {
        if (KXdefaultmenubar == this)
            KXdefaultmenubar = nullptr;
        if (KXmenubar == this)
            KXmenubar = nullptr;
        if (KXdisplay != nullptr)
            KXdisplay->UpdateMenubar();
    }
    // Closing reaches the children and scrollbars, so it has to happen while they still exist,
    // once for every time the group was opened.
    while (openCount > 0)
        Close();
    delete[] label;
    label = nullptr;
    while (children != nullptr) {
        // RemoveFrom moves the head on to the next child, or to null after the last, which ends
        // the loop.
        KXControl *child = children->RemoveFrom(&children);
        delete child;
    }
    // The bars are not in the child list, so the loop above did not reach them.
    delete verticalScrollbar;
    delete horizontalScrollbar;
}

uint32_t KXGroup::GetType() const
{
    return KXobjecttypegroup;
}

const char *KXGroup::GetTypeName() const
{
    return "group";
}

// A group without groups inside answers 1, one that holds such a group answers 2.
uint32_t KXGroup::GetDepth() const
{
    uint32_t deepest = 0;
    EachChild(children, [&](KXControl *child) {
        if (child->GetType() == KXobjecttypegroup)
            deepest = std::max(deepest, static_cast<KXGroup *>(child)->GetDepth());
    });
    return deepest + 1;
}

// ---- the record -------------------------------------------------------------------------

int KXGroup::SaveLabel(KXStream *stream)
{
    return SaveText(stream, label, labelLength);
}

int KXGroup::LoadLabel(KXStream *stream)
{
    return LoadText(stream, &label, &labelLength);
}

// Writes the tag, the object's own data, label, margins, bounds, custom properties, scrollbars,
// children and end tag, the order in which Load reads them. After a failed write the later ones
// are skipped and the first error is returned.
int KXGroup::Save(KXStream *stream, uint32_t part, bool extended)
{
    int status = KXStreamWriteUInt8(KXrecordtaggroup, stream);
    if (status != KX_STREAM_DONE)
        return status;
    // The flags go out with the object's data and tell Load which optional parts follow, so they
    // are brought up to date before that data is written.
    if (label != nullptr)
        flags |= KXgroupflaglabel;
    else
        flags &= ~KXgroupflaglabel;
    if (MarginsAreDefault())
        flags &= ~KXgroupflagmargins;
    else
        flags |= KXgroupflagmargins;
    // The clipping bit has no place among the plain flags; it travels in the extended part, which
    // is therefore forced when the bit is set.
    status = KXObject::Save(stream, part, extended || (groupBits & KXgroupbitclipstorect) != 0);
    if (status == KX_STREAM_DONE && (flags & KXgroupflaglabel) != 0)
        status = SaveLabel(stream);
    if (status == KX_STREAM_DONE && (flags & KXgroupflagmargins) != 0) {
        for (int16_t margin : {leftMargin, rightMargin, topMargin, bottomMargin})
            if (status == KX_STREAM_DONE)
                status = KXStreamWriteInt16(margin, stream);
    }
    // Scrolled children are written at their unscrolled places.
    KXPoint origin = KXsaveorigin;
    // The origin adds up through nested groups: an outer offset of 30 and an inner one of 5 give
    // 35. Bounds at x -20 in a group scrolled by 30 are written as 10.
    KXsaveorigin.x = ClampCoordinate(int64_t(origin.x) + horizontalOffset);
    KXsaveorigin.y = ClampCoordinate(int64_t(origin.y) + verticalOffset);
    if (status == KX_STREAM_DONE && (flags & KXgroupflagboundingrect) != 0) {
        status = KXStreamWriteInt16(ClampCoordinate(int64_t(bounds.x) + KXsaveorigin.x), stream);
        if (status == KX_STREAM_DONE)
            status = KXStreamWriteInt16(ClampCoordinate(int64_t(bounds.y) + KXsaveorigin.y), stream);
        if (status == KX_STREAM_DONE)
            status = KXStreamWriteUInt16(bounds.width, stream);
        if (status == KX_STREAM_DONE)
            status = KXStreamWriteUInt16(bounds.height, stream);
    }
    if (status == KX_STREAM_DONE)
        status = SaveCustomPropertySets(stream);
    // The bars come before the children and the vertical one first, because LoadChildren gives the
    // first scrollbar records to the empty bar slots.
    for (KXControl *bar : {verticalScrollbar, horizontalScrollbar})
        if (status == KX_STREAM_DONE && bar != nullptr)
            status = bar->Save(stream, part, false);
    if (status == KX_STREAM_DONE && children != nullptr) {
        KXControl *child = children;
        do {
            status = child->Save(stream, part, false);
            child = static_cast<KXControl *>(child->Next());
        } while (status == KX_STREAM_DONE && child != children);
    }
    // The origin is shared by everything being saved, so it is put back even after a failed write.
    // This is why the steps above test the status instead of returning early.
    KXsaveorigin = origin;
    if (status == KX_STREAM_DONE)
        status = KXStreamWriteUInt8(KXrecordtaggroupend, stream);
    return status;
}

int KXGroup::SaveExtended(KXObjectOutputStream &stream, uint32_t part)
{
    return SaveClassHeader(stream, part, (groupBits & KXgroupbitclipstorect) != 0 ? 1 : 0);
}

// A length of 0 means that no class flags were stored, and the clipping bit stays as it is.
int KXGroup::LoadExtended(KXObjectInputStream &stream, const char *version, uint32_t length)
{
    uint32_t classFlags;
    int status = LoadClassHeader(stream, version, length, &classFlags);
    if (status == KX_STREAM_DONE && length != 0) {
        if ((classFlags & 1) != 0)
            groupBits |= KXgroupbitclipstorect;
        else
            groupBits &= ~KXgroupbitclipstorect;
    }
    return status;
}

int KXGroup::Load(KXStream *stream, const char *version)
{
    // Each nesting level reads through here: a record nested deeper than
    // the limit is refused before it can exhaust the stack.
    if (loaddepth >= KXgroupmaxdepth)
        return KX_STREAM_ERROR;
    // Every path from here on must reach the matching decrement, so errors are carried in status
    // and returned only after it.
    loaddepth++;
    int status = KXObject::Load(stream, version);
    if (status == KX_STREAM_DONE) {
        // Holds for a group standing by itself; LoadChildren reverses it for a group read inside
        // another.
        if ((flags & KXgroupflagnotbackground) == 0)
            flags |= KXgroupflagshared;
        if ((fontFlags & KXobjectfontunicode) != 0)
            fontFlags |= KXobjectfontunicodemark;
        if ((flags & KXgroupflaglabel) != 0)
            status = LoadLabel(stream);
    }
    if (status == KX_STREAM_DONE && (flags & KXgroupflagmargins) != 0) {
        for (int16_t *margin : {&leftMargin, &rightMargin, &topMargin, &bottomMargin})
            if (status == KX_STREAM_DONE)
                status = KXStreamReadInt16(margin, stream);
        // Margins stored with default values need no flag, which keeps it in line with the rule in
        // Save.
        if (status == KX_STREAM_DONE && MarginsAreDefault())
            flags &= ~KXgroupflagmargins;
    }
    if (status == KX_STREAM_DONE && (flags & KXgroupflagboundingrect) != 0) {
        status = KXStreamReadInt16(&bounds.x, stream);
        if (status == KX_STREAM_DONE)
            status = KXStreamReadInt16(&bounds.y, stream);
        if (status == KX_STREAM_DONE)
            status = KXStreamReadUInt16(&bounds.width, stream);
        if (status == KX_STREAM_DONE)
            status = KXStreamReadUInt16(&bounds.height, stream);
    }
    if (status == KX_STREAM_DONE)
        status = LoadCustomPropertySets(stream);
    // Becomes true only when the end tag was read, not when another kind of record closed the
    // group.
    bool ended = false;
    if (status == KX_STREAM_DONE)
        status = LoadChildren(stream, version, &ended);
    loaddepth--;
    if (status != KX_STREAM_DONE)
        return status;
    // Files of the first format drew a border around every group that
    // exactly enclosed its children.
    if (ended && KXVersionCompare(version, "1.0") == 0) {
        // Replaces the bounds just read with the measured ones, which are then compared with the
        // group's rectangle.
        ComputeBounds();
        if (rect.x == bounds.x && rect.y == bounds.y && rect.width == bounds.width && rect.height == bounds.height)
            flags &= ~(KXgroupflagshowborder | KXgroupflagopaque);
    }
    return KX_STREAM_DONE;
}

// Reads child records until the end tag or a tag that is no control's. That foreign tag is put
// back for the caller to read.
int KXGroup::LoadChildren(KXStream *stream, const char *version, bool *ended)
{
    for (;;) {
        uint8_t tag;
        int status = KXStreamReadUInt8(&tag, stream);
        if (status != KX_STREAM_DONE)
            return status;
        if (tag == KXrecordtaggroupend) {
            *ended = true;
            return KX_STREAM_DONE;
        }
        // A kind of control whose tag is not listed here would end the group instead of becoming a
        // child.
        bool isControl = tag == KXrecordtaggroup || tag == KXrecordtagbutton || tag == KXrecordtagfield ||
                         tag == KXrecordtagimage || tag == KXrecordtagscrollbar || tag == KXrecordtagmagnifier ||
                         tag == KXrecordtagcolorpalette || tag == KXrecordtaggraphic || tag == KXrecordtageps ||
                         tag == KXrecordtagplayer;
        if (!isControl)
            // Another record follows: the group is complete without its end.
            return KXStreamUngetByte(tag, stream);
        KXControl *child = KXControlCreateForTag(tag);
        if (child == nullptr)
            return KX_STREAM_ERROR;
        child->owner = this;
        status = child->Load(stream, version);
        if (status != KX_STREAM_DONE) {
            // The failed child is not linked yet, so it is deleted here; the children read before
            // it stay with the group.
            delete child;
            return status;
        }
        // Undoes what the child's Load decided: inside another group it is neither a background
        // nor shared.
        if (tag == KXrecordtaggroup)
            child->flags = (child->flags | KXgroupflagnotbackground) & ~KXgroupflagshared;
        // With both bar flags set, the first scrollbar record becomes the vertical bar, the second
        // the horizontal one, and a third an ordinary child.
        if (tag == KXrecordtagscrollbar && (flags & KXcontrolflagvscrollbar) != 0 && verticalScrollbar == nullptr) {
            verticalScrollbar = child;
            scrollbarWidth = child->rect.width;
        } else if (tag == KXrecordtagscrollbar && (flags & KXcontrolflaghscrollbar) != 0 &&
                   horizontalScrollbar == nullptr) {
            horizontalScrollbar = child;
        } else {
            child->AppendTo(&children);
        }
    }
}

// ---- children -----------------------------------------------------------------------

void KXGroup::AddControl(KXControl *control)
{
    control->owner = this;
    control->AppendTo(&children);
    FitToContents(false);
    // The child is opened as often as the group is, since each Close of the group closes its
    // children once.
    for (uint32_t i = 0; i < openCount; i++)
        control->Open();
    control->ResetLayerCache();
}

// Hands the control back to the stack without deleting it; false when it is not a child of this
// group. The forget choice matters only while the group is open, as the first Open clears those
// pointers anyway.
bool KXGroup::RemoveControl(KXObject *control, bool forget)
{
    if (control->owner != this)
        return false;
    control->RemoveFrom(&children);
    if (openCount != 0) {
        control->Close();
        if (forget)
            ForgetChild(control);
    }
    control->owner = GetStack();
    FitToContents(false);
    return true;
}

// Only unlinks and refits. The control keeps its owner and open count, and the group's focus
// pointers are not cleared, so that is left to the caller.
void KXGroup::RemoveChild(KXObject *control)
{
    if (control->owner != this)
        return;
    control->RemoveFrom(&children);
    FitToContents(false);
}

void KXGroup::InsertControl(KXObject *control, KXObject *before)
{
    KXControl *child = static_cast<KXControl *>(control);
    child->owner = this;
    // Without a usable neighbour the control goes on top. Going before the head is a case of its
    // own, because the head pointer has to move as well.
    if (before == nullptr || before->owner != this)
        child->AppendTo(&children);
    else if (before == children)
        child->PrependTo(&children);
    else
        child->InsertBefore(before);
    FitToContents(false);
}

void KXGroup::RelayerControl(KXObject *control, KXObject *before)
{
    if (control == before || control->owner != this || (before != nullptr && before->owner != this))
        return;
    if (before != nullptr ? control->Next() == before : control == children->Prev())
        return;
    // Unlinked first, so that the head is compared as it stands without the control. In A, B, C,
    // moving A before C makes B the head and then links A between B and C.
    control->RemoveFrom(&children);
    if (before == nullptr)
        control->AppendTo(&children);
    else if (before == children)
        control->PrependTo(&children);
    else
        control->InsertBefore(before);
    FitToContents(false);
    // A new order may leave the group's rectangle the same, and then FitToContents returns without
    // redrawing anything.
    static_cast<KXControl *>(control)->Redraw();
}

// Clears each pointer the group keeps to the control. If it had the focus, the group itself no
// longer holds one, so the owner is told to forget the group in turn, up through nested groups to
// the card.
void KXGroup::ForgetChild(KXObject *control)
{
    if (mouseChild == control) {
        mouseChild = nullptr;
        mouseDown = 0;
    }
    if (rememberedChild == control)
        rememberedChild = nullptr;
    if (keyChild == control)
        keyChild = nullptr;
    if (focusedChild != control)
        return;
    focusedChild = nullptr;
    if (owner == nullptr)
        return;
    if (owner->GetType() == KXobjecttypegroup)
        static_cast<KXGroup *>(owner)->ForgetChild(this);
    else if (owner->GetType() == KXobjecttypecard)
        static_cast<KXCard *>(owner)->ForgetFocusOf(this);
}

// An id of 0 means none was given yet; other ids are kept. Nested groups are filled in too, and
// without a stack to draw ids from nothing happens.
void KXGroup::AssignMissingIds()
{
    KXStack *stack = GetStack();
    if (stack == nullptr)
        return;
    EachChild(children, [&](KXControl *child) {
        if (child->id == 0)
            child->id = stack->NewId();
        if (child->GetType() == KXobjecttypegroup)
            static_cast<KXGroup *>(child)->AssignMissingIds();
    });
}

// The union of the visible children's rectangles. Children at (10,10) sized 20 by 20 and at (50,5)
// sized 10 by 10 give left 10, top 5, right 60 and bottom 30, so bounds of (10,5) sized 50 by 25.
// With no visible child the bounds are an empty rectangle at the corner inside the margins.
void KXGroup::ComputeBounds()
{
    int64_t left = int64_t(rect.x) + leftMargin, top = int64_t(rect.y) + topMargin;
    int64_t right = left, bottom = top;
    bool first = true;
    EachChild(children, [&](KXControl *child) {
        if ((child->flags & KXobjectflagvisible) == 0)
            return;
        int64_t l = child->rect.x, t = child->rect.y;
        int64_t r = l + child->rect.width, b = t + child->rect.height;
        // The first child replaces the starting corner, which would otherwise stretch the union
        // towards it.
        if (first) {
            left = l, top = t, right = r, bottom = b;
            first = false;
            return;
        }
        left = std::min(left, l), top = std::min(top, t);
        right = std::max(right, r), bottom = std::max(bottom, b);
    });
    bounds = KXRectangle{ClampCoordinate(left), ClampCoordinate(top), ClampSize(right - left),
                         ClampSize(bottom - top)};
}

// Answers true only when the group's own rectangle changed. The argument has no effect.
bool KXGroup::FitToContents(bool)
{
    KXRectangle before = bounds;
    // Where the group showed: a group that grows or shrinks to its content
    // is redrawn where it was and where it is.
    KXRectangle shown = GetShownRect();
    // A group with this flag keeps the bounds it was given, so its children do not change them.
    if ((flags & KXgroupflagboundingrect) == 0)
        ComputeBounds();
    // A scrolling layer's tiles lie from its bounds' corner; content that
    // stayed where it was keeps its pixels when that corner moves.
    if (IsScrollingLayer())
        ScrollLayer(int32_t(bounds.x) - before.x, int32_t(bounds.y) - before.y);
    if ((flags & KXcontrolflaglockloc) != 0 || (groupBits & KXgroupbitclipstorect) != 0) {
        // The group keeps its rectangle; the content moves back into it.
        ScrollContentIntoPlace();
        UpdateScrollbars(false);
        Redraw();
        return false;
    }
    // With bounds 100 wide, margins of 4 and a border of 2, the group becomes 100 + 4 + 4 + 2 * 2
    // = 112 wide and starts 6 to the left of the bounds.
    int64_t border = (flags & KXgroupflagshowborder) != 0 ? borderWidth : 0;
    int64_t x = int64_t(bounds.x) - leftMargin - border;
    int64_t y = int64_t(bounds.y) - topMargin - border;
    int64_t width = int64_t(bounds.width) + leftMargin + rightMargin + 2 * border;
    int64_t height = int64_t(bounds.height) + topMargin + bottomMargin + 2 * border;
    // A horizontal bar takes its thickness from the height, a vertical one from the width.
    if ((flags & KXcontrolflaghscrollbar) != 0)
        height += scrollbarWidth;
    if ((flags & KXcontrolflagvscrollbar) != 0)
        width += scrollbarWidth;
    KXRectangle fitted{ClampCoordinate(x), ClampCoordinate(y), ClampSize(width), ClampSize(height)};
    // The fitted rectangle encloses the whole content, so nothing is left to scroll.
    horizontalOffset = verticalOffset = 0;
    bool same = std::memcmp(&fitted, &rect, sizeof rect) == 0;
    rect = fitted;
    LayoutScrollbars();
    if (same)
        return false;
    RedrawFromEffectiveRect(shown);
    // Reached only when the rectangle changed, so an unchanged group does not trouble its parent.
    ResizeParent();
    return true;
}

// ---- life cycle and walks -------------------------------------------------------------

void KXGroup::Open()
{
    // Noted before the base class counts the opening. Children and bars open every time, but the
    // state below is reset only on the first.
    bool first = openCount == 0;
    KXControl::Open();
    EachChild(children, [](KXControl *child) { child->Open(); });
    if (horizontalScrollbar != nullptr) {
        horizontalScrollbar->Open();
        // Bars may differ in thickness; when both exist the vertical one sets the value, as it
        // comes last.
        scrollbarWidth = horizontalScrollbar->rect.height;
    }
    if (verticalScrollbar != nullptr) {
        verticalScrollbar->Open();
        scrollbarWidth = verticalScrollbar->rect.width;
    }
    if (first) {
        mouseDown = 0;
        mouseChild = focusedChild = rememberedChild = keyChild = nullptr;
        // Fitting waits until the children are open and the bar thickness is known, since both go
        // into the layout.
        FitToContents(false);
        LayoutScrollbars();
    }
}

// Children and bars close before the group itself. A call on a closed group does nothing, so the
// count cannot drop below 0.
void KXGroup::Close()
{
    if (openCount == 0)
        return;
    EachChild(children, [](KXControl *child) { child->Close(); });
    for (KXControl *bar : {verticalScrollbar, horizontalScrollbar})
        if (bar != nullptr && bar->openCount != 0)
            bar->Close();
    KXControl::Close();
}

void KXGroup::Relayout()
{
    EachChild(children, [](KXControl *child) { child->Relayout(); });
}

bool KXGroup::RecomputeFonts(KXFont *parentFont)
{
    // When the group's own font stays the same, its children are not asked at all.
    if (!KXObject::RecomputeFonts(parentFont))
        return false;
    bool changed = (flags & KXgroupflagshowname) != 0;
    // All open children are recomputed, even once one has changed. The group's own change counts
    // only when it shows its name.
    EachChild(children, [&](KXControl *child) {
        if (child->openCount != 0 && child->RecomputeFonts(font))
            changed = true;
    });
    return changed;
}

// The children get true because they go along with the group and not on their own account.
void KXGroup::ScheduleDelete(bool asPartOfOwner)
{
    KXControl::ScheduleDelete(asPartOfOwner);
    EachChild(children, [](KXControl *child) { child->ScheduleDelete(true); });
}

// In preorder the visitor sees the group before its children, in the other modes after them. A
// false answer ends the visit: the remaining children are skipped, and so is a group still waiting
// for its turn.
bool KXGroup::Visit(uint32_t mode, uint32_t part, KXObjectVisitor *visitor)
{
    if (mode == KXvisitpreorder && !visitor->OnGroup(this))
        return false;
    bool going = true;
    EachChild(children, [&](KXControl *child) {
        if (going)
            going = child->Visit(mode, part, visitor);
    });
    if (going && mode != KXvisitpreorder)
        going = visitor->OnGroup(this);
    return going;
}

// Gives a whole copy or null: one that ran out of memory or could not be attached is deleted
// again.
KXControl *KXGroup::Clone(bool attach, uint32_t mode, bool hidden)
{
    KXGroup *copy = new (std::nothrow) KXGroup(*this, false);
    if (copy != nullptr && (!copy->IsComplete() || (attach && !copy->AttachNew(mode, hidden)))) {
        delete copy;
        return nullptr;
    }
    return copy;
}

// ---- accelerators and per-card contents, child by child ------------------------------

void KXGroup::AddAccelerators(KXStack *stack)
{
    EachChild(children, [&](KXControl *child) { child->AddAccelerators(stack); });
}

void KXGroup::RemoveAccelerators(KXStack *stack)
{
    EachChild(children, [&](KXControl *child) { child->RemoveAccelerators(stack); });
}

KXCardContent *KXGroup::TakeCardContent(uint32_t cardId, bool copy)
{
    KXCardContent *ring = nullptr;
    // Moves each child's records over one at a time, so the ring holds them in the order of the
    // children. RemoveFrom advances taken, which is null once that child's records are used up.
    EachChild(children, [&](KXControl *child) {
        KXCardContent *taken = child->TakeCardContent(cardId, copy);
        while (taken != nullptr)
            taken->RemoveFrom(&taken)->AppendTo(&ring);
    });
    return ring;
}

void KXGroup::PutCardContent(KXCardContent **records, uint32_t cardId)
{
    // Every child gets the same records pointer, in the order in which TakeCardContent gathered
    // them.
    EachChild(children, [&](KXControl *child) { KXControlPutCardContent(child, records, cardId); });
}

void KXGroup::PruneCardContent()
{
    EachChild(children, [](KXControl *child) { child->PruneCardContent(); });
}

void KXGroup::CollapseCardContent()
{
    EachChild(children, [](KXControl *child) { child->CollapseCardContent(); });
}

// ---- lookups -------------------------------------------------------------------------

KXControl *KXGroup::FindByNumber(uint32_t type, uint16_t &count)
{
    // The count runs down from 0-based and is shared by the whole search, with the group ahead of
    // its children. For controls in a group G of A and B, 2 passes G and A, each taking one off,
    // and stops at B. For other types the group takes nothing off.
    if (type == KXobjecttypegroup || type == KXobjecttypecontrol) {
        if (count == 0)
            return this;
        count--;
    }
    return FirstChild(children, [&](KXControl *child) { return child->FindByNumber(type, count); });
}

KXControl *KXGroup::FindByName(uint32_t type, const char *text)
{
    if ((type == KXobjecttypegroup || type == KXobjecttypecontrol) &&
        KXObjectNameMatches(text, KXobjecttypegroup, KXNameGetCString(name)))
        return this;
    return FirstChild(children, [&](KXControl *child) { return child->FindByName(type, text); });
}

KXControl *KXGroup::FindById(uint32_t type, uint32_t wanted, bool alt)
{
    // An altId of 0 means none, so looking for 0 must not match it.
    if ((type == KXobjecttypegroup || type == KXobjecttypecontrol) &&
        (id == wanted || (alt && altId != 0 && altId == wanted)))
        return this;
    // Without the alternative id, only a search for an image goes on into the children;
    // FindControlById is the one that goes down for other types.
    if (!alt && type != KXobjecttypeimage)
        return nullptr;
    return FirstChild(children, [&](KXControl *child) { return child->FindById(type, wanted, alt); });
}

KXControl *KXGroup::FindControlById(uint32_t type, uint32_t wanted)
{
    if ((type == KXobjecttypegroup || type == KXobjecttypecontrol) && id == wanted)
        return this;
    // A nested group is searched by this same method, because its FindById would not look inside
    // for most types.
    return FirstChild(children, [&](KXControl *child) -> KXControl * {
        if (child->GetType() == KXobjecttypegroup)
            return static_cast<KXGroup *>(child)->FindControlById(type, wanted);
        return child->FindById(type, wanted, false);
    });
}

// Adds to the count as it walks and answers true once it meets the stop object, which is itself
// counted if it is of the type. With a null stop, everything is counted and the answer is false,
// except for cards.
bool KXGroup::CountUpTo(uint32_t type, const KXObject *stop, uint16_t &count)
{
    if (type == KXobjecttypecard) {
        // The cards of the stack that show the group, up to the stop card.
        KXStack *stack = GetStack();
        if (stack != nullptr) {
            // The filter limits the stack's count to this group for the one call. The earlier
            // value is restored, as the filter belongs to the stack and not to this count.
            uint32_t filter = stack->backgroundFilter;
            stack->backgroundFilter = id;
            count = uint16_t(std::min<uint32_t>(count + stack->CountObjects(KXobjecttypecard, stop), 0xFFFF));
            stack->backgroundFilter = filter;
        }
        return true;
    }
    // Stays at 65535 instead of wrapping to 0.
    if ((type == KXobjecttypegroup || type == KXobjecttypecontrol) && count < 0xFFFF)
        count++;
    if (stop == this)
        return true;
    // The walk needs a pointer to stop, so a child that met the stop object stands in for true.
    return FirstChild(children, [&](KXControl *child) -> KXControl * {
               return child->CountUpTo(type, stop, count) ? child : nullptr;
           }) != nullptr;
}

KXControl *KXGroup::GetChild(uint32_t kind, const char *text, uint32_t type)
{
    // Cards and backgrounds cannot be children of a group.
    if (type <= KXobjecttypecard || type == KXobjecttypebackground)
        return nullptr;
    auto byIndex = [&](uint32_t index) -> KXControl * {
        // Without this test 65536 would narrow to 0 and find the first child.
        if (index > 0xFFFF)
            return nullptr;
        uint16_t remaining = uint16_t(index);
        return FirstChild(children, [&](KXControl *child) { return child->FindByNumber(type, remaining); });
    };
    uint32_t index, number;
    if (kind == KXchunkid) {
        if (!KXChunkWholeNumber(text, 0xFFFFFFFFu, &number))
            return nullptr;
        return FirstChild(children, [&](KXControl *child) { return child->FindById(type, number, true); });
    }
    if (kind == KXchunknumberorname) {
        // Numbers count from 1, so "3" looks up index 2 and "0" finds nothing. Text that is no
        // number is taken as a name.
        if (KXChunkWholeNumber(text, 0xFFFF, &number))
            return number == 0 ? nullptr : byIndex(number - 1);
        return FirstChild(children, [&](KXControl *child) { return child->FindByName(type, text); });
    }
    uint16_t count = 0;
    // Ordinals are resolved against the number of matching children, so those are counted first,
    // nested ones included. For a group with four buttons, type control counts 5, and taking off
    // the group itself leaves 4.
    CountUpTo(type, nullptr, count);
    // The group counted itself for these types.
    if ((type == KXobjecttypegroup || type == KXobjecttypecontrol) && count > 0)
        count--;
    if (!KXChunkOrdinalIndex(kind, count, &index))
        return nullptr;
    return byIndex(index);
}
