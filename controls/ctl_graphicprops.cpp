// The properties a graphic answers itself: its label, kept as the bytes it
// was set with, native or UTF-16, which its text is too, and its shape:
// style, line size, angles, points, markers, dashes, arrows, caps, joins,
// fill rule and miter limit; the others as every control.
#include "controls/ctl_graphic.h"

#include "controls/ctl_graphiceditor.h"
#include "foundation/fnd_geometry.h"
#include "foundation/fnd_memory.h"
#include "foundation/fnd_names.h"
#include "foundation/fnd_number.h"
#include "objects/obj_controlprops.h"
#include "objects/obj_properties.h"
#include "objects/runtime/rt_globals.h"
#include "script/scr_errorlist.h"
#include "script/scr_variablevalue.h"
#include "script/scr_workvalue.h"

#include <cstring>
#include <new>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// The label property a text property of a graphic stands for; others as
// they are.
uint32_t KXGraphicLabelProperty(uint32_t property)
{
    // GetProp and SetProp call this only after the shape properties have declined, so a text
    // property and its title counterpart read and write the same label bytes.
    if (property == KXpropertytext)
        return KXpropertytitle;
    if (property == KXpropertyunicodetext)
        return KXpropertyunicodetitle;
    return property;
}


enum : uint32_t {
    KXpropertypenheight = 150,
    KXpropertypolysides = 290,
    KXpropertyroundends = 293,
    KXpropertyangle = 438,
    KXpropertydontresize = 515,
    KXpropertypoints = 516,
    KXpropertyrelativepoints = 517,
    KXpropertystartangle = 518,
    KXpropertyarcangle = 519,
    KXpropertyroundradius = 520,
    KXpropertyarrowsize = 521,
    KXpropertymarkerdrawn = 522,
    KXpropertymarkerfilled = 523,
    KXpropertymarkerlinesize = 524,
    KXpropertymarkerpoints = 525,
    KXpropertydashes = 526,
    KXpropertystartarrow = 527,
    KXpropertyendarrow = 528,
    KXpropertyantialiased = 529,
    KXpropertyfillrule = 530,
    KXpropertyeditmode = 531,
    KXpropertycapstyle = 532,
    KXpropertyjoinstyle = 533,
    KXpropertymiterlimit = 534,
};

// Execution errors of the shape properties; each carries the value.
enum : uint16_t {
    KXerrorgraphicnumber = 233,
    KXerrorgraphicfillrule = 659,
    KXerrorgraphiccapstyle = 665,
    KXerrorgraphicjoinstyle = 666,
    KXerrorgraphiceditmode = 704,
};

// What a boolean shape property switches, and whether the rectangle is
// refitted after a change.
struct KXGraphicFlagProperty {
    uint32_t property;
    uint32_t bit;
    bool refit;
};

// Both the getter and the setter look a boolean property up here. A true refit makes the setter
// call FitRectToPoints, so that KXGraphicChanged sees the new rectangle and the owner group
// follows it.
const KXGraphicFlagProperty kGraphicFlags[] = {
    {KXpropertyroundends, KXgraphicflagroundcaps, false},
    {KXpropertyshowname, KXgraphicflagshowname, false},
    {KXpropertydontresize, KXgraphicflagdontresize, false},
    {KXpropertymarkerdrawn, KXgraphicflagmarkers, true},
    {KXpropertymarkerfilled, KXgraphicflagmarkersfilled, false},
    {KXpropertystartarrow, KXgraphicflagstartarrow, true},
    {KXpropertyendarrow, KXgraphicflagendarrow, true},
    {KXpropertyantialiased, KXgraphicflagantialiased, false},
};

// The pointer is into the static table, so it stays valid. Null means the property is not one of
// the flags, and callers use that as their test.
const KXGraphicFlagProperty *KXGraphicFlagFind(uint32_t property)
{
    for (const KXGraphicFlagProperty &entry : kGraphicFlags)
        if (entry.property == property)
            return &entry;
    return nullptr;
}

// The 16-bit fields an integer property stores.
uint16_t *KXGraphicNumberField(KXGraphic *graphic, uint32_t property)
{
    // Line size, pen width and pen height share one field, so setting any of them changes what the
    // other two read. The angle property is absent because its field depends on the style. Null
    // tells the getter and the setter that the property is not an integer one.
    switch (property) {
    case KXpropertylinesize:
    case KXpropertypenwidth:
    case KXpropertypenheight: return &graphic->lineSize;
    case KXpropertypolysides: return &graphic->polySides;
    case KXpropertystartangle: return &graphic->startAngle;
    case KXpropertyarcangle: return &graphic->arcAngle;
    case KXpropertyroundradius: return &graphic->roundRadius;
    case KXpropertyarrowsize: return &graphic->arrowSize;
    case KXpropertymarkerlinesize: return &graphic->markerLineSize;
    default: return nullptr;
    }
}

