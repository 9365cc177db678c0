/*
 * Supplies the heap, byte-run, C string, counted text, buffer and linked-list primitives. Heap
 * blocks come from two families: the plain one uses non-throwing new[] and is released with
 * delete[], while the reporting one uses malloc, calloc and realloc, is released through free, and
 * returns false on failure without touching the caller's result. Blocks must go back to the family
 * they came from. The string arrays, the splitting functions and the growable buffer are built on
 * the reporting family, so they undo partial work and pass its failures on.
 */
#include "foundation/fnd_memory.h"

#include "foundation/fnd_memoryfailure.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <malloc.h>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// ---- plain family --------------------------------------------------------

void KXMemoryExhausted()
{
    // The message is a constant, so nothing has to be formatted or allocated here; abort then ends
    // the process without unwinding.
    std::fputs("KXMemory: ERROR out of memory\n", stderr);
    std::abort();
}

namespace {

std::terminate_handler s_previousterminate = nullptr;

// An exception that reaches the top is either a throwing `new` that
// failed, which ends the process with the out-of-memory message, or a
// fault left to the previous handler.
[[noreturn]] void KXMemoryTerminate()
{
    // The pointer is null when terminate was called with no exception in flight; that case goes
    // straight to the previous handler.
    if (std::exception_ptr pending = std::current_exception()) {
        try {
            // Rethrowing inside a try block is how the type of the pending exception is found out.
            // Types other than bad_alloc are swallowed by the empty handler, so control reaches
            // the code below.
            std::rethrow_exception(pending);
        } catch (const std::bad_alloc &) {
            KXMemoryExhausted();
        } catch (...) {
        }
    }
    if (s_previousterminate != nullptr)
        s_previousterminate();
    // Reached when there is no previous handler or when it returns, as this function must not.
    std::abort();
}

} // namespace

void KXMemoryInstallExhaustionHandler()
{
    // Without a new handler a failing new throws bad_alloc at once, which is what
    // KXMemoryTerminate looks for.
    std::set_new_handler(nullptr);
    std::terminate_handler previous = std::set_terminate(KXMemoryTerminate);
    // A second call gets KXMemoryTerminate itself back; storing that would make the handler call
    // itself without end.
    if (previous != KXMemoryTerminate)
        s_previousterminate = previous;
}

void KXMemorySetHeapPolicy()
{
    // The values the allocator's own adjustment reaches after it has seen
    // its largest block freed, set from the start.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    // Requests under 32 MiB are thus normally served from the heap instead of a mapping of their
    // own, and free memory at its top goes back to the system only beyond 64 MiB. Setting these
    // values also turns off the allocator's own adjustment.
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
}

void *KXMemoryDuplicate(const void *block, size_t n)
{
    // An empty block still gets one byte, so a null result means failure and nothing else.
    char *copy = new (std::nothrow) char[n > 0 ? n : 1];
    if (copy != nullptr && n > 0)
        std::memcpy(copy, block, n);
    return copy;
}

bool KXArrayResize(void **array, size_t old_count, size_t new_count, size_t element_size)
{
    assert(array != nullptr);
    // The product could wrap: with a 64-bit size_t, 2^61 + 1 elements of 8 bytes would come out as
    // 8 bytes.
    if (element_size != 0 && new_count > SIZE_MAX / element_size)
        return false;
    size_t bytes = new_count * element_size;
    char *fresh = new (std::nothrow) char[bytes > 0 ? bytes : 1];
    if (fresh == nullptr)
        return false;
    // Only the elements present in both sizes are copied, byte by byte, so they must be trivially
    // copyable. Added elements stay uninitialised, unlike those of KXMemoryResizeArray.
    size_t kept = (old_count < new_count ? old_count : new_count) * element_size;
    if (kept > 0)
        std::memcpy(fresh, *array, kept);
    // The old array goes last, so every failure above leaves the caller's array as it was.
    delete[] static_cast<char *>(*array);
    *array = fresh;
    return true;
}

char *KXCStringDuplicate(const char *s)
{
    if (s == nullptr)
        return nullptr;
    return KXCStringDuplicateChars(s, std::strlen(s));
}

char *KXCStringDuplicateChars(const char *s, size_t n)
{
    // n + 1 would wrap to 0 and the terminator would be written outside the block.
    if (n == SIZE_MAX)
        return nullptr;
    char *copy = new (std::nothrow) char[n + 1];
    if (copy == nullptr)
        return nullptr;
    if (n > 0)
        std::memcpy(copy, s, n);
    copy[n] = '\0';
    return copy;
}

