/*
 * Checks the registry functions against a store kept as files in a scratch folder. The service
 * calls take a path of root, keys and value name joined by backslashes and leave a result text;
 * the store calls beneath them are used directly where raw bytes, stored types or error numbers
 * matter. The store's folder is global, so the fixture sets it before a test touches the registry
 * and resets it afterwards. Later tests cover locking between writers and readers, the proxy
 * settings read at start-up, and the default folder.
 */
#include "services/svc_registry.h"
#include "services/svc_result.h"
#include "services/svc_system.h"
#include "foundation/fnd_names.h"
#include "platform/shim/shim_registry.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"

#include "tests/support/scratch_folder.h"
#include "tests/support/services_results.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <future>
#include <sys/file.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Registration happens while this variable is initialised, before the tests run. The test
// framework owns the environment and deletes it.
const ::testing::Environment *const g_results =
    ::testing::AddGlobalTestEnvironment(new kxtest::ServicesResultEnvironment);

const char *const kKey = "HKEY_CURRENT_USER\\Software\\KXTest";

// Every test gets a store of its own in a scratch folder.
class RegistryTest : public kxtest::ScratchFolderTest {
protected:
    RegistryTest() : ScratchFolderTest("kxreg", false) {}
    void SetUp() override
    {
        ScratchFolderTest::SetUp();
        // A fatal failure in the base SetUp only returns from there; without this check the store
        // could be set up on a folder that was never made.
        ASSERT_FALSE(HasFatalFailure());
        KXRegistryStoreSetFolder((m_folder + "/store").c_str());
        KXServicesResultClear();
    }
    void TearDown() override
    {
        // Null brings back the default folder, and comes first so that the store does not point
        // into a removed scratch folder.
        KXRegistryStoreSetFolder(nullptr);
        ScratchFolderTest::TearDown();
    }
    // The string goes in as the path and comes back as the data. A failed query gives an empty
    // string and leaves the type alone, so only the result text tells why it is empty.
    std::string Query(const std::string &path, std::string *type = nullptr)
    {
        std::string value = path;
        KXRegistryQuery(&value, type);
        return value;
    }
};

TEST_F(RegistryTest, EveryTypeRoundTrips)
{
    // The strings have explicit lengths because a plain literal would stop at its first NUL. Text
    // types are stored with their terminator and read back without it: "abc" takes 4 bytes, and
    // the 5 bytes of the multisz come back as 4. The other types pass through unchanged, with no
    // byte swapping for the big-endian number.
    struct Case {
        // Matched in any case, as "SZ" shows; a null or unknown name means a string.
        const char *typeName;   // as written
        std::string data;       // as written
        const char *readType;   // as read back
        std::string readData;   // as read back
        uint32_t storedType;
        std::string stored;     // bytes in the store
    } cases[] = {
        {"string", "abc", "string", "abc", KX_REG_SZ, std::string("abc\0", 4)},
        {"SZ", "x y", "string", "x y", KX_REG_SZ, std::string("x y\0", 4)},
        {nullptr, "untyped", "string", "untyped", KX_REG_SZ, std::string("untyped\0", 8)},
        {"unknowntype", "u", "string", "u", KX_REG_SZ, std::string("u\0", 2)},
        {"expandsz", std::string("%HOME%\0", 7), "expandsz", "%HOME%", KX_REG_EXPAND_SZ, std::string("%HOME%\0", 7)},
        {"multisz", std::string("a\0b\0\0", 5), "multisz", std::string("a\0b\0", 4), KX_REG_MULTI_SZ,
         std::string("a\0b\0\0", 5)},
        {"dword", std::string("\x01\x02\x00\x00", 4), "dword", std::string("\x01\x02\x00\x00", 4), KX_REG_DWORD,
         std::string("\x01\x02\x00\x00", 4)},
        {"DwordLittleEndian", std::string("\x05\0\0\0", 4), "dword", std::string("\x05\0\0\0", 4), KX_REG_DWORD,
         std::string("\x05\0\0\0", 4)},
        {"dwordbigendian", std::string("\0\0\0\x05", 4), "dwordbigendian", std::string("\0\0\0\x05", 4),
         KX_REG_DWORD_BIG_ENDIAN, std::string("\0\0\0\x05", 4)},
        {"binary", std::string("\0\xff\0", 3), "binary", std::string("\0\xff\0", 3), KX_REG_BINARY,
         std::string("\0\xff\0", 3)},
        {"none", "n", "none", "n", KX_REG_NONE, "n"},
        {"link", "target", "link", "target", KX_REG_LINK, "target"},
        {"resourcelist", "rl", "resourcelist", "rl", KX_REG_RESOURCE_LIST, "rl"},
    };
    int index = 0;
    for (const Case &c : cases) {
        std::string name = "value" + std::to_string(index++);
        std::string path = std::string(kKey) + "\\" + name;
        // An old text is set before each call, so the empty result below proves that success
        // clears it.
        KXServicesResultSet("stale");
        ASSERT_TRUE(KXRegistrySet(path.c_str(), c.data, c.typeName)) << name;
        EXPECT_EQ(KXServicesResultGet(), "");
        std::string type = "unset";
        KXServicesResultSet("stale");
        EXPECT_EQ(Query(path, &type), c.readData) << name;
        EXPECT_EQ(type, c.readType) << name;
        EXPECT_EQ(KXServicesResultGet(), "");
        uint32_t storedType = 99;
        std::string stored;
        // Reads beneath the service layer, which would strip the terminator that this check is
        // about.
        ASSERT_EQ(KXRegistryStoreQueryValue("HKEY_CURRENT_USER", "Software\\KXTest", name.c_str(), &storedType, &stored),
                  0);
        EXPECT_EQ(storedType, c.storedType) << name;
        EXPECT_EQ(stored, c.stored) << name;
    }
}