// An angle in whole degrees brought into 0..359.
uint16_t KXGraphicAngleNormalize(int angle)
{
    // The remainder of a negative number is negative in C++, so the angle is first lifted by
    // enough whole turns. For -1 the factor is 0 + 1, giving 359; for -360 it is still 1, giving
    // 0; for -361 it is 2, giving 720 - 361 = 359.
    if (angle < 0)
        angle += 360 * (((-angle - 1) / 360) + 1);
    return uint16_t(angle % 360);
}

// The position of a name is the style value itself: KXGraphicSetStyle stores the index found here
// and the getter indexes with the stored style. Reordering the names would change the meaning of
// existing graphics.
const char *const kStyleNames[] = {"rectangle", "roundrect", "polygon", "curve", "oval", "regular", "line"};
// Cap values start at 1 for a named cap. The empty entry keeps index 0 readable as empty text, and
// KXWordFind skips it, so it cannot be chosen by name.
const char *const kCapNames[] = {"", "butt", "round", "square"};
// Unlike the caps, index 0 is a real word here, so the setter rejects only a negative index.
const char *const kJoinNames[] = {"round", "miter", "bevel"};
const char *const kFillRuleNames[] = {"none", "nonzero", "evenodd"};
// Indexed by the editor's mode.
const char *const kEditModeNames[] = {"none", "fillgradient", "strokegradient", "polygon"};

// The lengths are compared first because the text carries its own length and strncasecmp alone
// would accept a prefix: "rect" must not match "rectangle". For an empty text the data pointer is
// not touched.
bool KXWordIs(const KXStringRef &text, const char *word)
{
    return strlen(word) == text.length && (text.length == 0 || strncasecmp(word, text.data, text.length) == 0);
}

// The index of the word in a table, or -1.
int KXWordFind(const KXStringRef &text, const char *const *words, int count)
{
    // Empty entries are passed over, so an empty text gives -1. Callers that accept an empty text
    // as a default handle it before calling.
    for (int i = 0; i < count; i++)
        if (words[i][0] != '\0' && KXWordIs(text, words[i]))
            return i;
    return -1;
}

bool KXGraphicCopyWord(KXWorkValue &value, const char *word)
{
    return value.CopyText(word, uint32_t(strlen(word)));
}

// Whether the style draws a shape computed from its rectangle.
bool KXGraphicIsComputed(uint8_t style)
{
    return style == KXgraphicstylerectangle || style == KXgraphicstyleroundrect || style == KXgraphicstyleoval ||
           style == KXgraphicstyleregular;
}

// The points as lines of x,y, less the corner given.
bool KXGraphicPointsText(const KXPoint *list, uint16_t count, int dx, int dy, KXWorkValue &value)
{
    // The offset is applied to a copy, which leaves the graphic's own points as they are. With the
    // corner at 10,20 a stored point 15,30 is written as 5,10.
    std::vector<KXPoint> moved(list, list + count);
    KXPointsOffset(moved.data(), count, -dx, -dy);
    std::string text;
    KXPointsToText(moved.data(), count, &text);
    return value.CopyText(text.data(), uint32_t(text.size()));
}

bool KXGraphicGetPoints(KXGraphic *graphic, bool relative, bool effective, KXWorkValue &value)
{
    KXRectangle inner = graphic->ComputeInnerRect(graphic->rect);
    // Relative points are measured from the corner of the inner rectangle, not of the full one;
    // KXGraphicSetPoints adds the same kind of corner back.
    int dx = relative ? inner.x : 0, dy = relative ? inner.y : 0;
    if (!KXGraphicIsComputed(graphic->GetStyle()))
        return KXGraphicPointsText(graphic->points, graphic->pointCount, dx, dy, value);
    std::vector<KXPoint> outline;
    // A computed style has no point list of its own to report. Only an effective read derives the
    // outline from the inner rectangle; a plain read, or a style that yields no outline, gives an
    // empty value and still counts as success.
    if (!effective || !graphic->GetOutlinePoints(inner, outline)) {
        value.Clear();
        return true;
    }
    return KXGraphicPointsText(outline.data(), uint16_t(outline.size()), dx, dy, value);
}

