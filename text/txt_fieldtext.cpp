// A field's text on one card as scripts read and replace it, the text
// properties of a range of its characters (the font of a word, the colour
// of a line), and the chunks that describe a range or the found text.
#include "text/txt_field.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_nativechars.h"
#include "foundation/fnd_number.h"
#include "objects/obj_card.h"
#include "objects/obj_controlprops.h"
#include "objects/obj_properties.h"
#include "objects/obj_stack.h"
#include "objects/obj_undo.h"
#include "platform/windows/win_display.h"
#include "script/scr_errorlist.h"
#include "script/scr_workvalue.h"
#include "text/model/txt_nativecompose.h"
#include "text/model/txt_paragraph.h"
#include "text/model/txt_textrun.h"
#include "text/model/txt_textstyle.h"
#include "text/txt_cardcontent.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

// Property codes of the text properties a range answers besides the text
// attributes.
enum : uint32_t {
    // The values are matched against the property argument in the switches of GetChunkProp,
    // KXRunAttributeText and SetChunkProp, alongside the KX property and run attribute codes, so a
    // code must not collide with another case there.
    kPropertyTextShift = 298,
    kPropertyVisited = 493,
    kPropertyCharIndex = 589,
    kPropertyLineIndex = 590,
    kPropertyEncoding = 604,
};

// The card whose record holds the field's text for a part: none (0) with
// sharedText, the current card for part 0.
uint32_t KXFieldRecordCard(KXField *field, uint32_t part)
{
    // Shared text overrides the part: whatever card a caller names, all cards lead to record 0. A
    // stack without a current card also ends at 0 for part 0.
    if (field->flags & KXfieldflagsharedtext)
        return 0;
    if (part != 0)
        return part;
    KXStack *stack = field->GetStack();
    return stack != nullptr && stack->currentCard != nullptr ? stack->currentCard->id : 0;
}

// The paragraphs of the card's text without making a record; null when
// the card has none.
KXParagraph *KXFieldPeekRing(KXField *field, uint32_t part)
{
    // Passing false keeps a read from making a record; the writers below use GetCardContent with
    // true or GetParagraphsOfCard instead.
    KXCardContent *record = field->GetCardContent(KXFieldRecordCard(field, part), false);
    if (record == nullptr)
        return nullptr;
    // An open field shows the record's ring as its own.
    if (field->paragraphs != nullptr && record->PeekParagraphs() == field->paragraphs)
        return field->paragraphs;
    return record->GetParagraphs(field);
}


// Calls f(paragraph, byte start, byte end, line number, character offset
// of the paragraph) for each paragraph whose characters the range
// [start, end) reaches, with the part's byte offsets in it; a range inside
// one paragraph's break reaches none.
template <typename Function>
void KXFieldEachPart(KXParagraph *ring, uint32_t start, uint32_t end, Function f)
{
    if (ring == nullptr)
        return;
    uint32_t base = 0;
    uint32_t line = 1;
    KXParagraph *paragraph = ring;
    do {
        uint32_t count = paragraph->GetCharCount();
        // Stopping here also keeps end - base below from wrapping, so an end of UINT32_MAX works
        // as "to the end of the text".
        if (base >= end)
            return;
        if (start < base + count) {
            uint32_t from = start > base ? start - base : 0;
            uint32_t to = end - base < count ? end - base : count;
            // An empty range gives from equal to to and is skipped. Callers that want an answer at
            // an insertion point widen the range by one character first.
            if (from < to)
                f(paragraph, KXParagraphCharToByte(paragraph, from), KXParagraphCharToByte(paragraph, to), line, base);
        }
        base += count + 1;
        line++;
        paragraph = static_cast<KXParagraph *>(paragraph->Next());
    } while (paragraph != ring);
}

// Calls f for each run with characters inside the bytes [from, to) of the
// paragraph.
template <typename Function>
void KXParagraphEachRunIn(KXParagraph *paragraph, uint16_t from, uint16_t to, Function f)
{
    KXTextRun *runs = paragraph->GetRuns();
    if (runs == nullptr)
        return;
    KXTextRun *run = runs;
    do {
        // Both ends are half-open, so a run that merely touches from or to is left out, as are
        // runs of no length. The run is handed over whole, not clipped: a caller that changes it
        // has to split at from and to beforehand.
        if (run->GetLength() != 0 && run->GetStart() < to && run->GetEnd() > from)
            f(run);
        run = static_cast<KXTextRun *>(run->Next());
    } while (run != runs);
}

// Makes a run boundary at the byte index; false when memory runs out.
bool KXParagraphSplitRunsAt(KXParagraph *paragraph, uint16_t index)
{
    KXTextRun *runs = paragraph->GetRuns();
    if (runs == nullptr)
        return true;
    KXTextRun *run = runs;
    do {
        // An index already on a run's edge needs no split and counts as success. The ring is not
        // walked on after a split, since one index lies strictly inside at most one run.
        if (run->GetStart() < index && index < run->GetEnd())
            return run->SplitAt(index) != nullptr;
        run = static_cast<KXTextRun *>(run->Next());
    } while (run != runs);
    return true;
}

// A run attribute of one run as text, and whether the run sets it; a run
// that does not shows the field's value (fallback).
bool KXRunAttributeText(KXTextRun *run, uint32_t property, uint32_t styleWord, const std::string &fallback,
                        std::string &out)
{
    KXWorkValue value;
    // For font, size and style an unset run ends in the fallback below. The other cases return
    // directly, so an unset colour reads as empty text, not as the field's colour. The returned
    // flag tells the caller whether any run had a value of its own.
    bool set = false;
    switch (property) {
    case KXpropertytextfont: {
        KXName *font = nullptr;
        set = run->GetTextFont(&font) && font != nullptr;
        if (set)
            out = KXNameGetCString(font);
        break;
    }
    case KXpropertytextsize: {
        uint16_t size;
        set = run->GetTextSize(&size);
        if (set)
            out = std::to_string(size);
        break;
    }
    case KXpropertytextstyle: {
        uint16_t style;
        set = run->GetTextStyle(&style);
        // With a style word the answer is about that one keyword, as "true" or "false"; without
        // one the whole style is formatted as text.
        if (set && styleWord != 0) {
            out = KXTextStyleHasKeyword(style, styleWord) ? "true" : "false";
        } else if (set) {
            KXTextAttributeFormat(KXtextattributestyle, value, 0, nullptr, 0, 0, style);
            KXStringRef text = value.GetText();
            out.assign(text.data, text.length);
        }
        break;
    }
    case KXpropertyforecolor:
    case KXpropertybackcolor: {
        KXColor color;
        set = property == KXpropertyforecolor ? run->GetTextColor(&color) : run->GetBackgroundColor(&color);
        if (set) {
            value.SetColorRGB(color.red, color.green, color.blue);
            KXStringRef text = value.GetText();
            out.assign(text.data, text.length);
        } else {
            out.clear();
        }
        return set;
    }
    case kPropertyTextShift: {
        // The number is formatted whether or not the run reports a shift, hence the starting value
        // of 0.
        int16_t shift = 0;
        set = run->GetTextShift(&shift);
        out = std::to_string(shift);
        return set;
    }
    case KXrunattributeflagged:
        out = (run->flags & KXrunflagflagged) != 0 ? "true" : "false";
        return true;
    case kPropertyEncoding:
        out = run->IsUnicode() ? "unicode" : "native";
        return true;
    default:
        out.clear();
        return false;
    }
    if (!set)
        out = fallback;
    return set;
}

// The field's effective value of a run attribute (with a style word,
// through its array property).
bool KXFieldOwnAttribute(KXField *field, uint32_t part, uint32_t property, KXName *key, KXWorkValue &value)
{
    // A shift has no counterpart among the field's own properties, so plain runs and empty fields
    // count as shifted by 0.
    if (property == kPropertyTextShift) {
        value.SetInteger(0);
        return true;
    }
    // A key leads to the array form of the property, for example a single style keyword. Any
    // status but 1 counts as failure here.
    int status = key != nullptr ? field->GetArrayProp(part, property, value, key, true)
                                : field->GetProp(part, property, value, true);
    return status == 1;
}

