// The properties every object shares: what each class does not answer
// itself is read and set here.
#include "objects/obj_properties.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_number.h"
#include "graphics/pixels/pix_inkcombine.h"
#include "objects/obj_card.h"
#include "objects/obj_chunkobject.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_group.h"
#include "objects/obj_record.h"
#include "objects/obj_selection.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_names.h"
#include "platform/windows/win_display.h"
#include "script/scr_errorlist.h"
#include "script/scr_handler.h"
#include "script/scr_parentscript.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"
#include "text/model/txt_textstyle.h"

#include <algorithm>
#include <cstring>
#include <string>


namespace {

// Flags that "true" or "false" set or clear.
struct KXFlagProperty {
    uint32_t property;
    uint32_t bits;
    // Set when the property is the opposite of its bit. Enabled shares 0x1000 with disabled, so
    // setting enabled to true clears that bit.
    bool inverted;
};

// Reading and setting both consult this table before the other kinds of property. Two names may
// share a bit, as opaque and filled share 0x40, and then setting one changes what the other reads.
const KXFlagProperty kFlagProperties[] = {
    {KXpropertyshowborder, 0x20, false},     {KXpropertylockloc, 0x8000000, false},
    {KXpropertydisabled, 0x1000, false},     {KXpropertyenabled, 0x1000, true},
    {KXpropertyopaque, 0x40, false},         {KXpropertyfilled, 0x40, false},
    {KXpropertyshadow, 0x80, false},         {KXpropertythreed, 0x100, false},
    {KXpropertytraversalon, 0x2000, false},
};

const KXFlagProperty *KXFlagPropertyFind(uint32_t property)
{
    for (const KXFlagProperty &entry : kFlagProperties)
        if (entry.property == property)
            return &entry;
    // Null tells the caller that this is no flag, and it goes on to the next kind of property.
    return nullptr;
}

bool KXIsColorProperty(uint32_t p)
{
    // The range test depends on the colour properties being numbered without gaps. Brush and pen
    // colour lie outside it and are named one by one.
    return (p >= KXpropertyforecolor && p <= KXpropertyfocuscolor) || p == KXpropertybrushcolor ||
           p == KXpropertypencolor;
}

uint16_t KXColorSlot(uint32_t p)
{
    // The brush colour is kept in the background slot and the pen colour in the foreground slot,
    // so they are other names for those two colours.
    if (p == KXpropertybrushcolor)
        return KXslotback;
    if (p == KXpropertypencolor)
        return KXslotfore;
    // The slot is the distance from the first colour property, so the properties must be numbered
    // in slot order. Call this only after KXIsColorProperty, or the subtraction gives a
    // meaningless slot.
    return uint16_t(p - KXpropertyforecolor);
}

bool KXIsPatternProperty(uint32_t p)
{
    return p >= KXpropertyforepattern && p <= KXpropertyfocuspattern;
}

bool KXIsPixelProperty(uint32_t p)
{
    return p >= KXpropertyforepixel && p <= KXpropertyfocuspixel;
}

bool KXIsRectProperty(uint32_t p)
{
    // The cases here must match those of GetRectProp and SetRectProp. A property added only here
    // would reach their default and fail without an error being recorded.
    switch (p) {
    case KXpropertyleft:
    case KXpropertytop:
    case KXpropertyright:
    case KXpropertybottom:
    case KXpropertywidth:
    case KXpropertyheight:
    case KXpropertytopleft:
    case KXpropertytopright:
    case KXpropertybottomleft:
    case KXpropertybottomright:
    case KXpropertylocation:
    case KXpropertyrect:
        return true;
    default:
        return false;
    }
}

bool KXIsTextAttribute(uint32_t p)
{
    // Text alignment is left out on purpose: it lives in the flag word and causes no font change,
    // so the switches handle it.
    return p == KXpropertytextfont || p == KXpropertytextsize || p == KXpropertytextstyle ||
           p == KXpropertytextheight;
}


// A whole signed 16-bit number.
bool KXWhole16(const KXStringRef &text, int32_t *out)
{
    int32_t v;
    // The range covers signed and unsigned 16-bit numbers. Callers narrow the result with int16_t,
    // so 65535 is taken and becomes -1, while 65536 is refused.
    if (!KXTextToInt32(text, &v) || v < -32768 || v > 65535)
        return false;
    *out = v;
    return true;
}


// The object's ordinal among controls of the type on the card it is seen
// through; 0 when it is on none.
uint16_t KXOrdinalOnCard(KXObject *object, uint32_t part, uint32_t type, bool addressing)
{
    KXCard *card = object->GetCard(part);
    uint16_t count = 0;
    // With no card, or when the count does not succeed, the ordinal is 0, which no real control
    // has since they count from 1.
    if (card == nullptr || !card->CountControls(type, KXscopenone, object, count, addressing))
        return 0;
    return count;
}

// Changes a text attribute through store and makes the fonts follow. A
// stack that is not open but has an owner opens its font for the change,
// so that its open substacks take theirs from it, and releases it after.
// An open object, or a stack with an owner, makes its fonts again and is
// laid out again when they changed.
template <typename Store> bool ChangeTextAttribute(KXObject *object, Store store)
{
    bool stackWithOwner = object->GetType() == KXobjecttypestack && object->owner != nullptr;
    // A font that is already there belongs to someone else, so only a missing one is opened here
    // and released at the end.
    bool prepared = stackWithOwner && object->openCount == 0 && object->font == nullptr;
    if (prepared)
        object->OpenFont();
    bool done = store();
    // A failed store changes no fonts. After a good one, RecomputeFonts works from the owner's
    // font, and the layout is done again only if it reports a change.
    if (done && (object->openCount != 0 || stackWithOwner) &&
        object->RecomputeFonts(object->owner != nullptr ? object->owner->font : nullptr))
        object->Relayout();
    // This runs after a failed store as well, so the font opened above never stays behind.
    if (prepared)
        object->ReleaseFont();
    return done;
}

}  // namespace

