#include "foundation/fnd_regex.h"

#include "platform/shim/shim_fiber.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <pcre.h>

namespace {

KXRegex *KXregexcache[KXregexcachesize];
char KXregexerror[100];

// Messages by error number, as PCRE's POSIX wrapper numbers them (1-17).
const char *const KXregexmessages[] = {
    "",
    "internal error",
    "invalid repeat counts in {}",
    "pattern error",
    "? * + invalid",
    "unbalanced {}",
    "unbalanced []",
    "collation error - not relevant",
    "bad class",
    "bad escape sequence",
    "empty expression",
    "unbalanced ()",
    "bad range inside []",
    "expression too big",
    "failed to get memory",
    "bad back reference",
    "bad argument",
    "match failed",
};

enum : int {
    kInternal = 1,
    kBadRepeatCounts = 2,
    kPattern = 3,
    kBadRepeat = 4,
    kBraces = 5,
    kBrackets = 6,
    kBadClass = 8,
    kBadEscape = 9,
    kParentheses = 11,
    kBadRange = 12,
    kTooBig = 13,
    kMemory = 14,
    kBackReference = 15,
    kBadArgument = 16,
};

// PCRE's compile error codes to message numbers, as its POSIX wrapper
// translates them; codes past the table are pattern errors.
const int KXregexcompileerrors[] = {
    0,              kBadEscape,     kBadEscape,     kBadEscape,  kBadRepeatCounts, // 0-4
    kBadRepeatCounts, kBrackets,    kBadClass,      kBadRange,   kBadRepeat,       // 5-9
    kBadRepeat,     kInternal,      kPattern,       kPattern,    kParentheses,     // 10-14
    kBackReference, kBadArgument,   kBadArgument,   kParentheses, kTooBig,         // 15-19
    kTooBig,        kMemory,        kParentheses,   kInternal,   kPattern,         // 20-24
    kPattern,       kPattern,       kPattern,       kPattern,    kPattern,         // 25-29
    kBadClass,      kPattern,       kBadArgument,   kPattern,    kPattern,         // 30-34
    kPattern,       kPattern,       kBadEscape,     kPattern,    kPattern,         // 35-39
    kPattern,       kPattern,       kPattern,       kPattern,    kPattern,         // 40-44
    kPattern,       kPattern,       kPattern,       kPattern,    kPattern,         // 45-49
    kPattern,       kPattern,       kPattern,       kPattern,    kPattern,         // 50-54
    kPattern,       kBadArgument,   kPattern,       kPattern,    kPattern,         // 55-59
    kPattern,       kPattern,       kPattern,       kPattern,    kPattern,         // 60-64
    kPattern,       kPattern,       kBadArgument,   kPattern,    kPattern,         // 65-69
};

// Stack left untouched below the deepest level of a match: the matcher's
// own entry frames, and what runs after a level refused to go deeper.
const size_t kStackKeptFree = 64 * 1024;

// The bytes one level of the matcher takes on the stack; 0 when PCRE
// keeps its levels on the heap.
size_t KXRegexLevelBytes()
{
    int recurses = 1;
    if (pcre_config(PCRE_CONFIG_STACKRECURSE, &recurses) == 0 && recurses == 0)
        return 0;
    // This call answers the size of one level's frame, negated.
    int measured = -pcre_exec(nullptr, nullptr, nullptr, -999, -999, 0, nullptr, 0);
    // A quarter more, for what the measure leaves out.
    return size_t(measured > 0 ? measured : 1024) * 5 / 4;
}

// Holds the match to the depth the stack that runs it has room for. PCRE
// matches by recursion, a frame a level, and a pattern such as (?:a|b)*c
// goes a level deeper for every character of the subject: unbounded, it
// runs past the end of the stack.
void KXRegexLimitDepth(pcre_extra *limits)
{
    static const size_t levelBytes = KXRegexLevelBytes();
    if (levelBytes == 0)
        return;
    size_t room = KXFiberStackRoom();
    limits->flags |= PCRE_EXTRA_MATCH_LIMIT_RECURSION;
    limits->match_limit_recursion = room > kStackKeptFree ? (room - kStackKeptFree) / levelBytes : 0;
}

void KXRegexSetError(int number)
{
    const char *message = number >= 1 && number < int(sizeof(KXregexmessages) / sizeof(KXregexmessages[0]))
                              ? KXregexmessages[number]
                              : "unknown error code";
    snprintf(KXregexerror, sizeof(KXregexerror), "%s", message);
}

void KXRegexFree(KXRegex *regex)
{
    if (regex == nullptr)
        return;
    if (regex->compiled != nullptr)
        pcre_free(regex->compiled);
    delete[] regex->pattern;
    delete regex;
}

}  // namespace

