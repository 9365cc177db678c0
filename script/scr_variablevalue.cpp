// Stored values: undefined, text, number, text and number, or an array.
#include "script/scr_variablevalue.h"

#include "foundation/fnd_number.h"
#include "script/scr_errorlist.h"
#include "script/scr_workvalue.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

// Holds one script value as a tagged block of memory: `kind` says whether the bytes are text, a
// number, both, or a hash array, and `storage` carries flags about where the text lies. Text is
// read through textData and textLength, while part.buffer is the block the value owns and frees;
// the two differ when text is borrowed or when a gap is open for cheap insertions. Working values
// move in and out through Store and Fetch, and element calls turn a value that is not an array
// into one when a key has to be added. Changing methods call Touch and normally close the gap
// before using the buffer as flat text. Old contents have to be freed while `kind` still describes
// them, and arguments that may point into those contents have to be copied first.
uint8_t KXmemoryexhausted = 0;

// Empty text points here rather than to null, so textData can be handed to memcpy with a length of
// zero. It is not heap memory, which does no harm because freeing goes through part.buffer and not
// textData.
const char KXVariableValue::kNoText[1] = {0};

namespace {

// Capacity for an insertion that needs n bytes: the smallest multiple of 16
// above n, doubled (by at most 262140 bytes) when the value already grew.
// Past twice that step a large text grows by half its size instead: adding
// a fixed step would copy the whole text again every 256 KB, so that text
// built up in a loop would cost the square of its length.
uint64_t InsertCapacity(uint64_t n, bool hadBuffer)
{
    // Worked sizes: n = 100 rounds to 112 and becomes 224 with a buffer; n = 300000 rounds to
    // 300016 and gains the fixed step, giving 562156; n = 600000 rounds to 600016 and gains half,
    // giving 900024. The sum is 64-bit, so callers have to cap it before storing it as a buffer
    // size.
    const uint64_t kStep = 262140;
    uint64_t c = (n / 16 + 1) * 16;
    if (hadBuffer)
        c += c < kStep ? c : (c / 2 > kStep ? c / 2 : kStep);
    return c;
}

// The end is exclusive: a pointer just past the block does not count as inside, and a null block
// contains nothing.
bool LiesIn(const char *p, const char *block, uint32_t size)
{
    return block != nullptr && p >= block && p < block + size;
}

}  // namespace

uint64_t KXvaluegeneration = 0;

// Resets the fields without freeing anything, so owned memory must be released or handed on
// beforehand. The text fields and the array start at the same address, hence the larger of the two
// sizes is wiped. `kind` is left to the caller.
void KXVariableValue::ClearFields()
{
    memset(static_cast<void *>(&part), 0, sizeof(part) > sizeof(array) ? sizeof(part) : sizeof(array));
    part.textData = kNoText;
    storage &= uint8_t(~(kSharedText | kGap));
}

// Leaves part.buffer dangling. Each caller must store a new block or clear the fields straight
// after, and must set kGap again if the new block has a gap.
void KXVariableValue::FreeBuffer()
{
    delete[] part.buffer;
    storage &= uint8_t(~kGap);
}

// Chooses by `kind`, so it has to run before `kind` is changed; otherwise an array would be
// released as if it were a text buffer.
void KXVariableValue::FreeContentsOnly()
{
    if (kind == KXvaluearray)
        array.Destroy();
    else
        FreeBuffer();
}

void KXVariableValue::FreeContents()
{
    FreeContentsOnly();
    ClearFields();
}

bool KXVariableValue::IsEmpty() const
{
    return kind == KXvalueundefined || (HasText() && part.textLength == 0);
}

bool KXVariableValue::HasKey(const KXWorkValue &context, const KXStringRef &key) const
{
    if (kind != KXvaluearray)
        return false;
    // The cast is needed because the lookup can also add; passing false for that argument keeps
    // this a pure query.
    return const_cast<KXHashArray &>(array).LookupElement(key, context.caseSensitive != 0, false) != nullptr;
}

// Ends as undefined, whereas Clear ends as empty text; both release the contents.
void KXVariableValue::Free()
{
    Touch();
    FreeContents();
    kind = KXvalueundefined;
}

void KXVariableValue::Clear()
{
    Touch();
    FreeContents();
    kind = KXvaluetext;
}

// The old contents are gone even when this fails, and the value is then undefined. Keys or text
// lying in the old buffer must be saved by the caller, as EnsureElement does.
bool KXVariableValue::MakeArray(uint32_t buckets)
{
    Touch();
    FreeContents();
    if (!array.Init(buckets)) {
        ClearFields();
        kind = KXvalueundefined;
        return false;
    }
    kind = KXvaluearray;
    return true;
}

