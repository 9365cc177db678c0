/*
 * Tests the global table of open files and the system's random bytes. The table tests write a
 * scratch file, enter a stream for it under its name and mode, write through the stream found by
 * lookup, close by name and read the file back. What they check above all is when closing cuts a
 * file at the position reached and when it leaves the length alone.
 */
#include "services/svc_file.h"
#include "services/svc_openfile.h"
#include "services/svc_random.h"

#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

class OpenFileTest : public kxtest::ScratchFolderTest {
protected:
    OpenFileTest() : ScratchFolderTest("kxopen", true) {}
    void TearDown() override
    {
        // The table outlives a test, so entries left by a failed one are closed here. The last
        // entry is the newest of its name and therefore the one that closing by name removes.
        while (KXopenfilecount > 0)
            KXOpenFileClose(KXopenfiles[KXopenfilecount - 1].name);
        ScratchFolderTest::TearDown();
    }
    // Opens the way the open command does: append "ab", read "rb" (mapping
    // allowed), write "wb", update "r+b" with one stream for both.
    void Open(const char *name, int32_t mode)
    {
        const char *text = mode == KX_OPEN_APPEND ? "ab" : mode == KX_OPEN_READ ? "rb" : mode == KX_OPEN_WRITE ? "wb" : "r+b";
        KXStream *stream = KXFileOpen(name, text, mode == KX_OPEN_READ, 0, 0);
        ASSERT_NE(stream, nullptr);
        // An update entry gets the same stream in both slots; the other modes fill one and leave
        // the other null.
        KXStream *read = mode == KX_OPEN_READ || mode == KX_OPEN_UPDATE ? stream : nullptr;
        KXStream *write = mode == KX_OPEN_READ ? nullptr : stream;
        ASSERT_TRUE(KXOpenFileAdd(name, mode, read, write, true));
    }
    // A write entry over a stream that kept the old contents, to show what
    // closing does to a file written shorter than before.
    void OpenKeepingContents(const char *name)
    {
        // "r+b" does not truncate and needs an existing file, so callers put the file there first.
        KXStream *stream = KXFileOpen(name, "r+b", false, 0, 0);
        ASSERT_NE(stream, nullptr);
        ASSERT_TRUE(KXOpenFileAdd(name, KX_OPEN_WRITE, nullptr, stream, false));
    }
};

TEST_F(OpenFileTest, WriteShorterThanBeforeLeavesOnlyTheWrittenBytes)
{
    Put("f", "0123456789");
    OpenKeepingContents("f");
    uint16_t index;
    ASSERT_TRUE(KXOpenFileLookup("f", &index));
    EXPECT_EQ(KXStreamWriteRaw("abc", 1, 3, KXopenfiles[index].writestream), 0);
    // The write ended at position 3, so closing cuts the ten old bytes down to three.
    EXPECT_TRUE(KXOpenFileClose("f"));
    EXPECT_EQ(Get("f"), "abc");
    EXPECT_EQ(KXopenfilecount, 0);
}

TEST_F(OpenFileTest, WriteAfterASeekKeepsTheLength)
{
    Put("f", "0123456789");
    OpenKeepingContents("f");
    uint16_t index;
    ASSERT_TRUE(KXOpenFileLookup("f", &index));
    KXStream *stream = KXopenfiles[index].writestream;
    // The write ends at position 4. Cutting there would leave "01ab", but after a seek the
    // position no longer tells the file's length, so the old tail has to survive.
    EXPECT_EQ(KXStreamSeekAbsolute(stream, 2), 0);
    EXPECT_EQ(KXStreamWriteRaw("ab", 1, 2, stream), 0);
    EXPECT_TRUE(KXOpenFileClose("f"));
    EXPECT_EQ(Get("f"), "01ab456789");
}

