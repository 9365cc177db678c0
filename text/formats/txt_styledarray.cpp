// The styled-text array writer and reader.
#include "text/formats/txt_styledarray.h"

#include "foundation/fnd_color.h"
#include "foundation/fnd_number.h"
#include "objects/obj_properties.h"
#include "platform/windows/win_display.h"
#include "script/scr_errorlist.h"
#include "script/scr_variablevalue.h"
#include "script/scr_workvalue.h"
#include "text/formats/txt_exportwalk.h"
#include "text/layout/txt_fieldlines.h"
#include "text/model/txt_paragraph.h"
#include "text/model/txt_textrun.h"
#include "text/model/txt_textstyle.h"
#include "text/txt_field.h"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

// Nested lists of elements are followed at most this deep.
const uint32_t kMaxNesting = 256;

// Takes red from bits 16 to 23, green from 8 to 15 and blue from 0 to 7, so 0xFF8000 gives
// "255,128,0". The longest result, "255,255,255", fits the buffer with its terminator.
std::string RgbText(uint32_t rgb)
{
    char buffer[16];
    snprintf(buffer, sizeof buffer, "%u,%u,%u", unsigned((rgb >> 16) & 0xFF), unsigned((rgb >> 8) & 0xFF),
             unsigned(rgb & 0xFF));
    return buffer;
}

// Copies the text out, so the result does not depend on the KXWorkValue, which callers keep in a
// short scope.
std::string ValueText(KXWorkValue &value)
{
    KXStringRef text = value.GetText();
    return std::string(text.data, text.length);
}

// ---- the writer ----------------------------------------------------------------------------

class StyledArrayWriter {
public:
    StyledArrayWriter(KXField *field, bool effective, KXVariableValue &out) : field(field), effective(effective), out(out)
    {
        // The defaults are consulted only in effective mode, so they are read once here and
        // otherwise left alone.
        if (effective)
            KXFieldTextDefaultsRead(field, defaults);
    }
    // Must succeed before the first ParagraphStart, which adds its numbered elements to the array
    // made here.
    bool Begin() { return out.MakeArray(KXHashArray::kDefaultBuckets); }
    void ParagraphStart(KXParagraph *paragraph);
    void Piece(KXParagraph *paragraph, KXTextRun *run, uint16_t from, uint16_t to);
    void LineBreak();
    bool Ok() const { return ok; }

private:
    KXVariableValue *Element(KXVariableValue *array, const char *key);
    void Put(KXVariableValue *array, const char *key, const std::string &text);
    void PutBytes(KXVariableValue *array, const char *key, const uint8_t *bytes, uint32_t length);
    KXVariableValue *NewArray(KXVariableValue *array, const char *key);
    void ParagraphStyle(KXParagraph *paragraph, KXVariableValue *style);
    void RunStyle(KXTextRun *run, KXVariableValue *style);

    KXField *field;
    bool effective;
    KXVariableValue &out;
    KXFieldTextDefaults defaults;
    KXWorkValue context;
    // Once false it stays false: every update combines with the old value, so callers can go on
    // writing and ask Ok() once at the end.
    bool ok = true;
    uint32_t paragraphs = 0;
    // The "runs" array of the current paragraph, replaced by each ParagraphStart; null before the
    // first one or when it could not be made.
    KXVariableValue *runs = nullptr;
    uint32_t runCount = 0;
    // The run element that LineBreak extends; null until the current paragraph has one.
    KXVariableValue *lastRun = nullptr;
    // Tells LineBreak which key of lastRun holds its text and how wide one character is there.
    bool lastUnicode = false;
};

// A null array counts as a failure instead of being followed, so the result of NewArray can be
// passed on without a test.
KXVariableValue *StyledArrayWriter::Element(KXVariableValue *array, const char *key)
{
    KXVariableValue *slot = array != nullptr ? array->EnsureElement(context, KXStringRef(key, uint32_t(strlen(key))))
                                             : nullptr;
    ok = ok && slot != nullptr;
    return slot;
}

