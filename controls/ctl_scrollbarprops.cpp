// The scrollbar's own properties: its style, the thumb's position and
// size, the increments, the range with the texts it was given, the number
// format of the values it reports and whether a scale shows its value.
#include "controls/ctl_scrollbar.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_number.h"
#include "objects/obj_properties.h"
#include "objects/runtime/rt_names.h"
#include "script/scr_workvalue.h"

#include <cmath>
#include <cstring>

namespace {

enum : uint32_t {
    kPropertyNumberFormat = 16,
    kPropertyThumbSize = 535,
    kPropertyThumbPosition = 536,
    kPropertyLineInc = 537,
    kPropertyPageInc = 538,
    kPropertyOrientation = 539,
    kPropertyStartValue = 540,
    kPropertyEndValue = 541,
    kPropertyShowValue = 542,
};

// Paired with a start of 0, this end makes the range that SetRangeProp hands to ResetRange instead
// of keeping as a custom one.
const double kDefaultEnd = 65535;

// A finite number from a property's text.
bool KXPropertyNumber(const KXStringRef &text, double *value)
{
    // Infinities and NaN are refused as well as plain bad text. A NaN would differ from itself, so
    // the "has it changed" test on the thumb size would pass each time it was set.
    return KXTextToDouble(text, false, value) && std::isfinite(*value);
}

}  // namespace

// Answers 1 when the value was set and 0 when copying a text into it failed. Properties that are
// not listed here go on to KXControl.
int KXScrollbar::GetProp(uint32_t part, uint32_t property, KXWorkValue &value, bool effective)
{
    switch (property) {
    case KXpropertystyle:
        return value.CopyCString(IsScale() ? "scale" : IsProgress() ? "progress" : "scrollbar") ? 1 : 0;
    case kPropertyThumbSize:
        value.SetNumber(thumbSize);
        return 1;
    case kPropertyThumbPosition:
        value.SetNumber(thumbPosition);
        return 1;
    case kPropertyLineInc:
        value.SetNumber(lineIncrement);
        return 1;
    case kPropertyPageInc:
        value.SetNumber(pageIncrement);
        return 1;
    case kPropertyOrientation:
        return value.CopyCString(IsHorizontal() ? "horizontal" : "vertical") ? 1 : 0;
    case kPropertyStartValue:
    case kPropertyEndValue: {
        bool start = property == kPropertyStartValue;
        // An end that was set as text reads back exactly as given: "007" stays "007", not 7. The
        // number is the fallback while no text is kept.
        const char *text = start ? startText : endText;
        if (text != nullptr)
            return value.CopyCString(text) ? 1 : 0;
        value.SetNumber(start ? startValue : endValue);
        return 1;
    }
    case kPropertyNumberFormat:
        KXNumberFormatToText(value, formatWidth, formatMaxDecimals, formatMinDecimals);
        return 1;
    case kPropertyShowValue:
        value.SetBoolean((flags & KXscrollbarflagshowvalue) != 0);
        return 1;
    default:
        return KXControl::GetProp(part, property, value, effective);
    }
}

// Sets one end of the range. The number is used for calculation, the text is kept for GetProp, and
// the thumb is moved again at its present position so that MoveThumb runs with the new range.
int KXScrollbar::SetRangeProp(bool start, const KXStringRef &text)
{
    // Empty text is no error: it asks for ResetRange, whichever end was named.
    if (text.length == 0) {
        ResetRange();
        MoveThumb(thumbPosition, KXnamescrollbardrag);
        return 1;
    }
    double number;
    if (!KXPropertyNumber(text, &number))
        return KXPropertyFail(KXerrorpropertynumber, text) ? 1 : 0;
    (start ? startValue : endValue) = number;
    // Tested after the new number is stored, so it sees the pair as it will stand. With the end at
    // 65535, setting the start to "0" lands here and the text "0" is not kept.
    if (startValue == 0 && endValue == kDefaultEnd) {
        ResetRange();
    } else {
        char *copy = nullptr;
        if (!KXCStringCloneSubstring(text.data, text.length, &copy))
            return 0;
        // The slot owns its text, so the old one is freed here, after its replacement has been
        // made.
        char *&slot = start ? startText : endText;
        KXCStringFree(slot);
        slot = copy;
        flags |= KXscrollbarflagcustomrange;
    }
    MoveThumb(thumbPosition, KXnamescrollbardrag);
    return 1;
}

