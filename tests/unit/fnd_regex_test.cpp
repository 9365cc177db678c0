// The regular-expression cache: captures, errors (compared with the texts
// of PCRE's own POSIX wrapper) and the cache's size and eviction.
#include "foundation/fnd_regex.h"

#include "platform/shim/shim_fiber.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

// PCRE's POSIX wrapper, declared here because its header clashes with the
// C library's <regex.h>, which the test framework includes. Its pattern
// record (three words) is held in an opaque, larger buffer.
extern "C" {
int pcreposix_regcomp(void *compiled, const char *pattern, int flags);
size_t pcreposix_regerror(int code, const void *compiled, char *buffer, size_t size);
void pcreposix_regfree(void *compiled);
}

namespace {

class RegexTest : public ::testing::Test {
protected:
    void SetUp() override { KXRegexCacheClear(); }
    void TearDown() override { KXRegexCacheClear(); }
};

TEST_F(RegexTest, CapturesOfAMatch)
{
    struct {
        const char *pattern;
        const char *subject;
        bool caseSensitive;
        bool match;
        int32_t pairs[4][2];
    } cases[] = {
        {"a(b)?c", "ac", true, true, {{0, 2}, {-1, -1}, {-1, -1}, {-1, -1}}},
        {"a(b)?c", "xabc", true, true, {{1, 4}, {2, 3}, {-1, -1}, {-1, -1}}},
        {"(\\d+)-(\\d+)", "tel 12-345!", true, true, {{4, 10}, {4, 6}, {7, 10}, {-1, -1}}},
        {"(x)|(y)", "y", true, true, {{0, 1}, {-1, -1}, {0, 1}, {-1, -1}}},
        {"ABC", "xabc", false, true, {{1, 4}, {-1, -1}, {-1, -1}, {-1, -1}}},
        {"ABC", "xabc", true, false, {}},
        {"^b", "ab", true, false, {}},
        {"", "abc", true, true, {{0, 0}, {-1, -1}, {-1, -1}, {-1, -1}}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.subject);
        KXRegex *regex = KXRegexCompile(c.pattern, c.caseSensitive);
        ASSERT_NE(regex, nullptr);
        ASSERT_EQ(KXRegexExecute(regex, c.subject, uint32_t(strlen(c.subject))), c.match);
        if (!c.match)
            continue;
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(regex->pairs[i][0], c.pairs[i][0]) << i;
            EXPECT_EQ(regex->pairs[i][1], c.pairs[i][1]) << i;
        }
        for (uint32_t i = 4; i < KXregexmaximumpairs; i++)
            EXPECT_EQ(regex->pairs[i][0], -1);
        EXPECT_EQ(regex->errorOffset, -1);
    }
}

TEST_F(RegexTest, SubjectsWithNulAndMorePairsThanFit)
{
    KXRegex *regex = KXRegexCompile("b\\x00c", true);
    ASSERT_NE(regex, nullptr);
    const char subject[] = {'a', 'b', '\0', 'c'};
    ASSERT_TRUE(KXRegexExecute(regex, subject, 4));
    EXPECT_EQ(regex->pairs[0][0], 1);
    EXPECT_EQ(regex->pairs[0][1], 4);
    // 60 groups: the 50 pairs that fit are reported.
    std::string pattern;
    for (int i = 0; i < 60; i++)
        pattern += "(a)";
    regex = KXRegexCompile(pattern.c_str(), true);
    ASSERT_NE(regex, nullptr);
    EXPECT_EQ(regex->captureCount, 60);
    std::string text(60, 'a');
    ASSERT_TRUE(KXRegexExecute(regex, text.data(), uint32_t(text.size())));
    EXPECT_EQ(regex->pairs[0][1], 60);
    EXPECT_EQ(regex->pairs[33][0], 32);
}

// The wrapper's message for a pattern, without the offset it appends.
std::string WrapperError(const char *pattern)
{
    alignas(16) unsigned char compiled[64] = {};
    int code = pcreposix_regcomp(compiled, pattern, 0);
    if (code == 0) {
        pcreposix_regfree(compiled);
        return "";
    }
    char message[128];
    pcreposix_regerror(code, nullptr, message, sizeof(message));
    return message;
}

TEST_F(RegexTest, CompileErrorsReadAsThePosixWrapperReadsThem)
{
    const char *patterns[] = {
        "a(",      "a)",     "[a",      "*a",      "a{3,2}",  "a\\",     "[[:foo:]]", "(a)\\2",   "[z-a]",
        "(?<x",    "(?P<1>a)", "a{99999}", "\\c",   "(?z)",    "a**",     "(?(1",      "[[.a.]]",  "(*FOO)",
        "\\g0",    "(?<n>a)(?<n>b)",
    };
    for (const char *pattern : patterns) {
        SCOPED_TRACE(pattern);
        std::string expected = WrapperError(pattern);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(KXRegexCompile(pattern, true), nullptr);
        EXPECT_EQ(KXRegexLastError(), expected);
    }
}

