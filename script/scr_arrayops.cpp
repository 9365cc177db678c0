// The whole-array operations of the script language: split and combine in
// every form, element-wise arithmetic, intersect and union, transpose and
// matrix product, statistics over the elements, and applying an array to
// an object's properties.
#include "script/scr_hasharray.h"

#include "foundation/fnd_number.h"
#include "objects/obj_object.h"
#include "objects/runtime/rt_globals.h"
#include "script/scr_errorlist.h"
#include "script/scr_keywords.h"
#include "script/scr_sort.h"
#include "script/scr_tokenizer.h"
#include "script/scr_variablevalue.h"
#include "script/scr_workvalue.h"
#include "services/svc_system.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

namespace {

// Execution errors of element-wise arithmetic.
enum : uint16_t {
    // Reported when the operand was 0; every other refused result of element-wise arithmetic is
    // reported as the overflow error.
    KXerrorarraydividebyzero = 153,
    KXerrorarrayoverflow = 303,
};

// A text built in a new[] block that grows as needed; the block passes to
// a value or a caller when done.
class KXTextBlock {
public:
    KXTextBlock() = default;
    ~KXTextBlock() { delete[] data; }
    // The block has one owner, so copying is ruled out: two objects with the same pointer would
    // both delete it. Text moves with TakeFrom or Release instead.
    KXTextBlock(const KXTextBlock &) = delete;
    KXTextBlock &operator=(const KXTextBlock &) = delete;

    // Room for n more bytes; false when memory runs out.
    bool Reserve(uint64_t n)
    {
        // Counted in 64 bits so that length + n cannot wrap before it is compared with the limits
        // below.
        uint64_t needed = uint64_t(length) + n;
        if (needed <= size)
            return true;
        if (needed > UINT32_MAX - 32)
            return false;
        // Grows to about the needed size plus the old size, in steps of 16, so that many small
        // appends do not copy the text each time. With size 16 and 20 bytes needed, (20 + 16 + 17)
        // / 16 is 3, which gives 48 bytes.
        uint64_t grown = ((needed + size + 17) / 16) * 16;
        // Close to the 32-bit limit the extra room is given up and the exact need is allocated,
        // which the check above has kept within range.
        if (grown > UINT32_MAX)
            grown = needed;
        char *block = new (std::nothrow) char[grown];
        if (block == nullptr)
            return false;
        // The old block is freed after the copy, and a failed allocation above leaves it in place,
        // so the text built so far survives a false answer.
        if (length > 0)
            memcpy(block, data, length);
        delete[] data;
        data = block;
        size = uint32_t(grown);
        return true;
    }
    bool Append(const char *bytes, uint32_t n)
    {
        // Zero bytes need no block and may come with a null pointer, which must not reach memcpy.
        if (n == 0)
            return true;
        if (!Reserve(n))
            return false;
        memcpy(data + length, bytes, n);
        length += n;
        return true;
    }
    bool AppendChar(char c) { return Append(&c, 1); }
    uint32_t GetLength() const { return length; }
    void Truncate(uint32_t n)
    {
        if (n < length)
            length = n;
    }
    // Takes the other's text over without copying it; the other is left
    // empty.
    void TakeFrom(KXTextBlock &other)
    {
        std::swap(data, other.data);
        std::swap(length, other.length);
        std::swap(size, other.size);
    }
    // Hands the block out (a block of at least one byte even when empty).
    bool Release(char **text, uint32_t *n)
    {
        if (data == nullptr && !Reserve(1))
            return false;
        *text = data;
        *n = length;
        // The caller now owns the block and frees it with delete[]. Forgetting it here keeps the
        // destructor from freeing it a second time, and the object can be filled again.
        data = nullptr;
        length = 0;
        size = 0;
        return true;
    }

private:
    // Length counts the bytes in use and is at most size, the bytes allocated. Data is null
    // exactly while size is 0. No NUL is kept after the text.
    char *data = nullptr;
    uint32_t length = 0;
    uint32_t size = 0;
};

// The pieces of text between delimiter bytes; a delimiter at the very end
// makes no empty last piece. Calls f(piece, number) for each, numbering
// from 1; stops and answers false when f does.
template <typename Function>
bool KXTextForEachPiece(const KXStringRef &text, char delimiter, Function f)
{
    uint32_t start = 0;
    uint32_t number = 1;
    // Because the test is on start, "a,,b," gives "a", "" and "b": the empty piece in the middle
    // is reported, but after the final comma start equals the length and the loop ends. Empty text
    // gives no piece.
    while (start < text.length) {
        const void *found = memchr(text.data + start, delimiter, text.length - start);
        uint32_t end = found != nullptr ? uint32_t(static_cast<const char *>(found) - text.data) : text.length;
        if (!f(KXStringRef(text.data + start, end - start), number++))
            return false;
        start = end + 1;
    }
    return true;
}

// The key "i,j".
KXStringRef KXPairKey(char *buffer, size_t size, int64_t i, int64_t j)
{
    // Callers pass 48 bytes. Two 64-bit numbers take at most 20 characters each, so with the comma
    // and the NUL the longest key needs 42. The result points into the buffer and lasts until the
    // next call with the same buffer.
    int n = snprintf(buffer, size, "%lld,%lld", static_cast<long long>(i), static_cast<long long>(j));
    return KXStringRef(buffer, uint32_t(n));
}

// Whether an array has exactly two dimensions of extents and every point.
bool KXArrayIsDenseMatrix(KXHashArray &array)
{
    return array.IsDense() && array.dimensions == 2 && array.extents != nullptr;
}

}  // namespace

