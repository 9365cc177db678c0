// Keyed arrays of the script language. Keys are byte strings; each maps to
// one stored value, which may itself be an array. Besides lookup the array
// tracks the integer extents of its keys, so that arrays keyed 1, 2, ... or
// "1,1", "1,2", ... can be used as sequences and matrices.
//
// The element record (KXArrayElement) holds a KXVariableValue and is
// declared with it in script/scr_variablevalue.h.
#ifndef KX_SCRIPT_HASHARRAY_H
#define KX_SCRIPT_HASHARRAY_H

#include "foundation/fnd_memory.h"
#include "foundation/fnd_number.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

class KXObject;
class KXVariableValue;
class KXWorkValue;
class KXObjectInputStream;
class KXObjectOutputStream;
struct KXArrayElement;
class KXStream;
class KXArrayArena;

// The smallest and largest integer seen in one part of the keys.
struct KXArrayExtent {
    int32_t min;
    int32_t max;
};

// Extent states when there are no extents (see dimensions).
enum : uint8_t {
    KXextentsnotgrid = 0,  // the keys are not an integer grid
    KXextentsstale = 1,    // elements were removed: recompute before use
    KXextentsfresh = 2,    // no elements; the next key starts tracking
};

// The elements of integer keys by their value, beside the buckets (see
// KXHashArray::integerSlots): entry k belongs to the key base + k.
struct KXArrayIntegerSlots {
    int32_t base;
    uint32_t span;      // entries in use, from entry 0
    uint32_t capacity;  // entries allocated
    uint32_t recorded;  // entries that hold an element
    KXArrayElement *entries[1];
};

// A plain record (it lives inside a stored value): Init or InitEmpty before
// use, Destroy after.
struct KXHashArray {
    KXArrayElement **buckets;  // bucketCount chains; null without buckets
    uint32_t bucketCount;      // a power of two, except after a transpose
    uint32_t count;            // elements
    uint32_t keyBytes;         // sum of key length + 1 over all elements
    uint8_t dimensions;        // parts per key with extents; else a state above
    uint8_t storage;           // KXarraysharedbuckets when the buckets lie in the arena
    KXArrayExtent *extents;    // dimensions records, or null
    KXArrayArena *arena;       // one reference, or null: see scr_arrayarena.h
    // A script's a[i] with a whole number i finds its element here without
    // writing the number's digits or hashing them. An entry holds the
    // element of the key that is its value written plainly, or null when
    // that element is not known here (absent, or not yet looked up by
    // value). Invariant: every entry is an element linked in this array;
    // whatever unlinks an element drops the whole table (null: none). The
    // buckets stay as they are, so the order of the keys never changes.
    KXArrayIntegerSlots *integerSlots;

    // Arrays made by scripts start with this many buckets.
    static const uint32_t kDefaultBuckets = 8;
    // Keys with more comma-separated parts than this are not a grid.
    static const uint32_t kMaximumDimensions = 255;

    // n empty buckets; false when they cannot be had.
    bool Init(uint32_t n);
    // No buckets yet: for readers that do not know the element count.
    void InitEmpty();
    // As Init, for a reader: the array takes a reference to the arena and
    // its n buckets come from it.
    bool InitShared(uint32_t n, KXArrayArena *shared);
    // Frees every element (nested arrays too), the buckets and the extents.
    void Destroy();

    // h = h * 9 + lower(byte) over the key, lower() being the fixed
    // Windows-1252 fold, so keys differing only in case share a hash.
    static uint32_t Hash(const char *key, uint32_t length);
    static uint32_t Hash(const KXStringRef &key) { return Hash(key.data, key.length); }

