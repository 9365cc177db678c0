// The filter command, which keeps or drops the lines or items of a text by
// a pattern, and the two matchers it uses: the wildcard matcher ("*", "?"
// and bracket sets) and the regular-expression matcher.
#ifndef KX_COMMANDS_FILTER_H
#define KX_COMMANDS_FILTER_H

#include "script/scr_node.h"

#include <cstdint>
#include <string>

class KXChunk;
struct KXRegex;

// Statement code.
const int16_t KXstatementfilter = 40;

// Errors.
enum : uint16_t {
    KXerrorfiltersource = 127,
    KXerrorfilterpattern = 128,
    KXerrorfiltermatching = 129,
    KXerrorfiltersourceeval = 206,
    KXerrorfilterpatterneval = 207,
    KXerrorfilterstore = 208,
    KXerrorfilterregex = 301,
};

// Pattern kinds.
enum : uint8_t {
    KXpatternwildcard = 1,
    KXpatternregex = 2,
};

class KXPatternMatcher {
public:
    KXPatternMatcher(const std::string &pattern, bool caseSensitive);
    virtual ~KXPatternMatcher() = default;
    // Prepares the pattern: true, or false after an execution error at
    // the line and column.
    virtual bool Compile(uint16_t line, uint16_t column);
    // Whether the piece matches.
    virtual bool Match(const char *piece, uint32_t length) = 0;

protected:
    std::string pattern;
    bool caseSensitive;
};

class KXWildcardMatcher : public KXPatternMatcher {
public:
    using KXPatternMatcher::KXPatternMatcher;
    bool Match(const char *piece, uint32_t length) override;
};

class KXRegexMatcher : public KXPatternMatcher {
public:
    using KXPatternMatcher::KXPatternMatcher;
    bool Compile(uint16_t line, uint16_t column) override;
    bool Match(const char *piece, uint32_t length) override;

private:
    KXRegex *regex = nullptr;  // owned by the cache
};

// Whether the subject matches the wildcard pattern: "?" one character, "*"
// any run, "[set]" and "[!set]" one character of (or not of) a set with
// ranges; letters outside sets compare ignoring case unless caseSensitive.
bool KXWildcardMatch(const char *subject, const char *subjectEnd, const char *pattern, const char *patternEnd,
                     bool caseSensitive);

class KXFilter : public KXStatement {
public:
    ~KXFilter() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

    // Keeps the pieces between delimiters whose match differs from invert;
    // a trailing delimiter is kept when any piece stays.
    static std::string FilterText(const std::string &text, char delimiter, KXPatternMatcher &matcher,
                                  bool invert);

    uint8_t chunk = 60;  // 60 lines, 61 items
    // The source: a container (a chunk), else an expression.
    KXChunk *container = nullptr;
    KXExpression *source = nullptr;
    // The container "into" names: a variable, an element, a chunk of
    // either, an object's text or a chunk of it, a URL.
    KXChunk *destination = nullptr;
    KXVariableRef *it = nullptr;
    uint8_t patternKind = 0;
    KXExpression *pattern = nullptr;
    bool invert = false;
};

#endif