// Keeps the pointer without copying, so the bytes must outlive this use of them. part.buffer stays
// null, which is how later edits know that they need a block of their own.
void KXVariableValue::AssignStaticText(const KXStringRef &text)
{
    if (HoldsNoMemory()) {
        // (A loop variable taking chunk after chunk.)
        ReplaceWithStaticText(text);
        return;
    }
    Touch();
    FreeContents();
    kind = KXvaluetext;
    if (text.length != 0) {
        part.textData = text.data;
        part.textLength = text.length;
    }
}

void KXVariableValue::AssignStaticTextAndNumber(const KXStringRef &text, double number)
{
    Touch();
    AssignStaticText(text);
    // Kind and number are set last because assigning the text makes the value plain text and may
    // wipe the number field.
    kind = KXvaluetextnumber;
    part.number = number;
}

// Takes ownership of the block, which must come from new char[] since it is released with
// delete[]. It must not be this value's present buffer, as that is freed first. The block counts
// as completely full, so a later append has to reallocate.
void KXVariableValue::AdoptBuffer(char *block, uint32_t length)
{
    Touch();
    FreeContents();
    kind = KXvaluetext;
    part.buffer = block;
    part.bufferSize = length;
    part.textData = block != nullptr ? block : kNoText;
    part.textLength = length;
}

bool KXVariableValue::Assign(const KXVariableValue &other)
{
    Touch();
    // Freeing first would destroy the source when a value is assigned to itself. A source nested
    // inside this value is not caught here; Store copies such arrays beforehand.
    if (&other == this)
        return true;
    FreeContents();
    kind = KXvalueundefined;
    return Copy(other);
}

// Copies the text, reusing the present buffer when it is large enough. The source may lie in this
// value's own buffer or array, so bytes are copied before anything is freed. When memory runs out
// the value becomes empty text.
bool KXVariableValue::AssignText(const KXStringRef &text)
{
    Touch();
    CloseAnyGap();
    if (kind == KXvaluearray) {
        // The text may be a key or text inside the array about to go.
        char *block = nullptr;
        if (text.length != 0) {
            block = new (std::nothrow) char[text.length];
            if (block == nullptr) {
                Clear();
                return false;
            }
            memcpy(block, text.data, text.length);
        }
        FreeContents();
        kind = KXvaluetext;
        if (block != nullptr) {
            part.buffer = block;
            part.bufferSize = text.length;
            part.textData = block;
            part.textLength = text.length;
        }
        return true;
    }
    if (text.length == 0) {
        // The block is kept for the next assignment; only the length drops to zero.
        part.textData = part.buffer != nullptr ? part.buffer : kNoText;
        part.textLength = 0;
        kind = KXvaluetext;
        return true;
    }
    if (part.buffer == nullptr || part.bufferSize < text.length) {
        char *block = new (std::nothrow) char[text.length];
        if (block == nullptr) {
            Clear();
            return false;
        }
        memcpy(block, text.data, text.length);
        // Freed only after the copy, because the new text may be a piece of the old buffer.
        FreeBuffer();
        part.buffer = block;
        part.bufferSize = text.length;
    } else if (text.data != part.buffer) {
        // memmove, as source and target can overlap: assigning "def" out of the value's own
        // "abcdef" shifts three bytes to the front. Text already at the start needs only its new
        // length.
        memmove(part.buffer, text.data, text.length);
    }
    part.textData = part.buffer;
    part.textLength = text.length;
    kind = KXvaluetext;
    return true;
}

bool KXVariableValue::AssignTextAndNumber(const KXStringRef &text, double number)
{
    Touch();
    if (!AssignText(text))
        return false;
    kind = KXvaluetextnumber;
    part.number = number;
    return true;
}

// Keeps a number together with its zero-terminated spelling, but leaves the kind as number. If the
// text cannot be stored the number still is, and false is returned.
bool KXVariableValue::AssignNumberWithText(const char *text, double number)
{
    Touch();
    uint32_t length = uint32_t(strlen(text));
    // The terminator is stored along with the text and then left out of the length: "12" occupies
    // three bytes and has length 2.
    if (!AssignText(KXStringRef(text, length + 1))) {
        AssignNumber(number);
        return false;
    }
    part.textLength = length;
    kind = KXvaluenumber;
    part.number = number;
    return true;
}