void StyledArrayWriter::Put(KXVariableValue *array, const char *key, const std::string &text)
{
    KXVariableValue *slot = Element(array, key);
    // The assignment stands before "&& ok" so that it is carried out even after an earlier
    // failure.
    if (slot != nullptr)
        ok = slot->AssignText(KXStringRef(text.data(), uint32_t(text.size()))) && ok;
}

// Takes a length instead of a terminated string because UTF-16 text can contain zero bytes.
void StyledArrayWriter::PutBytes(KXVariableValue *array, const char *key, const uint8_t *bytes, uint32_t length)
{
    KXVariableValue *slot = Element(array, key);
    if (slot != nullptr)
        ok = slot->AssignText(KXStringRef(reinterpret_cast<const char *>(bytes), length)) && ok;
}

// Answers null both when the slot is missing and when it cannot become an array; ok is false in
// either case.
KXVariableValue *StyledArrayWriter::NewArray(KXVariableValue *array, const char *key)
{
    KXVariableValue *slot = Element(array, key);
    if (slot != nullptr && !slot->MakeArray(KXHashArray::kDefaultBuckets)) {
        ok = false;
        return nullptr;
    }
    return slot;
}

// Opens the element that the following Piece and LineBreak calls fill, so it has to come before
// them for each paragraph. The counter is raised before use, which makes the first key 1.
void StyledArrayWriter::ParagraphStart(KXParagraph *paragraph)
{
    KXVariableValue *element = out.EnsureIndexElement(++paragraphs);
    ok = ok && element != nullptr && element->MakeArray(KXHashArray::kDefaultBuckets);
    if (!ok)
        return;
    // Without effective mode, a paragraph that sets nothing gets no "style" key at all.
    if (paragraph->HasAttributes() || effective)
        ParagraphStyle(paragraph, NewArray(element, "style"));
    KXName *metadata = paragraph->GetMetadata();
    if (metadata != nullptr && !KXNameIsEmpty(metadata))
        Put(element, "metadata", KXNameGetCString(metadata));
    if (paragraph->IsHidden())
        Put(element, "hidden", "true");
    runs = NewArray(element, "runs");
    runCount = 0;
    // Forgetting the last run keeps a line break at the start of this paragraph from being
    // appended to the previous paragraph's text.
    lastRun = nullptr;
}