// The dash lengths joined by commas.
bool KXGraphicGetDashes(KXGraphic *graphic, KXWorkValue &value)
{
    std::string text;
    // Each length is a byte, but to_string takes it as an integer, so lengths 4 and 2 give "4,2"
    // and not two characters. Without dashes the text is empty.
    for (uint16_t i = 0; i < graphic->dashCount && graphic->dashes != nullptr; i++)
        text += (i == 0 ? "" : ",") + std::to_string(graphic->dashes[i]);
    return value.CopyText(text.data(), uint32_t(text.size()));
}

// Reads the shape properties; false for any other property.
bool KXGraphicShapePropGet(KXGraphic *graphic, uint32_t property, KXWorkValue &value, bool effective, int *status)
{
    *status = 1;
    // The return value tells whether the property belongs here, and status whether reading it
    // worked. Keeping them apart lets a failed copy end the read instead of falling through to the
    // control base.
    if (const KXGraphicFlagProperty *entry = KXGraphicFlagFind(property)) {
        value.SetBoolean((graphic->flags & entry->bit) != 0);
        return true;
    }
    uint8_t style = graphic->GetStyle();
    switch (property) {
    case KXpropertyangle:
        // For an oval the angle property stands for the start angle; the setter makes the same
        // choice, so a value reads back from the field it was written to.
        value.SetUnsigned(style == KXgraphicstyleoval ? graphic->startAngle : graphic->angle);
        return true;
    case KXpropertystyle: {
        // The name table has seven entries; a larger style value is reported as a rectangle
        // instead of indexing past its end.
        const char *name = style < 7 ? kStyleNames[style] : "rectangle";
        // "text" is not a stored style but a rectangle with no line and its name shown, the
        // combination KXGraphicSetStyle makes for that word. Giving such a graphic a line size of
        // 1 makes it read "rectangle" again.
        if (style == KXgraphicstylerectangle && graphic->lineSize == 0 &&
            (graphic->flags & KXgraphicflagshowname) != 0)
            name = "text";
        *status = KXGraphicCopyWord(value, name) ? 1 : 0;
        return true;
    }
    case KXpropertypoints:
    case KXpropertyrelativepoints:
        *status = KXGraphicGetPoints(graphic, property == KXpropertyrelativepoints, effective, value) ? 1 : 0;
        return true;
    case KXpropertymarkerpoints:
        *status = KXGraphicPointsText(graphic->markerPoints, graphic->markerCount, 0, 0, value) ? 1 : 0;
        return true;
    case KXpropertydashes:
        *status = KXGraphicGetDashes(graphic, value) ? 1 : 0;
        return true;
    case KXpropertyfillrule:
        *status = KXGraphicCopyWord(value, kFillRuleNames[graphic->GetFillRule()]) ? 1 : 0;
        return true;
    case KXpropertycapstyle:
        *status = KXGraphicCopyWord(value, kCapNames[graphic->GetCapStyle()]) ? 1 : 0;
        return true;
    case KXpropertyjoinstyle:
        *status = KXGraphicCopyWord(value, kJoinNames[graphic->GetJoinStyle()]) ? 1 : 0;
        return true;
    case KXpropertymiterlimit:
        value.SetNumber(graphic->miterLimit);
        return true;
    case KXpropertyeditmode:
        *status = KXGraphicCopyWord(value, kEditModeNames[graphic->GetEditMode()]) ? 1 : 0;
        return true;
    default:
        break;
    }
    // The integer properties come last, after the switch has taken the ones whose reading depends
    // on the style or needs words.
    if (uint16_t *field = KXGraphicNumberField(graphic, property)) {
        value.SetUnsigned(*field);
        return true;
    }
    return false;
}

// A changed graphic shows again: its owner group fits a changed rectangle,
// an open graphic is redrawn.
void KXGraphicChanged(KXGraphic *graphic, const KXRectangle &before)
{
    // The caller must take the earlier rectangle before it changes anything, since the graphic
    // holds only the new one by now. The group is refitted only when position or size really
    // differs.
    const KXRectangle &now = graphic->rect;
    if (now.x != before.x || now.y != before.y || now.width != before.width || now.height != before.height)
        graphic->ResizeParent();
    // The negative inset grows the old rectangle by the outset on every side, so that what was
    // drawn past its edge is refreshed too. A graphic that is not open needs no drawing, but its
    // group has still been resized above.
    if (graphic->openCount != 0) {
        // Where it was and where it is.
        graphic->RedrawRect(KXRectangleInset(before, -int(graphic->GetOutset())));
        graphic->Redraw();
        KXpendingwork |= kKXPendingRedraw;
    }
}

