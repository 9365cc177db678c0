/*
 * Checks the random generator, the angle table and the record sort against independent references.
 * The generator must equal drand48 bit for bit; its starting point is the global KXrandomseed,
 * which takes effect when KXRandomSeed is called, so tests set the first and then call the second.
 * Sort tests build records with Records, sort them in place and compare the resulting input
 * positions, taken by Order, with fixed lists or with OracleOrder, which runs std::stable_sort on
 * a copy.
 */
#include "foundation/fnd_random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// ---- the generator against the C library's drand48 ----------------------------

TEST(Random, SequenceMatchesTheDrand48Family)
{
    for (int32_t seed : {0, 1, 42, -1, 123456789, INT32_MIN, INT32_MAX}) {
        // Both generators restart for each seed, so a mismatch names the seed and step that caused
        // it. The extreme and negative seeds show that the sign is handled as srand48 does, which
        // uses the low 32 bits of its argument.
        KXrandomseed = seed;
        KXRandomSeed();
        srand48(long(seed));
        for (int i = 0; i < 1000; i++) {
            // Exact comparison is right here: the result is a 48-bit integer over 2^48, which a
            // double holds without rounding.
            double want = drand48();
            double got = KXRandomNext();
            ASSERT_EQ(got, want) << "seed " << seed << " step " << i;
        }
    }
}

TEST(Random, SeedOneRepeatsAndFractionsStayBelowOne)
{
    KXrandomseed = 1;
    KXRandomSeed();
    double first = KXRandomNext();
    KXRandomSeed();
    EXPECT_EQ(KXRandomNext(), first);
    // X starts at 0x1330E: the first step by hand in 64-bit arithmetic.
    uint64_t x = (0x5DEECE66DULL * 0x1330EULL + 0xB) & ((1ULL << 48) - 1);
    EXPECT_EQ(first, double(x) / 281474976710656.0);
    for (int i = 0; i < 100000; i++) {
        double f = KXRandomNext();
        ASSERT_GE(f, 0.0);
        ASSERT_LT(f, 1.0);
    }
}

TEST(Random, IntegersCoverTheirRange)
{
    KXrandomseed = 7;
    KXRandomSeed();
    for (int i = 0; i < 1000; i++)
        ASSERT_EQ(KXRandomInteger(1), 0u);
    // A limit of 0 gives 0 rather than failing, so a caller cannot tell it from a limit of 1.
    EXPECT_EQ(KXRandomInteger(0), 0u);
    std::vector<int> seen(10, 0);
    for (int i = 0; i < 10000; i++) {
        uint32_t r = KXRandomInteger(10);
        ASSERT_LT(r, 10u);
        seen[r]++;
    }
    for (int count : seen)
        EXPECT_GT(count, 800);  // 1,000 expected each; a broken scale leaves buckets empty
    // The integer is the truncated product of the same fraction.
    KXRandomSeed();
    // Reseeding replays the same step, so f is the fraction behind the integer drawn next. The
    // limit is above INT32_MAX, so a signed conversion along the way would show.
    double f = KXRandomNext();
    KXRandomSeed();
    EXPECT_EQ(KXRandomInteger(4000000000u), uint32_t(f * 4000000000.0));
}

TEST(Random, TablesInitSeedsFromTheSumAndKeepsIt)
{
    KXRandomTablesInit();
    // The chosen seed stays in KXrandomseed, so calling KXRandomSeed again replays the sequence
    // that the initialisation started.
    int32_t seed = KXrandomseed;
    double a = KXRandomNext();
    KXRandomSeed();
    EXPECT_EQ(KXRandomNext(), a);
    srand48(long(seed));
    KXRandomSeed();
    EXPECT_EQ(KXRandomNext(), drand48());
}

// ---- angle table ----------------------------------------------------------------

TEST(AngleTable, EntriesFromSinesAndCosines)
{
    KXAngleTableFill();
    EXPECT_EQ(KXangletable[0].sine, 0);
    // The cosine column stores 32767 minus the scaled cosine, so it runs from 0 at 0 degrees up to
    // 32767 at 90 and rises along with the sine column.
    EXPECT_EQ(KXangletable[0].cosine, 0);
    EXPECT_EQ(KXangletable[90].sine, 32767);
    EXPECT_EQ(KXangletable[90].cosine, 32767);
    for (int n = 0; n <= 90; n++) {
        long double r = (long double)n * 3.141592653589793238462643383279L / 180.0L;
        long double s = sinl(r) * 32767.0L, c = cosl(r) * 32767.0L;
        // Within one of the exact products, truncated toward zero.
        EXPECT_LE(std::abs(KXangletable[n].sine - (int)s), 1) << n;
        EXPECT_LE(std::abs(KXangletable[n].cosine - (32767 - (int)c)), 1) << n;
        if (n > 0) {
            EXPECT_GE(KXangletable[n].sine, KXangletable[n - 1].sine);
            EXPECT_GE(KXangletable[n].cosine, KXangletable[n - 1].cosine);
        }
    }
    EXPECT_EQ(KXangletable[30].sine, 16383);   // 16383.5 truncated
    EXPECT_EQ(KXangletable[60].cosine, 16384); // 32767 - 16383
}

