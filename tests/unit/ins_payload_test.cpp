// The payload archive against archives made by other tools (zip, Python's
// zipfile) and against archives the test builds from the format, many of
// them lying about themselves.
#include "installer/ins_payload.h"

#include "foundation/fnd_memory.h"
#include "tests/support/zip_builder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace {

using kxtest::ZipBuild;
using kxtest::ZipEntry;
using kxtest::ZipOptions;

// The path comes from the build. Callers append file names to it directly, so it has to end with a
// slash.
std::string FixtureFolder()
{
    return KX_PAYLOAD_FIXTURES;
}

// A file that can't be opened reads as an empty string, so a missing fixture archive shows up as a
// failed open in the test that uses it.
std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The archive over a copy of bytes held in a block of exactly their size,
// so that a read past the end is caught.
class Archive {
public:
    // The bytes are copied before the body runs, so the archive is opened over the block this
    // object keeps, not over the caller's string.
    explicit Archive(const std::string &bytes) : copy(bytes.begin(), bytes.end())
    {
        opened = KXPayloadArchiveOpen(copy.data(), uint32_t(copy.size()), &archive);
    }
    // The destructor's body runs before the members go, so the block still exists while the
    // archive is freed. After a failed open null is passed, whatever the open left in the pointer.
    ~Archive() { KXPayloadArchiveFree(opened ? archive : nullptr); }
    bool opened;
    KXPayloadArchive *archive = nullptr;
    std::vector<uint8_t> copy;
};

// The arguments of one call to the step, kept so that tests can check how an entry was divided as
// well as what it held.
struct Block {
    size_t count;
    uint64_t offset;
    uint32_t total;
};

// Data and blocks pile up over calls, so each read that is to be checked needs a fresh one.
struct Reading {
    std::string data;
    std::vector<Block> blocks;
    bool refuseAfterFirst = false;
};

bool Collect(void *context, const uint8_t *bytes, size_t count, uint64_t offset, uint32_t total)
{
    Reading *r = static_cast<Reading *>(context);
    r->data.append(reinterpret_cast<const char *>(bytes), count);
    r->blocks.push_back({count, offset, total});
    // Refuses on the first block alone. A reader that carried on regardless would be answered with
    // true and leave a second block in the record, which the test would notice.
    return !(r->refuseAfterFirst && r->blocks.size() == 1);
}

bool ReadAll(KXPayloadArchive *archive, const char *name, Reading *r)
{
    return KXPayloadArchiveReadEntry(archive, name, Collect, r);
}

// Names come back in the order the archive lists them, which the tests with fixtures compare
// against.
std::vector<std::string> Names(KXPayloadArchive *archive)
{
    std::vector<std::string> names;
    KXPayloadArchiveForEach(
        archive,
        [](void *c, const char *name) {
            static_cast<std::vector<std::string> *>(c)->push_back(name);
            return true;
        },
        &names);
    return names;
}

// Numbered lines compress well, yet no two are alike, so a block delivered twice or out of place
// does not match.
std::string Pattern(size_t n)
{
    std::string s;
    for (size_t i = 0; s.size() < n; i++)
        s += "payload line " + std::to_string(i) + "\n";
    // The loop overshoots by part of a line; the cut gives exactly n bytes.
    s.resize(n);
    return s;
}

// Random bytes hardly compress, so a deflated entry made of them stays about as large as its data.
// The same seed gives the same bytes, so tests can build the expected data again.
std::string Noise(size_t n, unsigned seed)
{
    std::mt19937 generator(seed);
    std::string s(n, '\0');
    for (char &c : s)
        c = char(generator());
    return s;
}

// ---- archives made by other tools ------------------------------------------

struct ToolArchive {
    // An empty second name in a pair marks an entry with no bytes, such as a directory, for which
    // no file is read.
    const char *file;
    std::vector<std::pair<std::string, std::string>> entries;  // name, file under contents/
};

class ToolMadeArchives : public ::testing::TestWithParam<ToolArchive> {};

