#include "services/svc_file.h"
#include "services/svc_result.h"
#include "services/svc_runtime.h"
#include "services/svc_stream.h"
#include "platform/shim/shim_descriptor.h"
#include "platform/shim/shim_serial.h"
#include "foundation/fnd_names.h"
#include "foundation/fnd_pageblocks.h"
#include "foundation/fnd_stream.h"
#include "script/scr_variable.h"

#include "tests/support/callback_source.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/services_results.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

const ::testing::Environment *const g_results =
    ::testing::AddGlobalTestEnvironment(new kxtest::ServicesResultEnvironment);

// A scratch folder that the test runs in.
class StreamFileTest : public kxtest::ScratchFolderTest {
protected:
    StreamFileTest() : ScratchFolderTest("kxstream", true) {}
    void SetUp() override
    {
        ScratchFolderTest::SetUp();
        KXServicesSetMappingEnabled(true);
    }
    void TearDown() override
    {
        KXServicesSetMappingEnabled(true);
        ScratchFolderTest::TearDown();
    }
};

TEST(MemoryStreamTest, ShortReadCountsWholeItemsAndSeeksClamp)
{
    const char data[] = "0123456789";
    KXStream *stream = KXStreamOpenMemory(KXStringRef(data, 10));
    ASSERT_NE(stream, nullptr);
    char buffer[16] = {};
    uint32_t count = 2;
    EXPECT_EQ(KXStreamReadRaw(buffer, 3, &count, stream), 0);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(std::string(buffer, 6), "012345");
    count = 3; // 9 bytes asked, 4 left: one whole item
    EXPECT_EQ(KXStreamReadRaw(buffer, 3, &count, stream), 3);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(std::string(buffer, 3), "678");
    EXPECT_EQ(KXStreamTell(stream), 9);
    EXPECT_FALSE(KXStreamAtEnd(stream));

    EXPECT_EQ(KXStreamSeekRelative(stream, -100), 0);
    EXPECT_EQ(KXStreamTell(stream), 0);
    EXPECT_EQ(KXStreamSeekAbsolute(stream, 100), 0);
    EXPECT_EQ(KXStreamTell(stream), 10);
    EXPECT_TRUE(KXStreamAtEnd(stream));
    EXPECT_EQ(KXStreamSeekFromEnd(stream, -4), 0);
    EXPECT_EQ(KXStreamTell(stream), 6);
    EXPECT_EQ(KXStreamUngetByte('x', stream), 0);
    EXPECT_EQ(KXStreamTell(stream), 5);
    // A memory reader cannot be written to.
    EXPECT_EQ(KXStreamWriteRaw("a", 1, 1, stream), 2);
    EXPECT_EQ(KXStreamClose(&stream), 0);
    EXPECT_EQ(stream, nullptr);
}

TEST(MemoryStreamTest, GrowableWriterHandsOverItsBytes)
{
    KXStream *stream = KXStreamCreateMemoryWriter();
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(KXStreamIsMemoryWriter(stream));
    std::string big(70000, 'q');
    EXPECT_EQ(KXStreamWriteRaw("\0\0\0\0", 1, 4, stream), 0);
    EXPECT_EQ(KXStreamWriteRaw(big.data(), 1000, 70, stream), 0);
    EXPECT_EQ(KXStreamGetMemoryLength(stream), 70004u);
    // Writes always append: the position is the end, and only a seek that
    // stays there succeeds.
    EXPECT_EQ(KXStreamTell(stream), 70004);
    EXPECT_EQ(KXStreamSeekAbsolute(stream, 0), 2);
    EXPECT_EQ(KXStreamSeekRelative(stream, 0), 0);
    EXPECT_EQ(KXStreamPatchBytes(stream, 0, "LEN!", 4), 0);
    EXPECT_EQ(KXStreamPatchBytes(stream, 70002, "xyz", 3), 2) << "a patch past the end is refused";
    uint32_t count = 1;
    char byte;
    EXPECT_EQ(KXStreamReadRaw(&byte, 1, &count, stream), 2) << "a writer cannot be read";
    char *bytes = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(KXStreamCloseTakeData(&stream, &bytes, &length), 0);
    EXPECT_EQ(stream, nullptr);
    ASSERT_EQ(length, 70004u);
    EXPECT_EQ(std::string(bytes, 4), "LEN!");
    EXPECT_EQ(std::string(bytes + 4, 70000), big);
    KXMemoryDeallocate(bytes);

    const char data[] = "abc";
    KXStream *reader = KXStreamOpenMemory(KXStringRef(data, 3));
    EXPECT_EQ(KXStreamCloseTakeData(&reader, &bytes, &length), 2);
    EXPECT_EQ(reader, nullptr);
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(length, 0u);
}

using kxtest::Source;
using kxtest::SourceRead;
using kxtest::SourceTell;

