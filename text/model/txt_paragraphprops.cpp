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

#include <cmath>
#include <cstring>
#include <new>

namespace {

const char *const kListStyleNames[KXliststylemax + 1] = {"",           "disc",        "circle",      "square",
                                                          "decimal",    "lower latin", "upper latin", "lower roman",
                                                          "upper roman", "skip"};
const uint32_t kListSkip = 9;

// The flag bit of a property; 0 for others.
uint32_t FlagOf(uint32_t property)
{
    switch (property) {
    case KXparproptextalign: return KXparattrtextalign;
    case KXparpropliststyle:
    case KXparproplistdepth: return KXparattrlist;
    case KXparpropfirstindent: return KXparattrfirstindent;
    case KXparpropleftindent: return KXparattrleftindent;
    case KXparproprightindent: return KXparattrrightindent;
    case KXparpropspaceabove: return KXparattrspaceabove;
    case KXparpropspacebelow: return KXparattrspacebelow;
    case KXparproptabstops:
    case KXparproptabwidths: return KXparattrtabstops;
    case KXparpropbackcolor: return KXparattrbackcolor;
    case KXparpropborderwidth: return KXparattrborderwidth;
    case KXparproplistindent: return KXparattrlistindent;
    case KXparprophgrid: return KXparattrhgrid;
    case KXparpropvgrid: return KXparattrvgrid;
    case KXparpropbordercolor: return KXparattrbordercolor;
    case KXparpropdontwrap: return KXparattrdontwrap;
    case KXparproppadding: return KXparattrpadding;
    case KXparprophidden: return KXparattrhidden;
    case KXparproplistindex: return KXparattrlistindex;
    case KXparpropmetadata: return KXparattrmetadata;
    default: return 0;
    }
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

// Removes an attribute: its flag bit cleared and its value zeroed.
void RemoveAttribute(KXParagraphAttributes *a, uint32_t flag)
{
    a->flags &= ~flag;
    switch (flag) {
    case KXparattrtextalign: a->flags &= ~KXparattralignmask; break;
    case KXparattrlist: a->flags &= ~(KXparattrstylemask | KXparattrdepthmask); break;
    case KXparattrfirstindent:
    case KXparattrlistindent:
        if (!(a->flags & (KXparattrfirstindent | KXparattrlistindent)))
            a->indent = 0;
        break;
    case KXparattrleftindent: a->leftIndent = 0; break;
    case KXparattrrightindent: a->rightIndent = 0; break;
    case KXparattrspaceabove: a->spaceAbove = 0; break;
    case KXparattrspacebelow: a->spaceBelow = 0; break;
    case KXparattrtabstops:
        KXMemoryDeleteArray(a->tabs);
        a->tabs = nullptr;
        a->tabCount = 0;
        break;
    case KXparattrbackcolor: a->backgroundColor = 0; break;
    case KXparattrbordercolor: a->borderColor = 0; break;
    case KXparattrborderwidth: a->borderWidth = 0; break;
    case KXparattrpadding: a->padding = 0; break;
    case KXparattrlistindex: a->listIndex = 0; break;
    case KXparattrmetadata:
        if (a->metadata != nullptr)
            KXNameRelease(a->metadata);
        a->metadata = nullptr;
        break;
    default: a->switches &= uint8_t(~SwitchOf(flag)); break;
    }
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

}  // namespace

bool KXParagraphIsAttribute(uint32_t property)
{
    return FlagOf(property) != 0;
}

bool KXParagraph::SetAttribute(uint32_t property, KXWorkValue &value)
{
    uint32_t flag = FlagOf(property);
    if (flag == 0)
        return true;
    KXStringRef text = value.GetText();
    if (text.length == 0) {
        if (attributes != nullptr) {
            RemoveAttribute(attributes, flag);
            if ((attributes->flags & KXparattrsetmask) == 0)
                ClearAttributes();
        }
        return true;
    }
    // The value is read before the record changes.
    long number = 0;
    bool on = false;
    uint16_t align = 0;
    uint16_t *stops = nullptr;
    uint16_t count = 0;
    uint32_t style = 0;
    KXColor color = {0, 0, 0, 0};
    switch (property) {
    case KXparproptextalign:
        if (!KXTextAttributeParse(KXtextattributealign, text, &align, nullptr, nullptr, nullptr, nullptr))
            return false;
        break;
    case KXparpropliststyle:
        for (style = 0; style <= KXliststylemax; style++)
            if (SameCaseless(text, kListStyleNames[style]))
                break;
        if (style > KXliststylemax)
            return KXPropertyFail(KXerrorparliststyle, text);
        break;
    case KXparproplistdepth:
        if (!WholeNumber(text, 0, 65535, &number) || number < 1 || number > 16)
            return KXPropertyFail(KXerrorparlistdepth, text);
        break;
    case KXparproplistindent:
    case KXparpropfirstindent:
    case KXparpropleftindent:
    case KXparproprightindent:
        if (!WholeNumber(text, INT16_MIN, INT16_MAX, &number))
            return KXPropertyFail(property == KXparproplistindent ? KXerrorparlistindent
                                  : property == KXparpropfirstindent ? KXerrorparfirstindent
                                  : property == KXparpropleftindent ? KXerrorparleftindent : KXerrorparrightindent,
                                  text);
        break;
    case KXparpropspaceabove:
    case KXparpropspacebelow:
        if (!WholeNumber(text, 0, INT16_MAX, &number))
            return KXPropertyFail(property == KXparpropspaceabove ? KXerrorparspaceabove : KXerrorparspacebelow, text);
        break;
    case KXparpropborderwidth:
    case KXparproppadding:
        if (!WholeNumber(text, 0, 255, &number))
            return KXPropertyFail(property == KXparpropborderwidth ? KXerrorparborderwidth : KXerrorparpadding, text);
        break;
    case KXparproplistindex:
        if (!WholeNumber(text, 1, 65535, &number))
            return KXPropertyFail(KXerrorparlistindex, text);
        break;
    case KXparproptabstops:
    case KXparproptabwidths:
        if (!KXFieldParseTabStops(property, text, &stops, &count))
            return false;
        break;
    case KXparpropbackcolor:
    case KXparpropbordercolor:
        if (!KXDisplay::ParseColor(text, color, nullptr))
            return KXPropertyFail(KXerrorparcolor, text);
        break;
    case KXparpropmetadata:
        return SetMetadataText(text);
    default:
        if (!KXTextToBool(text, &on))
            return KXPropertyFail(KXerrorparboolean, text);
        break;
    }
    if (attributes == nullptr)
        attributes = KXParagraphAttributesCreate();
    if (attributes == nullptr) {
        KXMemoryDeleteArray(stops);
        return false;
    }
    KXParagraphAttributes *a = attributes;
    switch (property) {
    case KXparproptextalign:
        a->flags = (a->flags & ~KXparattralignmask) | flag | uint32_t((align & KXtextalignmask) >> 9)
                                                                 << KXparattralignshift;
        break;
    case KXparpropliststyle:
        if (style == 0) {
            RemoveAttribute(a, KXparattrlist);
            break;
        }
        BecomeList(a, style);
        a->flags = (a->flags & ~KXparattrstylemask) | style << KXparattrstyleshift;
        break;
    case KXparproplistdepth:
        BecomeList(a, 1);
        a->flags = (a->flags & ~KXparattrdepthmask) | uint32_t(number - 1) << KXparattrdepthshift;
        break;
    case KXparproplistindent:
        BecomeList(a, 1);
        a->flags = (a->flags & ~KXparattrfirstindent) | flag;
        a->indent = int16_t(number);
        break;
    case KXparpropfirstindent:
        a->flags = (a->flags & ~KXparattrlistindent) | flag;
        a->indent = int16_t(number);
        break;
    case KXparpropleftindent: a->leftIndent = int16_t(number); a->flags |= flag; break;
    case KXparproprightindent: a->rightIndent = int16_t(number); a->flags |= flag; break;
    case KXparpropspaceabove: a->spaceAbove = int16_t(number); a->flags |= flag; break;
    case KXparpropspacebelow: a->spaceBelow = int16_t(number); a->flags |= flag; break;
    case KXparpropborderwidth: a->borderWidth = uint8_t(number); a->flags |= flag; break;
    case KXparproppadding: a->padding = uint8_t(number); a->flags |= flag; break;
    case KXparproplistindex: a->listIndex = uint16_t(number); a->flags |= flag; break;
    case KXparproptabstops:
    case KXparproptabwidths:
        KXMemoryDeleteArray(a->tabs);
        a->tabs = stops;
        a->tabCount = count;
        if (count != 0)
            a->flags |= flag;
        else
            a->flags &= ~flag;
        break;
    case KXparpropbackcolor:
    case KXparpropbordercolor: {
        (property == KXparpropbackcolor ? a->backgroundColor : a->borderColor) = KXColorPixel(color);
        a->flags |= flag;
        break;
    }
    case KXparprophidden:
        if (on) {
            a->flags |= flag;
            a->switches |= KXparswitchhidden;
        } else {
            RemoveAttribute(a, flag);
        }
        break;
    default:
        a->flags |= flag;
        a->switches = uint8_t(on ? a->switches | SwitchOf(flag) : a->switches & ~SwitchOf(flag));
        break;
    }
    if ((a->flags & KXparattrsetmask) == 0)
        ClearAttributes();
    return true;
}

void KXParagraph::GetAttribute(uint32_t property, KXWorkValue &value, bool effective, const KXParagraph *first)
{
    value.Clear();
    uint32_t flag = FlagOf(property);
    if (flag == 0)
        return;
    static const KXParagraphAttributes none = {};
    const KXParagraphAttributes *a = attributes != nullptr ? attributes : &none;
    bool set = (a->flags & flag) != 0;
    KXField *field = FieldOf(this);
    uint32_t fieldFlags = field != nullptr ? field->flags : 0;
    bool isList = (a->flags & KXparattrlist) != 0;
    // vGrid in force: never for a list paragraph.
    bool vGrid = !isList && ((a->flags & KXparattrvgrid) ? (a->switches & KXparswitchvgrid) != 0
                                                          : (fieldFlags & KXfieldflagvgrid) != 0);
    switch (property) {
    case KXparproptextalign:
        if (set)
            KXTextAttributeFormat(KXtextattributealign, value, uint16_t(((a->flags & KXparattralignmask) >>
                                                                        KXparattralignshift) << 9),
                                  nullptr, 0, 0, 0);
        else if (effective && field != nullptr)
            field->GetProp(0, KXtextattributealign, value, true);
        return;
    case KXparpropliststyle:
        if (isList)
            value.SetStaticCString(kListStyleNames[(a->flags & KXparattrstylemask) >> KXparattrstyleshift]);
        return;
    case KXparproplistdepth:
        if (isList)
            value.SetUnsigned(((a->flags & KXparattrdepthmask) >> KXparattrdepthshift) + 1);
        return;
    case KXparproplistindent:
        if (set)
            value.SetInteger(a->indent);
        return;
    case KXparproplistindex:
        if (effective && isList)
            value.SetUnsigned(GetListNumber(first));
        else if (set)
            value.SetUnsigned(a->listIndex);
        return;
    case KXparpropfirstindent:
        if (set || effective)
            value.SetInteger(vGrid ? 0 : set ? a->indent : field != nullptr ? field->firstIndent : 0);
        return;
    case KXparpropleftindent:
    case KXparproprightindent:
    case KXparpropspaceabove:
    case KXparpropspacebelow:
        if (set || effective)
            value.SetInteger(!set ? 0 : property == KXparpropleftindent ? a->leftIndent
                                    : property == KXparproprightindent ? a->rightIndent
                                    : property == KXparpropspaceabove ? a->spaceAbove : a->spaceBelow);
        return;
    case KXparpropborderwidth:
    case KXparproppadding:
        if (set || effective)
            value.SetUnsigned(!set ? 0 : property == KXparpropborderwidth ? a->borderWidth : a->padding);
        return;
    case KXparproptabstops:
    case KXparproptabwidths:
        if (set)
            KXFieldFormatTabStops(property, a->tabs, a->tabCount, value);
        else if (effective && field != nullptr)
            KXFieldFormatTabStops(property, field->tabs, field->tabCount, value);
        return;
    case KXparprophgrid:
    case KXparpropdontwrap:
    case KXparpropvgrid: {
        uint32_t fieldBit = property == KXparprophgrid ? KXfieldflaghgrid
                            : property == KXparpropvgrid ? KXfieldflagvgrid : KXfieldflagdontwrap;
        bool own = (a->switches & SwitchOf(flag)) != 0;
        if (effective && property == KXparpropvgrid)
            value.SetBoolean(vGrid);
        else if (effective && property == KXparpropdontwrap)
            value.SetBoolean(vGrid || (set ? own : (fieldFlags & fieldBit) != 0));
        else if (effective)
            value.SetBoolean(set ? own : (fieldFlags & fieldBit) != 0);
        else if (set)
            value.SetBoolean(own);
        return;
    }
    case KXparprophidden:
        value.SetBoolean((a->switches & KXparswitchhidden) != 0);
        return;
    case KXparpropmetadata:
        if (set && a->metadata != nullptr)
            value.SetName(a->metadata);
        return;
    case KXparpropbackcolor:
    case KXparpropbordercolor:
        if (set) {
            uint32_t pixel = property == KXparpropbackcolor ? a->backgroundColor : a->borderColor;
            KXColor color = KXColorFromPixel(pixel);
            value.SetColorRGB(color.red, color.green, color.blue);
        }
        return;
    default:
        return;
    }
}

bool KXParagraph::CopyAttribute(uint32_t property, const KXParagraph *source)
{
    uint32_t flag = FlagOf(property);
    if (flag == 0)
        return true;
    const KXParagraphAttributes *from = source->attributes;
    bool set = from != nullptr && (from->flags & flag) != 0;
    if (!set) {
        if (attributes != nullptr) {
            RemoveAttribute(attributes, flag);
            if ((attributes->flags & KXparattrsetmask) == 0)
                ClearAttributes();
        }
        return true;
    }
    if (attributes == nullptr)
        attributes = KXParagraphAttributesCreate();
    if (attributes == nullptr)
        return false;
    KXParagraphAttributes *a = attributes;
    switch (flag) {
    case KXparattrtextalign:
        a->flags = (a->flags & ~KXparattralignmask) | (from->flags & KXparattralignmask);
        break;
    case KXparattrlist:
        if (property == KXparpropliststyle) {
            if (!(a->flags & KXparattrlist))
                a->flags &= ~KXparattrdepthmask;
            a->flags = (a->flags & ~KXparattrstylemask) | (from->flags & KXparattrstylemask);
        } else {
            BecomeList(a, 1);
            a->flags = (a->flags & ~KXparattrdepthmask) | (from->flags & KXparattrdepthmask);
        }
        break;
    case KXparattrfirstindent:
    case KXparattrlistindent:
        a->flags &= ~(KXparattrfirstindent | KXparattrlistindent);
        a->indent = from->indent;
        break;
    case KXparattrleftindent: a->leftIndent = from->leftIndent; break;
    case KXparattrrightindent: a->rightIndent = from->rightIndent; break;
    case KXparattrspaceabove: a->spaceAbove = from->spaceAbove; break;
    case KXparattrspacebelow: a->spaceBelow = from->spaceBelow; break;
    case KXparattrtabstops: {
        uint16_t *copy = nullptr;
        if (from->tabCount != 0) {
            if (!KXMemoryNewArray(from->tabCount, &copy))
                return false;
            memcpy(copy, from->tabs, sizeof(uint16_t) * from->tabCount);
        }
        KXMemoryDeleteArray(a->tabs);
        a->tabs = copy;
        a->tabCount = from->tabCount;
        break;
    }
    case KXparattrbackcolor: a->backgroundColor = from->backgroundColor; break;
    case KXparattrbordercolor: a->borderColor = from->borderColor; break;
    case KXparattrborderwidth: a->borderWidth = from->borderWidth; break;
    case KXparattrpadding: a->padding = from->padding; break;
    case KXparattrlistindex: a->listIndex = from->listIndex; break;
    case KXparattrmetadata:
        if (a->metadata != nullptr)
            KXNameRelease(a->metadata);
        a->metadata = from->metadata != nullptr ? KXNameRetain(from->metadata) : nullptr;
        break;
    default:
        a->switches = uint8_t((a->switches & ~SwitchOf(flag)) | (from->switches & SwitchOf(flag)));
        break;
    }
    a->flags |= flag;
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
