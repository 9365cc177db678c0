// The properties groups answer themselves and the radio families of their
// buttons; the rest as every control.
#include "objects/obj_group.h"

#include "controls/ctl_button.h"
#include "controls/ctl_scrollbar.h"
#include "foundation/fnd_number.h"
#include "foundation/fnd_objectnames.h"
#include "objects/obj_card.h"
#include "objects/obj_controlprops.h"
#include "objects/obj_properties.h"
#include "objects/obj_stack.h"
#include "objects/obj_templates.h"
#include "script/scr_workvalue.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Flags that "true" and "false" set (or, inverted, clear) on a group.
struct KXGroupFlagProperty {
    uint32_t property;
    uint32_t bits;
    // True when the bit means the opposite of the property: selectGroupedControls true is stored
    // as a cleared KXgroupflagnotselectgrouped.
    bool inverted;
};

// GetProp answers all of these from the table. SetProp uses it for the ones that need nothing
// beyond the bit; radio behaviour, the shown name and the scrollbars have further effects and
// cases of their own.
const KXGroupFlagProperty kGroupFlags[] = {
    {KXpropertyselectgroupedcontrols, KXgroupflagnotselectgrouped, true},
    {KXpropertycantdelete, KXgroupflagcantdelete, false},
    {KXpropertytabgroupbehavior, KXgroupflagtabgroup, false},
    {KXpropertyradiobehavior, KXgroupflagradio, false},
    {KXpropertyshowname, KXgroupflagshowname, false},
    {KXpropertydontsearch, KXgroupflagdontsearch, false},
    {KXpropertyunboundedhscroll, KXgroupflagunboundedh, false},
    {KXpropertyunboundedvscroll, KXgroupflagunboundedv, false},
    {KXpropertyhscrollbar, KXcontrolflaghscrollbar, false},
    {KXpropertyvscrollbar, KXcontrolflagvscrollbar, false},
};

const KXGroupFlagProperty *KXGroupFlagFind(uint32_t property)
{
    for (const KXGroupFlagProperty &entry : kGroupFlags)
        if (entry.property == property)
            return &entry;
    return nullptr;
}

bool IsRadioButton(const KXControl *control)
{
    return control->GetType() == KXobjecttypebutton &&
           (control->flags & KXbuttonflagstylemask) == KXbuttonstyleradio;
}

bool IsHilitedOn(KXControl *button, uint32_t cardId)
{
    uint8_t hilite = KXhilitefalse;
    // A button without a hilite for this card, or with one that is neither true nor false, counts
    // as off.
    return static_cast<KXButton *>(button)->FindHilite(cardId, &hilite) && hilite == KXhilitetrue;
}

// Whether a point lies in a rectangle.
bool Holds(const KXRectangle &r, int32_t x, int32_t y)
{
    // Left and top edges belong to the rectangle, right and bottom do not: x 10 and width 5 hold
    // 10 to 14. The sums are made in 32 bits, so an edge such as 32000 + 1000 does not wrap.
    return x >= r.x && y >= r.y && x < int32_t(r.x) + r.width && y < int32_t(r.y) + r.height;
}

}  // namespace

// ---- radio families ------------------------------------------------------------------------

uint32_t KXGroup::ResolveCardId(uint32_t cardId)
{
    if (cardId != 0)
        return cardId;
    KXCard *card = GetCard(0);
    return card != nullptr ? card->id : 0;
}

void KXGroup::RadioHilite(uint32_t cardId, KXControl *button)
{
    if ((flags & KXgroupflagradio) == 0 || !IsRadioButton(button))
        return;
    cardId = ResolveCardId(cardId);
    // Acts for a button that is hilited on the card, or that is held down with the pointer inside
    // it, whose hilite need not be stored yet. Any other button leaves its siblings alone.
    if (!IsHilitedOn(button, cardId) &&
        !((button->state & KXbuttonstatepressed) != 0 && Holds(button->rect, pointerX, pointerY)))
        return;
    // The family is the direct children with radio style. Checkboxes, push buttons and the buttons
    // of nested groups keep their hilites, and the given button itself is not changed.
    KXListNodeEach(children, [&](KXControl *child) {
        if (child != button && IsRadioButton(child))
            static_cast<KXButton *>(child)->SetHilite(cardId, KXhilitefalse);
    });
}