// Moves a control to a 1-based place among its siblings by finding the control it has to go in
// front of. It works on the children of a group or on the references of a card, and fails for
// cards, stacks and objects without an owner.
bool KXObjectRelayer(KXObject *object, uint32_t part, int16_t layer)
{
    KXObject *holder = object->owner;
    if (holder == nullptr || object->GetType() <= KXobjecttypecard)
        return false;
    // Layers count from 1 and the index from 0; anything below 1 is taken as the bottom layer.
    int32_t index = std::max<int32_t>(layer, 1) - 1;
    if (holder->GetType() == KXobjecttypegroup) {
        KXControl *before = nullptr;
        KXControl *children = static_cast<KXGroup *>(holder)->GetChildren();
        KXControl *child = children;
        int32_t n = 0;
        do {
            // The object itself is not counted, so the index is its place after the move. With A,
            // B, C, D and A sent to layer 3, index 2 falls on D and the order becomes B, C, A, D.
            if (child != object && n++ == index) {
                before = child;
                break;
            }
            // The children form a ring, so the walk ends on coming back to the first. If the index
            // is past the last sibling, before stays null.
            child = static_cast<KXControl *>(child->Next());
        } while (child != children);
        holder->RelayerControl(object, before);
        return true;
    }
    // When the owner is not a card, the part number says which card's order is to change.
    KXCard *card = holder->GetType() == KXobjecttypecard ? static_cast<KXCard *>(holder) : object->GetCard(part);
    // The order on a card is that of its references, so an object the card has no reference to
    // cannot be moved there.
    if (card == nullptr || card->FindRef(object) == nullptr)
        return false;
    KXObject *before = nullptr;
    KXObjectRef *refs = card->GetRefs();
    KXObjectRef *ref = refs;
    int32_t n = 0;
    do {
        KXObject *control = ref->GetObject();
        // References that resolve to no object are passed over without using up a place.
        if (control != nullptr && control != object && n++ == index) {
            before = control;
            break;
        }
        ref = static_cast<KXObjectRef *>(ref->Next());
    } while (ref != refs);
    card->RelayerControl(object, before);
    return true;
}

// Records the error with the offending text and returns false in every case, so a caller can
// report and leave in one return statement. Where the caller returns an int, that false becomes 0,
// the sign of failure.
bool KXPropertyFail(uint16_t code, const KXStringRef &text)
{
    if (KXexecutionerrors != nullptr)
        KXexecutionerrors->AddText(code, 0, 0, text);
    return false;
}

bool KXPropertyFailPlain(uint16_t code)
{
    if (KXexecutionerrors != nullptr)
        KXexecutionerrors->Add(code, 0, 0);
    return false;
}

// Reads a whole number from 0 to limit, and writes the output only on success.
bool KXPropertyWholeUnsigned(const KXStringRef &text, uint32_t limit, uint32_t *out)
{
    double v;
    // The range tests stand before the cast because converting a double that does not fit in
    // uint32_t is undefined. The last test refuses fractions: 12.5 casts to 12, which differs from
    // 12.5.
    if (!KXTextToDouble(text, false, &v) || v < 0 || v > double(limit) || v != double(uint32_t(v)))
        return false;
    *out = uint32_t(v);
    return true;
}

// ---- reading ---------------------------------------------------------------------------

