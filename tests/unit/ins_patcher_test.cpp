// The binary patcher against patches the test builds from the format, with
// the expected new file computed test-side from the same triples.
#include "installer/ins_patcher.h"

#include "foundation/fnd_memory.h"
#include "services/svc_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

// One control record. add bytes come from the diff block and are summed with base bytes, copy
// bytes come from the extra block as they are, then seek shifts the base position.
struct Triple {
    uint32_t add;
    uint32_t copy;
    int32_t seek;
};

// Built by position in braces, so the four leading fields keep their order and the overrides stay
// last with their defaults.
struct Patch {
    std::vector<Triple> triples;
    std::string diff;
    std::string extra;
    uint32_t newSize;
    // Header overrides.
    int64_t controlLength = -1;
    // In the three overrides, -1 means the real length of the block. They are 64 bits wide so that
    // 0x80000000 is held as a positive number and still reaches the header.
    int64_t diffLength = -1;
    int64_t extraLength = -1;
};

// Most significant byte first: 14 goes out as 00 00 00 0E, which is why tests change small lengths
// through the last byte of a word.
void Put32(std::string *out, uint32_t v)
{
    out->push_back(char(v >> 24));
    out->push_back(char(v >> 16));
    out->push_back(char(v >> 8));
    out->push_back(char(v));
}

// Lays out a 16-byte header (control, diff and extra lengths, new size), then the three blocks in
// that order. A triple takes 12 bytes, so the diff block starts at 16 + 12 per triple.
std::string PatchBytes(const Patch &p)
{
    std::string control;
    for (const Triple &t : p.triples) {
        Put32(&control, t.add);
        Put32(&control, t.copy);
        Put32(&control, uint32_t(t.seek));
    }
    std::string out;
    Put32(&out, uint32_t(p.controlLength >= 0 ? p.controlLength : int64_t(control.size())));
    Put32(&out, uint32_t(p.diffLength >= 0 ? p.diffLength : int64_t(p.diff.size())));
    Put32(&out, uint32_t(p.extraLength >= 0 ? p.extraLength : int64_t(p.extra.size())));
    Put32(&out, p.newSize);
    return out + control + p.diff + p.extra;
}

// A writer that keeps what it is given.
class Collector : public KXPatchWriter {
public:
    bool Rewind() override { return true; }
    bool Write(const void *bytes, size_t n) override
    {
        // Counted apart from the data, so that one write of no bytes can be told from no write at
        // all.
        calls++;
        data.append(static_cast<const char *>(bytes), n);
        return true;
    }
    // Answers failure, so an application of a patch that relied on this call could not succeed
    // with this writer.
    bool WriteInt32(uint32_t) override { return false; }
    std::string data;
    int calls = 0;
};

bool Apply(const std::string &base, const std::string &patch, Collector *out)
{
    KXPatchReader baseReader(reinterpret_cast<const uint8_t *>(base.data()), base.size());
    KXPatchReader patchReader(reinterpret_cast<const uint8_t *>(patch.data()), patch.size());
    return KXBinaryPatchApply(baseReader, patchReader, *out);
}

// Makes a patch that turns base into target: the target is cut into runs,
// each run taken partly as differences against a base position chosen at
// random (which may lie outside the base) and partly as literal bytes.
Patch MakePatch(const std::string &base, const std::string &target, unsigned seed)
{
    // The standard fixes this generator's output for a seed, so a seed printed by a failing test
    // rebuilds the same patch.
    std::mt19937 random(seed);
    Patch p;
    p.newSize = uint32_t(target.size());
    int64_t basePosition = 0;
    size_t at = 0;
    while (at < target.size()) {
        size_t left = target.size() - at;
        // Both lengths are capped by what is left, so the runs add up to exactly newSize. With 120
        // bytes left and a draw of 150, add is 120 and copy can only be 0.
        uint32_t add = uint32_t(std::min<size_t>(left, random() % 200));
        uint32_t copy = uint32_t(std::min<size_t>(left - add, random() % 50));
        for (uint32_t i = 0; i < add; i++) {
            int64_t b = basePosition + i;
            // A position outside the base counts as a zero byte, so the difference stored there is
            // the target byte itself.
            uint8_t baseByte = b >= 0 && b < int64_t(base.size()) ? uint8_t(base[size_t(b)]) : 0;
            // The difference wraps modulo 256: target 0x01 over base 0xFF gives 0x02, and adding
            // it back gives 0x01 again.
            p.diff.push_back(char(uint8_t(target[at + i]) - baseByte));
        }
        p.extra += target.substr(at + add, copy);
        // The range is -250 to 149, so an early run may well push the position below zero, as 10
        // added and -250 sought gives -240.
        int32_t seek = int32_t(random() % 400) - 250;
        p.triples.push_back({add, copy, seek});
        // The position passes over the added bytes first and then moves by seek; literal bytes do
        // not move it.
        basePosition += int64_t(add) + seek;
        at += add + copy;
    }
    return p;
}

