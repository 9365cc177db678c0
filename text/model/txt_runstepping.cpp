// Moving through a paragraph's text run by run and character by character
// (surrogate pairs of UTF-16 runs are one character), what characters a
// run holds, splitting and shifting runs, and the attributes editing sets
// on a run.
#include "text/model/txt_textrun.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_nativechars.h"
#include "objects/obj_object.h"
#include "text/model/txt_paragraph.h"
#include "text/model/txt_textstyle.h"

#include <cstring>
#include <new>

namespace {

bool IsHighSurrogate(uint16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(uint16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The UTF-16 unit at a byte offset of the paragraph's text (host order).
uint16_t UnitAt(const uint8_t *text, uint32_t offset)
{
    // Copied byte by byte because a UTF-16 run can start at an odd offset, where a direct 16-bit
    // read would be misaligned.
    uint16_t unit;
    std::memcpy(&unit, text + offset, 2);
    return unit;
}

// Unicode white space as the wide-character space test knows it; the
// no-break spaces are not blanks.
bool IsWideSpace(uint16_t unit)
{
    // The ranges stop around 0x2007, the figure space, which does not break.
    return (unit >= 0x09 && unit <= 0x0D) || unit == 0x20 || unit == 0x1680 || (unit >= 0x2000 && unit <= 0x2006) ||
           (unit >= 0x2008 && unit <= 0x200A) || unit == 0x2028 || unit == 0x2029 || unit == 0x205F || unit == 0x3000;
}

}  // namespace

// Null when the run has no paragraph; the methods that read characters test for this first.
const uint8_t *KXTextRun::GetParagraphText() const
{
    return paragraph != nullptr ? paragraph->text : nullptr;
}

uint16_t KXTextRun::GetParagraphLength() const
{
    // A run without a paragraph takes its own end as the text length, capped because the result
    // has 16 bits.
    return paragraph != nullptr ? paragraph->length : GetEnd() > 0xFFFF ? 0xFFFF : uint16_t(GetEnd());
}

// Searches from the paragraph's first run, so it can be called on any run of the paragraph. Empty
// runs are passed over, and a run's end belongs to the next one: an index at the end of the text
// finds nothing.
KXTextRun *KXTextRun::FindRunAt(uint32_t index)
{
    KXTextRun *head = paragraph != nullptr && paragraph->runs != nullptr ? paragraph->runs : this;
    KXTextRun *found = nullptr;
    KXListNodeEach(head, [&](KXTextRun *run) {
        if (found == nullptr && run->length != 0 && index >= run->start && index < run->GetEnd())
            found = run;
    });
    return found;
}

// Evenness is counted from the run's start, not from the paragraph's: in a run starting at 3,
// index 6 moves down to 5 or up to 7. Surrogate pairs are not considered.
uint16_t KXTextRun::AlignToChar(uint16_t index, bool up) const
{
    if (!IsUnicode() || index < start || ((index - start) & 1) == 0)
        return index;
    return up ? uint16_t(index + 1) : uint16_t(index - 1);
}

// The size is in bytes. It is at least 1 even without text or with one stray byte left, so a loop
// that steps by it moves on.
uint16_t KXTextRun::NextCharSize(uint16_t index) const
{
    if (!IsUnicode())
        return 1;
    index = AlignToChar(index, false);
    const uint8_t *text = GetParagraphText();
    uint32_t left = GetEnd() > index ? GetEnd() - index : 0;
    if (text == nullptr || left <= 1)
        return 1;
    // Both halves must lie in this run; a pair cut by a run boundary counts as two characters of 2
    // bytes.
    if (left > 3 && IsHighSurrogate(UnitAt(text, index)) && IsLowSurrogate(UnitAt(text, index + 2u)))
        return 4;
    return 2;
}

uint16_t KXTextRun::PrevCharSize(uint16_t index)
{
    if (index == 0)
        return 1;
    // Looks up the byte before the index, since at a run boundary the previous character belongs
    // to the earlier run and takes that run's encoding.
    KXTextRun *run = FindRunAt(index - 1u);
    if (run == nullptr || !run->IsUnicode())
        return 1;
    const uint8_t *text = GetParagraphText();
    if (text == nullptr || index < run->start + 2u)
        return 1;
    // Four bytes must lie between the run's start and the index before the pair is read, or the
    // read would reach into another run.
    if (index >= run->start + 4u && IsLowSurrogate(UnitAt(text, index - 2u)) &&
        IsHighSurrogate(UnitAt(text, index - 4u)))
        return 4;
    return 2;
}

KXTextRun *KXTextRun::StepForward(uint16_t *index)
{
    KXTextRun *run = FindRunAt(*index);
    if (run == nullptr)
        return nullptr;
    // Added in 32 bits, so an index near 65535 cannot wrap round before it is compared with the
    // end.
    uint32_t next = uint32_t(*index) + run->NextCharSize(*index);
    uint16_t end = GetParagraphLength();
    *index = uint16_t(next < end ? next : end);
    // At the end of the text the index is left there and null tells the caller to stop. When no
    // run holds the index to begin with, it is not changed.
    return next < end ? run->FindRunAt(next) : nullptr;
}

KXTextRun *KXTextRun::StepBack(uint16_t *index)
{
    if (*index == 0)
        return nullptr;
    // The size can exceed the index by no more than the test below allows for; the index then
    // stops at 0.
    uint16_t size = PrevCharSize(*index);
    *index = *index > size ? uint16_t(*index - size) : 0;
    return FindRunAt(*index);
}

// Returns -1 where no run holds the index. Single bytes are mapped to Unicode, while a surrogate
// pair is not joined: the unit at the index is returned alone.
int32_t KXTextRun::GetCharAt(uint32_t index)
{
    const uint8_t *text = GetParagraphText();
    KXTextRun *run = text != nullptr ? FindRunAt(index) : nullptr;
    if (run == nullptr)
        return -1;
    if (!run->IsUnicode())
        return KXNativeByteToUnicode(text[index]);
    uint32_t offset = run->AlignToChar(uint16_t(index), false);
    // A single trailing byte answers as itself.
    if (offset + 2 > run->GetEnd())
        return text[offset];
    return UnitAt(text, offset);
}

// The pointer must be at a character of this run, as it is read in the run's encoding. A character
// above 0xFF matches nothing in a single-byte run.
bool KXTextRun::IsChar(const uint8_t *pointer, uint16_t character) const
{
    if (length == 0)
        return false;
    if (IsUnicode())
        return length >= 2 && UnitAt(pointer, 0) == character;
    return character <= 0xFF && *pointer == character;
}

// Steps by whole units, so a match cannot straddle two UTF-16 characters, and an odd last byte is
// ignored. The offset is in bytes from the pointer and is written only on success.
bool KXTextRun::FindChar(const uint8_t *pointer, uint32_t count, uint16_t character, uint32_t *offset) const
{
    if (length == 0)
        return false;
    uint32_t unit = GetUnitSize();
    for (uint32_t at = 0; at + unit <= count; at += unit) {
        uint16_t value = unit == 2 ? UnitAt(pointer, at) : pointer[at];
        if (value == character) {
            *offset = at;
            return true;
        }
    }
    return false;
}

bool KXTextRun::IsBlankAt(const uint8_t *pointer) const
{
    if (length == 0)
        return false;
    if (IsUnicode())
        return length >= 2 && IsWideSpace(UnitAt(pointer, 0));
    // The no-break space is ruled out first, because a native space test may accept it.
    return *pointer != 0xA0 && KXNativeCharIsSpace(char(*pointer));
}

// Character 11 is the line break inside a paragraph. The index is set just past it: a two-byte run
// starting at 10 with the break at offset 4 gives 16.
bool KXTextRun::FindLineBreak(uint16_t *index) const
{
    const uint8_t *text = GetParagraphText();
    uint32_t at;
    if (text == nullptr || !FindChar(text + start, length, 11, &at))
        return false;
    *index = uint16_t(start + at + GetUnitSize());
    return true;
}

// ---- ranges -------------------------------------------------------------------------------

void KXTextRun::ShiftRange(const uint8_t *text, int32_t startDelta, int32_t lengthDelta)
{
    // Worked out in 32 bits and then clamped, so a negative or too large result does not wrap when
    // stored in 16 bits.
    int32_t newStart = int32_t(start) + startDelta;
    int32_t newLength = int32_t(length) + lengthDelta;
    newStart = newStart < 0 ? 0 : newStart > 0xFFFF ? 0xFFFF : newStart;
    newLength = newLength < 0 ? 0 : newLength > 0xFFFF ? 0xFFFF : newLength;
    // A run that merely moves holds the same characters, so its cached width and tab flag stay
    // valid and SetRange is not needed.
    if (lengthDelta == 0) {
        start = uint16_t(newStart);
        return;
    }
    SetRange(text, uint16_t(newStart), uint16_t(newLength));
    // An image run that has lost its character loses its attributes.
    if (length == 0 && (flags & KXrunflagimagesource) != 0)
        ClearAttributes();
}

// This run keeps the text before the index and the new one after it takes the rest. An index at
// either end is allowed and leaves one of them empty.
KXTextRun *KXTextRun::SplitAt(uint16_t index)
{
    if (index < start || index > GetEnd())
        return nullptr;
    KXTextRun *copy = new (std::nothrow) KXTextRun(*this);
    // A copy that lacks some attributes is thrown away before this run is changed, so a failed
    // split leaves the paragraph as it was.
    if (copy == nullptr || !copy->IsComplete()) {
        delete copy;
        return nullptr;
    }
    const uint8_t *text = GetParagraphText();
    // The end is read before the ranges change, since shortening this run moves it.
    uint32_t end = GetEnd();
    copy->SetRange(text, index, uint16_t(end - index));
    SetRange(text, start, uint16_t(index - start));
    InsertAfter(copy);
    return copy;
}

// ---- attributes set by editing -------------------------------------------------------------

bool KXTextRun::SetAttribute(uint32_t property, const KXStringRef *text, uint32_t value)
{
    // No text or an empty text counts as success with a null name, which the setters below take as
    // a request to remove the attribute.
    auto name = [text](KXName **out) {
        *out = nullptr;
        return text == nullptr || text->length == 0 || KXNameCreateWithStringRef(*text, out);
    };
    KXName *created = nullptr;
    bool done = true;
    switch (property) {
    case KXrunattributelinktext:
    case KXrunattributeimagesource:
    case KXrunattributemetadata:
    case KXrunattributetextfont:
        if (!name(&created))
            return false;
        done = property == KXrunattributelinktext     ? SetLinkText(created)
               : property == KXrunattributeimagesource ? SetImageSource(created)
               : property == KXrunattributemetadata    ? SetMetadata(created)
                                                       : SetTextFont(created);
        // The setters keep a reference of their own, so the one made here is given up whether or
        // not they succeeded.
        if (created != nullptr)
            KXNameRelease(created);
        return done;
    case KXrunattributeflagged:
        flags = value == 1 ? flags | KXrunflagflagged : flags & ~KXrunflagflagged;
        return true;
    case KXrunattributetextsize:
        // Without a text the size is cleared; a larger value is held at 65535 instead of being cut
        // to its low bits.
        return SetTextSize(text == nullptr ? 0 : uint16_t(value > 0xFFFF ? 0xFFFF : value));
    case KXrunattributetextstyle:
        return SetTextStyle(text == nullptr ? 0 : uint16_t(value));
    case KXrunattributesetstyle:
    case KXrunattributeclearstyle: {
        uint16_t style = 0;
        // Starts from the inherited style when the run has none, so that changing one keyword
        // keeps the others that were in effect.
        if (!GetTextStyle(&style) && paragraph != nullptr && paragraph->GetParent() != nullptr)
            style = paragraph->GetParent()->GetTextStyle();
        KXTextStyleSetKeyword(&style, value, property == KXrunattributesetstyle);
        if (!EnsureAttributes())
            return false;
        // Stored directly because SetTextStyle takes 0 as a removal. Here 0 must stay as the run's
        // own plain style, or the parent's style would show again.
        attributes->textStyle = style;
        flags |= KXrunflagtextstyle;
        return true;
    }
    default:
        return false;
    }
}
