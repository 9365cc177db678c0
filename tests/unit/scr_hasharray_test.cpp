#include "script/scr_hasharray.h"

#include "foundation/fnd_nativechars.h"
#include "script/scr_variablevalue.h"
#include "script/scr_workvalue.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

KXStringRef Ref(const std::string &s)
{
    return KXStringRef(s.data(), uint32_t(s.size()));
}

class HashArray : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(a.Init(KXHashArray::kDefaultBuckets)); }
    void TearDown() override { a.Destroy(); }

    KXArrayElement *Add(const std::string &key, bool exact = true) { return a.LookupElement(Ref(key), exact, true); }
    KXArrayElement *Find(const std::string &key, bool exact) { return a.LookupElement(Ref(key), exact, false); }
    std::string Keys()
    {
        KXWorkValue w;
        EXPECT_TRUE(a.ListKeys(w));
        KXStringRef t = w.GetText();
        return std::string(t.data, t.length);
    }
    std::string Extents()
    {
        KXWorkValue w;
        EXPECT_TRUE(a.ListExtents(w));
        KXStringRef t = w.GetText();
        return std::string(t.data, t.length);
    }

    KXHashArray a;
};

TEST(HashArrayHash, IsNineTimesPlusFoldedByte)
{
    // h = h * 9 + lower(b), 32-bit wrap.
    EXPECT_EQ(KXHashArray::Hash("", 0), 0u);
    EXPECT_EQ(KXHashArray::Hash("a", 1), 97u);
    EXPECT_EQ(KXHashArray::Hash("ab", 2), 97u * 9 + 98);
    EXPECT_EQ(KXHashArray::Hash("AB", 2), 97u * 9 + 98);
    std::string long_key(40, 'z');
    uint32_t h = 0;
    for (char c : long_key)
        h = h * 9 + uint8_t(c);
    EXPECT_EQ(KXHashArray::Hash(long_key.data(), 40), h);
}

TEST(HashArrayHash, FoldsWindows1252IndependentlyOfLocale)
{
    // E with acute (0xC9) and e with acute (0xE9); S caron (0x8A) and s caron
    // (0x9A); Y diaeresis (0x9F) and y diaeresis (0xFF).
    const std::pair<const char *, const char *> pairs[] = {{"\xC9", "\xE9"}, {"\x8A", "\x9A"}, {"\x9F", "\xFF"}};
    for (const char *locale : {"C", "C.UTF-8", "en_US.ISO-8859-1", "tr_TR.UTF-8"}) {
        setlocale(LC_ALL, locale);  // may fail: the hash must not care either way
        for (auto &p : pairs)
            EXPECT_EQ(KXHashArray::Hash(p.first, 1), KXHashArray::Hash(p.second, 1)) << locale;
        EXPECT_EQ(KXHashArray::Hash("I", 1), KXHashArray::Hash("i", 1)) << locale;
        EXPECT_EQ(KXHashArray::Hash("\xC9", 1), 0xE9u) << locale;
    }
    setlocale(LC_ALL, "C");
}