// Undefined values and nested arrays answer false without being asked for a number, so arithmetic
// and matrix products fail on them rather than count them as 0.
bool KXHashArray::GetElementNumber(const KXWorkValue &context, const KXArrayElement *element, double *x)
{
    return element->value.HasNumber() || element->value.HasText() ? element->value.GetNumber(context, x) : false;
}

// ---- split ------------------------------------------------------------------------

bool KXHashArray::Split(const KXStringRef &text, char primary, char secondary)
{
    // Two forms share this loop. With secondary 0 the pieces get the keys 1, 2, 3 and so on;
    // otherwise each piece is cut into key and value. The text must not belong to this array,
    // since the pieces point into it while elements are being added.
    if (!Init(kDefaultBuckets))
        return false;
    bool ok = KXTextForEachPiece(text, primary, [this, secondary](const KXStringRef &piece, uint32_t number) {
        KXArrayElement *element;
        KXStringRef value = piece;
        if (secondary == 0) {
            element = LookupIndex(number, true);
        } else {
            KXStringRef key = piece;
            // The cut is at the first secondary delimiter, so later ones stay in the value. With
            // "," and ":" the text "a:1,b,c:2:3" gives a = "1", b = "" and c = "2:3".
            const void *at = memchr(piece.data, secondary, piece.length);
            if (at != nullptr) {
                key.length = uint32_t(static_cast<const char *>(at) - piece.data);
                value = KXStringRef(piece.data + key.length + 1, piece.length - key.length - 1);
            } else {
                value = KXStringRef(piece.data, 0);
            }
            element = LookupElement(key, true, true);
        }
        // A key that occurs twice finds its earlier element again and overwrites it, so the last
        // value in the text wins.
        return element != nullptr && element->value.AssignText(value);
    });
    // A failure part way through must not leave a half-filled array behind.
    if (!ok)
        Destroy();
    return ok;
}

// Makes each piece a key whose value is the text true, the form CombineAsSet reads back. Repeated
// pieces fall on the same key, so "a,b,a" gives two elements.
bool KXHashArray::SplitAsSet(const KXStringRef &text, char delimiter)
{
    if (!Init(kDefaultBuckets))
        return false;
    bool ok = KXTextForEachPiece(text, delimiter, [this](const KXStringRef &piece, uint32_t) {
        KXArrayElement *element = LookupElement(piece, true, true);
        if (element == nullptr)
            return false;
        element->value.AssignStaticText(KXtruetext);
        return true;
    });
    if (!ok)
        Destroy();
    return ok;
}