// A string is copied and terminated before it is stored: the stored bytes
// are exactly the text and one NUL, whatever lies beyond the text.
TEST_F(RegistryTest, StringValueIsCopiedAndTerminated)
{
    std::string buffer = "abcdef";
    std::string text = buffer.substr(0, 3);
    ASSERT_TRUE(KXRegistrySet((std::string(kKey) + "\\s").c_str(), text, "string"));
    uint32_t type;
    std::string stored;
    ASSERT_EQ(KXRegistryStoreQueryValue("HKEY_CURRENT_USER", "Software\\KXTest", "s", &type, &stored), 0);
    EXPECT_EQ(stored, std::string("abc\0", 4));
}

TEST_F(RegistryTest, NamesMatchInAnyCaseAndKeepTheirCase)
{
    ASSERT_TRUE(KXRegistrySet("hkey_current_user\\Software\\MixedCase\\Colour", "red", "String"));
    EXPECT_EQ(Query("HKEY_CURRENT_USER\\SOFTWARE\\mixedcase\\COLOUR"), "red");
    // Another spelling reaches the same value and key. The listing below still gives "MixedCase",
    // so the spelling used at creation is kept.
    ASSERT_TRUE(KXRegistrySet("HKEY_CURRENT_USER\\software\\MIXEDCASE\\colour", "blue", nullptr));
    EXPECT_EQ(Query("HKEY_CURRENT_USER\\Software\\MixedCase\\Colour"), "blue") << "one value, not two";
    std::string value = "HKEY_CURRENT_USER\\Software";
    KXRegistryListKeys(&value);
    EXPECT_EQ(value, "MixedCase");
    // The machine root's views share one tree.
    ASSERT_TRUE(KXRegistrySet("HKEY_LOCAL_MACHINE_32\\Software\\V\\x", "1", nullptr));
    EXPECT_EQ(Query("HKEY_LOCAL_MACHINE_64\\Software\\V\\x"), "1");
    EXPECT_EQ(Query("HKEY_LOCAL_MACHINE\\Software\\V\\x"), "1");
    // Another root has a tree of its own, so the value is not found there.
    EXPECT_EQ(Query("HKEY_USERS\\Software\\V\\x"), "");
}