// ---- reporting family ----------------------------------------------------

bool KXMemoryAllocate(size_t n, void **out)
{
    // A true answer ends the call just as a failed malloc does, with *out left alone; the other
    // reporting allocators ask in the same way.
    if (KXMemoryFailsNow())
        return false;
    // malloc(0) may return null, which would look like a failure, so at least one byte is
    // requested.
    void *block = std::malloc(n > 0 ? n : 1);
    if (block == nullptr)
        return false;
    *out = block;
    return true;
}

void KXMemoryDeallocate(void *block)
{
    std::free(block);
}

bool KXBlockAllocate(size_t n, void **out)
{
    return KXMemoryAllocate(n, out);
}

bool KXMemoryReallocate(void *block, size_t n, void **out)
{
    if (KXMemoryFailsNow())
        return false;
    // A size of 0 could make realloc free the block, hence the minimum of 1. On failure the old
    // block is still valid and still the caller's; a null block is allocated afresh.
    void *resized = std::realloc(block, n > 0 ? n : 1);
    if (resized == nullptr)
        return false;
    *out = resized;
    return true;
}

bool KXMemoryAllocateCopy(const void *block, size_t n, void **out)
{
    void *copy;
    if (!KXMemoryAllocate(n, &copy))
        return false;
    if (n > 0)
        std::memcpy(copy, block, n);
    *out = copy;
    return true;
}

bool KXMemoryAllocateAligned(size_t alignment, size_t n, void **out)
{
    // A power of two shares no bit with the number below it: 16 & 15 is 0, but 24 & 23 is 16. The
    // size must be a multiple of the alignment, which is why an empty request below becomes one
    // whole alignment unit.
    assert(alignment != 0 && (alignment & (alignment - 1)) == 0 && n % alignment == 0);
    if (KXMemoryFailsNow())
        return false;
    void *block = std::aligned_alloc(alignment, n > 0 ? n : alignment);
    if (block == nullptr)
        return false;
    *out = block;
    return true;
}

bool KXMemoryNew(size_t n, void **out)
{
    if (KXMemoryFailsNow())
        return false;
    // calloc hands out zeroed bytes, so the block starts cleared, unlike one from
    // KXMemoryAllocate.
    void *block = std::calloc(n > 0 ? n : 1, 1);
    if (block == nullptr)
        return false;
    *out = block;
    return true;
}

void KXMemoryDelete(void *block)
{
    std::free(block);
}

bool KXMemoryNewArray(size_t count, size_t element_size, void **out)
{
    if (element_size != 0 && count > SIZE_MAX / element_size)
        return false;
    if (KXMemoryFailsNow())
        return false;
    // Raising either zero to 1 keeps the result non-null for an empty array.
    void *block = std::calloc(count > 0 ? count : 1, element_size > 0 ? element_size : 1);
    if (block == nullptr)
        return false;
    *out = block;
    return true;
}

void KXMemoryDeleteArray(void *block)
{
    std::free(block);
}

bool KXMemoryResizeArray(uint32_t new_count, size_t element_size, void **array, uint32_t *count)
{
    if (element_size != 0 && new_count > SIZE_MAX / element_size)
        return false;
    void *resized;
    // If this fails, *array and *count still describe the old array.
    if (!KXMemoryReallocate(*array, size_t(new_count) * element_size, &resized))
        return false;
    // Only the added tail is cleared: growing from 3 to 5 elements of 8 bytes clears 16 bytes from
    // offset 24. Shrinking drops the last elements without releasing anything they point to.
    if (new_count > *count)
        std::memset(static_cast<char *>(resized) + size_t(*count) * element_size, 0,
                    size_t(new_count - *count) * element_size);
    *array = resized;
    *count = new_count;
    return true;
}

bool KXCStringClone(const char *s, char **out)
{
    // Null is cloned as null and counts as success, so false is kept for a failed allocation.
    if (s == nullptr) {
        *out = nullptr;
        return true;
    }
    return KXCStringCloneSubstring(s, std::strlen(s), out);
}