TEST(CallbackStreamTest, ShortReadSetsEndAndMissingEntriesFail)
{
    Source source{"abcde"};
    KXStreamCallbacks table = {SourceRead, SourceTell, nullptr, nullptr};
    KXStream *stream = KXStreamCreateCallbacks(&table, &source);
    char buffer[8];
    uint32_t count = 2;
    EXPECT_EQ(KXStreamReadRaw(buffer, 2, &count, stream), 0);
    EXPECT_EQ(count, 2u);
    count = 2;
    EXPECT_EQ(KXStreamReadRaw(buffer, 2, &count, stream), 3);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(stream->flags & KX_STREAM_AT_END, KX_STREAM_AT_END);
    EXPECT_FALSE(KXStreamAtEnd(stream)) << "a callback stream is never at its end by position";
    EXPECT_EQ(KXStreamTell(stream), 5);
    EXPECT_EQ(KXStreamSeekAbsolute(stream, 0), 2);
    EXPECT_EQ(KXStreamSeekRelative(stream, 0), 2);
    EXPECT_EQ(KXStreamSeekFromEnd(stream, 0), 0);
    EXPECT_EQ(KXStreamGetSize(stream), 0u);
    KXStreamClose(&stream);
}

// Reads a whole stream in 4-byte items, returning the bytes and the status
// of the last read.
std::string ReadAllItems(KXStream *stream, int *last)
{
    std::string out;
    for (;;) {
        char buffer[4];
        uint32_t count = 1;
        *last = KXStreamReadRaw(buffer, 4, &count, stream);
        out.append(buffer, count * 4);
        if (*last != 0)
            return out;
    }
}

TEST_F(StreamFileTest, MappedAndPlainReadsAgree)
{
    Put("data", "0123456789");
    KXStream *mapped = KXFileOpen("data", "rb", true, 0, 0);
    ASSERT_NE(mapped, nullptr);
    EXPECT_NE(dynamic_cast<KXMappedStream *>(mapped), nullptr);
    KXServicesSetMappingEnabled(false);
    KXStream *plain = KXFileOpen("data", "rb", true, 0, 0);
    ASSERT_NE(plain, nullptr);
    EXPECT_NE(dynamic_cast<KXFileStream *>(plain), nullptr);
    int lastmapped, lastplain;
    EXPECT_EQ(ReadAllItems(mapped, &lastmapped), "01234567");
    EXPECT_EQ(ReadAllItems(plain, &lastplain), "01234567");
    EXPECT_EQ(lastmapped, 3);
    EXPECT_EQ(lastplain, 3);
    EXPECT_TRUE(KXStreamAtEnd(plain));
    EXPECT_EQ(KXStreamGetSize(mapped), 10u);
    EXPECT_EQ(KXStreamGetSize(plain), 10u);
    KXStreamClose(&mapped);
    KXStreamClose(&plain);

    // The start offset applies to both forms.
    KXServicesSetMappingEnabled(true);
    for (bool map : {true, false}) {
        KXStream *stream = KXFileOpen("data", "rb", map, 0, 6);
        ASSERT_NE(stream, nullptr);
        int last;
        EXPECT_EQ(ReadAllItems(stream, &last), "6789") << map;
        KXStreamClose(&stream);
    }
}

TEST_F(StreamFileTest, PushedBackByteIsReadBack)
{
    Put("data", std::string("\x01\x02", 2));
    KXServicesSetMappingEnabled(false);
    KXStream *stream = KXFileOpen("data", "rb", true, 0, 0);
    ASSERT_NE(stream, nullptr);
    uint8_t bytes[3] = {};
    uint32_t count = 1;
    ASSERT_EQ(KXStreamReadRaw(bytes, 1, &count, stream), 0);
    EXPECT_EQ(KXStreamUngetByte(255, stream), 0);
    EXPECT_EQ(KXStreamUngetByte(7, stream), 2) << "only one byte can be held";
    EXPECT_EQ(KXStreamTell(stream), 0);
    count = 3;
    EXPECT_EQ(KXStreamReadRaw(bytes, 1, &count, stream), 3);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(bytes[0], 255);
    EXPECT_EQ(bytes[1], 2);
    // A relative seek counts from the held byte, not from the file position.
    EXPECT_EQ(KXStreamSeekAbsolute(stream, 0), 0);
    count = 1;
    ASSERT_EQ(KXStreamReadRaw(bytes, 1, &count, stream), 0);
    EXPECT_EQ(KXStreamUngetByte(bytes[0], stream), 0);
    EXPECT_EQ(KXStreamSeekRelative(stream, 1), 0);
    EXPECT_EQ(KXStreamTell(stream), 1);
    count = 1;
    ASSERT_EQ(KXStreamReadRaw(bytes, 1, &count, stream), 0);
    EXPECT_EQ(bytes[0], 2);
    KXStreamClose(&stream);
}

