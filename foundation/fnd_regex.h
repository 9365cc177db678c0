// Regular expressions for the matching functions, the filter command and the
// replace command: a cache of the 20 most recently compiled patterns (so a
// pattern used in a loop is compiled once), the match step with its capture
// pairs, and the error text scripts see. Patterns are PCRE patterns.
#ifndef KX_FOUNDATION_REGEX_H
#define KX_FOUNDATION_REGEX_H

#include <cstdint>

struct real_pcre;

// The most capture pairs a match reports (pair 0 is the whole match).
const uint32_t KXregexmaximumpairs = 50;
// The patterns the cache keeps.
const uint32_t KXregexcachesize = 20;

// A compiled pattern, owned by the cache.
struct KXRegex {
    real_pcre *compiled;      // null when compilation failed
    int32_t captureCount;     // capturing subpatterns
    int32_t errorOffset;      // -1 at each match
    char *pattern;            // own NUL-terminated copy
    bool caseless;
    bool erred;               // the last match stopped with an error
    // {start, end} byte offsets into the last subject; {-1, -1} for pairs
    // past the match's subpatterns.
    int32_t pairs[KXregexmaximumpairs][2];
};

// The cached or newly compiled record of a pattern, or null on a compile
// error (the error text is then set and the cache unchanged). A new record
// goes first in the cache and the oldest one is freed.
KXRegex *KXRegexCompile(const char *pattern, bool caseSensitive);
// Matches the whole subject from offset 0: true with the pairs filled;
// false for no match (error text untouched) or an error (error text set,
// the record's erred flag with it). A match that would go deeper than the running stack has room for stops
// with an error.
bool KXRegexExecute(KXRegex *regex, const char *subject, uint32_t length);
// The same from a start offset: the whole subject stays visible, so
// anchors and lookbehind see what lies before the start.
bool KXRegexExecuteFrom(KXRegex *regex, const char *subject, uint32_t length, uint32_t start);
// The last error message (at most 99 characters).
const char *KXRegexLastError();
// Frees every cached record (shutdown).
void KXRegexCacheClear();

#endif