bool KXCStringCloneSubstring(const char *s, size_t n, char **out)
{
    if (n == SIZE_MAX)
        return false;
    void *block;
    if (!KXMemoryAllocate(n + 1, &block))
        return false;
    char *copy = static_cast<char *>(block);
    // Exactly n bytes are copied with no look for a terminator, so s must have n readable bytes.
    if (n > 0)
        std::memcpy(copy, s, n);
    copy[n] = '\0';
    *out = copy;
    return true;
}

bool KXCStringFormatV(char **out, const char *format, va_list args)
{
    // A va_list can be walked only once, so measuring uses a copy and args is kept for the writing
    // pass.
    va_list measure;
    va_copy(measure, args);
    // The measured length leaves out the terminator: "%d" with 42 gives 2, and 3 bytes are
    // allocated. A negative value reports a formatting error.
    int needed = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (needed < 0)
        return false;
    void *block;
    if (!KXMemoryAllocate(size_t(needed) + 1, &block))
        return false;
    std::vsnprintf(static_cast<char *>(block), size_t(needed) + 1, format, args);
    *out = static_cast<char *>(block);
    return true;
}

bool KXCStringFormat(char **out, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    bool ok = KXCStringFormatV(out, format, args);
    va_end(args);
    return ok;
}

bool KXCStringAppendFormat(char **string, const char *format, ...)
{
    char *suffix;
    va_list args;
    va_start(args, format);
    bool ok = KXCStringFormatV(&suffix, format, args);
    va_end(args);
    if (!ok)
        return false;
    // The suffix was formatted into its own block before *string can move, so the arguments may
    // refer to *string itself.
    ok = KXCStringAppend(string, suffix);
    KXCStringFree(suffix);
    return ok;
}

bool KXCStringAppend(char **string, const char *suffix)
{
    // A null string counts as empty, and reallocating null allocates, so appending to null creates
    // the string. The suffix must not point into *string, because the reallocation may move it.
    size_t old_length = KXCStringLength(*string);
    size_t extra = KXCStringLength(suffix);
    void *block;
    if (!KXMemoryReallocate(*string, old_length + extra + 1, &block))
        return false;
    char *joined = static_cast<char *>(block);
    if (extra > 0)
        std::memcpy(joined + old_length, suffix, extra);
    joined[old_length + extra] = '\0';
    *string = joined;
    return true;
}

void KXCStringFree(char *s)
{
    std::free(s);
}

// ---- byte runs -----------------------------------------------------------

void KXMemoryClear(void *block, size_t n)
{
    // The test allows a null block when n is 0, which memset itself does not; the functions below
    // do the same.
    if (n > 0)
        std::memset(block, 0, n);
}

void KXMemoryCopy(void *to, const void *from, size_t n)
{
    if (n > 0)
        std::memcpy(to, from, n);
}

void KXMemoryMove(void *to, const void *from, size_t n)
{
    // Unlike KXMemoryCopy, this allows the two ranges to overlap.
    if (n > 0)
        std::memmove(to, from, n);
}

bool KXMemoryEqual(const void *a, const void *b, size_t n)
{
    return n == 0 || std::memcmp(a, b, n) == 0;
}

int KXMemoryCompare(const void *a, const void *b, size_t n)
{
    int d = n == 0 ? 0 : std::memcmp(a, b, n);
    // memcmp promises only a sign, so the result is brought down to -1, 0 or 1.
    return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

// ---- NUL-terminated strings ----------------------------------------------

size_t KXCStringLength(const char *s)
{
    return s == nullptr ? 0 : std::strlen(s);
}

bool KXCStringIsEmpty(const char *s)
{
    return s == nullptr || s[0] == '\0';
}

bool KXCStringEqual(const char *a, const char *b)
{
    // Covers two nulls, which count as equal; a null and an empty string do not.
    if (a == b)
        return true;
    if (a == nullptr || b == nullptr)
        return false;
    return std::strcmp(a, b) == 0;
}

bool KXCStringEqualNoCase(const char *a, const char *b)
{
    if (a == b)
        return true;
    if (a == nullptr || b == nullptr)
        return false;
    return KXCStringCompareNoCase(a, b) == 0;
}

bool KXCStringEqualPrefix(const char *a, const char *b, size_t n)
{
    if (a == b)
        return true;
    if (a == nullptr || b == nullptr)
        return false;
    // The comparison ends at a terminator, so strings shorter than n match only when they are
    // equal as a whole.
    return std::strncmp(a, b, n) == 0;
}

bool KXCStringIsEqual(const char *a, const char *b)
{
    // There is no null test here, unlike in KXCStringEqual: both strings must be present. The same
    // holds for the other IsEqual forms.
    return std::strcmp(a, b) == 0;
}

bool KXCStringIsEqualCaseless(const char *a, const char *b)
{
    return KXCStringCompareNoCase(a, b) == 0;
}

bool KXCStringIsEqualPrefix(const char *a, const char *b, size_t n)
{
    return std::strncmp(a, b, n) == 0;
}

bool KXCStringIsEqualPrefixCaseless(const char *a, const char *b, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        char ca = KXCharToLower(a[i]);
        if (ca != KXCharToLower(b[i]))
            return false;
        // The bytes matched, so both strings end here; going on would read past their terminators.
        if (ca == '\0')
            return true;
    }
    return true;
}