TEST_F(StreamFileTest, PipeReadsNeverBlock)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    KXStream *stream = KXStreamCreateFile(ends[0]);
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(static_cast<KXFileStream *>(stream)->pipe);
    char buffer[8];
    uint32_t count = 4;
    EXPECT_EQ(KXStreamReadRaw(buffer, 1, &count, stream), 0);
    EXPECT_EQ(count, 0u);
    ASSERT_EQ(write(ends[1], "abcde", 5), 5);
    count = 2; // items of 2 bytes: two whole items of the five available
    EXPECT_EQ(KXStreamReadRaw(buffer, 2, &count, stream), 0);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    count = 1; // one byte left, less than an item: nothing is taken
    EXPECT_EQ(KXStreamReadRaw(buffer, 2, &count, stream), 0);
    EXPECT_EQ(count, 0u);
    close(ends[1]);
    count = 4;
    EXPECT_EQ(KXStreamReadRaw(buffer, 1, &count, stream), 0);
    EXPECT_EQ(count, 1u);
    count = 4;
    EXPECT_EQ(KXStreamReadRaw(buffer, 1, &count, stream), 3);
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(KXStreamAtEnd(stream));
    KXStreamClose(&stream);
}

TEST_F(StreamFileTest, OpenModes)
{
    Put("f", "abcdef");
    KXStream *stream = KXFileOpen("f", "ab", false, 0, 0);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(KXStreamWriteRaw("XY", 1, 2, stream), 0);
    EXPECT_EQ(stream->flags & KX_STREAM_WRITTEN, KX_STREAM_WRITTEN);
    KXStreamClose(&stream);
    EXPECT_EQ(Get("f"), "abcdefXY");

    stream = KXFileOpen("f", "r+b", false, 0, 2);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(KXStreamWriteRaw("--", 1, 2, stream), 0);
    KXStreamClose(&stream);
    EXPECT_EQ(Get("f"), "ab--efXY");

    stream = KXFileOpen("f", "wb", false, 0, 0);
    ASSERT_NE(stream, nullptr);
    KXStreamClose(&stream);
    EXPECT_EQ(Get("f"), "");

    EXPECT_EQ(KXFileOpen("missing", "rb", true, 0, 0), nullptr);
    ASSERT_EQ(mkdir("folder", 0700), 0);
    EXPECT_EQ(KXFileOpen("folder", "rb", false, 0, 0), nullptr) << "a folder is not a file";
    EXPECT_EQ(KXFileOpen("f", "rt", true, 0, 0), nullptr);
    // A mapped read-only file refuses writes.
    Put("g", "123");
    stream = KXFileOpen("g", "rb", true, 0, 0);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(KXStreamWriteRaw("x", 1, 1, stream), 2);
    KXStreamClose(&stream);
    // A device name other than a serial port is a path, opened only when it
    // exists.
    EXPECT_EQ(KXFileOpen("LPT1:", "wb", false, 0, 0), nullptr);
    EXPECT_EQ(Get("LPT1:"), "<missing>");
}

TEST_F(StreamFileTest, TruncateCutsAtTheCurrentPosition)
{
    Put("f", "0123456789");
    KXStream *stream = KXFileOpen("f", "r+b", false, 0, 0);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(KXStreamSeekAbsolute(stream, 4), 0);
    EXPECT_EQ(stream->flags & KX_STREAM_REPOSITIONED, KX_STREAM_REPOSITIONED);
    EXPECT_EQ(KXStreamSyncPosition(stream), 0);
    EXPECT_EQ(KXStreamTruncate(stream), 0);
    KXStreamClose(&stream);
    EXPECT_EQ(Get("f"), "0123");
}

// The size of a file on disk, -1 when it is missing.
long long FileSize(const char *path)
{
    struct stat status;
    return stat(path, &status) == 0 ? (long long)status.st_size : -1;
}