TEST(NativeChars, Windows1252Tables)
{
    struct Case {
        uint8_t c, lower, upper;
        bool alpha, digit, space;
    } cases[] = {
        {'A', 'a', 'A', true, false, false},   {'z', 'z', 'Z', true, false, false},
        {'5', '5', '5', false, true, false},   {' ', ' ', ' ', false, false, true},
        {0xA0, 0xA0, 0xA0, false, false, true}, {0xC0, 0xE0, 0xC0, true, false, false},
        {0xD7, 0xD7, 0xD7, false, false, false}, {0xF7, 0xF7, 0xF7, false, false, false},
        {0xDF, 0xDF, 0xDF, true, false, false}, {0xFF, 0xFF, 0x9F, true, false, false},
        {0x8C, 0x9C, 0x8C, true, false, false}, {0xB5, 0xB5, 0xB5, true, false, false},
        {0xAA, 0xAA, 0xAA, true, false, false}, {0xB2, 0xB2, 0xB2, false, false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(KXNativeCharToLower(c.c), c.lower) << int(c.c);
        EXPECT_EQ(KXNativeCharToUpper(c.c), c.upper) << int(c.c);
        EXPECT_EQ(KXNativeCharIsAlpha(char(c.c)), c.alpha) << int(c.c);
        EXPECT_EQ(KXNativeCharIsDigit(char(c.c)), c.digit) << int(c.c);
        EXPECT_EQ(KXNativeCharIsSpace(char(c.c)), c.space) << int(c.c);
    }
    EXPECT_EQ(KXNativeByteToUnicode(0x80), 0x20AC);
    EXPECT_EQ(KXNativeByteToUnicode(0x9F), 0x0178);
    EXPECT_EQ(KXNativeByteToUnicode(0xE9), 0x00E9);
    uint8_t b = 0;
    EXPECT_TRUE(KXUnicodeToNativeByte(0x2122, &b));
    EXPECT_EQ(b, 0x99);
    EXPECT_FALSE(KXUnicodeToNativeByte(0x0100, &b));
    EXPECT_FALSE(KXUnicodeToNativeByte(0x0080, &b));
    // Every byte round-trips through its code point; upper and lower agree.
    for (unsigned c = 0; c < 256; c++) {
        ASSERT_TRUE(KXUnicodeToNativeByte(KXNativeByteToUnicode(uint8_t(c)), &b));
        EXPECT_EQ(b, c);
        EXPECT_EQ(KXNativeCharToLower(KXNativeCharToUpper(KXNativeCharToLower(uint8_t(c)))),
                  KXNativeCharToLower(uint8_t(c)));
    }
}

TEST_F(HashArray, CaseSensitiveAndCaselessKeys)
{
    KXArrayElement *lower = Add("abc");
    KXArrayElement *upper = Add("ABC");
    EXPECT_NE(lower, upper);
    EXPECT_EQ(lower->hash, upper->hash);
    EXPECT_EQ(a.count, 2u);
    EXPECT_EQ(Find("abc", true), lower);
    EXPECT_EQ(Find("ABC", true), upper);
    EXPECT_EQ(Find("aBc", true), nullptr);
    KXArrayElement *caseless = Find("aBc", false);
    EXPECT_TRUE(caseless == lower || caseless == upper);

    // Caseless insertion finds the existing element instead of adding.
    KXArrayElement *again = Add("Abc", false);
    EXPECT_TRUE(again == lower || again == upper);
    EXPECT_EQ(a.count, 2u);
}

TEST_F(HashArray, TenthKeyGrowsEightBuckets)
{
    for (int i = 1; i <= 9; i++)
        Add(std::to_string(i));
    EXPECT_EQ(a.bucketCount, 8u);
    Add("10");
    EXPECT_EQ(a.bucketCount, 16u);
    EXPECT_EQ(Extents(), "1,10");
    EXPECT_TRUE(a.IsDense());
    EXPECT_TRUE(a.IsSequence());
    EXPECT_EQ(a.keyBytes, 9u * 2 + 3);
}

TEST_F(HashArray, GrowthPastManyBucketsKeepsEveryKey)
{
    const int n = 20000;
    for (int i = 0; i < n; i++)
        Add("key" + std::to_string(i));
    EXPECT_EQ(a.count, uint32_t(n));
    EXPECT_GE(a.bucketCount, uint32_t(n) / 2);
    EXPECT_EQ(a.bucketCount & (a.bucketCount - 1), 0u);
    for (int i = 0; i < n; i += 7) {
        KXArrayElement *e = Find("KEY" + std::to_string(i), false);
        ASSERT_NE(e, nullptr) << i;
        EXPECT_EQ(std::string(e->key), "key" + std::to_string(i));
    }
    EXPECT_EQ(Find("key" + std::to_string(n), true), nullptr);
    // Iteration visits every element once.
    std::set<std::string> seen;
    for (KXArrayElement *e = a.NextElement(nullptr); e != nullptr; e = a.NextElement(e))
        seen.insert(e->key);
    EXPECT_EQ(seen.size(), size_t(n));
    uint32_t cursor = 0;
    size_t visited = 0;
    for (KXArrayElement *e = a.NextInBuckets(&cursor, nullptr); e != nullptr; e = a.NextInBuckets(&cursor, e))
        visited++;
    EXPECT_EQ(visited, size_t(n));
}

TEST_F(HashArray, MatrixDensity)
{
    for (const char *k : {"1,1", "1,2", "2,1", "2,2"})
        Add(k);
    EXPECT_EQ(a.dimensions, 2);
    EXPECT_EQ(Extents(), "1,2\n1,2");
    EXPECT_TRUE(a.IsDense());
    EXPECT_FALSE(a.IsSequence());
    a.RemoveKey(Ref("2,2"), true);
    EXPECT_EQ(a.extents, nullptr);
    EXPECT_EQ(a.dimensions, KXextentsstale);
    EXPECT_FALSE(a.IsDense());
    EXPECT_EQ(Extents(), "1,2\n1,2");
}

TEST_F(HashArray, NonIntegerKeyDropsExtentsUntilRemoved)
{
    for (const char *k : {"1", "2", "3"})
        Add(k);
    Add("x");
    EXPECT_FALSE(a.IsDense());
    EXPECT_EQ(Extents(), "");
    a.RemoveKey(Ref("x"), true);
    EXPECT_EQ(a.dimensions, KXextentsstale);
    EXPECT_TRUE(a.IsSequence());
    EXPECT_EQ(Extents(), "1,3");
}

TEST_F(HashArray, RemovingEverythingMakesExtentsFresh)
{
    Add("5");
    Add("6");
    a.RemoveKey(Ref("5"), true);
    a.RemoveKey(Ref("6"), true);
    a.RemoveKey(Ref("7"), true);  // absent: nothing
    EXPECT_EQ(a.count, 0u);
    EXPECT_EQ(a.dimensions, KXextentsfresh);
    EXPECT_EQ(a.keyBytes, 0u);
    Add("-3");
    EXPECT_EQ(Extents(), "-3,-3");
}

TEST_F(HashArray, ExtentCases)
{
    struct Case {
        std::vector<std::string> keys;
        const char *extents;
        bool dense;
        bool sequence;
    } cases[] = {
        {{"-1", "0", "1"}, "-1,1", true, false},
        {{"1", "3"}, "1,3", false, false},
        {{"1,"}, "1,1", true, true},               // a trailing comma ends the key
        {{"1,1", "2"}, "", false, false},          // fewer parts than the first key
        {{"1", "1,2"}, "", false, false},          // more parts than the first key
        {{""}, "", false, false},
        {{"1,,2"}, "", false, false},
        {{"2147483647", "-2147483648"}, "-2147483648,2147483647", false, false},
        {{"2147483646", "2147483647"}, "2147483646,2147483647", true, false},
        {{"-2147483648", "-2147483647"}, "-2147483648,-2147483647", true, false},
        {{"2147483648"}, "", false, false},        // past 32 bits: not a grid
    };
    for (const Case &c : cases) {
        KXHashArray b;
        ASSERT_TRUE(b.Init(8));
        for (const std::string &k : c.keys)
            b.LookupElement(Ref(k), true, true);
        KXWorkValue w;
        ASSERT_TRUE(b.ListExtents(w));
        KXStringRef t = w.GetText();
        EXPECT_EQ(std::string(t.data, t.length), c.extents) << c.keys[0];
        EXPECT_EQ(b.IsDense(), c.dense) << c.keys[0];
        EXPECT_EQ(b.IsSequence(), c.sequence) << c.keys[0];
        b.Destroy();
    }
}

TEST_F(HashArray, ExtentLengthsAndProductDoNotOverflow)
{
    // Each dimension spans the whole 32-bit range: the length is 2^32 and
    // the product of 3 of them passes 64 bits; only 8 keys exist.
    for (const char *x : {"-2147483648", "2147483647"})
        for (const char *y : {"-2147483648", "2147483647"})
            for (const char *z : {"-2147483648", "2147483647"})
                Add(std::string(x) + "," + y + "," + z);
    EXPECT_EQ(a.GetExtentLength(0), 4294967296ull);
    EXPECT_EQ(a.GetExtentLength(3), 0u);
    EXPECT_FALSE(a.IsDense());

    // A 32-bit product of 65536 * 65536 would wrap to 0 and match an empty count.
    KXHashArray b;
    ASSERT_TRUE(b.Init(8));
    b.LookupElement(Ref(std::string("0,0")), true, true);
    b.LookupElement(Ref(std::string("65535,65535")), true, true);
    EXPECT_EQ(b.GetExtentLength(0) * b.GetExtentLength(1), 4294967296ull);
    EXPECT_FALSE(b.IsDense());
    b.Destroy();
}

TEST_F(HashArray, TooManyKeyPartsAreNotAGrid)
{
    std::string key = "1";
    for (int i = 0; i < 300; i++)
        key += ",1";
    Add(key);
    EXPECT_EQ(a.extents, nullptr);
    EXPECT_FALSE(a.IsDense());
    std::string fits = "1";
    for (int i = 1; i < 255; i++)
        fits += ",1";
    KXHashArray b;
    ASSERT_TRUE(b.Init(8));
    b.LookupElement(Ref(fits), true, true);
    EXPECT_EQ(b.dimensions, 255);
    EXPECT_TRUE(b.IsDense());
    b.Destroy();
}

TEST_F(HashArray, ListAndCollectKeys)
{
    EXPECT_EQ(Keys(), "");
    Add("a");
    Add("b");
    std::string keys = Keys();
    EXPECT_TRUE(keys == "a\nb" || keys == "b\na") << keys;
    const char *collected[4];
    ASSERT_EQ(a.CollectKeys(collected, 4), 2u);
    EXPECT_EQ(std::string(collected[0]) + "\n" + collected[1], keys);
    EXPECT_EQ(a.CollectKeys(collected, 1), 1u);
}

TEST_F(HashArray, KeysOrderIsBucketThenChain)
{
    // "a" (97) and "i" (105) land in buckets 1 and 1 of 8; "b" in 2. Later
    // insertions head their chain.
    Add("a");
    Add("b");
    Add("i");
    EXPECT_EQ(Keys(), "i\na\nb");
}

TEST_F(HashArray, CopyIsDeepWithReversedChains)
{
    Add("a")->value.AssignText(Ref(std::string("one")));
    Add("i")->value.AssignNumber(2);
    Add("n")->value.MakeArray(8);
    Find("n", true)->value.EnsureIndexElement(1)->AssignText(Ref(std::string("nested")));
    KXHashArray b;
    ASSERT_TRUE(b.Copy(a));
    EXPECT_EQ(b.count, 3u);
    EXPECT_EQ(b.keyBytes, a.keyBytes);
    EXPECT_EQ(b.bucketCount, a.bucketCount);
    // a and i share bucket 1: the copy reverses the chain.
    EXPECT_EQ(std::string(a.buckets[1]->key), "i");
    EXPECT_EQ(std::string(b.buckets[1]->key), "a");
    KXArrayElement *copied = b.LookupElement(Ref(std::string("a")), true, false);
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied->value.GetText().data, Find("a", true)->value.GetText().data);
    KXArrayElement *nested = b.LookupElement(Ref(std::string("n")), true, false);
    ASSERT_TRUE(nested->value.IsArray());
    EXPECT_NE(nested->value.GetArray(), Find("n", true)->value.GetArray());
    EXPECT_TRUE(b.HasNestedArrays());
    b.Destroy();
}

