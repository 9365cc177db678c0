// Measuring runs and filling layout lines.
#include "text/layout/txt_linelayout.h"

#include "graphics/library/gfx_text.h"
#include "objects/obj_object.h"
#include "text/formats/txt_exportwalk.h"
#include "text/layout/txt_breakrules.h"
#include "text/model/txt_paragraph.h"
#include "text/model/txt_textrun.h"
#include "text/model/txt_textstyle.h"
#include "text/txt_field.h"
#include "text/txt_font.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

namespace {

const KXGfxTransform kIdentity = {1, 0, 0, 1, 0, 0};
// The tab interval used when no space can be measured, because the field is closed or has no font.
const uint16_t kClosedTabStop = 64;

// The run holding the byte at the index, passing over empty runs.
KXTextRun *RunAt(KXParagraph *paragraph, uint32_t index)
{
    KXTextRun *runs = paragraph->GetRuns();
    return runs != nullptr ? runs->FindRunAt(index) : nullptr;
}

// The character at a byte index; -1 past the end.
int32_t CharAt(KXParagraph *paragraph, uint32_t index)
{
    KXTextRun *runs = paragraph->GetRuns();
    return runs != nullptr && index < paragraph->GetLength() ? runs->GetCharAt(index) : -1;
}

// Bytes of the character at the index (at least 1).
uint16_t CharSize(KXParagraph *paragraph, uint16_t index)
{
    // Without a run it still answers 1, so that loops stepping by it move on.
    KXTextRun *run = RunAt(paragraph, index);
    return run != nullptr ? run->NextCharSize(index) : 1;
}

bool IsTab(int32_t c)
{
    return c == '\t';
}

// What text of a font gives its line: four thirds of the font's ascent
// less its descent above the baseline, the descent below, both moved down
// by the shift; nothing without a font.
void FontLineMetrics(KXFont *font, int16_t shift, uint16_t *ascent, uint16_t *descent)
{
    *ascent = *descent = 0;
    if (font == nullptr)
        return;
    // With ascent 12, descent 3 and no shift, this gives 16 - 0 - 3 = 13 above the baseline and 3
    // below. A shift of 4 gives 9 and 7: the sum stays 16 until one side is clamped at 0.
    int32_t above = 4 * KXFontGetAscent(font) / 3 - shift - KXFontGetDescent(font);
    *ascent = uint16_t(std::clamp<int32_t>(above, 0, 0xFFFF));
    *descent = uint16_t(std::clamp<int32_t>(KXFontGetDescent(font) + shift, 0, 0xFFFF));
}

// The image an image run shows once its source is resolved; none for
// other runs, which measure as text.
const KXObject *RunImage(const KXTextRun *run)
{
    return run->attributes != nullptr ? run->attributes->image : nullptr;
}

}  // namespace

// ---- measuring -----------------------------------------------------------------------------

KXLayoutMeasure::KXLayoutMeasure(KXField *field)
    : field(field), defaultName(nullptr), defaultSize(0), defaultStyle(KXtextstyleplain), defaultStop(0)
{
    // The field's text defaults are read once, here, so a measure does not see later changes to
    // them. A size of 0 becomes 12, and a name that can't be made leaves no default font.
    KXFieldTextDefaults defaults;
    KXFieldTextFontRead(field, defaults);
    if (!KXNameCreate(defaults.font.c_str(), &defaultName))
        defaultName = nullptr;
    defaultSize = defaults.size != 0 ? defaults.size : 12;
    defaultStyle = defaults.style != 0 ? defaults.style : KXtextstyleplain;
}

// Fonts handed out by Lookup are borrowed from this list. Whoever keeps one beyond the measure's
// life must retain it, as the flow cache does.
KXLayoutMeasure::~KXLayoutMeasure()
{
    for (Entry &entry : fonts) {
        KXFontRelease(entry.font);
        KXNameRelease(entry.name);
    }
    if (defaultName != nullptr)
        KXNameRelease(defaultName);
}

KXFont *KXLayoutMeasure::Lookup(KXName *name, uint16_t size, uint16_t style)
{
    if (name == nullptr)
        return nullptr;
    // Names are matched by their key, with size and style. A font that could not be made is not
    // recorded, so the next call tries again.
    for (const Entry &entry : fonts)
        if (entry.name->key == name->key && entry.size == size && entry.style == style)
            return entry.font;
    KXFont *font = nullptr;
    if (!KXFontCreateForStyle(name, style, size, &font))
        return nullptr;
    fonts.push_back(Entry{KXNameRetain(name), size, style, font});
    return font;
}

const KXObject *KXLayoutMeasure::ImageOf(KXTextRun *run)
{
    // A run flagged with an image source is resolved through the field; without a field, only an
    // image already attached to the run counts.
    if ((run->flags & KXrunflagimagesource) != 0 && field != nullptr)
        return field->ResolveRunImage(run);
    return RunImage(run);
}

