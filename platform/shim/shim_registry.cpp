/*
 * Keeps a registry of keys and typed values on disk, one binary tree file per root. A call loads
 * the whole tree into memory, walks the backslash-separated path and works on the key it finds;
 * nothing is cached between calls. Changes run through ChangeTree, which locks, loads, edits and
 * saves a complete new file, while queries run through ReadTree. The calls answer 0 or an errno
 * value, with ENOENT for a missing key or value. They share the folder setting, so it has to be
 * set before the first call that should use it.
 */
#include "platform/shim/shim_registry.h"

#include "platform/shim/shim_descriptor.h"
#include "platform/shim/shim_environment.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kMagic[4] = {'K', 'X', 'R', 'T'};
const uint32_t kVersion = 1;
// Keys nest at most this deep, as in the system's own registry.
const int kMaxDepth = 512;

std::string s_folder; // empty: the default under the configuration folder

// The data is raw bytes with their length, so it may hold NULs; the type is stored and handed back
// without being interpreted.
struct Value {
    std::string name;
    uint32_t type = 0;
    std::string data;
};

// A key owns its subkeys, so erasing one from its parent's vector frees the whole branch below it.
struct Key {
    std::string name;
    std::vector<Value> values;
    std::vector<std::unique_ptr<Key>> subkeys; // ordered by folded name
};

// Folds ASCII letters alone, whatever the locale; other bytes, such as those of UTF-8 text, must
// match exactly.
std::string Fold(const std::string &text)
{
    std::string folded = text;
    for (char &c : folded) {
        if (c >= 'A' && c <= 'Z')
            c = char(c + ('a' - 'A'));
    }
    return folded;
}

// Folding never changes a length, so names of different sizes are told apart before any copy is
// made.
bool SameName(const std::string &a, const std::string &b)
{
    return a.size() == b.size() && Fold(a) == Fold(b);
}

// The components of a key path; empty components are skipped.
std::vector<std::string> SplitKey(const char *key)
{
    // The path "\A\\B" gives "A" and "B". A null or empty path gives no parts, which Walk takes as
    // the root key itself.
    std::vector<std::string> parts;
    std::string text = key != nullptr ? key : "";
    size_t at = 0;
    while (at <= text.size()) {
        size_t slash = text.find('\\', at);
        if (slash == std::string::npos)
            slash = text.size();
        if (slash > at)
            parts.push_back(text.substr(at, slash - at));
        // After the last component this becomes size + 1, which ends the loop.
        at = slash + 1;
    }
    return parts;
}

Key *FindSubkey(Key *key, const std::string &name)
{
    for (auto &subkey : key->subkeys) {
        if (SameName(subkey->name, name))
            return subkey.get();
    }
    return nullptr;
}

// Inserts without looking for a duplicate, so the caller must have searched first, as Walk does.
// The returned pointer outlives later insertions, because the vector moves the owning pointers and
// not the keys.
Key *AddSubkey(Key *key, const std::string &name)
{
    auto subkey = std::make_unique<Key>();
    subkey->name = name;
    std::string folded = Fold(name);
    auto at = key->subkeys.begin();
    while (at != key->subkeys.end() && Fold((*at)->name) < folded)
        ++at;
    return key->subkeys.insert(at, std::move(subkey))->get();
}

// With create set the result is never null, as missing keys are added on the way down. Without it
// the tree is left untouched and the first missing part gives null.
Key *Walk(Key *root, const std::vector<std::string> &parts, bool create)
{
    Key *key = root;
    for (const std::string &part : parts) {
        Key *next = FindSubkey(key, part);
        if (next == nullptr) {
            if (!create)
                return nullptr;
            next = AddSubkey(key, part);
        }
        key = next;
    }
    return key;
}

// The result points into the vector itself, so adding or erasing a value of this key makes it
// stale.
Value *FindValue(Key *key, const std::string &name)
{
    for (Value &value : key->values) {
        if (SameName(value.name, name))
            return &value;
    }
    return nullptr;
}

// ---- the file ----------------------------------------------------------------

void PutU32(std::string *out, uint32_t value)
{
    // Lowest byte first, whatever the machine's own order: 258 is written as 02 01 00 00.
    for (int i = 0; i < 4; i++)
        out->push_back(char((value >> (8 * i)) & 0xFF));
}

void PutText(std::string *out, const std::string &text)
{
    PutU32(out, uint32_t(text.size()));
    out->append(text);
}

