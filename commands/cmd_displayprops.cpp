/*
 * Reads and writes the global properties that concern the display: default stack and menu bar,
 * backdrop, colours, icons, pixel scale and image export. Two entry points switch on a property
 * code; reading leaves the value in the work value, and setting takes it from there. Both return
 * done, failed or not handled, the last for codes their switch does not list. Some values live in
 * one settings structure, others in globals such as KXdefaultstack and KXwindowboundingrect.
 * Changes the screen must show are passed on to KXdisplay when there is one; without it, settings
 * are still stored.
 */
#include "commands/cmd_displayprops.h"

#include "commands/cmd_globalprops.h"
#include "foundation/fnd_geometry.h"
#include "foundation/fnd_memory.h"
#include "foundation/fnd_number.h"
#include "graphics/draw/drw_pattern.h"
#include "media/med_export.h"
#include "media/med_jpeg.h"
#include "media/med_png.h"
#include "objects/obj_chunkobject.h"
#include "objects/obj_control.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_group.h"
#include "objects/obj_keys.h"
#include "objects/obj_object.h"
#include "objects/obj_properties.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "platform/windows/win_colors.h"
#include "platform/windows/win_display.h"
#include "script/scr_errorlist.h"
#include "script/scr_workvalue.h"
#include "text/txt_font.h"

#include <cstring>
#include <string>