// Frees nothing itself: Copy has already released the old contents, and a caller that skipped this
// would leak them.
bool KXVariableValue::CopyArrayFrom(const KXHashArray &source)
{
    Touch();
    if (!array.Copy(source)) {
        ClearFields();
        kind = KXvalueundefined;
        return false;
    }
    kind = KXvaluearray;
    return true;
}

// The source must be another value, since this one is emptied before the source is read. Text ends
// up in a block of its own even when the source only borrows it.
bool KXVariableValue::Copy(const KXVariableValue &other)
{
    Touch();
    FreeContents();
    kind = KXvalueundefined;
    switch (other.kind) {
    case KXvalueundefined:
        return true;
    case KXvaluenumber:
        kind = KXvaluenumber;
        // Just the number is taken; any spelling stored beside it by AssignNumberWithText is not
        // copied.
        part.number = other.part.number;
        return true;
    case KXvaluearray:
        return CopyArrayFrom(other.array);
    default:
        break;
    }
    // Plain text for the time being, so that a failed allocation leaves valid empty text; the real
    // kind and number follow once the bytes are in place.
    kind = KXvaluetext;
    KXStringRef text = other.GetText();
    if (text.length != 0) {
        char *block = new (std::nothrow) char[text.length];
        if (block == nullptr)
            return false;
        memcpy(block, text.data, text.length);
        part.buffer = block;
        part.bufferSize = other.part.textLength;
        part.textData = block;
        part.textLength = other.part.textLength;
    }
    kind = other.kind;
    part.number = other.part.number;
    return true;
}

// Borrows bytes owned elsewhere and marks them, so that OwnSharedText can copy them before the
// value moves away from their owner. Empty text is not marked.
void KXVariableValue::AssignSharedText(const char *data, uint32_t length)
{
    Touch();
    FreeContents();
    kind = KXvaluetext;
    if (length != 0) {
        part.textData = data;
        part.textLength = length;
        storage |= kSharedText;
    }
}

// Turns borrowed text into an owned block of exactly its length. On failure the value is left as
// empty text and no longer refers to the borrowed bytes.
bool KXVariableValue::OwnSharedText()
{
    if (!HasSharedText()) {
        storage &= uint8_t(~kSharedText);
        return true;
    }
    char *block = new (std::nothrow) char[part.textLength];
    if (block == nullptr) {
        Clear();
        return false;
    }
    memcpy(block, part.textData, part.textLength);
    part.buffer = block;
    part.bufferSize = part.textLength;
    part.textData = block;
    storage &= uint8_t(~kSharedText);
    return true;
}

// Swaps the raw bytes, so large texts and arrays change places without being copied. It has no
// result: a failed copy of borrowed text is signalled through KXmemoryexhausted, and the swap
// still goes ahead.
void KXVariableValue::Exchange(KXVariableValue &other)
{
    Touch();
    other.Touch();
    // Text in an array's arena stays with that array: what moves owns its
    // bytes.
    if (!OwnSharedText() || !other.OwnSharedText())
        KXmemoryexhausted = 1;
    const size_t size = sizeof(part) > sizeof(array) ? sizeof(part) : sizeof(array);
    unsigned char saved[size];
    memcpy(saved, static_cast<void *>(&part), size);
    memcpy(static_cast<void *>(&part), static_cast<void *>(&other.part), size);
    memcpy(static_cast<void *>(&other.part), saved, size);
    uint8_t k = kind;
    kind = other.kind;
    other.kind = k;
    // Where the blocks' free space lies goes with them.
    const uint8_t moving = kGap;
    uint8_t mine = storage & moving;
    // Only the gap flag travels; the other storage bits stay with the object they were set on.
    storage = uint8_t((storage & ~moving) | (other.storage & moving));
    other.storage = uint8_t((other.storage & ~moving) | mine);
}

// For inserting n bytes into a text of the length: the offset clamped to
// the text, and the length after; false when that does not fit 32 bits.
static bool KXInsertExtent(uint32_t length, uint32_t n, uint32_t *offset, uint64_t *total)
{
    // An offset past the end means appending: offset 9 in a text of length 5 becomes 5.
    if (*offset > length)
        *offset = length;
    *total = uint64_t(length) + n;
    return *total <= UINT32_MAX;
}

