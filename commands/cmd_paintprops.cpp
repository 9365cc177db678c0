#include "commands/cmd_paintprops.h"

#include "commands/cmd_globalprops.h"
#include "foundation/fnd_geometry.h"
#include "foundation/fnd_memory.h"
#include "foundation/fnd_objectnames.h"
#include "graphics/draw/drw_pattern.h"
#include "media/med_mutablerep.h"
#include "objects/obj_control.h"
#include "objects/obj_object.h"
#include "objects/obj_stack.h"
#include "objects/obj_tool.h"
#include "platform/windows/win_colors.h"
#include "platform/windows/win_display.h"
#include "script/scr_errorlist.h"
#include "script/scr_workvalue.h"

#include <string>
#include <vector>

namespace {

// Property codes of this component.
enum : uint32_t {
    kTool = 145,
    kPenWidth = 149,
    kPenHeight = 150,
    kBrush = 274,
    kBrushColor = 275,
    kBrushPattern = 276,
    kFillBack = 277,
    kCentered = 278,
    kEraser = 279,
    kFilled = 280,
    kGrid = 281,
    kGridSize = 282,
    kLineSize = 283,
    kMultiple = 284,
    kMultiSpace = 285,
    kPenColor = 286,
    kPenPattern = 287,
    kPenBack = 288,
    kPolySides = 290,
    kSlices = 291,
    kSpray = 292,
    kRoundEnds = 293,
    kTextAlign = 294,
    kTextFont = 295,
    kTextHeight = 296,
    kTextSize = 297,
    kStartAngle = 518,
    kArcAngle = 519,
    kRoundRadius = 520,
    kDashes = 526,
    kTextStyle = 652,
};

// Shapes and patterns share one number space with image ids: a stored
// shape below 136 is a built-in shape (value - 100); a stored pattern from
// 137 to 299 is a built-in pattern (value - 136); the rest are image ids.
const uint32_t kShapeBase = 100;
const uint32_t kPatternBase = 136;
const uint32_t kPatternLimit = 300;
// The most points a polygon may have where the display sets no limit.
const uint16_t kPolygonPointsMost = 3500;

// A pattern setting: its stored number and the pattern held through the
// pattern cache for an image's pattern (none for a built-in one).
struct KXPaintPattern {
    uint32_t stored = kPatternBase;
    KXPattern *held = nullptr;
};

// A colour setting's name as it was given, when it had one.
struct KXPaintColorName {
    char *name = nullptr;
};

struct KXPaintSettings {
    uint32_t brush = kShapeBase + 8;
    uint32_t eraser = kShapeBase + 2;
    uint32_t spray = kShapeBase + 34;
    KXPaintPattern brushPattern;
    KXPaintPattern penPattern;
    KXPaintColorName brushColorName;
    KXPaintColorName penColorName;
    uint16_t lineSize = 1;
    uint8_t filled = 0;
    uint8_t roundEnds = 0;
    uint8_t multiple = 0;
    uint16_t multiSpace = 1;
    uint16_t slices = 16;
    uint16_t polySides = 4;
    uint16_t startAngle = 0;
    uint16_t arcAngle = 360;
    uint16_t roundRadius = 15;
    std::vector<uint8_t> dashes;
};

KXPaintSettings KXpaintsettings;

// A shape setting read back: built-in shapes as their number.
void KXShapeGet(KXWorkValue &w, uint32_t stored)
{
    w.SetUnsigned(stored < kPatternBase ? stored - kShapeBase : stored);
}

// A brush, eraser or spray shape: a built-in shape number (below 136), or
// the id of an image the script's object can reach.
int KXShapeSet(KXWorkValue &w, uint16_t line, uint16_t column, uint32_t code, uint32_t *setting)
{
    uint32_t value;
    if (!w.RequireUint32(line, column, KXerrorpaintshape, &value))
        return KXglobalpropfailed;
    if (value < kPatternBase)
        value += kShapeBase;
    if (value < kPatternBase) {
        // The engine's own shapes need no image of a stack.
        *setting = value;
    } else {
        if (w.object == nullptr || w.object->ResolveImageById(value) == nullptr) {
            if (KXexecutionerrors != nullptr)
                KXexecutionerrors->AddText(KXerrorpaintshapeimage, line, column, w.GetText());
            return KXglobalpropfailed;
        }
        *setting = value;
    }
    // The tool's cursor shows the new shape.
    KXPaintToolShapeChanged(code, w.object);
    KXStack *stack = w.object != nullptr ? w.object->GetStack() : nullptr;
    if (stack != nullptr)
        stack->ResetCursor(false);
    return KXglobalpropdone;
}

void KXPatternGet(KXWorkValue &w, const KXPaintPattern &pattern)
{
    uint32_t stored = pattern.stored;
    w.SetUnsigned(stored > kPatternBase && stored < kPatternLimit ? stored - kPatternBase : stored);
}

// Gives back the pattern a setting holds through the cache.
void KXPatternRelease(KXPaintPattern &pattern)
{
    if (pattern.held != nullptr && KXpatterncache != nullptr)
        KXpatterncache->Release(&pattern.held);
    pattern.held = nullptr;
}

// A brush or pen pattern: a built-in pattern number (below 300), or the id
// of an image whose pattern the cache gives for the script's object. A
// failure keeps the old pattern.
int KXPatternSet(KXWorkValue &w, uint16_t line, uint16_t column, uint16_t numberError, uint16_t imageError,
                 KXPaintPattern &pattern)
{
    uint32_t value;
    if (!w.RequireUint32(line, column, numberError, &value))
        return KXglobalpropfailed;
    KXPattern *held = nullptr;
    if (value < kPatternLimit) {
        value += kPatternBase;
    } else {
        held = KXpatterncache != nullptr ? KXpatterncache->Acquire(value, w.object) : nullptr;
        if (held == nullptr) {
            if (KXexecutionerrors != nullptr)
                KXexecutionerrors->AddText(imageError, line, column, w.GetText());
            return KXglobalpropfailed;
        }
    }
    KXPatternRelease(pattern);
    pattern.stored = value;
    pattern.held = held;
    return KXglobalpropdone;
}

// A colour setting: the colour parsed and resolved, its name kept; a
// colour set replaces the brush's pattern.
int KXPaintColorSet(KXWorkValue &w, uint16_t line, uint16_t column, KXColor &color, KXPaintColorName &name,
                    KXPaintPattern &pattern)
{
    if (KXColorParse(color, &name.name, w, line, column) != 1)
        return KXglobalpropfailed;
    KXPatternRelease(pattern);
    pattern.stored = kPatternBase;
    return KXglobalpropdone;
}

// A 16-bit number setting; below gives the smallest value stored.
int KXNumber16Set(KXWorkValue &w, uint16_t line, uint16_t column, uint16_t code, uint16_t below, uint16_t *setting)
{
    uint16_t value;
    if (!w.RequireUint16(line, column, code, &value))
        return KXglobalpropfailed;
    *setting = value < below ? below : value;
    return KXglobalpropdone;
}

// The number of sides of a drawn polygon: at least 3, at most what the
// display can draw.
int KXPolySidesSet(KXWorkValue &w, uint16_t line, uint16_t column)
{
    uint16_t sides;
    if (!w.RequireUint16(line, column, KXerrorpaintpolysides, &sides))
        return KXglobalpropfailed;
    // A display that cannot tell how many points it draws in one polygon
    // answers fewer than a polygon has: the usual limit holds then.
    uint16_t most = KXdisplay != nullptr ? KXdisplay->GetMaxPoints() : 0;
    if (most < 3)
        most = kPolygonPointsMost;
    if (sides > most)
        sides = most;
    KXpaintsettings.polySides = sides < 3 ? 3 : sides;
    return KXglobalpropdone;
}

// An angle setting kept modulo the given number.
int KXAngleSet(KXWorkValue &w, uint16_t line, uint16_t column, uint16_t code, uint16_t modulo, uint16_t *setting)
{
    uint16_t value;
    if (!w.RequireUint16(line, column, code, &value))
        return KXglobalpropfailed;
    *setting = uint16_t(value % modulo);
    return KXglobalpropdone;
}

int KXDashesGet(KXWorkValue &w, uint16_t line, uint16_t column)
{
    std::string text;
    for (size_t i = 0; i < KXpaintsettings.dashes.size(); i++) {
        if (i > 0)
            text += ',';
        text += std::to_string(KXpaintsettings.dashes[i]);
    }
    return KXGlobalTextGet(w, text.data(), uint32_t(text.size()), line, column);
}

// The dash lengths, split at commas: each a whole number a dash list can
// hold (0 to 255). Lengths that sum to 0, or none at all, leave no list; a
// piece that is no such number fails and keeps the old list.
int KXDashesSet(KXWorkValue &w, uint16_t line, uint16_t column)
{
    KXStringRef text = w.GetText();
    std::vector<uint8_t> dashes;
    uint32_t sum = 0;
    uint32_t start = 0;
    while (text.length > 0 && start <= text.length) {
        uint32_t end = start;
        while (end < text.length && text.data[end] != ',')
            end++;
        std::string piece(text.data + start, end - start);
        uint32_t length;
        if (!KXChunkWholeNumber(piece.c_str(), 255, &length)) {
            if (KXexecutionerrors != nullptr)
                KXexecutionerrors->AddText(KXerrorpaintdashes, line, column, text);
            return KXglobalpropfailed;
        }
        dashes.push_back(uint8_t(length));
        sum += length;
        start = end + 1;
    }
    if (sum == 0)
        dashes.clear();
    KXpaintsettings.dashes.swap(dashes);
    return KXglobalpropdone;
}

// The tool by its number or by its name.
int KXToolPropertySet(KXWorkValue &w, uint16_t line, uint16_t column)
{
    uint32_t tool = 0;
    if (!KXChunkWholeNumber(w.GetCString(), KXtoolcount - 1, &tool))
        tool = 0;
    return KXToolSet(w, tool, line, column, w.object) == 1 ? KXglobalpropdone : KXglobalpropfailed;
}

}  // namespace

