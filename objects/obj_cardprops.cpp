// The properties cards answer themselves: their place among the stack's
// cards, their flags, the lists of the groups and controls they show and
// the bounds of their contents; the rest as every object.
#include "objects/obj_card.h"

#include "foundation/fnd_number.h"
#include "objects/obj_controlprops.h"
#include "objects/obj_group.h"
#include "objects/obj_properties.h"
#include "objects/obj_stack.h"
#include "script/scr_workvalue.h"

#include <algorithm>

namespace {

// Which of the card's top-level controls a list property names.
enum KXCardListKind { KXlistbackgrounds, KXlistgroups, KXlistshared, KXlistcontrols, KXlistchildren };

// The three group kinds also test the type, since the background and shared bits are group flags
// and would mean something else on another control. The background bit is negative: a group counts
// as a background unless KXgroupflagnotbackground is set. The control and child kinds share the
// default and accept everything.
bool KXCardListHolds(KXCardListKind kind, const KXControl *control)
{
    bool group = control->GetType() == KXobjecttypegroup;
    switch (kind) {
    case KXlistbackgrounds:
        return group && (control->flags & KXgroupflagnotbackground) == 0;
    case KXlistgroups:
        return group;
    case KXlistshared:
        return group && (control->flags & KXgroupflagshared) != 0;
    default:
        return true;
    }
}

// Properties that a card does not have at all.
bool KXIsNoCardProperty(uint32_t property, bool setting)
{
    switch (property) {
    case KXpropertylockloc:
    case KXpropertydisabled:
    case KXpropertyenabled:
    case KXpropertyshadow:
    case KXpropertyinvisible:
    case KXpropertyvisible:
    case KXpropertytooltip:
    case KXpropertyunicodetooltip:
    case KXpropertytraversalon:
        return true;
    // The geometry names are refused only when setting. Reading them passes this test and goes on
    // to the switch in GetProp.
    case KXpropertybottom:
    case KXpropertybottomleft:
    case KXpropertybottomright:
    case KXpropertyheight:
    case KXpropertyleft:
    case KXpropertylocation:
    case KXpropertyright:
    case KXpropertyrect:
    case KXpropertytop:
    case KXpropertytopleft:
    case KXpropertytopright:
    case KXpropertywidth:
        return setting;
    default:
        return false;
    }
}

// Zero doubles as "not a flag property": GetProp and SetProp test the result directly and go on to
// their switches when it is zero.
uint32_t KXCardFlagOf(uint32_t property)
{
    switch (property) {
    case KXpropertycantdelete:
        return KXcardflagcantdelete;
    case KXpropertycardmark:
        return KXcardflagmark;
    case KXpropertydontsearch:
        return KXcardflagdontsearch;
    default:
        return 0;
    }
}

// Sets a rectangle property's answer from a rectangle; false when memory
// runs out.
bool KXFormattedProp(uint32_t property, const KXRectangle &r, KXWorkValue &value)
{
    int32_t left = r.x, top = r.y;
    switch (property) {
    case KXpropertyformattedleft:
        value.SetInteger(left);
        break;
    case KXpropertyformattedtop:
        value.SetInteger(top);
        break;
    case KXpropertyformattedwidth:
        value.SetUnsigned(r.width);
        break;
    case KXpropertyformattedheight:
        value.SetUnsigned(r.height);
        break;
    default:
        // The whole rectangle is answered as edges, not as a size: x 10, y 20, width 100 and
        // height 50 give "10,20,110,70". Only this branch can fail.
        return value.Format("%d,%d,%d,%d", left, top, left + r.width, top + r.height);
    }
    return true;
}

}  // namespace

// Joins the rectangles of the visible controls into one. The first one found replaces the starting
// zeros instead of being joined with them; otherwise controls lying at 50,60 and beyond would give
// bounds that reach back to 0,0.
KXRectangle KXCard::GetContentBounds()
{
    bool any = false;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    KXListNodeEach(refs, [&](KXObjectRef *ref) {
        KXControl *control = ref->GetObject();
        if (control == nullptr || (control->flags & KXobjectflagvisible) == 0)
            return;
        int32_t l = control->rect.x, t = control->rect.y;
        int32_t r = l + control->rect.width, b = t + control->rect.height;
        if (!any) {
            left = l, top = t, right = r, bottom = b;
            any = true;
            return;
        }
        left = std::min(left, l), top = std::min(top, t);
        right = std::max(right, r), bottom = std::max(bottom, b);
    });
    // With nothing visible the answer is an empty rectangle at the card's middle: a 400 by 300
    // card at 0,0 gives 200,150 with no width or height.
    if (!any)
        return KXRectangle{int16_t(rect.x + rect.width / 2), int16_t(rect.y + rect.height / 2), 0, 0};
    // The edges are kept in 32 bits because their distance can exceed what the 16-bit size holds.
    // A left edge of -20000 and a right edge of 50000 are 70000 apart, which is held at 65535; a
    // bare cast would wrap it to 4464.
    return KXRectangle{int16_t(left), int16_t(top), uint16_t(std::min(right - left, 65535)),
                       uint16_t(std::min(bottom - top, 65535))};
}

// Copies the stack's card area into the card's own rect, except for the current card of an open
// stack, which keeps the rect it has. Without a stack nothing changes.
void KXCard::TakeStackCardArea()
{
    KXStack *stack = GetStack();
    if (stack != nullptr && (stack->openCount == 0 || stack->currentCard != this))
        rect = stack->GetCardRect();
}