// Makes the result plain text, dropping a number held beside it, but inserting nothing returns
// early and leaves the kind alone. An array or undefined value first becomes empty text, so text
// borrowed from that array must be detached beforehand.
bool KXVariableValue::InsertString(const KXStringRef &text, uint32_t offset)
{
    Touch();
    CloseAnyGap();
    if (text.length == 0)
        return true;
    if (kind == KXvaluearray || kind == KXvalueundefined)
        Clear();
    uint32_t length = part.textLength;
    uint64_t total;
    if (!KXInsertExtent(length, text.length, &offset, &total))
        return false;
    // Moving the tail would shift a source that lies in the same buffer, so such an insertion
    // builds a new block even if there is room.
    bool overlaps = LiesIn(text.data, part.buffer, part.bufferSize);
    if (part.buffer == nullptr || part.bufferSize < total || overlaps) {
        uint64_t capacity = InsertCapacity(total, part.buffer != nullptr);
        // The growth allowance can pass 32 bits although the total fits; the cap is still at least
        // the total.
        if (capacity > UINT32_MAX)
            capacity = UINT32_MAX;
        char *block = new (std::nothrow) char[capacity];
        if (block == nullptr)
            return false;
        // Three pieces make the new text: "XY" put into "held" at 2 copies "he", "XY" and "ld".
        // The old block is released afterwards, since both the old text and the inserted one may
        // be in it.
        memcpy(block, part.textData, offset);
        memcpy(block + offset, text.data, text.length);
        memcpy(block + offset + text.length, part.textData + offset, length - offset);
        FreeBuffer();
        part.buffer = block;
        part.bufferSize = uint32_t(capacity);
    } else {
        // Appending (no tail to move) a byte at a time is the common case of
        // text built up in a loop.
        if (offset != length)
            memmove(part.buffer + offset + text.length, part.buffer + offset, length - offset);
        if (text.length == 1)
            part.buffer[offset] = text.data[0];
        else
            memcpy(part.buffer + offset, text.data, text.length);
    }
    part.textData = part.buffer;
    part.textLength = uint32_t(total);
    kind = KXvaluetext;
    return true;
}

// With a gap open, the bytes before gapStart sit at the front of the buffer and the rest at its
// very end. For size 10, length 6 and gapStart 2 the gap is 4 bytes, and closing it moves the four
// bytes at 6 to 9 down to 2 to 5.
void KXVariableValue::CloseGap() const
{
    // While the gap is open textData points gap bytes into the buffer, so textData + i is the
    // right place for a character at or behind gapStart, but not for one before it.
    assert((storage & kGap) && kind == KXvaluetext &&
           part.textData == part.buffer + (part.bufferSize - part.textLength));
    // Closing changes where the bytes lie, not what they say: a reader's
    // value may be const to it.
    KXVariableValue *self = const_cast<KXVariableValue *>(this);
    uint32_t start = part.gapStart;
    uint32_t gap = part.bufferSize - part.textLength;
    if (gap != 0 && start != part.textLength)
        memmove(self->part.buffer + start, part.buffer + start + gap, part.textLength - start);
    self->part.textData = part.buffer;
    self->storage &= uint8_t(~kGap);
}

// Moves just the bytes between the old and new position. With a gap of 3 at 6, going to 4 shifts
// bytes 4 and 5 up to 7 and 8. The gap's size is unchanged, so textData stays valid. The offset
// must not exceed the text length.
void KXVariableValue::MoveGap(uint32_t offset)
{
    uint32_t start = part.gapStart;
    uint32_t gap = part.bufferSize - part.textLength;
    if (gap != 0 && offset < start)
        memmove(part.buffer + offset + gap, part.buffer + offset, start - offset);
    else if (gap != 0 && offset > start)
        memmove(part.buffer + start, part.buffer + start + gap, offset - start);
    part.gapStart = offset;
}

// Makes the text readable in one piece from this position on without closing the gap. Characters
// before the position may not be where the view suggests, so callers must not read them.
KXStringRef KXVariableValue::GetTextFrom(uint32_t from)
{
    if ((storage & kGap) && from <= part.textLength)
        MoveGap(from);
    return GetTextView();
}