std::string Noise(size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    std::string s(n, '\0');
    for (char &c : s)
        c = char(random());
    return s;
}

TEST(BinaryPatch, RoundTripsAgainstTheTestSideEncoder)
{
    for (unsigned seed = 1; seed <= 20; seed++) {
        std::string base = Noise(3000 + seed * 37, seed);
        // Two stretches of the base in swapped order around 400 foreign bytes, 2800 bytes in all.
        std::string target = base.substr(100, 1500) + Noise(400, seed + 100) + base.substr(0, 900);
        std::string patch = PatchBytes(MakePatch(base, target, seed));
        Collector out;
        ASSERT_TRUE(Apply(base, patch, &out)) << seed;
        ASSERT_EQ(out.data.size(), target.size()) << seed;
        // Compared as a truth value so that a failure prints an offset, not 2800 raw bytes. The
        // size check above must come first, since mismatch reads out.data for the target's full
        // length.
        EXPECT_TRUE(out.data == target) << seed << " first difference at "
                                        << std::mismatch(target.begin(), target.end(), out.data.begin()).first -
                                               target.begin();
        EXPECT_EQ(out.calls, 1);
    }
}

TEST(BinaryPatch, AnEmptyNewFileIsWritten)
{
    Collector out;
    EXPECT_TRUE(Apply("base", PatchBytes(Patch{{}, "", "", 0}), &out));
    EXPECT_EQ(out.calls, 1);
    EXPECT_EQ(out.data, "");
}

TEST(BinaryPatch, ANegativeSeekMovesTheBasePositionBack)
{
    // "0123456789ABCDEFGHIJ": add 12 zero differences (copies 0..B), then
    // seek -10 to position 2, and add 3 more from there.
    std::string base = "0123456789ABCDEFGHIJ";
    Patch p{{{12, 0, -10}, {3, 0, 0}}, std::string(15, '\0'), "", 15};
    std::string bytes = PatchBytes(p);
    // The third word of the first triple, 8 bytes past the header: -10 in two's complement.
    EXPECT_EQ(bytes.substr(16 + 8, 4), std::string("\xFF\xFF\xFF\xF6", 4));
    Collector out;
    ASSERT_TRUE(Apply(base, bytes, &out));
    EXPECT_EQ(out.data, "0123456789AB234");
}

TEST(BinaryPatch, DiffBytesOutsideTheBaseAreCopiedUnchanged)
{
    Patch p{{{4, 0, -100}, {4, 0, 0}}, "abcdwxyz", "", 8};
    Collector out;
    ASSERT_TRUE(Apply(std::string("\x01\x01\x01\x01", 4), PatchBytes(p), &out));
    // The first run lies on the base, the second 96 bytes before it.
    EXPECT_EQ(out.data, "bcdewxyz");
}

TEST(BinaryPatch, LeftoverTriplesAndBytesAreIgnored)
{
    // The first triple already yields the 3 bytes of the new size. The second asks for more than
    // either block holds, yet the patch is accepted because that triple isn't needed.
    Patch p{{{0, 3, 0}, {7, 7, 7}}, "unused", "abcdef", 3};
    Collector out;
    ASSERT_TRUE(Apply("", PatchBytes(p), &out));
    EXPECT_EQ(out.data, "abc");
}

struct BadPatch {
    const char *what;
    Patch patch;
    size_t cut = 0;  // bytes taken off the patch's end
};

class BinaryPatchRefuses : public ::testing::TestWithParam<BadPatch> {};