// Writes each key from the paragraph's own attribute when its flag bit is set, else, in effective
// mode, from the field or a default. The indent member serves two keys: with the list and
// list-indent bits both set it goes out as "listIndent" by magnitude, so -20 becomes "20";
// otherwise the first-indent bit sends it out signed as "firstIndent".
void StyledArrayWriter::ParagraphStyle(KXParagraph *paragraph, KXVariableValue *style)
{
    if (style == nullptr)
        return;
    // Stands in for a paragraph without attributes: its flags are 0, so the code below falls
    // through to the effective values without testing for null.
    static const KXParagraphAttributes none = {};
    const KXParagraphAttributes *a = paragraph->HasAttributes() ? paragraph->GetAttributes() : &none;
    uint32_t f = a->flags;
    // What the paragraph sets, as its property reads.
    auto own = [&](uint32_t property, const char *key) {
        KXWorkValue value(context);
        paragraph->GetAttribute(property, value, false, paragraph);
        Put(style, key, ValueText(value));
    };
    uint32_t fieldFlags = field != nullptr ? field->flags : 0;
    // In effective mode an unset measure is written as 0; otherwise its key is left out.
    auto number = [&](uint32_t bit, const char *key, long value) {
        if ((f & bit) || effective)
            Put(style, key, std::to_string((f & bit) ? value : 0));
    };
    // The paragraph's own switch wins over the field's flag, and a switch set to off is still
    // written, as "false". Without a field, fieldFlags is 0 and the effective value is "false".
    auto boolean = [&](uint32_t bit, uint8_t switchBit, uint32_t fieldBit, const char *key) {
        if (f & bit)
            Put(style, key, (a->switches & switchBit) ? "true" : "false");
        else if (effective)
            Put(style, key, (fieldFlags & fieldBit) ? "true" : "false");
    };
    if (f & KXparattrtextalign)
        own(KXparproptextalign, "textAlign");
    else if (effective)
        Put(style, "textAlign", defaults.align.empty() ? std::string("left") : defaults.align);
    // List style and depth have no effective fallback: a paragraph that is no list omits them in
    // either mode.
    if (f & KXparattrlist) {
        own(KXparpropliststyle, "listStyle");
        own(KXparproplistdepth, "listDepth");
    }
    // Only a list paragraph writes its list indent: reading the key back
    // makes a list.
    if ((f & KXparattrlistindent) && (f & KXparattrlist))
        Put(style, "listIndent", std::to_string(std::labs(long(a->indent))));
    else if (f & KXparattrfirstindent)
        Put(style, "firstIndent", std::to_string(a->indent));
    else if (effective)
        Put(style, "firstIndent", std::to_string(field != nullptr ? field->firstIndent : 0));
    number(KXparattrleftindent, "leftIndent", a->leftIndent);
    if (f & KXparattrlistindex)
        Put(style, "listIndex", std::to_string(a->listIndex));
    number(KXparattrrightindent, "rightIndent", a->rightIndent);
    number(KXparattrspaceabove, "spaceAbove", a->spaceAbove);
    number(KXparattrspacebelow, "spaceBelow", a->spaceBelow);
    // The paragraph's own stops replace the field's as a whole; the two are not merged. With
    // neither, a null table and a count of 0 are formatted.
    if ((f & KXparattrtabstops) || effective) {
        KXWorkValue stops(context);
        bool mine = (f & KXparattrtabstops) != 0;
        const uint16_t *tabs = mine ? a->tabs : field != nullptr ? field->tabs : nullptr;
        uint16_t count = mine ? a->tabCount : field != nullptr ? field->tabCount : 0;
        KXFieldFormatTabStops(KXparproptabstops, tabs, count, stops);
        Put(style, "tabStops", ValueText(stops));
    }
    // Left out when unset even in effective mode, unlike the border colour below.
    if (f & KXparattrbackcolor)
        Put(style, "backgroundColor", RgbText(a->backgroundColor));
    number(KXparattrborderwidth, "borderWidth", a->borderWidth);
    boolean(KXparattrhgrid, KXparswitchhgrid, KXfieldflaghgrid, "hGrid");
    boolean(KXparattrvgrid, KXparswitchvgrid, KXfieldflagvgrid, "vGrid");
    if (f & KXparattrbordercolor)
        Put(style, "borderColor", RgbText(a->borderColor));
    else if (effective)
        Put(style, "borderColor", RgbText(defaults.borderColor));
    boolean(KXparattrdontwrap, KXparswitchdontwrap, KXfieldflagdontwrap, "dontWrap");
    number(KXparattrpadding, "padding", a->padding);
}