    // Finds the element of a key, compared exactly or ignoring the case of
    // A-Z; with add a missing key is created (the array grows when it holds
    // more elements than buckets). Null when absent and not added, or
    // when memory runs out for the element added.
    KXArrayElement *LookupElement(const KXStringRef &key, bool exact, bool add);
    // The element of the key "%u", compared exactly.
    KXArrayElement *LookupIndex(uint32_t index, bool add);
    // The element of a key that is the integer value written plainly
    // ("12", "-7"; never "01", "+1" or "-0"), found or added as
    // LookupElement finds or adds that text. Such a key holds no letters,
    // so its exact and caseless comparisons agree, and an added key widens
    // the extents by the value without reading the text back.
    KXArrayElement *LookupIntegerKey(const KXStringRef &digits, int32_t value, bool add);
    // The same by the value alone: the digits are written only when the
    // integer slots do not know the element.
    KXArrayElement *LookupIntegerValue(int32_t value, bool add);
    // The element the integer slots hold for the value, or null.
    KXArrayElement *SlotElement(int32_t value) const
    {
        const KXArrayIntegerSlots *s = integerSlots;
        if (s == nullptr)
            return nullptr;
        const uint32_t k = uint32_t(value) - uint32_t(s->base);
        return k < s->span ? s->entries[k] : nullptr;
    }
    // Notes the element of an integer key in the slots, when they can
    // take it without growing much beyond the array's count.
    void RecordSlot(int32_t value, KXArrayElement *element);
    // Forgets the integer slots.
    void DropSlots();
    // Every element of the array is in the integer slots: an integer key
    // they do not hold is absent, without a look at the buckets. (Every
    // such element's key is its value written plainly, one for each.)
    bool SlotsHoldEveryElement() const { return integerSlots != nullptr && integerSlots->recorded == count; }
    // The plain text of the value ("-12"; at most 11 bytes, no NUL); its
    // length.
    static uint32_t IntegerKeyText(int32_t value, char *out);
    // A new, unlinked element for a key a script adds: its record comes
    // from the array's arena once the array holds kArenaElements elements
    // (the arena made then), else from the heap; null when memory runs out.
    KXArrayElement *MakeElement(const KXStringRef &key, uint32_t hash);
    static const uint32_t kArenaElements = 16;
    // Unlink and free one element; nothing when the key is absent.
    void RemoveKey(const KXStringRef &key, bool exact);
    void RemoveElement(KXArrayElement *element);
    // Re-buckets into n buckets (0: twice as many); false and unchanged
    // when the new bucket array cannot be had.
    bool Grow(uint32_t n);
    // Grow(0) for a power-of-two bucket array of the array's own, made in
    // place: each chain splits in two as a fresh bucket array filled in
    // bucket order would have it.
    bool Double();
    // The element of a key with its hash already known; null when absent.
    KXArrayElement *FindElement(const KXStringRef &key, uint32_t hash, bool exact) const;
    // Adds a new, unlinked element whose key is not present (the array
    // must have buckets), growing the array as LookupElement does.
    void LinkElement(KXArrayElement *element);

    // Makes this (uninitialised) array a deep copy of other; on failure
    // nothing is left allocated and the answer is false.
    bool Copy(const KXHashArray &other);
    // Moves other's contents here; other is left without buckets.
    void TakeFrom(KXHashArray &other);

    // The keys one per line (no trailing line feed), bucket by bucket in
    // chain order: the order of the keys function.
    bool ListKeys(KXWorkValue &value) const;
    // Up to n key pointers in the same order; answers how many.
    uint32_t CollectKeys(const char **keys, uint32_t n) const;

    // Iteration. NextElement: the element after the given one (null: the
    // first); null at the end.
    KXArrayElement *NextElement(const KXArrayElement *element) const;
    // The successor in the chain, else the head of the next non-empty
    // bucket at or after *cursor (which then moves past it).
    KXArrayElement *NextInBuckets(uint32_t *cursor, const KXArrayElement *element) const;
    // The iteration of repeat for each element: in key order min..max for a
    // one-dimensional array when ordered, else in bucket order. A number
    // element is given its text in the working value's number format.
    KXArrayElement *NextForRepeat(uint32_t *cursor, const KXArrayElement *element, bool ordered,
                                  KXWorkValue &value);
    bool HasNestedArrays() const;
    // For walks in bucket order over large arrays: asks the memory for
    // what the walk will reach a few buckets after bucket i (defined in
    // scr_variablevalue.h, with the element record).
    inline void PrefetchAhead(uint32_t i) const;

    // Extents.
    void ComputeExtents();
    // max - min + 1 of dimension i; 0 without extents or past the last.
    uint64_t GetExtentLength(uint32_t i) const;
    // Every integer point of the extent box is a key.
    bool IsDense();
    bool IsNotDense() { return !IsDense(); }
    // Dense, one dimension, keys exactly 1..count.
    bool IsSequence();
    // One line "min,max" per dimension; empty text without extents.
    bool ListExtents(KXWorkValue &value);
    // Whether one comma-separated part of a key is an integer written as
    // the number is ("1", "-7"; not " 1", "01", "+1" or "-0"), and its
    // value: the keys a number indexes are those only.
    static bool KeyPartToInt32(const char *part, uint32_t length, int32_t *value);

    // The stored and encoded byte forms (script/scr_arrayformat.cpp). The
    // readers answer stream statuses (KX_STREAM_*), keep what they read before
    // a failure and never let a duplicate key make a second element.
    int SaveElements(KXStream *stream);
    int LoadElements(KXStream *stream, bool merge);
    // With nestedOnly only the elements whose values are arrays. level is
    // this array's nesting level (see KXarraymaximumnesting).
    int WriteElements(KXObjectOutputStream &stream, bool nestedOnly, uint32_t level) const;
    int WriteElement(KXObjectOutputStream &stream, const KXArrayElement *element, uint32_t level) const;
    uint64_t EncodedSize(bool nestedOnly) const;
    static uint64_t ElementEncodedSize(const KXArrayElement *element);
    // A fresh array (without merge) shares the given arena, or makes its
    // own when there is none.
    int ReadElements(KXObjectInputStream &stream, bool merge, uint32_t level, KXArrayArena *shared = nullptr);
    // The payload of a record of that kind into the value; short texts and
    // nested arrays go into the arena when there is one.
    static int ReadPayload(KXObjectInputStream &stream, uint8_t kind, uint32_t recordLength, uint32_t keyLength,
                           KXVariableValue &value, uint32_t level, KXArrayArena *shared);

