// The paragraph attributes as properties: set from and reported as script
// values, one at a time, with the values in force taken from the field
// where the paragraph sets none.
#include "text/model/txt_paragraph.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_nativechars.h"
#include "foundation/fnd_number.h"
#include "objects/obj_properties.h"
#include "platform/windows/win_display.h"
#include "script/scr_variablevalue.h"
#include "script/scr_workvalue.h"
#include "text/model/txt_textstyle.h"
#include "text/txt_field.h"

#include <cassert>
#include <cmath>
#include <cstring>
#include <new>

namespace {

const char *const kListStyleNames[KXliststylemax + 1] = {"",           "disc",        "circle",      "square",
                                                          "decimal",    "lower latin", "upper latin", "lower roman",
                                                          "upper roman", "skip"};
const uint32_t kListSkip = 9;

// How a paragraph attribute's value is read from text, kept in the record
// and reported.
enum class Kind : uint8_t {
    align,        // an alignment, packed in the flags word
    listStyle,    // a style's name; "" ends the list
    listDepth,    // 1-16, packed in the flags word; makes the paragraph a list
    listIndent,   // shares its value with firstIndent; makes the paragraph a list
    firstIndent,  // shares its value with listIndent
    signed16,     // a signed 16-bit number of its own
    unsigned8,    // an unsigned byte of its own
    listIndex,    // the number a list paragraph starts at
    tabs,         // tabStops and tabWidths: one list, read and written two ways
    color,        // a pixel of its own
    grid,         // hGrid, vGrid and dontWrap: a switch the field has too
    hidden,       // a switch the field does not have
    metadata,     // a name
};

// Where an attribute's value lives in the record, for the kinds that keep
// one of their own there.
struct Slot {
    int16_t KXParagraphAttributes::*signed16 = nullptr;
    uint8_t KXParagraphAttributes::*unsigned8 = nullptr;
    uint32_t KXParagraphAttributes::*pixel = nullptr;
    constexpr Slot() = default;
    constexpr Slot(int16_t KXParagraphAttributes::*member) : signed16(member) {}
    constexpr Slot(uint8_t KXParagraphAttributes::*member) : unsigned8(member) {}
    constexpr Slot(uint32_t KXParagraphAttributes::*member) : pixel(member) {}
};

// A paragraph attribute: its property, its flag bit, its kind, the error
// of a value that is none (0 where the reader reports its own), the range
// a whole number is saturated into (a list depth out of it is an error),
// where its value lives, and for a grid switch the field's flag of the
// same switch.
struct Attribute {
    uint32_t property;
    uint32_t flag;
    Kind kind;
    uint16_t error;
    long low;
    long high;
    Slot slot;
    uint32_t fieldFlag;
};

// property, flag, kind, error, low, high, slot, field flag
const Attribute kAttributes[] = {
    {KXparproptextalign, KXparattrtextalign, Kind::align, 0, 0, 0, {}, 0},
    {KXparpropliststyle, KXparattrlist, Kind::listStyle, KXerrorparliststyle, 0, 0, {}, 0},
    {KXparproplistdepth, KXparattrlist, Kind::listDepth, KXerrorparlistdepth, 1, 16, {}, 0},
    {KXparproplistindent, KXparattrlistindent, Kind::listIndent, KXerrorparlistindent, INT16_MIN, INT16_MAX, {}, 0},
    {KXparpropfirstindent, KXparattrfirstindent, Kind::firstIndent, KXerrorparfirstindent, INT16_MIN, INT16_MAX,
     {}, 0},
    {KXparpropleftindent, KXparattrleftindent, Kind::signed16, KXerrorparleftindent, INT16_MIN, INT16_MAX,
     &KXParagraphAttributes::leftIndent, 0},
    {KXparproprightindent, KXparattrrightindent, Kind::signed16, KXerrorparrightindent, INT16_MIN, INT16_MAX,
     &KXParagraphAttributes::rightIndent, 0},
    {KXparpropspaceabove, KXparattrspaceabove, Kind::signed16, KXerrorparspaceabove, 0, INT16_MAX,
     &KXParagraphAttributes::spaceAbove, 0},
    {KXparpropspacebelow, KXparattrspacebelow, Kind::signed16, KXerrorparspacebelow, 0, INT16_MAX,
     &KXParagraphAttributes::spaceBelow, 0},
    {KXparpropborderwidth, KXparattrborderwidth, Kind::unsigned8, KXerrorparborderwidth, 0, 255,
     &KXParagraphAttributes::borderWidth, 0},
    {KXparproppadding, KXparattrpadding, Kind::unsigned8, KXerrorparpadding, 0, 255,
     &KXParagraphAttributes::padding, 0},
    {KXparproplistindex, KXparattrlistindex, Kind::listIndex, KXerrorparlistindex, 1, 65535, {}, 0},
    {KXparproptabstops, KXparattrtabstops, Kind::tabs, 0, 0, 0, {}, 0},
    {KXparproptabwidths, KXparattrtabstops, Kind::tabs, 0, 0, 0, {}, 0},
    {KXparpropbackcolor, KXparattrbackcolor, Kind::color, KXerrorparcolor, 0, 0,
     &KXParagraphAttributes::backgroundColor, 0},
    {KXparpropbordercolor, KXparattrbordercolor, Kind::color, KXerrorparcolor, 0, 0,
     &KXParagraphAttributes::borderColor, 0},
    {KXparprophgrid, KXparattrhgrid, Kind::grid, KXerrorparboolean, 0, 0, {}, KXfieldflaghgrid},
    {KXparpropvgrid, KXparattrvgrid, Kind::grid, KXerrorparboolean, 0, 0, {}, KXfieldflagvgrid},
    {KXparpropdontwrap, KXparattrdontwrap, Kind::grid, KXerrorparboolean, 0, 0, {}, KXfieldflagdontwrap},
    {KXparprophidden, KXparattrhidden, Kind::hidden, KXerrorparboolean, 0, 0, {}, 0},
    {KXparpropmetadata, KXparattrmetadata, Kind::metadata, 0, 0, 0, {}, 0},
};

// The paragraph attribute of a property; null for other properties.
const Attribute *AttributeOf(uint32_t property)
{
    for (const Attribute &attribute : kAttributes)
        if (attribute.property == property)
            return &attribute;
    return nullptr;
}

uint8_t SwitchOf(uint32_t flag)
{
    return flag == KXparattrhgrid ? KXparswitchhgrid : flag == KXparattrvgrid ? KXparswitchvgrid
           : flag == KXparattrdontwrap ? KXparswitchdontwrap : flag == KXparattrhidden ? KXparswitchhidden : 0;
}

// A whole number of the value, saturated into [low, high]; false when the
// text is no whole number.
bool WholeNumber(const KXStringRef &text, long low, long high, long *out)
{
    double number;
    if (!KXTextToDouble(text, false, &number) || !std::isfinite(number) || number != std::floor(number))
        return false;
    *out = number < double(low) ? low : number > double(high) ? high : long(number);
    return true;
}

bool SameCaseless(const KXStringRef &text, const char *word)
{
    if (strlen(word) != text.length)
        return false;
    for (uint32_t i = 0; i < text.length; i++)
        if (KXNativeCharToLower(text.data[i]) != KXNativeCharToLower(word[i]))
            return false;
    return true;
}

// The list style a name stands for, ignoring case; KXliststylemax + 1 for
// no style's name.
uint32_t ListStyleNamed(const KXStringRef &text)
{
    uint32_t style = 0;
    while (style <= KXliststylemax && !SameCaseless(text, kListStyleNames[style]))
        style++;
    return style;
}

// Removes an attribute: its flag bit cleared and its value zeroed (an
// indent only when neither indent is left set: the two share it).
void RemoveAttribute(KXParagraphAttributes *a, const Attribute &attribute)
{
    a->flags &= ~attribute.flag;
    switch (attribute.kind) {
    case Kind::align: a->flags &= ~KXparattralignmask; break;
    case Kind::listStyle:
    case Kind::listDepth: a->flags &= ~(KXparattrstylemask | KXparattrdepthmask); break;
    case Kind::listIndent:
    case Kind::firstIndent:
        if (!(a->flags & (KXparattrfirstindent | KXparattrlistindent)))
            a->indent = 0;
        break;
    case Kind::signed16: a->*attribute.slot.signed16 = 0; break;
    case Kind::unsigned8: a->*attribute.slot.unsigned8 = 0; break;
    case Kind::listIndex: a->listIndex = 0; break;
    case Kind::tabs:
        KXMemoryDeleteArray(a->tabs);
        a->tabs = nullptr;
        a->tabCount = 0;
        break;
    case Kind::color: a->*attribute.slot.pixel = 0; break;
    case Kind::grid:
    case Kind::hidden: a->switches &= uint8_t(~SwitchOf(attribute.flag)); break;
    case Kind::metadata:
        if (a->metadata != nullptr)
            KXNameRelease(a->metadata);
        a->metadata = nullptr;
        break;
    }
}

// Removes an attribute from a paragraph's record, and the record when
// nothing is left set in it.
void RemoveFromParagraph(KXParagraph *paragraph, const Attribute &attribute)
{
    KXParagraphAttributes *a = paragraph->GetAttributes();
    if (a == nullptr)
        return;
    RemoveAttribute(a, attribute);
    if ((a->flags & KXparattrsetmask) == 0)
        paragraph->ClearAttributes();
}

// Makes a paragraph that is no list a list of the style at depth 1.
void BecomeList(KXParagraphAttributes *a, uint32_t style)
{
    if (!(a->flags & KXparattrlist))
        a->flags = (a->flags & ~(KXparattrstylemask | KXparattrdepthmask)) | KXparattrlist |
                   style << KXparattrstyleshift;
}

KXField *FieldOf(const KXParagraph *paragraph)
{
    KXObject *parent = paragraph->GetParent();
    return parent != nullptr && parent->GetType() == KXobjecttypefield ? static_cast<KXField *>(parent) : nullptr;
}

// ---- setting: the value is read whole before the record changes

// A value read from text.
struct Reading {
    long number = 0;            // numbers and list styles
    uint16_t align = 0;         // an alignment as the text styles keep it
    bool on = false;            // switches
    uint16_t *stops = nullptr;  // tab stops (new[]), handed to the record
    uint16_t count = 0;
    KXColor color = {0, 0, 0, 0};
};

// A whole number of the text within the attribute's range.
bool ReadNumber(const Attribute &attribute, const KXStringRef &text, long *number)
{
    if (attribute.kind != Kind::listDepth)
        return WholeNumber(text, attribute.low, attribute.high, number);
    return WholeNumber(text, attribute.low - 1, attribute.high + 1, number) && *number >= attribute.low &&
           *number <= attribute.high;
}

// Reads an attribute's value from text that is not empty; false, the error
// reported, when the text is no such value.
bool ReadValue(const Attribute &attribute, const KXStringRef &text, Reading *reading)
{
    assert(attribute.kind != Kind::metadata);  // set from its text as a name
    bool read;
    switch (attribute.kind) {
    case Kind::align:
        return KXTextAttributeParse(KXtextattributealign, text, &reading->align, nullptr, nullptr, nullptr, nullptr);
    case Kind::tabs:
        return KXFieldParseTabStops(attribute.property, text, &reading->stops, &reading->count);
    case Kind::listStyle:
        reading->number = ListStyleNamed(text);
        read = reading->number <= long(KXliststylemax);
        break;
    case Kind::color: read = KXDisplay::ParseColor(text, reading->color, nullptr); break;
    case Kind::grid:
    case Kind::hidden: read = KXTextToBool(text, &reading->on); break;
    case Kind::metadata: return false;
    default: read = ReadNumber(attribute, text, &reading->number); break;
    }
    if (!read)
        return KXPropertyFail(attribute.error, text);
    return true;
}

// A list style set: "" ends the list; another makes a paragraph that is no
// list a list at depth 1.
void StoreListStyle(KXParagraphAttributes *a, const Attribute &attribute, uint32_t style)
{
    if (style == 0) {
        RemoveAttribute(a, attribute);
        return;
    }
    BecomeList(a, style);
    a->flags = (a->flags & ~KXparattrstylemask) | style << KXparattrstyleshift;
}

// firstIndent and listIndent share one value: setting either clears the
// other; a list indent makes the paragraph a list.
void StoreIndent(KXParagraphAttributes *a, const Attribute &attribute, long number)
{
    if (attribute.kind == Kind::listIndent)
        BecomeList(a, 1);
    a->flags = (a->flags & ~(KXparattrfirstindent | KXparattrlistindent)) | attribute.flag;
    a->indent = int16_t(number);
}

// The record takes the tab stops; none leaves the attribute unset.
void StoreTabs(KXParagraphAttributes *a, uint32_t flag, Reading *reading)
{
    KXMemoryDeleteArray(a->tabs);
    a->tabs = reading->stops;
    a->tabCount = reading->count;
    reading->stops = nullptr;
    if (reading->count != 0)
        a->flags |= flag;
    else
        a->flags &= ~flag;
}

// A switch set: hidden off is no attribute at all; a grid switch off is
// kept, as it overrides the field's.
void StoreSwitch(KXParagraphAttributes *a, const Attribute &attribute, bool on)
{
    uint8_t bit = SwitchOf(attribute.flag);
    if (attribute.kind == Kind::hidden && !on) {
        RemoveAttribute(a, attribute);
        return;
    }
    a->flags |= attribute.flag;
    a->switches = uint8_t(on ? a->switches | bit : a->switches & ~bit);
}

// Keeps a value read in the record.
void StoreValue(KXParagraphAttributes *a, const Attribute &attribute, Reading *reading)
{
    assert(attribute.kind != Kind::metadata);
    uint32_t flag = attribute.flag;
    switch (attribute.kind) {
    case Kind::align:
        a->flags = (a->flags & ~KXparattralignmask) | flag |
                   uint32_t((reading->align & KXtextalignmask) >> 9) << KXparattralignshift;
        return;
    case Kind::listStyle: StoreListStyle(a, attribute, uint32_t(reading->number)); return;
    case Kind::listDepth:
        BecomeList(a, 1);
        a->flags = (a->flags & ~KXparattrdepthmask) | uint32_t(reading->number - 1) << KXparattrdepthshift;
        return;
    case Kind::listIndent:
    case Kind::firstIndent: StoreIndent(a, attribute, reading->number); return;
    case Kind::signed16: a->*attribute.slot.signed16 = int16_t(reading->number); break;
    case Kind::unsigned8: a->*attribute.slot.unsigned8 = uint8_t(reading->number); break;
    case Kind::listIndex: a->listIndex = uint16_t(reading->number); break;
    case Kind::color: a->*attribute.slot.pixel = KXColorPixel(reading->color); break;
    case Kind::tabs: StoreTabs(a, flag, reading); return;
    case Kind::grid:
    case Kind::hidden: StoreSwitch(a, attribute, reading->on); return;
    case Kind::metadata: return;
    }
    a->flags |= flag;
}

// ---- copying: one paragraph's value of an attribute taken by another

// A copy of the source's tab stops in place of the record's; false when
// memory runs out, the record unchanged.
bool CopyTabs(KXParagraphAttributes *a, const KXParagraphAttributes *from)
{
    uint16_t *copy = nullptr;
    if (from->tabCount != 0) {
        if (!KXMemoryNewArray(from->tabCount, &copy))
            return false;
        memcpy(copy, from->tabs, sizeof(uint16_t) * from->tabCount);
    }
    KXMemoryDeleteArray(a->tabs);
    a->tabs = copy;
    a->tabCount = from->tabCount;
    return true;
}

// A list style copied: a paragraph that was no list starts at the top
// depth. A list depth copied makes the paragraph a list.
void CopyList(KXParagraphAttributes *a, const Attribute &attribute, const KXParagraphAttributes *from)
{
    uint32_t mask = attribute.kind == Kind::listStyle ? KXparattrstylemask : KXparattrdepthmask;
    if (attribute.kind == Kind::listStyle && !(a->flags & KXparattrlist))
        a->flags &= ~KXparattrdepthmask;
    else if (attribute.kind == Kind::listDepth)
        BecomeList(a, 1);
    a->flags = (a->flags & ~mask) | (from->flags & mask);
}

// Takes the value of an attribute the source sets into the record (its
// flag is the caller's to set); false when memory runs out.
bool CopyValue(KXParagraphAttributes *a, const Attribute &attribute, const KXParagraphAttributes *from)
{
    switch (attribute.kind) {
    case Kind::align: a->flags = (a->flags & ~KXparattralignmask) | (from->flags & KXparattralignmask); break;
    case Kind::listStyle:
    case Kind::listDepth: CopyList(a, attribute, from); break;
    case Kind::listIndent:
    case Kind::firstIndent:
        a->flags &= ~(KXparattrfirstindent | KXparattrlistindent);
        a->indent = from->indent;
        break;
    case Kind::signed16: a->*attribute.slot.signed16 = from->*attribute.slot.signed16; break;
    case Kind::unsigned8: a->*attribute.slot.unsigned8 = from->*attribute.slot.unsigned8; break;
    case Kind::listIndex: a->listIndex = from->listIndex; break;
    case Kind::tabs: return CopyTabs(a, from);
    case Kind::color: a->*attribute.slot.pixel = from->*attribute.slot.pixel; break;
    case Kind::grid:
    case Kind::hidden: {
        uint8_t bit = SwitchOf(attribute.flag);
        a->switches = uint8_t((a->switches & ~bit) | (from->switches & bit));
        break;
    }
    case Kind::metadata:
        if (a->metadata != nullptr)
            KXNameRelease(a->metadata);
        a->metadata = from->metadata != nullptr ? KXNameRetain(from->metadata) : nullptr;
        break;
    }
    return true;
}

// ---- reporting

// What a report reads: the paragraph's record (an empty one where it has
// none), its field (or none), and whether the value in force is asked for.
struct Source {
    KXParagraph *paragraph;
    const KXParagraph *first;  // the ring's first paragraph, where list numbers start
    const KXParagraphAttributes *a;
    KXField *field;
    bool effective;
    bool set;  // whether the paragraph sets the attribute
    bool IsList() const { return (a->flags & KXparattrlist) != 0; }
    uint32_t FieldFlags() const { return field != nullptr ? field->flags : 0; }
    // vGrid in force: never for a list paragraph.
    bool VGrid() const
    {
        return !IsList() && ((a->flags & KXparattrvgrid) ? (a->switches & KXparswitchvgrid) != 0
                                                          : (FieldFlags() & KXfieldflagvgrid) != 0);
    }
};

void ReportAlign(const Source &s, KXWorkValue &value)
{
    if (s.set)
        KXTextAttributeFormat(KXtextattributealign, value,
                              uint16_t(((s.a->flags & KXparattralignmask) >> KXparattralignshift) << 9), nullptr, 0,
                              0, 0);
    else if (s.effective && s.field != nullptr)
        s.field->GetProp(0, KXtextattributealign, value, true);
}

// The list style and depth of a list paragraph; nothing for others.
void ReportList(const Attribute &attribute, const Source &s, KXWorkValue &value)
{
    if (!s.IsList())
        return;
    if (attribute.kind == Kind::listStyle)
        value.SetStaticCString(kListStyleNames[(s.a->flags & KXparattrstylemask) >> KXparattrstyleshift]);
    else
        value.SetUnsigned(((s.a->flags & KXparattrdepthmask) >> KXparattrdepthshift) + 1);
}

// In force, a list paragraph's number counted back; else the one it sets.
void ReportListIndex(const Source &s, KXWorkValue &value)
{
    if (s.effective && s.IsList())
        value.SetUnsigned(s.paragraph->GetListNumber(s.first));
    else if (s.set)
        value.SetUnsigned(s.a->listIndex);
}

// In force, under vGrid none; else the paragraph's own, or the field's.
void ReportFirstIndent(const Source &s, KXWorkValue &value)
{
    if (s.set || s.effective)
        value.SetInteger(s.VGrid() ? 0 : s.set ? s.a->indent : s.field != nullptr ? s.field->firstIndent : 0);
}

void ReportTabs(const Attribute &attribute, const Source &s, KXWorkValue &value)
{
    if (s.set)
        KXFieldFormatTabStops(attribute.property, s.a->tabs, s.a->tabCount, value);
    else if (s.effective && s.field != nullptr)
        KXFieldFormatTabStops(attribute.property, s.field->tabs, s.field->tabCount, value);
}

// hGrid, vGrid and dontWrap: the paragraph's own switch, or in force the
// field's where the paragraph sets none; vGrid in force also means dontWrap.
void ReportGrid(const Attribute &attribute, const Source &s, KXWorkValue &value)
{
    bool own = (s.a->switches & SwitchOf(attribute.flag)) != 0;
    bool inForce = s.set ? own : (s.FieldFlags() & attribute.fieldFlag) != 0;
    if (!s.effective) {
        if (s.set)
            value.SetBoolean(own);
    } else if (attribute.property == KXparpropvgrid) {
        value.SetBoolean(s.VGrid());
    } else {
        value.SetBoolean(inForce || (attribute.property == KXparpropdontwrap && s.VGrid()));
    }
}

void ReportColor(const Attribute &attribute, const Source &s, KXWorkValue &value)
{
    if (!s.set)
        return;
    KXColor color = KXColorFromPixel(s.a->*attribute.slot.pixel);
    value.SetColorRGB(color.red, color.green, color.blue);
}

void ReportValue(const Attribute &attribute, const Source &s, KXWorkValue &value)
{
    switch (attribute.kind) {
    case Kind::align: ReportAlign(s, value); return;
    case Kind::listStyle:
    case Kind::listDepth: ReportList(attribute, s, value); return;
    case Kind::listIndent:
        if (s.set)
            value.SetInteger(s.a->indent);
        return;
    case Kind::firstIndent: ReportFirstIndent(s, value); return;
    case Kind::signed16:
        if (s.set || s.effective)
            value.SetInteger(s.set ? s.a->*attribute.slot.signed16 : 0);
        return;
    case Kind::unsigned8:
        if (s.set || s.effective)
            value.SetUnsigned(s.set ? s.a->*attribute.slot.unsigned8 : 0);
        return;
    case Kind::listIndex: ReportListIndex(s, value); return;
    case Kind::tabs: ReportTabs(attribute, s, value); return;
    case Kind::color: ReportColor(attribute, s, value); return;
    case Kind::grid: ReportGrid(attribute, s, value); return;
    case Kind::hidden: value.SetBoolean((s.a->switches & KXparswitchhidden) != 0); return;
    case Kind::metadata:
        if (s.set && s.a->metadata != nullptr)
            value.SetName(s.a->metadata);
        return;
    }
}

}  // namespace

