// The stored value of variables, handler parameters and array elements: a
// small tagged record holding nothing, text, a number, text and number, or
// a keyed array. It exchanges its contents with the working value register
// through Fetch and Store.
#ifndef KX_SCRIPT_VARIABLEVALUE_H
#define KX_SCRIPT_VARIABLEVALUE_H

#include "foundation/fnd_memory.h"
#include "script/scr_hasharray.h"

#include <cassert>
#include <cstdint>
#include <cstring>

class KXWorkValue;
class KXObject;
class KXObjectInputStream;
class KXStream;

// Kinds of a stored value.
enum KXValueKind : uint8_t {
    KXvalueundefined = 0,
    KXvaluetext = 1,
    KXvaluenumber = 2,
    KXvaluetextnumber = 3,
    KXvaluearray = 4,
};

// The most indexes one variable reference may hold, and so the most levels
// of arrays an element can be created at: making one deeper (by a sequence
// index, or by storing an array there) is execution error 620.
const uint32_t KXarraymaximumdepth = 255;

// The generation last handed out to a value; 64 bits never wrap.
extern uint64_t KXvaluegeneration;

// Text buffers of stored and working values are all blocks of one family
// (new[]/delete[]), so that a block can pass from one to the other.
//
// A run of chunk puts into a long text ("put x after line i of v" for
// rising i) would move the whole rest of the text at every put. Such puts
// leave the buffer's free space (the gap) where they inserted instead of
// at the end, so the next put nearby moves only the bytes in between (see
// InsertAtGap). Every other use of the value closes the gap first, with
// one move of the text behind it: GetText and each operation below that
// reads or changes the text see the text laid out as always.
class KXVariableValue {
public:
    KXVariableValue() : kind(KXvalueundefined), storage(0)
    {
        ClearFields();
        Touch();
    }
    // Frees the contents only: a value that is gone needs no fresh fields
    // (memory reused for another value gets a new generation there).
    ~KXVariableValue() { FreeContentsOnly(); }
    KXVariableValue(const KXVariableValue &) = delete;
    KXVariableValue &operator=(const KXVariableValue &) = delete;

    // ---- queries
    uint8_t GetKind() const { return kind; }
    // Changes with every change of the value and is never reused by another
    // value, so a reader may keep what it found in the text as long as the
    // generation stays the same. (A value without text that changes to
    // another without text keeps it: there was no text to keep.)
    uint64_t GetGeneration() const { return generation; }
    bool IsUndefined() const { return kind == KXvalueundefined; }
    bool IsArray() const { return kind == KXvaluearray; }
    // Undefined, or text of length 0.
    bool IsEmpty() const;
    bool HasText() const { return kind == KXvaluetext || kind == KXvaluetextnumber; }
    bool HasNumber() const { return kind == KXvaluenumber || kind == KXvaluetextnumber; }
    // The text of kinds 1 and 3 (not NUL-terminated unless TerminateText).
    KXStringRef GetText() const
    {
        CloseAnyGap();
        return KXStringRef(part.textData, part.textLength);
    }
    // Its length, without laying the text out (see InsertAtGap).
    uint32_t GetTextLength() const { return part.textLength; }
    double GetStoredNumber() const { return part.number; }
    KXHashArray *GetArray() { return kind == KXvaluearray ? &array : nullptr; }
    const KXHashArray *GetArray() const { return kind == KXvaluearray ? &array : nullptr; }
    // Whether the array has an element with the key (case as the working
    // value says); only for arrays.
    bool HasKey(const KXWorkValue &context, const KXStringRef &key) const;
    // How many arrays deep the value is: 0 for no array, 1 for an array
    // of other values. Counting stops once it passes limit.
    uint32_t GetArrayDepth(uint32_t limit) const;