TEST_P(ToolMadeArchives, EveryEntryReadsToTheFileThatWasPacked)
{
    const ToolArchive &tool = GetParam();
    Archive a(ReadFile(FixtureFolder() + tool.file));
    ASSERT_TRUE(a.opened) << KXPayloadArchiveGetError();
    std::vector<std::string> expectedNames;
    for (const auto &e : tool.entries)
        expectedNames.push_back(e.first);
    // The order counts too: the two fixtures hold their entries in different orders, and the lists
    // below follow them.
    EXPECT_EQ(Names(a.archive), expectedNames);
    for (const auto &e : tool.entries) {
        std::string expected = e.second.empty() ? "" : ReadFile(FixtureFolder() + "contents/" + e.second);
        Reading r;
        ASSERT_TRUE(ReadAll(a.archive, e.first.c_str(), &r)) << e.first;
        EXPECT_EQ(r.data, expected) << e.first;
        KXPayloadEntryInfo info;
        ASSERT_TRUE(KXPayloadArchiveFind(a.archive, e.first.c_str(), &info));
        // The directory's CRC-32 is checked against one computed from the unpacked file, so the
        // index and the data are tested independently of each other.
        EXPECT_EQ(info.crc32, kxtest::ZipCrc(expected));
        EXPECT_EQ(info.uncompressedSize, expected.size());
        uint8_t *bytes = nullptr;
        size_t size = 0;
        // The same entry by the other route, as a single block that the caller owns and has to
        // free.
        ASSERT_TRUE(KXPayloadArchiveLoadEntry(a.archive, e.first.c_str(), &bytes, &size));
        EXPECT_EQ(std::string(reinterpret_cast<char *>(bytes), size), expected);
        KXMemoryDeallocate(bytes);
    }
}

// Names are joined to the fixture folder as they stand. Only the first archive carries an entry
// for the directory itself.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, ToolMadeArchives,
    ::testing::Values(ToolArchive{"tool.zip",
                                  {{"text.txt", "text.txt"},
                                   {"random.bin", "random.bin"},
                                   {"empty.txt", ""},
                                   {"dir/", ""},
                                   {"dir/b.txt", "dir/b.txt"}}},
                      ToolArchive{"zipfile.zip",
                                  {{"text.txt", "text.txt"},
                                   {"random.bin", "random.bin"},
                                   {"dir/b.txt", "dir/b.txt"},
                                   {"empty.txt", ""}}}));

// ---- the index -------------------------------------------------------------

TEST(PayloadIndex, FindsTheEndRecordPastTrailingBytesAndAComment)
{
    // The second comment holds the end record's own signature, which a scan from the end of the
    // archive meets before the real record and has to reject.
    for (const ZipOptions &options :
         {ZipOptions("", std::string(4, '\0')), ZipOptions("a comment PK\x05\x06 with a false start"),
          ZipOptions("short", std::string(4, '\0'), "leading bytes")}) {
        Archive a(ZipBuild({{"a.txt", "alpha"}, {"b.txt", "beta", 0}}, options));
        ASSERT_TRUE(a.opened) << KXPayloadArchiveGetError();
        EXPECT_EQ(Names(a.archive), (std::vector<std::string>{"a.txt", "b.txt"}));
        Reading r;
        EXPECT_TRUE(ReadAll(a.archive, "b.txt", &r));
        EXPECT_EQ(r.data, "beta");
    }
}

TEST(PayloadIndex, ManyEntriesWithOneLetterNamesAreIndexed)
{
    // Directory records of 47 bytes each: fewer than 48 per entry.
    std::vector<ZipEntry> entries;
    // A record is 46 fixed bytes and the name, 47 here. A check on the count that assumed longer
    // records would refuse these 26 entries.
    for (char c = 'a'; c <= 'z'; c++)
        entries.push_back({std::string(1, c), std::string(3, c), 0});
    Archive a(ZipBuild(entries));
    ASSERT_TRUE(a.opened) << KXPayloadArchiveGetError();
    EXPECT_EQ(Names(a.archive).size(), 26u);
    Reading r;
    EXPECT_TRUE(ReadAll(a.archive, "q", &r));
    EXPECT_EQ(r.data, "qqq");
}

ZipEntry Entry(const char *name, const std::string &data, uint16_t method)
{
    return ZipEntry(name, data, method);
}

// Changes the declared checksum and leaves the data alone, so the fault can be found only by
// reading the entry.
ZipEntry WithCrc(ZipEntry e, uint32_t crc)
{
    e.crc = crc;
    return e;
}

// An empty optional leaves that size as the builder works it out, so a case can lie about one size
// and be right about the other.
ZipEntry WithSizes(ZipEntry e, std::optional<uint32_t> compressed, std::optional<uint32_t> uncompressed)
{
    e.compressedSize = compressed;
    e.uncompressedSize = uncompressed;
    return e;
}

ZipEntry WithOffset(ZipEntry e, uint32_t offset)
{
    e.localOffset = offset;
    return e;
}

// Options that override the end record's counts, directory offset and size.
ZipOptions EndRecord(std::optional<uint16_t> thisDisk, std::optional<uint16_t> total,
                     std::optional<uint32_t> offset = std::nullopt, std::optional<uint32_t> size = std::nullopt)
{
    ZipOptions options;
    // Options left empty keep the builder's true values, so a case states just the fields it
    // falsifies.
    options.entriesThisDisk = thisDisk;
    options.entriesTotal = total;
    options.directoryOffset = offset;
    options.directorySize = size;
    return options;
}

