#include "foundation/fnd_textslab.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

struct Text {
    unsigned char *bytes;
    size_t size;
    unsigned char fill;
};

bool Intact(const Text &t)
{
    for (size_t i = 0; i < t.size; i++)
        if (t.bytes[i] != t.fill)
            return false;
    return true;
}

// Texts of many sizes over several slabs, each filled with its own byte,
// released in a scrambled order: no text overlaps another or the slab's
// head, texts stay aligned for UTF-16, and what is left keeps its bytes
// while its neighbours go. (The sanitizer build tells a slab freed twice,
// or one never freed.)
TEST(TextSlabTest, TextsKeepTheirBytesWhileOthersGoInAnyOrder)
{
    KXTextSlabFinish();
    std::vector<Text> texts;
    uint32_t state = 12345;
    auto next = [&] {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    };
    size_t total = 0;
    const size_t sizes[] = {1, 2, 7, 8, 9, 100, 1000, 4095, KXtextslablongest};
    while (total < 5 * KXtextslabsize) {
        size_t size = next() % 3 == 0 ? sizes[next() % 9] : 1 + next() % 300;
        void *block = nullptr;
        ASSERT_TRUE(KXTextSlabAllocate(size, &block));
        ASSERT_EQ(reinterpret_cast<uintptr_t>(block) % 8, 0u);
        Text t = {static_cast<unsigned char *>(block), size, static_cast<unsigned char>(texts.size() * 7 + 1)};
        std::memset(t.bytes, t.fill, size);
        texts.push_back(t);
        total += size;
    }
    for (const Text &t : texts)
        ASSERT_TRUE(Intact(t));
    for (size_t i = texts.size(); i > 1; i--)
        std::swap(texts[i - 1], texts[next() % i]);
    size_t released = 0;
    while (!texts.empty()) {
        released++;
        KXTextSlabRelease(texts.back().bytes);
        texts.pop_back();
        if (texts.size() % 17 == 0) {
            for (const Text &t : texts)
                ASSERT_TRUE(Intact(t));
        }
        // The slab being filled stays usable between releases.
        if (released % 50 == 0) {
            void *block = nullptr;
            ASSERT_TRUE(KXTextSlabAllocate(3, &block));
            Text t = {static_cast<unsigned char *>(block), 3, 0xEE};
            std::memset(t.bytes, t.fill, 3);
            texts.insert(texts.begin(), t);
        }
    }
    KXTextSlabFinish();
}

// A slab let go of while its texts live stays until the last of them goes;
// one without texts goes at once.
TEST(TextSlabTest, AFinishedSlabLivesAsLongAsItsTexts)
{
    KXTextSlabFinish();
    void *a = nullptr, *b = nullptr;
    ASSERT_TRUE(KXTextSlabAllocate(10, &a));
    ASSERT_TRUE(KXTextSlabAllocate(20, &b));
    std::memset(b, 'b', 20);
    KXTextSlabFinish();
    KXTextSlabRelease(a);
    EXPECT_EQ(std::count(static_cast<char *>(b), static_cast<char *>(b) + 20, 'b'), 20);
    // A new text goes to a new slab, not after b.
    void *c = nullptr;
    ASSERT_TRUE(KXTextSlabAllocate(10, &c));
    EXPECT_NE(reinterpret_cast<uintptr_t>(c) & ~uintptr_t(KXtextslabsize - 1),
              reinterpret_cast<uintptr_t>(b) & ~uintptr_t(KXtextslabsize - 1));
    KXTextSlabRelease(b);
    KXTextSlabRelease(c);
    KXTextSlabFinish();
    KXTextSlabFinish();
}

}  // namespace