namespace {

// Property codes of this component.
enum : uint32_t {
    // Both entry points switch on these numbers, so a code added here needs a case in the reading
    // switch, and one in the setting switch if scripts may change it.
    kDefaultStack = 25,
    kStackFiles = 26,
    kScriptTextFont = 124,
    kScriptTextSize = 125,
    kScreenMouseLoc = 127,
    kScreenGamma = 128,
    kBufferMode = 130,
    kBackdrop = 132,
    kFileType = 140,
    kStackFileType = 141,
    kDefaultMenubar = 160,
    kAccentColor = 161,
    kJpegQuality = 162,
    kPaintCompression = 164,
    kSelectionHandleColor = 169,
    kSelectionMode = 170,
    kWindowBoundingRect = 171,
    kLinkColor = 172,
    kLinkHiliteColor = 173,
    kLinkVisitedColor = 174,
    kIconMenu = 195,
    kStatusIcon = 196,
    kStatusIconMenu = 197,
    kStatusIconTooltip = 198,
    kFontFilesInUse = 213,
    kHiliteColor = 238,  // also "markercolor" and "thirdcolor"
    kMenubar = 365,
    kIcon = 467,
    kColorDialogColors = 632,
    kPixelScale = 633,
    kSystemPixelScale = 634,
    kUsePixelScaling = 635,
    kScreenPixelScale = 636,
    kScreenPixelScales = 637,
};

// Built-in backdrop patterns are numbered below this; their stored pattern
// is the number plus kBackdropPatternBase.
const uint32_t kBackdropPatternLimit = 300;
// Built-in pattern 5 is stored as 141. As the base is above 0, no built-in pattern is stored as 0,
// which leaves 0 free to mean that there is no pattern.
const uint32_t kBackdropPatternBase = 136;
// The backdrop's reason for being shown that the property turns on and
// off (full-screen mode is the other).
const uint32_t kBackdropReasonProperty = 0;

// The formats exported images may be written in.
enum : uint16_t {
    // These values are what KXpaintcompression holds; the property shows them to scripts as names.
    kCompressionGif = 4,
    kCompressionJpeg = 5,
    kCompressionRle = 6,
    kCompressionPng = 7,
};

// Settings of this component.
struct KXDisplaySettings {
    // The backdrop: its text as set (empty: none), its colour and the
    // image pattern held through the pattern cache.
    std::string backdrop;
    // The last colour that could be parsed. It stays when the backdrop becomes a pattern and is
    // passed to the display along with that pattern.
    KXColor backdropColor = {0xFF000000, 0, 0, 0, 7};
    // Acquired from KXpatterncache and given back through KXBackdropPatternRelease; null for a
    // built-in pattern or a plain colour.
    KXPattern *backdropPattern = nullptr;
    // The names colours were given by, where they had one.
    char *hiliteColorName = nullptr;
    char *accentColorName = nullptr;
    char *selectionHandleColorName = nullptr;
    std::string scriptTextFont;
    // 0 stands for no size and is read back as empty text.
    uint16_t scriptTextSize = 0;
    uint32_t icon = 0;
    std::string iconMenu;
    uint32_t statusIcon = 0;
    std::string statusIconMenu;
    std::string statusIconTooltip;
};

KXDisplaySettings KXdisplaysettings;

// Ignores case but compares the text as it stands, without trimming it first.
bool KXTextIs(const KXStringRef &text, const char *word)
{
    return text.EqualsNoCase(KXStringRef(word, uint32_t(strlen(word))));
}

// An execution error carrying the value's text.
int KXFailWithText(uint16_t code, uint16_t line, uint16_t column, const KXStringRef &text)
{
    // The failure is returned even when there is no error list to add to, so a setter can end with
    // this call as its return value.
    if (KXexecutionerrors != nullptr)
        KXexecutionerrors->AddText(code, line, column, text);
    return KXglobalpropfailed;
}

// A text setting: null for an empty one.
const char *KXTextOrNone(const std::string &text)
{
    // The pointer leads into the string itself and is good only until that string is next changed.
    return text.empty() ? nullptr : text.c_str();
}

int KXTextGet(KXWorkValue &w, const std::string &text, uint16_t line, uint16_t column)
{
    return KXGlobalTextGet(w, text.data(), uint32_t(text.size()), line, column);
}

void KXTextSet(KXWorkValue &w, std::string *text)
{
    // Copies by length, so the setting is independent of the work value afterwards.
    KXStringRef value = w.GetText();
    text->assign(value.data, value.length);
}


// Replaces a C string that this setting owns. The copy is made before the old string is freed, so
// when copying fails the old value stays in place and the result is false.
bool KXCStringSet(KXWorkValue &w, char **text)
{
    KXStringRef value = w.GetText();
    char *copy;
    if (!KXCStringCloneSubstring(value.data, value.length, &copy))
        return false;
    KXCStringFree(*text);
    *text = copy;
    return true;
}

// ---- stacks and menu bars ---------------------------------------------------------

// The name of the default stack; empty when there is none.
void KXDefaultStackGet(KXWorkValue &w, bool effective)
{
    // A result other than 1 counts as no name, and w is cleared so that it does not keep what it
    // held before.
    if (KXdefaultstack == nullptr || KXdefaultstack->GetProp(0, KXpropertyshortname, w, effective) != 1)
        w.Clear();
}

// A stack name or file name, found as any stack reference finds one; it
// becomes the stack that references without a stack resolve in.
int KXDefaultStackSet(KXWorkValue &w, uint16_t line, uint16_t column)
{
    KXStringRef text = w.GetText();
    // The search starts from the present default stack and falls back on the dispatcher only when
    // there is none. With neither, the text counts as not found.
    KXStack *found = KXdefaultstack != nullptr ? KXdefaultstack->FindStack(text)
                                               : (KXdispatcher != nullptr ? KXdispatcher->FindStack(text) : nullptr);
    // Tested before the assignment, so a name that is not found leaves the default stack as it
    // was.
    if (found == nullptr)
        return KXFailWithText(KXerrorpropertydefaultstack, line, column, text);
    KXdefaultstack = found;
    return KXglobalpropdone;
}

// Serves both the default menu bar and the one in use; a null group reads as empty.
void KXGroupLongNameGet(KXWorkValue &w, KXGroup *group)
{
    if (group == nullptr || group->GetProp(0, KXpropertylongname, w, false) != 1)
        w.Clear();
}

// A group of the default stack by name, else any group the text refers
// to; the native menus are built again from it.
int KXDefaultMenubarSet(KXWorkValue &w, uint16_t line, uint16_t column)
{
    KXObject *found = KXdefaultstack != nullptr ? KXdefaultstack->FindControlByName(KXobjecttypegroup, w.GetCString())
                                                : nullptr;
    // Taken when there is no default stack, when it has no such group, or when what it found is of
    // another type.
    if (found == nullptr || found->GetType() != KXobjecttypegroup)
        found = KXChunkObjectFromText(w.GetText(), w);
    // The text may refer to some other kind of object, so the type is tested again; the cast below
    // relies on it.
    if (found == nullptr || found->GetType() != KXobjecttypegroup)
        return KXFailWithText(KXerrorpropertydefaultmenubar, line, column, w.GetText());
    KXdefaultmenubar = static_cast<KXGroup *>(found);
    // Comes after the assignment, because the menus are rebuilt from the new group.
    if (KXdisplay != nullptr)
        KXdisplay->UpdateMenubar();
    return KXglobalpropdone;
}

// ---- the screen ---------------------------------------------------------------------

void KXScreenMouseLocGet(KXWorkValue &w)
{
    // Without a display the location reads as 0,0.
    int16_t x = 0, y = 0;
    if (KXdisplay != nullptr)
        KXdisplay->GetMouseLoc(&x, &y);
    w.SetPoint(x, y);
}

int KXScreenMouseLocSet(KXWorkValue &w)
{
    KXStringRef text = w.GetText();
    int16_t x, y;
    if (!KXTextToInt16Pair(text, &x, &y))
        return KXFailWithText(KXerrorpropertymouseloc, 0, 0, text);
    if (KXdisplay != nullptr)
        KXdisplay->SetMouseLoc(x, y);
    return KXglobalpropdone;
}

// Four edges; the rectangle is at least one pixel wide and high.
int KXWindowBoundingRectSet(KXWorkValue &w)
{
    KXStringRef text = w.GetText();
    int16_t left, top, right, bottom;
    if (!KXTextToRectangleEdges(text, &left, &top, &right, &bottom))
        return KXFailWithText(KXerrorpropertyboundingrect, 0, 0, text);
    // The edges are 16-bit, so the difference can reach 65535, which still fits the unsigned
    // width. Edges in the wrong order give a negative one: left 50 and right 10 make -40, stored
    // as width 1 with left still 50.
    int32_t width = int32_t(right) - left;
    int32_t height = int32_t(bottom) - top;
    KXwindowboundingrect = KXRectangle{left, top, uint16_t(width < 1 ? 1 : width), uint16_t(height < 1 ? 1 : height)};
    return KXglobalpropdone;
}

// Gives back the held pattern, if there is one. The pointer is null afterwards in every case, so a
// second call does nothing.
void KXBackdropPatternRelease()
{
    if (KXdisplaysettings.backdropPattern != nullptr && KXpatterncache != nullptr)
        KXpatterncache->Release(&KXdisplaysettings.backdropPattern);
    KXdisplaysettings.backdropPattern = nullptr;
}

// "none" or "0" hides the backdrop. A number below 300 is a built-in
// pattern, a larger one the id of an image the script's object reaches;
// any other text (or an image that cannot be had) is a colour. The same
// text again changes nothing.
int KXBackdropSet(KXWorkValue &w)
{
    KXStringRef text = w.GetText();
    KXDisplaySettings &s = KXdisplaysettings;
    // Compares bytes, so case counts here, unlike in the test for "none" below. Returning early
    // also keeps the held pattern from being released and acquired again.
    if (text.length == s.backdrop.size() && (text.length == 0 || memcmp(text.data, s.backdrop.data(), text.length) == 0))
        return KXglobalpropdone;
    KXBackdropPatternRelease();
    // Stored before the text is interpreted, so the property reads back as it was set even when
    // the text is neither a pattern nor a colour.
    s.backdrop.assign(text.data, text.length);
    // The colour is left alone here, and so is still there as the fallback for a later setting.
    if (KXTextIs(text, "none") || KXTextIs(text, "0")) {
        if (KXdisplay != nullptr)
            KXdisplay->DisableBackdrop(kBackdropReasonProperty);
        return KXglobalpropdone;
    }
    uint32_t pattern = 0, number;
    // A comma marks a colour given as components, such as 255,0,0, so that text is not tried as a
    // number.
    bool comma = memchr(text.data, ',', text.length) != nullptr;
    if (!comma && KXTextToUInt32(text, &number)) {
        // The text 7 becomes pattern 143; the text 1000 is looked up as an image id instead.
        if (number < kBackdropPatternLimit) {
            pattern = number + kBackdropPatternBase;
        } else {
            // When the image cannot be had, pattern stays 0 and the text goes on to be tried as a
            // colour.
            s.backdropPattern = KXpatterncache != nullptr ? KXpatterncache->Acquire(number, w.object) : nullptr;
            if (s.backdropPattern != nullptr)
                pattern = number;
        }
    }
    if (pattern == 0) {
        // Text that is no colour either leaves the last colour.
        KXColor parsed = s.backdropColor;
        // Works on a copy, and the pixel is resolved before the copy is stored, so the setting
        // changes only to a complete colour.
        if (KXDisplay::ParseColor(text, parsed, nullptr)) {
            KXDisplay::ResolveColorPixel(parsed);
            s.backdropColor = parsed;
        }
    }
    if (KXdisplay != nullptr) {
        // An image tiles as a pattern; the image shown in full-screen
        // mode is not the property's.
        KXdisplay->ConfigureBackdrop(s.backdropColor, pattern, 0);
        // Follows the configuring, so the backdrop is turned on with its new colour and pattern
        // already set.
        KXdisplay->EnableBackdrop(kBackdropReasonProperty);
    }
    return KXglobalpropdone;
}

// Names the number of colours the screen depth allows: 4 bits give 2 to the power 4, so "16".
// Depths not listed, and the 0 used when there is no display, read as "millions".
const char *KXBufferModeName()
{
    switch (KXdisplay != nullptr ? KXdisplay->GetDepth() : 0) {
    case 1: return "bw";
    case 2: return "4";
    case 4: return "16";
    case 8: return "256";
    case 16: return "thousands";
    default: return "millions";
    }
}

// A real number for the pixel scale: one of 0 or less is refused, and no
// other can be taken while the engine runs on this platform.
int KXPixelScaleSet(KXWorkValue &w, uint16_t line, uint16_t column)
{
    double scale;
    if (!w.RequireReal(line, column, KXerrorpropertyunsigned, &scale))
        return KXglobalpropfailed;
    // The order of the tests chooses the error: text that is no number fails above, -1 is reported
    // here, and 2 gets the error for a fixed scale below.
    if (scale <= 0)
        return KXFailWithText(KXerrorpropertypixelscale, line, column, w.GetText());
    // KXPixelScaleIsChangeable() is false here.
    return KXFailWithText(KXerrorpropertypixelscalefixed, line, column, w.GetText());
}

// A boolean for pixel scaling, which this platform cannot switch while the
// engine runs (KXPixelScalingIsChangeable() is false).
int KXUsePixelScalingSet(KXWorkValue &w, uint16_t line, uint16_t column)
{
    // Needed only for the conversion: a value that is no boolean gets its own error, and a valid
    // one still ends in the error below.
    uint8_t on;
    if (!w.RequireBoolean(line, column, KXerrorpropertyboolean, &on))
        return KXglobalpropfailed;
    return KXFailWithText(KXerrorpropertypixelscalingfixed, line, column, w.GetText());
}

void KXSystemPixelScaleGet(KXWorkValue &w)
{
    float scale = 1.0f;
    // Sets the scale again because a query that fails may already have written to it.
    if (KXdisplay == nullptr || !KXdisplay->GetMaxPixelScale(&scale))
        scale = 1.0f;
    w.SetNumber(scale);
}

// ---- colours --------------------------------------------------------------------------

// A colour setting; with redraw, every open stack shows it.
int KXColorSet(KXWorkValue &w, uint16_t line, uint16_t column, KXColor &color, char **name, bool redraw)
{
    // The parser receives both the colour and its name, so the two are updated together; a result
    // other than 1 is a failure and asks for no redraw.
    if (KXColorParse(color, name, w, line, column) != 1)
        return KXglobalpropfailed;
    // The redraw is only noted here, not carried out. The bit is added with an or, so other
    // pending work stays noted.
    if (redraw)
        KXpendingwork |= kKXPendingRedraw;
    return KXglobalpropdone;
}

// The link colours every stack without its own uses: 0 link, 1 hilite,
// 2 visited.
KXColor &KXLinkColorSlot(uint32_t code, char ***name)
{
    // Returns the colour itself and the address of its name pointer, so one function serves
    // reading and setting. The code is one of the three link property codes; whatever is not link
    // or hilite is taken as visited, so callers must pass no other.
    KXLinkAttrs &attrs = KXdefaultlinkattrs;
    if (code == kLinkColor) {
        *name = &attrs.colorName;
        return attrs.color;
    }
    if (code == kLinkHiliteColor) {
        *name = &attrs.hiliteName;
        return attrs.hiliteColor;
    }
    *name = &attrs.visitedName;
    return attrs.visitedColor;
}

// ---- icons ------------------------------------------------------------------------------

// The status icon with its menu and tooltip, as they are now.
void KXStatusIconConfigure()
{
    // The display takes icon, menu and tooltip in one call, so a change to one sends all three. An
    // empty menu or tooltip goes as null.
    const KXDisplaySettings &s = KXdisplaysettings;
    if (KXdisplay != nullptr)
        KXdisplay->ConfigureStatusIcon(s.statusIcon, KXTextOrNone(s.statusIconMenu), KXTextOrNone(s.statusIconTooltip));
}

// An image id (error 561); the display hears of a change only.
int KXIconIdSet(KXWorkValue &w, uint16_t line, uint16_t column, uint32_t *setting, bool *changed)
{
    // Converted into a local first, so a refused value leaves the setting alone. In that case
    // changed is not written either, and callers must test the result before reading it.
    uint32_t id;
    if (!w.RequireUint32(line, column, KXerrorpropertyicon, &id))
        return KXglobalpropfailed;
    *changed = id != *setting;
    *setting = id;
    return KXglobalpropdone;
}

int KXIconSet(KXWorkValue &w, uint16_t line, uint16_t column)
{
    bool changed;
    if (KXIconIdSet(w, line, column, &KXdisplaysettings.icon, &changed) != KXglobalpropdone)
        return KXglobalpropfailed;
    // Setting the id it already has succeeds without a call to the display.
    if (changed && KXdisplay != nullptr)
        KXdisplay->SetIcon(KXdisplaysettings.icon);
    return KXglobalpropdone;
}

int KXStatusIconSet(KXWorkValue &w, uint16_t line, uint16_t column)
{
    bool changed;
    if (KXIconIdSet(w, line, column, &KXdisplaysettings.statusIcon, &changed) != KXglobalpropdone)
        return KXglobalpropfailed;
    // The new id is already in the settings, which is where the configuring call reads it from.
    if (changed)
        KXStatusIconConfigure();
    return KXglobalpropdone;
}

// ---- stack files and images -----------------------------------------------------------

const char *KXPaintCompressionName()
{
    // The last case covers run-length encoding and any value not listed, so the property always
    // reads as one of four names.
    switch (KXpaintcompression) {
    case kCompressionPng: return "png";
    case kCompressionJpeg: return "jpeg";
    case kCompressionGif: return "gif";
    default: return "rle";
    }
}

void KXPaintCompressionSet(KXWorkValue &w)
{
    KXStringRef text = w.GetText();
    // An unknown word is not an error but selects run-length encoding: after setting "tiff", the
    // property reads "rle".
    KXpaintcompression = KXTextIs(text, "png")    ? kCompressionPng
                         : KXTextIs(text, "jpeg") ? kCompressionJpeg
                         : KXTextIs(text, "gif")  ? kCompressionGif
                                                  : kCompressionRle;
}

int KXJpegQualitySet(KXWorkValue &w, uint16_t line, uint16_t column)
{
    uint16_t quality;
    if (!w.RequireUint16(line, column, KXerrorpropertyunsigned, &quality))
        return KXglobalpropfailed;
    // Values above 100 are lowered instead of refused: 250 is stored as 100. A value that fails
    // conversion leaves the old quality.
    KXjpegquality = quality > 100 ? 100 : quality;
    return KXglobalpropdone;
}

}  // namespace