// The four plain numbers are parsed before the switch, so a bad text is reported before anything
// has changed. Cases that break out share the tail, which marks the values as set and refreshes
// the label. A range text that was refused also gets there, as its answer is just carried in
// status.
int KXScrollbar::SetProp(uint32_t part, uint32_t property, KXWorkValue &value)
{
    KXStringRef text = value.GetText();
    double number = 0;
    bool numeric = property == kPropertyThumbSize || property == kPropertyThumbPosition ||
                   property == kPropertyLineInc || property == kPropertyPageInc;
    if (numeric && !KXPropertyNumber(text, &number))
        return KXPropertyFail(KXerrorpropertynumber, text) ? 1 : 0;
    int status = 1;
    switch (property) {
    case KXpropertystyle: {
        // The match is exact, case included. Other texts, "scrollbar" or "Scale" for instance,
        // clear both flags. Showing the value belongs to scales, so leaving that style drops it
        // too.
        bool scale = text.length == 5 && std::memcmp(text.data, "scale", 5) == 0;
        bool progress = text.length == 8 && std::memcmp(text.data, "progress", 8) == 0;
        SetFlag(KXscrollbarflagscale, scale);
        SetFlag(KXscrollbarflagprogress, progress);
        if (!scale)
            flags &= ~KXscrollbarflagshowvalue;
        break;
    }
    case kPropertyThumbSize:
        // A new thumb size also replaces both increments: 8192 gives a page of 8192 and a line of
        // 512. Setting the same size again leaves increments that were set separately alone.
        if (number != thumbSize) {
            thumbSize = number;
            MoveThumb(thumbPosition, KXnamescrollbardrag);
            pageIncrement = thumbSize;
            lineIncrement = thumbSize / 16;
        }
        break;
    case kPropertyThumbPosition:
        MoveThumb(number, KXnamescrollbardrag);
        break;
    // The sign given is dropped and the range's direction supplies it: in a range from 100 to 0,
    // both "5" and "-5" store -5. The direction is read at this moment, so the range should be set
    // before the increments.
    case kPropertyLineInc:
    case kPropertyPageInc:
        (property == kPropertyLineInc ? lineIncrement : pageIncrement) =
            endValue > startValue ? std::fabs(number) : -std::fabs(number);
        break;
    case kPropertyStartValue:
    case kPropertyEndValue:
        status = SetRangeProp(property == kPropertyStartValue, text);
        break;
    case kPropertyNumberFormat: {
        uint16_t width, maximum, minimum;
        KXNumberFormatParse(text, &width, &maximum, &minimum);
        // A changed format raises the same flag as a custom range, even though both ends stay as
        // they were.
        if (width != formatWidth || maximum != formatMaxDecimals || minimum != formatMinDecimals)
            flags |= KXscrollbarflagcustomrange;
        formatWidth = width;
        formatMaxDecimals = maximum;
        formatMinDecimals = minimum;
        break;
    }
    case kPropertyShowValue: {
        bool on;
        if (!KXTextToBool(text, &on))
            return KXPropertyFail(KXerrorpropertyflag, text) ? 1 : 0;
        // Asking a bar that is not a scale to show its value succeeds but stores off, which keeps
        // the rule set by the style case.
        SetFlag(KXscrollbarflagshowvalue, on && IsScale());
        break;
    }
    default:
        return KXControl::SetProp(part, property, value);
    }
    flags |= KXscrollbarflagvaluesset;
    if (openCount != 0)
        UpdateLabelWidth();
    return status;
}