// Writes to a file collect in the stream and reach the file when the
// buffer fills, when the stream moves, reads or measures, and at close.
TEST_F(StreamFileTest, FileWritesAreBuffered)
{
    KXStream *stream = KXFileOpen("out.bin", "wb", false, 0, 0);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(KXStreamWriteRaw("0123456789", 1, 10, stream), 0);
    EXPECT_EQ(FileSize("out.bin"), 0) << "a small write waits in the stream";
    EXPECT_EQ(KXStreamTell(stream), 10);
    ASSERT_EQ(KXStreamFlush(stream), 0);
    EXPECT_EQ(FileSize("out.bin"), 10);

    // A length patched behind what is still buffered.
    ASSERT_EQ(KXStreamWriteRaw("abc", 1, 3, stream), 0);
    ASSERT_EQ(KXStreamSeekAbsolute(stream, 2), 0);
    ASSERT_EQ(KXStreamWriteRaw("XY", 1, 2, stream), 0);
    ASSERT_EQ(KXStreamSeekFromEnd(stream, 0), 0);
    EXPECT_EQ(KXStreamTell(stream), 13);
    // Small writes around one larger than the buffer keep their order.
    std::string big(KXFileStream::kWriteBufferSize + 17, 'b');
    ASSERT_EQ(KXStreamWriteRaw("<", 1, 1, stream), 0);
    ASSERT_EQ(KXStreamWriteRaw(big.data(), 1, big.size(), stream), 0);
    ASSERT_EQ(KXStreamWriteRaw(">", 1, 1, stream), 0);
    EXPECT_EQ(KXStreamGetSize(stream), 13 + big.size() + 2);
    ASSERT_EQ(KXStreamWriteRaw("end", 1, 3, stream), 0);
    EXPECT_EQ(KXStreamClose(&stream), 0);
    EXPECT_EQ(Get("out.bin"), "01XY456789abc<" + big + ">end");

    // Reading after writing sees what was written.
    stream = KXFileOpen("out.bin", "r+b", false, 0, 0);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(KXStreamWriteRaw("zz", 1, 2, stream), 0);
    char two[2];
    uint32_t count = 2;
    ASSERT_EQ(KXStreamReadRaw(two, 1, &count, stream), 0);
    EXPECT_EQ(std::string(two, 2), "XY");
    EXPECT_EQ(KXStreamTell(stream), 4);
    EXPECT_EQ(KXStreamClose(&stream), 0);
    EXPECT_EQ(Get("out.bin").substr(0, 4), "zzXY");

    // A stream that may only read refuses a write at once.
    stream = KXFileOpen("out.bin", "rb", false, 0, 0);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(KXStreamWriteRaw("no", 1, 2, stream), 2);
    EXPECT_EQ(KXStreamClose(&stream), 0);
}

// Bytes that cannot be written when the buffer goes out make the close
// fail; they are never reported as written.
TEST_F(StreamFileTest, FailedBufferedWriteFailsTheClose)
{
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
    KXStream *stream = KXFileOpen("limited.bin", "wb", false, 0, 0);
    ASSERT_NE(stream, nullptr);
    struct rlimit limit = saved;
    limit.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    std::string bytes(1000, 'x');
    int written = KXStreamWriteRaw(bytes.data(), 1, bytes.size(), stream);
    int closed = KXStreamClose(&stream);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    signal(SIGXFSZ, previous);
    EXPECT_EQ(written, 0);
    EXPECT_EQ(closed, 2);
    EXPECT_EQ(FileSize("limited.bin"), 100);
}

TEST(StandardStreamTest, StandardInputIsTheSink)
{
    KXStandardStreamsOpen();
    ASSERT_NE(KXstdinstream, nullptr);
    ASSERT_NE(KXstdoutstream, nullptr);
    EXPECT_EQ(KXStreamWriteRaw("ignored", 1, 7, KXstdinstream), 0);
    EXPECT_EQ(KXStreamWriteRaw("x", 1, 1, nullptr), 2);
    KXStandardStreamsClose();
    EXPECT_EQ(KXstdinstream, nullptr);
    EXPECT_NE(fcntl(STDIN_FILENO, F_GETFD), -1) << "the process's descriptors stay open";
}

TEST(SerialTest, MissingPortOpensNothingAndSaysNothing)
{
    KXServicesResultSet("before");
    EXPECT_EQ(KXFileOpen("COM200:", "r+b", true, 0, 0), nullptr);
    EXPECT_EQ(KXFileOpen("comX:", "r+b", true, 0, 0), nullptr);
    EXPECT_EQ(KXServicesResultGet(), "before");
}

TEST(SerialTest, DevicePaths)
{
    std::string device;
    EXPECT_TRUE(KXSerialDevicePath("COM1", &device));
    EXPECT_EQ(device, "/dev/ttyS0");
    EXPECT_TRUE(KXSerialDevicePath("com12", &device));
    EXPECT_EQ(device, "/dev/ttyS11");
    EXPECT_FALSE(KXSerialDevicePath("COM0", &device));
    EXPECT_FALSE(KXSerialDevicePath("COM1x", &device));
    EXPECT_FALSE(KXSerialDevicePath("LPT1", &device));
}

TEST(SerialTest, ControlStringSettings)
{
    struct Case {
        const char *control;
        speed_t speed;
        tcflag_t size;
        tcflag_t parity;
        tcflag_t stop;
    } cases[] = {
        {"baud=9600 parity=N data=8 stop=1", B9600, CS8, 0, 0},
        {"baud=19200 parity=E data=7 stop=2", B19200, CS7, PARENB, CSTOPB},
        {"BAUD=115200  Parity=o Data=5 Stop=1.5", B115200, CS5, PARENB | PARODD, CSTOPB},
        {"parity=m data=6", B1200, CS6, PARENB | PARODD | CMSPAR, 0},
        {"parity=s xon=on dtr=hs to=off", B1200, CS8, PARENB | CMSPAR, 0},
    };
    for (const Case &c : cases) {
        struct termios settings = {};
        cfsetospeed(&settings, B1200);
        cfsetispeed(&settings, B1200);
        settings.c_cflag |= CS8;
        ASSERT_TRUE(KXSerialControlApply(c.control, &settings)) << c.control;
        EXPECT_EQ(cfgetospeed(&settings), c.speed) << c.control;
        EXPECT_EQ(cfgetispeed(&settings), c.speed) << c.control;
        EXPECT_EQ(settings.c_cflag & CSIZE, c.size) << c.control;
        EXPECT_EQ(settings.c_cflag & (PARENB | PARODD | CMSPAR), c.parity) << c.control;
        EXPECT_EQ(settings.c_cflag & CSTOPB, c.stop) << c.control;
    }
    for (const char *bad : {"baud=12345", "parity=Q", "data=9", "stop=3", "nonsense", "=1", "xon=maybe", "baud=96x"}) {
        struct termios settings = {};
        EXPECT_FALSE(KXSerialControlApply(bad, &settings)) << bad;
    }
}

