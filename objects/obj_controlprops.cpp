// The properties every control answers itself: tooltips, margins and the
// layer mode; the rest as every object.
#include "objects/obj_controlprops.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_number.h"
#include "media/med_effects.h"
#include "objects/obj_control.h"
#include "objects/obj_group.h"
#include "objects/obj_properties.h"
#include "objects/obj_tooltip.h"
#include "script/scr_workvalue.h"

#include <cstring>
#include <new>

namespace {

// Indexed by the layer mode's number, both when GetProp names a mode and when SetProp looks one
// up, so the order here has to follow the mode constants, with "container" last.
const char *const kLayerModes[] = {"static", "dynamic", "scrolling", "container"};

// A margin value: a whole number within 16 bits.
bool KXMarginValue(const KXStringRef &text, int16_t *out)
{
    int32_t v;
    // The range is tested before the cast below, which would otherwise wrap: 40000 would come out
    // as -25536. On failure *out is left untouched.
    if (!KXTextToInt32(text, &v) || v < -32768 || v > 32767)
        return false;
    *out = int16_t(v);
    return true;
}

}  // namespace

// The conversion runs on a copy, so the caller's value keeps its own encoding. Each failure
// returns before *slot is touched, so the old string stays in place.
bool KXPropertyStoreUtf8(KXWorkValue &value, bool unicode, char **slot)
{
    KXWorkValue converted(value);
    converted.Detach();
    if (!(unicode ? converted.ConvertEncoding(false, false) : converted.NativeToUtf8()))
        return false;
    KXStringRef utf8 = converted.GetText();
    char *copy = nullptr;
    // An empty text skips the clone and leaves copy null; GetProp reads a null tooltip as "".
    if (utf8.length != 0 && !KXCStringCloneSubstring(utf8.data, utf8.length, &copy))
        return false;
    KXCStringFree(*slot);
    *slot = copy;
    return true;
}

// Walks the tree depth first: a group's own line comes before those of its children. Since first
// is passed by reference through the recursion, one flag serves the whole list.
void KXControlListAppend(KXObject *control, bool names, bool nested, uint32_t part, KXWorkValue &value,
                         bool &first)
{
    KXWorkValue line(value);
    // A control that can't give its name or id adds no line, but the children of such a group are
    // still listed.
    if (control->GetNameProperty(names ? KXpropertyshortname : KXpropertyshortid, line, part)) {
        value.Concat(line.GetText(), KXdelimiterlinefeed, first);
        first = false;
    }
    if (!nested || control->GetType() != KXobjecttypegroup)
        return;
    // Children are called with nested set, so groups inside groups are followed to any depth.
    KXListNodeEach(static_cast<KXGroup *>(control)->GetChildren(),
                   [&](KXControl *child) { KXControlListAppend(child, names, true, part, value, first); });
}

bool KXLabelReplace(char **label, uint16_t *length, uint8_t *fontFlags, const KXStringRef &text, bool unicode,
                    bool *changed)
{
    *changed = false;
    bool heldUnicode = (*fontFlags & KXobjectfontunicodemark) != 0;
    // The form counts as well as the bytes: the same bytes held in the other form are a different
    // label. The length test first keeps memcmp away from a label that may be null.
    if (unicode == heldUnicode && text.length == *length &&
        (text.length == 0 || std::memcmp(text.data, *label, text.length) == 0))
        return true;
    // The length is stored in 16 bits, and UTF-16 needs an even number of bytes, so the longest
    // label is 65535 bytes native and 65534 in UTF-16.
    if (text.length > 0xFFFF || (unicode && text.length % 2 != 0))
        return false;
    char *copy = nullptr;
    if (text.length != 0) {
        // Two bytes more than the text, enough for a terminator in either form; the stored length
        // leaves them out.
        copy = new (std::nothrow) char[text.length + 2];
        if (copy == nullptr)
            return false;
        std::memcpy(copy, text.data, text.length);
        copy[text.length] = copy[text.length + 1] = '\0';
    }
    // The old label goes only once the copy is complete, so running out of memory leaves label,
    // length and mark as they were.
    delete[] *label;
    *label = copy;
    *length = uint16_t(text.length);
    // With no label there are no bytes to describe, and the mark stays as it was.
    if (copy != nullptr)
        *fontFlags = unicode ? uint8_t(*fontFlags | KXobjectfontunicodemark)
                             : uint8_t(*fontFlags & ~KXobjectfontunicodemark);
    *changed = true;
    return true;
}

// Answers 1 on success and 0 on failure. Among the properties handled here, effective matters only
// to the layer mode.
int KXControl::GetProp(uint32_t part, uint32_t property, KXWorkValue &value, bool effective)
{
    switch (property) {
    case KXpropertytooltip:
        return value.CopyCString(toolTip != nullptr ? toolTip : "") && value.Utf8ToNative() ? 1 : 0;
    case KXpropertyunicodetooltip:
        return value.CopyCString(toolTip != nullptr ? toolTip : "") && value.ConvertEncoding(false, true) ? 1 : 0;
    case KXpropertymargins:
        // Four equal margins read as one number, say 8; otherwise as left, top, right, bottom, say
        // 8,4,8,2. SetProp accepts both forms in the same order, so a value read can be set again.
        if (leftMargin == rightMargin && leftMargin == topMargin && leftMargin == bottomMargin)
            value.SetInteger(leftMargin);
        else if (!value.Format("%d,%d,%d,%d", leftMargin, topMargin, rightMargin, bottomMargin))
            return 0;
        return 1;
    case KXpropertyleftmargin:
        value.SetInteger(leftMargin);
        return 1;
    case KXpropertyrightmargin:
        value.SetInteger(rightMargin);
        return 1;
    case KXpropertytopmargin:
        value.SetInteger(topMargin);
        return 1;
    case KXpropertybottommargin:
        value.SetInteger(bottomMargin);
        return 1;
    case KXpropertylayermode: {
        // layerMode holds more than the set mode, hence the mask; the effective mode is worked out
        // afresh.
        uint32_t mode = effective ? ComputeLayerMode(true) : layerMode & KXlayermodemask;
        // A number beyond the table reads as its first entry, "static".
        value.SetStaticCString(kLayerModes[mode <= KXlayermodecontainer ? mode : 0]);
        return 1;
    }
    default:
        return KXObject::GetProp(part, property, value, effective);
    }
}

