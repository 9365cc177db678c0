// The capsule reader against capsules written from the format by the
// test-side writer: sections, snapshots and extended headers, input in
// pieces, the trailer rule, the section stream's bounds, and the limits on
// what a header may claim.
#include "installer/ins_capsule.h"

#include "foundation/fnd_stream.h"
#include "services/svc_stream.h"
#include "tests/support/capsule_builder.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// Feeds compressed capsules to a KXCapsuleReader and checks which sections reach its callback and
// whether the run succeeds. Record is that callback: it makes a Seen from the header values, lets
// the Recorder's reader fill it from the section stream and appends it to the list the test
// inspects. ReadAllSections drives the usual order of create, add, run and destroy; tests that
// need files, several runs or the error flag make those calls themselves. Pieces added with
// KXCapsuleReaderAddMemory are borrowed, so their buffers must outlive the last run.
struct Seen {
    uint32_t type;
    // The length the header claims, which may be more than the data that follows.
    uint32_t length;
    std::string data;
    std::string snapshot;
};

// Records each section; `reader` decides what the callback reads and
// answers (by default the whole section, and true).
struct Recorder {
    std::vector<Seen> seen;
    std::function<bool(Seen &, KXStream *)> reader;
};

// Fills seen.data only after a full read; a short read leaves it empty and answers false, which
// stops the run. An empty section makes no read call at all.
bool ReadAll(Seen &seen, KXStream *stream)
{
    std::string data(seen.length, '\0');
    if (seen.length != 0 && KXStreamReadExact(&data[0], seen.length, stream) != 0)
        return false;
    seen.data = data;
    return true;
}

bool Record(void *context, const uint8_t snapshot[16], uint32_t type, uint32_t length, KXStream *stream)
{
    Recorder *recorder = static_cast<Recorder *>(context);
    // The snapshot is 16 raw bytes that may hold zeros, so it is copied by length and not as a C
    // string.
    Seen seen = {type, length, std::string(), std::string(reinterpret_cast<const char *>(snapshot), 16)};
    bool go = recorder->reader ? recorder->reader(seen, stream) : ReadAll(seen, stream);
    // Recorded after the reader has run, so its changes to seen are kept, and whatever it
    // answered, so a refused section is in the list too.
    recorder->seen.push_back(seen);
    return go;
}

// Runs a reader over the pieces (the last one marked last).
bool ReadAllSections(const std::vector<std::string> &pieces, Recorder *recorder, bool complete = true)
{
    KXCapsuleReader *reader;
    // EXPECT and not ASSERT, since the ASSERT macros cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(KXCapsuleReaderCreate(Record, recorder, &reader));
    for (size_t i = 0; i < pieces.size(); i++)
        EXPECT_TRUE(KXCapsuleReaderAddMemory(reader, pieces[i].data(), uint32_t(pieces[i].size()),
                                             complete && i + 1 == pieces.size()));
    bool ok = KXCapsuleReaderRun(reader);
    KXCapsuleReaderDestroy(reader);
    return ok;
}

std::string Compress(const std::string &capsule)
{
    // Z_FINISH closes the deflate stream, which complete input needs: the same capsule ended with
    // Z_SYNC_FLUSH is one of the failing cases below.
    return kxtest::CapsuleTrailerAdd(kxtest::CapsuleDeflate(capsule, Z_FINISH));
}

// The same size and seed give the same bytes, so a test can call this again for the expected data.
// Noise hardly compresses, which keeps the compressed capsule about as long as the noise in it.
std::string Noise(size_t n, uint32_t seed)
{
    std::mt19937 random(seed);
    std::string bytes(n, '\0');
    for (char &c : bytes)
        c = char(random());
    return bytes;
}

// Three sections of awkward lengths, the last one larger than the reader's
// 4 KiB steps.
kxtest::CapsuleBuilder Sample()
{
    // The lengths 1, 5 and 100001 each leave one byte over a multiple of 4, so each section is
    // followed by three bytes of fill.
    kxtest::CapsuleBuilder capsule;
    capsule.Section(1, std::string(1, '\0'));
    capsule.Section(3, Noise(5, 1));
    capsule.Section(6, Noise(70001, 2) + std::string(30000, 'x'));
    return capsule;
}