// Writes name, values, then subkeys, with a count before either list. ReadKey reads in this same
// order, so the two must change together, along with kVersion.
void PutKey(std::string *out, const Key &key)
{
    PutText(out, key.name);
    PutU32(out, uint32_t(key.values.size()));
    for (const Value &value : key.values) {
        PutText(out, value.name);
        PutU32(out, value.type);
        PutText(out, value.data);
    }
    PutU32(out, uint32_t(key.subkeys.size()));
    for (const auto &subkey : key.subkeys)
        PutKey(out, *subkey);
}

// Reads the serialised tree; every length is checked against what remains.
struct Reader {
    // A reference, not a copy: the string must outlive the reader. The position never passes the
    // end, which keeps the subtraction bytes.size() - at from wrapping round.
    const std::string &bytes;
    size_t at = 0;

    bool U32(uint32_t *value)
    {
        if (bytes.size() - at < 4)
            return false;
        uint32_t v = 0;
        for (int i = 0; i < 4; i++)
            v |= uint32_t(uint8_t(bytes[at + i])) << (8 * i);
        at += 4;
        *value = v;
        return true;
    }

    bool Text(std::string *text)
    {
        uint32_t length;
        if (!U32(&length) || bytes.size() - at < length)
            return false;
        text->assign(bytes, at, length);
        at += length;
        return true;
    }

    bool ReadKey(Key *key, int depth)
    {
        // The root is depth 0. The limit bounds the recursion, so a damaged file can't run the
        // stack out.
        if (depth > kMaxDepth || !Text(&key->name))
            return false;
        uint32_t count;
        // A value takes at least 12 bytes: two lengths and a type. With 120 bytes left a count
        // above 10 is refused before resize would allocate for it.
        if (!U32(&count) || count > (bytes.size() - at) / 12)
            return false;
        key->values.resize(count);
        for (Value &value : key->values) {
            if (!Text(&value.name) || !U32(&value.type) || !Text(&value.data))
                return false;
        }
        // A subkey also takes at least 12 bytes: its name length and its two counts.
        if (!U32(&count) || count > (bytes.size() - at) / 12)
            return false;
        for (uint32_t i = 0; i < count; i++) {
            auto subkey = std::make_unique<Key>();
            if (!ReadKey(subkey.get(), depth + 1))
                return false;
            key->subkeys.push_back(std::move(subkey));
        }
        return true;
    }
};

std::string Folder()
{
    if (!s_folder.empty())
        return s_folder;
    const char *config = KXEnvironmentGet("XDG_CONFIG_HOME");
    std::string base;
    // A relative XDG_CONFIG_HOME is passed over, since it would make the store depend on the
    // working directory.
    if (config != nullptr && config[0] == '/') {
        base = config;
    } else {
        const char *home = KXEnvironmentGet("HOME");
        base = std::string(home != nullptr ? home : "") + "/.config";
    }
    return base + "/kxengine/registry";
}

// A root's name is used as its file's name: only the known root names, which
// the caller has already checked, reach here.
std::string TreePath(const char *root)
{
    return Folder() + "/" + root + ".tree";
}

// Makes the folder and its parents, private to the user.
int MakeFolders(const std::string &folder)
{
    // Starts at 1 to step over a leading slash. "/a/b" makes "/a" at position 2 and "/a/b" at the
    // end; folders that exist already are fine.
    for (size_t at = 1; at <= folder.size(); at++) {
        if (at != folder.size() && folder[at] != '/')
            continue;
        std::string part = folder.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return errno;
    }
    return 0;
}

// Holds a root's lock file, exclusively, for the length of one change.
class TreeLock {
public:
    explicit TreeLock(const char *root)
    {
        // The lock has a file of its own because SaveTree replaces the tree file by rename: a lock
        // on that one would stay with the old file, and the next writer would lock the new one.
        std::string path = Folder() + "/" + root + ".lock";
        m_error = MakeFolders(Folder());
        if (m_error != 0)
            return;
        m_fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            m_error = errno;
            return;
        }
        // A signal can interrupt the wait, which is then taken up again. On other errors the
        // destructor still closes the descriptor.
        while (flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                m_error = errno;
                return;
            }
        }
    }
    ~TreeLock()
    {
        if (m_fd >= 0)
            close(m_fd); // lets the lock go
    }
    int Error() const { return m_error; }

private:
    int m_fd = -1;
    int m_error = 0;
};