// Puts the value in w. Only the default stack's name makes use of effective; line and column serve
// to report errors.
int KXDisplayPropertyGet(uint32_t code, bool effective, KXWorkValue &w, uint16_t line, uint16_t column)
{
    KXDisplaySettings &s = KXdisplaysettings;
    switch (code) {
    case kDefaultStack:
        KXDefaultStackGet(w, effective);
        return KXglobalpropdone;
    case kDefaultMenubar:
        KXGroupLongNameGet(w, KXdefaultmenubar);
        return KXglobalpropdone;
    case kMenubar:
        // Asks which menu bar is in use at the moment, which need not be the default one.
        KXGroupLongNameGet(w, KXMenubarInUse());
        return KXglobalpropdone;
    // Reads as empty whatever was assigned, since setting it stores nothing.
    case kStackFiles:
        w.Clear();
        return KXglobalpropdone;
    case kScreenMouseLoc:
        KXScreenMouseLocGet(w);
        return KXglobalpropdone;
    case kWindowBoundingRect:
        w.SetRect(KXwindowboundingrect);
        return KXglobalpropdone;
    case kBackdrop:
        // True until a text has been set, and again after an empty one. A backdrop set to "none"
        // or "0" is read from the stored text below.
        if (s.backdrop.empty()) {
            w.SetStaticCString("none");
            return KXglobalpropdone;
        }
        return KXTextGet(w, s.backdrop, line, column);
    case kSelectionHandleColor:
        // The colour and its name are kept apart: the value in a global, the name in the settings.
        // Both go into making the text.
        return KXGlobalReadingResult(KXColorToText(w, s.selectionHandleColorName, KXselectionhandlecolor), line, column);
    case kSelectionMode:
        // A mode other than intersect reads as "surround", matching the way it is set.
        w.SetStaticCString(KXselectionmode == KXselectionintersect ? "intersect" : "surround");
        return KXglobalpropdone;
    case kAccentColor:
        return KXGlobalReadingResult(KXColorToText(w, s.accentColorName, KXaccentcolor), line, column);
    case kHiliteColor:
        return KXGlobalReadingResult(KXColorToText(w, s.hiliteColorName, KXhilitecolor), line, column);
    case kLinkColor:
    case kLinkHiliteColor:
    case kLinkVisitedColor: {
        char **name;
        // The slot function fills in name, so it has to run before name is used on the next line.
        KXColor &color = KXLinkColorSlot(code, &name);
        return KXGlobalReadingResult(KXColorToText(w, *name, color), line, column);
    }
    case kScreenGamma:
        w.SetNumber(KXscreengamma);
        return KXglobalpropdone;
    case kBufferMode:
        w.SetStaticCString(KXBufferModeName());
        return KXglobalpropdone;
    case kPixelScale:
        w.SetNumber(KXPixelScaleGet());
        return KXglobalpropdone;
    case kSystemPixelScale:
        KXSystemPixelScaleGet(w);
        return KXglobalpropdone;
    case kUsePixelScaling:
        w.SetBoolean(KXPixelScalingIsOn());
        return KXglobalpropdone;
    case kScreenPixelScale:
    case kScreenPixelScales:
        // One function serves both properties; the flag is true for the plural one.
        KXScreenPixelScalesList(w, code == kScreenPixelScales);
        return KXglobalpropdone;
    case kScriptTextFont:
        return KXTextGet(w, s.scriptTextFont, line, column);
    case kScriptTextSize:
        // An unset size reads as empty instead of as the number 0.
        if (s.scriptTextSize == 0)
            w.Clear();
        else
            w.SetUnsigned(s.scriptTextSize);
        return KXglobalpropdone;
    case kFontFilesInUse:
        KXFontListLoadedFiles(w);
        return KXglobalpropdone;
    case kColorDialogColors:
        KXColorDialogGetCustomColors(w);
        return KXglobalpropdone;
    case kIcon:
        w.SetUnsigned(s.icon);
        return KXglobalpropdone;
    case kIconMenu:
        return KXTextGet(w, s.iconMenu, line, column);
    case kStatusIcon:
        w.SetUnsigned(s.statusIcon);
        return KXglobalpropdone;
    case kStatusIconMenu:
        return KXTextGet(w, s.statusIconMenu, line, column);
    case kStatusIconTooltip:
        return KXTextGet(w, s.statusIconTooltip, line, column);
    case kFileType:
        // The file types are plain C strings in globals, not members of the settings, hence the
        // different reader.
        return KXGlobalCStringGet(w, KXfiletype, line, column);
    case kStackFileType:
        return KXGlobalCStringGet(w, KXstackfiletype, line, column);
    case kJpegQuality:
        w.SetUnsigned(KXjpegquality);
        return KXglobalpropdone;
    case kPaintCompression:
        w.SetStaticCString(KXPaintCompressionName());
        return KXglobalpropdone;
    default:
        return KXglobalpropnothandled;
    }
}