int KXCStringCompare(const char *a, const char *b)
{
    int d = std::strcmp(a, b);
    return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

int KXCStringCompareCaseless(const char *a, const char *b)
{
    int d = KXCStringCompareNoCase(a, b);
    return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

int KXCStringCompareNoCase(const char *a, const char *b)
{
    for (;; a++, b++) {
        // Unsigned bytes make those from 0x80 up sort after ASCII whatever the sign of char.
        unsigned char ca = (unsigned char)KXCharToLower(*a);
        unsigned char cb = (unsigned char)KXCharToLower(*b);
        if (ca != cb)
            return int(ca) - int(cb);
        if (ca == '\0')
            return 0;
    }
}

bool KXCStringBeginsWith(const char *s, const char *prefix)
{
    size_t n = std::strlen(prefix);
    return std::strlen(s) >= n && std::strncmp(s, prefix, n) == 0;
}

bool KXCStringBeginsWithCaseless(const char *s, const char *prefix)
{
    size_t n = std::strlen(prefix);
    return std::strlen(s) >= n && KXTextCompareNoCase(s, prefix, n) == 0;
}

bool KXCStringEndsWith(const char *s, const char *suffix)
{
    size_t length = std::strlen(s);
    size_t n = std::strlen(suffix);
    // The length test comes first, as s + length - n would otherwise point before the string.
    return length >= n && std::memcmp(s + length - n, suffix, n) == 0;
}

bool KXCStringEndsWithCaseless(const char *s, const char *suffix)
{
    size_t length = std::strlen(s);
    size_t n = std::strlen(suffix);
    return length >= n && KXTextCompareNoCase(s + length - n, suffix, n) == 0;
}

bool KXCStringFirstIndexOfChar(const char *s, char c, size_t *index)
{
    if (s == nullptr)
        return false;
    // strchr also matches the terminator, so searching for '\0' gives the length of the string.
    const char *found = std::strchr(s, c);
    if (found == nullptr)
        return false;
    *index = size_t(found - s);
    return true;
}

bool KXCStringFirstIndexOf(const char *s, const char *needle, size_t *index)
{
    if (s == nullptr)
        return false;
    // An empty needle is found at index 0.
    const char *found = std::strstr(s, needle);
    if (found == nullptr)
        return false;
    *index = size_t(found - s);
    return true;
}

bool KXCStringLastIndexOfChar(const char *s, char c, size_t *index)
{
    if (s == nullptr)
        return false;
    const char *found = std::strrchr(s, c);
    if (found == nullptr)
        return false;
    *index = size_t(found - s);
    return true;
}

bool KXCStringLastIndexOf(const char *s, const char *needle, size_t *index)
{
    if (s == nullptr)
        return false;
    // The loop below stops once the match stands on the terminator. This matters for an empty
    // needle, which matches at every byte: in "abc" it ends at index 3.
    const char *found = std::strstr(s, needle);
    if (found == nullptr)
        return false;
    // Search again from one byte after each match, so overlaps count.
    for (const char *next; found[0] != '\0' && (next = std::strstr(found + 1, needle)) != nullptr;)
        found = next;
    *index = size_t(found - s);
    return true;
}

bool KXCStringContains(const char *s, const char *needle)
{
    size_t index;
    return KXCStringFirstIndexOf(s, needle, &index);
}

bool KXCStringToUInt32(const char *s, uint32_t *value)
{
    if (s == nullptr || s[0] == '\0')
        return false;
    uint32_t result = 0;
    for (; *s != '\0'; s++) {
        // Digits alone are accepted: a sign, a space or trailing text makes the whole string fail.
        if (*s < '0' || *s > '9')
            return false;
        uint32_t digit = uint32_t(*s - '0');
        // Tests for overflow before multiplying. After 429496729 a digit of 5 passes and gives
        // 4294967295, while 6 lowers the limit to 429496728 and fails.
        if (result > (UINT32_MAX - digit) / 10)
            return false;
        result = result * 10 + digit;
    }
    *value = result;
    return true;
}

bool KXCStringArrayClone(char *const *strings, uint32_t count, char ***out)
{
    char **copy;
    if (!KXMemoryNewArray<char *>(count, &copy))
        return false;
    for (uint32_t i = 0; i < count; i++) {
        if (!KXCStringClone(strings[i], &copy[i])) {
            // Entry i was not made, so just the i clones before it are released, along with the
            // array.
            KXCStringArrayFree(copy, i);
            return false;
        }
    }
    *out = copy;
    return true;
}

void KXCStringArrayFree(char **strings, uint32_t count)
{
    if (strings == nullptr)
        return;
    // Null entries, which KXCStringArrayClone can produce, pass through because free ignores null.
    for (uint32_t i = 0; i < count; i++)
        KXCStringFree(strings[i]);
    KXMemoryDeleteArray(strings);
}

// Appends a heap copy of n bytes to a growing array of strings.
static bool KXCStringArrayPush(char ***strings, uint32_t *count, const char *s, size_t n)
{
    char *piece;
    // The piece is cloned before the array grows, so a failure here leaves the array unchanged.
    if (!KXCStringCloneSubstring(s, n, &piece))
        return false;
    // KXMemoryResizeArray updates *count, so the index of the new slot is saved first.
    uint32_t n_before = *count;
    if (!KXMemoryResizeArray<char *>(n_before + 1, strings, count)) {
        KXCStringFree(piece);
        return false;
    }
    (*strings)[n_before] = piece;
    return true;
}

bool KXCStringSplit(const char *s, char separator, char ***pieces, uint32_t *count)
{
    char **result = nullptr;
    uint32_t n = 0;
    // Even an array of no elements gets a block, so a null s gives a non-null result with a count
    // of 0, to be freed like any other.
    if (!KXMemoryNewArray<char *>(0, &result))
        return false;
    if (s != nullptr) {
        for (;;) {
            // Empty pieces are kept: "a,,b" split at ',' gives "a", "" and "b", and an empty
            // string gives one empty piece.
            const char *end = std::strchr(s, separator);
            size_t length = end != nullptr ? size_t(end - s) : std::strlen(s);
            if (!KXCStringArrayPush(&result, &n, s, length)) {
                KXCStringArrayFree(result, n);
                return false;
            }
            if (end == nullptr)
                break;
            s = end + 1;
        }
    }
    *pieces = result;
    *count = n;
    return true;
}

bool KXCStringJoin(char *const *strings, uint32_t count, char separator, char **out)
{
    // One extra byte per string pays for the separators and the terminator: "ab" and "c" need 3 +
    // 2 = 5 bytes, the size of "ab,c" with its end. Null strings count as empty.
    size_t total = 0;
    for (uint32_t i = 0; i < count; i++)
        total += KXCStringLength(strings[i]) + 1;
    void *block;
    // With no strings the result is an empty string, which still needs its terminator.
    if (!KXMemoryAllocate(total > 0 ? total : 1, &block))
        return false;
    char *joined = static_cast<char *>(block);
    char *p = joined;
    for (uint32_t i = 0; i < count; i++) {
        if (i > 0)
            *p++ = separator;
        size_t n = KXCStringLength(strings[i]);
        KXMemoryCopy(p, strings[i], n);
        p += n;
    }
    *p = '\0';
    *out = joined;
    return true;
}

bool KXCommandLineSplit(const char *line, char ***tokens, uint32_t *count)
{
    char **result = nullptr;
    uint32_t n = 0;
    if (!KXMemoryNewArray<char *>(0, &result))
        return false;
    const char *p = line;
    while (p != nullptr) {
        // Only blanks separate tokens; a tab is part of one.
        while (*p == ' ')
            p++;
        if (*p == '\0')
            break;
        const char *start = p;
        // A quoted token keeps its quotes and ends right after the closing one, or at the end of
        // the line if there is none, so "a b"c yields two tokens. A quote inside an unquoted token
        // is an ordinary character.
        if (*p == '"') {
            const char *close = std::strchr(p + 1, '"');
            p = close != nullptr ? close + 1 : p + std::strlen(p);
        } else {
            while (*p != '\0' && *p != ' ')
                p++;
        }
        if (!KXCStringArrayPush(&result, &n, start, size_t(p - start))) {
            KXCStringArrayFree(result, n);
            return false;
        }
    }
    *tokens = result;
    *count = n;
    return true;
}

// ---- counted strings and text cursors -------------------------------------

void KXStringRef::SetCString(const char *s)
{
    // Only the pointer is kept, so s must outlive the reference. Null gives a length of 0.
    data = s;
    length = s == nullptr ? 0 : uint32_t(std::strlen(s));
}

bool KXStringRef::Assign(const char *s)
{
    SetCString(s);
    return true;
}

bool KXStringRef::EqualsNoCase(const KXStringRef &other) const
{
    if (length != other.length)
        return false;
    // The lengths are already equal, so the same start means the same text and nothing is read.
    if (data == other.data)
        return true;
    return KXTextCompareNoCase(data, other.data, length) == 0;
}

bool KXStringRef::EqualsExact(const KXStringRef &other) const
{
    if (length != other.length)
        return false;
    // The length test keeps strncmp away from the null data an empty reference may hold.
    if (data == other.data || length == 0)
        return true;
    return std::strncmp(data, other.data, length) == 0;
}

char *KXStringRef::Clone() const
{
    // The copy belongs to the plain family, so it is released with delete[]; it is null when
    // memory runs out.
    return KXCStringDuplicateChars(data, length);
}

bool KXStringRefSplitAt(const KXStringRef &text, char c, KXStringRef *before, KXStringRef *rest)
{
    // memchr is skipped for an empty text, whose data may be null.
    const char *found = text.length > 0
        ? static_cast<const char *>(std::memchr(text.data, c, text.length)) : nullptr;
    // The result is true here too, so it does not tell whether c was found.
    if (found == nullptr) {
        *before = text;
        *rest = KXStringRef();
        return true;
    }
    // Both parts point into the original bytes. Splitting "key=v" at '=' gives an offset of 3,
    // "key" before it and a rest of 5 - 3 - 1 = 1 byte.
    uint32_t offset = uint32_t(found - text.data);
    *before = KXStringRef(text.data, offset);
    *rest = KXStringRef(found + 1, text.length - offset - 1);
    return true;
}

int KXTextCompareNoCase(const char *a, const char *b, size_t n)
{
    // Exactly n bytes of each text are compared unless they differ earlier; a NUL does not end the
    // loop.
    for (size_t i = 0; i < n; i++) {
        unsigned char ca = (unsigned char)KXCharToLower(a[i]);
        unsigned char cb = (unsigned char)KXCharToLower(b[i]);
        if (ca != cb)
            return int(ca) - int(cb);
    }
    return 0;
}

void KXTextCopyLower(const KXStringRef &text, char *buffer)
{
    uint32_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time: 'A' to 'Z' gain 0x20, every other byte stays.
    const __m128i below = _mm_set1_epi8(char('A' - 1));
    const __m128i above = _mm_set1_epi8(char('Z' + 1));
    const __m128i bit = _mm_set1_epi8(char(0x20));
    // Only full blocks are taken: for 35 bytes this handles 0 to 31 and the loop below does the
    // last 3. The buffer needs text.length bytes and receives no terminator.
    for (; i + 16 <= text.length; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text.data + i));
        // (Signed compares: bytes from 0x80 up are negative, never capitals.)
        const __m128i capitals = _mm_and_si128(_mm_cmpgt_epi8(bytes, below), _mm_cmplt_epi8(bytes, above));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(buffer + i),
                         _mm_add_epi8(bytes, _mm_and_si128(capitals, bit)));
    }