    // ---- assignments (each frees the current contents first)
    void Free();
    // The same, without a call for a value that holds nothing or a plain
    // number (the result variable between function calls).
    void FreeInline()
    {
        if (kind == KXvalueundefined)
            return;
        if (kind != KXvaluenumber || part.buffer != nullptr) {
            Free();
            return;
        }
        part.number = 0;
        kind = KXvalueundefined;
    }
    // Empty text.
    void Clear();
    bool MakeArray(uint32_t buckets);
    // Borrowed text: the caller keeps the bytes alive (names, constants).
    void AssignStaticText(const KXStringRef &text);
    // AssignStaticText for a value that HoldsNoMemory: nothing to free,
    // the fields set as ClearFields would leave them.
    void ReplaceWithStaticText(const KXStringRef &text)
    {
        assert(HoldsNoMemory());
        Touch();
        kind = KXvaluetext;
        storage &= uint8_t(~(kSharedText | kGap));
        part.bufferSize = 0;
        part.gapStart = 0;
        part.textData = text.length != 0 ? text.data : kNoText;
        part.textLength = text.length;
        part.number = 0;
    }
    void AssignStaticTextAndNumber(const KXStringRef &text, double number);
    void AssignNumber(double number)
    {
        // An undefined value or a plain number has its fields clear already
        // (and no text whose generation must change).
        if (KX_UNLIKELY((kind != KXvaluenumber && kind != KXvalueundefined) || part.buffer != nullptr)) {
            Touch();
            FreeContents();
        }
        kind = KXvaluenumber;
        part.number = number;
    }
    // Whether the value holds nothing or a plain number, which
    // ReplacePlainNumber may replace.
    bool HoldsPlainNumber() const
    {
        return (kind == KXvalueundefined || kind == KXvaluenumber) && part.buffer == nullptr;
    }
    // AssignNumber for a value that HoldsPlainNumber: nothing to free.
    void ReplacePlainNumber(double number)
    {
        assert(HoldsPlainNumber());
        kind = KXvaluenumber;
        part.number = number;
    }
    // Takes a new[] block as the text buffer.
    void AdoptBuffer(char *block, uint32_t length);
    bool Assign(const KXVariableValue &other);

    // Copies text into the own buffer; the text may lie in this value
    // (its buffer or its array). False (value left empty text) when memory
    // runs out.
    bool AssignText(const KXStringRef &text);
    bool AssignTextAndNumber(const KXStringRef &text, double number);
    // A number whose formatted text stays NUL-terminated in the buffer.
    bool AssignNumberWithText(const char *text, double number);
    // Initialises this (undefined) value as a deep copy.
    bool Copy(const KXVariableValue &other);
    void Exchange(KXVariableValue &other);

    // ---- editing text in place (kind becomes text)
    bool InsertString(const KXStringRef &text, uint32_t offset);
    bool AppendString(const KXStringRef &text) { return InsertString(text, part.textLength); }
    bool PrependString(const KXStringRef &text) { return InsertString(text, 0); }
    // Appends or prepends the working value's text; out of memory adds
    // execution error 1 once.
    bool AppendText(KXWorkValue &value);
    // Text built up piece by piece: the bytes go straight behind text that
    // lies at the start of the own buffer with room for them. False, and
    // nothing changed, when the general path must run (no room, or no text
    // of its own).
    bool AppendInPlace(const KXStringRef &text)
    {
        // Bytes that lie in the buffer are this value's own text (appending
        // it to itself), which ends where the copy begins. (An open gap
        // leaves textData behind the buffer's start, or no room.)
        uint32_t length = part.textLength;
        if ((kind != KXvaluetext && kind != KXvaluetextnumber) || part.textData != part.buffer ||
            part.bufferSize - length < text.length)
            return false;
        Touch();
        if (text.length == 0)
            return true;
        if (text.length == 1)
            part.buffer[length] = text.data[0];
        else
            memcpy(part.buffer + length, text.data, text.length);
        part.textLength = length + text.length;
        kind = KXvaluetext;
        return true;
    }
    bool PrependText(KXWorkValue &value);
    // Writes a NUL behind the text (the length does not change).
    bool TerminateText();
    // Lets a caller write straight into the buffer: ReserveText makes it at
    // least n bytes and answers it and the current length; CommitText makes
    // the first n bytes of it the text.
    bool ReserveText(uint32_t n, char **buffer, uint32_t *length);
    bool CommitText(uint32_t n);
    // An edit that never lengthens the text, made where it lies: the text
    // when it is in a buffer of the value's own (null, and nothing
    // changed, otherwise); EndTextEdit then makes its first n bytes (n at
    // most its length) the text, which is no number any more.
    char *BeginTextEdit(uint32_t *length);
    void EndTextEdit(uint32_t n)
    {
        assert(n <= part.textLength && part.textData == part.buffer);
        Touch();
        part.textLength = n;
        kind = KXvaluetext;
    }

    // ---- a gap kept open for chunk puts
    // Inserts as InsertString does, but leaves the free space of the
    // buffer right behind the inserted bytes. False (value unchanged) when
    // memory runs out.
    bool InsertAtGap(const KXStringRef &text, uint32_t offset);
    // Replaces the bytes from start to end (start <= end <= the length) by
    // text, where the text lies, leaving the gap at the start of the range
    // and the value plain text. False (value unchanged) when memory runs
    // out.
    bool ReplaceAtGap(const KXStringRef &text, uint32_t start, uint32_t end);
    // For a reader that reads no byte before offset from: moves an open
    // gap there (the bytes in between move, not the rest) and answers
    // GetTextView.
    KXStringRef GetTextFrom(uint32_t from);
    // The text as seen from the gap: with no gap open, the text; with one,
    // a view of the same length whose bytes from the gap on are the
    // text's, and those before it are not. The view stays the same while
    // the gap moves, and changes when the text does.
    KXStringRef GetTextView() const { return KXStringRef(part.textData, part.textLength); }