// Sets the style by its name; any name not in the list makes a rectangle.
void KXGraphicSetStyle(KXGraphic *graphic, const KXStringRef &text)
{
    // The new style is merged in with an OR further down, so the old bits must go first. Otherwise
    // an oval (4) turned into a polygon (2) would end up as 6, a line.
    graphic->flags &= ~KXgraphicflagstylemask;
    uint8_t style = KXgraphicstylerectangle;
    if (KXWordIs(text, "arc")) {
        // An arc is stored as an oval with a quarter sweep, so the style reads back as "oval".
        style = KXgraphicstyleoval;
        graphic->arcAngle = 90;
    } else if (KXWordIs(text, "text")) {
        graphic->flags |= KXgraphicflagshowname;
        graphic->lineSize = 0;
    } else {
        int found = KXWordFind(text, kStyleNames, 7);
        style = found < 0 ? uint8_t(KXgraphicstylerectangle) : uint8_t(found);
    }
    graphic->flags |= style;
    // These styles draw from stored points, so the rectangle follows the points. The computed
    // styles work the other way round and keep the rectangle they have.
    if (style == KXgraphicstylepolygon || style == KXgraphicstylecurve || style == KXgraphicstyleline)
        graphic->FitRectToPoints();
    // A cached outline belongs to the style it was made for and must not outlive the change.
    graphic->DropOutlineCache();
}

// Replaces the points (or the marker points) by those of the text; the
// points of a relative text are taken from the inner rectangle's corner.
bool KXGraphicSetPoints(KXGraphic *graphic, const KXStringRef &text, bool relative)
{
    // The corner has to be taken before the points are replaced, because fitting the rectangle to
    // the new points moves it. With the corner at 10,20 the relative text 5,10 becomes the point
    // 15,30.
    KXRectangle inner = graphic->ComputeInnerRect(graphic->rect);
    graphic->DropRelativePoints();
    KXPoint *parsed = nullptr;
    uint16_t count = 0;
    // A line that does not read is a break point; no error is reported.
    KXTextToPoints(text, &parsed, &count);
    if (relative)
        KXPointsOffset(parsed, count, inner.x, inner.y);
    // The graphic owns its point array and releases it with delete[]; the parsed array passes to
    // it here and must not be freed by this function.
    delete[] graphic->points;
    graphic->points = parsed;
    graphic->pointCount = count;
    // A filled shape needs closed polylines. ClosePolylines gets the addresses of both the array
    // and its count because closing can add points.
    if ((graphic->flags & KXgraphicflagfilled) != 0 && !graphic->ClosePolylines(&graphic->points, &graphic->pointCount))
        return false;
    graphic->FitRectToPoints();
    return true;
}

// Marker points are always taken as they are written, with no relative form. Their presence also
// drives the marker flag: an empty text turns the markers off, any other text turns them on.
bool KXGraphicSetMarkerPoints(KXGraphic *graphic, const KXStringRef &text)
{
    if (text.length == 0) {
        // The marker points stay; they are no longer drawn.
        graphic->flags &= ~KXgraphicflagmarkers;
    } else {
        KXPoint *parsed = nullptr;
        uint16_t count = 0;
        KXTextToPoints(text, &parsed, &count);
        delete[] graphic->markerPoints;
        graphic->markerPoints = parsed;
        graphic->markerCount = count;
        graphic->flags |= KXgraphicflagmarkers;
        if ((graphic->flags & KXgraphicflagmarkersfilled) != 0 &&
            !graphic->ClosePolylines(&graphic->markerPoints, &graphic->markerCount))
            return false;
    }
    graphic->FitRectToPoints();
    return true;
}

// Replaces the dashes by the comma-separated lengths of the text; false,
// with the error added and the dashes kept, at a length that is not a
// whole number from 0 to 255.
bool KXGraphicSetDashes(KXGraphic *graphic, const KXStringRef &text)
{
    // The lengths are collected apart from the graphic, so an error halfway through the text
    // leaves the old dashes in place.
    std::vector<uint8_t> lengths;
    KXTextCursor cursor{text.data, text.length};
    bool any = false;
    while (cursor.length > 0) {
        int32_t length = 0;
        // Lengths are stored as bytes, so the range is checked before the cast; 256 would
        // otherwise turn into 0.
        if (!KXNumberParseInteger(cursor, ',', false, false, &length) || length < 0 || length > 255)
            return KXPropertyFail(KXerrorgraphicnumber, text);
        lengths.push_back(uint8_t(length));
        any = any || length != 0;
    }
    // A list of nothing but zeros has no visible dash, so "0,0" is treated like an empty text and
    // removes the dashes. A zero beside other lengths, as in "4,0", is kept.
    if (!any)
        lengths.clear();
    uint8_t *copy = nullptr;
    if (!lengths.empty()) {
        // The copy is made before the old array is released, so running out of memory leaves the
        // present dashes usable.
        copy = new (std::nothrow) uint8_t[lengths.size()];
        if (copy == nullptr)
            return false;
        std::copy(lengths.begin(), lengths.end(), copy);
    }
    delete[] graphic->dashes;
    graphic->dashes = copy;
    graphic->dashCount = uint16_t(lengths.size());
    // The flag, the count and the array change together; the flag is set exactly when there is at
    // least one length.
    graphic->SetFlag(KXgraphicflagdashes, !lengths.empty());
    return true;
}

