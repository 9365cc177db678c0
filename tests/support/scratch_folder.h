// Test-side scratch folders: each test runs in a folder of its own, made
// fresh in the temporary folder ($TMPDIR, else /tmp) and removed with all it holds afterwards, and reads and
// writes whole files there.
#ifndef KX_TESTS_SUPPORT_SCRATCH_FOLDER_H
#define KX_TESTS_SUPPORT_SCRATCH_FOLDER_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kxtest {

// A new empty folder <temporary folder>/<prefix>XXXXXX, or "" when none
// can be made: the folder the test run gives each test, so that nothing
// is left outside it.
std::string ScratchFolderMake(const std::string &prefix);
// Removes a folder and all it holds, read-only parts too.
void ScratchFolderRemove(const std::string &folder);

// A fixture whose tests each get a new folder <prefix>XXXXXX in
// m_folder. With enter, the folder is also the working folder while the
// test runs. Fixtures that add their own set-up call these first and their
// own tear-down before the base's.
class ScratchFolderTest : public ::testing::Test {
protected:
    ScratchFolderTest(const char *prefix, bool enter) : m_prefix(prefix), m_enter(enter) {}
    void SetUp() override;
    // Leaves the folder and removes it, write permission restored first so
    // that what a test made read-only goes too.
    void TearDown() override;

    // Writes a file whole.
    static void Put(const std::string &name, const std::string &bytes);
    // A file's bytes, or "<missing>" when it cannot be opened.
    static std::string Get(const std::string &name);
    // The names in a folder, "." and ".." left out, in byte order; a
    // folder that cannot be listed fails the test.
    static std::vector<std::string> Names(const std::string &folder);

    std::string m_folder;

private:
    std::string m_prefix;
    bool m_enter;
    std::string m_previous;
};

}  // namespace kxtest

#endif