// ---- stable sorting against std::stable_sort ------------------------------------

std::vector<KXSortRecord> Records(const std::vector<std::string> &texts, const std::vector<double> &numbers)
{
    // Either list may be empty or shorter; missing texts become "" and missing numbers 0. The
    // records point into the caller's strings, which must outlive them and stay unchanged.
    std::vector<KXSortRecord> r(std::max(texts.size(), numbers.size()));
    for (size_t i = 0; i < r.size(); i++) {
        r[i].keyText = i < texts.size() ? texts[i].c_str() : "";
        r[i].keyNumber = i < numbers.size() ? numbers[i] : 0;
        // The input position travels with the record, so the order after sorting shows where each
        // one came from, even among equal keys.
        r[i].item.index = i;
    }
    return r;
}

std::vector<size_t> Order(const std::vector<KXSortRecord> &r)
{
    std::vector<size_t> o;
    for (const KXSortRecord &x : r)
        o.push_back(x.item.index);
    return o;
}

// The oracle: std::stable_sort with the strict order the type defines.
std::vector<size_t> OracleOrder(std::vector<KXSortRecord> r, uint16_t direction, uint16_t type)
{
    auto less = [&](const KXSortRecord &a, const KXSortRecord &b) {
        int c;
        if (type == KXsorttext) {
            const unsigned char *p = reinterpret_cast<const unsigned char *>(a.keyText);
            const unsigned char *q = reinterpret_cast<const unsigned char *>(b.keyText);
            // Stops at the first difference or at the end of a. Bytes are compared unsigned, so
            // 0xE9 sorts after "z", and a prefix comes first because its NUL is the smaller byte.
            while (*p != 0 && *p == *q) {
                p++;
                q++;
            }
            c = int(*p) - int(*q);
        } else if (type == KXsortinternational) {
            c = strcoll(a.keyText, b.keyText);
        } else {
            // Numeric and date-time sorts both end up here. A NaN would count as equal to
            // everything and break the ordering stable_sort relies on, so the inputs must not hold
            // one.
            c = a.keyNumber < b.keyNumber ? -1 : a.keyNumber > b.keyNumber ? 1 : 0;
        }
        // Descending flips the comparison instead of reversing the result, since reversing would
        // also turn round the order of equal keys.
        return direction == KXsortdescending ? c > 0 : c < 0;
    };
    std::stable_sort(r.begin(), r.end(), less);
    return Order(r);
}

TEST(SortRecords, SmallCases)
{
    struct {
        std::vector<std::string> texts;
        uint16_t direction;
        const char *want;
    } cases[] = {
        {{"b", "a", "B"}, KXsortascending, "B a b"},
        {{"b", "a", "B"}, KXsortdescending, "b a B"},
        {{"\xE9", "z", "e"}, KXsortascending, "e z \xE9"},
        {{"ab", "a", "", "abc"}, KXsortascending, " a ab abc"},
        {{"x", "x", "y", "x"}, KXsortdescending, "y x x x"},
    };
    for (const auto &c : cases) {
        std::vector<KXSortRecord> r = Records(c.texts, {});
        ASSERT_TRUE(KXSortRecords(r.data(), r.size(), c.direction, KXsorttext));
        // Keys are joined by single spaces. The empty key sorts first and adds no letters, which
        // is why one expected string begins with a space.
        std::string got;
        for (size_t i = 0; i < r.size(); i++)
            got += (i ? " " : "") + std::string(r[i].keyText);
        EXPECT_EQ(got, c.want);
    }
}

TEST(SortRecords, EqualNumbersKeepTheirOrderBothWays)
{
    std::vector<KXSortRecord> r = Records({}, {3, 1, 3, 2, 1, 3});
    ASSERT_TRUE(KXSortRecords(r.data(), r.size(), KXsortascending, KXsortnumeric));
    // The 1s sat at positions 1 and 4, the 2 at 3, and the 3s at 0, 2 and 5. Descending swaps the
    // groups but keeps the order inside each.
    EXPECT_EQ(Order(r), (std::vector<size_t>{1, 4, 3, 0, 2, 5}));
    r = Records({}, {3, 1, 3, 2, 1, 3});
    ASSERT_TRUE(KXSortRecords(r.data(), r.size(), KXsortdescending, KXsortdatetime));
    EXPECT_EQ(Order(r), (std::vector<size_t>{0, 2, 5, 3, 1, 4}));
}