// Builds one text per column while walking the rows, then hands the texts to elements 1 to
// columnCount. Every column gets a line for every row, so lines with the same number stay
// together. With tab and newline, the rows "a,b", an empty one and "c,d,e" (tabs shown as commas)
// give column 1 as "a", "", "c", column 2 as "b", "", "d" and column 3 as "", "", "e".
bool KXHashArray::SplitByColumn(const KXStringRef &text, char row, char column)
{
    // Column buffers by column number - 1, made as cells appear.
    KXTextBlock *columns = nullptr;
    uint32_t columnCount = 0;
    bool ok = true;
    uint32_t rowIndex = 0;
    uint32_t start = 0;
    while (ok && start < text.length) {
        const void *found = memchr(text.data + start, row, text.length - start);
        uint32_t end = found != nullptr ? uint32_t(static_cast<const char *>(found) - text.data) : text.length;
        // The last row ends at the end of the text, without a delimiter.
        bool last = found == nullptr;
        KXStringRef cells(text.data + start, end - start);
        uint32_t cellCount = 0;
        auto addCell = [&](const KXStringRef &cell, uint32_t number) {
            // Cell numbers rise by 1 within a row, so a new column is made one at a time, the
            // first time a row is wider than all rows before it.
            if (number > columnCount) {
                KXTextBlock *grown = new (std::nothrow) KXTextBlock[number];
                if (grown == nullptr)
                    return false;
                // Only the pointers move to the wider array; the texts are not copied. The old
                // array is then deleted holding empty blocks.
                for (uint32_t i = 0; i < columnCount; i++)
                    grown[i].TakeFrom(columns[i]);
                delete[] columns;
                columns = grown;
                // A column made now starts with the rows before it as empty
                // lines.
                for (uint32_t j = columnCount; j < number; j++)
                    for (uint32_t k = 0; k < rowIndex; k++)
                        if (!columns[j].AppendChar(row))
                            return false;
                // Raised after the new column has its empty lines. If one of them fails, columns
                // already points at the wider array, and the delete[] at the end frees it whole.
                columnCount = number;
            }
            // Remembers how far this row reached, so that the loop after it can fill up the
            // columns to the right.
            cellCount = number;
            KXTextBlock &target = columns[number - 1];
            return target.Append(cell.data, cell.length) && (last || target.AppendChar(row));
        };
        // KXTextForEachPiece reports nothing for empty text, so an empty row is handled here.
        // Before the first column exists nothing is stored, but rowIndex still counts the row and
        // later columns start with a line for it.
        if (cells.length == 0) {
            // An empty row adds an empty cell to the first column.
            if (columnCount > 0)
                ok = addCell(cells, 1);
        } else {
            ok = KXTextForEachPiece(cells, column, addCell);
        }
        // Columns this row did not reach get an empty line to keep them in step. The last row adds
        // none, as it has no delimiter of its own.
        for (uint32_t j = cellCount; ok && !last && j < columnCount; j++)
            ok = columns[j].AppendChar(row);
        rowIndex++;
        start = end + 1;
    }
    // The array is set up on the failing path too, so that the Destroy below meets an initialised
    // one.
    if (ok)
        ok = Init(kDefaultBuckets);
    else
        Init(0);
    for (uint32_t j = 0; ok && j < columnCount; j++) {
        char *block;
        uint32_t n;
        KXArrayElement *element = LookupIndex(j + 1, true);
        // Release passes the block to the element. If the element cannot be made, Release is not
        // called and the block is still freed with columns.
        ok = element != nullptr && columns[j].Release(&block, &n);
        if (ok)
            element->value.AdoptBuffer(block, n);
    }
    delete[] columns;
    if (!ok)
        Destroy();
    return ok;
}

// ---- combine ------------------------------------------------------------------------