struct BadIndex {
    const char *what;
    ZipOptions options;
    std::vector<ZipEntry> entries;
    int error;
};

class PayloadBadIndex : public ::testing::TestWithParam<BadIndex> {};

// The error call takes no archive, so it reports on the latest failure and has to be read before
// another archive is opened.
TEST_P(PayloadBadIndex, IsRefusedWithItsError)
{
    const BadIndex &c = GetParam();
    std::string bytes = ZipBuild(c.entries, c.options);
    Archive a(bytes);
    EXPECT_FALSE(a.opened);
    EXPECT_EQ(KXPayloadArchiveGetError(), c.error);
}

// 500 bytes of data put the directory some way into the archive; the name's length decides how
// long its directory record is.
ZipEntry Plain(const char *name)
{
    return ZipEntry{name, Pattern(500)};
}

// The checks are told apart by numbers. Nine records need at least 9 × 46 = 414 bytes, but two
// with one-letter names take 94, so the count is refused. In "short", 3 × 46 = 138 fits the
// claimed 140, and the third record is then found missing. Offset 3 lies inside the first local
// header, where no directory record begins.
INSTANTIATE_TEST_SUITE_P(
    Cases, PayloadBadIndex,
    ::testing::Values(
        // More records than the directory's size can hold.
        BadIndex{"count", EndRecord(9, 9), {Plain("a"), Plain("b")}, 3},
        // A count the size allows, but the directory ends at the end record.
        BadIndex{"short", EndRecord(3, 3, std::nullopt, 140), {Plain("a"), Plain("b")}, 4},
        BadIndex{"this disk above total", EndRecord(2, 1), {Plain("a"), Plain("b")}, 3},
        BadIndex{"directory after end", EndRecord(std::nullopt, std::nullopt, 0x7FFFFFFF), {Plain("a")}, 3},
        BadIndex{"directory offset misses records", EndRecord(std::nullopt, std::nullopt, 3), {Plain("a")}, 5},
        BadIndex{"local offset past directory", ZipOptions(), {WithOffset(Entry("a", "x", 8), 5000)}, 7},
        BadIndex{"compressed size past directory", ZipOptions(), {WithSizes(Entry("a", "x", 8), 90000, std::nullopt)},
                 7}));

TEST(PayloadIndex, ARecordWhoseNameRunsIntoTheEndRecordIsRefused)
{
    std::string bytes = ZipBuild({{"name.txt", "x"}});
    // The record's name length (offset 28 of the record) made to reach
    // past the end record.
    size_t record = bytes.find("PK\x01\x02");
    // The low byte of the length, 8 before. The record would now take 46 + 64 = 110 bytes, while
    // its real 54 and the 22 of the end record make 76.
    bytes[record + 28] = char(0x40);
    Archive a(bytes);
    EXPECT_FALSE(a.opened);
    EXPECT_EQ(KXPayloadArchiveGetError(), KXpayloaderrorrecordsize);
}

TEST(PayloadIndex, AnEndRecordWhoseCommentRunsPastTheArchiveIsNoEndRecord)
{
    std::string bytes = ZipBuild({{"a", "x"}}, ZipOptions("comment"));
    // The end record still declares 7 comment bytes and 6 are left.
    bytes.resize(bytes.size() - 1);
    Archive a(bytes);
    EXPECT_FALSE(a.opened);
    EXPECT_EQ(KXPayloadArchiveGetError(), KXpayloaderrornoend);
}

TEST(PayloadIndex, EmptyAndTinyArchives)
{
    // No bytes at all has an error of its own; a bare signature is merely an archive without an
    // end record. An archive holding nothing but a whole end record is valid and lists no names.
    Archive empty("");
    EXPECT_FALSE(empty.opened);
    EXPECT_EQ(KXPayloadArchiveGetError(), KXpayloaderrorempty);
    Archive tiny("PK\x05\x06");
    EXPECT_FALSE(tiny.opened);
    EXPECT_EQ(KXPayloadArchiveGetError(), KXpayloaderrornoend);
    Archive none(ZipBuild({}));
    ASSERT_TRUE(none.opened);
    EXPECT_TRUE(Names(none.archive).empty());
}