// Sets one of the integer properties.
bool KXGraphicSetNumber(KXGraphic *graphic, uint32_t property, const KXStringRef &text)
{
    int16_t number = 0;
    if (!KXTextToInt16(text, &number))
        return KXPropertyFail(KXerrorgraphicnumber, text);
    // The field is not null here, because the caller has already looked the same property up in
    // KXGraphicNumberField.
    uint16_t *field = KXGraphicNumberField(graphic, property);
    switch (property) {
    // Fewer than three sides make no polygon, so 2, 0 or a negative number is raised to 3 without
    // an error.
    case KXpropertypolysides:
        *field = uint16_t(number < 3 ? 3 : number);
        break;
    // A start angle is a direction and wraps, so 400 becomes 40.
    case KXpropertystartangle:
        *field = KXGraphicAngleNormalize(number);
        break;
    // A sweep is clamped instead of wrapped: 400 becomes 360 and -5 becomes 0. Wrapping would turn
    // the full sweep of 360 into 0.
    case KXpropertyarcangle:
        *field = uint16_t(number < 0 ? 0 : number > 360 ? 360 : number);
        break;
    default:
        *field = uint16_t(number);
        break;
    }
    // Side count, corner radius and the two angles shape what is drawn within the rectangle and
    // leave its size alone; the remaining integer properties can change the room the graphic
    // takes.
    if (property != KXpropertypolysides && property != KXpropertyroundradius && property != KXpropertystartangle &&
        property != KXpropertyarcangle)
        graphic->FitRectToPoints();
    // Pen width and pen height are listed beside the line size because they write the same field.
    if (property == KXpropertylinesize || property == KXpropertypenwidth || property == KXpropertypenheight ||
        property == KXpropertypolysides || property == KXpropertyroundradius)
        graphic->DropOutlineCache();
    return true;
}

// Sets one of the word properties; false with the error added for a word
// that is not one of them.
bool KXGraphicSetWord(KXGraphic *graphic, uint32_t property, const KXStringRef &text)
{
    if (property == KXpropertyfillrule) {
        // An empty text means "none" for the fill rule and needs its own test, since KXWordFind
        // does not match empty texts.
        int rule = text.length == 0 ? 0 : KXWordFind(text, kFillRuleNames, 3);
        if (rule < 0)
            return KXPropertyFail(KXerrorgraphicfillrule, text);
        // The fill rule affects only which areas count as inside, so this returns without the
        // refit that caps and joins get below.
        graphic->SetFillRule(uint8_t(rule));
        return true;
    }
    if (property == KXpropertycapstyle) {
        int cap = KXWordFind(text, kCapNames, 4);
        // Index 0 is the unnamed cap, so both it and -1 are refused; "butt" gives 1 and passes.
        if (cap < 1)
            return KXPropertyFail(KXerrorgraphiccapstyle, text);
        graphic->SetCapStyle(uint8_t(cap));
    } else {
        int join = KXWordFind(text, kJoinNames, 3);
        if (join < 0)
            return KXPropertyFail(KXerrorgraphicjoinstyle, text);
        graphic->SetJoinStyle(uint8_t(join));
    }
    graphic->FitRectToPoints();
    return true;
}