bool KXHashArray::Combine(const KXWorkValue &context, char primary, char secondary, char **text,
                          uint32_t *length)
{
    // An estimate of the final size: the key bytes, and for each element its text and two
    // delimiters. It avoids regrowing the output in the usual case; Append would still grow it.
    uint64_t total = keyBytes;
    uint32_t n = 0;
    KXSortRecord *pieces = new (std::nothrow) KXSortRecord[count > 0 ? count : 1];
    KXArrayElement **elements = new (std::nothrow) KXArrayElement *[count > 0 ? count : 1];
    if (pieces == nullptr || elements == nullptr) {
        delete[] pieces;
        delete[] elements;
        return false;
    }
    bool ok = true;
    for (KXArrayElement *e = NextElement(nullptr); e != nullptr && ok; e = NextElement(e)) {
        ok = e->value.EnsureText(context);
        total += e->value.GetText().length + 2;
        pieces[n].keyText = e->key;
        pieces[n].keyNumber = 0;
        // Sorting moves the records but not the elements array, so this index leads from a sorted
        // record back to its element.
        pieces[n].item.index = n;
        elements[n++] = e;
    }
    KXTextBlock out;
    // The pieces come out ordered by key as text, not in the order of the hash table, so the
    // result does not depend on how the table is laid out.
    ok = ok && out.Reserve(total) && KXSortRecords(pieces, n, KXsortascending, KXsorttext);
    if (ok) {
        for (uint32_t i = 0; i < n && ok; i++) {
            const KXArrayElement *e = elements[pieces[i].item.index];
            if (secondary != 0)
                ok = out.Append(e->key, e->keyLength) && out.AppendChar(secondary);
            KXStringRef value = e->value.GetText();
            // The primary delimiter goes between pieces and not after the last one.
            ok = ok && out.Append(value.data, value.length) && (i + 1 == n || out.AppendChar(primary));
        }
    }
    delete[] pieces;
    delete[] elements;
    return ok && out.Release(text, length);
}

// Lists the keys whose value is the text true in any letter case; elements with another value, or
// with no text, are left out. The keys come in the order NextElement walks them, without the sort
// that Combine does.
bool KXHashArray::CombineAsSet(char delimiter, char **text, uint32_t *length) const
{
    KXTextBlock out;
    bool first = true;
    for (const KXArrayElement *e = NextElement(nullptr); e != nullptr; e = NextElement(e)) {
        if (!e->value.HasText() || !e->value.GetText().EqualsNoCase(KXtruetext))
            continue;
        if ((!first && !out.AppendChar(delimiter)) || !out.Append(e->key, e->keyLength))
            return false;
        first = false;
    }
    return out.Release(text, length);
}

// The reverse of SplitByColumn: element j holds the lines of column j, and line r of each column
// makes up row r. An array that is not a dense one-dimensional list numbered from 1 or above, up
// to 32767, gives empty text and still succeeds.
bool KXHashArray::CombineByColumn(const KXWorkValue &context, char column, char row, char **text, uint32_t *length)
{
    KXTextBlock out;
    if (!IsDense() || dimensions != 1 || extents[0].min < 1 || extents[0].max > 32767)
        return out.Release(text, length);
    uint32_t columns = uint32_t(extents[0].max);
    uint64_t total = 0;
    KXStringRef *texts = new (std::nothrow) KXStringRef[columns];
    uint32_t *cursors = new (std::nothrow) uint32_t[columns];
    bool *present = new (std::nothrow) bool[columns];
    bool ok = texts != nullptr && cursors != nullptr && present != nullptr;
    for (uint32_t j = 0; ok && j < columns; j++) {
        KXArrayElement *e = LookupIndex(j + 1, false);
        // Columns can be missing when the numbering starts above 1, or be present but undefined.
        // Neither adds a cell or a delimiter.
        present[j] = e != nullptr && !e->value.IsUndefined();
        cursors[j] = 0;
        texts[j] = KXStringRef();
        if (present[j]) {
            ok = e->value.EnsureText(context);
            texts[j] = e->value.GetText();
            total += texts[j].length + 2;
        }
    }
    ok = ok && out.Reserve(total);
    // A column whose text is used up gives empty cells to the rows that
    // follow; the rows go on until every column is used up.
    auto textLeft = [&]() {
        for (uint32_t j = 0; j < columns; j++)
            if (present[j] && cursors[j] < texts[j].length)
                return true;
        return false;
    };
    // With tab and newline, column 1 "a", "b" and column 2 "c" give the row a, tab, c and then the
    // row b, tab: the second column is used up and adds an empty cell.
    while (ok && textLeft()) {
        for (uint32_t j = 0; ok && j < columns; j++) {
            if (!present[j])
                continue;
            uint32_t at = cursors[j];
            uint32_t end = at;
            while (end < texts[j].length && texts[j].data[end] != row)
                end++;
            ok = out.Append(texts[j].data + at, end - at);
            // Steps over the row delimiter when there was one, and otherwise stops at the end of
            // the text, which marks the column as used up.
            cursors[j] = end < texts[j].length ? end + 1 : end;
            if (!ok)
                break;
            // The row delimiter depends on textLeft after the last cursor has moved, so the final
            // row gets none.
            if (j + 1 < columns)
                ok = out.AppendChar(column);
            else if (textLeft())
                ok = out.AppendChar(row);
        }
    }
    delete[] texts;
    delete[] cursors;
    delete[] present;
    return ok && out.Release(text, length);
}