#endif
    for (; i < text.length; i++)
        buffer[i] = KXCharToLower(text.data[i]);
}

void KXTextCopyUpper(const KXStringRef &text, char *buffer)
{
    for (uint32_t i = 0; i < text.length; i++)
        buffer[i] = KXCharToUpper(text.data[i]);
}

// Whether a byte changes under case folding: an ASCII letter.
static inline bool KXCharIsLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool KXTextFind(const KXStringRef &text, const KXStringRef &needle, bool caseless, uint32_t *offset)
{
    // Builds a finder for this one search; a caller with many texts can keep a KXTextFinder and
    // save the setup.
    return KXTextFinder(needle, caseless).Find(text, offset);
}

// Prepares the search once: an exact needle goes to memmem in Find, while a caseless one with
// letters needs its first two bytes folded and a mask for each. When exact is set, Find does not
// read the bytes and masks, so they are not filled in.
KXTextFinder::KXTextFinder(const KXStringRef &needle, bool caseless) : needle(needle), exact(true)
{
    // Without letters in the needle, case makes no difference.
    for (uint32_t i = 0; i < needle.length && caseless && exact; i++)
        exact = !KXCharIsLetter(needle.data[i]);
    if (exact || needle.length == 0)
        return;
    // A letter and its other case differ in bit 0x20 only, and no other
    // byte joins them by setting that bit.
    first = KXCharToLower(needle.data[0]);
    // Other bytes get a mask of 0, because setting bit 0x20 would turn '[' into '{' and report a
    // false match.
    firstMask = KXCharIsLetter(first) ? char(0x20) : char(0);
    if (needle.length >= 2) {
        second = KXCharToLower(needle.data[1]);
        secondMask = KXCharIsLetter(second) ? char(0x20) : char(0);
    }
}