int KXObject::GetProp(uint32_t part, uint32_t property, KXWorkValue &value, bool effective)
{
    // The name and id forms are numbered in one run and answered together. As in the rest of this
    // method, 1 means value holds the answer, which may be empty, and 0 means failure.
    if (property >= KXpropertyname && property <= KXpropertylongid)
        return GetNameProperty(property, value, part) ? 1 : 0;
    if (const KXFlagProperty *flag = KXFlagPropertyFind(property)) {
        // For enabled with bit 0x1000 clear, the comparison is false against true, so the answer
        // is true.
        value.SetBoolean(((flags & flag->bits) != 0) != flag->inverted);
        return 1;
    }
    if (KXIsRectProperty(property))
        return GetRectProp(property, value, effective) ? 1 : 0;
    uint16_t position;
    // Colours and pixels are two views of the same slots: a pixel property reads the number, a
    // colour property the colour with its name.
    if (KXIsColorProperty(property) || KXIsPixelProperty(property)) {
        uint16_t slot = KXIsPixelProperty(property) ? uint16_t(property - KXpropertyforepixel) : KXColorSlot(property);
        if (FindColor(slot, &position)) {
            if (KXIsPixelProperty(property)) {
                // A copy is resolved, so that reading the pixel leaves the stored colour as it
                // was.
                KXColor color = colors[position];
                KXDisplay::ResolveColorPixel(color);
                // The answer is limited to the low 24 bits: 0xFF336699 reads as 0x336699.
                value.SetUnsigned(color.pixel & 0xFFFFFF);
            } else {
                if (!value.SetColor(colors[position], colorNames[position]))
                    return 0;
            }
            return 1;
        }
        // An effective read climbs the owners until one has the slot set. A plain read, or the top
        // of the chain, answers empty, which is not an error.
        if (effective && owner != nullptr)
            return owner->GetProp(part, property, value, effective);
        value.Clear();
        return 1;
    }
    if (KXIsPatternProperty(property)) {
        uint16_t slot = uint16_t(property - KXpropertyforepattern);
        if (FindPattern(slot, &position)) {
            uint32_t id = patterns[position].id;
            // Ids 137 to 299 are shown less 136, so 137 reads as 1 and 299 as 163. Ids outside
            // that range are shown as they are.
            value.SetUnsigned(id >= 137 && id <= 299 ? id - 136 : id);
            return 1;
        }
        if (effective && owner != nullptr)
            return owner->GetProp(part, property, value, effective);
        value.Clear();
        return 1;
    }
    if (property == KXpropertycolors || property == KXpropertypatterns) {
        uint32_t first = property == KXpropertycolors ? KXpropertyforecolor : KXpropertyforepattern;
        KXWorkValue line(value);
        value.Clear();
        // One line is added for each slot in slot order. An unset slot still gives an empty line,
        // so a line's place tells its slot.
        for (uint32_t slot = 0; slot < KXslotcount; slot++) {
            if (GetProp(part, first + slot, line, effective) == 0)
                return 0;
            value.Concat(line.GetText(), KXdelimiterlinefeed, slot == 0);
        }
        return 1;
    }
    if (KXIsTextAttribute(property)) {
        uint8_t bit = property == KXpropertytextfont    ? KXobjectfontownfont
                      : property == KXpropertytextsize  ? KXobjectfontownsize
                      : property == KXpropertytextstyle ? KXobjectfontownstyle
                                                        : 0;
        // The text height has no bit of its own in fontFlags: a height other than 0 counts as set
        // on the object.
        bool own = property == KXpropertytextheight ? textHeight != 0 : (fontFlags & bit) != 0;
        // An effective height is answered here through GetTextHeight and not passed to the owner.
        // Font, size and style do go up the chain when the object has none of its own.
        if (own || (property == KXpropertytextheight && effective)) {
            return KXTextAttributeFormat(property, value, 0, GetTextFontText(), GetTextHeight(), GetTextSize(),
                                         GetTextStyle())
                       ? 1
                       : 0;
        }
        if (effective && owner != nullptr)
            return owner->GetProp(part, property, value, effective);
        value.Clear();
        return 1;
    }
    switch (property) {
    case KXpropertypenwidth:
    case KXpropertypenheight:
    case KXpropertyborderwidth:
    case KXpropertylinesize:
        // These four properties are names for one stored width, so setting one of them changes
        // all.
        value.SetUnsigned(borderWidth);
        return 1;
    case KXpropertyaltid:
        value.SetUnsigned(altId);
        return 1;
    case KXpropertynumber:
        // Only controls of the object's own type are counted, so the third button on a card is
        // number 3 whatever fields lie between. The layer property counts all kinds of control.
        value.SetUnsigned(KXOrdinalOnCard(this, part, GetType(), true));
        return 1;
    case KXpropertyselected:
        value.SetBoolean((state & KXobjectstateselected) != 0);
        return 1;
    case KXpropertyshowfocusborder:
        value.SetBoolean((extraFlags & KXobjectextranofocusborder) == 0);
        return 1;
    case KXpropertycantselect:
        value.SetBoolean(!IsSelectable(!effective));
        return 1;
    case KXpropertyvisible:
    case KXpropertyinvisible:
        // A visible object in a group is effectively visible only if the group is, and the
        // question climbs through nested groups. A hidden object needs no look at its owner and
        // answers for itself.
        if (effective && (flags & KXobjectflagvisible) != 0 && owner != nullptr &&
            owner->GetType() == KXobjecttypegroup)
            return owner->GetProp(part, property, value, effective);
        // One test serves both names: it is true when the bit is set and visible was asked, or
        // when it is clear and invisible was asked.
        value.SetBoolean(((flags & KXobjectflagvisible) != 0) == (property == KXpropertyvisible));
        return 1;
    case KXpropertyshadowoffset:
        value.SetInteger(shadowOffset);
        return 1;
    case KXpropertyblendlevel:
        // The stored byte is the complement of the property: 30 stored reads as 70. A stored value
        // above 100 counts as 100, which keeps the unsigned subtraction from wrapping.
        value.SetUnsigned(100u - std::min<uint32_t>(blendLevel, 100));
        return 1;
    case KXpropertyink:
        // The name table is indexed only below 50; a larger stored ink reads as entry 3.
        value.SetStaticCString(ink < 50 ? KXInkNames[ink] : KXInkNames[3]);
        return 1;
    case KXpropertyencoding:
        value.SetStaticCString((fontFlags & KXobjectfontunicodemark) != 0 ? "unicode" : "native");
        return 1;
    case KXpropertybrushpattern:
    case KXpropertyfillback:
    case KXpropertypenpattern:
    case KXpropertypenback:
        value.Clear();
        return 1;
    case KXpropertytextalign:
        // Kept in the flag word, which the object's record saves.
        return KXTextAttributeFormat(property, value, uint16_t(flags & KXtextalignmask), nullptr, 0, 0, 0) ? 1 : 0;
    case KXpropertyscript:
        return value.CopyCString(script != nullptr ? script : "") ? 1 : 0;
    case KXpropertyowner:
    case KXpropertyowner + 1:
    case KXpropertyowner + 2:
    case KXpropertylongowner:
        if (owner == nullptr) {
            value.Clear();
            return 1;
        }
        // The owner forms are numbered in the same order as the name forms, so the distance
        // carries over: the property after owner asks the owner for the one after name. Both runs
        // must be kept in step.
        return owner->GetProp(part, KXpropertyname + (property - KXpropertyowner), value, false);
    case KXpropertycustompropertyset:
        value.SetName(GetCustomPropertySet());
        return 1;
    case KXpropertycustompropertysets:
        return ListCustomPropertySets(value) ? 1 : 0;
    case KXpropertyproperties:
        return GetProperties(part, value) ? 1 : 0;
    case KXpropertylayer: {
        if (owner == nullptr) {
            value.SetUnsigned(0);
            return 1;
        }
        KXCard *card = GetCard(part);
        // When the part gives no card directly, the stack is asked for a card with that id in its
        // view before the read fails.
        if (card == nullptr && part != 0 && GetStack() != nullptr)
            card = GetStack()->FindCardByIdInView(part);
        if (card == nullptr)
            return KXPropertyFailPlain(KXerrorpropertynocard) ? 1 : 0;
        uint16_t count = 0;
        // Every kind of control counts here, since the layer is the place among all controls and
        // not among those of one type.
        card->CountControls(KXobjecttypecontrol, KXscopenone, this, count, false);
        value.SetUnsigned(count);
        return 1;
    }
    case KXpropertybehavior: {
        KXParentScript *entry = parentScript != nullptr ? parentScript->GetParentScript() : nullptr;
        if (entry == nullptr) {
            value.Clear();
            return 1;
        }
        const char *stackName = entry->GetStackName() != nullptr ? KXNameGetCString(entry->GetStackName()) : "";
        // A zero object id marks the stack itself as the behavior, as SetBehavior stores it. Any
        // other id is that of a button in the named stack.
        if (entry->GetObjectId() == 0)
            return value.Format("stack \"%s\"", stackName) ? 1 : 0;
        return value.Format("button id %u of stack \"%s\"", entry->GetObjectId(), stackName) ? 1 : 0;
    }
    default:
        // The running mode answers no other property: no object has it.
        return KXPropertyFailPlain(KXerrorpropertyunknown) ? 1 : 0;
    }
}