TEST(CapsuleReader, SectionsAndSnapshots)
{
    kxtest::CapsuleBuilder capsule = Sample();
    std::vector<size_t> starts;
    std::string before;
    Recorder recorder;
    ASSERT_TRUE(ReadAllSections({Compress(capsule.bytes)}, &recorder));
    ASSERT_EQ(recorder.seen.size(), 3u);
    const uint32_t types[] = {1, 3, 6};
    const std::string datas[] = {std::string(1, '\0'), Noise(5, 1), Noise(70001, 2) + std::string(30000, 'x')};
    size_t offset = 0;
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(recorder.seen[i].type, types[i]);
        EXPECT_EQ(recorder.seen[i].data, datas[i]);
        // The snapshot is the digest of everything before the header; the
        // first section sees zeros.
        std::string wanted = i == 0 ? std::string(16, '\0') : kxtest::CapsuleMd5(capsule.bytes.substr(0, offset));
        EXPECT_EQ(recorder.seen[i].snapshot, wanted) << i;
        // Steps over the 4-byte header and the data rounded up to 4, so the digest covers headers
        // and fill as well. The second section starts at 4 + 4 = 8 and the third at 8 + 4 + 8 =
        // 20.
        offset += 4 + (datas[i].size() + 3) / 4 * 4;
    }
}

TEST(CapsuleReader, PiecesGiveTheSameSections)
{
    std::string compressed = Compress(Sample().bytes);
    Recorder whole;
    ASSERT_TRUE(ReadAllSections({compressed}, &whole));
    std::mt19937 random(5);
    for (int round = 0; round < 20; round++) {
        // Cuts anywhere, also inside 4-byte units and with empty pieces.
        std::vector<std::string> pieces;
        size_t at = 0;
        while (at < compressed.size()) {
            // From 0 to 2999 bytes. The loop ends on the cut that uses up the input, so the piece
            // marked last is never an empty one.
            size_t n = std::min<size_t>(compressed.size() - at, random() % 3000);
            pieces.push_back(compressed.substr(at, n));
            at += n;
        }
        Recorder recorder;
        ASSERT_TRUE(ReadAllSections(pieces, &recorder)) << round;
        ASSERT_EQ(recorder.seen.size(), whole.seen.size());
        for (size_t i = 0; i < whole.seen.size(); i++)
            EXPECT_EQ(recorder.seen[i].data, whole.seen[i].data);
    }
}

class CapsuleFileTest : public kxtest::ScratchFolderTest {
protected:
    CapsuleFileTest() : ScratchFolderTest("kxcapsule", false) {}
};

TEST_F(CapsuleFileTest, FilePieceFromAnOffset)
{
    std::string compressed = Compress(Sample().bytes);
    std::string path = m_folder + "/middle.dat";
    // The file holds the compressed bytes without their first and last 100, which come from
    // memory, behind four bytes that the offset 4 must skip.
    std::string padded = "skip" + compressed.substr(100, compressed.size() - 200);
    Put(path, padded);

    Recorder recorder;
    KXCapsuleReader *reader;
    ASSERT_TRUE(KXCapsuleReaderCreate(Record, &recorder, &reader));
    ASSERT_TRUE(KXCapsuleReaderAddMemoryCopy(reader, compressed.data(), 100, false));
    ASSERT_TRUE(KXCapsuleReaderAddFile(reader, path.c_str(), 4, false));
    // Nothing beyond the offset: nothing added.
    ASSERT_TRUE(KXCapsuleReaderAddFile(reader, path.c_str(), padded.size(), false));
    // A file that cannot be opened is refused without spoiling the reader: the run below still
    // succeeds.
    EXPECT_FALSE(KXCapsuleReaderAddFile(reader, (m_folder + "/missing.dat").c_str(), 0, false));
    ASSERT_TRUE(KXCapsuleReaderAddMemory(reader, compressed.data() + compressed.size() - 100, 100, true));
    EXPECT_TRUE(KXCapsuleReaderRun(reader));
    KXCapsuleReaderDestroy(reader);
    ASSERT_EQ(recorder.seen.size(), 3u);
    EXPECT_EQ(recorder.seen[2].data.size(), 100001u);
}

TEST(CapsuleReader, EndingsThatFail)
{
    kxtest::CapsuleBuilder capsule = Sample();
    std::string stream = kxtest::CapsuleDeflate(capsule.bytes, Z_FINISH);
    kxtest::CapsuleBuilder stray = Sample();
    stray.Raw("ab");
    // Only the result of the run is checked for these inputs, since sections may already have
    // reached the callback before the ending proves wrong.
    const struct {
        const char *name;
        std::string input;
    } cases[] = {
        {"no input", ""},
        {"no trailer", stream},
        {"three trailer bytes", stream + std::string(3, '\0')},
        {"not a multiple of 4", kxtest::CapsuleTrailerAdd(stream) + std::string(2, '\0')},
        {"input left after the stream", kxtest::CapsuleTrailerAdd(stream) + std::string(8192, '\0')},
        {"stream that never ends", kxtest::CapsuleTrailerAdd(kxtest::CapsuleDeflate(capsule.bytes, Z_SYNC_FLUSH))},
        {"stream cut", kxtest::CapsuleTrailerAdd(stream.substr(0, stream.size() - 40))},
        {"stray bytes after the last section", Compress(stray.bytes)},
        {"not deflate data", std::string(64, '\xFF')},
    };
    for (const auto &c : cases) {
        Recorder recorder;
        EXPECT_FALSE(ReadAllSections({c.input}, &recorder)) << c.name;
    }
    // The smallest sound capsule: one empty section.
    kxtest::CapsuleBuilder empty;
    // Just a header: length 0 means neither data nor fill.
    empty.Section(0, "");
    Recorder recorder;
    EXPECT_TRUE(ReadAllSections({Compress(empty.bytes)}, &recorder));
    EXPECT_EQ(recorder.seen.size(), 1u);
}