// Takes the value from w and returns a status. Most cases leave the checking to a helper; the
// plain text settings accept whatever text they are given.
int KXDisplayPropertySet(uint32_t code, KXWorkValue &w, uint16_t line, uint16_t column)
{
    KXDisplaySettings &s = KXdisplaysettings;
    switch (code) {
    case kDefaultStack:
        return KXDefaultStackSet(w, line, column);
    case kDefaultMenubar:
        return KXDefaultMenubarSet(w, line, column);
    case kMenubar:
    case kStackFiles:
    case kBufferMode:
        // Accepted and ignored.
        return KXglobalpropdone;
    case kScreenMouseLoc:
        return KXScreenMouseLocSet(w);
    case kWindowBoundingRect:
        return KXWindowBoundingRectSet(w);
    case kBackdrop:
        return KXBackdropSet(w);
    case kSelectionHandleColor:
        // The handles of the selection show the new colour.
        return KXColorSet(w, line, column, KXselectionhandlecolor, &s.selectionHandleColorName, true);
    case kSelectionMode:
        // Any word other than "intersect" selects surround, without an error.
        KXselectionmode = KXTextIs(w.GetText(), "intersect") ? KXselectionintersect : KXselectionsurround;
        return KXglobalpropdone;
    case kAccentColor:
        // Asks for no redraw, unlike the selection handle and link colours; the same holds for the
        // hilite colour below.
        return KXColorSet(w, line, column, KXaccentcolor, &s.accentColorName, false);
    case kHiliteColor:
        return KXColorSet(w, line, column, KXhilitecolor, &s.hiliteColorName, false);
    case kLinkColor:
    case kLinkHiliteColor:
    case kLinkVisitedColor: {
        char **name;
        KXColor &color = KXLinkColorSlot(code, &name);
        // The name goes on as the address of the pointer inside the link attributes, so the parser
        // can replace the name there.
        return KXColorSet(w, line, column, color, name, true);
    }
    case kScreenGamma:
        // The number is converted straight into the global; the display is not told of it here.
        return w.RequireReal(line, column, KXerrorpropertyunsigned, &KXscreengamma) ? KXglobalpropdone
                                                                                   : KXglobalpropfailed;
    case kPixelScale:
        return KXPixelScaleSet(w, line, column);
    case kUsePixelScaling:
        return KXUsePixelScalingSet(w, line, column);
    case kScriptTextFont:
        KXTextSet(w, &s.scriptTextFont);
        return KXglobalpropdone;
    case kScriptTextSize:
        // A size of 0 is accepted and makes the property read as empty again.
        return w.RequireUint16(line, column, KXerrorpropertyunsigned, &s.scriptTextSize) ? KXglobalpropdone
                                                                                        : KXglobalpropfailed;
    case kColorDialogColors:
        // The call gives no result to test, so setting these colours reports success for any text.
        KXColorDialogSetCustomColors(w.GetText());
        return KXglobalpropdone;
    case kIcon:
        return KXIconSet(w, line, column);
    case kIconMenu:
        // The text is stored before the display is told, because the pointer passed on leads into
        // the stored string. Without a display the setting is still kept.
        KXTextSet(w, &s.iconMenu);
        if (KXdisplay != nullptr)
            KXdisplay->SetIconMenu(KXTextOrNone(s.iconMenu));
        return KXglobalpropdone;
    case kStatusIcon:
        return KXStatusIconSet(w, line, column);
    case kStatusIconMenu:
        // Stored first, since the configuring call reads the menu from the settings; the tooltip
        // below follows the same order.
        KXTextSet(w, &s.statusIconMenu);
        KXStatusIconConfigure();
        return KXglobalpropdone;
    case kStatusIconTooltip:
        KXTextSet(w, &s.statusIconTooltip);
        KXStatusIconConfigure();
        return KXglobalpropdone;
    case kFileType:
        // Fails only when the text cannot be copied, and the former file type then stays in force.
        return KXCStringSet(w, &KXfiletype) ? KXglobalpropdone : KXglobalpropfailed;
    case kStackFileType:
        return KXCStringSet(w, &KXstackfiletype) ? KXglobalpropdone : KXglobalpropfailed;
    case kJpegQuality:
        return KXJpegQualitySet(w, line, column);
    case kPaintCompression:
        KXPaintCompressionSet(w);
        return KXglobalpropdone;
    default:
        // The read-only ones among them too: systemPixelScale,
        // screenPixelScale(s) and fontFilesInUse.
        return KXglobalpropnothandled;
    }
}