KXControl *KXGroup::GetHilitedButton(uint32_t cardId, uint32_t *number)
{
    cardId = ResolveCardId(cardId);
    uint32_t n = 0;
    KXControl *found = nullptr;
    KXListNodeEach(children, [&](KXControl *child) {
        // Buttons of every style are counted, other controls are not, and the count stops at the
        // first match. With a field, a button and a hilited button the number is 2.
        if (found != nullptr || child->GetType() != KXobjecttypebutton)
            return;
        n++;
        // A button being held down is passed over even when it is hilited.
        if ((child->state & KXbuttonstatepressed) == 0 && IsHilitedOn(child, cardId))
            found = child;
    });
    // Number 0 means no hilited button. Callers that need just the button may pass null.
    if (number != nullptr)
        *number = found != nullptr ? n : 0;
    return found;
}

void KXGroup::HiliteButtonsWhere(uint32_t cardId, const std::function<bool(KXControl *, uint32_t)> &wanted)
{
    cardId = ResolveCardId(cardId);
    uint32_t n = 0;
    KXListNodeEach(children, [&](KXControl *child) {
        if (child->GetType() != KXobjecttypebutton)
            return;
        n++;
        // Each button is set one way or the other, so a test that matches none turns them all off.
        // The numbers are counted as in GetHilitedButton.
        static_cast<KXButton *>(child)->SetHilite(cardId, wanted(child, n) ? KXhilitetrue : KXhilitefalse);
    });
}

// ---- reading -------------------------------------------------------------------------------