TEST_F(RegexTest, ErrorsLeaveTheCacheAndFailedMatchesTheText)
{
    KXRegex *first = KXRegexCompile("abc", true);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(KXRegexCompile("(", true), nullptr);
    EXPECT_STREQ(KXRegexLastError(), "unbalanced ()");
    EXPECT_EQ(KXRegexCompile("abc", true), first);
    // A failed match does not touch the error text.
    EXPECT_FALSE(KXRegexExecute(first, "xyz", 3));
    EXPECT_STREQ(KXRegexLastError(), "unbalanced ()");
    // A match that runs out of its limits is an error, not a miss.
    KXRegex *nested = KXRegexCompile("(a+)+$", true);
    ASSERT_NE(nested, nullptr);
    std::string subject(40, 'a');
    subject += 'b';
    EXPECT_FALSE(KXRegexExecute(nested, subject.data(), uint32_t(subject.size())));
    EXPECT_STREQ(KXRegexLastError(), "internal error");
}

// A match run on a fiber with the stack given, as scripts run their
// matches: whether it matched and whether it stopped with an error.
struct FiberMatch {
    const char *pattern;
    std::string subject;
    bool matched;
    bool erred;
    KXFiber *caller;
};

void FiberMatchProc(void *data)
{
    FiberMatch *match = static_cast<FiberMatch *>(data);
    KXRegex *regex = KXRegexCompile(match->pattern, true);
    match->matched = regex != nullptr && KXRegexExecute(regex, match->subject.data(), uint32_t(match->subject.size()));
    match->erred = regex == nullptr || regex->erred;
    KXFiberSwitch(match->caller);
}

// "ab" repeated to the length, then "c".
std::string Alternating(size_t length)
{
    std::string subject;
    for (size_t i = 0; i < length; i++)
        subject += "ab"[i % 2];
    return subject + "c";
}

TEST_F(RegexTest, MatchesGoNoDeeperThanTheirStackHasRoom)
{
    // (?:a|b)*c goes a level deeper for every character of the subject:
    // 8 KB is deeper than a megabyte of stack holds, 200 characters are
    // not. Each case runs on a fiber with a stack of the size given.
    struct Case {
        size_t stack;
        size_t length;
        bool matched;
        bool erred;
    } cases[] = {
        {256 * 1024, 200, true, false},
        {256 * 1024, 8192, false, true},
        {1024 * 1024, 200, true, false},
        {1024 * 1024, 8192, false, true},
        {4096 * 1024, 4096, true, false},
    };
    KXFiber *thread = KXFiberConvertThread();
    ASSERT_NE(thread, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.stack) + " bytes, " + std::to_string(c.length));
        FiberMatch match = {"^(?:a|b)*c$", Alternating(c.length), false, false, thread};
        KXFiber *fiber = KXFiberCreate(65536, c.stack, FiberMatchProc, &match);
        ASSERT_NE(fiber, nullptr);
        KXFiberSwitch(fiber);
        KXFiberDelete(fiber);
        EXPECT_EQ(match.matched, c.matched);
        EXPECT_EQ(match.erred, c.erred);
        if (c.erred) {
            EXPECT_STREQ(KXRegexLastError(), "internal error");
        }
    }
    KXFiberConvertBack(thread);
}

TEST_F(RegexTest, CacheKeepsTwentyAndEvictsTheOldest)
{
    KXRegex *same = KXRegexCompile("p0", true);
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(KXRegexCompile("p0", true), same);
    KXRegex *other = KXRegexCompile("p0", false);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, same);
    EXPECT_TRUE(other->caseless);
    EXPECT_EQ(KXRegexCompile("p0", false), other);
    // 18 more patterns fill the cache: p0 (both) are still there.
    for (int i = 1; i <= 18; i++)
        ASSERT_NE(KXRegexCompile(("p" + std::to_string(i)).c_str(), true), nullptr);
    EXPECT_EQ(KXRegexCompile("p0", true), same);
    EXPECT_EQ(KXRegexCompile("p0", false), other);
    // A hit does not move a record: the 21st new pattern evicts the
    // oldest, the case-sensitive p0.
    ASSERT_NE(KXRegexCompile("p19", true), nullptr);
    EXPECT_EQ(KXRegexCompile("p0", false), other);
    KXRegex *again = KXRegexCompile("p0", true);
    ASSERT_NE(again, nullptr);
    EXPECT_STREQ(again->pattern, "p0");
    EXPECT_FALSE(again->caseless);
    // Compiling p0 again evicted the next oldest, the caseless p0; every
    // pattern since then still hits.
    for (int i = 1; i <= 19; i++) {
        KXRegex *hit = KXRegexCompile(("p" + std::to_string(i)).c_str(), true);
        ASSERT_NE(hit, nullptr);
        EXPECT_EQ(KXRegexCompile(("p" + std::to_string(i)).c_str(), true), hit);
    }
    EXPECT_TRUE(KXRegexExecute(KXRegexCompile("P0", false), "xp0", 3));
}

}  // namespace