TEST_F(HashArray, TakeFromMovesEverything)
{
    Add("k");
    KXHashArray b;
    b.TakeFrom(a);
    EXPECT_EQ(b.count, 1u);
    EXPECT_EQ(a.buckets, nullptr);
    EXPECT_EQ(a.dimensions, KXextentsnotgrid);
    a.Destroy();
    a = b;
}

TEST_F(HashArray, ArrayWithoutBucketsTakesKeys)
{
    KXHashArray b;
    b.InitEmpty();
    EXPECT_EQ(b.LookupElement(Ref(std::string("x")), true, false), nullptr);
    EXPECT_NE(b.LookupElement(Ref(std::string("x")), true, true), nullptr);
    EXPECT_EQ(b.count, 1u);
    b.Destroy();
}

TEST_F(HashArray, OrderedRepeatWalksKeysAndFormatsNumbers)
{
    for (int i = 3; i >= 1; i--)
        Add(std::to_string(i))->value.AssignNumber(i * 1.5);
    ASSERT_TRUE(a.IsDense());
    KXWorkValue w;
    uint32_t cursor = 0;
    std::vector<std::string> texts;
    for (KXArrayElement *e = a.NextForRepeat(&cursor, nullptr, true, w); e != nullptr;
         e = a.NextForRepeat(&cursor, e, true, w)) {
        ASSERT_TRUE(e->value.HasText());
        texts.push_back(std::string(e->value.GetText().data, e->value.GetText().length));
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"1.5", "3", "4.5"}));
}

