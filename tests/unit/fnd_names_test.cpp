/*
 * Checks a reference-counted table of interned names, in which spellings that differ only in ASCII
 * case form one group with a shared key. Each test runs on a freshly initialized table, and Make
 * records one handle per creation, repeats included, so that TearDown can give back exactly what
 * was taken. A test that releases a handle by hand must also take it out of made, or it would be
 * released twice. Since equal spellings are the same pointer, the checks compare pointers rather
 * than text.
 */
#include "foundation/fnd_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class NamesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(KXNameTableInitialize()); }
    void TearDown() override
    {
        for (KXName *name : made)
            KXNameRelease(name);
        EXPECT_EQ(KXNameTableKeyCount(), 1u);  // only the empty name is left
        KXNameTableFinalize();
    }
    KXName *Make(const std::string &text)
    {
        KXName *name;
        EXPECT_TRUE(KXNameCreateWithChars(text.data(), uint32_t(text.size()), &name));
        made.push_back(name);
        return name;
    }
    std::vector<KXName *> made;
};

TEST_F(NamesTest, CaseFormsShareOneKey)
{
    KXName *foo = Make("Foo"), *upper = Make("FOO"), *lower = Make("foo");
    EXPECT_NE(foo, upper);
    EXPECT_NE(upper, lower);
    for (KXName *a : {foo, upper, lower}) {
        // The first spelling made becomes the key of its group, here Foo.
        EXPECT_EQ(KXNameGetKey(a), foo);
        for (KXName *b : {foo, upper, lower}) {
            EXPECT_TRUE(KXNameIsEqualTo(a, b, true));
            EXPECT_EQ(KXNameIsEqualTo(a, b, false), a == b);
        }
    }
    EXPECT_EQ(foo->references, 3u);  // itself and two variants
    EXPECT_EQ(Make("foo"), lower);
    EXPECT_EQ(lower->references, 2u);
    EXPECT_TRUE(KXNameIsEqualToCString(foo, "fOo"));
    EXPECT_FALSE(KXNameIsEqualToCString(foo, "fo"));
}

TEST_F(NamesTest, EmptyNameAndNull)
{
    KXName *empty = Make("");
    KXName *from_null;
    ASSERT_TRUE(KXNameCreate(nullptr, &from_null));
    made.push_back(from_null);
    EXPECT_EQ(empty, KXNameEmpty());
    EXPECT_EQ(from_null, empty);
    EXPECT_TRUE(KXNameIsEmpty(empty));
    EXPECT_STREQ(KXNameGetCString(empty), "");
}

TEST_F(NamesTest, NamesMayHoldAnyBytes)
{
    // The explicit length keeps the bytes after the zero; a comparison that stopped at the zero
    // would take both names for "a".
    KXName *a = Make(std::string("a\0b", 3));
    KXName *b = Make(std::string("a\0c", 3));
    EXPECT_NE(a, b);
    EXPECT_EQ(a->length, 3u);
    EXPECT_EQ(Make(std::string("A\0B", 3))->key, a);
}

TEST_F(NamesTest, KeyOutlivesItsVariants)
{
    KXName *key = Make("Foo");
    KXName *variant = Make("FOO");
    // The references are dropped by hand below, so TearDown must find nothing to release.
    made.clear();
    KXNameRelease(key);
    // The variant still holds a reference to its key, so the group can be found until the variant
    // goes too.
    EXPECT_EQ(KXNameLookupCString("foo", true), key);
    EXPECT_EQ(KXNameLookupCString("FOO", false), variant);
    KXNameRelease(variant);
    EXPECT_EQ(KXNameLookupCString("foo", true), nullptr);
}

TEST_F(NamesTest, LookupWithAndWithoutCase)
{
    KXName *key = Make("Foo");
    EXPECT_EQ(KXNameLookupCString("foo", true), key);
    EXPECT_EQ(KXNameLookupCString("foo", false), nullptr);
    KXName *lower = Make("foo");
    EXPECT_EQ(KXNameLookupCString("foo", false), lower);
    EXPECT_EQ(KXNameLookupCString("bar", true), nullptr);
}

TEST_F(NamesTest, HashFoldsOnlyAToZ)
{
    EXPECT_EQ(KXNameHash("", 0), 0u);
    // 'A' folds to 'a', so the hash is 97 * 9 + 98 = 971.
    EXPECT_EQ(KXNameHash("Ab", 2), uint32_t('a') * 9 + 'b');
    // 0xC0 and 0xE0 differ by 0x20, just as 'A' and 'a' do, yet they must not be folded together.
    EXPECT_NE(KXNameHash("\xC0", 1), KXNameHash("\xE0", 1));
    EXPECT_NE(Make("\xC0")->key, Make("\xE0")->key);
}

TEST_F(NamesTest, TableGrowsAtOneKeyPerBucketAndShrinksWithHysteresis)
{
    // The empty name is the first key.
    for (int i = 1; i < 1024; i++)
        Make("name" + std::to_string(i));
    EXPECT_EQ(KXNameTableKeyCount(), 1024u);
    EXPECT_EQ(KXNameTableBucketCount(), 1024u);
    Make("one more");
    EXPECT_EQ(KXNameTableBucketCount(), 2048u);
    for (int i = 1; i < 1024; i++) {
        std::string text = "NAME" + std::to_string(i);
        ASSERT_NE(KXNameLookupCString(text.c_str(), true), nullptr) << text;
    }

    // 640 keys keep 2048 buckets (640 * 16 / 2048 = 5); 639 halve them.
    while (KXNameTableKeyCount() > 640) {
        KXNameRelease(made.back());
        made.pop_back();
    }
    EXPECT_EQ(KXNameTableBucketCount(), 2048u);
    // 639 * 16 / 2048 is 4 in whole numbers, one less than the 5 that kept the size.
    KXNameRelease(made.back());
    made.pop_back();
    EXPECT_EQ(KXNameTableKeyCount(), 639u);
    EXPECT_EQ(KXNameTableBucketCount(), 1024u);
    for (KXName *name : made)
        ASSERT_EQ(KXNameLookupCString(KXNameGetCString(name), false), name);

    while (!made.empty()) {
        KXNameRelease(made.back());
        made.pop_back();
    }
    // Even with one key left the table does not go below 1024 buckets.
    EXPECT_EQ(KXNameTableBucketCount(), 1024u);
}

TEST_F(NamesTest, GroupsStayWholeThroughRehash)
{
    std::vector<KXName *> variants;
    for (int i = 0; i < 3000; i++) {
        std::string text = "key" + std::to_string(i);
        Make(text);
        for (char &c : text)
            c = KXCharToUpper(c);
        // Lower and upper forms go in by turns, so groups of two already exist when the table
        // grows past 1024 buckets.
        variants.push_back(Make(text));
    }
    for (KXName *variant : variants) {
        ASSERT_EQ(KXNameLookupCString(KXNameGetCString(variant), false), variant);
        ASSERT_EQ(KXNameLookupCString(KXNameGetCString(variant), true), variant->key);
    }
}

} // namespace
