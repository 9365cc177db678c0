/*
 * Keeps or drops the lines or items of a text according to whether a wildcard or
 * regular-expression pattern matches each piece. Parse settles the unit, the source, the pattern
 * and the place of the result; Exec evaluates source and pattern, has the chosen matcher compile,
 * runs FilterText over the text and stores what is left. Both matchers stand behind one base
 * class, so FilterText does not know which kind it is using. Compile must come before Match: the
 * regular-expression matcher matches nothing until it holds a compiled pattern.
 */
#include "commands/cmd_filter.h"

#include "commands/cmd_catalogue.h"
#include "commands/cmd_common.h"
#include "foundation/fnd_regex.h"
#include "script/scr_chunk.h"
#include "script/scr_errorlist.h"
#include "script/scr_expression.h"
#include "script/scr_tokenizer.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"

#include <cctype>
#include <cstring>
#include <new>

KXPatternMatcher::KXPatternMatcher(const std::string &p, bool c) : pattern(p), caseSensitive(c)
{
}

// A pattern needs no preparation unless a matcher overrides this: the wildcard matcher reads the
// pattern text directly at each match.
bool KXPatternMatcher::Compile(uint16_t, uint16_t)
{
    return true;
}

// ---- wildcards -------------------------------------------------------------------

// Two characters equal, ignoring case unless asked not to.
static bool KXWildcardCharsEqual(char a, char b, bool caseSensitive)
{
    if (caseSensitive)
        return a == b;
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

// Matches one character against the set that begins after "[" at p; sets
// *after to the byte after the closing "]". False when the set is never
// closed or the character is not taken.
static bool KXWildcardSetMatch(unsigned char c, const char *p, const char *end, const char **after)
{
    // "!" negates the set only in this place; later in the set it is an ordinary member.
    bool negated = p < end && *p == '!';
    if (negated)
        p++;
    bool found = false;
    // A "]" that comes first is a member and does not close the set, so "[]a]" takes "]" or "a".
    bool first = true;
    // The loop runs on after a hit, because the caller needs the position after the closing
    // bracket.
    while (p < end && (*p != ']' || first)) {
        unsigned char low = static_cast<unsigned char>(*p);
        // A "-" makes a range only with a character other than "]" after it: "[a-c]" takes a to c,
        // while "[a-]" takes "a" or "-". A range whose ends are reversed takes nothing.
        if (p + 2 < end && p[1] == '-' && p[2] != ']') {
            unsigned char high = static_cast<unsigned char>(p[2]);
            if (c >= low && c <= high)
                found = true;
            p += 3;
        } else {
            if (c == low)
                found = true;
            p++;
        }
        first = false;
    }
    // An unclosed set fails here before the negation is applied, so "[!a" matches no character
    // either.
    if (p >= end)
        return false;
    *after = p + 1;
    return found != negated;
}

// Walks subject and pattern side by side, one character each, and recurses only after a "*". Both
// ends are pointers, so neither text needs a closing zero.
bool KXWildcardMatch(const char *s, const char *se, const char *p, const char *pe, bool caseSensitive)
{
    for (;;) {
        if (s == se) {
            // With the subject used up, only stars may be left in the pattern, since they alone
            // match an empty run.
            while (p < pe && *p == '*')
                p++;
            return p == pe;
        }
        if (p == pe)
            return false;
        char c = *p;
        if (c == '?') {
            s++;
            p++;
            continue;
        }
        if (c == '*') {
            // A run of stars means the same as one, and skipping it here saves a recursion for
            // each further star.
            while (p < pe && *p == '*')
                p++;
            if (p == pe)
                return true;
            char next = *p;
            // Tries the rest of the pattern at each later start. For "*b?" on "abbc" the start at
            // the first "b" fails, as "c" is left over, and the start at the second "b" succeeds.
            // Comparing the next pattern character beforehand avoids recursions that must fail at
            // once.
            for (; s < se; s++) {
                if ((next == '?' || next == '[' || KXWildcardCharsEqual(*s, next, caseSensitive)) &&
                    KXWildcardMatch(s, se, p, pe, caseSensitive))
                    return true;
            }
            // The end of the subject need not be tried: the rest of the pattern starts with
            // something other than "*" and so needs at least one character.
            return false;
        }
        if (c == '[') {
            const char *after;
            if (!KXWildcardSetMatch(static_cast<unsigned char>(*s), p + 1, pe, &after))
                return false;
            s++;
            p = after;
            continue;
        }
        if (!KXWildcardCharsEqual(*s, c, caseSensitive))
            return false;
        s++;
        p++;
    }
}

bool KXWildcardMatcher::Match(const char *piece, uint32_t length)
{
    return KXWildcardMatch(piece, piece + length, pattern.data(), pattern.data() + pattern.size(), caseSensitive);
}

// ---- filter -------------------------------------------------------------------------

KXFilter::~KXFilter()
{
    // Parse lets source and container point to the same chunk when the source is a container, so
    // it must be deleted only once.
    if (source != container)
        delete source;
    delete container;
    delete destination;
    delete it;
    delete pattern;
}

std::string KXFilter::FilterText(const std::string &text, char delimiter, KXPatternMatcher &matcher, bool invert)
{
    std::string out;
    // An empty text has no pieces at all, not one empty piece, even when the pattern would match
    // an empty one.
    if (text.empty())
        return out;
    // A trailing delimiter is set aside so that it does not produce an empty last piece: "a,b,c,"
    // has three pieces, and dropping "b" gives "a,c,".
    size_t end = text.size();
    bool trailing = text.back() == delimiter;
    if (trailing)
        end--;
    out.reserve(text.size() + 1);
    bool any = false;
    size_t start = 0;
    for (;;) {
        size_t cut = text.find(delimiter, start);
        if (cut == std::string::npos || cut > end)
            cut = end;
        if (matcher.Match(text.data() + start, uint32_t(cut - start)) != invert) {
            // The flag is needed because a kept piece may be empty: an empty output does not show
            // that nothing has been kept.
            if (any)
                out += delimiter;
            out.append(text, start, cut - start);
            any = true;
        }
        if (cut >= end)
            break;
        start = cut + 1;
    }
    if (trailing && any)
        out += delimiter;
    return out;
}

int KXFilter::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    static const char *const chunkWords[] = {"lines", "menuitems", "items", nullptr};
    uint16_t which;
    int r = KXCommandTextSkipAny(t, chunkWords, &which);
    if (r == KXwordfailed)
        return 0;
    if (r == KXwordfound) {
        // Only "items" selects 61; "menuitems" is treated like "lines". Without a unit word the
        // initial value, lines, stays.
        chunk = which == 2 ? 61 : 60;
        static const char *const ofWords[] = {"of", "on", nullptr};
        if (KXCommandTextSkipAny(t, ofWords, nullptr) != KXwordfound) {
            KXParseErrorAdd(t, KXerrorfiltersource);
            return 0;
        }
    }
    // A container first, quietly; then one factor, so that "not matching"
    // after it stays the command's.
    {
        // The position is saved because the attempt to read a container may consume tokens before
        // it fails. Suppression is a counter, raised and lowered around the one attempt, so that
        // its errors are not reported when the text is simply an expression.
        KXTokenizer saved(t);
        KXChunk *chunk = new (std::nothrow) KXChunk(true);
        KXerrorsuppression++;
        bool parsed = chunk != nullptr && chunk->Parse(t, false) == 1;
        KXerrorsuppression--;
        // A plain variable is taken out of the chunk and container stays null; Exec then stores
        // through the variable itself.
        if (parsed && chunk->IsPlainVariable()) {
            source = chunk->TakeVariable();
            delete chunk;
        } else if (parsed) {
            container = chunk;
            source = chunk;
        } else {
            delete chunk;
            t.CopyPosition(saved);
            if (t.ParseExpression(true, false, &source) != 1) {
                KXParseErrorAdd(t, KXerrorfiltersource);
                return 0;
            }
        }
    }
    static const char *const matchWords[] = {"with", "without", "matching", "not", "no", nullptr};
    r = KXCommandTextSkipAny(t, matchWords, &which);
    if (r == KXwordfailed)
        return 0;
    if (r != KXwordfound) {
        KXParseErrorAdd(t, KXerrorfiltermatching);
        return 0;
    }
    // True for "without", "not" and "no"; the last two must also be followed by "matching".
    invert = which == 1 || which >= 3;
    if (which >= 3 && KXCommandTextSkip(t, "matching") != KXwordfound) {
        KXParseErrorAdd(t, KXerrorfiltermatching);
        return 0;
    }
    static const char *const kindWords[] = {"regex", "wildcard", nullptr};
    r = KXCommandTextSkipAny(t, kindWords, &which);
    if (r == KXwordfailed)
        return 0;
    // Wildcard is the kind when no kind word is given.
    patternKind = r == KXwordfound && which == 0 ? KXpatternregex : KXpatternwildcard;
    if (KXCommandTextSkip(t, "pattern") == KXwordfailed)
        return 0;
    if (t.ParseExpression(false, true, &pattern) != 1) {
        KXParseErrorAdd(t, KXerrorfilterpattern);
        return 0;
    }
    static const char *const intoWords[] = {"into", "onto", nullptr};
    r = KXCommandTextSkipAny(t, intoWords, nullptr);
    if (r == KXwordfailed)
        return 0;
    if (r == KXwordfound) {
        destination = new (std::nothrow) KXChunk(true);
        if (destination == nullptr || destination->Parse(t, false) != 1) {
            KXParseErrorAdd(t, KXerrorfiltersource);
            return 0;
        }
        return 1;
    }
    // Without "into" the result replaces the source if that can be written to; for any other
    // expression it goes into "it".
    if (container != nullptr || source->GetVariableRef() != nullptr)
        return 1;
    return GetItVariable(t, &it);
}