TEST(CapsuleReader, ExtendedHeaders)
{
    // 80 00 00 05, then 00 00 01 02: type 128 and length 0x02000005, with
    // no data behind the claim.
    kxtest::CapsuleBuilder capsule;
    // The explicit size is needed because the bytes contain zeros; as a C string the literal would
    // end after its first byte.
    capsule.Raw(std::string("\x80\x00\x00\x05\x00\x00\x01\x02", 8));
    Recorder recorder;
    // Reads nothing and agrees, so the failure comes from the reader finding no data to skip. It
    // also keeps ReadAll from allocating the claimed 32 MiB.
    recorder.reader = [](Seen &, KXStream *) { return true; };
    EXPECT_FALSE(ReadAllSections({Compress(capsule.bytes)}, &recorder));
    ASSERT_EQ(recorder.seen.size(), 1u);
    EXPECT_EQ(recorder.seen[0].type, 128u);
    // The 02 is the top byte of the length and the 05 its low part: (2 << 24) + 5. The input is
    // marked last, so even a claim this large reaches the callback.
    EXPECT_EQ(recorder.seen[0].length, 0x02000005u);

    // A real extended section: type 300 with data.
    kxtest::CapsuleBuilder extended;
    extended.Section(300, "data!");
    Recorder second;
    EXPECT_TRUE(ReadAllSections({Compress(extended.bytes)}, &second));
    ASSERT_EQ(second.seen.size(), 1u);
    EXPECT_EQ(second.seen[0].type, 300u);
    EXPECT_EQ(second.seen[0].data, "data!");
}

TEST(CapsuleReader, IncompleteInputGathersSectionsWithinTheLimit)
{
    kxtest::CapsuleBuilder capsule;
    capsule.Section(3, Noise(10000, 3));
    capsule.Section(6, "tail");
    std::string compressed = Compress(capsule.bytes);
    Recorder recorder;
    KXCapsuleReader *reader;
    ASSERT_TRUE(KXCapsuleReaderCreate(Record, &recorder, &reader));
    // Half is about 5000 bytes, too few for the 10000 bytes of noise in the first section. The
    // first run therefore succeeds without calling back, and the second one delivers both sections
    // although no piece was marked last.
    size_t half = compressed.size() / 2;
    ASSERT_TRUE(KXCapsuleReaderAddMemory(reader, compressed.data(), uint32_t(half), false));
    EXPECT_TRUE(KXCapsuleReaderRun(reader));
    EXPECT_TRUE(recorder.seen.empty());
    ASSERT_TRUE(KXCapsuleReaderAddMemory(reader, compressed.data() + half, uint32_t(compressed.size() - half), false));
    EXPECT_TRUE(KXCapsuleReaderRun(reader));
    EXPECT_FALSE(KXCapsuleReaderHasError(reader));
    KXCapsuleReaderDestroy(reader);
    ASSERT_EQ(recorder.seen.size(), 2u);
    EXPECT_EQ(recorder.seen[0].data, Noise(10000, 3));
    EXPECT_EQ(recorder.seen[1].data, "tail");

    // A header claiming more than 1 MiB is an error, never a success, and
    // nothing is gathered for it.
    for (uint32_t claimed : {KXcapsulesectionlimit + 1, 0x02000005u}) {
        kxtest::CapsuleBuilder big;
        // One byte of data under a header that claims far more. The first claim is the smallest
        // one over the limit.
        big.Section(3, "x", claimed);
        std::string bytes = Compress(big.bytes);
        Recorder none;
        ASSERT_TRUE(KXCapsuleReaderCreate(Record, &none, &reader));
        ASSERT_TRUE(KXCapsuleReaderAddMemory(reader, bytes.data(), uint32_t(bytes.size()), false));
        EXPECT_FALSE(KXCapsuleReaderRun(reader));
        EXPECT_TRUE(KXCapsuleReaderHasError(reader));
        // The error stays: another run without new input fails as well.
        EXPECT_FALSE(KXCapsuleReaderRun(reader));
        KXCapsuleReaderDestroy(reader);
        EXPECT_TRUE(none.seen.empty());
    }
}