int KXGroup::GetProp(uint32_t part, uint32_t property, KXWorkValue &value, bool effective)
{
    if (const KXGroupFlagProperty *flag = KXGroupFlagFind(property)) {
        // The comparison flips the bit for inverted entries: a set bit gives true for a plain
        // entry and false for an inverted one. A status of 1 means answered, 0 failed.
        value.SetBoolean(((flags & flag->bits) != 0) != flag->inverted);
        return 1;
    }
    bool names = false;
    switch (property) {
    case KXpropertylockupdates:
        value.SetBoolean((groupBits & KXgroupbitlockupdates) != 0);
        return 1;
    case KXpropertyclipstorect:
        value.SetBoolean((groupBits & KXgroupbitclipstorect) != 0);
        return 1;
    case KXpropertybackgroundbehavior:
        value.SetBoolean((flags & KXgroupflagnotbackground) == 0);
        return 1;
    case KXpropertysharedbehavior:
        // A group inside another group reads as not shared, even if its flag is set.
        value.SetBoolean((flags & KXgroupflagshared) != 0 &&
                         (owner == nullptr || owner->GetType() != KXobjecttypegroup));
        return 1;
    case KXpropertyshowpict:
        value.SetBoolean(true);
        return 1;
    case KXpropertycardnames:
        names = true;
        [[fallthrough]];
    case KXpropertycardids: {
        value.Clear();
        KXStack *stack = GetStack();
        if (stack == nullptr)
            return 1;
        bool first = true;
        KXListNodeEach(stack->cards, [&](KXObject *card) {
            // Cards are matched by the group's id, the same test CountCardsShowing uses. Without a
            // stack the list is empty and the call still succeeds.
            if (!static_cast<KXCard *>(card)->HasControlId(id))
                return;
            KXWorkValue line(value);
            if (card->GetNameProperty(names ? KXpropertyshortname : KXpropertyshortid, line, part)) {
                value.Concat(line.GetText(), KXdelimiterlinefeed, first);
                // Cleared once a line has really been added, so a card whose name could not be had
                // leaves no empty first line.
                first = false;
            }
        });
        return 1;
    }
    case KXpropertyhilitedbutton:
    case KXpropertyhilitedbuttonid:
    case KXpropertyhilitedbuttonname: {
        uint32_t number;
        // For the hilite properties part is a card id, and 0 means the current card.
        KXControl *button = GetHilitedButton(part, &number);
        if (property == KXpropertyhilitedbutton)
            value.SetUnsigned(number);
        else if (property == KXpropertyhilitedbuttonid)
            value.SetUnsigned(button != nullptr ? button->id : 0);
        else if (button != nullptr)
            value.SetName(button->GetName());
        else
            value.Clear();
        return 1;
    }
    case KXpropertybacksize:
        return value.Format("%u,%u", unsigned(rect.width), unsigned(rect.height)) ? 1 : 0;
    case KXpropertyboundingrect:
        // Empty unless a rectangle has been set. The fields hold a size, the property the far
        // edges: x 10 and width 90 read as left 10 and right 100.
        if ((flags & KXgroupflagboundingrect) == 0)
            value.Clear();
        else if (!value.Format("%d,%d,%d,%d", bounds.x, bounds.y, bounds.x + bounds.width, bounds.y + bounds.height))
            return 0;
        return 1;
    case KXpropertytitle:
    case KXpropertyunicodetitle:
        if (!value.CopyString(KXStringRef(label != nullptr ? label : "", labelLength)))
            return 0;
        // The stored label may be in either form. The mark in fontFlags tells which, so the value
        // is converted when the other one is asked for.
        return value.ConvertUnicodeForm((fontFlags & KXobjectfontunicodemark) != 0,
                                        property == KXpropertyunicodetitle)
                   ? 1
                   : 0;
    case KXpropertyformattedleft:
    case KXpropertyformattedtop:
    case KXpropertyformattedwidth:
    case KXpropertyformattedheight:
    case KXpropertyformattedrect: {
        // The bounds are worked out afresh from the children unless a rectangle was set, so this
        // read also updates the bounds field.
        if ((flags & KXgroupflagboundingrect) == 0)
            ComputeBounds();
        int32_t left = bounds.x, top = bounds.y;
        if (property == KXpropertyformattedleft)
            value.SetInteger(left);
        else if (property == KXpropertyformattedtop)
            value.SetInteger(top);
        else if (property == KXpropertyformattedwidth)
            value.SetUnsigned(bounds.width);
        else if (property == KXpropertyformattedheight)
            value.SetUnsigned(bounds.height);
        else if (!value.Format("%d,%d,%d,%d", left, top, left + bounds.width, top + bounds.height))
            return 0;
        return 1;
    }
    case KXpropertyhscroll:
        value.SetInteger(horizontalOffset);
        return 1;
    case KXpropertyvscroll:
        value.SetInteger(verticalOffset);
        return 1;
    case KXpropertyscrollbarwidth:
        value.SetUnsigned(scrollbarWidth);
        return 1;
    case KXpropertycontrolnames:
    case KXpropertychildcontrolnames:
        names = true;
        [[fallthrough]];
    case KXpropertycontrolids:
    case KXpropertychildcontrolids: {
        // The four lists share one walk over the children. Nested is true for the plain variants
        // and false for the child ones.
        bool nested = property == KXpropertycontrolids || property == KXpropertycontrolnames;
        value.Clear();
        bool first = true;
        KXListNodeEach(children,
                       [&](KXControl *child) { KXControlListAppend(child, names, nested, part, value, first); });
        return 1;
    }
    default:
        return KXControl::GetProp(part, property, value, effective);
    }
}

// ---- setting -------------------------------------------------------------------------------

uint32_t KXGroup::CountCardsShowing()
{
    KXStack *stack = GetStack();
    uint32_t count = 0;
    if (stack != nullptr)
        KXListNodeEach(stack->cards, [&](KXObject *card) {
            // Looks for the group's id on each card. Without a stack the count is 0, which
            // SetSharing does not accept as "on one card".
            if (static_cast<KXCard *>(card)->HasControlId(id))
                count++;
        });
    return count;
}