// ---- arithmetic -------------------------------------------------------------------

bool KXArithmeticOperateDivision(double target, double operand, int op, double *out)
{
    // The errno check below is meaningful only if errno is clear before the division and the
    // library calls.
    KXErrnoSet(0);
    double result;
    switch (op) {
    case KXarraydiv:
    case KXarraymod:
    case KXarraywrap:
        result = target / operand;
        // The quotient is tested before fmod or the wrap is tried. 5 mod 0 gives infinity here,
        // skips both and is refused below. Of the others, -7 div 2 is -3.5 cut to -3, and -7 mod 2
        // is -1, with the sign of the target.
        if (std::isfinite(result) && KXErrnoGet() == 0) {
            if (op == KXarraydiv)
                result = std::trunc(result);
            else if (op == KXarraymod)
                result = std::fmod(target, operand);
            else
                result = KXNumberWrap(target, operand);
        }
        break;
    default:
        result = target / operand;
        break;
    }
    // Infinite and undefined results are refused, not only +infinity.
    *out = result;
    bool refused = !std::isfinite(result) || KXErrnoGet() != 0;
    // Cleared again so that a range error from here is not taken for one by later code that looks
    // at errno. Out has been written even when the answer is false.
    KXErrnoSet(0);
    return !refused;
}

namespace {

// Combines one target element with an operand; false (and an error when
// the result is no number) when it cannot.
bool KXArrayElementOperate(const KXWorkValue &context, KXArrayElement *element, double operand, int op)
{
    double target;
    // A target that is no number fails before the operation, and no error is added here for it.
    if (!KXHashArray::GetElementNumber(context, element, &target))
        return false;
    double result;
    if (!KXArithmeticOperate(target, operand, op, &result)) {
        KXExecutionErrorAdd(operand == 0 ? KXerrorarraydividebyzero : KXerrorarrayoverflow, 0, 0);
        return false;
    }
    element->value.AssignNumber(result);
    return true;
}

}  // namespace

// With an array operand, each of its elements acts on the element of this array with the same key.
// A key missing here fails the call, while elements of this array that the operand lacks stay as
// they are. A failure part way leaves the elements already done changed.
bool KXHashArray::ApplyArithmetic(const KXWorkValue &context, KXWorkValue &operand, int op)
{
    if (operand.IsArray()) {
        const KXHashArray *other = operand.array != nullptr ? operand.array->GetArray() : nullptr;
        if (other == nullptr)
            return false;
        for (const KXArrayElement *e = other->NextElement(nullptr); e != nullptr; e = other->NextElement(e)) {
            KXArrayElement *target = LookupElement(e->GetKey(), false, false);
            double x;
            if (target == nullptr || !GetElementNumber(context, e, &x) ||
                !KXArrayElementOperate(context, target, x, op))
                return false;
        }
        return true;
    }
    // The operand's number field is read as it stands, so the caller must have turned a non-array
    // operand into a number beforehand.
    for (KXArrayElement *e = NextElement(nullptr); e != nullptr; e = NextElement(e))
        if (!KXArrayElementOperate(context, e, operand.number, op))
            return false;
    return true;
}

// ---- intersect and union ----------------------------------------------------------

void KXHashArray::Intersect(const KXHashArray &other, bool recursive)
{
    KXArrayElement *e = NextElement(nullptr);
    while (e != nullptr) {
        // Fetched before the element may be removed, since a removed element can no longer lead to
        // its successor.
        KXArrayElement *next = NextElement(e);
        KXArrayElement *match =
            const_cast<KXHashArray &>(other).LookupElement(e->GetKey(), false, false);
        if (match == nullptr) {
            RemoveElement(e);
        } else if (recursive && e->value.IsArray() && match->value.IsArray()) {
            // Goes down only when both sides are arrays. In other cases a matching key is enough
            // and this array's value is kept.
            e->value.GetArray()->Intersect(*match->value.GetArray(), true);
        }
        e = next;
    }
}