// The keys' order after many doublings is the one a fresh bucket array
// filled bucket by bucket gives: a model of the buckets (each insertion
// heads its chain; growth when the count before it exceeds the buckets,
// every old chain walked from its head into a new array of twice the
// buckets) says which.
TEST_F(HashArray, GrowthKeepsTheKeysOrderOfAFreshBucketArray)
{
    for (int added : {0, 1}) {
        KXHashArray b;
        ASSERT_TRUE(b.Init(KXHashArray::kDefaultBuckets));
        std::vector<std::vector<std::string>> model(KXHashArray::kDefaultBuckets);
        size_t count = 0;
        auto insert = [&](const std::string &key) {
            if (count > model.size()) {
                std::vector<std::vector<std::string>> grown(model.size() * 2);
                for (const std::vector<std::string> &chain : model) {
                    for (const std::string &k : chain) {
                        std::vector<std::string> &to = grown[KXHashArray::Hash(k.data(), uint32_t(k.size())) &
                                                             (grown.size() - 1)];
                        to.insert(to.begin(), k);
                    }
                }
                model.swap(grown);
            }
            count++;
            std::vector<std::string> &chain =
                model[KXHashArray::Hash(key.data(), uint32_t(key.size())) & (model.size() - 1)];
            chain.insert(chain.begin(), key);
        };
        // Integer keys the way a script adds them (by value), or text keys;
        // the integers past the size from which bucket arrays and integer
        // slot tables are grown by remapping their pages.
        const int keys = added ? 5000 : 200000;
        for (int i = 1; i <= keys; i++) {
            const std::string key = added ? "k" + std::to_string(i * 7) : std::to_string(i);
            if (added)
                ASSERT_NE(b.LookupElement(Ref(key), true, true), nullptr);
            else
                ASSERT_NE(b.LookupIntegerValue(i, true), nullptr);
            insert(key);
        }
        ASSERT_EQ(b.bucketCount, model.size());
        std::string want;
        for (const std::vector<std::string> &chain : model)
            for (const std::string &k : chain)
                want += (want.empty() ? "" : "\n") + k;
        KXWorkValue w;
        ASSERT_TRUE(b.ListKeys(w));
        EXPECT_EQ(std::string(w.GetText().data, w.GetText().length), want) << (added ? "text keys" : "integers");
        b.Destroy();
    }
}