// A full pipe stands in for a port that takes nothing: with an idle limit
// the write gives up instead of waiting for ever; without one it writes
// what fits.
TEST(SerialTest, AWriteGivesUpWhenNothingIsTaken)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
    char block[4096] = {};
    while (write(ends[1], block, sizeof block) > 0) {
    }
    errno = 0;
    EXPECT_FALSE(KXDescriptorWriteAll(ends[1], "x", 1, 20));
    EXPECT_EQ(errno, ETIMEDOUT);
    char drain[8192];
    ASSERT_GT(read(ends[0], drain, sizeof drain), 0);
    EXPECT_TRUE(KXDescriptorWriteAll(ends[1], "x", 1, 20)) << "room again";
    close(ends[0]);
    close(ends[1]);
}

// A pseudo-terminal stands in for the port: the line is made raw with reads
// that answer at once.
TEST(SerialTest, ConfiguresATerminal)
{
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int fd = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(KXSerialConfigure(fd, "baud=19200 stop=2"), KX_SERIAL_OK);
    struct termios settings;
    ASSERT_EQ(tcgetattr(fd, &settings), 0);
    EXPECT_EQ(cfgetospeed(&settings), speed_t(B19200));
    EXPECT_EQ(settings.c_cc[VMIN], 0);
    EXPECT_EQ(settings.c_cc[VTIME], 0);
    EXPECT_EQ(settings.c_lflag & ICANON, tcflag_t(0));
    EXPECT_EQ(KXSerialConfigure(fd, "baud=12345"), KX_SERIAL_STATE_ERROR);
    close(fd);
    close(master);
    int null = open("/dev/null", O_RDWR);
    ASSERT_GE(null, 0);
    EXPECT_EQ(KXSerialConfigure(null, "baud=9600"), KX_SERIAL_STATE_ERROR) << "not a terminal";
    close(null);
}

} // namespace