// Adds the elements whose keys are missing here; for keys in both, this array's value stays unless
// recursive applies. A failure leaves the elements added so far in place.
bool KXHashArray::Union(const KXHashArray &other, bool recursive)
{
    for (const KXArrayElement *e = other.NextElement(nullptr); e != nullptr; e = other.NextElement(e)) {
        KXArrayElement *match = LookupElement(e->GetKey(), false, false);
        if (match == nullptr) {
            KXArrayElement *added = LookupElement(e->GetKey(), true, true);
            if (added == nullptr || !added->value.Copy(e->value))
                return false;
        } else if (recursive && e->value.IsArray()) {
            // In a recursive union an array from the other side replaces a value here that is not
            // an array, or is an empty one. Two filled arrays are merged level by level.
            KXHashArray *target = match->value.GetArray();
            if (target == nullptr || target->count == 0) {
                if (!match->value.Copy(e->value))
                    return false;
            } else if (!target->Union(*e->value.GetArray(), true)) {
                return false;
            }
        }
    }
    return true;
}

// ---- matrices ---------------------------------------------------------------------------

bool KXHashArray::Transpose(KXHashArray &source)
{
    // The source must be another array, because Init sets this one up afresh before the source is
    // read.
    if (!KXArrayIsDenseMatrix(source))
        return false;
    if (!Init(source.count))
        return false;
    char key[48];
    for (int64_t i = source.extents[1].min; i <= source.extents[1].max; i++) {
        for (int64_t j = source.extents[0].min; j <= source.extents[0].max; j++) {
            // The element at "j,i" of the source goes to "i,j" here, so in a 2 by 3 matrix "1,3"
            // moves to "3,1". Both keys use one buffer, which works because the first lookup is
            // finished before the second key is written.
            KXArrayElement *from = source.LookupElement(KXPairKey(key, sizeof(key), j, i), true, false);
            KXArrayElement *to = from != nullptr ? LookupElement(KXPairKey(key, sizeof(key), i, j), true, true)
                                                 : nullptr;
            if (to == nullptr || !to->value.Copy(from->value)) {
                Destroy();
                return false;
            }
        }
    }
    return true;
}

// Each element "i,j" of the result is the sum over k of left "i,k" times right "k,j". A 2 by 3
// matrix times a 3 by 2 one gives 4 elements of 3 products each. This array must be neither
// operand, since Init comes before they are read.
bool KXHashArray::MatrixMultiply(const KXWorkValue &context, KXHashArray &left, KXHashArray &right)
{
    if (!KXArrayIsDenseMatrix(left) || !KXArrayIsDenseMatrix(right) ||
        left.GetExtentLength(1) != right.GetExtentLength(0))
        return false;
    uint64_t buckets = left.GetExtentLength(0) * right.GetExtentLength(1);
    if (buckets > UINT32_MAX || !Init(uint32_t(buckets)))
        return false;
    char key[48];
    for (int64_t i = left.extents[0].min; i <= left.extents[0].max; i++) {
        for (int64_t j = right.extents[1].min; j <= right.extents[1].max; j++) {
            double sum = 0;
            for (int64_t k = left.extents[1].min; k <= left.extents[1].max; k++) {
                // The right matrix's rows are addressed with the left's
                // column numbers.
                KXArrayElement *a = left.LookupElement(KXPairKey(key, sizeof(key), i, k), true, false);
                KXArrayElement *b = right.LookupElement(KXPairKey(key, sizeof(key), k, j), true, false);
                double x, y;
                if (a == nullptr || b == nullptr || !GetElementNumber(context, a, &x) ||
                    !GetElementNumber(context, b, &y)) {
                    Destroy();
                    return false;
                }
                sum += x * y;
            }
            KXArrayElement *to = LookupElement(KXPairKey(key, sizeof(key), i, j), true, true);
            if (to == nullptr) {
                Destroy();
                return false;
            }
            to->value.AssignNumber(sum);
        }
    }
    return true;
}

// ---- object properties ---------------------------------------------------------------