bool KXVariableValue::InsertAtGap(const KXStringRef &text, uint32_t offset)
{
    // Where the gap cannot serve, the plain way: no text of its own yet,
    // or new text that lies in the buffer (a gap move would shift it). Such
    // text was read through GetText, which closed the gap.
    bool own = LiesIn(text.data, part.buffer, part.bufferSize);
    assert(!own || !(storage & kGap));
    if (kind != KXvaluetext || part.buffer == nullptr || (!(storage & kGap) && part.textData != part.buffer) || own)
        return InsertString(text, offset);
    Touch();
    uint32_t length = part.textLength;
    uint64_t total;
    if (!KXInsertExtent(length, text.length, &offset, &total))
        return false;
    // No bytes move here: with size 16 and length 5 the gap is the 11 bytes behind the text, and
    // textData becomes buffer + 11.
    if (!(storage & kGap)) {
        // The free space behind the text becomes the gap, at its end.
        part.gapStart = length;
        part.textData = part.buffer + (part.bufferSize - length);
        storage |= kGap;
    }
    if (part.bufferSize < total) {
        // A larger block, with the gap made at offset while copying.
        uint64_t capacity = InsertCapacity(total, true);
        if (capacity > UINT32_MAX)
            capacity = UINT32_MAX;
        char *block = new (std::nothrow) char[capacity];
        if (block == nullptr)
            return false;
        // Done after the allocation has succeeded, so a failure leaves the text intact. Once the
        // gap is at the offset, front and tail are each in one piece and one copy apiece fills the
        // new block.
        MoveGap(offset);
        uint32_t tail = length - offset;
        memcpy(block, part.buffer, offset);
        memcpy(block + capacity - tail, part.buffer + part.bufferSize - tail, tail);
        FreeBuffer();
        part.buffer = block;
        part.bufferSize = uint32_t(capacity);
        // Freeing the old buffer dropped the flag, but the new block is laid out with a gap.
        storage |= kGap;
    } else {
        MoveGap(offset);
    }
    if (text.length != 0)
        memcpy(part.buffer + offset, text.data, text.length);
    // The gap now begins right behind the new text, so the next insertion there moves nothing.
    // textData depends on the length and has to be worked out again: size 16 and length 7 put it
    // at buffer + 9.
    part.gapStart = offset + text.length;
    part.textLength = uint32_t(total);
    part.textData = part.buffer + (part.bufferSize - part.textLength);
    return true;
}

// Replacing 2 to 4 of "abcdef" with "XY" inserts at 4, giving "abcdXYef", then removes the old
// range, giving "abXYef". The range must lie within the text.
bool KXVariableValue::ReplaceAtGap(const KXStringRef &text, uint32_t start, uint32_t end)
{
    assert(start <= end && end <= part.textLength);
    // The new bytes go in behind the range first: only that can run out
    // of memory, and then nothing has changed.
    if (!InsertAtGap(text, end))
        return false;
    if (start == end)
        return true;
    // (Inserting nothing left text that is not in a buffer of its own as
    // it was: the range is taken out of a copy.)
    char *own;
    uint32_t ownLength;
    if (!(storage & kGap) && (part.buffer == nullptr || part.textData != part.buffer) &&
        !ReserveText(part.textLength, &own, &ownLength))
        return false;
    Touch();
    const uint32_t removed = end - start;
    if (storage & kGap) {
        // The range joins the free space: only the bytes between the gap
        // and the range's end move.
        MoveGap(end);
        // The removed bytes end exactly where the gap begins, so setting its start back swallows
        // them without copying.
        part.gapStart = start;
        part.textLength -= removed;
        part.textData = part.buffer + (part.bufferSize - part.textLength);
    } else {
        memmove(part.buffer + start, part.buffer + end, part.textLength - end);
        part.textLength -= removed;
    }
    kind = KXvaluetext;
    return true;
}

// Appends or prepends the working value's text, reporting exhaustion once.
static bool InsertWorkText(KXVariableValue *target, KXWorkValue &value, bool atEnd)
{
    // The working value also supplies the number format used when the target is still a number. An
    // array has no text to add: it is skipped and counts as success, though the target has by then
    // become text.
    if (!target->HasText()) {
        // Giving an array text frees its elements, whose storage the value
        // may borrow (an element of this array, or the array itself).
        if (target->IsArray())
            value.Detach();
        target->EnsureText(value);
    }
    if (value.form == KXformarray)
        return true;
    KXStringRef text = value.GetText();
    bool done = atEnd ? target->AppendString(text) : target->PrependString(text);
    if (!done) {
        // The flag doubles as a latch: once it is set, later failures add no further error.
        if (!KXmemoryexhausted)
            KXExecutionErrorAdd(1, 0, 0);
        KXmemoryexhausted = 1;
    }
    return done;
}

bool KXVariableValue::AppendText(KXWorkValue &value)
{
    // Only forms that already carry text can take the short way; a number has to be turned into
    // text first.
    if ((value.form == KXformtext || value.form == KXformtextnumber) && AppendInPlace(value.text))
        return true;
    Touch();
    return InsertWorkText(this, value, true);
}

bool KXVariableValue::PrependText(KXWorkValue &value)
{
    Touch();
    return InsertWorkText(this, value, false);
}