namespace {

// Bytes that differ at every offset, so a piece out of place shows.
std::string Pattern(size_t n, unsigned seed)
{
    std::string out(n, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; i++) {
        x = x * 1103515245u + 12345u;
        out[i] = char(x >> 24);
    }
    return out;
}

// Files read whole into memory (a heap block when small, a page block when
// large) read back as they are, also when the same stream kind is opened
// again and gets a block given back by the one before.
TEST_F(StreamFileTest, FilesReadWholeReadBackAsWrittenAtEverySize)
{
    const size_t sizes[] = {1, 4096, KXpageblocksize / 2 - 1, KXpageblocksize / 2, KXpageblocksize + 3,
                            3 * KXpageblocksize};
    for (int round = 0; round < 2; round++) {
        for (size_t size : sizes) {
            std::string bytes = Pattern(size, unsigned(size) + round);
            Put("whole", bytes);
            KXStream *stream = KXFileOpen("whole", "rb", true, 0, 0);
            ASSERT_NE(stream, nullptr) << size;
            EXPECT_NE(dynamic_cast<KXMappedStream *>(stream), nullptr) << size;
            EXPECT_EQ(KXStreamGetSize(stream), size);
            std::string back(size, '\0');
            uint32_t count = uint32_t(size);
            EXPECT_EQ(KXStreamReadRaw(&back[0], 1, &count, stream), 0) << size;
            EXPECT_EQ(count, size);
            EXPECT_TRUE(back == bytes) << size;
            EXPECT_EQ(KXStreamClose(&stream), 0);
        }
    }
}

// A file too large to be held whole is read through a moving window: reads
// of every length (typed values, pieces straddling the window's edge, a
// piece longer than the window), seeks back and forth inside and outside
// the window, a byte pushed back at the window's first byte and a read
// past the end all answer the file's bytes where a reader over the whole
// file in memory answers them.
TEST_F(StreamFileTest, LargeFilesReadThroughAWindowAgreeWithTheWholeBytes)
{
    const size_t size = size_t(KXWindowedFileStream::kWindowedAbove) + KXpageblocksize / 2 + 13;
    const std::string bytes = Pattern(size, 5);
    Put("large", bytes);
    KXStream *stream = KXFileOpen("large", "rb", true, 0, 0);
    ASSERT_NE(stream, nullptr);
    ASSERT_NE(dynamic_cast<KXWindowedFileStream *>(stream), nullptr);
    KXStream *whole = KXStreamOpenMemory(KXStringRef(bytes.data(), uint32_t(size)));
    EXPECT_EQ(KXStreamGetSize(stream), size);
    // The two streams take the same steps and must answer alike.
    auto same = [&](size_t n, const char *step) {
        std::string a(n, '\0'), b(n, '\0');
        uint32_t ca = uint32_t(n), cb = uint32_t(n);
        int sa = KXStreamReadRaw(&a[0], 1, &ca, stream);
        int sb = KXStreamReadRaw(&b[0], 1, &cb, whole);
        EXPECT_EQ(sa, sb) << step << " " << n;
        ASSERT_EQ(ca, cb) << step << " " << n;
        EXPECT_TRUE(a.compare(0, ca, b, 0, cb) == 0) << step << " " << n;
        EXPECT_EQ(KXStreamTell(stream), KXStreamTell(whole)) << step << " " << n;
    };
    const size_t window = KXpageblocksize;
    // Small pieces up to and across the first window's edge, then typed
    // values straddling it.
    for (size_t n = 1; KXStreamTell(stream) < int64_t(window - 40); n = n * 5 % 9973 + 1)
        same(n, "small");
    ASSERT_EQ(KXStreamSeekAbsolute(stream, int64_t(window - 2)), 0);
    ASSERT_EQ(KXStreamSeekAbsolute(whole, int64_t(window - 2)), 0);
    uint32_t fromWindow = 0, fromWhole = 0;
    EXPECT_EQ(KXStreamReadUInt32(&fromWindow, stream), 0);
    EXPECT_EQ(KXStreamReadUInt32(&fromWhole, whole), 0);
    EXPECT_EQ(fromWindow, fromWhole);
    // Back into the window before, forward past the current one, a piece
    // longer than the window, a push-back at a window's first byte.
    struct Move {
        int64_t to;
        size_t read;
    } moves[] = {{10, 3000}, {int64_t(window) - 1, 2}, {int64_t(3 * window), 9}, {int64_t(window / 2), window + 77},
                 {int64_t(window), 1}, {int64_t(size) - 5, 40}, {int64_t(size) + 100, 1}, {-4, 2}};
    for (const Move &m : moves) {
        ASSERT_EQ(KXStreamSeekAbsolute(stream, m.to), KXStreamSeekAbsolute(whole, m.to));
        same(m.read, "after a seek");
    }
    ASSERT_EQ(KXStreamSeekAbsolute(stream, int64_t(2 * window)), 0);
    ASSERT_EQ(KXStreamSeekAbsolute(whole, int64_t(2 * window)), 0);
    same(1, "window start");
    // The window now starts at 2 * window: push back the byte before it.
    ASSERT_EQ(KXStreamSeekAbsolute(stream, int64_t(2 * window)), 0);
    EXPECT_EQ(KXStreamUngetByte(uint8_t(bytes[2 * window - 1]), stream), 0);
    EXPECT_EQ(KXStreamSeekAbsolute(whole, int64_t(2 * window - 1)), 0);
    same(3, "pushed back");
    EXPECT_EQ(KXStreamSeekFromEnd(stream, -3), 0);
    EXPECT_EQ(KXStreamSeekFromEnd(whole, -3), 0);
    EXPECT_FALSE(KXStreamAtEnd(stream));
    same(8, "past the end");
    EXPECT_TRUE(KXStreamAtEnd(stream));
    EXPECT_EQ(KXStreamClose(&stream), 0);
    EXPECT_EQ(KXStreamClose(&whole), 0);
}

// Many writes of every length, crossing the growth of the write buffer up
// to its largest size, and a move back to patch bytes, reach the file in
// order.
TEST_F(StreamFileTest, WritesAcrossGrowingBuffersKeepTheirOrder)
{
    std::string expected;
    std::string source = Pattern(KXFileStream::kLargestWriteBufferSize * 5, 7);
    KXStream *stream = KXFileOpen("grow.bin", "wb", false, 0, 0);
    ASSERT_NE(stream, nullptr);
    size_t at = 0;
    for (size_t n = 1; expected.size() < KXFileStream::kLargestWriteBufferSize * 4; n = n * 7 % 70001 + 1) {
        ASSERT_EQ(KXStreamWriteRaw(source.data() + at, 1, n, stream), 0);
        expected.append(source, at, n);
        at = (at + n) % (source.size() - 70002);
    }
    // One piece larger than the largest buffer goes straight through.
    std::string big = Pattern(KXFileStream::kLargestWriteBufferSize + 5, 9);
    ASSERT_EQ(KXStreamWriteRaw(big.data(), 1, big.size(), stream), 0);
    expected += big;
    ASSERT_EQ(KXStreamSeekAbsolute(stream, 100), 0);
    ASSERT_EQ(KXStreamWriteRaw("patch", 1, 5, stream), 0);
    expected.replace(100, 5, "patch");
    ASSERT_EQ(KXStreamSeekFromEnd(stream, 0), 0);
    ASSERT_EQ(KXStreamWriteRaw("end", 1, 3, stream), 0);
    expected += "end";
    EXPECT_EQ(KXStreamClose(&stream), 0);
    std::string written = Get("grow.bin");
    EXPECT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected);
}

}  // namespace