// Integer keys found by their value: rising runs, runs that grow
// downwards, and jumps over values never added; a value in a gap is found
// absent, and each present one is the element of its text.
TEST_F(HashArray, IntegerValuesAcrossGapsAndDownwardRuns)
{
    std::set<int> present;
    const int steps[] = {1, 2, 3, 10, 11, 40, 41, 200, -5, -6, 0, -100, 300, 301, 299, 1000, 5000};
    for (int v : steps) {
        KXArrayElement *e = a.LookupIntegerValue(v, true);
        ASSERT_NE(e, nullptr) << v;
        e->value.AssignNumber(v);
        present.insert(v);
    }
    for (int round = 0; round < 2; round++) {
        for (int v = -120; v <= 5010; v++) {
            KXArrayElement *e = a.LookupIntegerValue(v, false);
            if (present.count(v) == 0) {
                ASSERT_EQ(e, nullptr) << v;
                continue;
            }
            ASSERT_NE(e, nullptr) << v;
            EXPECT_EQ(std::string(e->key), std::to_string(v));
            EXPECT_EQ(e->value.GetStoredNumber(), double(v));
            EXPECT_EQ(Find(std::to_string(v), true), e);
        }
        // A removal drops what the values knew; they are found again.
        a.RemoveKey(Ref(std::string("41")), true);
        present.erase(41);
    }
    EXPECT_EQ(a.count, uint32_t(present.size()));
}