    // ---- conversion
    // Gives a value without text its text (numbers in the working value's
    // number format); an array becomes empty text.
    bool EnsureText(const KXWorkValue &context);
    // The value as a number; false for text that is not a number.
    bool GetNumber(const KXWorkValue &context, double *number) const;

    // ---- exchange with the working value
    // Points the working value at this value (copied with copy).
    void Fetch(KXWorkValue &value, bool copy);
    bool Store(KXWorkValue &value);

    // ---- elements
    // The element of a key; with add a non-array becomes an array first.
    // False only when memory runs out; *element null when absent.
    bool LookupElement(const KXWorkValue &context, const KXStringRef &key, bool add,
                       KXArrayElement **element);
    // The same for a key that is the integer value written plainly (see
    // KXHashArray::LookupIntegerKey).
    bool LookupIntegerElement(const KXWorkValue &context, const KXStringRef &digits, int32_t value, bool add,
                              KXArrayElement **element);
    // The same by the value alone, for an array or a lookup without add
    // (anything else goes the way of the key's text).
    bool LookupIntegerValueElement(int32_t value, bool add, KXArrayElement **element)
    {
        Touch();
        if (kind == KXvaluearray) {
            *element = array.LookupIntegerValue(value, add);
            return *element != nullptr || !add;
        }
        // (Only a lookup without add comes here: a value that is no array
        // has no elements.)
        assert(!add);
        *element = nullptr;
        return true;
    }
    KXVariableValue *EnsureElement(const KXWorkValue &context, const KXStringRef &key);
    KXVariableValue *EnsureIndexElement(uint32_t index);
    void FetchElement(KXWorkValue &value, const KXStringRef &key, bool copy);
    bool FetchElementIfPresent(KXWorkValue &value, const KXStringRef &key, bool copy);
    bool StoreElement(KXWorkValue &value, const KXStringRef &key);
    bool AppendElementText(KXWorkValue &value, const KXStringRef &key);
    void RemoveElement(const KXWorkValue &context, const KXStringRef &key);
    void RemoveElementRecord(KXArrayElement *element);

    // ---- byte forms (script/scr_arrayformat.cpp)
    // The stored form: flat, every element as text. Stream statuses.
    int SaveArray(KXStream *stream);
    int LoadArray(KXStream *stream, bool merge);
    // The encoded form of the whole value as a new block (release with
    // KXMemoryDeallocate); false and nothing handed out on failure.
    bool Encode(char **bytes, uint32_t *length) const;
    // Replaces the value by the encoded value in the bytes; false (value
    // unchanged) when they do not hold one.
    bool Decode(const KXStringRef &bytes);
    // An encoded array read into this value, at the given nesting level
    // (see KXarraymaximumnesting); a stream status. A fresh array shares
    // the given arena (or makes its own).
    int ReadArray(KXObjectInputStream &stream, bool merge, uint32_t level, KXArrayArena *shared = nullptr);

    // ---- whole-array operations (script/scr_arrayops.cpp). The splits
    // make text an array (empty text stays empty text); the combines make
    // an array text (anything else becomes empty text). Transpose and
    // MatrixMultiply replace this value only on success, so it may also be
    // an operand.
    bool Split(const KXWorkValue &context, char primary, char secondary);
    bool SplitByColumn(const KXWorkValue &context, char column, char row);
    bool SplitAsSet(const KXWorkValue &context, char delimiter);
    bool Combine(const KXWorkValue &context, char primary, char secondary);
    bool CombineByColumn(const KXWorkValue &context, char column, char row);
    bool CombineAsSet(char delimiter);
    bool ApplyArithmetic(const KXWorkValue &context, KXWorkValue &operand, int op);
    bool Intersect(const KXVariableValue &other, bool recursive);
    bool Union(const KXVariableValue &other, bool recursive);
    bool Transpose(KXVariableValue &source);
    bool MatrixMultiply(const KXWorkValue &context, KXVariableValue &left, KXVariableValue &right);
    void SetObjectProperties(KXObject *object, uint32_t part);
    // Becomes an array value holding what result held (result is left
    // without buckets); false, result freed, when memory runs out.
    bool AdoptResultArray(KXHashArray &result);

