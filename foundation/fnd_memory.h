// Memory, C strings, counted strings, text cursors, growable buffers and
// singly linked lists: the lowest layer of the engine.
//
// Out of memory. A block whose size a script, a file or a peer decides
// comes from one of two families, never mixed, and every result is
// checked: the plain family (`new (std::nothrow)`, the helpers marked
// "plain") answers null or false, the reporting family a success flag and
// the block through an out parameter; each leaves its outputs untouched on
// failure and takes back only its own blocks. No code calls malloc itself.
// The caller frees what it made and reports upward: a script gets an
// execution error it can catch, a loader a status of 2. No code relies on
// exceptions: a throwing `new` or a standard container that fails ends the
// process ("KXMemory: ERROR out of memory"); a container sized from outside
// grows in KXMemoryTry (fnd_memoryfailure.h), the one catch. No
// new-handler is installed, so the null checks behind `new (std::nothrow)`
// run. Tests fail allocations on purpose there.
#ifndef KX_FOUNDATION_MEMORY_H
#define KX_FOUNDATION_MEMORY_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#define KX_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
// Branch hints for the interpreter's hot paths: the compiler lays the
// expected way out straight and moves the other out of the way.
#define KX_LIKELY(condition) __builtin_expect(!!(condition), 1)
#define KX_UNLIKELY(condition) __builtin_expect(!!(condition), 0)

// ---- plain family --------------------------------------------------------

// Installs the terminate handler that turns a throwing `new` that failed
// (an uncaught std::bad_alloc) into KXMemoryExhausted; any new-handler is
// removed, so `new (std::nothrow)` answers null when memory runs out.
void KXMemoryInstallExhaustionHandler();
// Sets how the process's heap keeps what is freed, as the engine's
// start-up does: blocks up to 32 MB come from the heap, and the heap keeps
// up to 64 MB of free memory at its top rather than handing it back to the
// kernel. Left to itself, the allocator gives the top back after a large
// block is freed whenever a free block happens to lie there, so a run that
// frees and makes again buffers of a few hundred KB (a printed page and its
// compression, a redrawn picture) pays for every page of them afresh, or
// not, as the layout of the heap falls.
void KXMemorySetHeapPolicy();
// Ends the process with "KXMemory: ERROR out of memory": for an allocation
// the engine cannot do without.
[[noreturn]] void KXMemoryExhausted();

// Plain: a new[] copy of n bytes, or null.
void *KXMemoryDuplicate(const void *block, size_t n);
// Plain: replaces *array (new[] of old_count elements) by a new[] array of
// new_count elements keeping the common prefix. False (and nothing changed)
// when the size overflows or memory runs out.
bool KXArrayResize(void **array, size_t old_count, size_t new_count, size_t element_size);
// Plain: heap copies with a NUL added; release with delete[].
char *KXCStringDuplicate(const char *s);
char *KXCStringDuplicateChars(const char *s, size_t n);

// ---- reporting family ----------------------------------------------------

bool KXMemoryAllocate(size_t n, void **out);
void KXMemoryDeallocate(void *block);
bool KXBlockAllocate(size_t n, void **out);
bool KXMemoryReallocate(void *block, size_t n, void **out);
bool KXMemoryAllocateCopy(const void *block, size_t n, void **out);
// A block of n bytes (a multiple of the alignment, a power of two) at an
// address that is a multiple of alignment; released with
// KXMemoryDeallocate.
bool KXMemoryAllocateAligned(size_t alignment, size_t n, void **out);
bool KXMemoryNew(size_t n, void **out);
void KXMemoryDelete(void *block);
bool KXMemoryNewArray(size_t count, size_t element_size, void **out);
void KXMemoryDeleteArray(void *block);
// Resizes *array to new_count elements, zeroing the added ones, and stores
// the count; on failure array and count are unchanged.
bool KXMemoryResizeArray(uint32_t new_count, size_t element_size, void **array, uint32_t *count);

bool KXCStringClone(const char *s, char **out);
bool KXCStringCloneSubstring(const char *s, size_t n, char **out);
bool KXCStringFormat(char **out, const char *format, ...) KX_PRINTF_FORMAT(2, 3);
bool KXCStringFormatV(char **out, const char *format, va_list args);
bool KXCStringAppendFormat(char **string, const char *format, ...) KX_PRINTF_FORMAT(2, 3);
bool KXCStringAppend(char **string, const char *suffix);
void KXCStringFree(char *s);

// Typed forms of the reporting family, for the common cases.
template <typename T> bool KXMemoryNewArray(size_t count, T **out)
{
    void *block;
    if (!KXMemoryNewArray(count, sizeof(T), &block))
        return false;
    *out = static_cast<T *>(block);
    return true;
}
template <typename T> bool KXMemoryResizeArray(uint32_t new_count, T **array, uint32_t *count)
{
    void *block = *array;
    if (!KXMemoryResizeArray(new_count, sizeof(T), &block, count))
        return false;
    *array = static_cast<T *>(block);
    return true;
}

// ---- byte runs -----------------------------------------------------------

void KXMemoryClear(void *block, size_t n);
void KXMemoryCopy(void *to, const void *from, size_t n);
void KXMemoryMove(void *to, const void *from, size_t n);
bool KXMemoryEqual(const void *a, const void *b, size_t n);
int KXMemoryCompare(const void *a, const void *b, size_t n);