// Sets the shape properties; false for any other property. The colours
// and patterns of the outline and the interior first give up the gradient
// that painted them, then go on to the control base.
bool KXGraphicShapePropSet(KXGraphic *graphic, uint32_t part, uint32_t property, KXWorkValue &value, int *status)
{
    value.EnsureText();
    KXStringRef text = value.GetText();
    // Taken before any branch runs, since several of them refit the rectangle and KXGraphicChanged
    // compares against this copy.
    KXRectangle before = graphic->rect;
    bool done = true;
    if (const KXGraphicFlagProperty *entry = KXGraphicFlagFind(property)) {
        bool on = false;
        // A text that is no boolean still counts as handled: the function returns true with the
        // error's status, so the control base is not tried as well.
        if (!KXTextToBool(text, &on)) {
            *status = KXPropertyFail(KXerrorpropertyflag, text) ? 1 : 0;
            return true;
        }
        bool was = (graphic->flags & entry->bit) != 0;
        *status = 1;
        // Setting a flag to the value it already has ends here, without a refit or a redraw.
        if (was == on)
            return true;
        graphic->SetFlag(entry->bit, on);
        if (entry->refit)
            graphic->FitRectToPoints();
        // Filled markers need closed polylines just as a filled shape does, so switching the
        // filling on closes the points already stored.
        if (property == KXpropertymarkerfilled && on)
            done = graphic->ClosePolylines(&graphic->markerPoints, &graphic->markerCount);
    } else if (property == KXpropertyfilled || property == KXpropertyopaque) {
        bool was = (graphic->flags & KXgraphicflagfilled) != 0;
        *status = graphic->KXControl::SetProp(part, property, value);
        if (*status == 1 && !was && (graphic->flags & KXgraphicflagfilled) != 0)
            *status = graphic->ClosePolylines(&graphic->points, &graphic->pointCount) ? 1 : 0;
        if (*status == 1)
            KXGraphicChanged(graphic, before);
        return true;
    } else if (property == KXpropertyforecolor || property == KXpropertyforepattern ||
               property == KXpropertybackcolor || property == KXpropertybackpattern) {
        // An empty colour or pattern leaves the gradient alone. Returning false in either case
        // sends the value on to the control base, which stores it.
        if (text.length != 0) {
            bool stroke = property == KXpropertyforecolor || property == KXpropertyforepattern;
            // A reference to the member, so that the assignment after the release clears the
            // graphic's own pointer and not a copy of it.
            KXGradientFill *&gradient = stroke ? graphic->strokeGradient : graphic->fillGradient;
            KXGradientFillFree(gradient);
            gradient = nullptr;
        }
        return false;
    } else if (property == KXpropertyangle) {
        int16_t number = 0;
        if (!KXTextToInt16(text, &number)) {
            *status = KXPropertyFail(KXerrorgraphicnumber, text) ? 1 : 0;
            return true;
        }
        uint16_t &field = graphic->GetStyle() == KXgraphicstyleoval ? graphic->startAngle : graphic->angle;
        field = KXGraphicAngleNormalize(number);
        graphic->DropOutlineCache();
    } else if (property == KXpropertystyle) {
        KXGraphicSetStyle(graphic, text);
    } else if (property == KXpropertypoints || property == KXpropertyrelativepoints) {
        done = KXGraphicSetPoints(graphic, text, property == KXpropertyrelativepoints);
    } else if (property == KXpropertymarkerpoints) {
        done = KXGraphicSetMarkerPoints(graphic, text);
    } else if (property == KXpropertydashes) {
        done = KXGraphicSetDashes(graphic, text);
    } else if (property == KXpropertyfillrule || property == KXpropertycapstyle ||
               property == KXpropertyjoinstyle) {
        done = KXGraphicSetWord(graphic, property, text);
    } else if (property == KXpropertyeditmode) {
        // An empty text closes the editor, like "none"; an unknown word gives -1 and is reported.
        int mode = text.length == 0 ? int(KXgraphiceditnone) : KXWordFind(text, kEditModeNames, 4);
        if (mode < 0) {
            *status = KXPropertyFail(KXerrorgraphiceditmode, text) ? 1 : 0;
            return true;
        }
        // The editor redraws what it changes itself.
        *status = graphic->SetEditMode(uint8_t(mode)) ? 1 : 0;
        return true;
    } else if (property == KXpropertymiterlimit) {
        double limit = 0.0;
        if (!KXTextToDouble(text, false, &limit)) {
            *status = KXPropertyFail(KXerrorgraphicnumber, text) ? 1 : 0;
            return true;
        }
        // Limits below 1 are raised to 1, so 0.5 is kept as 1. The comparison is made after
        // rounding to float, the precision stored, so setting the same limit again causes no
        // refit.
        float kept = float(limit < 1.0 ? 1.0 : limit);
        if (kept != graphic->miterLimit) {
            graphic->miterLimit = kept;
            graphic->FitRectToPoints();
        }
    } else if (KXGraphicNumberField(graphic, property) != nullptr) {
        done = KXGraphicSetNumber(graphic, property, text);
    } else {
        return false;
    }
    *status = done ? 1 : 0;
    if (done)
        KXGraphicChanged(graphic, before);
    return true;
}

}  // namespace