TEST(PayloadIndex, EveryPrefixAndEveryByteChangeIsHandledSoundly)
{
    // One deflated, one stored and one empty entry, small enough to try each cut and each changed
    // byte.
    const std::vector<ZipEntry> entries = {{"a.txt", Pattern(700)}, {"b.bin", Noise(300, 2), 0}, {"c", ""}};
    // Opening and reading may fail freely here. What is tested is that nothing reads outside the
    // block and that a read which claims success keeps to the directory's figures.
    auto exercise = [](const std::string &data) {
        Archive a(data);
        if (!a.opened)
            return;
        for (const std::string &name : Names(a.archive)) {
            Reading r;
            KXPayloadEntryInfo info;
            // A name that the listing gave must be found again, even in a damaged archive that was
            // accepted.
            ASSERT_TRUE(KXPayloadArchiveFind(a.archive, name.c_str(), &info));
            // Whatever the bytes claim, what a successful read delivers
            // has the size and CRC-32 the directory declares.
            if (ReadAll(a.archive, name.c_str(), &r)) {
                EXPECT_EQ(r.data.size(), info.uncompressedSize);
                EXPECT_EQ(kxtest::ZipCrc(r.data), info.crc32);
            }
        }
    };
    // The plain form and the large-archive form.
    ZipOptions large;
    large.zip64 = true;
    for (const ZipOptions &options : {ZipOptions(), large}) {
        const std::string bytes = ZipBuild(entries, options);
        // The upper bound is included, so the whole archive is tried as well.
        for (size_t n = 0; n <= bytes.size(); n++)
            exercise(bytes.substr(0, n));
        for (size_t i = 0; i < bytes.size(); i++) {
            std::string changed = bytes;
            // Exclusive-or with a value other than zero changes any byte, so no round repeats the
            // intact archive: 0x50 becomes 0x0A.
            changed[i] = char(changed[i] ^ 0x5A);
            exercise(changed);
        }
    }
}

// ---- large directories, lying counts, names ---------------------------------

// Stored entries of one byte each, named n0, n1 ...
std::vector<ZipEntry> ManyEntries(size_t count)
{
    // The letter follows from the number in the name, so a test can tell which entry it was given:
    // n27 holds "b".
    std::vector<ZipEntry> entries;
    entries.reserve(count);
    for (size_t i = 0; i < count; i++)
        entries.push_back({"n" + std::to_string(i), std::string(1, char('a' + i % 26)), 0});
    return entries;
}

// Without a count the large-archive record states the true number of entries.
ZipOptions Large(std::optional<uint64_t> count = std::nullopt)
{
    ZipOptions options;
    options.zip64 = true;
    options.zip64Entries = count;
    return options;
}

TEST(PayloadIndex, MoreThan65535EntriesAreIndexedWhole)
{
    std::vector<ZipEntry> entries = ManyEntries(70000);
    // The large-archive form as writers make it (the end record's counts
    // 0xFFFF, its size and offset kept), and with every field of the end
    // record escaped.
    ZipOptions escaped = Large();
    // These all-ones values tell a reader to take the size and offset from the large-archive
    // record.
    escaped.directorySize = 0xFFFFFFFFu;
    escaped.directoryOffset = 0xFFFFFFFFu;
    for (const ZipOptions &options : {Large(), escaped}) {
        Archive a(ZipBuild(entries, options));
        ASSERT_TRUE(a.opened) << KXPayloadArchiveGetError();
        std::vector<std::string> names = Names(a.archive);
        ASSERT_EQ(names.size(), 70000u);
        EXPECT_EQ(names.front(), "n0");
        EXPECT_EQ(names.back(), "n69999");
        // n65535 is the 65,536th entry, the first beyond what a 16-bit count can express.
        for (const char *name : {"n0", "n65535", "n69999"}) {
            Reading r;
            EXPECT_TRUE(ReadAll(a.archive, name, &r)) << name;
            // The expected letter is worked out from the digits after the "n": 69999 leaves 7 when
            // divided by 26, so the last entry holds "h".
            EXPECT_EQ(r.data, std::string(1, char('a' + std::stoul(name + 1) % 26))) << name;
        }
    }
}

TEST(PayloadIndex, ACountThatDisagreesWithTheDirectoryIsRefused)
{
    // 70,000 entries whose count was cut to 16 bits (4,464) by a writer
    // without the large-archive form.
    Archive wrapped(ZipBuild(ManyEntries(70000)));
    EXPECT_FALSE(wrapped.opened);
    EXPECT_EQ(KXPayloadArchiveGetError(), KXpayloaderrorcount);
}

// For "large count long", the three records take 3 × 46 bytes and 49 of names, 187 in all, so four
// records at 184 pass the size check. Entries from ManyEntries would take 3 × 48 = 144 and be
// refused for the count instead.
INSTANTIATE_TEST_SUITE_P(
    LargeForm, PayloadBadIndex,
    ::testing::Values(
        // The large-archive record counts fewer records than there are.
        BadIndex{"large count short", Large(2), ManyEntries(3), KXpayloaderrorcount},
        BadIndex{"classic count short", EndRecord(2, 2), ManyEntries(3), KXpayloaderrorcount},
        // More than there are (records long enough for the directory's
        // size to allow it): the records run into the end records.
        BadIndex{"large count long",
                 Large(4),
                 {Plain("first-entry-name"), Plain("second-entry-name"), Plain("third-entry-name")},
                 KXpayloaderrorshortrecord},
        // More than the directory could ever hold, and a count whose
        // bytes at 46 per record wrap to 40 in 64 bits.
        BadIndex{"large count huge", Large(uint64_t(1) << 40), ManyEntries(3), KXpayloaderrornoend},
        BadIndex{"large count wrapping", Large(0x0590B21642C8590Cu), ManyEntries(3), KXpayloaderrornoend}));