bool KXObject::GetRectProp(uint32_t property, KXWorkValue &value, bool effective)
{
    KXRectangle r;
    if (effective)
        GetOuterRect(r, true);
    else
        r = rect;
    // The edges are worked out in 32 bits, since a 16-bit sum could wrap: x 32000 and width 1000
    // give a right edge of 33000. The right and bottom edges are the position plus the size, so x
    // 10 and width 100 read as 110.
    int32_t left = r.x, top = r.y, right = int32_t(r.x) + r.width, bottom = int32_t(r.y) + r.height;
    switch (property) {
    case KXpropertyleft: value.SetInteger(left); break;
    case KXpropertytop: value.SetInteger(top); break;
    case KXpropertyright: value.SetInteger(right); break;
    case KXpropertybottom: value.SetInteger(bottom); break;
    case KXpropertywidth: value.SetUnsigned(r.width); break;
    case KXpropertyheight: value.SetUnsigned(r.height); break;
    case KXpropertytopleft: value.Format("%d,%d", left, top); break;
    case KXpropertytopright: value.Format("%d,%d", right, top); break;
    case KXpropertybottomleft: value.Format("%d,%d", left, bottom); break;
    case KXpropertybottomright: value.Format("%d,%d", right, bottom); break;
    // The half size is rounded down: left 10 and width 25 give a centre of 22. SetRectProp halves
    // the same way, so setting the location that was read leaves the object in place.
    case KXpropertylocation: value.Format("%d,%d", left + r.width / 2, top + r.height / 2); break;
    case KXpropertyrect: value.Format("%d,%d,%d,%d", left, top, right, bottom); break;
    default: return false;
    }
    return true;
}

// ---- setting -----------------------------------------------------------------------------