TEST_F(RegistryTest, Failures)
{
    struct QueryCase {
        // A path without a backslash has no key part. An unknown root and a missing key give the
        // same text, while a missing value in an existing key gives a different one.
        const char *path;
        const char *result;
    } queries[] = {
        {"nobackslash", "no key"},
        {"HKEY_NOWHERE\\Software\\x", "bad key"},
        {"HKEY_CURRENT_USER\\Missing\\Key\\x", "bad key"},
        {"HKEY_CURRENT_USER\\Software\\KXTest\\missing", "can't find key"},
    };
    // Creates the KXTest key, so that the last case of each table fails on the missing value and
    // not on a missing key.
    ASSERT_TRUE(KXRegistrySet((std::string(kKey) + "\\present").c_str(), "1", nullptr));
    for (const QueryCase &c : queries) {
        std::string type = "unset";
        EXPECT_EQ(Query(c.path, &type), "") << c.path;
        EXPECT_EQ(type, "unset") << c.path;
        EXPECT_EQ(KXServicesResultGet(), c.result) << c.path;
    }
    struct SetCase {
        // In the third case only a value name follows the root, with no key between them, and this
        // is refused. In the last one the empty data asks for a deletion, so the failure is that
        // of a delete.
        const char *path;
        const char *data;
        const char *result;
    } sets[] = {
        {"nobackslash", "x", "no key"},
        {"HKEY_NOWHERE\\a\\b", "x", "bad key"},
        {"HKEY_CURRENT_USER\\valueonly", "x", "bad key specified"},
        {"HKEY_CURRENT_USER\\Software\\KXTest\\missing", "", "can't delete value"},
    };
    for (const SetCase &c : sets) {
        // Cleared each time so that the text of the previous case cannot satisfy the check.
        KXServicesResultClear();
        EXPECT_FALSE(KXRegistrySet(c.path, c.data, nullptr)) << c.path;
        EXPECT_EQ(KXServicesResultGet(), c.result) << c.path;
    }
    std::string value = "HKEY_NOWHERE\\Software";
    KXRegistryListKeys(&value);
    EXPECT_EQ(value, "");
    EXPECT_EQ(KXServicesResultGet(), "bad key");
    value = "HKEY_CURRENT_USER\\Missing";
    KXRegistryListKeys(&value);
    EXPECT_EQ(KXServicesResultGet(), "bad key");
    EXPECT_FALSE(KXRegistryDeleteKey("nobackslash"));
    EXPECT_EQ(KXServicesResultGet(), "no key");
    EXPECT_FALSE(KXRegistryDeleteKey("HKEY_NOWHERE\\x"));
    EXPECT_EQ(KXServicesResultGet(), "bad key");
    // Reset first, so that the ENOENT below must come from this delete.
    KXErrnoSet(0);
    EXPECT_FALSE(KXRegistryDeleteKey("HKEY_CURRENT_USER\\Missing"));
    EXPECT_EQ(KXServicesResultGet(), "could not delete key");
    EXPECT_EQ(KXErrnoGet(), ENOENT);
}

TEST_F(RegistryTest, EmptyDataDeletesTheValue)
{
    std::string path = std::string(kKey) + "\\v";
    ASSERT_TRUE(KXRegistrySet(path.c_str(), "1", nullptr));
    // Empty data deletes the value instead of storing an empty one. Deleting it a second time
    // fails, since nothing is left to remove.
    EXPECT_TRUE(KXRegistrySet(path.c_str(), "", nullptr));
    EXPECT_EQ(Query(path), "");
    EXPECT_EQ(KXServicesResultGet(), "can't find key");
    EXPECT_FALSE(KXRegistrySet(path.c_str(), "", nullptr));
    EXPECT_EQ(KXServicesResultGet(), "can't delete value");
}