TEST(PayloadIndex, LargeEndRecordsThatDoNotHoldTogetherAreNoEndRecord)
{
    const std::string bytes = ZipBuild(ManyEntries(3), Large());
    // Searched from the end, where these records stand, so that equal bytes in earlier data would
    // not be picked up.
    const size_t locator = bytes.rfind("PK\x06\x07");
    const size_t record = bytes.rfind("PK\x06\x06");
    ASSERT_NE(locator, std::string::npos);
    // Each change below writes the low byte of an offset.
    ASSERT_LT(record, 250u);
    // The positions are fields of the two records: in the locator, the disk at 4, the record's
    // offset at 8 and the number of disks at 16; in the record, its size at 4 and the directory
    // offset at 48. The true size is 44, so 40 is too small and 45 reaches one byte into the
    // locator.
    struct Change {
        const char *what;
        size_t at;
        char value;
    } const changes[] = {
        {"locator points one byte on", locator + 8, char(record + 1)},
        {"locator on another disk", locator + 4, 1},
        {"two disks", locator + 16, 2},
        {"record signature", record + 3, 7},
        {"record size too small", record + 4, 40},
        {"record size past the locator", record + 4, 45},
        {"directory offset past the record", record + 48, char(record + 1)},
    };
    for (const Change &c : changes) {
        std::string changed = bytes;
        changed[c.at] = c.value;
        Archive a(changed);
        EXPECT_FALSE(a.opened) << c.what;
        EXPECT_EQ(KXPayloadArchiveGetError(), KXpayloaderrornoend) << c.what;
    }
}

TEST(PayloadIndex, NamesAreUniqueAndOneLineEach)
{
    // The repeated "a.txt" stands apart from its twin, so comparing neighbours would miss it. The
    // name with a zero byte is given its length, as the literal alone would end at "a".
    struct Case {
        std::vector<ZipEntry> entries;
        int error;
    } const cases[] = {
        {{{"a.txt", "first"}, {"b.txt", "b"}, {"a.txt", "second"}}, KXpayloaderrorduplicate},
        {{{"dir/", ""}, {"dir/", ""}}, KXpayloaderrorduplicate},
        {{{"a\nb.txt", "x"}}, KXpayloaderrorname},
        {{{std::string("a\0../b", 6), "x"}}, KXpayloaderrorname},
        // Last in a listing, an empty name would be no line at all.
        {{{"a.txt", "x"}, {"", "y"}}, KXpayloaderrorname},
    };
    for (const Case &c : cases) {
        Archive a(ZipBuild(c.entries));
        EXPECT_FALSE(a.opened) << c.entries[0].name;
        EXPECT_EQ(KXPayloadArchiveGetError(), c.error) << c.entries[0].name;
    }
    // Names that differ only in case are different names.
    Archive cased(ZipBuild({{"A.txt", "upper"}, {"a.txt", "lower"}}));
    // Asking for the second name shows that the lookup, too, keeps the two apart.
    ASSERT_TRUE(cased.opened) << KXPayloadArchiveGetError();
    Reading r;
    EXPECT_TRUE(ReadAll(cased.archive, "a.txt", &r));
    EXPECT_EQ(r.data, "lower");
}

// ---- reading entries -------------------------------------------------------

TEST(PayloadRead, DeflatedEntriesArriveInBlocksOf64KiB)
{
    std::string data = Pattern(200000);
    Archive a(ZipBuild({{"big.txt", data}, {"small.bin", Noise(1000, 1), 0}}));
    ASSERT_TRUE(a.opened);
    Reading r;
    ASSERT_TRUE(ReadAll(a.archive, "big.txt", &r));
    EXPECT_EQ(r.data, data);
    // 200,000 is three full blocks of 65,536 and a rest of 3,392. total is the size of the entire
    // entry in each call, not of the block.
    ASSERT_EQ(r.blocks.size(), 4u);
    const uint64_t offsets[] = {0, 65536, 131072, 196608};
    for (size_t i = 0; i < 4; i++) {
        EXPECT_EQ(r.blocks[i].offset, offsets[i]);
        EXPECT_EQ(r.blocks[i].count, i < 3 ? 65536u : 3392u);
        EXPECT_EQ(r.blocks[i].total, 200000u);
    }
    Reading stored;
    ASSERT_TRUE(ReadAll(a.archive, "small.bin", &stored));
    // A stored entry of 1,000 bytes arrives as one block.
    EXPECT_EQ(stored.blocks.size(), 1u);
    EXPECT_EQ(stored.data, Noise(1000, 1));
}