int KXObject::SetProp(uint32_t part, uint32_t property, KXWorkValue &value)
{
    // The handlers further down return 1 when the value was taken, or 0 when it was refused.
    KXStringRef text = value.GetText();
    if (const KXFlagProperty *flag = KXFlagPropertyFind(property)) {
        // The shadow takes true or false, or a number that both turns it on and sets its offset: 6
        // gives a shadow with offset 6.
        if (property == KXpropertyshadow) {
            bool on;
            int32_t offset;
            if (KXTextToBool(text, &on)) {
                SetFlag(flag->bits, on);
            } else if (KXWhole16(text, &offset)) {
                SetFlag(flag->bits, true);
                // The offset is kept in one signed byte, so 200 is held at 127, while 65535 first
                // becomes -1 and stays -1.
                shadowOffset = int8_t(std::clamp<int32_t>(int16_t(offset), -128, 127));
            } else {
                return KXPropertyFail(KXerrorpropertyflag, text) ? 1 : 0;
            }
            return 1;
        }
        bool on;
        if (!KXTextToBool(text, &on))
            return KXPropertyFail(KXerrorpropertyflag, text) ? 1 : 0;
        // For enabled the sense turns round: setting it to false gives true here, which sets the
        // disabled bit.
        bool set = on != flag->inverted;
        // A focused control gives up the keyboard focus through its card before it is disabled, so
        // that keys are not left going to a disabled control.
        if (flag->bits == KXobjectflagdisabled && set && (state & KXobjectstatefocused) != 0) {
            KXCard *card = GetCard(part);
            if (card != nullptr)
                card->KeyFocusOut();
        }
        if (flag->bits == KXobjectflagtraversal && !set)
            state &= ~KXobjectstatefocused;
        SetFlag(flag->bits, set);
        return 1;
    }
    // Plain sets work on the object's own rectangle; the false keeps SetRectProp from going
    // through the outer one.
    if (KXIsRectProperty(property))
        return SetRectProp(property, value, false) ? 1 : 0;
    if (KXIsColorProperty(property))
        return SetColorProp(KXColorSlot(property), text) ? 1 : 0;
    if (KXIsPatternProperty(property))
        return SetPatternProp(uint16_t(property - KXpropertyforepattern), text) ? 1 : 0;
    if (KXIsPixelProperty(property)) {
        uint32_t pixel;
        if (!KXPropertyWholeUnsigned(text, 0xFFFFFFFFu, &pixel))
            return KXPropertyFail(KXerrorpropertypixel, text) ? 1 : 0;
        uint16_t slot = uint16_t(property - KXpropertyforepixel);
        uint16_t position;
        // A slot without a colour gets an entry first. Either way position then points at the
        // entry, in both colors and colorNames.
        if (!FindColor(slot, &position) && !InsertColor(slot, &position))
            return 0;
        colors[position].pixel = pixel;
        // The components are worked out from the new pixel, so number and components agree.
        KXDisplay::QueryColorComponents(colors[position]);
        colors[position].flags = 7;
        // The old name described the colour that was just replaced, so it is freed and the entry
        // is left without one.
        KXCStringFree(colorNames[position]);
        colorNames[position] = nullptr;
        return 1;
    }
    if (KXIsTextAttribute(property)) {
        uint16_t align = 0, style = 0;
        int16_t height = 0, size = 0;
        char *font = nullptr;
        // Empty text is not parsed: the store below then gets a null font name and zeros. This is
        // how an attribute is given up.
        if (text.length != 0 && !KXTextAttributeParse(property, text, &align, &font, &height, &size, &style))
            return 0;
        // The change runs inside ChangeTextAttribute, so that a closed stack has its font open
        // before the attribute is stored and the fonts are made again after.
        bool done = ChangeTextAttribute(this, [&]() {
            switch (property) {
            case KXpropertytextfont:
                return SetTextAttrs(KXobjectfontownfont, font, 0, 0);
            case KXpropertytextstyle:
                return SetTextAttrs(KXobjectfontownstyle, nullptr, style, 0);
            case KXpropertytextsize: {
                bool stored = SetTextAttrs(KXobjectfontownsize, nullptr, 0, uint16_t(size));
                // A new size drops the object's own line height, so the text height property then
                // counts as not set on the object.
                textHeight = 0;
                return stored;
            }
            default:
                textHeight = uint16_t(height);
                // Dropping the fixed height asks for a new layout here, without depending on
                // whether the fonts turn out to have changed.
                if (height == 0)
                    Relayout();
                return true;
            }
        });
        // The name made by the parser belongs to this method and is freed whether or not the store
        // succeeded.
        KXCStringFree(font);
        return done ? 1 : 0;
    }
    switch (property) {
    case KXpropertypenwidth:
    case KXpropertypenheight:
    case KXpropertyborderwidth:
    case KXpropertylinesize: {
        int32_t width;
        // The number is narrowed to signed 16 bits before it is held to a byte, so 300 becomes
        // 255, and 65535 becomes -1 and then 0.
        if (!KXWhole16(text, &width))
            return KXPropertyFail(KXerrorpropertynumber, text) ? 1 : 0;
        // The record keeps the width in one byte.
        borderWidth = uint8_t(std::clamp<int32_t>(int16_t(width), 0, 255));
        return 1;
    }
    case KXpropertyname: {
        std::string given(text.data, text.length);
        // A name has to stay on one line, so each line feed becomes an underscore.
        std::replace(given.begin(), given.end(), '\n', '_');
        KXName *interned;
        if (!KXNameCreateWithChars(given.data(), uint32_t(given.size()), &interned))
            return 0;
        // Names are interned, so comparing pointers compares the text. Setting the same name again
        // sends no message.
        if (interned != name) {
            // The extra reference keeps the old name alive after the object lets go of it, because
            // the message still carries it.
            KXName *old = KXNameRetain(name);
            SetNameInterned(interned);
            SendMessageName2(KXnamenamechanged, old, interned);
            KXNameRelease(old);
        }
        // This gives back the reference that creating the name handed out, on the unchanged path
        // too.
        KXNameRelease(interned);
        return 1;
    }
    case KXpropertyid: {
        uint32_t newId;
        if (!KXPropertyWholeUnsigned(text, 0xFFFFFFFFu, &newId))
            return KXPropertyFail(KXerrorpropertyid, text) ? 1 : 0;
        return SetId(newId) ? 1 : 0;
    }
    case KXpropertyaltid: {
        uint32_t alternate;
        if (!KXPropertyWholeUnsigned(text, 0xFFFF, &alternate))
            return KXPropertyFail(KXerrorpropertynumber, text) ? 1 : 0;
        altId = uint16_t(alternate);
        return 1;
    }
    case KXpropertycantselect: {
        bool on;
        if (!KXTextToBool(text, &on))
            return KXPropertyFail(KXerrorpropertyflag, text) ? 1 : 0;
        SetExtraFlag(KXobjectextracantselect, on);
        return 1;
    }
    case KXpropertyshadowoffset: {
        int32_t offset;
        if (!KXWhole16(text, &offset))
            return KXPropertyFail(KXerrorpropertynumber, text) ? 1 : 0;
        // The record keeps the offset in one signed byte.
        shadowOffset = int8_t(std::clamp<int32_t>(int16_t(offset), -128, 127));
        return 1;
    }
    case KXpropertyvisible:
    case KXpropertyinvisible:
        return SetVisible(property, value) ? 1 : 0;
    case KXpropertyshowfocusborder:
        return SetShowFocusBorder(value) ? 1 : 0;
    case KXpropertyselected: {
        bool on;
        if (!KXTextToBool(text, &on))
            return KXPropertyFail(KXerrorpropertyflag, text) ? 1 : 0;
        // The selection list marks the object as it takes or drops it.
        if (on != ((state & KXobjectstateselected) != 0)) {
            // This is reached only when the wanted state differs from the present one, so an
            // object is not added or removed twice.
            if (on)
                KXselection.Add(this, true);
            else
                KXselection.Remove(this, true);
        }
        return 1;
    }
    case KXpropertycolors:
        return SetColorsProp(text) ? 1 : 0;
    case KXpropertypatterns:
        return SetPatternsProp(text) ? 1 : 0;
    case KXpropertybrushpattern:
        return SetPatternProp(KXslotback, text) ? 1 : 0;
    case KXpropertypenpattern:
        return SetPatternProp(KXslotfore, text) ? 1 : 0;
    case KXpropertyfillback:
    case KXpropertypenback:
        // These two are accepted without storing anything, and they read back as empty.
        return 1;
    case KXpropertyink:
        // Names are compared without regard to case. One that matches none of the 50 leaves the
        // ink as it was and still counts as done.
        for (uint8_t i = 0; i < 50; i++) {
            if (KXStringRef(KXInkNames[i], uint32_t(std::strlen(KXInkNames[i]))).EqualsNoCase(text)) {
                ink = i;
                break;
            }
        }
        return 1;
    case KXpropertytextalign: {
        // The present alignment is the starting value handed to the parser.
        uint16_t align = uint16_t(flags & KXtextalignmask);
        if (!KXTextAttributeParse(property, text, &align, nullptr, nullptr, nullptr, nullptr))
            return 0;
        // The alignment shares this word with the other flags, so only its own bits are replaced.
        flags = (flags & ~uint32_t(KXtextalignmask)) | align;
        return 1;
    }
    case KXpropertyscript:
        return SetScript(text) ? 1 : 0;
    case KXpropertybehavior:
        return SetBehavior(value) ? 1 : 0;
    case KXpropertycustompropertyset: {
        KXName *setName = value.ToName();
        bool done = setName != nullptr && SetCurrentCustomPropertySet(setName);
        // ToName hands over a reference, which is released whether or not the set could be made
        // current.
        if (setName != nullptr)
            KXNameRelease(setName);
        return done ? 1 : 0;
    }
    case KXpropertycustompropertysets:
        return SetCustomPropertySets(value) ? 1 : 0;
    case KXpropertyproperties:
        // Anything but an array is passed over without an error.
        if (value.IsArray() && value.array != nullptr)
            value.array->SetObjectProperties(this, part);
        return 1;
    case KXpropertyblendlevel: {
        uint32_t level;
        if (!KXPropertyWholeUnsigned(text, 0xFFFF, &level))
            return KXPropertyFail(KXerrorpropertynumber, text) ? 1 : 0;
        // The complement is stored, matching the read: level 30 is kept as 70, and 250 counts as
        // 100 and is kept as 0.
        blendLevel = uint8_t(100 - std::min<uint32_t>(level, 100));
        return 1;
    }
    case KXpropertylayer: {
        int32_t layer;
        // "top" becomes the largest 16-bit layer, so on a card with fewer controls KXObjectRelayer
        // finds nothing to go before. "bottom" becomes layer 1, ahead of the first sibling.
        if (KXStringRef("top", 3).EqualsNoCase(text))
            layer = 32767;
        else if (KXStringRef("bottom", 6).EqualsNoCase(text))
            layer = 1;
        else if (!KXWhole16(text, &layer))
            return KXPropertyFail(KXerrorpropertylayervalue, text) ? 1 : 0;
        return KXObjectRelayer(this, part, int16_t(layer)) ? 1 : KXPropertyFailPlain(KXerrorpropertylayer);
    }
    default:
        return KXPropertyFailPlain(KXerrorpropertynotsettable) ? 1 : 0;
    }
}