// Font, size, style and text colour fall back to the defaults in effective mode. Background
// colour, link, image source and shift are written only when the run sets them, so a missing key
// means the run has none.
void StyledArrayWriter::RunStyle(KXTextRun *run, KXVariableValue *style)
{
    if (style == nullptr)
        return;
    KXColor color;
    if (run->GetTextColor(&color))
        Put(style, "textColor", RgbText(KXColorRgb(color)));
    else if (effective)
        Put(style, "textColor", RgbText(defaults.color));
    if (run->GetBackgroundColor(&color))
        Put(style, "backgroundColor", RgbText(KXColorRgb(color)));
    KXName *name = run->GetLinkText();
    if (name != nullptr && !KXNameIsEmpty(name))
        Put(style, "linkText", KXNameGetCString(name));
    name = run->GetImageSource();
    if (name != nullptr && !KXNameIsEmpty(name))
        Put(style, "imageSource", KXNameGetCString(name));
    // Cleared of the image source fetched above, so that the null test below judges only what
    // GetTextFont gives.
    name = nullptr;
    if (run->GetTextFont(&name) && name != nullptr)
        Put(style, "textFont", KXNameGetCString(name));
    else if (effective)
        Put(style, "textFont", defaults.font);
    uint16_t word = 0;
    bool ownStyle = run->GetTextStyle(&word);
    // One word of style bits is formatted as text, the run's own or the default; the two are never
    // combined.
    if (ownStyle || effective) {
        KXWorkValue text(context);
        KXTextAttributeFormat(KXtextattributestyle, text, 0, nullptr, 0, 0, ownStyle ? word : defaults.style);
        Put(style, "textStyle", ValueText(text));
    }
    uint16_t size = 0;
    if (run->GetTextSize(&size))
        Put(style, "textSize", std::to_string(size));
    else if (effective)
        Put(style, "textSize", std::to_string(defaults.size));
    int16_t shift = 0;
    if (run->GetTextShift(&shift))
        Put(style, "textShift", std::to_string(shift));
}

// Writes the bytes [from, to) of the paragraph as one run element. An empty range still makes an
// element, which keeps the run's metadata and style in the array.
void StyledArrayWriter::Piece(KXParagraph *paragraph, KXTextRun *run, uint16_t from, uint16_t to)
{
    KXVariableValue *element = runs != nullptr ? runs->EnsureIndexElement(++runCount) : nullptr;
    ok = ok && element != nullptr && element->MakeArray(KXHashArray::kDefaultBuckets);
    if (!ok)
        return;
    lastRun = element;
    lastUnicode = run->IsUnicode();
    // The bytes are stored unconverted; the choice of key is what records their encoding for the
    // reader.
    PutBytes(element, lastUnicode ? "unicodeText" : "text", paragraph->GetText() + from, uint32_t(to - from));
    KXName *metadata = run->GetMetadata();
    if (metadata != nullptr && !KXNameIsEmpty(metadata))
        Put(element, "metadata", KXNameGetCString(metadata));
    if (run->HasAttributes() || effective)
        RunStyle(run, NewArray(element, "style"));
}

// Adds a vertical tab to the last run's text, so the break takes on that run's style. With no run
// yet in the paragraph, it makes an unstyled native run to hold it.
void StyledArrayWriter::LineBreak()
{
    if (lastRun == nullptr) {
        KXVariableValue *element = runs != nullptr ? runs->EnsureIndexElement(++runCount) : nullptr;
        ok = ok && element != nullptr && element->MakeArray(KXHashArray::kDefaultBuckets);
        if (!ok)
            return;
        lastRun = element;
        lastUnicode = false;
    }
    const char *key = lastUnicode ? "unicodeText" : "text";
    KXVariableValue *text = Element(lastRun, key);
    if (text == nullptr)
        return;
    // Native text takes just the first byte of this unit, which is the 11 only where the low byte
    // is stored first.
    uint16_t unit = 11;
    ok = text->AppendString(KXStringRef(reinterpret_cast<const char *>(&unit), lastUnicode ? 2 : 1)) && ok;
}

}  // namespace