int KXControl::SetProp(uint32_t part, uint32_t property, KXWorkValue &value)
{
    KXStringRef text = value.GetText();
    switch (property) {
    case KXpropertyshowborder:
    case KXpropertyopaque:
    case KXpropertyshadow:
    case KXpropertyfilled:
    case KXpropertyink:
    case KXpropertyshowfocusborder: {
        int status = KXObject::SetProp(part, property, value);
        // Only a value KXObject accepted marks the layer as changed.
        if (status != 0)
            layerChange |= KXlayerchanged;
        return status;
    }
    case KXpropertytooltip:
    case KXpropertyunicodetooltip: {
        // A tip on show for this control shows the new text.
        bool showing = KXtooltip != nullptr && KXmousecontrol == this && toolTip != nullptr &&
                       KXtooltip->GetText() != nullptr && std::strcmp(KXtooltip->GetText(), toolTip) == 0;
        // Whether the tip is showing must be settled before this call, which frees the old text
        // that the test compares with.
        if (!KXPropertyStoreUtf8(value, property == KXpropertyunicodetooltip, &toolTip))
            return 0;
        if (showing)
            KXtooltip->SetText(toolTip);
        return 1;
    }
    case KXpropertymargins: {
        int16_t one;
        int32_t l, t, r, b;
        if (KXMarginValue(text, &one)) {
            // One number sets all four sides; only when the text is not a single valid margin is
            // it tried as four.
            leftMargin = rightMargin = topMargin = bottomMargin = one;
        } else if (KXTextToInt32Quad(text, &l, &t, &r, &b) && l >= -32768 && l <= 32767 && t >= -32768 &&
                   t <= 32767 && r >= -32768 && r <= 32767 && b >= -32768 && b <= 32767) {
            // Nothing is stored until all four numbers pass, so "4,4,4,40000" leaves every margin
            // as it was.
            leftMargin = int16_t(l);
            topMargin = int16_t(t);
            rightMargin = int16_t(r);
            bottomMargin = int16_t(b);
        } else {
            return KXPropertyFail(KXerrorpropertymargins, text) ? 1 : 0;
        }
        return 1;
    }
    case KXpropertyleftmargin:
    case KXpropertyrightmargin:
    case KXpropertytopmargin:
    case KXpropertybottommargin: {
        int16_t margin;
        if (!KXMarginValue(text, &margin))
            return KXPropertyFail(KXerrorpropertymargins, text) ? 1 : 0;
        // The case labels let only four properties in, so the last branch can only be the bottom
        // margin.
        int16_t *slot = property == KXpropertyleftmargin    ? &leftMargin
                        : property == KXpropertyrightmargin ? &rightMargin
                        : property == KXpropertytopmargin   ? &topMargin
                                                            : &bottomMargin;
        *slot = margin;
        return 1;
    }
    case KXpropertylayermode: {
        // "container" is only ever an effective mode.
        for (uint8_t mode = KXlayermodestatic; mode < KXlayermodecontainer; mode++) {
            if (KXStringRef(kLayerModes[mode], uint32_t(std::strlen(kLayerModes[mode]))).EqualsNoCase(text)) {
                // Setting the mode already stored succeeds without going through
                // SetRecordLayerMode.
                if ((layerMode & KXlayermodemask) != mode)
                    SetRecordLayerMode(mode);
                return 1;
            }
        }
        // Unknown names end here, and so does "container", which the loop stops short of.
        return KXPropertyFail(KXerrorpropertylayermode, text) ? 1 : 0;
    }
    default:
        return KXObject::SetProp(part, property, value);
    }
}

// ---- bitmap effects ------------------------------------------------------------------------

static bool KXPropertyIsEffect(uint32_t property)
{
    // Effect properties have consecutive codes, one for each kind; the upper bound itself is
    // already outside.
    return property >= KXeffectfirstproperty && property < KXeffectfirstproperty + KXeffectkindcount;
}

int KXControl::GetArrayProp(uint32_t part, uint32_t property, KXWorkValue &value, KXName *key, bool effective)
{
    if (!KXPropertyIsEffect(property))
        return KXObject::GetArrayProp(part, property, value, key, effective);
    return KXBitmapEffectsGetProp(effects, property, value, key) ? 1 : 0;
}

int KXControl::SetArrayProp(uint32_t part, uint32_t property, KXWorkValue &value, KXName *key)
{
    if (!KXPropertyIsEffect(property))
        return KXObject::SetArrayProp(part, property, value, key);
    bool changed = false;
    if (!KXBitmapEffectsSetProp(&effects, property, value, key, &changed))
        return 0;
    // Setting an effect to what it already was succeeds but leaves the layer unmarked.
    if (changed)
        layerChange |= KXlayerchanged;
    return 1;
}