// The name a run attribute holds at the range's start (linkText, metadata);
// false when memory runs out.
bool KXRunNameAt(KXParagraph *ring, uint32_t start, uint32_t end, uint32_t property, KXWorkValue &value)
{
    // Cleared first, so that a range which reaches no run, or a first run without the name,
    // answers empty and still succeeds.
    value.Clear();
    bool done = false;
    bool copied = true;
    KXFieldEachPart(ring, start, end > start ? end : start + 1, [&](KXParagraph *paragraph, uint16_t from,
                                                                     uint16_t to, uint32_t, uint32_t) {
        KXParagraphEachRunIn(paragraph, from, to, [&](KXTextRun *run) {
            // The walk cannot be stopped from inside, so later runs are let through without
            // effect. The first run settles the answer even when it has no name; a later run's
            // name is not looked for.
            if (done)
                return;
            done = true;
            KXName *name = property == KXrunattributelinktext     ? run->GetLinkText()
                           : property == KXrunattributeimagesource ? run->GetImageSource()
                                                                   : run->GetMetadata();
            if (name != nullptr)
                copied = value.CopyCString(KXNameGetCString(name));
        });
    });
    return copied;
}

// The style word a key names (0 without a key); only textStyle takes one
// (else error 200). False after the error.
bool KXStyleKeyParse(uint32_t property, KXName *key, uint32_t *word)
{
    *word = 0;
    // An empty key is treated as no key at all, and word stays 0, which the callers read as "the
    // whole style".
    if (key == nullptr || KXNameIsEmpty(key))
        return true;
    if (property != KXpropertytextstyle)
        return KXPropertyFailPlain(KXerrorfieldchunkproperty);
    return KXTextStyleParseKeyword(KXNameGetCString(key), word);
}

}  // namespace