int KXPaintPropertyGet(uint32_t code, KXWorkValue &w, uint16_t line, uint16_t column)
{
    KXPaintSettings &s = KXpaintsettings;
    switch (code) {
    case kTool: {
        const char *name = KXToolNameGet(KXcurrenttool);
        return KXGlobalReadingResult(w.Format("%s tool", name != nullptr ? name : ""), line, column);
    }
    case kBrush:
        KXShapeGet(w, s.brush);
        return KXglobalpropdone;
    case kEraser:
        KXShapeGet(w, s.eraser);
        return KXglobalpropdone;
    case kSpray:
        KXShapeGet(w, s.spray);
        return KXglobalpropdone;
    case kBrushPattern:
        KXPatternGet(w, s.brushPattern);
        return KXglobalpropdone;
    case kPenPattern:
        KXPatternGet(w, s.penPattern);
        return KXglobalpropdone;
    case kBrushColor:
        return KXGlobalReadingResult(KXColorToText(w, s.brushColorName.name, KXbrushcolor), line, column);
    case kPenColor:
        return KXGlobalReadingResult(KXColorToText(w, s.penColorName.name, KXpencolor), line, column);
    case kLineSize:
    case kPenWidth:
    case kPenHeight:
        w.SetUnsigned(s.lineSize);
        return KXglobalpropdone;
    case kFilled:
        w.SetBoolean(s.filled != 0);
        return KXglobalpropdone;
    case kRoundEnds:
        w.SetBoolean(s.roundEnds != 0);
        return KXglobalpropdone;
    case kCentered:
        w.SetBoolean(KXcentered != 0);
        return KXglobalpropdone;
    case kGrid:
        w.SetBoolean(KXgrid != 0);
        return KXglobalpropdone;
    case kGridSize:
        w.SetUnsigned(KXgridsize);
        return KXglobalpropdone;
    case kMultiple:
        w.SetBoolean(s.multiple != 0);
        return KXglobalpropdone;
    case kMultiSpace:
        w.SetUnsigned(s.multiSpace);
        return KXglobalpropdone;
    case kSlices:
        w.SetUnsigned(s.slices);
        return KXglobalpropdone;
    case kPolySides:
        w.SetUnsigned(s.polySides);
        return KXglobalpropdone;
    case kStartAngle:
        w.SetUnsigned(s.startAngle);
        return KXglobalpropdone;
    case kArcAngle:
        w.SetUnsigned(s.arcAngle);
        return KXglobalpropdone;
    case kRoundRadius:
        w.SetUnsigned(s.roundRadius);
        return KXglobalpropdone;
    case kDashes:
        return KXDashesGet(w, line, column);
    case kFillBack:
    case kPenBack:
    case kTextAlign:
    case kTextFont:
    case kTextHeight:
    case kTextSize:
    case kTextStyle:
        w.SetStaticString(KXemptytext);
        return KXglobalpropdone;
    default:
        return KXglobalpropnothandled;
    }
}