bool KXTextFinder::Find(const KXStringRef &text, uint32_t *offset) const
{
    // An empty needle is not found, unlike in KXCStringFirstIndexOf.
    if (needle.length == 0 || text.length == 0 || needle.length > text.length)
        return false;
    if (exact) {
        // The search goes by length, so NUL bytes in the text are ordinary bytes.
        const void *hit = memmem(text.data, text.length, needle.data, needle.length);
        if (hit == nullptr)
            return false;
        *offset = uint32_t(static_cast<const char *>(hit) - text.data);
        return true;
    }
    // Case-blind: a position is a candidate when its byte folds to the
    // needle's first; only candidates compare the rest.
    const char *p = text.data;
    // The last position where the needle still fits: 7 for a needle of 3 bytes in a text of 10.
    const char *last = text.data + (text.length - needle.length);
#if defined(__SSE2__)
    // Sixteen positions at a time: a candidate's first two bytes fold to
    // the needle's; the rest compares at the candidates only. (A block
    // reads one byte past its sixteen positions, which lies in the text
    // while the block's last position is before the text's last byte.)
    if (needle.length >= 2 && text.length >= 17) {
        const __m128i firstBytes = _mm_set1_epi8(first);
        const __m128i firstBits = _mm_set1_epi8(firstMask);
        const __m128i secondBytes = _mm_set1_epi8(second);
        const __m128i secondBits = _mm_set1_epi8(secondMask);
        // The last start from which 17 bytes can be read. In a text of 40 bytes this is 23, so
        // blocks start at 0 and 16 and the loop at the end goes on from 32.
        const char *lastBlock = text.data + text.length - 17;
        for (; p <= last && p <= lastBlock; p += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 1));
            const __m128i hits = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, firstBits), firstBytes),
                                               _mm_cmpeq_epi8(_mm_or_si128(b, secondBits), secondBytes));
            // Each set bit is a candidate. The lowest is taken first and then cleared by bits &
            // (bits - 1), so the earliest match in the text is the one returned.
            for (unsigned bits = unsigned(_mm_movemask_epi8(hits)); bits != 0; bits &= bits - 1) {
                const char *candidate = p + __builtin_ctz(bits);
                // Candidates come in rising order, so once one lies beyond last, no later one can
                // fit.
                if (candidate > last)
                    return false;
                if (needle.length == 2 ||
                    KXTextCompareNoCase(candidate + 2, needle.data + 2, needle.length - 2) == 0) {
                    *offset = uint32_t(candidate - text.data);
                    return true;
                }
            }
        }
    }