// A root with no file yet loads as an empty tree with success, so the first change can create it.
// A file that doesn't parse gives EIO, and ChangeTree then stops before writing over it.
int LoadTree(const char *root, Key *tree)
{
    tree->name = root;
    int fd = open(TreePath(root).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? 0 : errno;
    std::string bytes;
    char buffer[65536];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            // Kept before close, which may set errno itself.
            int error = errno;
            close(fd);
            return error;
        }
        if (got == 0)
            break;
        bytes.append(buffer, size_t(got));
    }
    close(fd);
    Reader reader{bytes};
    uint32_t version;
    if (bytes.size() < 8 || std::memcmp(bytes.data(), kMagic, 4) != 0)
        return EIO;
    reader.at = 4;
    // Parsed into a tree of its own, so a file that fails halfway leaves the caller's without
    // partial contents. Bytes left over after the root key count as damage too.
    Key loaded;
    if (!reader.U32(&version) || version != kVersion || !reader.ReadKey(&loaded, 0) || reader.at != bytes.size())
        return EIO;
    // The name stays the one the caller asked for; the name stored in the file is dropped.
    tree->values = std::move(loaded.values);
    tree->subkeys = std::move(loaded.subkeys);
    return 0;
}

int SaveTree(const char *root, const Key &tree)
{
    std::string bytes(kMagic, 4);
    PutU32(&bytes, kVersion);
    PutKey(&bytes, tree);
    std::string folder = Folder();
    // The temporary file sits in the same folder as the tree, so the rename stays within one file
    // system and replaces the old file in one step.
    std::string pattern = TreePath(root) + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return errno;
    // The first error is the one reported, and a later step doesn't hide it. The data is synced
    // before the rename, so that a crash can't leave the tree's name on a file whose contents
    // never reached the disk.
    int error = 0;
    if (!KXDescriptorWriteAll(fd, bytes.data(), bytes.size()))
        error = errno;
    if (error == 0 && fsync(fd) != 0)
        error = errno;
    if (close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && rename(name.data(), TreePath(root).c_str()) != 0)
        error = errno;
    if (error != 0) {
        unlink(name.data());
        return error;
    }
    // Syncing the folder makes the rename itself last through a crash. Its failure isn't reported,
    // since the new tree is already in place.
    int folderfd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderfd >= 0) {
        fsync(folderfd);
        close(folderfd);
    }
    return 0;
}

// Loads the tree once its lock is taken: the lock's error, or the load's.
int LoadLocked(const TreeLock &lock, const char *root, Key *tree)
{
    if (lock.Error() != 0)
        return lock.Error();
    return LoadTree(root, tree);
}

// Runs a read of the tree. Readers take no lock: a writer replaces the file
// whole by renaming its new copy over it, so a reader sees the tree before
// or after a change, never a part of one, and never waits for a writer
// (whose lock is held across its fsync, which a busy disk can make long;
// start-up reads settings here).
template <typename Work> int ReadTree(const char *root, Work work)
{
    // The tree dies with this call, so the work must copy out what it wants to keep.
    Key tree;
    int error = LoadTree(root, &tree);
    if (error != 0)
        return error;
    return work(&tree);
}

// Runs a change of the tree under the exclusive lock and writes it back when
// the change succeeded and changed something.
template <typename Work> int ChangeTree(const char *root, Work work)
{
    // Taken before the load and held until after the save. If two writers loaded the same tree
    // first, the later save would lose the earlier change.
    TreeLock lock(root);
    Key tree;
    int error = LoadLocked(lock, root, &tree);
    if (error != 0)
        return error;
    bool changed = false;
    error = work(&tree, &changed);
    if (error != 0 || !changed)
        return error;
    return SaveTree(root, tree);
}

} // namespace

void KXRegistryStoreSetFolder(const char *folder)
{
    // Null or an empty string goes back to the default folder.
    s_folder = folder != nullptr ? folder : "";
}

std::string KXRegistryStoreFolder()
{
    return Folder();
}

int KXRegistryStoreKeyExists(const char *root, const char *key)
{
    return ReadTree(root, [&](Key *tree) { return Walk(tree, SplitKey(key), false) != nullptr ? 0 : ENOENT; });
}

int KXRegistryStoreCreateKey(const char *root, const char *key)
{
    return ChangeTree(root, [&](Key *tree, bool *changed) {
        std::vector<std::string> parts = SplitKey(key);
        // 512 parts put the last key at depth 512, which ReadKey still accepts. One more would be
        // saved, but the whole file would then fail to load.
        if (int(parts.size()) > kMaxDepth)
            return EINVAL;
        // Looks without creating first, so a key that exists already costs no rewrite of the file.
        if (Walk(tree, parts, false) == nullptr) {
            Walk(tree, parts, true);
            *changed = true;
        }
        return 0;
    });
}