bool KXParagraphIsAttribute(uint32_t property)
{
    return AttributeOf(property) != nullptr;
}

bool KXParagraph::SetAttribute(uint32_t property, KXWorkValue &value)
{
    const Attribute *attribute = AttributeOf(property);
    if (attribute == nullptr)
        return true;
    KXStringRef text = value.GetText();
    if (text.length == 0) {
        RemoveFromParagraph(this, *attribute);
        return true;
    }
    if (attribute->kind == Kind::metadata)
        return SetMetadataText(text);
    Reading reading;
    if (!ReadValue(*attribute, text, &reading))
        return false;
    if (attributes == nullptr)
        attributes = KXParagraphAttributesCreate();
    if (attributes == nullptr) {
        KXMemoryDeleteArray(reading.stops);
        return false;
    }
    StoreValue(attributes, *attribute, &reading);
    if ((attributes->flags & KXparattrsetmask) == 0)
        ClearAttributes();
    return true;
}

void KXParagraph::GetAttribute(uint32_t property, KXWorkValue &value, bool effective, const KXParagraph *first)
{
    value.Clear();
    const Attribute *attribute = AttributeOf(property);
    if (attribute == nullptr)
        return;
    static const KXParagraphAttributes none = {};
    const KXParagraphAttributes *a = attributes != nullptr ? attributes : &none;
    Source source = {this, first, a, FieldOf(this), effective, (a->flags & attribute->flag) != 0};
    ReportValue(*attribute, source, value);
}