// Puts a zero byte behind the text without counting it in the length, for readers that need a
// terminator. An array is refused.
bool KXVariableValue::TerminateText()
{
    if (kind == KXvaluearray)
        return false;
    CloseAnyGap();
    if (part.buffer != nullptr && part.bufferSize > part.textLength) {
        part.buffer[part.textLength] = 0;
        return true;
    }
    // InsertString turns the value into plain text, so the kind is remembered and put back; an
    // undefined value becomes empty text.
    uint8_t saved = kind == KXvalueundefined ? uint8_t(KXvaluetext) : kind;
    char nul = 0;
    if (!InsertString(KXStringRef(&nul, 1), part.textLength))
        return false;
    part.textLength--;
    kind = saved;
    return true;
}

// Gives the caller a writable buffer of at least n bytes that still holds the present text; after
// writing, CommitText sets the final length. Borrowed text is copied: 20 borrowed bytes with n =
// 10 get a block of 20. Output arguments are set only on success.
bool KXVariableValue::ReserveText(uint32_t n, char **buffer, uint32_t *length)
{
    Touch();
    if (kind == KXvaluearray || kind == KXvalueundefined)
        Clear();
    CloseAnyGap();
    uint32_t size = part.buffer == nullptr ? (n > part.textLength ? n : part.textLength)
                                           : (part.bufferSize < n ? n : part.bufferSize);
    if (part.buffer == nullptr || size != part.bufferSize) {
        // At least one byte is allocated, so that part.buffer is not null and the value counts as
        // having its own block.
        char *block = new (std::nothrow) char[size == 0 ? 1 : size];
        if (block == nullptr)
            return false;
        memcpy(block, part.textData, part.textLength);
        FreeBuffer();
        part.buffer = block;
        part.bufferSize = size;
        part.textData = block;
    }
    *buffer = part.buffer;
    *length = part.textLength;
    return true;
}

// Returns null unless the value has text in its own buffer, so borrowed text cannot be written
// through this pointer.
char *KXVariableValue::BeginTextEdit(uint32_t *length)
{
    if ((kind != KXvaluetext && kind != KXvaluetextnumber) || part.buffer == nullptr)
        return nullptr;
    CloseAnyGap();
    if (part.textData != part.buffer)
        return nullptr;
    *length = part.textLength;
    return part.buffer;
}

// Declares the first n bytes of the buffer to be the text and trims the block to that size. More
// than the buffer holds is refused, and the kind stays as it was.
bool KXVariableValue::CommitText(uint32_t n)
{
    Touch();
    if (kind == KXvaluearray || part.buffer == nullptr || part.bufferSize < n)
        return false;
    CloseAnyGap();
    if (part.bufferSize != n) {
        char *block = new (std::nothrow) char[n == 0 ? 1 : n];
        if (block == nullptr)
            return false;
        memcpy(block, part.buffer, n);
        FreeBuffer();
        part.buffer = block;
        part.bufferSize = n;
    }
    part.textData = part.buffer;
    part.textLength = n;
    return true;
}

bool KXVariableValue::FormatNumberText(const KXWorkValue &context)
{
    Touch();
    CloseAnyGap();
    // The formatter replaces a block it finds too small; the text the
    // block holds is replaced anyway.
    char *block = part.buffer;
    uint32_t capacity = part.bufferSize;
    // Works on local copies of pointer and capacity because the formatter may exchange the block;
    // the fields follow once there is a result.
    uint32_t length = KXNumberFormat(&block, &capacity, part.number, context.numberFormatWidth,
                                     context.numberFormatMaxDecimals, context.numberFormatMinDecimals);
    if (block == nullptr)
        return false;
    part.buffer = block;
    part.bufferSize = capacity;
    part.textData = block;
    part.textLength = length;
    kind = KXvaluetextnumber;
    return true;
}

bool KXVariableValue::EnsureText(const KXWorkValue &context)
{
    // Clear and FormatNumberText renew the generation; text stays as it is.
    switch (kind) {
    case KXvalueundefined:
    case KXvaluearray:
        Clear();
        return true;
    case KXvaluenumber:
    // A value with both text and number is formatted afresh, so its earlier text gives way to one
    // in the context's format.
    case KXvaluetextnumber:
        return FormatNumberText(context);
    default:
        return true;
    }
}