int KXFilter::Exec(KXWorkValue &w)
{
    std::string text;
    if (!KXCommandEvalText(source, w, &text)) {
        KXExecutionErrorAdd(KXerrorfiltersourceeval, line, column);
        return KXstatuserror;
    }
    std::string patternText;
    if (!KXCommandEvalText(pattern, w, &patternText)) {
        KXExecutionErrorAdd(KXerrorfilterpatterneval, line, column);
        return KXstatuserror;
    }
    bool caseSensitive = w.caseSensitive != 0;
    // Both matchers are built, which only hands them the pattern text; just the chosen one is
    // compiled.
    KXRegexMatcher regexMatcher(patternText, caseSensitive);
    KXWildcardMatcher wildcardMatcher(patternText, caseSensitive);
    KXPatternMatcher &matcher =
        patternKind == KXpatternregex ? static_cast<KXPatternMatcher &>(regexMatcher) : wildcardMatcher;
    // No error is added here, since Compile has reported its own.
    if (!matcher.Compile(line, column))
        return KXstatuserror;
    char delimiter = chunk == 61 ? w.itemDelimiter : w.lineDelimiter;
    std::string out = FilterText(text, delimiter, matcher, invert);
    KXWorkValue result(w);
    if (!result.CopyText(out.data(), uint32_t(out.size()))) {
        KXExecutionErrorAdd(1, line, column);
        return KXstatuserror;
    }
    int stored;
    // The order follows Parse: a named destination wins, "it" is set only for a source that cannot
    // be stored to, and the last case relies on Parse having found a variable.
    if (destination != nullptr)
        stored = destination->Set(result, KXchunkinto);
    else if (it != nullptr)
        stored = it->Set(result, false);
    else if (container != nullptr)
        stored = container->Set(result, KXchunkinto);
    else
        stored = source->GetVariableRef()->Set(result, false);
    if (stored != 1) {
        KXExecutionErrorAdd(KXerrorfilterstore, line, column);
        return KXstatuserror;
    }
    return KXstatusdone;
}

KXStatement *KXFilterCommandCreate(int16_t code)
{
    if (code == KXstatementfilter)
        return new (std::nothrow) KXFilter;
    return nullptr;
}

// ---- regular expressions --------------------------------------------------------------

bool KXRegexMatcher::Compile(uint16_t line, uint16_t column)
{
    // The compiled expression belongs to the cache, so the matcher has no destructor to free it.
    regex = KXRegexCompile(pattern.c_str(), caseSensitive);
    if (regex != nullptr)
        return true;
    if (KXexecutionerrors != nullptr) {
        const char *text = KXRegexLastError();
        KXexecutionerrors->AddText(KXerrorfilterregex, line, column, KXStringRef(text, uint32_t(strlen(text))));
    }
    return false;
}

bool KXRegexMatcher::Match(const char *piece, uint32_t length)
{
    return regex != nullptr && KXRegexExecute(regex, piece, length);
}