// A script's first a[i] = ... adds its key as text (the variable is not yet
// an array), the keys after it by value: the values know every element from
// the first on, so that reading them back by value never rebuilds the table
// one entry lower. Keys added as text before any by value, and text that is
// not an integer written plainly, are left to the buckets.
TEST_F(HashArray, FirstKeyAddedAsTextStartsTheIntegerValues)
{
    ASSERT_NE(a.LookupElement(Ref(std::string("1")), true, true), nullptr);
    for (int v = 2; v <= 1000; v++)
        ASSERT_NE(a.LookupIntegerValue(v, true), nullptr) << v;
    EXPECT_NE(a.SlotElement(1), nullptr);
    EXPECT_TRUE(a.SlotsHoldEveryElement());

    KXHashArray b;
    ASSERT_TRUE(b.Init(KXHashArray::kDefaultBuckets));
    const char *const texts[] = {"x", "1", "01"};
    for (const char *text : texts)
        ASSERT_NE(b.LookupElement(KXStringRef(text, uint32_t(strlen(text))), true, true), nullptr);
    EXPECT_EQ(b.SlotElement(1), nullptr);
    EXPECT_NE(b.LookupIntegerValue(1, false), nullptr);
    b.Destroy();
}

TEST_F(HashArray, IndexLookupIsExactDecimal)
{
    a.LookupIndex(4294967295u, true);
    EXPECT_NE(Find("4294967295", true), nullptr);
    EXPECT_EQ(a.LookupIndex(7, false), nullptr);
}

}  // namespace

// Integer keys added by value are found absent without the buckets only
// while every element is one the values know: a key added as text, even
// one that reads as an integer, must still be found by its value, and
// each step's answer for every value agrees with a lookup by text.
TEST(HashArrayIntegerValues, KeysAddedAsTextAreFoundByValue)
{
    struct Step {
        const char *text;  // added as text, or null
        int value;         // else added by value
        bool remove;       // the text or value's key is removed instead
    };
    const Step steps[] = {
        {nullptr, 1, false}, {nullptr, 2, false},  {nullptr, 3, false}, {"5", 0, false},    {nullptr, 4, false},
        {"05", 0, false},    {nullptr, 6, false},  {"abc", 0, false},   {nullptr, 7, false}, {"-2", 0, false},
        {nullptr, 2, true},  {nullptr, 8, false},  {"9", 0, false},     {nullptr, 10, false}, {"5", 0, true},
        {nullptr, 11, false}, {nullptr, 12, false}, {"12", 0, false},
    };
    KXHashArray b;
    ASSERT_TRUE(b.Init(KXHashArray::kDefaultBuckets));
    std::set<std::string> present;
    for (const Step &step : steps) {
        const std::string key = step.text != nullptr ? step.text : std::to_string(step.value);
        if (step.remove) {
            b.RemoveKey(KXStringRef(key.data(), uint32_t(key.size())), true);
            present.erase(key);
        } else if (step.text != nullptr) {
            ASSERT_NE(b.LookupElement(KXStringRef(key.data(), uint32_t(key.size())), true, true), nullptr);
            present.insert(key);
        } else {
            ASSERT_NE(b.LookupIntegerValue(step.value, true), nullptr);
            present.insert(key);
        }
        ASSERT_EQ(b.count, uint32_t(present.size()));
        for (int v = -4; v <= 14; v++) {
            const std::string text = std::to_string(v);
            KXArrayElement *byValue = b.LookupIntegerValue(v, false);
            EXPECT_EQ(byValue, b.LookupElement(KXStringRef(text.data(), uint32_t(text.size())), true, false))
                << "after " << key << ", value " << v;
            EXPECT_EQ(byValue != nullptr, present.count(text) != 0) << "after " << key << ", value " << v;
        }
    }
    b.Destroy();
}