// Entries inflated whole and entries inflated as they go, on both sides
// of the size where one gives way to the other, arrive whole and in the
// same blocks.
TEST(PayloadRead, EntriesOnBothSidesOfTheWholeLimitArriveInTheSameBlocks)
{
    // Each limit is tried at its exact size and one byte above, and the last size ends half a
    // block past a block boundary.
    const size_t sizes[] = {1, KXpayloadblocksize, KXpayloadblocksize + 1, KXpayloadwholelimit,
                            KXpayloadwholelimit + 1, KXpayloadwholelimit + 3 * KXpayloadblocksize / 2};
    std::vector<ZipEntry> entries;
    for (size_t size : sizes)
        entries.push_back({"e" + std::to_string(size), Pattern(size)});
    Archive a(ZipBuild(entries));
    ASSERT_TRUE(a.opened) << KXPayloadArchiveGetError();
    for (size_t size : sizes) {
        Reading r;
        ASSERT_TRUE(ReadAll(a.archive, ("e" + std::to_string(size)).c_str(), &r)) << size;
        EXPECT_TRUE(r.data == Pattern(size)) << size;
        // Division rounded up: one byte more than a block makes 2 blocks, the second with a count
        // of 1.
        ASSERT_EQ(r.blocks.size(), (size + KXpayloadblocksize - 1) / KXpayloadblocksize) << size;
        for (size_t i = 0; i < r.blocks.size(); i++) {
            EXPECT_EQ(r.blocks[i].offset, i * KXpayloadblocksize) << size;
            EXPECT_EQ(r.blocks[i].count, std::min(KXpayloadblocksize, size - i * KXpayloadblocksize)) << size;
            EXPECT_EQ(r.blocks[i].total, size) << size;
        }
    }
}

// The resident size of the mapping that starts at an address, in bytes.
size_t ResidentBytes(const void *start)
{
    std::ifstream maps("/proc/self/smaps");
    std::string line;
    char prefix[32];
    // A mapping's heading in smaps starts with its address range in hexadecimal, so the start
    // address and a dash pick out the right one.
    std::snprintf(prefix, sizeof prefix, "%lx-", reinterpret_cast<unsigned long>(start));
    bool inside = false;
    while (std::getline(maps, line)) {
        // Searching at position 0 alone makes this a test for a prefix. The first Rss line after
        // the heading belongs to that mapping and is given in kB.
        if (line.rfind(prefix, 0) == 0)
            inside = true;
        else if (inside && line.rfind("Rss:", 0) == 0)
            return size_t(std::stoul(line.substr(4))) * 1024;
    }
    // A mapping that isn't found counts as enormous, so the bound in the test fails instead of
    // passing unnoticed.
    return SIZE_MAX;
}

