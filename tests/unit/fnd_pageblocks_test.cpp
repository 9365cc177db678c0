#include "foundation/fnd_pageblocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Blocks released beyond the hot limit have their pages offered back; a
// request must take one of the blocks whose pages were kept, whose
// contents are still there, before any offered one.
TEST(PageBlocks, RequestsTakeBlocksWhosePagesWereKeptFirst)
{
    KXPageBlockTrim();
    const size_t hotCount = KXpageblockshotlimit / KXpageblocksize;
    const size_t total = hotCount + 4;
    std::vector<char *> blocks;
    for (size_t i = 0; i < total; i++) {
        char *block = static_cast<char *>(KXPageBlockAcquire(KXpageblocksize));
        ASSERT_NE(block, nullptr);
        std::memset(block, int(1 + i % 200), 64);
        blocks.push_back(block);
    }
    for (char *block : blocks)
        KXPageBlockRelease(block, KXpageblocksize);
    EXPECT_EQ(KXPageBlockKeptBytes(), total * KXpageblocksize);
    EXPECT_EQ(KXPageBlockHotBytes(), KXpageblockshotlimit);

    // Each of the first hotCount requests gets one of the first hotCount
    // blocks released, with its bytes as they were written.
    std::vector<char *> taken;
    for (size_t i = 0; i < hotCount; i++) {
        char *block = static_cast<char *>(KXPageBlockAcquire(KXpageblocksize));
        ASSERT_NE(block, nullptr);
        auto at = std::find(blocks.begin(), blocks.end(), block);
        ASSERT_NE(at, blocks.end());
        size_t index = size_t(at - blocks.begin());
        EXPECT_LT(index, hotCount) << "request " << i << " took a block whose pages were offered back";
        EXPECT_EQ(block[63], char(1 + index % 200));
        taken.push_back(block);
    }
    EXPECT_EQ(KXPageBlockHotBytes(), 0u);
    EXPECT_EQ(KXPageBlockKeptBytes(), 4 * KXpageblocksize);
    // Then the offered ones, before fresh mappings.
    char *offered = static_cast<char *>(KXPageBlockAcquire(KXpageblocksize));
    EXPECT_NE(std::find(blocks.begin() + std::ptrdiff_t(hotCount), blocks.end(), offered), blocks.end());
    taken.push_back(offered);
    for (char *block : taken)
        KXPageBlockRelease(block, KXpageblocksize);
    KXPageBlockTrim();
    EXPECT_EQ(KXPageBlockKeptBytes(), 0u);
    EXPECT_EQ(KXPageBlockHotBytes(), 0u);
}

// Beyond the kept limit a released block goes back to the system.
TEST(PageBlocks, ReleasesBeyondTheKeptLimitAreNotKept)
{
    KXPageBlockTrim();
    const size_t size = KXpageblockskeptlimit / 2;
    void *a = KXPageBlockAcquire(size);
    void *b = KXPageBlockAcquire(size);
    void *c = KXPageBlockAcquire(KXpageblocksize);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    KXPageBlockRelease(a, size);
    KXPageBlockRelease(b, size);
    KXPageBlockRelease(c, KXpageblocksize);
    EXPECT_EQ(KXPageBlockKeptBytes(), KXpageblockskeptlimit);
    KXPageBlockTrim();
}

}  // namespace

// A block resized keeps the bytes both sizes hold, growing and shrinking,
// and is released at its new size.
TEST(PageBlocks, ResizeKeepsTheBytesBothSizesHold)
{
    KXPageBlockTrim();
    char *block = static_cast<char *>(KXPageBlockAcquire(KXpageblocksize));
    ASSERT_NE(block, nullptr);
    for (size_t i = 0; i < KXpageblocksize; i += 4096)
        block[i] = char(1 + (i / 4096) % 250);
    const size_t grownSize = 5 * KXpageblocksize;
    char *grown = static_cast<char *>(KXPageBlockResize(block, KXpageblocksize, grownSize));
    ASSERT_NE(grown, nullptr);
    for (size_t i = 0; i < KXpageblocksize; i += 4096)
        ASSERT_EQ(grown[i], char(1 + (i / 4096) % 250)) << i;
    grown[grownSize - 1] = 'e';
    grown[2 * KXpageblocksize] = 'm';
    char *shrunk = static_cast<char *>(KXPageBlockResize(grown, grownSize, 3 * KXpageblocksize));
    ASSERT_NE(shrunk, nullptr);
    EXPECT_EQ(shrunk[2 * KXpageblocksize], 'm');
    EXPECT_EQ(shrunk[4096], char(2));
    EXPECT_EQ(KXPageBlockResize(shrunk, 3 * KXpageblocksize, 3 * KXpageblocksize), shrunk);
    KXPageBlockRelease(shrunk, 3 * KXpageblocksize);
    EXPECT_EQ(KXPageBlockKeptBytes(), 3 * KXpageblocksize);
    KXPageBlockTrim();
}