// Works out the wanted rectangle from one property and the present geometry, then stores it only
// if it differs. In effective mode the sums are done on the outer rectangle and turned back into
// the plain one at the end.
bool KXObject::SetRectProp(uint32_t property, KXWorkValue &value, bool effective)
{
    KXStringRef text = value.GetText();
    KXRectangle outer;
    if (effective)
        GetOuterRect(outer, true);
    else
        outer = rect;
    int32_t x = outer.x, y = outer.y, width = outer.width, height = outer.height;
    int16_t a, b, c, d;
    int32_t n;
    switch (property) {
    case KXpropertyleft:
    case KXpropertytop:
    case KXpropertyright:
    case KXpropertybottom:
        if (!KXWhole16(text, &n))
            return KXPropertyFail(KXerrorpropertynumber, text);
        // Narrowing turns the upper half of the accepted range negative, so 65535 means -1.
        n = int16_t(n);
        // Moving an edge moves the whole object and keeps its size: a right edge of 300 with width
        // 100 puts x at 200.
        if (property == KXpropertyleft)
            x = n;
        else if (property == KXpropertytop)
            y = n;
        else if (property == KXpropertyright)
            x = n - width;
        else
            y = n - height;
        break;
    case KXpropertywidth:
    case KXpropertyheight: {
        uint32_t size;
        if (!KXPropertyWholeUnsigned(text, 65535, &size))
            return KXPropertyFail(KXerrorpropertynumber, text);
        // A size of 0 is raised to 1, so the object cannot vanish.
        int32_t wanted = std::max<int32_t>(int32_t(size), 1);
        bool locked = (flags & KXcontrolflaglockloc) != 0;
        // Unless locked the centre stays: the edge moves by half the change.
        auto half = [](int32_t change) { return change >= 0 ? change / 2 : -((-change + 1) / 2); };
        // Going from width 100 to 140 at x 50 moves x to 30, or leaves it at 50 when locked. Odd
        // changes round down: half of 5 is 2 and half of -5 is -3.
        if (property == KXpropertywidth) {
            if (!locked)
                x -= half(wanted - width);
            width = wanted;
        } else {
            if (!locked)
                y -= half(wanted - height);
            height = wanted;
        }
        break;
    }
    case KXpropertytopleft:
    case KXpropertytopright:
    case KXpropertybottomleft:
    case KXpropertybottomright:
    case KXpropertylocation:
        if (!KXTextToInt16Pair(text, &a, &b))
            return KXPropertyFail(KXerrorpropertypoint, text);
        // The point names a corner or the centre, and the left edge follows from the width: a top
        // right of 200 with width 25 gives x 175, a location of 200 gives 188.
        x = property == KXpropertytopright || property == KXpropertybottomright ? a - width
            : property == KXpropertylocation                                 ? a - width / 2
                                                                             : a;
        y = property == KXpropertybottomleft || property == KXpropertybottomright ? b - height
            : property == KXpropertylocation                                      ? b - height / 2
                                                                                  : b;
        break;
    case KXpropertyrect:
        if (!KXTextToRectangleEdges(text, &a, &b, &c, &d))
            return KXPropertyFail(KXerrorpropertyrect, text);
        x = a;
        y = b;
        // Edges given in the wrong order do not make a negative size: left 10 and right 5 give
        // width 1.
        width = std::max<int32_t>(int32_t(c) - a, 1);
        height = std::max<int32_t>(int32_t(d) - b, 1);
        break;
    default:
        return false;
    }
    // The size is clamped before it is narrowed, because a value above 65535 would otherwise wrap
    // to a small one.
    KXRectangle updated = {int16_t(x), int16_t(y), uint16_t(std::clamp<int32_t>(width, 1, 65535)),
                           uint16_t(std::clamp<int32_t>(height, 1, 65535))};
    if (effective) {
        // Back from the outer rectangle to the plain one.
        updated.x = int16_t(updated.x + (rect.x - outer.x));
        updated.y = int16_t(updated.y + (rect.y - outer.y));
        updated.width = uint16_t(std::max<int32_t>(updated.width - (outer.width - rect.width), 1));
        updated.height = uint16_t(std::max<int32_t>(updated.height - (outer.height - rect.height), 1));
    }
    // An unchanged rectangle ends here, which spares the object and its parent the work of a
    // resize.
    if (updated.x == rect.x && updated.y == rect.y && updated.width == rect.width && updated.height == rect.height)
        return true;
    SetRect(updated);
    // Only objects below a card have a parent whose extent may depend on them, so cards and stacks
    // skip this.
    if (GetType() > KXobjecttypecard)
        ResizeParent();
    return true;
}