// Walks the paragraphs in range and, within each, its runs, handing the writer one piece per run.
// Formatted output also cuts a piece at each wrap end. With native runs [0,7) and [7,12) and wraps
// at 5 and 9, the pieces are [0,5) and a break, [5,7), [7,9) and a break, then [9,12).
bool KXStyledArrayFormat(KXField *field, KXParagraph *ring, uint32_t start, uint32_t end, bool formatted,
                         bool effective, KXVariableValue &value)
{
    StyledArrayWriter writer(field, effective, value);
    if (!writer.Begin())
        return false;
    // Text never set is one empty paragraph.
    KXParagraph blank;
    // The substitute is declared outside this block because the walk below still uses it.
    if (ring == nullptr) {
        blank.SetParent(field);
        if (!blank.ResetRuns())
            return false;
        ring = &blank;
    }
    KXExportEachParagraph(ring, start, end, [&](KXParagraph *paragraph, uint16_t from, uint16_t to, bool, bool) {
        writer.ParagraphStart(paragraph);
        const uint8_t *text = paragraph->GetText();
        // Where the field wraps the paragraph's lines.
        std::vector<uint16_t> wraps;
        if (formatted)
            KXFieldGetWrapEnds(field, paragraph, wraps);
        // Kept across the paragraph's runs: the wrap ends are used up in ascending order, so each
        // one breaks a line once.
        size_t wrap = 0;
        KXExportEachPiece(paragraph, from, to, formatted, [&](KXTextRun *run, uint16_t a, uint16_t b) {
            // A line ending in a vertical tab gives it up to the line break.
            bool breaks = formatted && b - a >= run->GetUnitSize() &&
                          KXExportIsLineBreak(run, text + b - run->GetUnitSize());
            // The vertical tab is held back here and written by LineBreak after the piece, so it
            // is not doubled.
            uint16_t stop = breaks ? uint16_t(b - run->GetUnitSize()) : b;
            // A wrapped line ends in a line break too.
            while (wrap < wraps.size() && wraps[wrap] <= a)
                wrap++;
            bool wrapped = false;
            for (; wrap < wraps.size() && wraps[wrap] <= stop; wrap++) {
                writer.Piece(paragraph, run, a, wraps[wrap]);
                writer.LineBreak();
                a = wraps[wrap];
                wrapped = true;
            }
            // A wrap that falls exactly at stop has already written everything, and another piece
            // would be an empty run. A run that was empty from the start, with no wrap, is still
            // written.
            if (a < stop || !wrapped)
                writer.Piece(paragraph, run, a, stop);
            if (breaks)
                writer.LineBreak();
        });
    });
    return writer.Ok();
}

// ---- the reader ----------------------------------------------------------------------------

namespace {

// Turns the array into paragraphs in two stages: Elements collects them with their runs, then
// Build links them into a ring. Unusable values are passed over; failed is set when an allocation
// or a setter fails, and it stops the reading loops.
class StyledArrayReader {
public:
    explicit StyledArrayReader(KXObject *parent) : parent(parent) {}
    void Elements(KXVariableValue &list, uint32_t depth);
    KXParagraph *Build();
    bool Failed() const { return failed; }

private:
    void Element(KXVariableValue &element, uint32_t depth);
    void Paragraph(KXVariableValue &element, KXVariableValue *runList);
    void Run(KXVariableValue &element, uint32_t depth);
    void AddPiece(const char *bytes, uint32_t length, bool utf16, KXVariableValue &element);
    KXTextRun *RunFor(KXVariableValue &element, bool utf16);
    // Appends a paragraph, its attributes a copy of source's without the
    // list number, or none.
    void NewParagraph(const KXParagraph *source);
    KXVariableValue *Lookup(KXVariableValue &array, const char *key);