TEST_F(RegistryTest, ListAndDeleteTrees)
{
    // Only values are set; the keys on the way to them are created as needed, down to "deeper".
    for (const char *path : {"HKEY_CURRENT_USER\\Software\\Tree\\b\\deep\\deeper\\v", "HKEY_CURRENT_USER\\Software\\Tree\\a\\v",
                             "HKEY_CURRENT_USER\\Software\\Tree\\C\\v", "HKEY_CURRENT_USER\\Software\\Keep\\v"})
        ASSERT_TRUE(KXRegistrySet(path, "1", nullptr));
    std::string value = "HKEY_CURRENT_USER\\Software\\Tree";
    KXRegistryListKeys(&value);
    // Only direct subkeys are listed, sorted without regard to case: the keys were created as b,
    // a, C, and plain byte order would put C first.
    EXPECT_EQ(value, "a\nb\nC");
    value = "HKEY_CURRENT_USER";
    KXRegistryListKeys(&value);
    EXPECT_EQ(value, "Software") << "a root alone lists its keys";

    KXServicesResultSet("stale");
    // Removes the key with everything below it, unlike the store's single-key delete at the end of
    // this test, which refuses a key that still has subkeys.
    EXPECT_TRUE(KXRegistryDeleteKey("HKEY_CURRENT_USER\\Software\\Tree"));
    EXPECT_EQ(KXServicesResultGet(), "");
    value = "HKEY_CURRENT_USER\\Software";
    KXRegistryListKeys(&value);
    EXPECT_EQ(value, "Keep");
    EXPECT_EQ(KXRegistryStoreKeyExists("HKEY_CURRENT_USER", "Software\\Tree\\b\\deep"), ENOENT);
    // An empty key path means the root itself.
    EXPECT_NE(KXRegistryDeleteTree("HKEY_CURRENT_USER", ""), 0) << "a root is never deleted";
    EXPECT_EQ(KXRegistryStoreDeleteKey("HKEY_CURRENT_USER", "Software"), ENOTEMPTY);
}

// The store rewrites a root's file whole: after any number of changes the
// folder holds the tree and its lock file only, private to the user.
TEST_F(RegistryTest, StoreFilesAreRewrittenWhole)
{
    // Twenty changes mean twenty rewrites, so a temporary file left behind by one of them would
    // show up as an extra name.
    for (int i = 0; i < 20; i++)
        ASSERT_TRUE(KXRegistrySet((std::string(kKey) + "\\v" + std::to_string(i)).c_str(), "data", nullptr));
    std::vector<std::string> names = Names(m_folder + "/store");
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(names, (std::vector<std::string>{"HKEY_CURRENT_USER.lock", "HKEY_CURRENT_USER.tree"}));
    struct stat status;
    ASSERT_EQ(stat((m_folder + "/store").c_str(), &status), 0);
    // The mask drops the file type bits; 0700 gives access to the owner alone.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
}