namespace {

// The properties applied first, in this order: size and geometry before
// what depends on them, text after the style that shapes it.
const char *const KXarrayfirstproperties[] = {
    "showController", "lockLocation", "lockLoc",          "rectangle",    "rect",          "width",
    "height",         "style",        "textSize",         "fileName",     "listBehavior",  "htmlText",
    "text",           "menuHistory",  "forePattern",      "foregroundPattern", "textPattern", "thumbPattern",
    "backPattern",    "backgroundPattern", "fillPat",     "hilitePattern", "markerPattern", "thirdPattern",
    "borderPattern",  "topPattern",   "bottomPattern",    "shadowPattern", "focusPattern", "patterns",
};

// Property codes above this are set as array properties.
const uint32_t KXarraypropertyfirstarray = 642;

// The property code of a name (its first word), or 0.
uint32_t KXPropertyCodeOf(const KXStringRef &name)
{
    // The name must begin with a word that the keyword table lists as a property; other keys give
    // 0, and SetObjectProperties passes over them.
    KXTokenizer t(name);
    uint8_t kind;
    if (t.Next(&kind) != KXtokenread || kind != KXclassword)
        return 0;
    const KXKeywordEntry *entry = KXKeywordFind(KXrowfactor, t.GetTokenBuffer());
    return entry != nullptr && entry->type == KXtypeproperty ? entry->code : 0;
}

bool KXIsFirstProperty(const KXStringRef &name)
{
    for (const char *first : KXarrayfirstproperties) {
        KXStringRef text;
        text.SetCString(first);
        if (text.EqualsNoCase(name))
            return true;
    }
    return false;
}

void KXSetObjectProperty(KXObject *object, uint32_t part, uint32_t code, KXArrayElement *element,
                         KXWorkValue &w)
{
    // The element's value is loaded into w, which the caller uses again for the next property.
    element->value.Fetch(w, false);
    if (code > KXarraypropertyfirstarray)
        object->SetArrayProp(part, code, w, const_cast<KXName *>(KXNameEmpty()));
    else
        object->SetProp(part, code, w);
}

}  // namespace

// Works in two passes: the listed properties in their fixed order, then the remaining keys in the
// order of the table. Keys that name no property are ignored.
void KXHashArray::SetObjectProperties(KXObject *object, uint32_t part)
{
    if (object == nullptr)
        return;
    KXWorkValue w;
    w.object = object;
    // Nothing is drawn and no failing property stops the others.
    KXlockscreen++;
    KXerrorsuppression++;
    for (const char *first : KXarrayfirstproperties) {
        KXStringRef name;
        name.SetCString(first);
        KXArrayElement *element = LookupElement(name, false, false);
        uint32_t code = KXPropertyCodeOf(name);
        if (element != nullptr && code != 0)
            KXSetObjectProperty(object, part, code, element, w);
    }
    for (KXArrayElement *e = NextElement(nullptr); e != nullptr; e = NextElement(e)) {
        uint32_t code = KXPropertyCodeOf(e->GetKey());
        // The id is not taken from the array, and names handled in the first pass are not set a
        // second time.
        if (code == 0 || code == KXpropertyid || KXIsFirstProperty(e->GetKey()))
            continue;
        KXSetObjectProperty(object, part, code, e, w);
    }
    w.Clear();
    KXerrorsuppression--;
    KXlockscreen--;
}

// ---- the value wrappers ---------------------------------------------------------------

namespace {

// Builds an array from the value's text with build; empty text stays
// empty text.
template <typename Build>
bool KXValueSplit(KXVariableValue &value, const KXWorkValue &context, Build build)
{
    // The pieces point into the value's own text, so the array is built apart and replaces the
    // text once it is complete. If building fails, the value still holds its text.
    if (!value.EnsureText(context))
        return false;
    KXStringRef text = value.GetText();
    if (text.length == 0)
        return true;
    KXHashArray array;
    return build(array, text) && value.AdoptResultArray(array);
}

// Makes an array value the text that combine produces; other values
// become empty text.
template <typename Build>
bool KXValueCombine(KXVariableValue &value, Build build)
{
    // The combined text is complete before AdoptBuffer replaces the array it was made from. A
    // failing combine leaves the value an array.
    KXHashArray *array = value.GetArray();
    if (array == nullptr) {
        value.Clear();
        return true;
    }
    char *text;
    uint32_t length;
    if (!build(*array, &text, &length))
        return false;
    value.AdoptBuffer(text, length);
    return true;
}

}  // namespace

bool KXVariableValue::Split(const KXWorkValue &context, char primary, char secondary)
{
    return KXValueSplit(*this, context, [primary, secondary](KXHashArray &array, const KXStringRef &text) {
        return array.Split(text, primary, secondary);
    });
}

