/*
 * Builds, copies, saves and loads a scrollbar. A record holds the position and the three sizes as
 * 16-bit shares of the range. Save scales them by 65535 over the range, and Load applies the
 * inverse once the range texts are read. The start and end values themselves are not stored as
 * numbers: Load parses them from the texts. Save and Load must therefore keep the same order of
 * fields: object part, four words, texts, format words, custom property sets.
 */
#include "controls/ctl_scrollbar.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_stream.h"
#include "objects/obj_record.h"
#include "objects/obj_stack.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// A copy of a range text; none for none or when memory runs out.
char *CloneText(const char *text)
{
    char *copy = nullptr;
    if (!KXCStringClone(text, &copy))
        return nullptr;
    return copy;
}

// A value scaled into the record's 16-bit range, truncated toward zero and
// clamped so that it reads back as the nearest value the field can hold.
uint16_t ScaleToWord(double value)
{
    // Written as a negated test so that a value that is not a number gives 0 too, along with zero
    // and the negatives.
    if (!(value > 0))
        return 0;
    // Converting a double beyond the range of uint16_t is undefined in C++, so larger values stop
    // here.
    if (value >= 65535.0)
        return 65535;
    return uint16_t(value);
}

}  // namespace

// Starts with a range of 0 to 65535, a thumb and a page of 8192, about an eighth of it, and a line
// step of 512.
KXScrollbar::KXScrollbar()
    : thumbPosition(0), thumbSize(8192), lineIncrement(512), pageIncrement(8192), labelThickness(0),
      formatWidth(0), formatMaxDecimals(0), formatMinDecimals(0), startText(nullptr), endText(nullptr),
      startValue(0), endValue(65535), hoverPart(0), embedded(false), ownerControl(nullptr)
{
    rect.width = 20;
    rect.height = 20;
    flags |= KXobjectflagtraversal;
}

// The range texts are cloned because each scrollbar frees its own in the destructor. The hover
// part, the embedded mark and the owner are not taken over, so a copy stands alone until an owner
// claims it.
KXScrollbar::KXScrollbar(const KXScrollbar &source)
    : KXControl(source), thumbPosition(source.thumbPosition), thumbSize(source.thumbSize),
      lineIncrement(source.lineIncrement), pageIncrement(source.pageIncrement),
      labelThickness(source.labelThickness), formatWidth(source.formatWidth),
      formatMaxDecimals(source.formatMaxDecimals), formatMinDecimals(source.formatMinDecimals),
      startText(CloneText(source.startText)), endText(CloneText(source.endText)),
      startValue(source.startValue), endValue(source.endValue), hoverPart(0), embedded(false),
      ownerControl(nullptr)
{
}

KXScrollbar::~KXScrollbar()
{
    KXCStringFree(startText);
    KXCStringFree(endText);
}

KXControl *KXScrollbar::Clone(bool, uint32_t, bool)
{
    // Gives null when there is no memory for the object. The arguments play no part.
    return new (std::nothrow) KXScrollbar(*this);
}

int KXScrollbar::Save(KXStream *stream, uint32_t part, bool extended)
{
    // Load begins at the object part, so whoever reads the record must have consumed this tag
    // first.
    int status = KXStreamWriteUInt8(KXrecordtagscrollbar, stream);
    if (status == KX_STREAM_DONE)
        status = KXObject::Save(stream, part, extended);
    if (status != KX_STREAM_DONE || (flags & KXscrollbarflagvaluesset) == 0)
        return status == KX_STREAM_DONE ? SaveCustomPropertySets(stream) : status;
    // The sizes are scaled by the range's magnitude, so that a descending
    // range keeps them positive; the position is measured from the start
    // toward the end and so is never negative inside the range.
    double k = endValue != startValue ? 65535.0 / (endValue - startValue) : 0;
    double magnitude = std::fabs(k);
    // For a range of 0 to 100, k is 655.35 and a position of 25 is stored as 16383. For 100 to 0,
    // k is -655.35 and a position of 75 gives (75 - 100) * -655.35, again 16383. An empty range
    // has k = 0 and stores four zeros.
    for (double value : {(thumbPosition - startValue) * k, thumbSize * magnitude, lineIncrement * magnitude,
                         pageIncrement * magnitude})
        if (status == KX_STREAM_DONE)
            status = KXStreamWriteUInt16(ScaleToWord(value), stream);
    if (status == KX_STREAM_DONE && (flags & KXscrollbarflagcustomrange) != 0) {
        status = KXStreamWriteCString(startText, stream, 2);
        if (status == KX_STREAM_DONE)
            status = KXStreamWriteCString(endText, stream, 2);
        for (uint16_t word : {formatWidth, formatMaxDecimals, formatMinDecimals})
            if (status == KX_STREAM_DONE)
                status = KXStreamWriteUInt16(word, stream);
    }
    if (status == KX_STREAM_DONE)
        status = SaveCustomPropertySets(stream);
    return status;
}