KXFont *KXLayoutMeasure::DefaultFont()
{
    return Lookup(defaultName, defaultSize, defaultStyle);
}

KXFont *KXLayoutMeasure::FontOf(KXTextRun *run)
{
    // The field's defaults go in as starting values, and stay wherever the run's getters leave
    // them alone.
    KXName *name = defaultName;
    uint16_t size = defaultSize, style = defaultStyle;
    run->GetTextFont(&name);
    run->GetTextSize(&size);
    run->GetTextStyle(&style);
    return Lookup(name, size, style);
}

uint16_t KXLayoutMeasure::GetAscent(KXTextRun *run)
{
    uint16_t ascent = 0, descent = 0;
    int16_t shift = 0;
    run->GetTextShift(&shift);
    // An image 20 high with no shift gives 22; with a shift of 5 it gives 17, and GetDescent gives
    // the other 5.
    if (const KXObject *image = ImageOf(run))
        return uint16_t(std::clamp<int32_t>(int32_t(image->rect.height) - shift + 2, 0, 0xFFFF));
    FontLineMetrics(FontOf(run), shift, &ascent, &descent);
    return ascent;
}

uint16_t KXLayoutMeasure::GetDescent(KXTextRun *run)
{
    uint16_t ascent = 0, descent = 0;
    int16_t shift = 0;
    run->GetTextShift(&shift);
    if (ImageOf(run) != nullptr)
        return uint16_t(std::max<int32_t>(shift, 0));
    FontLineMetrics(FontOf(run), shift, &ascent, &descent);
    return descent;
}

uint16_t KXLayoutMeasure::GetDefaultTabStop()
{
    // Zero means not worked out yet. The result is never zero: a space 4 wide gives 32, and an
    // unmeasurable one gives the fixed interval.
    if (defaultStop != 0)
        return defaultStop;
    KXFont *font = field != nullptr && field->openCount != 0 ? DefaultFont() : nullptr;
    int32_t space = font != nullptr ? KXFontMeasureText(font, " ", 1, false, kIdentity) : 0;
    defaultStop = space > 0 ? uint16_t(std::min<int32_t>(8 * space, 0xFFFF)) : kClosedTabStop;
    return defaultStop;
}

// Returns the distance from x to the tab's target. x must be counted from the start of the line,
// since the stops are; tabOffset is the tab's byte index in the paragraph and matters only for
// columns.
float KXLayoutMeasure::GetTabAdvance(KXParagraph *paragraph, float x, uint16_t tabOffset)
{
    uint16_t count = 0;
    bool columns = false;
    const uint16_t *stops = paragraph->GetEffectiveTabStops(&count, &columns);
    uint16_t single = 0;
    if (stops == nullptr || count == 0) {
        single = GetDefaultTabStop();
        stops = &single;
        count = 1;
    }
    float last = stops[count - 1];
    // Past the last stop, the gap between the last two repeats: stops at 50 and 120 go on at 190
    // and 260. A single stop repeats at its own distance.
    float interval = count > 1 ? last - stops[count - 2] : last;
    float target;
    if (columns) {
        // The n-th tab of the paragraph goes to the n-th stop.
        uint32_t n = 0;
        const uint8_t *text = paragraph->GetText();
        // Counts the tabs before this one from the start of the paragraph, not of the line, so
        // wrapping does not change a tab's column. The walk goes by characters, so that a byte
        // inside a wider character is not taken for a tab.
        for (uint16_t at = 0; at < tabOffset;) {
            KXTextRun *run = RunAt(paragraph, at);
            if (run == nullptr)
                break;
            if ((run->flags & KXrunflaghastab) != 0 && run->IsChar(text + at, '\t'))
                n++;
            at = uint16_t(at + run->NextCharSize(at));
        }
        // With stops 50 and 120, the tab numbered 2 (counting from 0) goes to 70 * (2 - 2 + 1) +
        // 120 = 190.
        target = n < count ? float(stops[n]) : interval * float(n - count + 1) + last;
    } else {
        target = -1;
        for (uint16_t i = 0; i < count; i++) {
            // Strictly greater, so text standing exactly on a stop moves to the next one.
            if (float(stops[i]) > x) {
                target = stops[i];
                break;
            }
        }
        if (target < 0) {
            int32_t step = int32_t(interval);
            // With stops 50 and 120 and x at 130, this is 120 + 70 * (10 / 70 + 1) = 190, the
            // division being in integers. Two equal last stops make the step 0, which must not
            // reach the division.
            target = step == 0 ? std::trunc(x)
                               : last + float(step) * float((int32_t(std::ceil(x)) - int32_t(last)) / step + 1);
        }
    }
    // A tab whose target is x itself still advances by 1, so it keeps some width.
    return target == x ? 1.0f : target - x;
}