// Takes the column delimiter first, while KXHashArray::SplitByColumn takes the row delimiter
// first; the lambda swaps them.
bool KXVariableValue::SplitByColumn(const KXWorkValue &context, char column, char row)
{
    return KXValueSplit(*this, context, [column, row](KXHashArray &array, const KXStringRef &text) {
        return array.SplitByColumn(text, row, column);
    });
}

bool KXVariableValue::SplitAsSet(const KXWorkValue &context, char delimiter)
{
    return KXValueSplit(*this, context, [delimiter](KXHashArray &array, const KXStringRef &text) {
        return array.SplitAsSet(text, delimiter);
    });
}

bool KXVariableValue::Combine(const KXWorkValue &context, char primary, char secondary)
{
    return KXValueCombine(*this, [&](KXHashArray &array, char **text, uint32_t *length) {
        return array.Combine(context, primary, secondary, text, length);
    });
}

bool KXVariableValue::CombineByColumn(const KXWorkValue &context, char column, char row)
{
    return KXValueCombine(*this, [&](KXHashArray &array, char **text, uint32_t *length) {
        return array.CombineByColumn(context, column, row, text, length);
    });
}

bool KXVariableValue::CombineAsSet(char delimiter)
{
    return KXValueCombine(*this, [delimiter](KXHashArray &array, char **text, uint32_t *length) {
        return array.CombineAsSet(delimiter, text, length);
    });
}

// A value that is not an array becomes empty and counts as success. An empty array succeeds before
// the operand is looked at, so an unsuitable operand goes unnoticed there.
bool KXVariableValue::ApplyArithmetic(const KXWorkValue &context, KXWorkValue &operand, int op)
{
    if (kind != KXvaluearray) {
        Clear();
        return true;
    }
    if (array.count == 0)
        return true;
    return array.ApplyArithmetic(context, operand, op);
}

// The intersection with something that is not an array is empty, whichever side it is on.
bool KXVariableValue::Intersect(const KXVariableValue &other, bool recursive)
{
    if (kind != KXvaluearray || other.kind != KXvaluearray) {
        Clear();
        return true;
    }
    array.Intersect(other.array, recursive);
    return true;
}

// If one side is an array, the result is that array or the merged one; if neither is, the value
// becomes empty.
bool KXVariableValue::Union(const KXVariableValue &other, bool recursive)
{
    if (kind != KXvaluearray) {
        Clear();
        return other.kind != KXvaluearray || Copy(other);
    }
    if (other.kind != KXvaluearray)
        return true;
    // A union with itself changes nothing, and returning here avoids adding to a table while
    // walking it.
    if (&other == this)
        return true;
    return array.Union(other.array, recursive);
}

// The source may be this value itself, because the result is built in a separate array and adopted
// at the end.
bool KXVariableValue::Transpose(KXVariableValue &source)
{
    if (source.kind != KXvaluearray) {
        Clear();
        return true;
    }
    KXHashArray result;
    return result.Transpose(source.array) && AdoptResultArray(result);
}

// Either operand may be this value, for the same reason as in Transpose. If one of them is not an
// array, this value becomes empty.
bool KXVariableValue::MatrixMultiply(const KXWorkValue &context, KXVariableValue &left, KXVariableValue &right)
{
    if (left.kind != KXvaluearray || right.kind != KXvaluearray) {
        Clear();
        return true;
    }
    KXHashArray result;
    return result.MatrixMultiply(context, left.array, right.array) && AdoptResultArray(result);
}

// Replaces the value with the finished array and leaves result without its contents, whether it
// succeeds or not. The old contents go into made and are released with it; until Exchange the
// value is untouched.
bool KXVariableValue::AdoptResultArray(KXHashArray &result)
{
    KXVariableValue made;
    if (!made.MakeArray(0)) {
        result.Destroy();
        return false;
    }
    // The empty table that MakeArray set up is dropped before the result's table takes its place.
    made.array.Destroy();
    made.array.TakeFrom(result);
    Exchange(made);
    return true;
}

void KXVariableValue::SetObjectProperties(KXObject *object, uint32_t part)
{
    if (kind == KXvaluearray)
        array.SetObjectProperties(object, part);
}