// Returns 1 when value holds the answer and 0 on failure. Cases that answer directly return from
// inside the switch; only the list properties break out of it, to share the walk over refs at the
// end. A new case that breaks must therefore set kind, which has no value before that.
int KXCard::GetProp(uint32_t part, uint32_t property, KXWorkValue &value, bool effective)
{
    if (KXIsNoCardProperty(property, false))
        return KXPropertyFailPlain(KXerrorpropertynotsettable) ? 1 : 0;
    if (uint32_t bits = KXCardFlagOf(property)) {
        value.SetBoolean((flags & bits) != 0);
        return 1;
    }
    KXCardListKind kind;
    bool names = false;
    switch (property) {
    case KXpropertynumber:
    case KXpropertylayer: {
        KXStack *stack = GetStack();
        // The stack does the counting, with this card as the one to count to; a card without a
        // stack answers 0.
        value.SetUnsigned(stack != nullptr ? stack->CountObjects(KXobjecttypecard, this) : 0);
        return 1;
    }
    case KXpropertyshowpict:
        value.SetBoolean(true);
        return 1;
    case KXpropertybackgroundnames:
        // Each names property only raises this flag and falls through to its ids twin, so both
        // list exactly the same controls and differ only in how each one is written.
        names = true;
        [[fallthrough]];
    case KXpropertybackgroundids:
        kind = KXlistbackgrounds;
        break;
    case KXpropertygroupnames:
        names = true;
        [[fallthrough]];
    case KXpropertygroupids:
        kind = KXlistgroups;
        break;
    case KXpropertysharedgroupnames:
        names = true;
        [[fallthrough]];
    case KXpropertysharedgroupids:
        kind = KXlistshared;
        break;
    case KXpropertycontrolnames:
        names = true;
        [[fallthrough]];
    case KXpropertycontrolids:
        kind = KXlistcontrols;
        break;
    case KXpropertychildcontrolnames:
        names = true;
        [[fallthrough]];
    case KXpropertychildcontrolids:
        kind = KXlistchildren;
        break;
    case KXpropertydefaultbutton: {
        // The current default button wins over the declared one. With neither, the answer is empty
        // and still a success.
        KXObject *button = defaultButton != nullptr ? defaultButton : declaredDefaultButton;
        if (button == nullptr) {
            value.Clear();
            return 1;
        }
        return button->GetNameProperty(KXpropertylongid, value, part) ? 1 : 0;
    }
    case KXpropertyformattedleft:
    case KXpropertyformattedtop:
    case KXpropertyformattedwidth:
    case KXpropertyformattedheight:
    case KXpropertyformattedrect:
        return KXFormattedProp(property, GetContentBounds(), value) ? 1 : 0;
    case KXpropertyrect:
    case KXpropertywidth:
    case KXpropertyheight:
    case KXpropertybottom:
    case KXpropertyright:
    case KXpropertybottomright:
    case KXpropertybottomleft:
    case KXpropertytopright:
        // The card's rect can lag behind the stack's card area, so it is brought up to date before
        // the base class answers.
        TakeStackCardArea();
        return KXObject::GetProp(part, property, value, effective);
    default:
        return KXObject::GetProp(part, property, value, effective);
    }
    // For a card that is not open, refs are purged before the walk and the cached objects cleared
    // after it. The clearing has to stay below the loop, which still uses the controls that the
    // refs hand out.
    if (openCount == 0)
        PurgeRefs();
    value.Clear();
    bool first = true;
    // A ref may yield no control and is then skipped. The control and child lists pass the same
    // filter, so the comparison with KXlistcontrols is all that sets them apart. The flag first
    // lives outside the loop because it spans all the appends; when nothing matches, value stays
    // empty.
    KXListNodeEach(refs, [&](KXObjectRef *ref) {
        KXControl *control = ref->GetObject();
        if (control != nullptr && KXCardListHolds(kind, control))
            KXControlListAppend(control, names, kind == KXlistcontrols, id, value, first);
    });
    if (openCount == 0)
        ClearCachedObjects();
    return 1;
}

int KXCard::SetProp(uint32_t part, uint32_t property, KXWorkValue &value)
{
    KXStringRef text = value.GetText();
    // Passing true refuses the geometry names as well, before any of them could reach
    // KXObject::SetProp.
    if (KXIsNoCardProperty(property, true))
        return KXPropertyFailPlain(KXerrorpropertynotsettable) ? 1 : 0;
    if (uint32_t bits = KXCardFlagOf(property)) {
        bool on;
        // Text that is not a boolean is reported along with the error and leaves the flag as it
        // was.
        if (!KXTextToBool(text, &on))
            return KXPropertyFail(KXerrorpropertyflag, text) ? 1 : 0;
        SetFlag(bits, on);
        return 1;
    }
    switch (property) {
    case KXpropertynumber:
    case KXpropertylayer: {
        uint32_t position;
        // "top" becomes the largest unsigned number and "bottom" becomes 1, in any letter case.
        // Other text must be a whole unsigned number, or the set fails before the stack is
        // touched.
        if (KXStringRef("top", 3).EqualsNoCase(text))
            position = 0xFFFFFFFFu;
        else if (KXStringRef("bottom", 6).EqualsNoCase(text))
            position = 1;
        else if (!KXPropertyWholeUnsigned(text, 0xFFFFFFFFu, &position))
            return KXPropertyFail(KXerrorpropertynumber, text) ? 1 : 0;
        KXStack *stack = GetStack();
        // Positions start at 1, so a 0 is raised to 1. The card moves only when the stack owns it
        // directly; in other cases the set succeeds and changes nothing.
        if (stack != nullptr && owner == stack)
            stack->MoveCard(this, std::max<uint32_t>(position, 1));
        return 1;
    }
    case KXpropertyshowpict:
        // Accepted and ignored, to match GetProp, which answers true whatever was set.
        return 1;
    default:
        return KXObject::SetProp(part, property, value);
    }
}