int KXPaintPropertySet(uint32_t code, KXWorkValue &w, uint16_t line, uint16_t column)
{
    KXPaintSettings &s = KXpaintsettings;
    switch (code) {
    case kTool:
        return KXToolPropertySet(w, line, column);
    case kBrush:
        return KXShapeSet(w, line, column, kBrush, &s.brush);
    case kEraser:
        return KXShapeSet(w, line, column, kEraser, &s.eraser);
    case kSpray:
        return KXShapeSet(w, line, column, kSpray, &s.spray);
    case kBrushPattern:
        return KXPatternSet(w, line, column, KXerrorpaintbrushpattern, KXerrorpaintbrushpatternimage,
                            s.brushPattern);
    case kPenPattern:
        return KXPatternSet(w, line, column, KXerrorpaintpenpattern, KXerrorpaintpenpatternimage, s.penPattern);
    case kBrushColor:
        return KXPaintColorSet(w, line, column, KXbrushcolor, s.brushColorName, s.brushPattern);
    case kPenColor:
        return KXPaintColorSet(w, line, column, KXpencolor, s.penColorName, s.penPattern);
    case kLineSize:
    case kPenWidth:
    case kPenHeight:
        return KXNumber16Set(w, line, column, KXerrorpaintlinesize, 0, &s.lineSize);
    case kFilled:
        return KXBooleanSet(w, line, column, &s.filled);
    case kRoundEnds:
        return KXBooleanSet(w, line, column, &s.roundEnds);
    case kCentered:
        return KXBooleanSet(w, line, column, &KXcentered);
    case kGrid:
        return KXBooleanSet(w, line, column, &KXgrid);
    case kGridSize:
        return KXNumber16Set(w, line, column, KXerrorpaintgridsize, 1, &KXgridsize);
    case kMultiple:
        return KXBooleanSet(w, line, column, &s.multiple);
    case kMultiSpace:
        return KXNumber16Set(w, line, column, KXerrorpaintmultispace, 0, &s.multiSpace);
    case kSlices:
        return KXNumber16Set(w, line, column, KXerrorpaintslices, 2, &s.slices);
    case kPolySides:
        return KXPolySidesSet(w, line, column);
    case kStartAngle:
        return KXAngleSet(w, line, column, KXerrorpaintstartangle, 360, &s.startAngle);
    case kArcAngle:
        return KXAngleSet(w, line, column, KXerrorpaintarcangle, 361, &s.arcAngle);
    case kRoundRadius:
        return KXNumber16Set(w, line, column, KXerrorpaintroundradius, 0, &s.roundRadius);
    case kDashes:
        return KXDashesSet(w, line, column);
    case kFillBack:
    case kPenBack:
    case kTextAlign:
    case kTextFont:
    case kTextHeight:
    case kTextSize:
    case kTextStyle:
        // Accepted and ignored.
        return KXglobalpropdone;
    default:
        return KXglobalpropnothandled;
    }
}