// Text keys are compared by their first eight bytes as one word first:
// keys of every length around that word, sharing it or not, with bytes
// above 0x7F, sort as strcmp orders them, equal ones in input order.
TEST(SortRecords, TextKeysAroundEightBytesMatchStableSort)
{
    // A fixed seed makes a failing round repeatable.
    std::mt19937 rng(20261217);
    const char alphabet[] = {'a', 'b', '\x7F', '\x80', '\xFF', '\x01'};
    for (int round = 0; round < 300; round++) {
        size_t n = size_t(rng() % 400);
        std::vector<std::string> texts(n);
        for (size_t i = 0; i < n; i++) {
            // Most keys start with the same eight bytes, so that the rest
            // decides; a few are shorter than the word or empty.
            std::string key = rng() % 4 != 0 ? std::string("abcdefgh") : std::string();
            // Up to 11 more bytes give lengths of 8 to 19 with the shared prefix and 0 to 11
            // without. Odd rounds draw from all six letters, even ones from just a and b, which
            // makes equal keys more likely.
            size_t extra = rng() % 12;
            for (size_t k = 0; k < extra; k++)
                key += alphabet[rng() % (round % 2 != 0 ? 6 : 2)];
            texts[i] = key;
        }
        // The direction changes every two rounds and the alphabet every round, so four rounds
        // cover each pairing.
        uint16_t direction = (round / 2) % 2 ? KXsortdescending : KXsortascending;
        std::vector<KXSortRecord> r = Records(texts, {});
        // The expected order has to be taken before the sort below rearranges r.
        std::vector<size_t> want = OracleOrder(r, direction, KXsorttext);
        ASSERT_TRUE(KXSortRecords(r.data(), r.size(), direction, KXsorttext));
        ASSERT_EQ(Order(r), want) << "round " << round << " n " << n;
    }
}

// Numbers that compare equal (0 and -0) keep their order; infinities and
// the lowest number sort at their ends.
TEST(SortRecords, NumericEdgeValuesKeepTheirOrder)
{
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> numbers = {0.0, -0.0, inf, -1.7976931348623157e308, -inf, 0.0, 2.5, -0.0, 1e-300};
    for (uint16_t direction : {KXsortascending, KXsortdescending}) {
        std::vector<KXSortRecord> r = Records({}, numbers);
        std::vector<size_t> want = OracleOrder(r, direction, KXsortnumeric);
        ASSERT_TRUE(KXSortRecords(r.data(), r.size(), direction, KXsortnumeric));
        EXPECT_EQ(Order(r), want);
    }
    std::vector<KXSortRecord> r = Records({}, numbers);
    ASSERT_TRUE(KXSortRecords(r.data(), r.size(), KXsortascending, KXsortnumeric));
    // Positions 0, 1, 5 and 7 hold 0 and -0 and stay in input order. A sort on raw bit patterns
    // would separate them.
    EXPECT_EQ(Order(r), (std::vector<size_t>{4, 3, 0, 1, 5, 7, 8, 6, 2}));
}

TEST(SortRecords, FewerThanTwoRecordsAreLeftAlone)
{
    KXSortRecord one = {"z", 5, {nullptr}};
    EXPECT_TRUE(KXSortRecords(&one, 1, KXsortascending, KXsorttext));
    EXPECT_STREQ(one.keyText, "z");
    // Null is accepted when the count is 0.
    EXPECT_TRUE(KXSortRecords(nullptr, 0, KXsortascending, KXsorttext));
}

TEST(SortRecords, RandomInputsMatchStableSort)
{
    std::mt19937 rng(20261214);
    const uint16_t types[] = {KXsorttext, KXsortnumeric, KXsortinternational, KXsortdatetime};
    for (int round = 0; round < 400; round++) {
        // The first 100 rounds step through each size from 0 to 99, where short-run and boundary
        // handling matters; later rounds go up to 2,999.
        size_t n = round < 100 ? size_t(round) : size_t(rng() % 3000);
        // Few distinct keys so that ties are common and stability shows.
        int distinct = 1 + int(rng() % 12);
        std::vector<std::string> texts(n);
        std::vector<double> numbers(n);
        for (size_t i = 0; i < n; i++) {
            // One k sets both keys, so ties match across types: k = 4 gives "EEa" and 0, k = 5
            // gives "FFF" with a byte above 0x7F and 0.5.
            int k = int(rng() % distinct);
            texts[i] = std::string(1 + k % 3, char('A' + k)) + (k % 2 ? "\xC4" : "a");
            numbers[i] = k * 0.5 - 2;
        }
        uint16_t type = types[round % 4];
        // The type changes each round and the direction every four, so eight rounds in a row cover
        // all pairs.
        uint16_t direction = (round / 4) % 2 ? KXsortdescending : KXsortascending;
        std::vector<KXSortRecord> r = Records(texts, numbers);
        std::vector<size_t> want = OracleOrder(r, direction, type);
        ASSERT_TRUE(KXSortRecords(r.data(), r.size(), direction, type));
        ASSERT_EQ(Order(r), want) << "round " << round << " n " << n;
    }
}

}  // namespace