// Undefined values, arrays and empty text count as zero and succeed; only text that does not
// convert can give false.
bool KXVariableValue::GetNumber(const KXWorkValue &context, double *number) const
{
    switch (kind) {
    case KXvaluenumber:
    case KXvaluetextnumber:
        *number = part.number;
        return true;
    case KXvaluetext:
        if (part.textLength == 0) {
            *number = 0;
            return true;
        }
        return KXTextToDouble(GetText(), context.convertOctals != 0, number);
    default:
        *number = 0;
        return true;
    }
}

// Without copy the working value refers to this value's own bytes or array, so it must be detached
// before this value is changed or freed.
void KXVariableValue::Fetch(KXWorkValue &value, bool copy)
{
    switch (kind) {
    case KXvalueundefined:
        // Reads as empty text and as zero at once. Number and form are set after the text call so
        // that it cannot override them.
        value.SetStaticText(kNoText, 0);
        value.number = 0;
        value.form = KXformtextnumber;
        return;
    case KXvaluenumber:
        value.SetNumber(part.number);
        return;
    case KXvaluearray:
        if (copy) {
            KXVariableValue *duplicate = new (std::nothrow) KXVariableValue();
            if (duplicate == nullptr || !duplicate->Copy(*this)) {
                delete duplicate;
                value.Clear();
                return;
            }
            // The flag passes ownership of the duplicate to the working value; the borrowed case
            // below passes false.
            value.SetArray(duplicate, true);
        } else {
            value.SetArray(this, false);
        }
        return;
    default:
        // The text is handed out as a plain pointer and length, which is valid only when it lies
        // in one piece.
        CloseAnyGap();
        value.SetStaticText(part.textData, part.textLength);
        if (kind == KXvaluetextnumber) {
            value.number = part.number;
            value.form = KXformtextnumber;
        }
        if (copy)
            value.GrabText();
        return;
    }
}

bool KXVariableValue::Store(KXWorkValue &value)
{
    // (Each assignment below gives the value its new generation.)
    switch (value.form) {
    case KXformempty:
        Free();
        return true;
    case KXformtext:
        return AssignText(value.text);
    case KXformnumber:
        AssignNumber(value.number);
        return true;
    case KXformtextnumber:
        return AssignTextAndNumber(value.text, value.number);
    default:
        break;
    }
    Touch();
    if (value.array == nullptr) {
        Clear();
        return false;
    }
    if (value.array == this)
        return true;
    if (kind == KXvaluearray && !value.arrayOwned) {
        // The borrowed array may be this one's or nested in it: copy first.
        KXVariableValue copy;
        // If the copy fails, the present array is still untouched; the exchange happens only with
        // a complete copy.
        if (!copy.Copy(*value.array))
            return false;
        Exchange(copy);
        return true;
    }
    return Assign(*value.array);
}

// False means that an element was to be added and could not be. A key that is merely absent gives
// true with a null element.
bool KXVariableValue::LookupElement(const KXWorkValue &context, const KXStringRef &key, bool add,
                                    KXArrayElement **element)
{
    Touch();
    if (kind == KXvaluearray) {
        *element = array.LookupElement(key, context.caseSensitive != 0, add);
        return *element != nullptr || !add;
    }
    *element = nullptr;
    if (!add)
        return true;
    // EnsureElement returns the value inside the record, so stepping back by that member's offset
    // yields the record itself.
    KXVariableValue *created = EnsureElement(context, key);
    if (created == nullptr)
        return false;
    *element = reinterpret_cast<KXArrayElement *>(reinterpret_cast<char *>(created) -
                                                  offsetof(KXArrayElement, value));
    return true;
}

// The digits must spell the same number as the value: an array is searched with both, while any
// other kind goes by the digits alone.
bool KXVariableValue::LookupIntegerElement(const KXWorkValue &context, const KXStringRef &digits, int32_t value,
                                           bool add, KXArrayElement **element)
{
    if (kind != KXvaluearray)
        return LookupElement(context, digits, add, element);
    Touch();
    *element = array.LookupIntegerKey(digits, value, add);
    return *element != nullptr || !add;
}

// Returns the element's value, adding it if needed, or null on failure. A value that is not an
// array loses its text or number in the change.
KXVariableValue *KXVariableValue::EnsureElement(const KXWorkValue &context, const KXStringRef &key)
{
    Touch();
    bool exact = context.caseSensitive != 0;
    if (kind != KXvaluearray) {
        // The key may lie in the text freed by the change to an array.
        std::string saved;
        KXStringRef k = key;
        // Only the value's own buffer matters here, since borrowed text is not freed by the
        // change.
        if (kind != KXvalueundefined && LiesIn(key.data, part.buffer, part.bufferSize)) {
            saved.assign(key.data, key.length);
            k = KXStringRef(saved.data(), key.length);
        }
        if (!MakeArray(KXHashArray::kDefaultBuckets))
            return nullptr;
        KXArrayElement *e = array.LookupElement(k, exact, true);
        return e ? &e->value : nullptr;
    }
    KXArrayElement *e = array.LookupElement(key, exact, true);
    return e ? &e->value : nullptr;
}

