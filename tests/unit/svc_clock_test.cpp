#include "services/svc_clock.h"
#include "services/svc_runtime.h"
#include "services/svc_system.h"
#include "platform/shim/shim_process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

namespace {

TEST(ClockTest, NowFollowsTheWallClockAndNeverRunsBackwards)
{
    KXnohighresolution = false;
    KXClockInitialize();
    double wall = double(std::time(nullptr));
    double previous = KXTimeNow();
    EXPECT_NEAR(previous, wall, 2.0);
    for (int i = 0; i < 100000; i++) {
        double now = KXTimeNow();
        ASSERT_GE(now, previous);
        previous = now;
    }
    EXPECT_EQ(KXTimeLast(), previous);
    // Milliseconds: every value is a whole number of milliseconds past the
    // base, whatever the base's own fraction.
    double a = KXTimeNow();
    double step = (a - KXTimeNow()) * 1000.0;
    EXPECT_NEAR(step, std::round(step), 1e-3);
    KXTimeResync();
    EXPECT_NEAR(KXTimeNow(), double(std::time(nullptr)), 2.0);
}

TEST(ClockTest, WithoutHighResolutionEveryCallReadsTheWallClock)
{
    KXnohighresolution = true;
    double now = KXTimeNow();
    EXPECT_NEAR(now, double(std::time(nullptr)), 2.0);
    KXTimeResync(); // nothing to resynchronise
    EXPECT_GE(KXTimeNow(), now);
    KXnohighresolution = false;
    KXClockInitialize();
}

TEST(AbortTickTest, RaisesTheFlagUntilStopped)
{
    KXServicesSetNoUserInterface(false);
    KXAbortCheckClear();
    KXAbortTimerSet(0.001);
    EXPECT_TRUE(KXAbortTimerIsRunning());
    KXAbortTimerSet(10.0); // a tick already runs: unchanged
    // Wait for the tick's own event, giving up after ten seconds.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!KXAbortCheckIsRaised() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_TRUE(KXAbortCheckIsRaised());
    KXAbortTimerSet(0);
    EXPECT_FALSE(KXAbortTimerIsRunning());
    KXAbortCheckClear();
    EXPECT_FALSE(KXAbortCheckIsRaised());
    KXAbortTimerSet(0); // stopping twice is harmless
}

TEST(AbortTickTest, NothingWithoutAUserInterface)
{
    KXServicesSetNoUserInterface(true);
    KXAbortTimerSet(0.5);
    EXPECT_FALSE(KXAbortTimerIsRunning());
    KXServicesSetNoUserInterface(false);
}

TEST(SystemTest, ErrorNumber)
{
    KXErrnoSet(ENOENT);
    EXPECT_EQ(KXErrnoGet(), ENOENT);
    KXErrnoSet(0);
    EXPECT_EQ(KXErrnoGet(), 0);
}

TEST(SystemTest, CharsetLanguages)
{
    struct Case {
        uint32_t charset, language, codepage;
    } cases[] = {
        {0, 1033, 1252}, {1, 1033, 1252}, {2, 1041, 932},  {3, 1028, 950},  {4, 1042, 949},  {5, 1025, 1256},
        {6, 1037, 1255}, {7, 1049, 1251}, {8, 1055, 1254}, {9, 1026, 1251}, {10, 1058, 1251}, {11, 1045, 1250},
        {12, 1032, 1253}, {13, 2052, 936}, {14, 1054, 874}, {17, 1024, 1252}, {15, 0, 1252},  {99, 0, 1252},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(KXLanguageFromCharset(c.charset), c.language) << c.charset;
        EXPECT_EQ(KXCodePageFromCharset(c.charset), c.codepage) << c.charset;
    }
    EXPECT_EQ(KXCharsetFromLanguage(1033), 0u) << "the first entry with the language";
    EXPECT_EQ(KXCharsetFromLanguage(1049), 7u);
    EXPECT_EQ(KXCharsetFromLanguage(4242), 0u);
}

TEST(SystemTest, CharsetConversions)
{
    struct Case {
        uint32_t charset;
        std::string native;
        std::u16string wide;
    } cases[] = {
        {0, "caf\xe9 \x80", u"caf\u00e9 \u20ac"},
        {99, "\x93q\x94", u"\u201cq\u201d"},        // no table entry: the system code page 1252
        {7, "\xcf\xf0\xe8", u"\u041f\u0440\u0438"},  // Russian, 1251
        {2, "\x82\xa0", u"\u3042"},                  // Japanese, 932
        {12, "\xe1", u"\u03b1"},                     // Greek, 1253
    };
    for (const Case &c : cases) {
        uint16_t wide[32];
        size_t bytes = 0;
        size_t counted = KXCharsetToUnicode(c.native.data(), c.native.size(), nullptr, 0, nullptr, c.charset);
        EXPECT_EQ(KXCharsetToUnicode(c.native.data(), c.native.size(), wide, sizeof wide, &bytes, c.charset),
                  c.wide.size() * 2)
            << c.charset;
        EXPECT_EQ(bytes, c.wide.size() * 2);
        EXPECT_EQ(counted, bytes) << "counting gives the same size";
        EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(wide), bytes / 2), c.wide) << c.charset;
        char back[32];
        size_t length = 0;
        KXCharsetFromUnicode(reinterpret_cast<const uint16_t *>(c.wide.data()), c.wide.size() * 2, back, sizeof back,
                             &length, c.charset);
        EXPECT_EQ(std::string(back, length), c.native) << c.charset;
    }
    // A character the code page lacks is dropped, not replaced.
    std::u16string mixed = u"a\u3042b";
    char out[8];
    size_t length = 0;
    KXCharsetFromUnicode(reinterpret_cast<const uint16_t *>(mixed.data()), mixed.size() * 2, out, sizeof out, &length, 0);
    EXPECT_EQ(std::string(out, length), "ab");
}

TEST(SystemTest, MachineQueries)
{
    EXPECT_GT(std::strlen(KXMachineType()), 0u);
    EXPECT_STREQ(KXProcessorType(), KXMachineType());
    uint32_t version = KXOSVersionGet();
    char expected[64];
    std::snprintf(expected, sizeof expected, " %u.%u", unsigned(version >> 8), unsigned(version & 0xFF));
    std::string text = KXOSVersionText();
    EXPECT_EQ(text.substr(text.find(' ')), expected) << text;
    std::string drivers = "x";
    EXPECT_TRUE(KXDriverNamesList(&drivers));
    EXPECT_EQ(drivers, "");
    std::string drives;
    KXDriveList(&drives);
    EXPECT_EQ(drives, "/");
    EXPECT_GT(KXDiskFreeSpace(), 0.0);
    char reply[256];
    EXPECT_FALSE(KXMediaControlCommand("open cdaudio", reply));
    EXPECT_STREQ(reply, "not supported");
    EXPECT_TRUE(KXNumberIsNaN(std::nan("")));
    EXPECT_FALSE(KXNumberIsNaN(1.0));
}

} // namespace
