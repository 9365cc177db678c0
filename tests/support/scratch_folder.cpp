/*
 * Makes a scratch folder before a test and removes it afterwards, with small helpers to write,
 * read and list files. SetUp notes the old working folder before it enters the new one, and
 * TearDown goes back there before removing it. An empty m_folder means that none was made.
 */
#include "tests/support/scratch_folder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <unistd.h>
#include <vector>

namespace kxtest {

std::string ScratchFolderMake(const std::string &prefix)
{
    const char *temporary = std::getenv("TMPDIR");
    std::string folder = temporary != nullptr && temporary[0] == '/' ? temporary : "/tmp";
    // Trailing slashes go, so "/var/tmp//" becomes "/var/tmp"; the size test keeps a lone "/" from
    // becoming empty.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    std::string pattern = folder + "/" + prefix + "XXXXXX";
    // mkdtemp overwrites the six X's in place, so it needs a writable array with its own closing
    // zero.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    return mkdtemp(name.data()) != nullptr ? std::string(name.data()) : std::string();
}

void ScratchFolderRemove(const std::string &folder)
{
    // A single quote in the path would end the quoting of the shell command below, so such a
    // folder is left alone.
    if (folder.empty() || folder.find('\'') != std::string::npos)
        return;
    // Deleting entries needs write permission on their folder, hence chmod first; after ";" rm
    // runs even if chmod failed, and its status is the one checked.
    std::string command = "chmod -R u+w '" + folder + "'; rm -rf '" + folder + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

void ScratchFolderTest::SetUp()
{
    m_folder = ScratchFolderMake(m_prefix);
    ASSERT_FALSE(m_folder.empty());
    if (m_enter) {
        char previous[4096];
        ASSERT_EQ(getcwd(previous, sizeof previous), previous);
        m_previous = previous;
        ASSERT_EQ(chdir(m_folder.c_str()), 0);
    }
}

void ScratchFolderTest::TearDown()
{
    if (m_folder.empty())
        return;
    if (m_enter) {
        ASSERT_EQ(chdir(m_previous.c_str()), 0);
    }
    ScratchFolderRemove(m_folder);
}

void ScratchFolderTest::Put(const std::string &name, const std::string &bytes)
{
    FILE *file = std::fopen(name.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fclose(file);
}

std::string ScratchFolderTest::Get(const std::string &name)
{
    std::string bytes;
    FILE *file = std::fopen(name.c_str(), "rb");
    if (file == nullptr)
        return "<missing>";
    // An int keeps the byte 0xFF apart from EOF.
    int c;
    while ((c = std::fgetc(file)) != EOF)
        bytes.push_back(char(c));
    std::fclose(file);
    return bytes;
}

std::vector<std::string> ScratchFolderTest::Names(const std::string &folder)
{
    std::vector<std::string> names;
    DIR *dir = opendir(folder.c_str());
    EXPECT_NE(dir, nullptr) << folder;
    if (dir == nullptr)
        return names;
    while (struct dirent *entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(dir);
    // readdir promises no order.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace kxtest