bool KXObject::SetVisible(uint32_t property, KXWorkValue &value)
{
    KXStringRef text = value.GetText();
    bool on;
    if (!KXTextToBool(text, &on))
        return KXPropertyFail(KXerrorpropertyflag, text);
    // Both names come down to one wanted state: setting invisible to true gives visible false.
    bool visible = on == (property == KXpropertyvisible);
    if (visible == ((flags & KXobjectflagvisible) != 0))
        return true;
    // The focus is given up while the object is still visible, so a hidden object does not keep
    // receiving keys.
    if (!visible && (state & KXobjectstatefocused) != 0) {
        KXCard *card = GetCard(0);
        if (card != nullptr)
            card->KeyFocusOut();
    }
    SetFlag(KXobjectflagvisible, visible);
    state &= ~0x40000000u;
    // The change is marked here only when ResizeParent has not reported true. Cards and stacks do
    // not try the parent, so for them it is marked every time.
    if (!(GetType() > KXobjecttypecard && ResizeParent()))
        MarkChanged(property);
    return true;
}

bool KXObject::SetShowFocusBorder(KXWorkValue &value)
{
    KXStringRef text = value.GetText();
    bool on;
    if (!KXTextToBool(text, &on))
        return KXPropertyFail(KXerrorpropertyflag, text);
    // The flag records the absence of the border, so the value is stored turned round, as the read
    // expects.
    SetExtraFlag(KXobjectextranofocusborder, !on);
    return true;
}

// Replaces the script text and, for an object with an id, parses it at once. A script with parse
// errors is still kept and the set still succeeds: the errors go into the result instead.
bool KXObject::SetScript(const KXStringRef &text)
{
    // While one of the object's handlers is running the script may not change, since the running
    // code comes from the handlers that would be replaced.
    if (handlerDepth != 0)
        return KXPropertyFailPlain(KXerrorpropertyscriptrunning);
    char *old = script;
    if (text.length == 0) {
        script = nullptr;
        flags &= ~KXobjectflagscript;
        // The parsed handlers came from the text being removed, so they go with it.
        delete handlers;
        handlers = nullptr;
        scriptFlags = 0;
        KXCStringFree(old);
        return true;
    }
    std::string copy(text.data, text.length);
    // A script ends in a line feed, added when missing. The empty case has returned above, so
    // back() has a character to look at.
    if (copy.back() != '\n')
        copy.push_back('\n');
    char *made;
    // The old text is still in place here, so a failed copy leaves the object with the script it
    // had.
    if (!KXCStringCloneSubstring(copy.data(), copy.size(), &made))
        return false;
    script = made;
    roleFlags &= uint8_t(~0x01);
    flags |= KXobjectflagscript;
    // An object whose id is still 0 only stores the text; nothing is parsed and the result is not
    // touched.
    if (id != 0) {
        scriptFlags = 0;
        ParseScript(false, true);
        KXStringRef errors = KXparseerrors != nullptr ? KXparseerrors->GetText() : KXStringRef("", 0);
        if (errors.length != 0) {
            if (KXresult != nullptr)
                KXresult->AssignText(errors);
            // The errors are cleared only after their text has gone into the result, so they do
            // not show up again after the next parse.
            KXparseerrors->Clear();
        } else if (KXresult != nullptr) {
            KXresult->Clear();
        }
    }
    KXCStringFree(old);
    return true;
}

// ---- array properties ---------------------------------------------------------------------

// The custom keys and custom properties of a set (the key names the set;
// empty: the current set), and single words of the text style.
int KXObject::GetArrayProp(uint32_t part, uint32_t property, KXWorkValue &value, KXName *key, bool effective)
{
    const KXName *setName = key != nullptr ? key : KXNameEmpty();
    switch (property) {
    case KXpropertycustomkeys:
    case KXpropertycustomproperties: {
        KXVariableValue *set = nullptr;
        // A set that does not exist, or holds no array, reads as empty and is not an error.
        if (!FindCustomPropertySet(setName, true, &set) || set == nullptr || !set->IsArray()) {
            value.Clear();
            return 1;
        }
        if (property == KXpropertycustomkeys)
            return set->GetArray()->ListKeys(value) ? 1 : 0;
        value.SetArray(set, false);
        value.OwnArray();
        return 1;
    }
    case KXpropertytextstyle: {
        // Without a word as key the whole style is meant, so the plain property answers.
        if (key == nullptr || KXNameIsEmpty(key))
            return GetProp(part, property, value, effective);
        uint32_t word;
        if (!KXTextStyleParseKeyword(KXNameGetCString(key), &word))
            return 0;
        // With no style of its own the object answers empty and not false, which keeps "not set
        // here" apart from "set without this word".
        if ((fontFlags & KXobjectfontownstyle) == 0 && !effective) {
            value.Clear();
            return 1;
        }
        value.SetBoolean(KXTextStyleHasKeyword(GetTextStyle(), word));
        return 1;
    }
    default:
        return KXPropertyFailPlain(KXerrorpropertyunknown) ? 1 : 0;
    }
}

