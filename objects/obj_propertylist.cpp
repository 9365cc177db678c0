// The "properties" property: the values of every property listed for the
// object's type as one array, and an array of such values set back.
#include "objects/obj_properties.h"

#include "foundation/fnd_memory.h"
#include "objects/runtime/rt_globals.h"
#include "script/scr_errorlist.h"
#include "script/scr_keywords.h"
#include "script/scr_variablevalue.h"
#include "script/scr_workvalue.h"

#include <cctype>
#include <cstring>
#include <new>
#include <string>

namespace {

// The property names of each object type, in their stored order.
const char *const kStackList[] = {
    "altId", "alwaysBuffer", "backColor", "backPattern", "behavior", "blendLevel", "borderColor",
    "borderPattern", "bottomColor", "bottomPattern", "cantAbort", "cantDelete", "cantModify", "decorations",
    "destroyStack", "destroyWindow", "dynamicPaths", "editMenus", "externals", "fileName", "focusColor",
    "focusPattern", "foreColor", "forePattern", "formatForPrinting", "fullscreen", "fullscreenmode",
    "hcAddressing", "hiliteColor", "hilitePattern", "icon", "iconic", "id", "linkColor", "linkHiliteColor",
    "linkVisitedColor", "liveResizing", "maxHeight", "maxWidth", "menubar", "metal", "minHeight", "minWidth",
    "name", "rect", "resizable", "scalefactor", "shadow", "shadowColor", "shadowPattern", "shadowOffset",
    "startUpIconic", "style", "stackFiles", "systemWindow", "textFont", "textSize", "textStyle", "title",
    "topColor", "topPattern", "underlineLinks", "visible", "windowManagerPlace", "windowShape",
};
// The spelling in these tables becomes the key in the array that GetProperties builds, so capitals
// matter there; the code lookup works on a lower-cased copy and ignores them.
const char *const kAudioClipList[] = {"altID", "id", "name", "playLoudness"};
const char *const kVideoClipList[] = {"altID", "dontRefresh", "frameRate", "id", "name", "playLoudness", "scale"};
// No entry here is a title, label, text or tool tip, so UnicodeFormKey leaves card properties
// alone and the keys of a card's array are the spellings listed.
const char *const kCardList[] = {
    "altId", "backColor", "backPattern", "behavior", "borderColor", "borderPattern", "borderWidth",
    "bottomColor", "bottomPattern", "blendLevel", "cantDelete", "defaultButton", "dontSearch", "focusColor",
    "focusPattern", "foreColor", "forePattern", "hiliteColor", "hilitePattern", "id", "ink", "layer", "mark",
    "name", "shadowColor", "shadowPattern", "shadowOffset", "showBorder", "textFont", "textSize", "textStyle",
    "threeD", "topColor", "topPattern",
};
const char *const kGroupList[] = {
    "altId", "backColor", "backPattern", "backgroundBehavior", "behavior", "blendLevel", "borderColor",
    "borderPattern", "borderWidth", "bottomColor", "bottomPattern", "boundingRect", "cantDelete", "cantSelect",
    "colorOverlay", "disabled", "dontSearch", "dropShadow", "focusColor", "focusPattern", "foreColor",
    "forePattern", "hiliteColor", "hilitedButton", "hilitePattern", "hScroll", "hScrollbar", "id", "ink",
    "innerGlow", "innerShadow", "layer", "layerMode", "lockLoc", "margins", "name", "outerGlow", "opaque",
    "radioBehavior", "rect", "selectGroupedControls", "scrollbarWidth", "shadowColor", "shadowPattern",
    "shadowOffset", "sharedBehavior", "showBorder", "showFocusBorder", "showName", "tabGroupBehavior", "textFont",
    "textSize", "textStyle", "threeD", "topColor", "topPattern", "traversalOn", "unboundedHScroll",
    "unboundedVScroll", "label", "toolTip", "visible", "vScroll", "vScrollbar",
};
// Buttons are the one type whose text entry goes through UnicodeFormKey; like the tool tip, it may
// therefore come back under a unicode key instead of the one listed.
const char *const kButtonList[] = {
    "accelKey", "accelMods", "accelText", "altId", "armed", "armedIcon", "armBorder", "armFill", "autoArm",
    "autoHilite", "backColor", "backPattern", "behavior", "blendLevel", "borderColor", "borderPattern",
    "borderWidth", "bottomColor", "bottomPattern", "cantSelect", "colorOverlay", "default", "disabled",
    "disabledIcon", "dropShadow", "family", "focusColor", "focusPattern", "foreColor", "forePattern", "hilited",
    "hiliteBorder", "hiliteColor", "hiliteFill", "hiliteIcon", "hilitePattern", "hoverIcon", "icon",
    "iconGravity", "id", "ink", "innerGlow", "innerShadow", "label", "labelWidth", "layer", "layerMode",
    "lockLoc", "margins", "menuHistory", "menuLines", "menuMouseButton", "menuMode", "menuName", "mnemonic",
    "name", "outerGlow", "opaque", "rect", "shadow", "shadowColor", "shadowOffset", "shadowPattern",
    "sharedHilite", "showBorder", "showFocusBorder", "showHilite", "showIcon", "showName", "style", "textAlign",
    "textFont", "textSize", "textStyle", "threeD", "titleWidth", "topColor", "topPattern", "traversalOn", "text",
    "toolTip", "visible", "visitedIcon",
};
const char *const kScrollbarList[] = {
    "altId", "backColor", "backPattern", "behavior", "blendLevel", "borderColor", "borderPattern", "borderWidth",
    "bottomColor", "bottomPattern", "cantSelect", "colorOverlay", "disabled", "dropShadow", "endValue",
    "focusColor", "focusPattern", "foreColor", "forePattern", "hiliteColor", "hilitePattern", "id", "ink",
    "innerGlow", "innerShadow", "layer", "layerMode", "lineInc", "lockLoc", "name", "numberFormat", "outerGlow",
    "opaque", "pageInc", "rect", "shadowColor", "shadowPattern", "shadowOffset", "showBorder", "showFocusBorder",
    "showValue", "startValue", "style", "textFont", "textSize", "textStyle", "threeD", "thumbPosition", "toolTip",
    "topColor", "topPattern", "traversalOn", "visible", "thumbSize",
};
const char *const kPlayerList[] = {
    "altId", "alwaysBuffer", "backColor", "backPattern", "behavior", "blendLevel", "borderColor", "borderPattern",
    "borderWidth", "bottomColor", "bottomPattern", "callbacks", "cantSelect", "colorOverlay", "disabled",
    "dontuseqt", "dropShadow", "endTime", "fileName", "focusColor", "focusPattern", "foreColor", "forePattern",
    "hiliteColor", "hilitePattern", "id", "ink", "innerGlow", "innerShadow", "layer", "layerMode", "lockLoc",
    "looping", "mirrored", "name", "outerGlow", "opaque", "playRate", "playSelection", "rect", "shadowColor",
    "shadowPattern", "shadowOffset", "showBadge", "showBorder", "showController", "showFocusBorder",
    "showSelection", "startTime", "textFont", "textSize", "textStyle", "threeD", "toolTip", "topColor",
    "topPattern", "traversalOn", "visible",
};
// The text entry of an image is read as it stands, since the switch to the UTF-16 form applies to
// button text only.
const char *const kImageList[] = {
    "altId", "angle", "alwaysBuffer", "backColor", "backPattern", "behavior", "blendLevel", "borderColor",
    "borderPattern", "borderWidth", "bottomColor", "bottomPattern", "cantSelect", "centerRect", "colorOverlay",
    "constantMask", "currentFrame", "disabled", "dontDither", "dropShadow", "fileName", "focusColor",
    "focusPattern", "foreColor", "forePattern", "hiliteColor", "hilitePattern", "hotSpot", "id", "ink",
    "innerGlow", "innerShadow", "layer", "layerMode", "lockLoc", "name", "outerGlow", "opaque",
    "palindromeFrames", "rect", "repeatCount", "resizeQuality", "shadowColor", "shadowPattern", "shadowOffset",
    "showBorder", "showFocusBorder", "text", "threeD", "topColor", "topPattern", "traversalOn", "toolTip",
    "visible", "xHot", "yHot",
};
const char *const kGraphicList[] = {
    "altId", "angle", "antialiased", "arcAngle", "arrowSize", "backColor", "backPattern", "behavior",
    "blendLevel", "borderColor", "borderPattern", "borderWidth", "bottomColor", "bottomPattern", "cantSelect",
    "colorOverlay", "dashes", "disabled", "dontResize", "dropShadow", "endArrow", "filled", "focusColor",
    "focusPattern", "foreColor", "forePattern", "hiliteColor", "hilitePattern", "id", "ink", "innerGlow",
    "innerShadow", "label", "layer", "layerMode", "lineSize", "lockLoc", "margins", "markerDrawn",
    "markerFilled", "markerPoints", "name", "points", "polySides", "outerGlow", "opaque", "rect", "roundEnds",
    "roundRadius", "shadowColor", "shadowPattern", "shadowOffset", "showBorder", "showFocusBorder", "showName",
    "startArrow", "style", "textFont", "textSize", "textStyle", "threeD", "topColor", "topPattern",
    "traversalOn", "toolTip", "visible", "markerLineSize", "startAngle", "fillRule", "fillGradient",
    "strokeGradient", "editMode", "capStyle", "joinStyle", "miterLimit",
};
const char *const kEpsList[] = {
    "altId", "backColor", "backPattern", "behavior", "blendLevel", "borderColor", "borderPattern", "borderWidth",
    "bottomColor", "bottomPattern", "boundingBox", "cantSelect", "currentPage", "disabled", "focusColor",
    "focusPattern", "foreColor", "forePattern", "hiliteColor", "hilitePattern", "id", "ink", "layer", "lockLoc",
    "name", "opaque", "pageCount", "postScript", "prolog", "rect", "retainImage", "retainPostScript", "scale",
    "scaleIndependently", "shadowColor", "shadowPattern", "showBorder", "showFocusBorder", "threeD", "toolTip",
    "topColor", "topPattern", "traversalOn", "visible", "xExtent", "xOffset", "xScale", "yExtent", "yOffset",
    "xScale", "yScale",
};
const char *const kPaletteList[] = {"name", "id", "selectedColor", "rect"};
const char *const kFieldList[] = {
    "altId", "autoHilite", "autoTab", "backColor", "backPattern", "behavior", "blendLevel", "borderColor",
    "borderPattern", "borderWidth", "bottomColor", "bottomPattern", "cantSelect", "colorOverlay", "disabled",
    "dontSearch", "dontWrap", "dropShadow", "firstIndent", "fixedLineHeight", "focusColor", "focusPattern",
    "foreColor", "forePattern", "hGrid", "hiliteColor", "hilitedLines", "hilitePattern", "hScroll",
    "hScrollbar", "htmlText", "id", "ink", "innerGlow", "innerShadow", "layer", "layerMode", "listBehavior",
    "lockLoc", "lockText", "margins", "multipleHilites", "name", "noncontiguousHilites", "outerGlow", "opaque",
    "rect", "scrollbarWidth", "shadow", "shadowColor", "shadowOffset", "shadowPattern", "sharedText",
    "showBorder", "showFocusBorder", "showLines", "style", "tabStops", "textAlign", "textFont", "textHeight",
    "textSize", "textStyle", "threeD", "threeDHilite", "toggleHilites", "topColor", "topPattern", "toolTip",
    "traversalOn", "vGrid", "visible", "vScroll", "vScrollbar",
};

// A borrowed view of one of the static tables above: it owns nothing, and the names stay valid for
// the whole run of the program.
struct KXPropertyList {
    const char *const *names;
    uint32_t count;
};

// The array is taken by reference so that its length is deduced at compile time; a pointer
// parameter would lose it. kAudioClipList gives a count of 4 and kVideoClipList 7, and a name
// added to a table is counted without further change.
template <size_t N> KXPropertyList ListOf(const char *const (&names)[N])
{
    return KXPropertyList{names, uint32_t(N)};
}

// The property word's code, or 0 for a word that is none.
uint32_t PropertyCode(const char *name)
{
    // The folding is done on a copy, so altId is looked up as altid while the table keeps its
    // spelling for the array key. The cast below is needed because tolower is undefined for most
    // negative values, which a signed char can hold.
    std::string lower(name);
    for (char &c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    const KXKeywordEntry *entry = KXKeywordFind(KXrowfactor, lower.c_str());
    // A word can be in the keyword table without being a property; the type test gives 0 for it,
    // the same answer as for a word not found.
    return entry != nullptr && entry->type == KXtypeproperty ? entry->code : 0;
}

// A text property that may hold characters outside the native set: it is
// read in its UTF-16 form (*code), which is kept, under its unicode key,
// only when the text has no native form. Null for any other property.
const char *UnicodeFormKey(uint32_t *code, uint32_t type)
{
    // The code is switched in the caller's variable, so the read that follows asks for the UTF-16
    // form. The returned key is only a candidate: the caller uses it when the text can't be
    // converted to native.
    if (*code == KXpropertytooltip) {
        *code = KXpropertyunicodetooltip;
        return "unicodeToolTip";
    }
    // A stack's title and the label of other objects share this code, so the object type decides
    // which unicode key goes with it.
    if (*code == KXpropertytitle) {
        *code = KXpropertyunicodetitle;
        return type == KXobjecttypestack ? "unicodeTitle" : "unicodeLabel";
    }
    if (*code == KXpropertytext && type == KXobjecttypebutton) {
        *code = KXpropertyunicodetext;
        return "unicodeText";
    }
    return nullptr;
}

}  // namespace

// Selects the table for an object type. For a type without one the result is false and neither
// output is written, so callers must test the result before using them. The names lie in static
// storage and must not be freed.
bool KXObjectPropertyListGet(uint32_t type, const char *const **names, uint32_t *count)
{
    KXPropertyList list = {nullptr, 0};
    switch (type) {
    case KXobjecttypestack: list = ListOf(kStackList); break;
    case KXobjecttypeaudioclip: list = ListOf(kAudioClipList); break;
    case KXobjecttypevideoclip: list = ListOf(kVideoClipList); break;
    case KXobjecttypecard: list = ListOf(kCardList); break;
    case KXobjecttypegroup: list = ListOf(kGroupList); break;
    case KXobjecttypebutton: list = ListOf(kButtonList); break;
    case KXobjecttypescrollbar: list = ListOf(kScrollbarList); break;
    case KXobjecttypeplayer: list = ListOf(kPlayerList); break;
    case KXobjecttypeimage: list = ListOf(kImageList); break;
    case KXobjecttypegraphic: list = ListOf(kGraphicList); break;
    case KXobjecttypeeps: list = ListOf(kEpsList); break;
    case KXobjecttypecolorpalette: list = ListOf(kPaletteList); break;
    case KXobjecttypefield: list = ListOf(kFieldList); break;
    default: return false;
    }
    *names = list.names;
    *count = list.count;
    return true;
}

// Walks the type's table once: each name is turned into a code, read into a temporary value and
// stored under its key. A property that can't be read still gets an element, an empty one. False
// means the array couldn't be built; a type without a table gives true with an empty value.
bool KXObject::GetProperties(uint32_t part, KXWorkValue &value)
{
    value.Clear();
    const char *const *names;
    uint32_t count;
    if (!KXObjectPropertyListGet(GetType(), &names, &count))
        return true;
    KXVariableValue *array = new (std::nothrow) KXVariableValue;
    // Deleting a null pointer does nothing, so one branch serves both a failed allocation and a
    // failed MakeArray.
    if (array == nullptr || !array->MakeArray(0)) {
        delete array;
        return false;
    }
    bool clip = GetType() == KXobjecttypeaudioclip || GetType() == KXobjecttypevideoclip;
    bool made = true;
    // The counter stays raised for the whole loop, because a single read may fail without failing
    // the list. Every way out of the loop has to reach the decrement below, which is why a failed
    // store clears made instead of returning.
    KXerrorsuppression++;
    // The table is walked from its last name to its first: with a count of 4, i is 3, 2, 1 and 0
    // in the body. The decrement sits in the test because i is unsigned and i >= 0 would hold
    // forever.
    for (uint32_t i = count; made && i-- > 0;) {
        uint32_t code = PropertyCode(names[i]);
        // Outside the clips the name entry is read as the short name, while its key stays as
        // listed.
        if (code == KXpropertyname && !clip)
            code = KXpropertyshortname;
        const char *keyName = names[i];
        // This has to come before the read, since it may replace the code that the read uses.
        const char *unicodeKey = UnicodeFormKey(&code, GetType());
        // The element starts as a copy of value and is then emptied; it has to be a separate
        // object, because value itself is handed to EnsureElement on each turn.
        KXWorkValue element(value);
        element.Clear();
        // The order of the property codes counts here: those from KXpropertycustomproperties
        // upward go to GetArrayProp with a null key, those below to GetProp. A code moved across
        // that limit changes its reader.
        int status = code >= KXpropertycustomproperties ? GetArrayProp(part, code, element, nullptr, false)
                                                        : GetProp(part, code, element, false);
        // The empty-name test overrides even a successful read, so an unnamed object gives an
        // empty name. Only an element that was read is tried for conversion: a tool tip of plain
        // "Save" converts and stays under toolTip, one with characters outside the native set goes
        // under unicodeToolTip, and a failed read leaves an empty element under toolTip.
        if (status == 0 || (code == KXpropertyshortname && KXNameIsEmpty(name)))
            element.Clear();
        else if (unicodeKey != nullptr && !element.TryUnicodeToNative())
            keyName = unicodeKey;
        KXStringRef key(keyName, uint32_t(std::strlen(keyName)));
        KXVariableValue *slot = array->EnsureElement(value, key);
        made = slot != nullptr && slot->Store(element);
    }
    KXerrorsuppression--;
    // A partly filled array isn't handed out; it is deleted here, after error suppression has been
    // lowered again.
    if (!made) {
        delete array;
        return false;
    }
    // From here the array belongs to value, which is why this path doesn't delete it.
    value.SetArray(array, true);
    return true;
}