float KXLayoutMeasure::MeasureRun(KXTextRun *run, float x, uint16_t from, uint16_t to)
{
    KXParagraph *paragraph = run->paragraph;
    const uint8_t *text = paragraph->GetText();
    uint16_t unit = run->GetUnitSize();
    // A vertical tab (11) ending the range takes no width. The first test keeps the read from
    // going before the range.
    if (to >= from + unit && run->IsChar(text + to - unit, 11))
        to = uint16_t(to - unit);
    if (to <= from)
        return 0;
    // Any non-empty part of an image run measures as the whole image. The check comes after the
    // empty range has returned 0.
    if (const KXObject *image = ImageOf(run))
        return float(image->rect.width);
    KXFont *font = FontOf(run);
    if (font == nullptr)
        return 0;
    float width = 0;
    uint16_t piece = from;
    // Text between tabs is measured in one call per stretch, and each tab is measured from where
    // the text before it ended, since its width depends on that position. What follows the last
    // tab is added at the return.
    for (uint16_t at = from; at < to; at = uint16_t(at + unit)) {
        if (!run->IsChar(text + at, '\t'))
            continue;
        width += KXFontMeasureTextExact(font, text + piece, at - piece, run->IsUnicode(), kIdentity);
        width += GetTabAdvance(paragraph, x + width, at);
        piece = uint16_t(at + unit);
    }
    return width + KXFontMeasureTextExact(font, text + piece, to - piece, run->IsUnicode(), kIdentity);
}

float KXLayoutMeasure::MeasureSpan(KXParagraph *paragraph, float x, uint16_t from, uint16_t to)
{
    float width = 0;
    while (from < to) {
        KXTextRun *run = RunAt(paragraph, from);
        if (run == nullptr)
            break;
        uint16_t stop = uint16_t(std::min<uint32_t>(run->GetEnd(), to));
        // Each run starts where the widths before it end, so that its tabs reach the right stops.
        width += MeasureRun(run, x + width, from, stop);
        from = stop;
    }
    return width;
}

// ---- lines ---------------------------------------------------------------------------------

uint16_t KXLayoutLine::Fit(KXLayoutMeasure &measure, uint16_t from, float available)
{
    uint16_t length = paragraph->GetLength();
    float x = 0;
    // Stays false until something fits, so the first segment is taken even when it is too wide.
    // Without that, a word wider than the line would take no character and the flow would never
    // end.
    bool fitted = false;
    uint16_t candidate = from;
    uint16_t at = from;
    while (at < length) {
        // One segment: a tab alone, else up to the next break opportunity.
        uint16_t segmentEnd = uint16_t(at + CharSize(paragraph, at));
        float next;
        if (IsTab(CharAt(paragraph, at))) {
            next = std::floor(x) + measure.GetTabAdvance(paragraph, std::floor(x), at);
        } else {
            int32_t previous = CharAt(paragraph, at);
            // Grows the segment until a tab or a place where the break rules allow a break between
            // two neighbouring characters.
            while (segmentEnd < length) {
                int32_t c = CharAt(paragraph, segmentEnd);
                if (IsTab(c) || KXUnicodeCanBreakLine(c, previous))
                    break;
                previous = c;
                segmentEnd = uint16_t(segmentEnd + CharSize(paragraph, segmentEnd));
            }
            next = x + measure.MeasureSpan(paragraph, x, at, segmentEnd);
        }
        if (fitted && next > available)
            break;
        x = next;
        candidate = segmentEnd;
        at = segmentEnd;
        if (x <= available)
            fitted = true;
        if (x >= available)
            break;
    }
    // Blanks after the break stay on the line.
    const uint8_t *text = paragraph->GetText();
    // These blanks are not tested against the available width, but Finish measures them, so the
    // line's width may exceed it.
    while (candidate < length) {
        KXTextRun *run = RunAt(paragraph, candidate);
        if (run == nullptr || !run->IsBlankAt(text + candidate))
            break;
        candidate = uint16_t(candidate + run->NextCharSize(candidate));
    }
    // A vertical tab ends the line right after it.
    for (uint16_t scan = from; scan < candidate;) {
        uint16_t size = CharSize(paragraph, scan);
        if (CharAt(paragraph, scan) == 11) {
            // Segments are gathered without looking for vertical tabs, so the fitted text is
            // scanned from its start and cut after the first one, which stays on this line.
            candidate = uint16_t(scan + size);
            break;
        }
        scan = uint16_t(scan + size);
    }
    Finish(measure, from, candidate);
    return candidate;
}

// Takes the rest of the paragraph as one line, whatever its width; vertical tabs do not end it.
// Starting at the paragraph's length makes an empty line.
void KXLayoutLine::FitAll(KXLayoutMeasure &measure, uint16_t from)
{
    Finish(measure, from, paragraph->GetLength());
}