KXVariableValue *KXVariableValue::EnsureIndexElement(uint32_t index)
{
    Touch();
    // The largest index, 4294967295, takes ten digits and a terminator, so 16 bytes are enough.
    char digits[16];
    int n = snprintf(digits, sizeof digits, "%u", unsigned(index));
    KXWorkValue exact;
    exact.caseSensitive = 1;
    return EnsureElement(exact, KXStringRef(digits, uint32_t(n)));
}

void KXVariableValue::FetchElement(KXWorkValue &value, const KXStringRef &key, bool copy)
{
    if (!FetchElementIfPresent(value, key, copy)) {
        value.SetStaticText(kNoText, 0);
        value.number = 0;
        value.form = KXformtextnumber;
    }
}

// On false the working value is left untouched, which lets FetchElement supply its own default.
// The working value's case setting governs the lookup.
bool KXVariableValue::FetchElementIfPresent(KXWorkValue &value, const KXStringRef &key, bool copy)
{
    if (kind != KXvaluearray)
        return false;
    KXArrayElement *e = array.LookupElement(key, value.caseSensitive != 0, false);
    if (e == nullptr)
        return false;
    e->value.Fetch(value, copy);
    return true;
}

// A value that is not an array has depth 0, a flat array 1, and an array within an array 2. The
// search stops as soon as the limit is passed, so a result above the limit means only "too deep".
uint32_t KXVariableValue::GetArrayDepth(uint32_t limit) const
{
    // Walked with a list of its own: the nesting is not followed on the
    // machine stack.
    std::vector<std::pair<const KXHashArray *, uint32_t>> pending;
    if (kind == KXvaluearray)
        pending.emplace_back(&array, 1);
    uint32_t deepest = 0;
    while (!pending.empty()) {
        const KXHashArray *level = pending.back().first;
        uint32_t depth = pending.back().second;
        pending.pop_back();
        if (depth > deepest)
            deepest = depth;
        if (deepest > limit)
            break;
        for (KXArrayElement *e = level->NextElement(nullptr); e != nullptr; e = level->NextElement(e)) {
            if (e->value.kind == KXvaluearray)
                pending.emplace_back(&e->value.array, depth + 1);
        }
    }
    return deepest;
}

// Refuses arrays that are already at the maximum depth, before anything is changed. If storing
// fails later, the element may already have been created.
bool KXVariableValue::StoreElement(KXWorkValue &value, const KXStringRef &key)
{
    Touch();
    // An array stored as an element is one level deeper than it was.
    if (value.form == KXformarray && value.array != nullptr &&
        value.array->GetArrayDepth(KXarraymaximumdepth) >= KXarraymaximumdepth)
        return false;
    // A value borrowing this text would lose it when this becomes an array.
    if (kind != KXvaluearray && value.form != KXformarray && LiesIn(value.text.data, part.buffer, part.bufferSize))
        value.Detach();
    KXVariableValue *element = EnsureElement(value, key);
    return element != nullptr && element->Store(value);
}

bool KXVariableValue::AppendElementText(KXWorkValue &value, const KXStringRef &key)
{
    Touch();
    // Same precaution as in StoreElement: text borrowed from this buffer has to be detached before
    // the buffer gives way to an array.
    if (kind != KXvaluearray && value.form != KXformarray && LiesIn(value.text.data, part.buffer, part.bufferSize))
        value.Detach();
    KXVariableValue *element = EnsureElement(value, key);
    return element != nullptr && element->AppendText(value);
}

void KXVariableValue::RemoveElement(const KXWorkValue &context, const KXStringRef &key)
{
    Touch();
    if (kind != KXvaluearray)
        return;
    array.RemoveKey(key, context.caseSensitive != 0);
    // An array that loses its last element turns into empty text, so callers must not assume it is
    // still an array afterwards.
    if (array.count == 0)
        Clear();
}

// The record must belong to this array, and its pointer must not be used after the call.
void KXVariableValue::RemoveElementRecord(KXArrayElement *element)
{
    Touch();
    if (kind != KXvaluearray)
        return;
    array.RemoveElement(element);
    if (array.count == 0)
        Clear();
}