bool KXGroup::MayBecomeBackground()
{
    KXStack *stack = GetStack();
    // A group within a group cannot be a background, nor can one be made while the stack is
    // editing a background. A group without an owner or a stack passes.
    return (owner == nullptr || owner->GetType() != KXobjecttypegroup) &&
           (stack == nullptr || !stack->IsEditingBackground());
}

void KXGroup::SetChildrenProp(uint32_t part, uint32_t property, KXWorkValue &value)
{
    KXListNodeEach(children, [&](KXControl *child) {
        // Every child gets its own copy, since SetProp takes the value by reference and could
        // change it for the next child.
        KXWorkValue copy(value);
        child->SetProp(part, property, copy);
        if ((child->changeFlags & KXobjectchangetracked) != 0)
            child->changeFlags |= KXobjectchanged;
    });
    // The scrollbars are not in the ring of children, so the 3D, opaque and disabled bits are
    // copied to them here. Their other flags stay as they are.
    for (KXControl *bar : {verticalScrollbar, horizontalScrollbar})
        if (bar != nullptr)
            bar->flags = (bar->flags & ~(KXcontrolflag3d | KXgroupflagopaque | KXobjectflagdisabled)) |
                         (flags & (KXcontrolflag3d | KXgroupflagopaque | KXobjectflagdisabled));
}

int KXGroup::SetScrollbarProp(uint32_t property, const KXStringRef &text)
{
    switch (property) {
    case KXpropertyhscroll:
    case KXpropertyvscroll: {
        int32_t offset;
        if (!KXTextToInt32(text, &offset))
            return 0;
        // A closed group keeps its children where they are.
        if (openCount == 0)
            return 1;
        // HScroll and VScroll take a distance, not a position: at offset 50, setting 120 scrolls
        // by 70.
        int status = property == KXpropertyhscroll ? HScroll(int32_t(int64_t(offset) - horizontalOffset), true)
                                                   : VScroll(int32_t(int64_t(offset) - verticalOffset), true);
        UpdateScrollbars(false);
        return status;
    }
    case KXpropertyhscrollbar:
    case KXpropertyvscrollbar: {
        bool on;
        if (!KXTextToBool(text, &on))
            return KXPropertyFail(KXerrorpropertyflag, text) ? 1 : 0;
        bool vertical = property == KXpropertyvscrollbar;
        uint32_t bit = vertical ? KXcontrolflagvscrollbar : KXcontrolflaghscrollbar;
        // A reference to the member itself, so the code below can replace or clear either
        // scrollbar.
        KXControl *&slot = vertical ? verticalScrollbar : horizontalScrollbar;
        // Setting the present state again changes nothing and does not make a second scrollbar.
        if (on == ((flags & bit) != 0))
            return 1;
        if (on) {
            KXControl *bar = KXtemplatescrollbar != nullptr ? KXtemplatescrollbar->Clone(false, 0, false)
                                                            : new (std::nothrow) KXScrollbar;
            // Failing here leaves the flag and the old slot untouched, so the group never claims a
            // scrollbar it does not have.
            if (bar == nullptr)
                return 0;
            bar->owner = this;
            // The scrollbar is kept out of the tab order and starts with the group's 3D and
            // disabled state.
            bar->flags = (bar->flags & ~(KXobjectflagtraversal | KXcontrolflag3d | KXobjectflagdisabled)) |
                         (flags & (KXcontrolflag3d | KXobjectflagdisabled));
            bar->SetMessagesEnabled(false);
            static_cast<KXScrollbar *>(bar)->SetEmbedded();
            // The group owns its scrollbars, so one still in the slot is deleted before its
            // pointer is overwritten.
            delete slot;
            slot = bar;
            SetFlag(bit, on);
            if (openCount != 0) {
                (vertical ? VScroll(0, true) : HScroll(0, true));
                // A group can be open several times over. The scrollbar is opened as often, so
                // that the later closes balance.
                for (uint32_t i = 0; i < openCount; i++)
                    bar->Open();
                // scrollbarWidth is the thickness: the width of a vertical bar, the height of a
                // horizontal one. The horizontal bar is then made one wider than it is high, so
                // height 16 gives width 17, before LayoutScrollbars places it.
                if (vertical) {
                    scrollbarWidth = bar->rect.width;
                } else {
                    scrollbarWidth = bar->rect.height;
                    bar->rect.width = uint16_t(bar->rect.height + 1);
                }
                LayoutScrollbars();
            }
        } else {
            // A drag cannot outlive its scrollbar. The bit left behind would make StartDrag refuse
            // from then on.
            state &= ~(vertical ? KXobjectstatevscrolldrag : KXobjectstatehscrolldrag);
            delete slot;
            slot = nullptr;
            SetFlag(bit, on);
            if (openCount != 0)
                LayoutScrollbars();
        }
        layerChange |= KXlayerchanged;
        return 1;
    }
    case KXpropertyscrollbarwidth: {
        int32_t width;
        // The field has 16 bits, so larger widths are refused before the cast: 70000 would
        // otherwise become 4464.
        if (!KXTextToInt32(text, &width) || width < 0 || width > 65535)
            return KXPropertyFail(KXerrorpropertyscrollbarwidth, text) ? 1 : 0;
        if (scrollbarWidth != uint16_t(width)) {
            scrollbarWidth = uint16_t(width);
            LayoutScrollbars();
        }
        return 1;
    }
    default:
        return KXPropertyFail(KXerrorpropertyflag, text) ? 1 : 0;
    }
}