// The old text is freed only after the read succeeded, so a failed read leaves text and value as
// they were. The string read then belongs to the scrollbar.
int KXScrollbar::LoadRangeText(KXStream *stream, char **text, double *value)
{
    char *read = nullptr;
    int status = KXStreamReadCString(&read, stream, 2);
    if (status != KX_STREAM_DONE)
        return status;
    KXCStringFree(*text);
    *text = read;
    if (read != nullptr) {
        // strtod takes the leading number, so "10 cm" gives 10 and a text with no number gives 0.
        // An infinity or a NaN keeps the earlier value.
        double number = std::strtod(read, nullptr);
        if (std::isfinite(number))
            *value = number;
    }
    return KX_STREAM_DONE;
}

int KXScrollbar::Load(KXStream *stream, const char *version)
{
    int status = KXObject::Load(stream, version);
    if (status != KX_STREAM_DONE)
        return status;
    if ((flags & KXscrollbarflagvaluesset) != 0) {
        uint16_t words[4];
        for (uint16_t &word : words)
            if (status == KX_STREAM_DONE)
                status = KXStreamReadUInt16(&word, stream);
        if (status != KX_STREAM_DONE)
            return status;
        // Without a custom range the words are used as they are, which fits the constructor's
        // range of 0 to 65535.
        thumbPosition = words[0];
        thumbSize = words[1];
        lineIncrement = words[2];
        pageIncrement = words[3];
        if ((flags & KXscrollbarflagcustomrange) != 0) {
            status = LoadRangeText(stream, &startText, &startValue);
            if (status == KX_STREAM_DONE)
                status = LoadRangeText(stream, &endText, &endValue);
            if (status != KX_STREAM_DONE)
                return status;
            double l = (endValue - startValue) / 65535.0;
            double magnitude = std::fabs(l);
            // thumbPosition still holds the raw word here. With a range of 0 to 100, 16383 comes
            // back as about 24.999, since Save cut off the fraction.
            thumbPosition = startValue + l * thumbPosition;
            thumbSize *= magnitude;
            lineIncrement *= magnitude;
            pageIncrement *= magnitude;
            for (uint16_t *word : {&formatWidth, &formatMaxDecimals, &formatMinDecimals})
                if (status == KX_STREAM_DONE)
                    status = KXStreamReadUInt16(word, stream);
            if (status != KX_STREAM_DONE)
                return status;
        }
    }
    // For records up to version 2.0 the rectangle is shrunk after loading, by the focus border
    // and, for a horizontal bar with a value label, by 4 more. The orientation is taken from the
    // loaded flags, not from the rectangle's shape.
    if (KXVersionCompare(version, "2.0") <= 0) {
        if ((flags & KXobjectflagtraversal) != 0)
            rect = KXRectangleInset(rect, KXfocusborderwidth);
        if ((flags & KXscrollbarflagshowvalue) != 0 && (flags & KXscrollbarflagorientation) == 1)
            rect = KXRectangleInset(rect, 4);
    }
    return LoadCustomPropertySets(stream);
}