int KXGraphic::GetProp(uint32_t part, uint32_t property, KXWorkValue &value, bool effective)
{
    int status;
    // Status is read only when the helper claims the property; the setter below follows the same
    // rule, and there status may be left unset otherwise.
    if (KXGraphicShapePropGet(this, property, value, effective, &status))
        return status;
    property = KXGraphicLabelProperty(property);
    if (property != KXpropertytitle && property != KXpropertyunicodetitle)
        return KXControl::GetProp(part, property, value, effective);
    // The font flag describes the label's bytes only, so the two branches that do not use the
    // label clear it again before the conversion.
    bool utf16 = (fontFlags & KXobjectfontunicodemark) != 0;
    bool copied = true;
    if (label != nullptr) {
        copied = value.CopyString(KXStringRef(label, labelLength));
    } else if (effective && name != nullptr && !KXNameIsEmpty(name)) {
        copied = value.CopyString(KXNameGetStringRef(name));
        utf16 = false;
    } else {
        value.Clear();
        utf16 = false;
    }
    // The conversion goes from the form the bytes are in to the form asked for: a native label
    // read through the Unicode title is turned into UTF-16. After a failed copy it is skipped and
    // 0 is returned.
    return copied && value.ConvertUnicodeForm(utf16, property == KXpropertyunicodetitle) ? 1 : 0;
}

int KXGraphic::SetProp(uint32_t part, uint32_t property, KXWorkValue &value)
{
    int status;
    if (KXGraphicShapePropSet(this, part, property, value, &status))
        return status;
    property = KXGraphicLabelProperty(property);
    if (property != KXpropertytitle && property != KXpropertyunicodetitle)
        return KXControl::SetProp(part, property, value);
    value.EnsureText();
    bool changed;
    // Label, length and font flag are handed over together because the bytes can be read correctly
    // only with the matching length and encoding mark.
    if (!KXLabelReplace(&label, &labelLength, &fontFlags, value.GetText(), property == KXpropertyunicodetitle,
                        &changed))
        return 0;
    SetFlag(KXgraphicflaglabel, label != nullptr);
    if (changed && openCount != 0)
        KXpendingwork |= kKXPendingRedraw;
    return 1;
}

// ---- gradients --------------------------------------------------------------------------------

namespace {

enum : uint32_t {
    KXpropertyfillgradient = 645,
    KXpropertystrokegradient = 646,
};

// The text of a key that is not one of a gradient's.
bool KXGradientKeyFail(const KXName *key)
{
    return KXPropertyFail(KXerrorgradientkey, KXStringRef(key->text, key->length));
}

// The whole gradient as an array of its nine keys.
bool KXGradientArrayGet(const KXGradientFill *record, KXWorkValue &value)
{
    KXVariableValue *array = new (std::nothrow) KXVariableValue;
    if (array == nullptr || !array->MakeArray(0)) {
        delete array;
        return false;
    }
    KXWorkValue element(value);
    // The test comes before the decrement, so the body sees the last index down to 0 and the
    // unsigned counter does not wrap inside it. The direction matters: a key without a text takes
    // over what the next higher index left in element.
    for (uint32_t key = KXgradientkeycount; key-- > 0;) {
        std::string text;
        // A key without a text keeps the value read before it.
        if (KXGradientFillGetKey(record, key, &text) && !element.CopyText(text.data(), uint32_t(text.size()))) {
            delete array;
            return false;
        }
        const char *name = KXGradientKeyName(key);
        KXVariableValue *slot = array->EnsureElement(value, KXStringRef(name, uint32_t(strlen(name))));
        if (slot == nullptr || !slot->Store(element)) {
            delete array;
            return false;
        }
    }
    value.SetArray(array, true);
    return true;
}

}  // namespace

int KXGraphic::GetArrayProp(uint32_t part, uint32_t property, KXWorkValue &value, KXName *key, bool effective)
{
    if (property != KXpropertyfillgradient && property != KXpropertystrokegradient)
        return KXControl::GetArrayProp(part, property, value, key, effective);
    const KXGradientFill *record = property == KXpropertyfillgradient ? fillGradient : strokeGradient;
    value.Clear();
    // A missing key and an empty one both ask for the whole gradient.
    if (key != nullptr && key->length != 0) {
        uint32_t index = 0;
        if (!KXGradientKeyLookup(KXStringRef(key->text, key->length), &index))
            return KXGradientKeyFail(key) ? 1 : 0;
        std::string text;
        if (record != nullptr && KXGradientFillGetKey(record, index, &text))
            return value.CopyText(text.data(), uint32_t(text.size())) ? 1 : 0;
        // A known key without a text, or a graphic without this gradient, reads as empty and is no
        // error; only an unknown key fails.
        return 1;
    }
    if (record == nullptr)
        return 1;
    return KXGradientArrayGet(record, value) ? 1 : 0;
}