TEST_P(BinaryPatchRefuses, AndWritesNothing)
{
    const BadPatch &c = GetParam();
    std::string bytes = PatchBytes(c.patch);
    // Cut after the header is built, so the lengths in it still promise the missing bytes.
    bytes.resize(bytes.size() - c.cut);
    Collector out;
    EXPECT_FALSE(Apply("the base file bytes", bytes, &out));
    // A refusal has to come before the writer is given anything, even when the fault lies in a
    // later triple.
    EXPECT_EQ(out.calls, 0);
}

// Works on its own copy of the patch; -1 leaves a length as it really is.
Patch WithLengths(Patch p, int64_t control, int64_t diff, int64_t extra)
{
    p.controlLength = control;
    p.diffLength = diff;
    p.extraLength = extra;
    return p;
}

// Each row breaks one rule. In the first, the single triple makes 2 of the 4 promised bytes; in
// "new longer than diff and extra", 2 + 2 bytes cannot fill 5; a header cut by 3 leaves 13 of its
// 16 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, BinaryPatchRefuses,
    ::testing::Values(
        BadPatch{"control ends early", Patch{{{2, 0, 0}}, "ab", "", 4}},
        BadPatch{"add past new", Patch{{{5, 0, 0}}, "abcde", "", 4}},
        BadPatch{"add past diff", Patch{{{3, 0, 0}}, "ab", "cd", 3}},
        BadPatch{"copy past new", Patch{{{1, 4, 0}}, "a", "bcde", 4}},
        BadPatch{"copy past extra", Patch{{{1, 3, 0}}, "ab", "cd", 4}},
        BadPatch{"negative add", Patch{{{0x80000000u, 0, 0}}, "ab", "", 2}},
        BadPatch{"negative copy", Patch{{{0, 0xFFFFFFFFu, 0}}, "", "ab", 2}},
        BadPatch{"new longer than diff and extra", Patch{{{2, 2, 0}}, "ab", "cd", 5}},
        BadPatch{"new size negative", Patch{{}, "", "", 0x80000000u}},
        BadPatch{"diff length negative", WithLengths(Patch{{}, "", "", 0}, -1, 0x80000000u, -1)},
        BadPatch{"blocks past the patch", WithLengths(Patch{{{1, 0, 0}}, "a", "", 1}, -1, 100000, -1)},
        BadPatch{"extra cut short", Patch{{{0, 4, 0}}, "", "abcd", 4}, 1},
        BadPatch{"header cut short", Patch{{}, "", "", 0}, 3}));

TEST(BinaryPatch, ControlLengthNotAMultipleOfFourTakesWholeWords)
{
    // C = 14: three words are read; the diff block starts right after them.
    Patch p{{{2, 0, 0}}, "", "", 2};
    std::string bytes = PatchBytes(p);
    bytes[3] = 14;
    // Skipping all 14 bytes would leave nothing for the diff block. Reading on from offset 28
    // finds the two ones, which turn "AB" into "BC".
    bytes.insert(16 + 12, "\x01\x01");  // the two odd bytes of C
    bytes[7] = 2;                        // D = 2: the two bytes just inserted
    Collector out;
    ASSERT_TRUE(Apply("AB", bytes, &out));
    EXPECT_EQ(out.data, "BC");
}

TEST(BinaryPatch, TheStreamWriterWritesTheNewFile)
{
    KXStream *stream = KXStreamCreateMemoryWriter();
    ASSERT_NE(stream, nullptr);
    KXPatchStreamWriter writer(stream);
    std::string base = "hello world";
    // Five zero differences keep "hello" from the base, and the six literal bytes replace "
    // world".
    Patch p{{{5, 6, 0}}, std::string(5, '\0'), " there", 11};
    std::string bytes = PatchBytes(p);
    KXPatchReader baseReader(reinterpret_cast<const uint8_t *>(base.data()), base.size());
    KXPatchReader patchReader(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    ASSERT_TRUE(KXBinaryPatchApply(baseReader, patchReader, writer));
    char *data = nullptr;
    uint32_t length = 0;
    // Closing hands the written buffer to the test, which has to release it with
    // KXMemoryDeallocate.
    ASSERT_EQ(KXStreamCloseTakeData(&stream, &data, &length), 0);
    EXPECT_EQ(std::string(data, length), "hello there");
    KXMemoryDeallocate(data);
}

}  // namespace