int KXObject::SetArrayProp(uint32_t part, uint32_t property, KXWorkValue &value, KXName *key)
{
    const KXName *setName = key != nullptr ? key : KXNameEmpty();
    switch (property) {
    case KXpropertycustomkeys:
    case KXpropertycustomproperties: {
        KXVariableValue *set = nullptr;
        // Writing goes through a call that makes a missing set, where reading only looks one up.
        if (!EnsureCustomPropertySet(setName, true, &set))
            return 0;
        if (property == KXpropertycustomproperties) {
            // An array becomes the set's contents; anything else empties it.
            if (value.IsArray() && value.array != nullptr && value.array != set) {
                // The copy is finished before the set is touched, so a failure leaves the old
                // contents. A value that already is this very set is left alone.
                KXVariableValue copy;
                if (!copy.Copy(*value.array))
                    return 0;
                set->Exchange(copy);
            } else if (!value.IsArray()) {
                set->Clear();
            }
            return 1;
        }
        // The listed keys stay or appear (empty); the others go.
        KXVariableValue kept;
        // The new contents are built apart and swapped in at the end, so a failure on the way
        // leaves the set as it was.
        if (!kept.MakeArray(0))
            return 0;
        KXStringRef text = value.GetText();
        // The key list is copied because value is also handed to the element calls in the loop.
        std::string keys(text.data, text.length);
        size_t start = 0;
        // For "a", an empty line and "b", the loop takes a, skips the empty line, takes b and
        // stops when start passes the end. A line feed at the end gives one last empty piece, also
        // skipped.
        while (start <= keys.size()) {
            size_t end = keys.find('\n', start);
            if (end == std::string::npos)
                end = keys.size();
            if (end > start) {
                KXStringRef name(keys.data() + start, uint32_t(end - start));
                KXVariableValue *element = kept.EnsureElement(value, name);
                if (element == nullptr)
                    return 0;
                KXWorkValue old(value);
                // A key that was in the old set brings its value along; a new one stays empty. The
                // set may not be an array yet, so that is tested first.
                if (set->IsArray() && set->FetchElementIfPresent(old, name, true))
                    element->Store(old);
            }
            start = end + 1;
        }
        set->Exchange(kept);
        return 1;
    }
    case KXpropertytextstyle: {
        if (key == nullptr || KXNameIsEmpty(key))
            return SetProp(part, property, value);
        uint32_t word;
        if (!KXTextStyleParseKeyword(KXNameGetCString(key), &word))
            return 0;
        bool on;
        if (!KXTextToBool(value.GetText(), &on))
            return KXPropertyFail(KXerrorpropertyflag, value.GetText()) ? 1 : 0;
        // The other words of the style are kept: the present style is read, one word is switched
        // and the whole is stored as the object's own. A style of 0 starts out as plain.
        uint16_t style = GetTextStyle();
        if (style == 0)
            style = KXtextstyleplain;
        KXTextStyleSetKeyword(&style, word, on);
        return ChangeTextAttribute(this, [&]() { return SetTextAttrs(KXobjectfontownstyle, nullptr, style, 0); })
                   ? 1
                   : 0;
    }
    default:
        return KXPropertyFailPlain(KXerrorpropertynotsettable) ? 1 : 0;
    }
}

// Binds the object to the button or stack whose script it shares, or lets go of it when the text
// is empty. All checks come before the present binding is given up, so a refused value leaves it
// as it was.
bool KXObject::SetBehavior(KXWorkValue &value)
{
    KXStringRef text = value.GetText();
    if (text.length == 0) {
        if (parentScript != nullptr) {
            parentScript->Release();
            parentScript = nullptr;
            // The epoch moves on because calls settled while the behavior was bound may no longer
            // hold.
            KXCallEpochAdvance();
        }
        return true;
    }
    std::string copy(text.data, text.length);
    // The lookup also gets value to work with, so the text is copied first and the error calls
    // below quote that copy.
    KXObject *behavior = KXChunkObjectFromText(KXStringRef(copy.data(), uint32_t(copy.size())), value);
    if (behavior == nullptr ||
        (behavior->GetType() != KXobjecttypebutton && behavior->GetType() != KXobjecttypestack))
        return KXPropertyFail(KXerrorpropertybehavior, KXStringRef(copy.data(), uint32_t(copy.size())));
    // A behavior may have one of its own, so a chain leading back to this object is refused; a
    // search along it would not end.
    if (KXParentScriptWouldLoop(this, behavior))
        return KXPropertyFail(KXerrorpropertybehaviorloop, KXStringRef(copy.data(), uint32_t(copy.size())));
    // Naming the behavior already in use keeps the present binding and does not advance the epoch.
    if (parentScript != nullptr && parentScript->GetObject() == behavior)
        return true;
    KXStack *home = behavior->GetStack();
    if (home == nullptr)
        return KXPropertyFail(KXerrorpropertybehavior, KXStringRef(copy.data(), uint32_t(copy.size())));
    // A stack is recorded with id 0 and known by its name alone, which is the form the read of
    // this property looks for.
    uint32_t controlId = behavior->GetType() == KXobjecttypestack ? 0 : behavior->id;
    // The new use is taken before the old one is released, so a failure here leaves the old
    // binding in force.
    KXParentScriptUse *use = KXParentScriptUse::Acquire(this, controlId, home->name);
    if (use == nullptr)
        return false;
    if (parentScript != nullptr)
        parentScript->Release();
    parentScript = use;
    // Calls that ran the object's own handlers must now ask the behavior.
    KXCallEpochAdvance();
    // A failed binding leaves the reference unbound and says so in the
    // result.
    if (!KXParentScriptBind(this, behavior) && KXresult != nullptr) {
        KXWorkValue zero;
        zero.SetStaticCString("0");
        // The property still counts as set after a failed binding; the 0 in the result is what
        // tells the script.
        KXresult->AssignText(zero.GetText());
    }
    return true;
}