bool KXParagraph::CopyAttribute(uint32_t property, const KXParagraph *source)
{
    const Attribute *attribute = AttributeOf(property);
    if (attribute == nullptr)
        return true;
    const KXParagraphAttributes *from = source->attributes;
    if (from == nullptr || (from->flags & attribute->flag) == 0) {
        RemoveFromParagraph(this, *attribute);
        return true;
    }
    if (attributes == nullptr)
        attributes = KXParagraphAttributesCreate();
    if (attributes == nullptr || !CopyValue(attributes, *attribute, from))
        return false;
    attributes->flags |= attribute->flag;
    return true;
}

uint32_t KXParagraph::GetListNumber(const KXParagraph *first)
{
    if (attributes != nullptr && (attributes->flags & KXparattrlistindex))
        return attributes->listIndex;
    uint32_t style = GetListStyle();
    uint32_t depth = GetListDepth();
    uint32_t count = 1;
    KXParagraph *paragraph = this;
    while (paragraph != first) {
        paragraph = static_cast<KXParagraph *>(paragraph->Prev());
        if (paragraph == this || paragraph->attributes == nullptr || !(paragraph->attributes->flags & KXparattrlist))
            break;
        uint32_t otherDepth = paragraph->GetListDepth();
        uint32_t otherStyle = paragraph->GetListStyle();
        if (otherDepth > depth || (otherDepth == depth && otherStyle == kListSkip))
            continue;
        if (otherDepth < depth || otherStyle != style)
            break;
        if (paragraph->attributes->flags & KXparattrlistindex)
            return count + paragraph->attributes->listIndex;
        count++;
    }
    return count;
}