// Sets the range, width, ascent and descent together, so a line object can be filled again without
// traces of its last use.
void KXLayoutLine::Finish(KXLayoutMeasure &measure, uint16_t from, uint16_t to)
{
    assert(from <= to && "a line ends before it starts");
    start = from;
    end = to;
    width = measure.MeasureSpan(paragraph, 0, from, to);
    ascent = descent = 0;
    // An empty line takes the metrics of the text it stands in.
    uint16_t probe = from < paragraph->GetLength() ? from : (from > 0 ? uint16_t(from - 1) : 0);
    // A line starting at the end of the text looks at the byte before it: with length 10 and start
    // 10, it probes byte 9 and takes that run's metrics.
    KXTextRun *run = RunAt(paragraph, probe);
    if (run == nullptr)
        run = paragraph->GetRuns();
    if (run == nullptr) {
        FontLineMetrics(measure.DefaultFont(), 0, &ascent, &descent);
        return;
    }
    // Ascent and descent are each the largest over the line's runs, and may come from different
    // runs.
    do {
        ascent = std::max(ascent, measure.GetAscent(run));
        descent = std::max(descent, measure.GetDescent(run));
        if (run->GetEnd() >= to)
            break;
        run = RunAt(paragraph, run->GetEnd());
    } while (run != nullptr);
}

float KXLayoutLine::GetCharX(KXLayoutMeasure &measure, uint16_t index) const
{
    // An index outside the line is held to its nearest end.
    return measure.MeasureSpan(paragraph, 0, start, std::clamp(index, start, end));
}

// Finds the character at a distance from the line's start. Exact picks the one whose right edge
// lies beyond x; otherwise its middle decides. With characters 10 wide and x at 7, exact gives the
// first, and the other way gives the second, since 7 is past the middle at 5.
uint16_t KXLayoutLine::GetCharAtX(KXLayoutMeasure &measure, float x, bool exact) const
{
    float before = 0;
    for (uint16_t at = start; at < end;) {
        uint16_t size = CharSize(paragraph, at);
        uint16_t next = uint16_t(std::min<uint32_t>(uint32_t(at) + size, end));
        // Measured from the line's start each time, so the positions agree with GetCharX.
        float after = measure.MeasureSpan(paragraph, 0, start, next);
        if ((exact ? after : (before + after) / 2) > x)
            return at;
        before = after;
        at = next;
    }
    // Past the end of a wrapped line: before its last character.
    if (end > start && end < paragraph->GetLength()) {
        // The end of a wrapped line is also the start of the next, so returning it would place the
        // hit on the wrong line.
        KXTextRun *run = RunAt(paragraph, uint16_t(end - 1));
        if (run != nullptr)
            return run->IsUnicode() ? run->AlignToChar(uint16_t(end - 1), false) : uint16_t(end - 1);
    }
    return end;
}

uint16_t KXLayoutLine::GetWidth() const
{
    // Rounded up, so 40.2 gives 41, and capped to fit 16 bits.
    return uint16_t(std::min(std::ceil(width), 65535.0f));
}

void KXParagraphFlowLines(KXLayoutMeasure &measure, KXParagraph *paragraph, float firstWidth, float otherWidth,
                          bool unwrapped, std::vector<KXLayoutLine> &lines)
{
    lines.clear();
    // One line object is filled again for each line, and the list receives copies.
    KXLayoutLine line(paragraph);
    if (unwrapped) {
        line.FitAll(measure, 0);
        lines.push_back(line);
        return;
    }
    uint16_t at = 0;
    // Runs at least once, so an empty paragraph still yields one line, with a height.
    do {
        uint16_t next = line.Fit(measure, at, lines.empty() ? firstWidth : otherWidth);
        // Each line of text takes at least one character, so the flow ends.
        assert((next > at || paragraph->GetLength() == 0) && "a wrapped line took no character");
        at = next;
        lines.push_back(line);
    } while (at < paragraph->GetLength());
    // Text ending in a vertical tab goes on with an empty line.
    uint16_t length = paragraph->GetLength();
    // For two letters and a vertical tab, the first line covers 0 to 3 and an empty line from 3 to
    // 3 follows. Unwrapped flows have returned before this.
    if (length > 0 && lines.back().GetEnd() == length && lines.back().GetStart() < length) {
        KXTextRun *run = RunAt(paragraph, uint16_t(length - 1));
        // In Unicode text the last byte need not start a character, so the index is aligned before
        // the character is read.
        uint16_t last = run != nullptr && run->IsUnicode() ? run->AlignToChar(uint16_t(length - 1), false)
                                                          : uint16_t(length - 1);
        if (CharAt(paragraph, last) == 11) {
            line.FitAll(measure, length);
            lines.push_back(line);
        }
    }
}