TEST(CapsuleReader, SectionStreamBounds)
{
    kxtest::CapsuleBuilder capsule;
    capsule.Section(3, "0123456789");
    capsule.Section(6, "next");
    std::string compressed = Compress(capsule.bytes);
    Recorder recorder;
    bool first = true;
    recorder.reader = [&](Seen &seen, KXStream *stream) {
        if (!first)
            return ReadAll(seen, stream);
        first = false;
        char buffer[64];
        uint32_t count = 3;
        // Results checked in this test: 0 is success, 2 a refused move and 3 a read that came up
        // short. The count goes in as the bytes wanted and comes back as the bytes read.
        EXPECT_EQ(KXStreamReadRaw(buffer, 1, &count, stream), 0);
        EXPECT_EQ(KXStreamTell(stream), 3);
        // One byte back, once; no other move back.
        EXPECT_EQ(KXStreamSeekRelative(stream, -2), 2);
        // Moves from 3 back to 2, so '2' is the next byte again. The second step back is refused
        // and leaves the position at 2.
        EXPECT_EQ(KXStreamSeekRelative(stream, -1), 0);
        EXPECT_EQ(KXStreamSeekRelative(stream, -1), 2);
        EXPECT_EQ(KXStreamTell(stream), 2);
        EXPECT_EQ(KXStreamSeekAbsolute(stream, 1), 2);
        // Asking for more than the section holds, right after the push-back,
        // gives exactly the bytes left, the pushed-back one first.
        count = 64;
        // Eight of the ten bytes are left, so count drops from 64 to 8.
        EXPECT_EQ(KXStreamReadRaw(buffer, 1, &count, stream), 3);
        EXPECT_EQ(std::string(buffer, count), "23456789");
        EXPECT_EQ(KXStreamTell(stream), 10);
        // The fill is not part of the section.
        EXPECT_EQ(KXStreamSeekAbsolute(stream, 11), 2);
        // The end of the data, 10, is a valid position, while 11 would lie in the two bytes of
        // fill.
        EXPECT_EQ(KXStreamSeekAbsolute(stream, 10), 0);
        seen.data = "checked";
        return true;
    };
    ASSERT_TRUE(ReadAllSections({compressed}, &recorder));
    ASSERT_EQ(recorder.seen.size(), 2u);
    EXPECT_EQ(recorder.seen[1].data, "next");

    // A section left half read is skipped to its end, fill included.
    Recorder skipping;
    // Both readers share this flag, and the run above has cleared it.
    first = true;
    skipping.reader = [&](Seen &seen, KXStream *stream) {
        if (!first)
            return ReadAll(seen, stream);
        first = false;
        char byte;
        EXPECT_EQ(KXStreamReadExact(&byte, 1, stream), 0);
        // Moving forward is allowed: from 1 to 4, passing over '1' to '3'. After the next read
        // five data bytes and two of fill remain for the reader to skip.
        EXPECT_EQ(KXStreamSeekAbsolute(stream, 4), 0);
        EXPECT_EQ(KXStreamReadExact(&byte, 1, stream), 0);
        EXPECT_EQ(byte, '4');
        return true;
    };
    ASSERT_TRUE(ReadAllSections({compressed}, &skipping));
    ASSERT_EQ(skipping.seen.size(), 2u);
    EXPECT_EQ(skipping.seen[1].data, "next");
}

TEST(CapsuleReader, CallbackRefusalStops)
{
    Recorder recorder;
    recorder.reader = [](Seen &, KXStream *) { return false; };
    EXPECT_FALSE(ReadAllSections({Compress(Sample().bytes)}, &recorder));
    // The refused section itself; the two after it are never offered.
    EXPECT_EQ(recorder.seen.size(), 1u);
}

TEST(CapsuleReader, InputNeverPassesFourGiB)
{
    Recorder recorder;
    KXCapsuleReader *reader;
    ASSERT_TRUE(KXCapsuleReaderCreate(Record, &recorder, &reader));
    static const char byte = 0;
    // Borrowed pieces are only counted here, never read.
    EXPECT_TRUE(KXCapsuleReaderAddMemory(reader, &byte, 0xFFFFFFF0u, false));
    // 0xFFFFFFF0 + 0x20 is 0x100000010, which would wrap to 0x10 in 32 bits.
    EXPECT_FALSE(KXCapsuleReaderAddMemory(reader, &byte, 0x20, false));
    // Brings the total to exactly 0xFFFFFFFF, which also shows that the refused piece was not
    // counted. The reader must not be run here, as only one byte stands behind these sizes.
    EXPECT_TRUE(KXCapsuleReaderAddMemory(reader, &byte, 0x0F, false));
    KXCapsuleReaderDestroy(reader);
}

}  // namespace