bool KXParagraph::SetMetadataText(const KXStringRef &text)
{
    KXName *name = nullptr;
    if (!KXNameCreateWithStringRef(text, &name))
        return false;
    bool done = SetMetadata(name);
    KXNameRelease(name);
    return done;
}

void KXParagraph::SetAttributesFromArray(KXVariableValue &array)
{
    struct Key {
        const char *name;
        uint32_t property;
    };
    static const Key kKeys[] = {
        {"textAlign", KXparproptextalign},     {"listStyle", KXparpropliststyle},
        {"listDepth", KXparproplistdepth},     {"listIndent", KXparproplistindent},
        {"firstIndent", KXparpropfirstindent}, {"leftIndent", KXparpropleftindent},
        {"rightIndent", KXparproprightindent}, {"spaceAbove", KXparpropspaceabove},
        {"spaceBelow", KXparpropspacebelow},   {"tabStops", KXparproptabstops},
        {"backgroundColor", KXparpropbackcolor}, {"borderWidth", KXparpropborderwidth},
        {"borderColor", KXparpropbordercolor}, {"hGrid", KXparprophgrid},
        {"vGrid", KXparpropvgrid},             {"dontWrap", KXparpropdontwrap},
        {"padding", KXparproppadding},         {"listIndex", KXparproplistindex},
    };
    if (!array.IsArray())
        return;
    KXWorkValue value;
    for (const Key &key : kKeys) {
        if (!array.FetchElementIfPresent(value, KXStringRef(key.name, uint32_t(strlen(key.name))), true))
            continue;
        SetAttribute(key.property, value);
    }
}