    // Folds one inserted key into the extents.
    void UpdateExtents(const char *key, uint32_t length);
    // The same for a key of one part that is the integer value.
    void UpdateExtentsInteger(int32_t value);
    void DropExtents(uint8_t state);

    // ---- whole-array operations (script/scr_arrayops.cpp). Delimiters are
    // single bytes; a secondary of 0 is none. The splits fill this
    // (uninitialised) array; the combines hand out a new[] text block.
    bool Split(const KXStringRef &text, char primary, char secondary);
    bool SplitAsSet(const KXStringRef &text, char delimiter);
    bool SplitByColumn(const KXStringRef &text, char row, char column);
    bool Combine(const KXWorkValue &context, char primary, char secondary, char **text, uint32_t *length);
    bool CombineAsSet(char delimiter, char **text, uint32_t *length) const;
    bool CombineByColumn(const KXWorkValue &context, char column, char row, char **text, uint32_t *length);
    // Element-wise arithmetic with an array or a number; execution errors
    // 153 and 303 for results that are no finite number.
    bool ApplyArithmetic(const KXWorkValue &context, KXWorkValue &operand, int op);
    void Intersect(const KXHashArray &other, bool recursive);
    bool Union(const KXHashArray &other, bool recursive);
    // This (uninitialised) array becomes the transpose or the product.
    bool Transpose(KXHashArray &source);
    bool MatrixMultiply(const KXWorkValue &context, KXHashArray &left, KXHashArray &right);
    // Every element's number folded into a statistics function's state.
    template <typename SortRecord>
    bool AccumulateStatistics(const KXWorkValue &context, int code, uint32_t *count, double *running, double p,
                              SortRecord *median) const
    {
        for (const KXArrayElement *e = NextElement(nullptr); e != nullptr; e = NextElement(e)) {
            double x;
            if (!GetElementNumber(context, e, &x))
                return false;
            KXStatisticsAccumulate(code, count, running, x, p, median);
        }
        return true;
    }
    // Sets the object's properties named by the keys, the size and
    // geometry ones first; properties that fail are skipped.
    void SetObjectProperties(KXObject *object, uint32_t part);
    static bool GetElementNumber(const KXWorkValue &context, const KXArrayElement *element, double *x);
};

// target o operand for an arithmetic operator code (6 multiply, 7 divide,
// 8 div, 9 mod, 10 add, 11 subtract, 27 wrap; any other divides), the one
// element operation of the arithmetic commands and the array services;
// false when the result is no finite number or the math library reports
// an error.
inline bool KXArithmeticOperate(double target, double operand, int op, double *out);

// Operator codes of element-wise arithmetic.
enum : int {
    KXarraymultiply = 6,
    KXarraydivide = 7,
    KXarraydiv = 8,
    KXarraymod = 9,
    KXarrayadd = 10,
    KXarraysubtract = 11,
    KXarraywrap = 27,
};

// KXArithmeticOperate for the divisions, which the math library may
// report errors of.
bool KXArithmeticOperateDivision(double target, double operand, int op, double *out);

// (A sum, difference or product reports no error but a result that is no
// finite number: kept inline, as the add command runs it.)
inline bool KXArithmeticOperate(double target, double operand, int op, double *out)
{
    double result;
    if (op == KXarrayadd)
        result = target + operand;
    else if (op == KXarraysubtract)
        result = target - operand;
    else if (op == KXarraymultiply)
        result = target * operand;
    else
        return KXArithmeticOperateDivision(target, operand, op, out);
    *out = result;
    return std::isfinite(result);
}

// A new, unlinked element with a copy of the key, the given hash and an
// undefined value; null when memory runs out.
KXArrayElement *KXArrayElementCreate(const KXStringRef &key, uint32_t hash);
// The same in an arena, the value marked as in a shared record; null when
// memory runs out. extra bytes more are taken behind the key (8-aligned),
// for the caller's use.
KXArrayElement *KXArrayElementCreateShared(KXArrayArena *shared, const KXStringRef &key, uint32_t hash,
                                           uint32_t extra, char **extraBytes);
// The bytes of the record of an element in an arena, for a key of that
// length.
size_t KXArrayElementSharedSize(uint32_t keyLength);
// Frees an unlinked element and its value (the record itself unless it
// lies in an arena).
void KXArrayElementDestroy(KXArrayElement *element);

// Bits of KXHashArray::storage.
enum : uint8_t {
    KXarraysharedbuckets = 0x01,  // the bucket array lies in the arena
};

#endif