int KXGraphic::SetArrayProp(uint32_t part, uint32_t property, KXWorkValue &value, KXName *key)
{
    if (property != KXpropertyfillgradient && property != KXpropertystrokegradient)
        return KXControl::SetArrayProp(part, property, value, key);
    bool fill = property == KXpropertyfillgradient;
    // A reference to the member, because setting a key or making the record can replace the
    // pointer itself.
    KXGradientFill *&slot = fill ? fillGradient : strokeGradient;
    bool changed = false;
    if (key != nullptr && key->length != 0) {
        uint32_t index = 0;
        if (!KXGradientKeyLookup(KXStringRef(key->text, key->length), &index))
            return KXGradientKeyFail(key) ? 1 : 0;
        value.EnsureText();
        KXStringRef text = value.GetText();
        uint16_t error = KXGradientFillSetKey(&slot, index, text, &changed, rect);
        if (changed)
            GradientChanged(fill);
        // An error code of 0 means the key was accepted. The change is announced before this,
        // independently of the error.
        return error == 0 ? 1 : KXPropertyFail(error, text) ? 1 : 0;
    }
    if (!value.IsArray()) {
        // Anything but an array takes the gradient away.
        KXGradientFillFree(slot);
        // The pointer must be null before GradientChanged looks at it; then the colour and pattern
        // of the slot are left as they are.
        slot = nullptr;
        GradientChanged(fill);
        return 1;
    }
    bool made = false;
    if (slot == nullptr) {
        if (!KXGradientFillEnsure(&slot, rect.x, rect.y, rect.width, rect.height))
            return 0;
        // A new record counts as a change even when no key alters it, so the slot's colour still
        // gives way and the graphic is redrawn.
        made = true;
    }
    // Each key from the array, from the last to the first; a key that is
    // missing or not accepted leaves its field as it was.
    KXerrorsuppression++;
    KXWorkValue element(value);
    for (uint32_t index = KXgradientkeycount; index-- > 0;) {
        const char *name = KXGradientKeyName(index);
        // Cleared on every round, so that a key missing from the array is not given the text of
        // the key handled before it.
        element.Clear();
        if (value.array != nullptr)
            value.array->FetchElementIfPresent(element, KXStringRef(name, uint32_t(strlen(name))), true);
        element.EnsureText();
        bool keyChanged = false;
        KXGradientFillSetKey(&slot, index, element.GetText(), &keyChanged, rect);
        changed = changed || keyChanged;
    }
    // The loop above has no early exit, so the counter returns to the value it had. A return added
    // between the two would leave errors suppressed.
    KXerrorsuppression--;
    if (made || changed)
        GradientChanged(fill);
    return 1;
}

uint8_t KXGraphic::GetEditMode() const
{
    return editor != nullptr ? editor->GetMode() : uint8_t(KXgraphiceditnone);
}

bool KXGraphic::SetEditMode(uint8_t mode)
{
    if (mode == GetEditMode())
        return true;
    // Taken while the old editor still exists, because its handles can reach beyond the graphic
    // and have to be wiped as well.
    KXRectangle before = GetShownRect();
    delete editor;
    editor = nullptr;
    bool made = true;
    if (mode == KXgraphiceditpolygon) {
        editor = new (std::nothrow) KXPolygonEditor(this);
        // Asking for a gradient mode without that gradient leaves the graphic with no editor and
        // still succeeds, so the mode then reads "none". Only a failed allocation returns false.
        made = editor != nullptr;
    } else if ((mode == KXgraphiceditfillgradient && fillGradient != nullptr) ||
               (mode == KXgraphiceditstrokegradient && strokeGradient != nullptr)) {
        editor = new (std::nothrow) KXGradientEditor(this, mode);
        made = editor != nullptr;
    }
    RedrawFromEffectiveRect(before);
    if (openCount != 0)
        KXpendingwork |= kKXPendingRedraw;
    return made;
}

void KXGraphic::GradientChanged(bool fill)
{
    // A gradient takes the place of the graphic's own colour and pattern
    // of that slot: the back ones for the fill, the fore ones for the
    // stroke.
    if ((fill ? fillGradient : strokeGradient) != nullptr) {
        uint16_t colorSlot = fill ? KXslotback : KXslotfore;
        // This mirrors the colour branch of KXGraphicShapePropSet, which frees the gradient when a
        // colour or pattern is set: whichever was set last paints the slot.
        SetColorProp(colorSlot, KXStringRef("", 0));
        SetPatternProp(colorSlot, KXStringRef("", 0));
    }
    if (openCount != 0)
        KXpendingwork |= kKXPendingRedraw;
}
