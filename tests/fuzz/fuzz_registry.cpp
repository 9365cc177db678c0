// Reads arbitrary bytes as the registry store's tree file of one root.
// Whatever the file holds, every operation answers 0 or an error number,
// never a crash, a read past the bytes or a leak; a tree that loads lists
// its keys, and after a change it is written back and lists the same keys
// again.
#include "platform/shim/shim_registry.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char kRoot[] = "HKEY_CURRENT_USER";
std::string s_tree;

void Check(bool condition)
{
    if (!condition)
        abort();
}

// The keys below key, depth first, at most budget calls deep and wide.
void ListAll(const std::string &key, int *budget, std::vector<std::string> *all)
{
    std::vector<std::string> names;
    if (--*budget < 0 || KXRegistryStoreListKeys(kRoot, key.c_str(), &names) != 0)
        return;
    for (const std::string &name : names) {
        std::string path = key.empty() ? name : key + "\\" + name;
        all->push_back(path);
        uint32_t type;
        std::string data;
        KXRegistryStoreQueryValue(kRoot, path.c_str(), "", &type, &data);
        ListAll(path, budget, all);
    }
}

bool WriteTree(const uint8_t *data, size_t size)
{
    FILE *file = std::fopen(s_tree.c_str(), "wb");
    if (file == nullptr)
        return false;
    bool written = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

std::string s_folder;

// Removes the private folder and what the store left in it.
void RemoveFolder()
{
    for (const char *suffix : {".tree", ".lock"})
        unlink((s_folder + "/" + kRoot + suffix).c_str());
    rmdir(s_folder.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // A private folder: in the temporary folder given (a test run gives
    // each test its own), else in memory where the system has that.
    const char *temporary = getenv("TMPDIR");
    std::string base = "/tmp";
    if (temporary != nullptr && temporary[0] == '/')
        base = temporary;
    else if (access("/dev/shm", W_OK) == 0)
        base = "/dev/shm";
    s_folder = base + "/kxfuzzregistry.XXXXXX";
    if (mkdtemp(&s_folder[0]) == nullptr)
        return 1;
    std::atexit(RemoveFolder);
    KXRegistryStoreSetFolder(s_folder.c_str());
    s_tree = s_folder + "/" + kRoot + ".tree";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 0x10000 || !WriteTree(data, size))
        return 0;
    int loaded = KXRegistryStoreKeyExists(kRoot, "");
    Check(loaded == 0 || loaded == EIO);
    std::vector<std::string> before;
    int budget = 200;
    ListAll("", &budget, &before);
    if (loaded != 0 || budget < 0)
        return 0;
    // A change writes the tree back; what it held reads the same.
    Check(KXRegistryStoreSetValue(kRoot, "KXFuzz", "v", 1, "x", 1) == 0);
    std::vector<std::string> after;
    budget = 200;
    ListAll("", &budget, &after);
    bool had = false;
    for (const std::string &key : before)
        had = had || (key.size() == 6 && std::equal(key.begin(), key.end(), "kxfuzz", [](char a, char b) {
                  return (a >= 'A' && a <= 'Z' ? char(a + 32) : a) == b;
              }));
    Check(budget < 0 || after.size() == before.size() + (had ? 0 : 1));
    uint32_t type = 0;
    std::string value;
    Check(KXRegistryStoreQueryValue(kRoot, "KXFuzz", "v", &type, &value) == 0 && type == 1 && value == "x");
    return 0;
}