    KXObject *parent;
    KXWorkValue context;
    std::vector<KXStyledParagraph> paragraphs;
    // Keeps each run made by RunFor alive as long as the reader, so the plain pointers given to
    // Append are still valid in Build.
    std::vector<std::unique_ptr<KXTextRun>> runs;
    // True when a run standing outside a paragraph element must open a paragraph of its own: at
    // the start and after each paragraph element. Loose runs in a row share one paragraph.
    bool needParagraph = true;
    bool failed = false;
};

// Whether a value is an array keyed 1 to n. The extents take "1," for 1 (a
// trailing comma ends a key), so each index is looked up as written too.
bool IsList(KXVariableValue &value)
{
    KXHashArray *array = value.GetArray();
    // An empty array is no list here, which is why Paragraph's caller asks IsNothing as well.
    if (array == nullptr || array->count == 0 || !array->IsSequence())
        return false;
    for (uint32_t i = 1; i <= array->count; i++)
        if (array->LookupIndex(i, false) == nullptr)
            return false;
    return true;
}

// Whether a value holds nothing: no value, empty text or an empty array.
bool IsNothing(KXVariableValue &value)
{
    KXHashArray *array = value.GetArray();
    return array != nullptr ? array->count == 0 : value.IsEmpty();
}

// The element of a list at index i (present, as the list says).
KXVariableValue &ListElement(KXVariableValue &list, uint32_t i)
{
    KXArrayElement *e = list.GetArray()->LookupIndex(i, false);
    assert(e != nullptr);
    return e->value;
}

// Null when the value is no array or lacks the key. The result points into the array itself and is
// not a copy.
KXVariableValue *StyledArrayReader::Lookup(KXVariableValue &array, const char *key)
{
    KXArrayElement *e = nullptr;
    if (!array.IsArray() || !array.LookupElement(context, KXStringRef(key, uint32_t(strlen(key))), false, &e) ||
        e == nullptr)
        return nullptr;
    return &e->value;
}

// The list must have passed IsList, since ListElement relies on every index up to the count being
// present.
void StyledArrayReader::Elements(KXVariableValue &list, uint32_t depth)
{
    uint32_t count = list.GetArray()->count;
    for (uint32_t i = 1; i <= count && !failed; i++)
        Element(ListElement(list, i), depth);
}

// Sorts an element by shape: a list is flattened into its parent, an array with "runs" is a
// paragraph, and anything else is tried as a loose run.
void StyledArrayReader::Element(KXVariableValue &element, uint32_t depth)
{
    if (IsList(element)) {
        // Deeper lists are dropped without counting as a failure; the limit bounds the recursion
        // on the stack.
        if (depth < kMaxNesting)
            Elements(element, depth + 1);
        return;
    }
    KXVariableValue *runList = Lookup(element, "runs");
    if (runList != nullptr) {
        // Empty "runs" still gives an empty paragraph, but a value that is neither a list nor
        // empty drops the whole element, its style included.
        if (IsList(*runList) || IsNothing(*runList))
            Paragraph(element, runList);
        return;
    }
    if (needParagraph) {
        NewParagraph(nullptr);
        needParagraph = false;
    }
    Run(element, depth);
}

void StyledArrayReader::Paragraph(KXVariableValue &element, KXVariableValue *runList)
{
    NewParagraph(nullptr);
    if (failed)
        return;
    KXParagraph *holder = paragraphs.back().holder.get();
    KXVariableValue *style = Lookup(element, "style");
    if (style != nullptr && style->IsArray()) {
        // Raised and lowered as a pair around the call, with no return between them; an unbalanced
        // count would outlast this reader.
        KXerrorsuppression++;
        holder->SetAttributesFromArray(*style);
        KXerrorsuppression--;
    }
    KXVariableValue *metadata = Lookup(element, "metadata");
    if (metadata != nullptr && !metadata->IsArray()) {
        KXWorkValue text(context);
        metadata->Fetch(text, false);
        KXName *name = text.ToName();
        // A plain assignment is enough because failed is false at this point. The name is released
        // below whether or not the holder accepted it.
        failed = name == nullptr || !holder->SetMetadata(name);
        if (name != nullptr)
            KXNameRelease(name);
    }
    if (IsList(*runList)) {
        uint32_t count = runList->GetArray()->count;
        for (uint32_t i = 1; i <= count && !failed; i++)
            Run(ListElement(*runList, i), 0);
    }
    // A loose run after this element must not join its paragraph.
    needParagraph = true;
}

// Reads one run element, or a nested list of them. "text" wins over "unicodeText", and a "text"
// that is itself an array skips the run without trying the other key. Each line feed ends a
// paragraph: "a" and "b" with a line feed between them give two paragraphs, and a line feed at the
// end leaves an empty one after it.
void StyledArrayReader::Run(KXVariableValue &element, uint32_t depth)
{
    if (IsList(element)) {
        uint32_t count = element.GetArray()->count;
        for (uint32_t i = 1; i <= count && !failed && depth < kMaxNesting; i++)
            Run(ListElement(element, i), depth + 1);
        return;
    }
    bool utf16 = false;
    KXVariableValue *text = Lookup(element, "text");
    if (text == nullptr) {
        text = Lookup(element, "unicodeText");
        utf16 = true;
    }
    if (text == nullptr || text->IsArray())
        return;
    KXWorkValue bytes(context);
    text->Fetch(bytes, false);
    KXStringRef t = bytes.GetText();
    if (t.length == 0)
        return;
    // Kept apart from the element, which the pieces read again.
    std::string copy(t.data, t.length);
    uint32_t unit = utf16 ? 2 : 1;
    uint32_t from = 0;
    // Only whole units are examined, so an odd last byte of UTF-16 text is not read past the end
    // of the copy.
    for (uint32_t at = 0; at + unit <= copy.size() && !failed; at += unit) {
        uint16_t unitValue = uint8_t(copy[at]);
        // Copied bytewise because the string's bytes need not be aligned for a 16-bit read.
        if (utf16)
            memcpy(&unitValue, copy.data() + at, 2);
        bool feed = unitValue == 10;
        if (!feed)
            continue;
        AddPiece(copy.data() + from, at - from, utf16, element);
        // The new paragraph takes over the attributes of the one just ended, so all lines of one
        // text keep the same paragraph style.
        NewParagraph(paragraphs.back().holder.get());
        from = at + unit;
    }
    if (!failed)
        AddPiece(copy.data() + from, uint32_t(copy.size()) - from, utf16, element);
}

// The paragraph joins the list only when it is complete. The source may be the holder of the last
// paragraph in that list, as it is read before push_back can move the entries.
void StyledArrayReader::NewParagraph(const KXParagraph *source)
{
    KXStyledParagraph read;
    read.holder.reset(new (std::nothrow) KXParagraph);
    if (read.holder == nullptr || (source != nullptr && !read.holder->CopyAttributes(source))) {
        failed = true;
        return;
    }
    // A copied list number would otherwise repeat on every paragraph split from one text.
    if (source != nullptr && !read.holder->SetListIndex(0)) {
        failed = true;
        return;
    }
    paragraphs.push_back(std::move(read));
}

// Appends to the last paragraph, so one must have been made before. Room says how many bytes are
// taken; the rest is cut off without failing. Each piece gets a KXTextRun of its own, even when
// several come from one element.
void StyledArrayReader::AddPiece(const char *bytes, uint32_t length, bool utf16, KXVariableValue &element)
{
    KXStyledParagraph &paragraph = paragraphs.back();
    uint32_t n = paragraph.Room(length, utf16);
    if (n == 0)
        return;
    KXTextRun *run = RunFor(element, utf16);
    if (run == nullptr) {
        failed = true;
        return;
    }
    paragraph.Append(run, bytes, n);
}

// Builds a run from the element's style and metadata. A value that does not parse is ignored; only
// a setter that fails makes the result null, which AddPiece treats as a failure.
KXTextRun *StyledArrayReader::RunFor(KXVariableValue &element, bool utf16)
{
    KXTextRun *run = new (std::nothrow) KXTextRun;
    if (run == nullptr)
        return nullptr;
    // Owned by the list from here on, so the null return at the end leaks nothing.
    runs.emplace_back(run);
    run->SetUnicode(utf16);
    bool ok = true;
    KXVariableValue *style = Lookup(element, "style");
    // The text of a key of the style, or none.
    auto text = [&](const char *key, std::string &out) {
        KXVariableValue *v = style != nullptr ? Lookup(*style, key) : nullptr;
        if (v == nullptr || v->IsArray())
            return false;
        KXWorkValue value(context);
        v->Fetch(value, false);
        out = ValueText(value);
        return true;
    };
    // A name attribute from text; empty text sets nothing.
    auto name = [&](const std::string &value, uint32_t property) {
        KXStringRef text(value.data(), uint32_t(value.size()));
        ok = ok && (value.empty() || run->SetAttribute(property, &text, 0));
    };
    std::string value;
    KXerrorsuppression++;
    // The first pass reads the text colour, the second the background colour.
    for (int back = 0; back < 2; back++) {
        KXColor color = {0, 0, 0, 0, 0};
        if (text(back ? "backgroundColor" : "textColor", value) &&
            KXDisplay::ParseColor(KXStringRef(value.data(), uint32_t(value.size())), color, nullptr)) {
            KXDisplay::ResolveColorPixel(color);
            ok = ok && (back ? run->SetBackgroundColor(&color) : run->SetTextColor(&color));
        }
    }
    double number = 0;
    if (text("textShift", value) && KXTextToDouble(KXStringRef(value.data(), uint32_t(value.size())), false, &number) &&
        std::isfinite(number)) {
        // Clamped before the narrowing to 16 bits, so 40000 becomes 32767 instead of wrapping to a
        // negative shift. Infinities and not-a-number were turned away by the test above.
        int32_t shift = KXRoundToInt32(number < -32768.0 ? -32768.0 : number > 32767.0 ? 32767.0 : number);
        ok = ok && run->SetTextShift(int16_t(shift));
    }
    if (text("textFont", value))
        name(value.substr(0, value.find(',')), KXrunattributetextfont);
    int32_t size = 0;
    if (text("textSize", value) && KXTextToInt32(KXStringRef(value.data(), uint32_t(value.size())), &size) &&
        size > 0)
        ok = ok && run->SetTextSize(uint16_t(size > 65535 ? 65535 : size));
    if (text("textStyle", value)) {
        uint16_t align = 0, word = 0;
        int16_t height = 0, points = 0;
        if (KXTextAttributeParse(KXtextattributestyle, KXStringRef(value.data(), uint32_t(value.size())), &align,
                                 nullptr, &height, &points, &word) && word != 0)
            ok = ok && run->SetTextStyle(word);
    }
    KXerrorsuppression--;
    if (text("linkText", value))
        name(value, KXrunattributelinktext);
    if (text("imageSource", value))
        name(value, KXrunattributeimagesource);
    // Metadata sits beside "style" in the element, not inside it.
    KXVariableValue *metadata = Lookup(element, "metadata");
    if (metadata != nullptr && !metadata->IsArray()) {
        KXWorkValue v(context);
        metadata->Fetch(v, false);
        name(ValueText(v), KXrunattributemetadata);
    }
    return ok ? run : nullptr;
}

// Call it once, after Elements. A null result has two meanings that Failed() tells apart: memory
// ran out, or the array made no paragraphs.
KXParagraph *StyledArrayReader::Build()
{
    KXParagraph *ring = failed || paragraphs.empty() ? nullptr : KXStyledParagraphsBuild(paragraphs, parent);
    failed = failed || (ring == nullptr && !paragraphs.empty());
    return ring;
}

}  // namespace

// Leaves *ring null for every outcome but KXstyledarraydone. Only the outermost value has to be a
// list; unusable elements inside it are skipped and do not change the outcome.
uint8_t KXStyledArrayParse(KXObject *parent, KXVariableValue &value, KXParagraph **ring)
{
    *ring = nullptr;
    if (!IsList(value))
        return KXstyledarraynotstyled;
    StyledArrayReader reader(parent);
    reader.Elements(value, 0);
    if (reader.Failed())
        return KXstyledarraynomemory;
    KXParagraph *made = reader.Build();
    if (made == nullptr) {
        // An array that made no paragraph gives one empty paragraph.
        if (reader.Failed())
            return KXstyledarraynomemory;
        KXParagraph plain;
        made = KXStyledLineBuild(KXStyledLine(), nullptr, &plain, parent);
        if (made == nullptr)
            return KXstyledarraynomemory;
    }
    *ring = made;
    return KXstyledarraydone;
}