int KXRegistryStoreQueryValue(const char *root, const char *key, const char *name, uint32_t *type,
                              std::string *data)
{
    // The outputs are written on success alone. A null name means the value whose name is empty.
    return ReadTree(root, [&](Key *tree) {
        Key *found = Walk(tree, SplitKey(key), false);
        if (found == nullptr)
            return ENOENT;
        Value *value = FindValue(found, name != nullptr ? name : "");
        if (value == nullptr)
            return ENOENT;
        *type = value->type;
        *data = value->data;
        return 0;
    });
}

int KXRegistryStoreSetValue(const char *root, const char *key, const char *name, uint32_t type, const void *data,
                            size_t size)
{
    // PutText stores lengths in 32 bits, so a larger size would be cut.
    if (size > UINT32_MAX)
        return EINVAL;
    return ChangeTree(root, [&](Key *tree, bool *changed) {
        std::vector<std::string> parts = SplitKey(key);
        if (int(parts.size()) > kMaxDepth)
            return EINVAL;
        // Missing keys along the path are created, so no KXRegistryStoreCreateKey call is needed
        // before this.
        Key *found = Walk(tree, parts, true);
        std::string valuename = name != nullptr ? name : "";
        Value *value = FindValue(found, valuename);
        if (value == nullptr) {
            found->values.push_back(Value());
            value = &found->values.back();
            value->name = valuename;
        }
        // An existing value keeps the spelling of its name from when it was first set; its type
        // and data are replaced.
        value->type = type;
        value->data.assign(static_cast<const char *>(data), size);
        *changed = true;
        return 0;
    });
}

int KXRegistryStoreDeleteValue(const char *root, const char *key, const char *name)
{
    return ChangeTree(root, [&](Key *tree, bool *changed) {
        Key *found = Walk(tree, SplitKey(key), false);
        if (found == nullptr)
            return ENOENT;
        std::string valuename = name != nullptr ? name : "";
        for (auto at = found->values.begin(); at != found->values.end(); ++at) {
            if (SameName(at->name, valuename)) {
                found->values.erase(at);
                *changed = true;
                // Returns at once, as the erase has made the iterator invalid.
                return 0;
            }
        }
        return ENOENT;
    });
}

int KXRegistryStoreListKeys(const char *root, const char *key, std::vector<std::string> *names)
{
    // Cleared before the load, so a failed call leaves an empty list and not old names. Names come
    // in folded order.
    names->clear();
    return ReadTree(root, [&](Key *tree) {
        Key *found = Walk(tree, SplitKey(key), false);
        if (found == nullptr)
            return ENOENT;
        for (const auto &subkey : found->subkeys)
            names->push_back(subkey->name);
        return 0;
    });
}

int KXRegistryStoreDeleteKey(const char *root, const char *key)
{
    std::vector<std::string> parts = SplitKey(key);
    // An empty path names the root, which has no parent to be removed from.
    if (parts.empty())
        return EINVAL;
    return ChangeTree(root, [&](Key *tree, bool *changed) {
        std::vector<std::string> parentparts(parts.begin(), parts.end() - 1);
        Key *parent = Walk(tree, parentparts, false);
        if (parent == nullptr)
            return ENOENT;
        for (auto at = parent->subkeys.begin(); at != parent->subkeys.end(); ++at) {
            if (SameName((*at)->name, parts.back())) {
                // A key with subkeys is refused, so a branch has to be deleted from its leaves
                // upwards. The key's own values go with it.
                if (!(*at)->subkeys.empty())
                    return ENOTEMPTY;
                parent->subkeys.erase(at);
                *changed = true;
                return 0;
            }
        }
        return ENOENT;
    });
}

int KXRegistryStoreKeyDeletable(const char *root, const char *key)
{
    if (SplitKey(key).empty())
        return EINVAL;
    int found = KXRegistryStoreKeyExists(root, key);
    if (found != 0)
        return found;
    // Deleting rewrites the tree through a new file and a rename, so what counts is write and
    // search permission on the folder, not on the tree file. Subkeys aren't looked at here;
    // KXRegistryStoreDeleteKey can still answer ENOTEMPTY.
    return access(Folder().c_str(), W_OK | X_OK) == 0 ? 0 : EACCES;
}