namespace {

// One step of a generated write sequence: a write of `size` bytes, or a
// patch of `size` bytes at `offset`.
struct WriterStep {
    bool patch;
    uint32_t offset;
    uint32_t size;
};

// Writes and patches of many sizes (single values, runs, pieces larger
// than the file writer's buffer), patches landing in what is already in
// the file, in the buffer and across the two, to well past two buffers.
std::vector<WriterStep> GeneratedWriterSteps(uint32_t seed)
{
    std::vector<WriterStep> steps;
    uint64_t length = 0;
    const uint64_t buffer = KXFileWriterStream::kBufferSize;
    uint32_t state = seed;
    auto next = [&state]() {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    };
    while (length < 2 * buffer + buffer / 2) {
        uint32_t choice = next() % 100;
        uint32_t size;
        if (choice < 60)
            size = 1u << (next() % 3);  // 1, 2 or 4 bytes
        else if (choice < 90)
            size = next() % 5000;
        else if (choice < 97)
            size = uint32_t(next() % (buffer + buffer / 3));
        else
            size = 0;
        steps.push_back({false, 0, size});
        length += size;
        if (length >= 8 && next() % 4 == 0) {
            uint32_t count = 1 + next() % 8;
            uint32_t back = next() % 3 == 0 ? uint32_t(next() % length) : uint32_t(next() % 64);
            uint32_t offset = uint32_t(length - std::min<uint64_t>(length, back + count));
            steps.push_back({true, offset, uint32_t(std::min<uint64_t>(count, length - offset))});
        }
    }
    return steps;
}

// Runs the steps on a stream: the bytes written are a function of their
// place, those patched in differ from them.
int RunWriterSteps(KXStream *stream, const std::vector<WriterStep> &steps)
{
    uint64_t length = 0;
    std::string bytes;
    for (const WriterStep &step : steps) {
        bytes.resize(step.size);
        for (uint32_t i = 0; i < step.size; i++)
            bytes[i] = char((step.patch ? step.offset + i + 101 : length + i) * 2654435761u >> 13);
        int status;
        if (step.patch) {
            status = KXStreamPatchBytes(stream, step.offset, bytes.data(), step.size);
        } else if (step.size == 2) {
            uint16_t value = uint16_t(uint8_t(bytes[0]) << 8 | uint8_t(bytes[1]));
            status = KXStreamWriteUInt16(value, stream);
        } else {
            status = KXStreamWriteRaw(bytes.data(), 1, step.size, stream);
        }
        if (status != KX_STREAM_DONE)
            return status;
        if (!step.patch)
            length += step.size;
        uint32_t written = 0;
        if (!KXStreamGetPatchableLength(stream, &written) || written != length || KXStreamTell(stream) != int64_t(length))
            return -1;
    }
    return KX_STREAM_DONE;
}

TEST_F(StreamFileTest, FileWriterWritesWhatTheMemoryWriterHolds)
{
    for (uint32_t seed : {1u, 7u, 2024u}) {
        std::vector<WriterStep> steps = GeneratedWriterSteps(seed);
        KXStream *memory = KXStreamCreateMemoryWriter();
        ASSERT_EQ(RunWriterSteps(memory, steps), KX_STREAM_DONE) << seed;
        char *expected = nullptr;
        uint32_t length = 0;
        ASSERT_EQ(KXStreamCloseTakeData(&memory, &expected, &length), KX_STREAM_DONE);
        std::string wanted(expected, length);
        KXMemoryDeallocate(expected);

        int fd = open("written.bin", O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        KXStream *file = KXStreamCreateFileWriter(fd);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(RunWriterSteps(file, steps), KX_STREAM_DONE) << seed;
        // Only what was written can be patched, and a writer stays at its end.
        char byte = 'x';
        EXPECT_EQ(KXStreamPatchBytes(file, length, &byte, 1), KX_STREAM_ERROR);
        EXPECT_EQ(KXStreamSeekAbsolute(file, 0), KX_STREAM_ERROR);
        EXPECT_EQ(KXStreamClose(&file), KX_STREAM_DONE);
        close(fd);
        EXPECT_GT(length, 2 * KXFileWriterStream::kBufferSize);
        EXPECT_TRUE(Get("written.bin") == wanted) << seed;
    }
}

// A write the file refuses fails, and so does everything after it: no
// byte is reported written that is not in the file.
TEST_F(StreamFileTest, FileWriterFailsForGoodOnceAWriteFailed)
{
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
    int fd = open("limited.bin", O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    KXStream *stream = KXStreamCreateFileWriter(fd);
    ASSERT_NE(stream, nullptr);
    struct rlimit limit = saved;
    limit.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    std::string bytes(KXFileWriterStream::kBufferSize + 10, 'x');
    int big = KXStreamWriteRaw(bytes.data(), 1, bytes.size(), stream);
    int small = KXStreamWriteUInt16(7, stream);
    int patched = KXStreamPatchBytes(stream, 0, "ab", 2);
    int closed = KXStreamClose(&stream);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    signal(SIGXFSZ, previous);
    close(fd);
    EXPECT_EQ(big, KX_STREAM_ERROR);
    EXPECT_EQ(small, KX_STREAM_ERROR);
    EXPECT_EQ(patched, KX_STREAM_ERROR);
    EXPECT_EQ(closed, KX_STREAM_ERROR);

    // A failure at the close, with everything still in the buffer.
    fd = open("limited2.bin", O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    stream = KXStreamCreateFileWriter(fd);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    signal(SIGXFSZ, SIG_IGN);
    int written = KXStreamWriteRaw(bytes.data(), 1, 1000, stream);
    closed = KXStreamClose(&stream);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    signal(SIGXFSZ, previous);
    close(fd);
    EXPECT_EQ(written, KX_STREAM_DONE);
    EXPECT_EQ(closed, KX_STREAM_ERROR);
}

}  // namespace

namespace {

// Single values are read from a memory reader's window, blocks through
// the reader itself: both move one position, which seeks, the window for
// parsing in place and a push-back share.
TEST(MemoryStreamTest, ValueReadsBlockReadsAndSeeksShareOnePosition)
{
    std::string bytes;
    for (int i = 0; i < 32; i++)
        bytes += char(i);
    KXStream *stream = KXStreamOpenMemory(KXStringRef(bytes.data(), uint32_t(bytes.size())));
    ASSERT_NE(stream, nullptr);
    uint8_t byte = 0;
    uint16_t half = 0;
    uint32_t word = 0;
    EXPECT_EQ(KXStreamReadUInt8(&byte, stream), KX_STREAM_DONE);
    EXPECT_EQ(byte, 0);
    EXPECT_EQ(KXStreamReadUInt16(&half, stream), KX_STREAM_DONE);
    EXPECT_EQ(half, 0x0102);
    char block[3];
    uint32_t count = 3;
    EXPECT_EQ(KXStreamReadRaw(block, 1, &count, stream), KX_STREAM_DONE);
    EXPECT_EQ(std::string(block, 3), std::string("\x03\x04\x05", 3));
    EXPECT_EQ(KXStreamTell(stream), 6);
    EXPECT_EQ(KXStreamSeekAbsolute(stream, 10), KX_STREAM_DONE);
    EXPECT_EQ(KXStreamReadUInt32(&word, stream), KX_STREAM_DONE);
    EXPECT_EQ(word, 0x0A0B0C0Du);
    EXPECT_EQ(KXStreamSeekRelative(stream, -2), KX_STREAM_DONE);
    EXPECT_EQ(KXStreamReadUInt16(&half, stream), KX_STREAM_DONE);
    EXPECT_EQ(half, 0x0C0D);
    EXPECT_EQ(KXStreamUngetByte(0x0D, stream), KX_STREAM_DONE);
    EXPECT_EQ(KXStreamReadUInt8(&byte, stream), KX_STREAM_DONE);
    EXPECT_EQ(byte, 0x0D);
    const char *at = nullptr;
    uint64_t left = 0;
    ASSERT_TRUE(KXStreamGetMemoryWindow(stream, &at, &left));
    EXPECT_EQ(at, bytes.data() + 14);
    EXPECT_EQ(left, 18u);
    KXStreamSetMemoryPosition(stream, bytes.data() + 31);
    EXPECT_EQ(KXStreamReadUInt8(&byte, stream), KX_STREAM_DONE);
    EXPECT_EQ(byte, 31);
    EXPECT_TRUE(KXStreamAtEnd(stream));
    // Past the end a value is short, and the position stays at the end.
    EXPECT_EQ(KXStreamReadUInt16(&half, stream), KX_STREAM_SHORT);
    EXPECT_EQ(KXStreamSeekFromEnd(stream, -4), KX_STREAM_DONE);
    EXPECT_EQ(KXStreamReadUInt32(&word, stream), KX_STREAM_DONE);
    EXPECT_EQ(word, 0x1C1D1E1Fu);
    EXPECT_EQ(KXStreamReadUInt32(&word, stream), KX_STREAM_SHORT);
    EXPECT_EQ(KXStreamTell(stream), 32);
    KXStreamClose(&stream);
}

}  // namespace