int KXGroup::SetProp(uint32_t part, uint32_t property, KXWorkValue &value)
{
    KXStringRef text = value.GetText();
    bool on = false;
    // A text that is not a boolean still counts as success when KXPropertyFail answers true. The
    // setter then carries on instead of returning 0.
    auto boolean = [&]() { return KXTextToBool(text, &on) || KXPropertyFail(KXerrorpropertyflag, text); };
    switch (property) {
    case KXpropertylockupdates:
    case KXpropertyclipstorect: {
        if (!boolean())
            return 0;
        uint8_t bit = property == KXpropertylockupdates ? KXgroupbitlockupdates : KXgroupbitclipstorect;
        bool was = (groupBits & bit) != 0;
        groupBits = on ? uint8_t(groupBits | bit) : uint8_t(groupBits & ~bit);
        // Clipping refits the group when it changes either way. Locked updates refit it just on
        // unlocking, to catch up with what changed meanwhile.
        if (property == KXpropertyclipstorect ? was != on : was && !on)
            FitToContents(true);
        return 1;
    }
    case KXpropertyselectgroupedcontrols:
    case KXpropertycantdelete:
    case KXpropertytabgroupbehavior:
    case KXpropertydontsearch:
    case KXpropertyunboundedhscroll:
    case KXpropertyunboundedvscroll: {
        if (!boolean())
            return 0;
        // The result is used without a null check, so each property in this list of cases needs an
        // entry in kGroupFlags.
        const KXGroupFlagProperty *flag = KXGroupFlagFind(property);
        // For an inverted entry the bit is the opposite of the value: selectGroupedControls false
        // gives false != true, so the bit is set.
        SetFlag(flag->bits, on != flag->inverted);
        return 1;
    }
    case KXpropertyradiobehavior:
        if (!boolean())
            return 0;
        SetFlag(KXgroupflagradio, on);
        if (on) {
            // Radio behaviour brings tab group behaviour with it, so the arrow keys move among the
            // buttons. Turning it off leaves the tab group flag on.
            SetFlag(KXgroupflagtabgroup, true);
            // The family rule takes hold at once, starting from the focused child and the one
            // under the pointer. RadioHilite ignores either if it is not a radio button.
            for (KXControl *child : {focusedChild, mouseChild})
                if (child != nullptr)
                    RadioHilite(part, child);
        }
        return 1;
    case KXpropertyshowname:
        if (!boolean())
            return 0;
        if (on != ((flags & KXgroupflagshowname) != 0)) {
            SetFlag(KXgroupflagshowname, on);
            layerChange |= KXlayerchanged;
            FitToContents(false);
        }
        return 1;
    case KXpropertyshowborder:
    case KXpropertyborderwidth:
    case KXpropertytextsize: {
        // The base class stores the value first, since fitting to the contents has to work with
        // the new border or text size.
        int status = KXControl::SetProp(part, property, value);
        if (status != 0)
            FitToContents(false);
        return status;
    }
    case KXpropertydisabled:
    case KXpropertyenabled: {
        bool was = (flags & KXobjectflagdisabled) != 0;
        int status = KXControl::SetProp(part, property, value);
        // The children follow when the group's state really changed. They then all get the new
        // value, so enabling the group also enables a child that had been disabled by itself.
        if (status != 0 && was != ((flags & KXobjectflagdisabled) != 0))
            SetChildrenProp(part, property, value);
        return status;
    }
    case KXpropertyhilitedbutton: {
        uint32_t n;
        // Buttons are numbered from 1, so setting 0 turns every button off.
        if (!KXPropertyWholeUnsigned(text, 0xFFFF, &n))
            return KXPropertyFail(KXerrorpropertyhilitedbutton, text) ? 1 : 0;
        HiliteButtonsWhere(part, [n](KXControl *, uint32_t number) { return number == n; });
        return 1;
    }
    case KXpropertyhilitedbuttonid: {
        uint32_t wanted;
        if (!KXPropertyWholeUnsigned(text, 0xFFFFFFFFu, &wanted))
            return KXPropertyFail(KXerrorpropertyhilitedbutton, text) ? 1 : 0;
        HiliteButtonsWhere(part, [wanted](KXControl *button, uint32_t) { return button->id == wanted; });
        return 1;
    }
    case KXpropertyhilitedbuttonname: {
        // The copy adds the closing zero that c_str needs, as a string reference carries a length
        // instead. Several buttons that match the name are all hilited.
        std::string wanted(text.data, text.length);
        HiliteButtonsWhere(part, [&wanted](KXControl *button, uint32_t) {
            return KXObjectNameMatches(wanted.c_str(), KXobjecttypebutton, KXNameGetCString(button->GetName()));
        });
        return 1;
    }
    case KXpropertyshowpict:
        return 1;
    case KXpropertybacksize: {
        int16_t width, height;
        if (!KXTextToInt16Pair(text, &width, &height))
            return KXPropertyFail(KXerrorpropertybacksize, text) ? 1 : 0;
        // A side is at least 1, so "0,-5" gives a size of 1 by 1.
        rect.width = uint16_t(std::max<int16_t>(width, 1));
        rect.height = uint16_t(std::max<int16_t>(height, 1));
        return 1;
    }
    case KXpropertybackgroundbehavior:
    case KXpropertysharedbehavior:
        return SetSharing(property, text);
    case KXpropertyboundingrect: {
        // An empty value gives up the fixed rectangle, and the group goes back to the bounds of
        // its contents.
        if (text.length == 0) {
            flags &= ~KXgroupflagboundingrect;
            FitToContents(false);
            return 1;
        }
        int32_t left, top, right, bottom;
        if (!KXTextToInt32Quad(text, &left, &top, &right, &bottom))
            return KXPropertyFail(KXerrorpropertyrect, text) ? 1 : 0;
        // The values are brought into the range of the 16-bit fields, and a side is never less
        // than 1: "10,10,5,200" has right before left, so its width becomes 1 and its height 190.
        bounds = KXRectangle{int16_t(std::clamp(left, -32768, 32767)), int16_t(std::clamp(top, -32768, 32767)),
                             uint16_t(std::clamp(right - left, 1, 65535)),
                             uint16_t(std::clamp(bottom - top, 1, 65535))};
        flags |= KXgroupflagboundingrect;
        return 1;
    }
    case KXpropertytitle:
    case KXpropertyunicodetitle:
        return SetLabel(text, property == KXpropertyunicodetitle) ? 1 : 0;
    case KXpropertymargins:
    case KXpropertyleftmargin:
    case KXpropertyrightmargin:
    case KXpropertytopmargin:
    case KXpropertybottommargin: {
        int status = KXControl::SetProp(part, property, value);
        if (status != 0) {
            // The flag tells whether the margins differ from the defaults, so it is worked out
            // after the base class has stored the new ones.
            SetFlag(KXgroupflagmargins, !MarginsAreDefault());
            FitToContents(false);
        }
        return status;
    }
    case KXpropertyhscroll:
    case KXpropertyvscroll:
    case KXpropertyhscrollbar:
    case KXpropertyvscrollbar:
    case KXpropertyscrollbarwidth: {
        int status = SetScrollbarProp(property, text);
        // A new offset or scrollbar may leave a gap before the content, which is closed here. A
        // failed call moves nothing.
        if (status != 0)
            ScrollContentIntoPlace();
        return status;
    }
    default:
        return KXControl::SetProp(part, property, value);
    }
}