void KXPaintToolSettingsGet(KXPaintToolSettings *settings)
{
    const KXPaintSettings &s = KXpaintsettings;
    *settings = KXPaintToolSettings{s.brush, s.eraser, s.spray, s.lineSize, s.filled != 0, s.roundEnds != 0,
                                    s.slices, s.polySides, s.startAngle, s.arcAngle, s.roundRadius,
                                    s.dashes.empty() ? nullptr : s.dashes.data(), uint32_t(s.dashes.size()),
                                    s.brushPattern.held, s.penPattern.held};
}

void KXPaintSettingsReset()
{
    KXPaintSettings &s = KXpaintsettings;
    s.brush = kShapeBase + 8;
    s.spray = kShapeBase + 31;
    s.eraser = kShapeBase + 2;
    KXcentered = 0;
    KXgrid = 0;
    s.multiple = 0;
    KXgridsize = 8;
    s.multiSpace = 1;
    s.slices = 16;
    s.lineSize = 1;
    s.filled = 0;
    s.roundEnds = 0;
    s.polySides = 4;
    s.startAngle = 0;
    s.arcAngle = 360;
    s.roundRadius = 15;
    s.dashes.clear();
    for (KXPaintPattern *pattern : {&s.brushPattern, &s.penPattern}) {
        KXPatternRelease(*pattern);
        pattern->stored = kPatternBase;
    }
    for (KXPaintColorName *name : {&s.brushColorName, &s.penColorName}) {
        KXCStringFree(name->name);
        name->name = nullptr;
    }
    if (KXdisplay != nullptr) {
        KXpencolor = KXdisplay->GetBlack();
        KXbrushcolor = KXdisplay->GetWhite();
    }
    // The tools' cursors follow their shapes back.
    KXPaintToolShapesInitialize();
}