// An archive in a read-only mapping of its file gives the input it has
// read back to the system in steps: a pass over it keeps a bounded part
// resident, and entries read again afterwards, forwards or backwards,
// come back whole from the file.
TEST(PayloadRead, AFileMappedArchiveKeepsABoundedPartResidentAndReadsAgain)
{
    std::vector<ZipEntry> entries;
    // 24 entries of 1 MiB, each third one deflated and the rest stored. Noise keeps the deflated
    // ones near full size, so both kinds take up real space in the file.
    for (int i = 0; i < 24; i++)
        entries.push_back({"n" + std::to_string(10 + i), Noise(1 << 20, unsigned(i)), uint16_t(i % 3 == 0 ? 8 : 0)});
    // Larger than the whole limit, so this entry goes through the path that inflates as it goes.
    entries.push_back({"n99", Noise(KXpayloadwholelimit + (2 << 20), 99)});
    // The process number keeps test runs side by side from sharing a file.
    std::string path = std::string(std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp") +
                       "/payload-mapped-" + std::to_string(getpid()) + ".zip";
    {
        // The inner scope closes the stream, so the bytes are in the file before it is opened for
        // mapping.
        std::ofstream out(path, std::ios::binary);
        out << ZipBuild(entries);
    }
    int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    struct stat st;
    ASSERT_EQ(fstat(fd, &st), 0);
    void *mapping = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    // The mapping keeps the file's contents alive without its name or descriptor, so nothing is
    // left on disk if a later check ends the test.
    unlink(path.c_str());
    ASSERT_NE(mapping, MAP_FAILED);
    KXPayloadArchive *archive = nullptr;
    ASSERT_TRUE(KXPayloadArchiveOpen(static_cast<const uint8_t *>(mapping), uint32_t(st.st_size), &archive));
    // Open receives a pointer and a size and has no word of a file behind them, so the flag is set
    // here, ahead of the first read.
    archive->fileMapped = true;
    auto pass = [&](bool backwards) {
        for (size_t k = 0; k < entries.size(); k++) {
            const ZipEntry &e = entries[backwards ? entries.size() - 1 - k : k];
            Reading r;
            ASSERT_TRUE(ReadAll(archive, e.name.c_str(), &r)) << e.name << " " << KXPayloadArchiveGetError();
            ASSERT_TRUE(r.data == e.data) << e.name;
        }
    };
    pass(false);
    // Measured after one forward pass. The 24 entries alone take about 24 MiB, while the bound
    // allows 9 MiB beyond the last entry's size, so a reader that gave nothing back would exceed
    // it.
    EXPECT_LT(ResidentBytes(mapping), size_t(8 << 20) + entries.back().data.size() + (1 << 20));
    // These passes read input that may have been given back, first from the far end and then in
    // order again.
    pass(true);
    pass(false);
    // The archive goes first, while the bytes it was opened over are still mapped.
    KXPayloadArchiveFree(archive);
    munmap(mapping, size_t(st.st_size));
}

TEST(PayloadRead, EmptyEntries)
{
    Archive a(ZipBuild({{"deflated", ""}, {"stored", "", 0}}));
    ASSERT_TRUE(a.opened);
    Reading deflated, stored;
    EXPECT_TRUE(ReadAll(a.archive, "deflated", &deflated));
    // The two methods differ here: an empty deflated entry succeeds without a call, while an empty
    // stored one makes a single call with a count of 0, which a step has to accept.
    EXPECT_TRUE(deflated.blocks.empty());
    EXPECT_TRUE(ReadAll(a.archive, "stored", &stored));
    ASSERT_EQ(stored.blocks.size(), 1u);
    EXPECT_EQ(stored.blocks[0].count, 0u);
}

TEST(PayloadRead, NamesCompareWithCase)
{
    Archive a(ZipBuild({{"Readme.txt", "r"}}));
    ASSERT_TRUE(a.opened);
    KXPayloadEntryInfo info;
    // Both the lookup and the read report a name in the wrong case as not found.
    EXPECT_FALSE(KXPayloadArchiveFind(a.archive, "readme.txt", &info));
    EXPECT_EQ(KXPayloadArchiveGetError(), KXpayloaderrornotfound);
    Reading r;
    EXPECT_FALSE(ReadAll(a.archive, "README.TXT", &r));
    EXPECT_EQ(KXPayloadArchiveGetError(), KXpayloaderrornotfound);
}

struct BadEntry {
    const char *what;
    ZipEntry entry;
    int error;
    bool delivers;  // whether blocks went out before the failure
};

class PayloadBadEntry : public ::testing::TestWithParam<BadEntry> {};

TEST_P(PayloadBadEntry, FailsWithItsError)
{
    const BadEntry &c = GetParam();
    // A large entry first, so that the bad one lies far into the archive.
    Archive a(ZipBuild({{"first", Noise(4000, 3), 0}, c.entry}));
    // The damage must not show at opening; it is left for the read to discover.
    ASSERT_TRUE(a.opened) << KXPayloadArchiveGetError();
    Reading r;
    EXPECT_FALSE(ReadAll(a.archive, c.entry.name.c_str(), &r));
    EXPECT_EQ(KXPayloadArchiveGetError(), c.error);
    // A caller may have received part of an entry before the failure, so delivered blocks are to
    // be kept only if the read returns true.
    EXPECT_EQ(!r.blocks.empty(), c.delivers);
    uint8_t *bytes = nullptr;
    size_t size = 0;
    EXPECT_FALSE(KXPayloadArchiveLoadEntry(a.archive, c.entry.name.c_str(), &bytes, &size));
    // A failed load leaves the pointer null, so the caller has nothing to free.
    EXPECT_EQ(bytes, nullptr);
}

// Stored entries are refused before a block goes out, while deflated ones may deliver first, as
// the checksum and the length are known only once the data is inflated. Sizes of 4000 get through
// opening, unlike the 90000 among the index cases, and fail on reading. Offset 100 lands in the
// first entry's 4000 bytes of noise.
INSTANTIATE_TEST_SUITE_P(
    Cases, PayloadBadEntry,
    ::testing::Values(
        BadEntry{"stored crc", WithCrc(Entry("s", "stored bytes", 0), 1234), 11, false},
        BadEntry{"deflated crc", WithCrc(Entry("d", Pattern(150000), 8), 1234), 11, true},
        BadEntry{"large deflated crc", WithCrc(Entry("D", Pattern(KXpayloadwholelimit + 1000), 8), 1234), 11, true},
        // The compressed bytes cut short: the inflater runs dry.
        BadEntry{"deflated cut", WithSizes(Entry("c", Noise(5000, 4), 8), 1000, std::nullopt), 12, true},
        BadEntry{"stored declared shorter", WithSizes(Entry("n", "a stored text of some length", 0), std::nullopt, 9), 14,
                 false},
        BadEntry{"stored sizes disagree", WithSizes(Entry("z", "0123456789", 0), 10, 4), 14, false},
        BadEntry{"declared longer", WithSizes(Entry("l", Pattern(1000), 8), std::nullopt, 1001), 14, true},
        BadEntry{"declared shorter", WithSizes(Entry("t", Pattern(100000), 8), std::nullopt, 70000), 14, true},
        BadEntry{"declared huge", WithSizes(Entry("h", Pattern(100), 8), std::nullopt, 0xFFFFFFFFu), 14, true},
        // Data that would run past the archive's end.
        BadEntry{"past end", WithSizes(Entry("p", "x", 0), 4000, 4000), 10, false},
        // A local offset inside the first entry's data.
        BadEntry{"no local header", WithOffset(Entry("o", "x", 0), 100), 9, false}));

TEST(PayloadRead, UnknownMethodsFailInsteadOfReadingEmpty)
{
    std::string bytes = ZipBuild({Entry("bz", "some bytes", 0)});
    // Method 12 in both headers.
    bytes[8] = 12;
    // The local header starts the archive and has its method at 8; the directory record has it at
    // 10. Changing both keeps them in agreement, so the method itself is what gets refused.
    bytes[bytes.find("PK\x01\x02") + 10] = 12;
    Archive a(bytes);
    ASSERT_TRUE(a.opened);
    Reading r;
    EXPECT_FALSE(ReadAll(a.archive, "bz", &r));
    EXPECT_EQ(KXPayloadArchiveGetError(), KXpayloaderrormethod);
    EXPECT_TRUE(r.blocks.empty());
}

TEST(PayloadRead, ALocalHeaderCutByTheArchiveEndIsRefused)
{
    // An empty stored entry whose local header would begin 10 bytes before
    // the end of the archive: the directory offset rule lets it through.
    std::string bytes = ZipBuild({Entry("a", "", 0)});
    Archive whole(bytes);
    ASSERT_TRUE(whole.opened);
    // Set in the opened index, past the checks made at opening. The archive is 31 + 47 + 22 = 100
    // bytes, so a local header of 30 bytes at 90 would end at 120.
    whole.archive->entries[0].localOffset = uint32_t(bytes.size() - 10);
    Reading r;
    EXPECT_FALSE(ReadAll(whole.archive, "a", &r));
    EXPECT_EQ(KXPayloadArchiveGetError(), KXpayloaderrorlocalsig);
}

TEST(PayloadRead, AStepThatRefusesEndsTheReadWithFailure)
{
    Archive a(ZipBuild({{"big", Pattern(300000)}}));
    ASSERT_TRUE(a.opened);
    Reading r;
    r.refuseAfterFirst = true;
    EXPECT_FALSE(ReadAll(a.archive, "big", &r));
    // The entry would fill five blocks; the refusal of the first has to be the end of it.
    EXPECT_EQ(r.blocks.size(), 1u);
}

TEST(PayloadRead, ForEachStopsWhenTheStepSaysSo)
{
    Archive a(ZipBuild({{"a", "1"}, {"b", "2"}, {"c", "3"}}));
    ASSERT_TRUE(a.opened);
    int seen = 0;
    // The step answers true at 1 and false at 2, so "c" is not visited, and the walk passes the
    // refusal on as its own result.
    EXPECT_FALSE(KXPayloadArchiveForEach(
        a.archive, [](void *c, const char *) { return ++*static_cast<int *>(c) < 2; }, &seen));
    EXPECT_EQ(seen, 2);
}

TEST(PayloadRead, LoadingGivesABlockOfExactlyTheEntrysSize)
{
    // One entry is deflated and far larger than a block; the other is stored and, at 70,000 bytes,
    // just over one block.
    std::string text = Pattern(1 << 20);
    Archive a(ZipBuild({{"mb", text}, {"noise", Noise(70000, 9), 0}}));
    ASSERT_TRUE(a.opened);
    uint8_t *bytes = nullptr;
    size_t size = 0;
    ASSERT_TRUE(KXPayloadArchiveLoadEntry(a.archive, "mb", &bytes, &size));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(bytes), size), text);
    // Each load gives a new block, so the first is released before the pointer is used again.
    KXMemoryDeallocate(bytes);
    ASSERT_TRUE(KXPayloadArchiveLoadEntry(a.archive, "noise", &bytes, &size));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(bytes), size), Noise(70000, 9));
    KXMemoryDeallocate(bytes);
}

}  // namespace