int KXGroup::SetSharing(uint32_t property, const KXStringRef &text)
{
    bool on;
    if (!KXTextToBool(text, &on))
        return KXPropertyFail(KXerrorpropertyflag, text) ? 1 : 0;
    if (property == KXpropertybackgroundbehavior) {
        if (on && !MayBecomeBackground())
            return KXPropertyFail(KXerrorpropertybackground, text) ? 1 : 0;
        SetFlag(KXgroupflagnotbackground, !on);
        // A background is by nature shared, so turning it on sets both. Turning it off leaves the
        // group shared.
        if (on)
            flags |= KXgroupflagshared;
        return 1;
    }
    if (on) {
        if (!MayBecomeBackground())
            return KXPropertyFail(KXerrorpropertybackground, text) ? 1 : 0;
        flags |= KXgroupflagshared;
        return 1;
    }
    // Sharing can end when exactly one card shows the group. With two or more the others would
    // lose it, and 0 is refused as well. A group that is not shared passes without counting.
    if ((flags & KXgroupflagshared) != 0 && CountCardsShowing() != 1)
        return KXPropertyFail(KXerrorpropertyshared, text) ? 1 : 0;
    flags &= ~KXgroupflagshared;
    return 1;
}

bool KXGroup::SetLabel(const KXStringRef &text, bool unicode)
{
    bool changed;
    if (!KXLabelReplace(&label, &labelLength, &fontFlags, text, unicode, &changed))
        return false;
    // The flag mirrors whether there is a label, so it has to follow the replacement.
    SetFlag(KXgroupflaglabel, label != nullptr);
    return true;
}

// Moves the children back when scrolling or a change of scrollbars has left empty space to the
// left of them or above.
void KXGroup::ScrollContentIntoPlace()
{
    // Without a scrollbar the content is not scrolled into place, and with a fixed rectangle the
    // bounds do not describe the children.
    if ((flags & (KXcontrolflaghscrollbar | KXcontrolflagvscrollbar)) == 0 ||
        (flags & KXgroupflagboundingrect) != 0)
        return;
    ComputeBounds();
    // Just a gap counts. With the content at x 130 in a group at x 100, dx is 30 and the children
    // move by -30. At x 80 the content is scrolled past the edge, the difference is held at 0 and
    // it stays.
    int32_t dx = std::max<int32_t>(int32_t(bounds.x) - rect.x, 0);
    int32_t dy = std::max<int32_t>(int32_t(bounds.y) - rect.y, 0);
    if (dx == 0 && dy == 0)
        return;
    MoveChildren(-dx, -dy);
    // The scrollbars show the content where it now is.
    UpdateScrollbars(false);
}