TEST_F(OpenFileTest, UpdateAndUnwrittenFilesAreNotCut)
{
    Put("u", "0123456789");
    Open("u", KX_OPEN_UPDATE);
    uint16_t index;
    ASSERT_TRUE(KXOpenFileLookup("u", &index));
    EXPECT_EQ(KXopenfiles[index].readstream, KXopenfiles[index].writestream);
    EXPECT_EQ(KXStreamWriteRaw("ab", 1, 2, KXopenfiles[index].writestream), 0);
    EXPECT_TRUE(KXOpenFileClose("u"));
    // An update entry keeps its tail even though its write, like the one in the first test, ran
    // from the start without a seek.
    EXPECT_EQ(Get("u"), "ab23456789");

    Put("w", "0123456789");
    OpenKeepingContents("w");
    EXPECT_TRUE(KXOpenFileClose("w"));
    EXPECT_EQ(Get("w"), "0123456789") << "nothing written, nothing cut";

    Put("n", "0123456789");
    // Here "wb" has already emptied the file on opening, so closing has no old bytes to remove.
    Open("n", KX_OPEN_WRITE);
    ASSERT_TRUE(KXOpenFileLookup("n", &index));
    EXPECT_EQ(KXStreamWriteRaw("new", 1, 3, KXopenfiles[index].writestream), 0);
    EXPECT_TRUE(KXOpenFileClose("n"));
    EXPECT_EQ(Get("n"), "new");

    Put("a", "0123");
    Open("a", KX_OPEN_APPEND);
    ASSERT_TRUE(KXOpenFileLookup("a", &index));
    EXPECT_EQ(KXStreamWriteRaw("45", 1, 2, KXopenfiles[index].writestream), 0);
    EXPECT_TRUE(KXOpenFileClose("a"));
    EXPECT_EQ(Get("a"), "012345");
}

TEST_F(OpenFileTest, NamesMatchWithCaseAndTheNewestWins)
{
    Put("f", "x");
    Put("F", "y");
    Open("f", KX_OPEN_READ);
    Open("F", KX_OPEN_READ);
    Open("f", KX_OPEN_UPDATE);
    // Starts at a value that is no valid index here, so a lookup that succeeds without setting it
    // is noticed.
    uint16_t index = 99;
    ASSERT_TRUE(KXOpenFileLookup("f", &index));
    // Entries are 0 "f" read, 1 "F" read and 2 "f" update; the search has to prefer 2 over 0.
    EXPECT_EQ(index, 2);
    ASSERT_TRUE(KXOpenFileLookup("F", &index));
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(KXOpenFileLookup("missing", &index));
    EXPECT_FALSE(KXOpenFileLookup(nullptr, &index));
    EXPECT_TRUE(KXOpenFileClose("f"));
    ASSERT_EQ(KXopenfilecount, 2);
    // The update entry is gone and the older "f" is back in reach, still at index 0.
    EXPECT_EQ(KXopenfiles[0].mode, KX_OPEN_READ);
    EXPECT_STREQ(KXopenfiles[1].name, "F");
    EXPECT_FALSE(KXOpenFileClose("missing"));
    EXPECT_TRUE(KXOpenFileClose("F"));
    EXPECT_TRUE(KXOpenFileClose("f"));
    EXPECT_EQ(KXopenfilecount, 0);
    // An empty table is a null pointer, so the count must be checked before indexing, as TearDown
    // does.
    EXPECT_EQ(KXopenfiles, nullptr);
}

TEST(RandomTest, FillsFromTheSystem)
{
    // A request for no bytes succeeds even without a buffer; one for four bytes does not.
    EXPECT_TRUE(KXSystemRandomFill(0, nullptr));
    EXPECT_FALSE(KXSystemRandomFill(4, nullptr));
    unsigned char a[64] = {}, b[64] = {};
    ASSERT_TRUE(KXSystemRandomFill(sizeof a, a));
    ASSERT_TRUE(KXPlatformRandomBytes(b, sizeof b));
    EXPECT_NE(std::string((char *)a, 64), std::string((char *)b, 64));
    // A large request is filled to its end, and every byte value turns up.
    std::string big(1 << 20, '\0');
    ASSERT_TRUE(KXSystemRandomFill(big.size(), &big[0]));
    size_t counts[256] = {};
    for (unsigned char c : big)
        counts[c]++;
    // 1048576 bytes over 256 values average 4096 each, with a standard deviation near 64, so even
    // bytes stay well inside these bounds.
    for (size_t count : counts) {
        EXPECT_GT(count, 3500u);
        EXPECT_LT(count, 4700u);
    }
    size_t tail = 0;
    for (size_t i = big.size() - 64; i < big.size(); i++)
        tail += big[i] != 0;
    // About one random byte in 256 is zero, so nearly all 64 should be set; a fill that stopped
    // early would leave the string's initial zeros here.
    EXPECT_GT(tail, 50u);
}

} // namespace