#endif
    // Handles the positions the blocks left over, and the whole text when it is under 17 bytes,
    // when the needle is a single byte or when SSE2 is absent.
    for (; p <= last; p++) {
        if (char(*p | firstMask) != first)
            continue;
        if (KXTextCompareNoCase(p + 1, needle.data + 1, needle.length - 1) == 0) {
            *offset = uint32_t(p - text.data);
            return true;
        }
    }
    return false;
}

// White space of the C locale's space class.
static inline bool KXCharIsSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

void KXTextSkipSpace(KXTextCursor &cursor)
{
    // The length is tested before the byte is read; a text of white space alone leaves the cursor
    // at its end with length 0.
    while (cursor.length > 0 && KXCharIsSpace(*cursor.pointer)) {
        cursor.pointer++;
        cursor.length--;
    }
}

bool KXTextFindChar(KXTextCursor &cursor, char c, bool wide)
{
    // The search runs on local copies, so the cursor stays where it was if c is not found. On
    // success it stands on the character, not after it.
    const char *p = cursor.pointer;
    uint32_t left = cursor.length;
    uint32_t step = wide ? 2 : 1;
    // Lengths are in bytes, so an odd last byte of wide text is not examined.
    while (left >= step) {
        bool match;
        if (wide) {
            uint16_t unit;
            // The copy avoids a misaligned 16-bit read; the unit is taken in host byte order.
            std::memcpy(&unit, p, 2);
            // Going through unsigned char stops sign extension: 0xE9 is compared as 0x00E9, not
            // 0xFFE9.
            match = unit == uint16_t((unsigned char)c);
        } else {
            match = *p == c;
        }
        if (match) {
            cursor.pointer = p;
            cursor.length = left;
            return true;
        }
        p += step;
        left -= step;
    }
    return false;
}