// ---- NUL-terminated strings (caseless means A-Z only) -------------------

inline char KXCharToLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c;
}
inline char KXCharToUpper(char c)
{
    return (c >= 'a' && c <= 'z') ? char(c - ('a' - 'A')) : c;
}

size_t KXCStringLength(const char *s);
bool KXCStringIsEmpty(const char *s);
bool KXCStringEqual(const char *a, const char *b);
bool KXCStringEqualNoCase(const char *a, const char *b);
bool KXCStringEqualPrefix(const char *a, const char *b, size_t n);
bool KXCStringIsEqual(const char *a, const char *b);
bool KXCStringIsEqualCaseless(const char *a, const char *b);
bool KXCStringIsEqualPrefix(const char *a, const char *b, size_t n);
bool KXCStringIsEqualPrefixCaseless(const char *a, const char *b, size_t n);
int KXCStringCompare(const char *a, const char *b);
int KXCStringCompareCaseless(const char *a, const char *b);
int KXCStringCompareNoCase(const char *a, const char *b);
bool KXCStringBeginsWith(const char *s, const char *prefix);
bool KXCStringBeginsWithCaseless(const char *s, const char *prefix);
bool KXCStringEndsWith(const char *s, const char *suffix);
bool KXCStringEndsWithCaseless(const char *s, const char *suffix);
bool KXCStringFirstIndexOfChar(const char *s, char c, size_t *index);
bool KXCStringFirstIndexOf(const char *s, const char *needle, size_t *index);
bool KXCStringLastIndexOfChar(const char *s, char c, size_t *index);
bool KXCStringLastIndexOf(const char *s, const char *needle, size_t *index);
bool KXCStringContains(const char *s, const char *needle);
bool KXCStringToUInt32(const char *s, uint32_t *value);

// Arrays of heap strings (reporting family; free with KXCStringArrayFree).
bool KXCStringSplit(const char *s, char separator, char ***pieces, uint32_t *count);
bool KXCStringJoin(char *const *strings, uint32_t count, char separator, char **out);
bool KXCStringArrayClone(char *const *strings, uint32_t count, char ***out);
void KXCStringArrayFree(char **strings, uint32_t count);
// Splits at blanks; a token opened by a double quote runs to the next one,
// quotes included.
bool KXCommandLineSplit(const char *line, char ***tokens, uint32_t *count);

// ---- counted strings and text cursors -------------------------------------

// A non-owning counted string; the bytes need not end in NUL.
struct KXStringRef {
    const char *data = nullptr;
    uint32_t length = 0;

    KXStringRef() = default;
    KXStringRef(const char *bytes, uint32_t n) : data(bytes), length(n) {}

    void SetCString(const char *s);
    bool Assign(const char *s);
    bool EqualsNoCase(const KXStringRef &other) const;
    bool DiffersNoCase(const KXStringRef &other) const { return !EqualsNoCase(other); }
    bool EqualsExact(const KXStringRef &other) const;
    // Plain: a new[] copy with a NUL added, or null.
    char *Clone() const;
};

bool KXStringRefSplitAt(const KXStringRef &text, char c, KXStringRef *before, KXStringRef *rest);
int KXTextCompareNoCase(const char *a, const char *b, size_t n);
void KXTextCopyLower(const KXStringRef &text, char *buffer);
void KXTextCopyUpper(const KXStringRef &text, char *buffer);
bool KXTextFind(const KXStringRef &text, const KXStringRef &needle, bool caseless, uint32_t *offset);

// KXTextFind of one needle in many texts (each occurrence of it in turn):
// how the needle compares is worked out once. The needle's bytes must
// outlive the finder.
class KXTextFinder {
public:
    KXTextFinder(const KXStringRef &needle, bool caseless);
    // The offset of the needle's first occurrence in text, as KXTextFind.
    bool Find(const KXStringRef &text, uint32_t *offset) const;

private:
    KXStringRef needle;
    // Whether case matters to no byte of the needle (memmem finds it).
    bool exact;
    // The needle's first two bytes folded, and the bit a byte loses when
    // folded (0x20 for a letter, else 0).
    char first = 0;
    char firstMask = 0;
    char second = 0;
    char secondMask = 0;
};

// A scanning position: the current byte and the bytes that remain.
struct KXTextCursor {
    const char *pointer;
    uint32_t length;
};

void KXTextSkipSpace(KXTextCursor &cursor);
bool KXTextFindChar(KXTextCursor &cursor, char c, bool wide);
bool KXTextBeginsWithChar(const char *text, char c, bool wide);

// ---- growable buffer and singly linked lists -------------------------------

// Capacity implied by a buffer length: 4 KB steps up to 64 KB, then 64 KB.
size_t KXBufferCapacity(size_t length);
// Appends size * count bytes; 0 on success, 2 when memory runs out or the
// length would pass 32 bits (the buffer is then unchanged).
int KXBufferAppend(char **data, uint32_t *length, const void *source, size_t size, size_t count);

// An element of a singly linked list begins with this link.
struct KXListLink {
    KXListLink *next;
};

void KXListAppend(KXListLink **list, KXListLink *element);
void KXListPushFront(KXListLink **list, KXListLink *element);
KXListLink *KXListPopFront(KXListLink **list);
void KXListRemove(KXListLink **list, KXListLink *element);

#endif