KXRegex *KXRegexCompile(const char *pattern, bool caseSensitive)
{
    bool caseless = !caseSensitive;
    for (KXRegex *cached : KXregexcache)
        if (cached != nullptr && cached->caseless == caseless && strcmp(cached->pattern, pattern) == 0)
            return cached;
    KXRegex *regex = new (std::nothrow) KXRegex;
    size_t length = strlen(pattern);
    char *copy = new (std::nothrow) char[length + 1];
    if (regex == nullptr || copy == nullptr) {
        delete regex;
        delete[] copy;
        KXRegexSetError(kMemory);
        return nullptr;
    }
    memcpy(copy, pattern, length + 1);
    memset(regex, 0, sizeof(*regex));
    regex->pattern = copy;
    regex->caseless = caseless;
    regex->errorOffset = -1;
    int code = 0;
    const char *message = nullptr;
    int offset = 0;
    regex->compiled = pcre_compile2(pattern, caseless ? PCRE_CASELESS : 0, &code, &message, &offset, nullptr);
    if (regex->compiled == nullptr) {
        int count = int(sizeof(KXregexcompileerrors) / sizeof(KXregexcompileerrors[0]));
        KXRegexSetError(code >= 0 && code < count ? KXregexcompileerrors[code] : kPattern);
        KXRegexFree(regex);
        return nullptr;
    }
    int captures = 0;
    pcre_fullinfo(regex->compiled, nullptr, PCRE_INFO_CAPTURECOUNT, &captures);
    regex->captureCount = captures;
    KXRegexFree(KXregexcache[KXregexcachesize - 1]);
    memmove(KXregexcache + 1, KXregexcache, (KXregexcachesize - 1) * sizeof(KXregexcache[0]));
    KXregexcache[0] = regex;
    return regex;
}

bool KXRegexExecute(KXRegex *regex, const char *subject, uint32_t length)
{
    return KXRegexExecuteFrom(regex, subject, length, 0);
}

bool KXRegexExecuteFrom(KXRegex *regex, const char *subject, uint32_t length, uint32_t start)
{
    if (regex == nullptr || regex->compiled == nullptr || length > uint32_t(INT_MAX) || start > length) {
        KXRegexSetError(kBadArgument);
        return false;
    }
    regex->errorOffset = -1;
    regex->erred = true;
    const int vectorSize = int(KXregexmaximumpairs * 3);
    int *vector = new (std::nothrow) int[vectorSize];
    if (vector == nullptr) {
        KXRegexSetError(kMemory);
        return false;
    }
    pcre_extra limits;
    memset(&limits, 0, sizeof limits);
    KXRegexLimitDepth(&limits);
    int result = pcre_exec(regex->compiled, &limits, subject, int(length), int(start), 0, vector, vectorSize);
    regex->erred = result < 0 && result != PCRE_ERROR_NOMATCH;
    if (result < 0) {
        if (result == PCRE_ERROR_NOMEMORY)
            KXRegexSetError(kMemory);
        else if (result == PCRE_ERROR_NULL || result == PCRE_ERROR_BADOPTION || result == PCRE_ERROR_BADMAGIC)
            KXRegexSetError(kBadArgument);
        else if (result != PCRE_ERROR_NOMATCH)
            KXRegexSetError(kInternal);
        delete[] vector;
        return false;
    }
    // 0: the vector was too small, so every pair it holds counts.
    uint32_t pairs = result == 0 ? KXregexmaximumpairs : uint32_t(result);
    for (uint32_t i = 0; i < KXregexmaximumpairs; i++) {
        regex->pairs[i][0] = i < pairs ? vector[2 * i] : -1;
        regex->pairs[i][1] = i < pairs ? vector[2 * i + 1] : -1;
    }
    delete[] vector;
    return true;
}

const char *KXRegexLastError()
{
    return KXregexerror;
}

void KXRegexCacheClear()
{
    for (KXRegex *&regex : KXregexcache) {
        KXRegexFree(regex);
        regex = nullptr;
    }
}