bool KXTextBeginsWithChar(const char *text, char c, bool wide)
{
    // There is no length here, so the caller must make sure that two bytes are readable for wide
    // text, or one otherwise.
    if (wide) {
        uint16_t unit;
        std::memcpy(&unit, text, 2);
        return unit == uint16_t((unsigned char)c);
    }
    return text[0] == c;
}

// ---- growable buffer and singly linked lists -------------------------------

size_t KXBufferCapacity(size_t length)
{
    // Rounds up to 4 KiB steps as far as 64 KiB and to 64 KiB steps beyond: 1 gives 4096, 4097
    // gives 8192 and 65537 gives 131072. A length of 0 gives 0.
    if (length <= 65536)
        return (length + 4095) & ~size_t(4095);
    return (length + 65535) & ~size_t(65535);
}

int KXBufferAppend(char **data, uint32_t *length, const void *source, size_t size, size_t count)
{
    if (size != 0 && count > SIZE_MAX / size)
        return 2;
    size_t bytes = size * count;
    size_t old_length = *length;
    // The length is kept in 32 bits, so a larger total is refused with 2 before anything changes.
    if (bytes > UINT32_MAX - old_length)
        return 2;
    size_t new_length = old_length + bytes;
    // The capacity is not stored but worked out from the length, so a non-null *data must already
    // have the capacity for *length. Going from 4000 to 4200 bytes moves from 4096 to 8192 and
    // reallocates; going from 100 to 150 does not.
    if (*data == nullptr || KXBufferCapacity(old_length) < KXBufferCapacity(new_length)) {
        void *grown;
        if (!KXMemoryReallocate(*data, KXBufferCapacity(new_length), &grown))
            return 2;
        *data = static_cast<char *>(grown);
    }
    // The source must not lie inside *data, which may just have moved.
    KXMemoryCopy(*data + old_length, source, bytes);
    *length = uint32_t(new_length);
    return 0;
}

void KXListAppend(KXListLink **list, KXListLink *element)
{
    element->next = nullptr;
    KXListLink **link = list;
    // Following the links themselves, not the elements, lets an empty list work without a special
    // case. The walk covers the whole list, whereas KXListPushFront takes constant time.
    while (*link != nullptr)
        link = &(*link)->next;
    *link = element;
}

void KXListPushFront(KXListLink **list, KXListLink *element)
{
    element->next = *list;
    *list = element;
}

KXListLink *KXListPopFront(KXListLink **list)
{
    // The list must not be empty, since its first element is read next.
    assert(*list != nullptr);
    KXListLink *first = *list;
    *list = first->next;
    first->next = nullptr;
    return first;
}

void KXListRemove(KXListLink **list, KXListLink *element)
{
    // link is the pointer that leads to the current element, so removing the first one updates
    // *list by the same assignment. If the element is not in the list, nothing changes.
    for (KXListLink **link = list; *link != nullptr; link = &(*link)->next) {
        if (*link == element) {
            *link = element->next;
            element->next = nullptr;
            return;
        }
    }
}