namespace {

// The character a byte offset of the paragraph starts.
uint32_t KXParagraphByteToChar(KXParagraph *paragraph, uint32_t byte)
{
    // The reverse of KXParagraphCharToByte. With a native run at bytes 0 to 2 and a UTF-16 run at
    // bytes 2 to 6, byte 4 is 2 characters from the first run plus (4 - 2) / 2 from the second, so
    // character 3. Without runs a byte counts as a character.
    KXTextRun *runs = paragraph->GetRuns();
    if (runs == nullptr)
        return byte;
    uint32_t chars = 0;
    KXTextRun *run = runs;
    do {
        // The last run also takes a byte at or after its end, so the end of the paragraph converts
        // to its character count.
        if (byte < run->GetEnd() || run->Next() == runs) {
            uint32_t inside = byte > run->GetStart() ? byte - run->GetStart() : 0;
            return chars + inside / run->GetUnitSize();
        }
        chars += run->GetCharCount();
        run = static_cast<KXTextRun *>(run->Next());
    } while (run != runs);
    return chars;
}

// Appends, one line each, the first (1-based) and the last character of
// every flagged stretch of the paragraph within its bytes [from, to), as
// positions counted from the range start (base: the paragraph's first
// character, less the range start).
void KXParagraphListFlaggedRanges(KXParagraph *paragraph, uint16_t from, uint16_t to, int64_t base,
                                  std::string &out)
{
    // Neighbouring flagged runs, which may differ in font or colour, are joined into one stretch;
    // stretchFrom of -1 means that none is open.
    KXTextRun *runs = paragraph->GetRuns();
    if (runs == nullptr)
        return;
    int64_t stretchFrom = -1, stretchTo = -1;
    auto flush = [&]() {
        if (stretchFrom < 0)
            return;
        // The start becomes 1-based by adding one. The end is exclusive and 0-based, which is
        // already the 1-based number of the last character: bytes 2 to 5 of a native paragraph at
        // base 0 give "3,5".
        int64_t first = base + KXParagraphByteToChar(paragraph, uint32_t(stretchFrom)) + 1;
        int64_t last = base + KXParagraphByteToChar(paragraph, uint32_t(stretchTo));
        out += (out.empty() ? "" : "\n") + std::to_string(first) + "," + std::to_string(last);
        stretchFrom = stretchTo = -1;
    };
    KXTextRun *run = runs;
    do {
        bool inside = run->GetLength() != 0 && run->GetStart() < to && run->GetEnd() > from;
        if (inside && (run->flags & KXrunflagflagged) != 0) {
            // Clipped to the range, so a flagged run that reaches beyond it is listed just as far
            // as the range goes.
            int64_t a = std::max<int64_t>(run->GetStart(), from), b = std::min<int64_t>(run->GetEnd(), to);
            if (stretchFrom < 0)
                stretchFrom = a;
            stretchTo = b;
        } else if (run->GetLength() != 0) {
            // A run with text that is unflagged or outside the range ends the open stretch. An
            // empty run does not, so it cannot cut a stretch in two.
            flush();
        }
        run = static_cast<KXTextRun *>(run->Next());
    } while (run != runs);
    // A stretch that runs up to the paragraph's last run has nothing after it to close it.
    flush();
}

// The flagged stretches of the characters [start, end), as positions
// counted from start.
void KXFieldListFlaggedRanges(KXParagraph *ring, uint32_t start, uint32_t end, std::string &out)
{
    KXFieldEachPart(ring, start, end, [&](KXParagraph *paragraph, uint16_t from, uint16_t to, uint32_t, uint32_t base) {
        // The base is negative when the range starts inside the paragraph, hence the signed type:
        // base 4 and start 6 give -2, and native bytes 2 to 4 are listed as "1,2". Each paragraph
        // is listed on its own, so flagged text over a break gives two lines.
        KXParagraphListFlaggedRanges(paragraph, from, to, int64_t(base) - start, out);
    });
}

// The pairs of a flaggedRanges value: two integers separated by a comma,
// anything but digits and signs skipped before each further pair.
std::vector<std::pair<int64_t, int64_t>> KXFlaggedRangesParse(const KXStringRef &text)
{
    std::vector<std::pair<int64_t, int64_t>> pairs;
    std::string s(text.data, text.length);
    size_t at = 0;
    auto isStart = [](char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+'; };
    while (at < s.size()) {
        while (at < s.size() && !isStart(s[at]))
            at++;
        if (at >= s.size())
            break;
        char *stop = nullptr;
        long long first = strtoll(s.c_str() + at, &stop, 10);
        at = size_t(stop - s.c_str());
        // A number without a comma right after it is dropped, and the search goes on one character
        // further: "5 7,9" gives the single pair 7,9. The step also gets past a lone sign, for
        // which strtoll does not move at all.
        if (at >= s.size() || s[at] != ',') {
            at++;
            continue;
        }
        at++;
        long long last = strtoll(s.c_str() + at, &stop, 10);
        // A comma with no number after it drops the pair. The scan still moves on, because at
        // already stands behind the comma.
        if (size_t(stop - s.c_str()) == at)
            continue;
        at = size_t(stop - s.c_str());
        pairs.emplace_back(first, last);
    }
    return pairs;
}

}  // namespace

// Converts a character position within the paragraph to a byte offset, by passing whole runs and
// then multiplying by the unit size of the run it lands in. With a native run at bytes 0 to 2 and
// a UTF-16 run at 2 to 6, character 3 is 2 + 1 * 2, so byte 4. Positions beyond the text give the
// paragraph's length.
uint16_t KXParagraphCharToByte(KXParagraph *paragraph, uint32_t chars)
{
    KXTextRun *runs = paragraph->GetRuns();
    if (runs == nullptr)
        return uint16_t(chars < paragraph->GetLength() ? chars : paragraph->GetLength());
    KXTextRun *run = runs;
    do {
        uint32_t count = run->GetCharCount();
        // A position at the end of a run belongs to the start of the next one; in the last run
        // there is no next, so its end is the answer.
        if (chars < count || (chars == count && run->Next() == runs))
            return uint16_t(run->GetStart() + chars * run->GetUnitSize());
        chars -= count;
        run = static_cast<KXTextRun *>(run->Next());
    } while (run != runs);
    return paragraph->GetLength();
}

// ---- the text of a card ------------------------------------------------------------------

bool KXField::ExportText(uint32_t part, KXWorkValue &value)
{
    // The range from 0 to UINT32_MAX stands for the whole text of the card.
    return ExportPlainForm(part, KXpropertytext, value, 0, UINT32_MAX);
}

// Replaces the whole text with one paragraph for each line. The new ring is complete before
// SetParagraphs is called, so a failure while building it leaves the field's text as it was. Text
// "a\nb\n" gives three paragraphs, the last one empty, and empty text gives one empty paragraph.
bool KXField::SetText(uint32_t part, const KXStringRef &text)
{
    KXParagraph *ring = nullptr;
    uint32_t at = 0;
    for (;;) {
        uint32_t end = at;
        while (end < text.length && text.data[end] != '\n')
            end++;
        uint32_t length = end - at;
        void *block = nullptr;
        // A line longer than KXparagraphmaxedit bytes takes the same path as memory running out:
        // the whole call fails.
        KXParagraph *paragraph = length <= KXparagraphmaxedit ? new (std::nothrow) KXParagraph : nullptr;
        if (paragraph == nullptr || !KXMemoryAllocate(length + 1, &block)) {
            delete paragraph;
            KXParagraphRingDelete(ring);
            return false;
        }
        memcpy(block, text.data + at, length);
        static_cast<uint8_t *>(block)[length] = 0;
        // When SetText refuses the block it still belongs to this function and is freed here;
        // after success it is the paragraph's and must not be freed here.
        if (!paragraph->SetText(static_cast<uint8_t *>(block), uint16_t(length), false)) {
            KXMemoryDeallocate(block);
            delete paragraph;
            KXParagraphRingDelete(ring);
            return false;
        }
        paragraph->SetParent(this);
        paragraph->AppendTo(&ring);
        // Tested after the paragraph is added, which is what gives a closing line feed its empty
        // last paragraph.
        if (end >= text.length)
            break;
        at = end + 1;
    }
    // From here the ring belongs to SetParagraphs, also when that fails.
    return SetParagraphs(part, ring);
}

// Makes the ring the card's text and takes it over: with no record to hold it, it is deleted.
// Callers must not touch the ring after a false answer.
bool KXField::SetParagraphs(uint32_t part, KXParagraph *ring)
{
    KXCardContent *record = GetCardContent(KXFieldRecordCard(this, part), true);
    if (record == nullptr) {
        KXParagraphRingDelete(ring);
        return false;
    }
    // Asked before the record changes: the comparison recognises the field's shown ring by its
    // address, and once the new ring is in place it would no longer match.
    bool displayed = paragraphs != nullptr && record->PeekParagraphs() == paragraphs;
    // Found text, a held link, the selection and a record of this field's
    // editing point into the old text.
    if (KXundolist.GetObject() == this)
        KXundolist.Clear();
    ClearFound();
    if (KXfieldclick.field == this)
        KXfieldclick.linkFirst = KXfieldclick.linkLast = nullptr;
    record->SetParagraphs(ring);
    // The field's own pointers into the former ring have to move together with it. No paragraph
    // holds the cursor or the selection afterwards.
    if (displayed) {
        paragraphs = ring;
        topParagraph = ring;
        cursorParagraph = nullptr;
        selectionStartParagraph = selectionEndParagraph = nullptr;
        Redraw();
    }
    return true;
}

// ---- text properties of a range ------------------------------------------------------------

int KXField::GetChunkProp(uint32_t part, uint32_t property, KXWorkValue &value, KXName *key, bool effective,
                          uint32_t start, uint32_t end)
{
    // Reading takes the ring without making a record, so ring may be null from here on; the walks
    // below then visit nothing and each property answers its value for empty text.
    KXParagraph *ring = KXFieldPeekRing(this, part);
    switch (property) {
    case kPropertyCharIndex:
        value.SetUnsigned(start + 1);
        return 1;
    case kPropertyLineIndex: {
        uint32_t line = 1, base = 0;
        if (ring != nullptr) {
            KXParagraph *paragraph = ring;
            while (paragraph->Next() != ring && base + paragraph->GetCharCount() + 1u <= start) {
                base += paragraph->GetCharCount() + 1u;
                line++;
                paragraph = static_cast<KXParagraph *>(paragraph->Next());
            }
        }
        value.SetUnsigned(line);
        return 1;
    }
    case KXrunattributelinktext:
    case KXrunattributeimagesource:
    case KXrunattributemetadata:
        return KXRunNameAt(ring, start, end, property, value) ? 1 : 0;
    case kPropertyVisited: {
        // The visited flag of the run at the start.
        bool visited = false, done = false;
        KXFieldEachPart(ring, start, end > start ? end : start + 1,
                        [&](KXParagraph *paragraph, uint16_t from, uint16_t to, uint32_t, uint32_t) {
                            KXParagraphEachRunIn(paragraph, from, to, [&](KXTextRun *run) {
                                // The first run reached decides, whether its flag is set or not;
                                // the runs after it change nothing.
                                if (!done)
                                    visited = (run->flags & KXrunflaglinkvisited) != 0;
                                done = true;
                            });
                        });
        value.SetStaticCString(visited ? "true" : "false");
        return 1;
    }
    case KXfieldpropertyflaggedranges: {
        std::string ranges;
        KXFieldListFlaggedRanges(ring, start, end, ranges);
        return value.CopyText(ranges.data(), uint32_t(ranges.size())) ? 1 : 0;
    }
    case KXpropertyformattedleft:
    case KXpropertyformattedtop:
    case KXpropertyformattedwidth:
    case KXpropertyformattedheight:
    case KXpropertyformattedrect:
        return GetFormattedChunkProp(property, value, start, end);
    case KXpropertytext:
    case KXpropertyunicodetext:
    case KXfieldpropertyplaintext:
    case KXfieldpropertyunicodeplaintext:
    case KXfieldpropertyformattedtext:
    case KXfieldpropertyunicodeformattedtext:
        return ExportPlainForm(part, property, value, start, end) ? 1 : 0;
    case KXpropertytextfont:
    case KXpropertytextsize:
    case KXpropertytextstyle:
    case KXpropertyforecolor:
    case KXpropertybackcolor:
    case kPropertyTextShift:
    case KXrunattributeflagged:
    case kPropertyEncoding:
        break;
    default:
        // Other properties cannot be asked of a range: the error is reported and the answer is 0.
        return KXPropertyFailPlain(KXerrorfieldchunkproperty) ? 1 : 0;
    }
    uint32_t styleWord = 0;
    if (!KXStyleKeyParse(property, key, &styleWord))
        return 0;
    // An empty key gets this far as well; dropped here, it lets the field's plain property be
    // asked below instead of its array form.
    if (styleWord == 0)
        key = nullptr;
    // Runs that set nothing show the field's own font, size and style.
    std::string fallback;
    // The fallback lets set and unset runs be compared by what they show: if the field's font is
    // Arial, a run set to Arial and a run that sets nothing agree and the answer is not "mixed".
    if (property == KXpropertytextfont || property == KXpropertytextsize || property == KXpropertytextstyle) {
        KXWorkValue own(value);
        if (!KXFieldOwnAttribute(this, part, property, key, own))
            return 0;
        KXStringRef text = own.GetText();
        fallback.assign(text.data, text.length);
    }
    bool any = false, mixed = false, first = true;
    std::string answer, text;
    // An empty range asks about the character at its start.
    uint32_t last = end > start ? end : start + 1;
    KXFieldEachPart(ring, start, last, [&](KXParagraph *paragraph, uint16_t from, uint16_t to, uint32_t, uint32_t) {
        KXParagraphEachRunIn(paragraph, from, to, [&](KXTextRun *run) {
            // The call must stand before the "or", because it also fills text; the other way round
            // it would be skipped once any is true, and the comparison below would use the
            // previous run's text.
            any = KXRunAttributeText(run, property, styleWord, fallback, text) || any;
            if (first)
                answer = text;
            else if (text != answer)
                mixed = true;
            first = false;
        });
    });
    // Tested before any, since a range in which one run sets the value and another shows something
    // different has no single answer.
    if (mixed) {
        value.SetStaticCString("mixed");
        return 1;
    }
    if (!any) {
        // Flagged and encoding count as set for each run that is visited, so this point is reached
        // for them when the range held no characters at all.
        if (property == KXrunattributeflagged || property == kPropertyEncoding) {
            value.SetStaticCString(property == KXrunattributeflagged ? "false" : "native");
            return 1;
        }
        // The run attributes are unset throughout. Without effective that is told as empty; with
        // it the field's own value is the answer.
        if (!effective) {
            value.Clear();
            return 1;
        }
        return KXFieldOwnAttribute(this, part, property, key, value) ? 1 : 0;
    }
    return value.CopyText(answer.data(), uint32_t(answer.size())) ? 1 : 0;
}

int KXField::SetChunkProp(uint32_t part, uint32_t property, KXWorkValue &value, KXName *key, uint32_t start,
                          uint32_t end)
{
    // Changes one property for the runs of the range [start, end) in two stages: the value is
    // parsed and checked first, so that a bad value is reported before any run is touched, and
    // then applied run by run. A range without characters succeeds and changes nothing.
    KXStringRef text = value.GetText();
    if (property == KXpropertyunicodetext)
        return ReplaceUnicodeText(part, start, end, text) ? 1 : 0;
    // SetFlaggedRanges comes back to this function with the plain flagged attribute, once for the
    // whole range and once for each pair.
    if (property == KXfieldpropertyflaggedranges)
        return SetFlaggedRanges(part, text, start, end) ? 1 : 0;
    uint32_t styleWord = 0;
    if (!KXStyleKeyParse(property, key, &styleWord))
        return 0;
    // The value is read once; apply then changes one run.
    uint16_t align = 0, style = 0;
    int16_t height = 0, size = 0;
    int32_t number = 0;
    bool on = false;
    KXColor color = {0, 0, 0, 0};
    KXName *name = nullptr;
    switch (property) {
    case KXpropertytextfont: {
        char *font = nullptr;
        if (!KXTextAttributeParse(property, text, &align, &font, &height, &size, &style))
            return 0;
        // An empty font name is accepted and leaves name null, and that null is what SetTextFont
        // receives.
        bool made = font == nullptr || font[0] == '\0' ||
                    KXNameCreateWithStringRef(KXStringRef(font, uint32_t(strlen(font))), &name);
        KXCStringFree(font);
        if (!made)
            return 0;
        break;
    }
    case KXpropertytextsize:
    case KXpropertytextstyle:
        // With a style word the value is a boolean that switches this one keyword; without it the
        // value is a full style or a size.
        if (styleWord != 0) {
            if (!KXTextToBool(text, &on))
                return KXPropertyFail(KXerrorpropertyflag, text) ? 1 : 0;
        } else if (!KXTextAttributeParse(property, text, &align, nullptr, &height, &size, &style)) {
            return 0;
        } else if (size < 0) {
            return KXPropertyFail(KXerrortextsize, text) ? 1 : 0;
        }
        break;
    case KXpropertyforecolor:
    case KXpropertybackcolor:
        // Empty text is valid: nothing is parsed, and apply hands the run a null colour.
        if (text.length != 0) {
            char *colorName = nullptr;
            if (!KXDisplay::ParseColor(text, color, &colorName))
                return 0;
            KXCStringFree(colorName);
            KXDisplay::ResolveColorPixel(color);
        }
        break;
    case kPropertyTextShift:
        // The limits are checked on the 32-bit number, because apply narrows it to int16_t.
        if (!KXTextToInt32(text, &number) || number < INT16_MIN || number > INT16_MAX)
            return KXPropertyFail(KXerrorfieldtextshift, text) ? 1 : 0;
        break;
    case KXrunattributeflagged:
        if (!KXTextToBool(text, &on))
            return KXPropertyFail(KXerrorpropertyflag, text) ? 1 : 0;
        break;
    case kPropertyVisited:
        if (!KXTextToBool(text, &on))
            return KXPropertyFail(KXerrorpropertyflag, text) ? 1 : 0;
        break;
    case KXrunattributeimagesource:
        // The image stands for the range's first character only.
        if (end <= start)
            return 1;
        // Shortening the range before the walk makes the split below cut out just that one
        // character.
        end = start + 1;
        break;
    case KXrunattributelinktext:
    case KXrunattributemetadata:
        break;
    default:
        return KXPropertyFailPlain(KXerrorfieldchunkproperty) ? 1 : 0;
    }
    auto apply = [&](KXTextRun *run) {
        switch (property) {
        case KXpropertytextfont:
            return run->SetTextFont(name);
        case KXpropertytextsize:
            return run->SetTextSize(uint16_t(size));
        case KXpropertytextstyle:
            // The keyword's bits go with a set or a clear attribute, so the other keywords of a
            // run need not be known here.
            if (styleWord != 0)
                return run->SetAttribute(on ? KXrunattributesetstyle : KXrunattributeclearstyle, nullptr, styleWord);
            return run->SetTextStyle(style);
        case KXpropertyforecolor:
            return run->SetTextColor(text.length != 0 ? &color : nullptr);
        case KXpropertybackcolor:
            return run->SetBackgroundColor(text.length != 0 ? &color : nullptr);
        case kPropertyTextShift:
            return run->SetTextShift(int16_t(number));
        case KXrunattributeflagged:
            return run->SetAttribute(property, nullptr, on ? 1 : 0);
        case kPropertyVisited:
            // This flag is changed directly in the run, not through an attribute setter, and so
            // cannot fail.
            run->flags = on ? run->flags | KXrunflaglinkvisited : run->flags & ~uint32_t(KXrunflaglinkvisited);
            return true;
        default:
            return run->SetAttribute(property, &text, 0);
        }
    };
    // Unlike the reading functions this asks for the card's real paragraphs; when there are none
    // the call fails.
    KXParagraph *ring = GetParagraphsOfCard(KXFieldRecordCard(this, part));
    bool ok = ring != nullptr;
    // visited is set in the start's paragraph only.
    bool firstOnly = property == kPropertyVisited, reached = false;
    KXFieldEachPart(ring, start, end, [&](KXParagraph *paragraph, uint16_t from, uint16_t to, uint32_t, uint32_t) {
        if (!ok || (firstOnly && reached))
            return;
        reached = true;
        // The cuts at both ends keep the change from spilling over: for a run at bytes 0 to 10 and
        // a part from 3 to 6, splitting at 3 and then at 6 leaves a run of exactly bytes 3 to 6 to
        // change. If a cut fails, ok is false and no run is changed.
        ok = KXParagraphSplitRunsAt(paragraph, from) && KXParagraphSplitRunsAt(paragraph, to);
        KXParagraphEachRunIn(paragraph, from, to, [&](KXTextRun *run) { ok = ok && apply(run); });
        // Runs again after a failure too, so that pieces cut apart for nothing can join up. It
        // must follow the walk over the runs, which needs their ring unchanged.
        paragraph->MergeRuns();
        paragraph->layoutBits |= KXparagraphneedsreflow;
    });
    // The name made while parsing the font is needed by apply until the last run; no return lies
    // between its creation and this release.
    if (name != nullptr)
        KXNameRelease(name);
    // Marked paragraphs matter to a field on the screen; a closed one has no layout waiting to be
    // updated.
    if (ok && openCount != 0)
        layoutBits |= KXfieldlayoutpending;
    return ok ? 1 : 0;
}

namespace {

// Calls f(paragraph) for each paragraph the characters [start, end) reach,
// the paragraph holding start first even when the range is empty.
template <typename Function> void KXFieldEachParagraph(KXParagraph *ring, uint32_t start, uint32_t end, Function f)
{
    if (ring == nullptr)
        return;
    uint32_t base = 0;
    KXParagraph *paragraph = ring;
    // A start at a break stays with the paragraph before it. With "abc" and "de", an empty range
    // at 3 gives the first paragraph and one at 4 the second; a start beyond the text gives the
    // last.
    while (start > base + paragraph->GetCharCount() && paragraph->Next() != ring) {
        base += paragraph->GetCharCount() + 1u;
        paragraph = static_cast<KXParagraph *>(paragraph->Next());
    }
    do {
        // Called before the range's end is looked at, which is how an empty range still reaches
        // one paragraph. For [0, 4) over "abc" and "de" the second paragraph starts at 4 and is
        // left out.
        f(paragraph);
        base += paragraph->GetCharCount() + 1u;
        paragraph = static_cast<KXParagraph *>(paragraph->Next());
    } while (paragraph != ring && base < end);
}

}  // namespace

int KXField::GetParagraphProp(uint32_t part, uint32_t property, KXWorkValue &value, bool effective, uint32_t start,
                              uint32_t end)
{
    KXParagraph *ring = KXFieldPeekRing(this, part);
    // A card without text answers empty, and that is a success.
    value.Clear();
    if (ring == nullptr)
        return 1;
    std::string answer;
    bool first = true, mixed = false;
    KXFieldEachParagraph(ring, start, end, [&](KXParagraph *paragraph) {
        KXWorkValue one(value);
        paragraph->GetAttribute(property, one, effective, ring);
        KXStringRef text = one.GetText();
        // Values that differ just in letter case count as the same; the answer is then spelled as
        // in the first paragraph.
        if (first)
            answer.assign(text.data, text.length);
        else if (!mixed && KXCStringCompareCaseless(answer.c_str(), std::string(text.data, text.length).c_str()) != 0)
            mixed = true;
        first = false;
    });
    if (mixed) {
        value.SetStaticCString("mixed");
        return 1;
    }
    return value.CopyText(answer.data(), uint32_t(answer.size())) ? 1 : 0;
}

int KXField::SetParagraphProp(uint32_t part, uint32_t property, KXWorkValue &value, uint32_t start, uint32_t end)
{
    KXParagraph *ring = GetParagraphsOfCard(KXFieldRecordCard(this, part));
    if (ring == nullptr)
        return 0;
    KXParagraph *source = nullptr;
    bool ok = true;
    KXFieldEachParagraph(ring, start, end, [&](KXParagraph *paragraph) {
        if (!ok)
            return;
        // The value is read by the first paragraph alone; the others copy the finished attribute
        // from it, so they cannot end up with a different reading of the same value. After a
        // failure the remaining paragraphs are passed over.
        ok = source == nullptr ? paragraph->SetAttribute(property, value)
                               : paragraph->CopyAttribute(property, source);
        if (source == nullptr)
            source = paragraph;
        paragraph->layoutBits |= KXparagraphneedsreflow;
    });
    if (ok && openCount != 0)
        layoutBits |= KXfieldlayoutpending;
    return ok ? 1 : 0;
}

// ---- chunk descriptions ------------------------------------------------------------------

namespace {

// "field 2", or "card field 2" for a card's own field in a stack that
// addresses as the older card stacks did.
std::string KXFieldChunkSuffix(KXField *field)
{
    KXWorkValue number;
    // Stays 0 when the field does not answer a number; a negative one is written as 0 as well.
    int32_t n = 0;
    if (field->GetProp(0, KXpropertynumber, number, false) == 1)
        KXTextToInt32(number.GetText(), &n);
    KXStack *stack = field->GetStack();
    bool card = field->owner != nullptr && field->owner->GetType() == KXobjecttypecard && stack != nullptr &&
                stack->IsHcAddressing();
    return std::string(card ? " of card field " : " of field ") + std::to_string(n < 0 ? 0 : n);
}

}  // namespace

// Gives code outside this file the same reading access: no record is made, and null means that the
// card has no text.
KXParagraph *KXField::PeekCardParagraphs(uint32_t part)
{
    return KXFieldPeekRing(this, part);
}

// Takes 0-based character positions with an exclusive end. The end needs no adjustment, since it
// equals the 1-based number of the last character: 4 and 7 become "char 5 to 7". An empty range at
// 4 becomes "char 5 to 4", the form for an insertion point.
void KXField::FormatCharChunk(KXWorkValue &value, uint32_t start, uint32_t end)
{
    std::string text = "char " + std::to_string(start + 1) + " to " + std::to_string(end) + KXFieldChunkSuffix(this);
    value.CopyText(text.data(), uint32_t(text.size()));
}

void KXField::FormatLineChunk(KXWorkValue &value, uint32_t start, uint32_t end)
{
    KXParagraph *ring = KXFieldPeekRing(this, 0);
    uint32_t first = 1, last = 1, sum = 0;
    if (ring != nullptr) {
        KXParagraph *paragraph = ring;
        uint32_t line = 1;
        do {
            sum += paragraph->GetCharCount() + 1u;
            // A sum not beyond start means that the whole paragraph, its break included, lies
            // before the range.
            if (sum <= start)
                first = line + 1;
            last = line;
            if (sum >= end && sum > start)
                break;
            line++;
            paragraph = static_cast<KXParagraph *>(paragraph->Next());
        } while (paragraph != ring);
    }
    std::string text = "line " + std::to_string(first);
    if (last > first)
        text += " to " + std::to_string(last);
    text += KXFieldChunkSuffix(this);
    value.CopyText(text.data(), uint32_t(text.size()));
}

void KXField::GetFoundChunk(KXWorkValue &value)
{
    // There is one found field at a time, shared by all fields; any other field answers empty. The
    // same test opens the three functions after this one.
    if (KXfoundfield != this)
        value.Clear();
    else
        FormatCharChunk(value, uint32_t(foundStart), uint32_t(foundStart) + foundLength);
}

void KXField::GetFoundLine(KXWorkValue &value)
{
    if (KXfoundfield != this)
        value.Clear();
    else
        FormatLineChunk(value, uint32_t(foundStart), uint32_t(foundStart) + foundLength);
}

void KXField::GetFoundLoc(KXWorkValue &value)
{
    if (KXfoundfield != this)
        value.Clear();
    else
        FormatCharLoc(value, OffsetOfChar(uint32_t(foundStart)));
}

void KXField::GetFoundText(KXWorkValue &value)
{
    if (KXfoundfield != this || !ExportText(0, value))
        return value.Clear();
    KXStringRef text = value.GetText();
    // Both ends are held to the exported text's length, so a found range that reaches past the
    // text is cut short.
    uint32_t from = uint32_t(foundStart) < text.length ? uint32_t(foundStart) : text.length;
    uint32_t to = from + foundLength < text.length ? from + foundLength : text.length;
    // Copied out first, because text was obtained from value, which the next line overwrites.
    std::string found(text.data + from, to - from);
    value.CopyText(found.data(), uint32_t(found.size()));
}

// ---- replacing a range -------------------------------------------------------------------

namespace {

// The paragraph holding character position at (the last one when it lies
// beyond the text) and the position within it.
KXParagraph *KXParagraphAtChar(KXParagraph *ring, uint32_t at, uint32_t *within)
{
    // The ring must not be null. With "abc" and "de", position 3 is the end of the first paragraph
    // (before its break) and position 4 is the start of the second, after 3 + 1 has been taken
    // off. Positions beyond the text are held to the end of the last paragraph.
    KXParagraph *paragraph = ring;
    for (;;) {
        uint32_t count = paragraph->GetCharCount();
        if (at <= count || paragraph->Next() == ring) {
            *within = at < count ? at : count;
            return paragraph;
        }
        at -= count + 1;
        paragraph = static_cast<KXParagraph *>(paragraph->Next());
    }
}

// Appends the bytes [from, to) of the paragraph, run by run.
void KXStyledLineTake(KXStyledLine &line, KXParagraph *paragraph, uint32_t from, uint32_t to)
{
    // Each piece owns a copy of its bytes but just points at its run, so the paragraph has to stay
    // alive until the line has been built.
    const uint8_t *text = paragraph->GetText();
    KXListNodeEach(paragraph->GetRuns(), [&](KXTextRun *run) {
        uint32_t a = run->GetStart() > from ? run->GetStart() : from;
        uint32_t b = run->GetEnd() < to ? run->GetEnd() : to;
        if (a < b)
            line.push_back({run, std::string(reinterpret_cast<const char *>(text) + a, b - a)});
    });
}

// Native text in the encoding of the style's run.
std::string KXStyledEncode(const KXTextRun *style, const char *bytes, uint32_t length)
{
    // A copy of a UTF-16 run needs UTF-16 bytes, so each native byte is widened to a two-byte
    // unit; for a native style, or none, the bytes go in unchanged.
    if (style == nullptr || !style->IsUnicode())
        return std::string(bytes, length);
    std::string out;
    out.reserve(size_t(length) * 2);
    for (uint32_t i = 0; i < length; i++) {
        uint16_t unit = KXNativeByteToUnicode(uint8_t(bytes[i]));
        out.append(reinterpret_cast<const char *>(&unit), 2);
    }
    return out;
}

}  // namespace

// Builds a new paragraph from pieces of text and style and leaves the sources untouched. The runs
// are copies, the paragraph attributes come from attributes, and the caller owns the result. Null
// means that the line exceeds KXparagraphmaxedit bytes or that memory ran out.
KXParagraph *KXStyledLineBuild(const KXStyledLine &line, const KXTextRun *empty, KXParagraph *attributes,
                               KXObject *parent)
{
    size_t length = 0;
    for (const KXStyledPiece &piece : line)
        length += piece.bytes.size();
    void *block = nullptr;
    KXParagraph *paragraph = length <= KXparagraphmaxedit ? new (std::nothrow) KXParagraph : nullptr;
    if (paragraph == nullptr || !KXMemoryAllocate(length + 1, &block)) {
        delete paragraph;
        return nullptr;
    }
    uint8_t *text = static_cast<uint8_t *>(block);
    size_t at = 0;
    for (const KXStyledPiece &piece : line) {
        memcpy(text + at, piece.bytes.data(), piece.bytes.size());
        at += piece.bytes.size();
    }
    text[length] = 0;
    bool ok = paragraph->SetText(text, uint16_t(length), false);
    if (!ok)
        KXMemoryDeallocate(block);
    paragraph->SetParent(parent);
    // The runs are built from the pieces below, so whatever SetText set up has to go first or the
    // text would be covered twice.
    if (ok)
        paragraph->DeleteRuns();
    at = 0;
    for (const KXStyledPiece &piece : line) {
        // Pieces without bytes would make empty runs among the others. After a failure the
        // remaining pieces are passed over.
        if (!ok || piece.bytes.empty())
            continue;
        // A fresh copy for each piece: the same style run may serve several pieces, and SetRange
        // changes the run it is called on.
        KXTextRun *run = piece.style != nullptr ? new (std::nothrow) KXTextRun(*piece.style) : new (std::nothrow) KXTextRun;
        ok = run != nullptr && run->IsComplete();
        if (ok) {
            paragraph->AppendRun(run);
            run->SetRange(text, uint16_t(at), uint16_t(piece.bytes.size()));
        } else {
            delete run;
        }
        at += piece.bytes.size();
    }
    // A line without bytes still gets one run, of length 0, so that the empty paragraph remembers
    // a style.
    if (ok && paragraph->GetRuns() == nullptr) {
        KXTextRun *run = empty != nullptr ? new (std::nothrow) KXTextRun(*empty) : new (std::nothrow) KXTextRun;
        ok = run != nullptr && run->IsComplete();
        if (ok) {
            paragraph->AppendRun(run);
            run->SetRange(text, 0, 0);
        } else {
            delete run;
        }
    }
    ok = ok && paragraph->CopyAttributes(attributes);
    if (!ok) {
        delete paragraph;
        return nullptr;
    }
    // Pieces cut from one run, or a new text put into its own surroundings, can become a single
    // run again.
    paragraph->MergeRuns();
    return paragraph;
}

// How many of length bytes still fit into the paragraph. UTF-16 is rounded down to an even count
// so that no character unit is cut: with 5 bytes left the answer is 4.
uint32_t KXStyledParagraph::Room(size_t length, bool utf16) const
{
    uint32_t room = KXparagraphmaxedit - bytes;
    uint32_t n = length < room ? uint32_t(length) : room;
    return utf16 ? n & ~1u : n;
}

// Does not check the limit itself: n has to come from Room, otherwise bytes could pass
// KXparagraphmaxedit and the subtraction there would wrap. The style is kept as a pointer and must
// live until the paragraphs are built.
void KXStyledParagraph::Append(const KXTextRun *style, const char *data, uint32_t n)
{
    line.push_back(KXStyledPiece{style, std::string(data, n)});
    bytes += n;
}

// Gives a ring of finished paragraphs or nothing: one line that fails, or has no holder, deletes
// those already made. An empty vector also gives null. The holder supplies the paragraph
// attributes, and a line without text gets a plain run.
KXParagraph *KXStyledParagraphsBuild(std::vector<KXStyledParagraph> &read, KXObject *parent)
{
    KXParagraph *ring = nullptr;
    for (KXStyledParagraph &one : read) {
        KXParagraph *paragraph =
            one.holder == nullptr ? nullptr : KXStyledLineBuild(one.line, nullptr, one.holder.get(), parent);
        if (paragraph == nullptr) {
            KXParagraphRingDelete(ring);
            return nullptr;
        }
        paragraph->AppendTo(&ring);
    }
    return ring;
}

namespace {

// Where the characters [start, end) of a card's text lie: its record and
// ring, the first and last paragraphs and the byte offsets in them.
struct KXFieldRangeSpot {
    KXCardContent *record;
    KXParagraph *ring;
    KXParagraph *first;
    KXParagraph *last;
    uint32_t b1, b2;
};

bool KXFieldLocateRange(KXField *field, uint32_t part, uint32_t start, uint32_t end, KXFieldRangeSpot *spot)
{
    uint32_t card = KXFieldRecordCard(field, part);
    // The range is about to be changed, so a missing record is made here. Positions beyond the
    // text are not an error: KXParagraphAtChar holds them to its end.
    spot->record = field->GetCardContent(card, true);
    spot->ring = spot->record != nullptr ? field->GetParagraphsOfCard(card) : nullptr;
    if (spot->ring == nullptr)
        return false;
    // A reversed range becomes an empty one at start, that is, an insertion point.
    if (end < start)
        end = start;
    uint32_t c1, c2;
    spot->first = KXParagraphAtChar(spot->ring, start, &c1);
    spot->last = KXParagraphAtChar(spot->ring, end, &c2);
    spot->b1 = KXParagraphCharToByte(spot->first, c1);
    spot->b2 = KXParagraphCharToByte(spot->last, c2);
    return true;
}

// What a line being built takes besides its text: the paragraph whose
// attributes it copies and the style an empty line keeps.
struct KXStyledLineFrame {
    // Both pointers are borrowed; the paragraph and the run must outlive KXStyledLinesBuild.
    KXParagraph *attributes;
    const KXTextRun *empty;
};

// The ring of paragraphs built from the lines; null when memory runs out.
KXParagraph *KXStyledLinesBuild(KXField *field, const std::vector<KXStyledLine> &lines,
                                const std::vector<KXStyledLineFrame> &frames)
{
    KXParagraph *made = nullptr;
    // Each line reads the frame of the same index, so frames must have at least as many entries as
    // lines.
    for (size_t i = 0; i < lines.size(); i++) {
        KXParagraph *paragraph = KXStyledLineBuild(lines[i], frames[i].empty, frames[i].attributes, field);
        if (paragraph == nullptr) {
            KXParagraphRingDelete(made);
            return nullptr;
        }
        paragraph->AppendTo(&made);
    }
    return made;
}

// The run of the paragraph whose style a character at the byte takes (the
// first run when none holds it).
const KXTextRun *KXParagraphStyleAt(KXParagraph *paragraph, uint32_t byte)
{
    KXTextRun *runs = paragraph->GetRuns();
    KXTextRun *found = runs != nullptr ? runs->FindRunAt(byte) : nullptr;
    return found != nullptr ? found : runs;
}

}  // namespace

namespace {

// The pieces of one line of UTF-16 text in the style of a run: native
// bytes where the characters have them, UTF-16 elsewhere, each in a copy
// of the style with that encoding.
bool KXStyledUnicodePieces(const KXTextRun *style, const uint16_t *units, uint32_t count, KXStyledLine &line,
                           std::vector<std::unique_ptr<KXTextRun>> &styles)
{
    for (uint32_t at = 0; at < count;) {
        std::string bytes;
        bool native = false;
        // The scan takes off one stretch at a time, all native or all UTF-16. Two characters with
        // native bytes followed by two without become a piece of 2 bytes and a piece of 4.
        uint32_t n = KXUnicodeScanNativeRun(units + at, count - at, &bytes, &native);
        if (!native)
            bytes.assign(reinterpret_cast<const char *>(units + at), size_t(n) * 2);
        // Each stretch needs its own copy, because the encoding is set on the run. The styles
        // vector owns the copies; as it holds pointers, its growth does not move the runs that the
        // pieces point at.
        styles.emplace_back(style != nullptr ? new (std::nothrow) KXTextRun(*style) : new (std::nothrow) KXTextRun);
        KXTextRun *run = styles.back().get();
        if (run == nullptr || !run->IsComplete())
            return false;
        run->SetUnicode(!native);
        line.push_back({run, bytes});
        at += n;
    }
    return true;
}

}  // namespace

bool KXField::ReplaceText(uint32_t part, uint32_t start, uint32_t end, const KXStringRef &text, bool keepUndo,
                          bool utf16)
{
    // Positions the undo list holds would no longer name the text.
    if (!keepUndo)
        KXundolist.Clear();
    // The changed lines are built whole: what stands before the range, the new text split at its
    // line feeds, and what stands after the range. Only then are they put into the ring. Replacing
    // [1, 5) of "abc" and "def" with "X" and "Y" on two lines gives "aX" and "Yef". Empty text
    // deletes the range, and an empty range inserts.
    KXFieldRangeSpot spot;
    if (!KXFieldLocateRange(this, part, start, end, &spot))
        return false;
    KXParagraph *first = spot.first, *last = spot.last;
    uint32_t b1 = spot.b1, b2 = spot.b2;
    // The new text takes the style of the character before it, or of the
    // first one after it; never a link, an image or metadata.
    KXTextRun *found = first->GetRuns() != nullptr ? first->GetRuns()->FindRunAt(b1 > 0 ? b1 - 1 : b1) : nullptr;
    if (found == nullptr)
        found = first->GetRuns();
    KXTextRun *inherited = found != nullptr ? new (std::nothrow) KXTextRun(*found) : nullptr;
    if (found != nullptr && (inherited == nullptr || !inherited->IsComplete())) {
        delete inherited;
        return false;
    }
    // Done on the copy, so the run in the text keeps its own link, image and metadata.
    if (inherited != nullptr)
        inherited->ClearReferences();
    std::vector<KXStyledLine> lines(1);
    KXStyledLineTake(lines[0], first, 0, b1);
    // UTF-16 text is split at its line feed units, into pieces of styles
    // kept until the paragraphs are built.
    std::vector<uint16_t> units;
    if (utf16) {
        // An odd last byte is dropped. The copy also gives the units the alignment that the bytes
        // of text need not have.
        units.resize(text.length / 2);
        if (!units.empty())
            memcpy(units.data(), text.data, units.size() * 2);
    }
    std::vector<std::unique_ptr<KXTextRun>> styles;
    uint32_t count = utf16 ? uint32_t(units.size()) : text.length;
    uint32_t at = 0;
    for (;;) {
        uint32_t stop = at;
        while (stop < count && (utf16 ? units[stop] : uint16_t(uint8_t(text.data[stop]))) != '\n')
            stop++;
        if (stop > at && !utf16)
            lines.back().push_back({inherited, KXStyledEncode(inherited, text.data + at, stop - at)});
        if (stop > at && utf16 && !KXStyledUnicodePieces(inherited, units.data() + at, stop - at, lines.back(), styles)) {
            delete inherited;
            return false;
        }
        // Text ending in a line feed has already opened another line here, and the rest of the
        // last paragraph joins that one.
        if (stop >= count)
            break;
        lines.emplace_back();
        at = stop + 1;
    }
    KXStyledLineTake(lines.back(), last, b2, last->GetLength());
    // The new paragraphs, then the ring with them in place of first..last.
    std::vector<KXStyledLineFrame> frames(lines.size(), KXStyledLineFrame{first, inherited});
    // All the new paragraphs take the attributes of the first one touched, so when paragraphs are
    // joined the last one's attributes go.
    KXParagraph *made = KXStyledLinesBuild(this, lines, frames);
    // Not earlier: the pieces and frames point at this run while the paragraphs are built.
    delete inherited;
    if (made == nullptr)
        return false;
    // Passes on how many bytes were kept after the range, from which the cursor's new place is
    // worked out.
    SpliceParagraphs(spot.record, spot.ring, first, last, made, last->GetLength() - b2);
    return true;
}

void KXField::SpliceParagraphs(KXCardContent *record, KXParagraph *ring, KXParagraph *first, KXParagraph *last,
                               KXParagraph *made, uint32_t keptAfter)
{
    // The ring is taken apart below, so whether it is the one on display has to be settled first.
    bool displayed = paragraphs != nullptr && record->PeekParagraphs() == paragraphs;
    ClearFound();
    if (KXfieldclick.field == this)
        KXfieldclick.linkFirst = KXfieldclick.linkLast = nullptr;
    KXParagraph *rebuilt = nullptr;
    KXParagraph *gone = nullptr;
    KXParagraph *lastMade = nullptr;
    // The text offset where the inserted text ends.
    uint32_t insertedEnd = 0;
    bool inside = false;
    while (ring != nullptr) {
        // Takes the ring apart from its head into two others, rebuilt and gone. With A, B, C,
        // where B is replaced by X and Y, rebuilt becomes A, X, Y, C and gone holds B.
        KXParagraph *paragraph = ring->RemoveFrom(&ring);
        if (paragraph == first) {
            inside = true;
            while (made != nullptr) {
                lastMade = made->RemoveFrom(&made);
                lastMade->AppendTo(&rebuilt);
                insertedEnd += uint32_t(lastMade->GetLength()) + 1;
            }
        } else if (lastMade == nullptr && !inside) {
            // Counts the paragraphs before the change; those behind it are left out, because
            // lastMade is set by then.
            insertedEnd += uint32_t(paragraph->GetLength()) + 1;
        }
        paragraph->AppendTo(inside ? &gone : &rebuilt);
        // Tested after the paragraph has been moved, so last itself goes too, also when it is the
        // same paragraph as first.
        if (paragraph == last)
            inside = false;
    }
    KXParagraphRingDelete(gone);
    // The former ring has been emptied by now, so the record just receives the new head.
    record->content.paragraphs = rebuilt;
    if (displayed) {
        // Set before SelectRange, which walks the field's paragraphs; the former cursor and
        // selection pointers may name paragraphs that were just deleted.
        paragraphs = topParagraph = rebuilt;
        cursorParagraph = selectionStartParagraph = selectionEndParagraph = nullptr;
        // The field with the cursor keeps it, after what went in.
        if (KXactivefield == this && lastMade != nullptr && keptAfter <= lastMade->GetLength()) {
            // The sum counts one break too many, and the kept text lies behind the insertion. With
            // A of 3 bytes, X of 1 and Y of 4, two of them kept, the sum is 4 + 2 + 5 = 11, so the
            // cursor goes to 11 - 1 - 2 = 8, two bytes into Y.
            uint32_t at = insertedEnd - 1 - keptAfter;
            SelectRange(at, at, false, true);
        }
        Redraw();
    }
}

bool KXField::ReplaceParagraphs(uint32_t part, uint32_t start, uint32_t end, KXParagraph *styled)
{
    // Like ReplaceText, but the new text brings its own styles. The styled ring is copied from and
    // stays the caller's; null is refused before anything is looked up.
    KXFieldRangeSpot spot;
    if (styled == nullptr || !KXFieldLocateRange(this, part, start, end, &spot))
        return false;
    // Positions the undo list holds would no longer name the text.
    KXundolist.Clear();
    KXParagraph *first = spot.first, *last = spot.last;
    uint32_t b1 = spot.b1, b2 = spot.b2;
    // The text before the range joins the first new paragraph and keeps its
    // paragraph's attributes; the text after it joins the last one.
    std::vector<KXStyledLine> lines;
    std::vector<KXStyledLineFrame> frames;
    KXParagraph *paragraph = styled;
    do {
        lines.emplace_back();
        if (frames.empty())
            KXStyledLineTake(lines.back(), first, 0, b1);
        KXStyledLineTake(lines.back(), paragraph, 0, paragraph->GetLength());
        // With nothing in front of the range, the first new paragraph keeps its own attributes;
        // otherwise it continues an existing paragraph and takes that one's.
        KXParagraph *source = frames.empty() && b1 > 0 ? first : paragraph;
        frames.push_back({source, source->GetRuns()});
        paragraph = static_cast<KXParagraph *>(paragraph->Next());
    } while (paragraph != styled);
    // With a single styled paragraph this is the same line that received the text before the
    // range.
    KXStyledLineTake(lines.back(), last, b2, last->GetLength());
    KXParagraph *made = KXStyledLinesBuild(this, lines, frames);
    if (made == nullptr)
        return false;
    SpliceParagraphs(spot.record, spot.ring, first, last, made, last->GetLength() - b2);
    return true;
}

// Copies the range as separate paragraphs, with their runs and attributes, for the caller to own.
// The range [1, 5) of "abc" and "def" gives "bc" and "d"; an empty range gives one empty paragraph
// that keeps the style at that place.
KXParagraph *KXField::CopyRangeParagraphs(uint32_t part, uint32_t start, uint32_t end)
{
    KXParagraph *ring = GetParagraphsOfCard(KXFieldRecordCard(this, part));
    if (ring == nullptr)
        return nullptr;
    if (end < start)
        end = start;
    uint32_t c1, c2;
    KXParagraph *first = KXParagraphAtChar(ring, start, &c1);
    KXParagraph *last = KXParagraphAtChar(ring, end, &c2);
    KXParagraph *copies = nullptr;
    KXParagraph *paragraph = first;
    for (;;) {
        // The end paragraphs are cut at the range; those between are taken whole. When both ends
        // lie in one paragraph, both cuts apply to it.
        uint32_t from = paragraph == first ? KXParagraphCharToByte(first, c1) : 0;
        uint32_t to = paragraph == last ? KXParagraphCharToByte(last, c2) : paragraph->GetLength();
        KXStyledLine line;
        KXStyledLineTake(line, paragraph, from, to);
        KXParagraph *copy = KXStyledLineBuild(line, KXParagraphStyleAt(paragraph, from), paragraph, this);
        if (copy == nullptr) {
            KXParagraphRingDelete(copies);
            return nullptr;
        }
        copy->AppendTo(&copies);
        if (paragraph == last)
            return copies;
        paragraph = static_cast<KXParagraph *>(paragraph->Next());
    }
}

bool KXField::InsertParagraphs(uint32_t part, uint32_t at, KXParagraph *inserted)
{
    KXFieldRangeSpot spot;
    if (!KXFieldLocateRange(this, part, at, at, &spot))
        return false;
    // Tested after the place has been found, so nothing to insert is a success provided that the
    // card's text can be reached.
    if (inserted == nullptr)
        return true;
    KXParagraph *target = spot.first;
    uint32_t split = spot.b1;
    // The first inserted paragraph continues the one it lands in (keeping
    // that paragraph's attributes); the others keep their own, and the last
    // takes the rest of the paragraph it landed in.
    std::vector<KXStyledLine> lines;
    std::vector<KXStyledLineFrame> frames;
    KXParagraph *paragraph = inserted;
    // Inserting "X" and "Y" at position 1 of "abc" gives "aX" and "Ybc". The inserted ring is only
    // read and remains the caller's. Unlike in ReplaceParagraphs, the first line takes the
    // target's attributes even at the very start of a paragraph.
    do {
        lines.emplace_back();
        if (paragraph == inserted) {
            KXStyledLineTake(lines.back(), target, 0, split);
            frames.push_back({target, KXParagraphStyleAt(paragraph, 0)});
        } else {
            frames.push_back({paragraph, KXParagraphStyleAt(paragraph, 0)});
        }
        KXStyledLineTake(lines.back(), paragraph, 0, paragraph->GetLength());
        paragraph = static_cast<KXParagraph *>(paragraph->Next());
    } while (paragraph != inserted);
    KXStyledLineTake(lines.back(), target, split, target->GetLength());
    KXParagraph *made = KXStyledLinesBuild(this, lines, frames);
    if (made == nullptr)
        return false;
    // The same paragraph is both first and last, since an insertion replaces just the one that it
    // splits.
    SpliceParagraphs(spot.record, spot.ring, target, target, made, target->GetLength() - split);
    return true;
}

bool KXField::SetFlaggedRanges(uint32_t part, const KXStringRef &text, uint32_t start, uint32_t end)
{
    // The whole range goes unflagged first; then each pair of positions,
    // counted from the range start, is flagged.
    KXWorkValue flag(this, nullptr, nullptr);
    flag.SetBoolean(false);
    // This first pass makes the value a full replacement: flags in the range that the text does
    // not name are gone afterwards.
    if (SetChunkProp(part, KXrunattributeflagged, flag, nullptr, start, end) != 1)
        return false;
    flag.SetBoolean(true);
    for (const auto &pair : KXFlaggedRangesParse(text)) {
        // Turns 1-based inclusive positions into a half-open range, the reverse of
        // KXParagraphListFlaggedRanges: with start 10, the pair 3,5 becomes [12, 15). Signed
        // 64-bit values let a negative position be held to the range start below.
        int64_t first = int64_t(start) + pair.first - 1, last = int64_t(start) + pair.second;
        first = std::max<int64_t>(first, start);
        last = std::min<int64_t>(last, end);
        // A reversed pair, or one wholly outside the range, is skipped and is not an error.
        if (first >= last)
            continue;
        if (SetChunkProp(part, KXrunattributeflagged, flag, nullptr, uint32_t(first), uint32_t(last)) != 1)
            return false;
    }
    return true;
}