// A damaged tree file is never silently replaced: reads and writes fail and
// the file stays as it was.
TEST_F(RegistryTest, DamagedStoreIsLeftAlone)
{
    ASSERT_TRUE(KXRegistrySet((std::string(kKey) + "\\v").c_str(), "1", nullptr));
    std::string tree = m_folder + "/store/HKEY_CURRENT_USER.tree";
    std::string bytes;
    {
        FILE *file = std::fopen(tree.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        // An int, because a char could not tell the byte 0xff from the end of the file.
        int c;
        while ((c = std::fgetc(file)) != EOF)
            bytes.push_back(char(c));
        std::fclose(file);
    }
    // Cut the file short, and separately claim a huge name length.
    for (int variant = 0; variant < 2; variant++) {
        // Both variants start from the intact bytes, so each kind of damage is tried alone.
        // Setting bytes 8 and 11 makes a four-byte number at offset 8 huge in either byte order.
        std::string damaged = variant == 0 ? bytes.substr(0, bytes.size() - 3) : bytes;
        if (variant == 1)
            damaged[8] = '\x7f', damaged[11] = '\x7f';
        FILE *file = std::fopen(tree.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(damaged.data(), 1, damaged.size(), file);
        std::fclose(file);
        // A write has to read the old tree before it can change it, so damage stops it before
        // anything is replaced.
        EXPECT_FALSE(KXRegistrySet((std::string(kKey) + "\\w").c_str(), "2", nullptr));
        EXPECT_EQ(KXServicesResultGet(), "can't create key");
        EXPECT_EQ(Query(std::string(kKey) + "\\v"), "");
        file = std::fopen(tree.c_str(), "rb");
        std::string after;
        int c;
        while ((c = std::fgetc(file)) != EOF)
            after.push_back(char(c));
        std::fclose(file);
        EXPECT_EQ(after, damaged);
    }
}

// Several writers at once (threads standing in for processes: each
// operation takes the file lock through its own descriptor) lose nothing.
TEST_F(RegistryTest, ConcurrentWritersLoseNothing)
{
    std::vector<std::thread> writers;
    // Four writers with 25 values each make 100 values in one tree file. A change reads the tree
    // and rewrites it whole, so the lock has to cover both steps; otherwise two writers could
    // start from the same tree and the later one would drop the other's value.
    for (int t = 0; t < 4; t++) {
        // The number is captured by value because the loop goes on changing it while the threads
        // run.
        writers.emplace_back([t] {
            for (int i = 0; i < 25; i++) {
                std::string path = std::string(kKey) + "\\t" + std::to_string(t) + "_" + std::to_string(i);
                EXPECT_EQ(KXRegistryStoreSetValue("HKEY_CURRENT_USER", "Software\\KXTest",
                                                  path.substr(path.find_last_of('\\') + 1).c_str(), KX_REG_BINARY,
                                                  "x", 1),
                          0);
            }
        });
    }
    // All writers must have finished before the count below means anything.
    for (std::thread &writer : writers)
        writer.join();
    for (int t = 0; t < 4; t++) {
        for (int i = 0; i < 25; i++) {
            uint32_t type;
            std::string data;
            std::string name = "t" + std::to_string(t) + "_" + std::to_string(i);
            EXPECT_EQ(KXRegistryStoreQueryValue("HKEY_CURRENT_USER", "Software\\KXTest", name.c_str(), &type, &data), 0)
                << name;
        }
    }
}

// A reader never waits for a writer: while another process holds the
// store's lock (a writer's lock lasts across its fsync), reads answer at
// once with the tree as last written whole.
TEST_F(RegistryTest, ReadersDoNotWaitForTheWritersLock)
{
    // This write also creates the lock file, which the open below expects to exist.
    ASSERT_TRUE(KXRegistrySet((std::string(kKey) + "\\held").c_str(), "before", nullptr));
    std::string lockPath = m_folder + "/store/HKEY_CURRENT_USER.lock";
    int fd = open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The lock belongs to this open of the file, so it conflicts with a lock taken through another
    // descriptor even within the same process. That lets the test play the other process.
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    // The async policy forces a thread of its own; a deferred call would not run until get and
    // could never be ready.
    std::future<std::string> read = std::async(std::launch::async, [this] {
        std::string value = Query(std::string(kKey) + "\\held");
        return value + "," + std::to_string(KXRegistryStoreKeyExists("HKEY_CURRENT_USER", "Software\\KXTest"));
    });
    // A reader that waited for the lock would still be waiting here.
    std::future_status status = read.wait_for(std::chrono::seconds(20));
    EXPECT_EQ(status, std::future_status::ready);
    // Released before get, so that a reader stuck on the lock could finish and the test would fail
    // instead of hanging.
    flock(fd, LOCK_UN);
    close(fd);
    // The value as last written, then 0 for a key that exists.
    EXPECT_EQ(read.get(), "before,0");
}

TEST_F(RegistryTest, WorkingValueForms)
{
    // A working value's text comes with a length, so the string is built from both.
    auto text = [](KXWorkValue &value) {
        KXStringRef t = value.GetText();
        return std::string(t.data, t.length);
    };
    KXWorkValue value;
    value.CopyText("abc", 3);
    // The working value brings the data in and carries the outcome back as "true" or "false", so
    // it has to be filled again before each use.
    KXRegistrySet((std::string(kKey) + "\\w").c_str(), value, "string");
    EXPECT_EQ(text(value), "true");
    value.CopyText("x", 1);
    KXRegistrySet("nobackslash", value, nullptr);
    EXPECT_EQ(text(value), "false");
    // The added 2 covers the backslash and the "w" after the key.
    value.CopyText((std::string(kKey) + "\\w").c_str(), uint32_t(std::strlen(kKey) + 2));
    std::string type;
    KXRegistryQuery(value, &type);
    EXPECT_EQ(text(value), "abc");
    EXPECT_EQ(type, "string");
    // The length is 17 for the root, 1 for the backslash and 8 for "Software".
    value.CopyText("HKEY_CURRENT_USER\\Software", 26);
    KXRegistryListKeys(value);
    EXPECT_EQ(text(value), "KXTest");
    KXRegistryDeleteKey("HKEY_CURRENT_USER\\Software", value);
    EXPECT_EQ(text(value), "true");
    // The first delete took the key and the KXTest key below it, so the same call now finds
    // nothing.
    KXRegistryDeleteKey("HKEY_CURRENT_USER\\Software", value);
    EXPECT_EQ(text(value), "false");
}

// Start-up takes the HTTP proxy from the settings the system keeps.
TEST_F(RegistryTest, ProxySettingAtStartUp)
{
    const std::string internet = "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\";
    const std::string navigator = "HKEY_CURRENT_USER\\Software\\Netscape\\Netscape Navigator\\Proxy Information\\";
    // The settings are read at this call, so each step below changes the registry first and then
    // runs it again.
    KXSystemServicesInit();
    EXPECT_STREQ(KXHttpProxyInitial(), "") << "no setting, no proxy";

    ASSERT_TRUE(KXRegistrySet((navigator + "HTTP_Proxy").c_str(), "old.example", nullptr));
    // Host and port are separate values here, and the port is rounded to a whole number: 8079.6
    // becomes 8080.
    ASSERT_TRUE(KXRegistrySet((navigator + "HTTP_ProxyPort").c_str(), "8079.6", nullptr));
    KXSystemServicesInit();
    EXPECT_STREQ(KXHttpProxyInitial(), "old.example:8080");

    // The four bytes are the number 1 with its lowest byte first. Once enabled, this setting wins
    // over the older one, and its text already includes the port.
    ASSERT_TRUE(KXRegistrySet((internet + "ProxyEnable").c_str(), std::string("\x01\0\0\0", 4), "dword"));
    ASSERT_TRUE(KXRegistrySet((internet + "ProxyServer").c_str(), "proxy.example:3128", nullptr));
    KXSystemServicesInit();
    EXPECT_STREQ(KXHttpProxyInitial(), "proxy.example:3128");

    // Enabled but empty: the older setting is not consulted.
    ASSERT_TRUE(KXRegistrySet((internet + "ProxyServer").c_str(), "", nullptr));
    KXSystemServicesInit();
    EXPECT_STREQ(KXHttpProxyInitial(), "");

    // Switched off: the older setting counts again.
    ASSERT_TRUE(KXRegistrySet((internet + "ProxyEnable").c_str(), std::string("\0\0\0\0", 4), "dword"));
    KXSystemServicesInit();
    EXPECT_STREQ(KXHttpProxyInitial(), "old.example:8080");
    EXPECT_STREQ(KXShellCommand(), "/bin/sh");
}

TEST(RegistryStoreFolderTest, DefaultFolderFollowsTheConfigurationFolder)
{
    KXRegistryStoreSetFolder(nullptr);
    const char *saved = getenv("XDG_CONFIG_HOME");
    // Copied, because the pointer from getenv may no longer be valid once setenv changes the
    // variable.
    std::string previous = saved != nullptr ? saved : "";
    setenv("XDG_CONFIG_HOME", "/some/config", 1);
    EXPECT_EQ(KXRegistryStoreFolder(), "/some/config/kxengine/registry");
    // A relative folder is ignored, and the path falls back to .config under the home folder.
    setenv("XDG_CONFIG_HOME", "relative", 1);
    const char *home = getenv("HOME");
    EXPECT_EQ(KXRegistryStoreFolder(), std::string(home != nullptr ? home : "") + "/.config/kxengine/registry");
    // A variable that was not set is removed again, since leaving it empty would not be the same
    // state for later tests.
    if (saved != nullptr)
        setenv("XDG_CONFIG_HOME", previous.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

} // namespace