    // Capacity of the own buffer (0 when the text is borrowed).
    uint32_t GetBufferSize() const { return kind == KXvaluearray ? 0 : part.bufferSize; }

    // ---- values in the shared storage of a loaded array (scr_arrayarena.h)
    // Text whose bytes lie in the arena of the array holding this value:
    // borrowed like static text, and copied to a buffer of its own before
    // the value's contents move anywhere else (Exchange).
    void AssignSharedText(const char *data, uint32_t length);
    bool HasSharedText() const
    {
        return (storage & kSharedText) != 0 && part.buffer == nullptr && part.textLength != 0 && HasText();
    }
    // Gives shared text a buffer of its own; false (value left empty
    // text) when memory runs out.
    bool OwnSharedText();
    // The element record holding this value was carved from its array's
    // arena: it is not freed on its own.
    bool InSharedRecord() const { return (storage & kSharedRecord) != 0; }
    // Neither an array nor a buffer of its own: freeing it frees nothing.
    bool HoldsNoMemory() const { return kind != KXvaluearray && part.buffer == nullptr; }
    void MarkSharedRecord() { storage |= kSharedRecord; }

private:
    // The text of a value with empty text and no buffer.
    static const char kNoText[1];
    struct TextPart {
        char *buffer;
        uint32_t bufferSize;
        // With kGap: where the free space of the buffer (bufferSize -
        // textLength bytes) lies; the text goes on behind it.
        uint32_t gapStart;
        // With kGap: the buffer's start moved on by the gap, so that the
        // text from gapStart on lies at textData + gapStart (see
        // GetTextView).
        const char *textData;
        uint32_t textLength;
        double number;
    };

    void ClearFields();
    void FreeContents();
    void FreeContentsOnly();
    // Gives the value a new generation.
    void Touch() { generation = ++KXvaluegeneration; }
    bool FormatNumberText(const KXWorkValue &context);
    bool CopyArrayFrom(const KXHashArray &source);

    // Bits of storage: the text lies in an arena; the holding element
    // record does (kept by every change of contents).
    static const uint8_t kSharedText = 0x01;
    static const uint8_t kSharedRecord = 0x02;
    // Frees the buffer (and forgets its gap).
    void FreeBuffer();
    // The buffer's free space lies at part.gapStart rather than behind the
    // text (kind 1 only).
    static const uint8_t kGap = 0x08;
    // Moves the text behind the gap up to it: the text lies as always.
    // Nothing the text says changes, so the generation stays.
    void CloseGap() const;
    void CloseAnyGap() const
    {
        if (storage & kGap)
            CloseGap();
    }
    // Moves the gap to offset; only with kGap.
    void MoveGap(uint32_t offset);

    uint64_t generation;
    uint8_t kind;
    uint8_t storage;
    union {
        TextPart part;
        KXHashArray array;
    };
};

// One element of a keyed array: a single heap block with the key inline.
struct KXArrayElement {
    KXArrayElement *next;  // bucket chain
    uint32_t hash;
    uint32_t keyLength;
    KXVariableValue value;
    char key[1];  // keyLength bytes and a NUL

    KXStringRef GetKey() const { return KXStringRef(key, keyLength); }
};

// A walk over a large array waits on memory at every element, and for a
// nested array at its buckets and its first element too: each is asked for
// a few buckets before the walk reaches it, the element farthest ahead,
// then the buckets of its nested array, then that array's first element.
inline void KXHashArray::PrefetchAhead(uint32_t i) const
{
    const uint32_t kStep = 8;
    if (bucketCount <= 3 * kStep || i >= bucketCount - 3 * kStep)
        return;
    const char *far = reinterpret_cast<const char *>(buckets[i + 3 * kStep]);
    if (far != nullptr) {
        __builtin_prefetch(far);
        __builtin_prefetch(far + 64);
    }
    const KXArrayElement *middle = buckets[i + 2 * kStep];
    const KXHashArray *nested = middle != nullptr ? middle->value.GetArray() : nullptr;
    if (nested != nullptr)
        __builtin_prefetch(nested->buckets);
    const KXArrayElement *near = buckets[i + kStep];
    nested = near != nullptr ? near->value.GetArray() : nullptr;
    if (nested == nullptr)
        return;
    for (uint32_t b = 0; b < nested->bucketCount && b < kStep; b++) {
        if (nested->buckets[b] != nullptr) {
            __builtin_prefetch(nested->buckets[b]);
            return;
        }
    }
}

// Set when a value failed to grow; the runtime clears it after each step.
extern uint8_t KXmemoryexhausted;

#endif
