/*
 * Reads, writes, lists and deletes registry entries held in the shim's store, addressed by paths
 * such as "HKEY_CURRENT_USER\Software\Name". An operation splits its path into a root's tree and
 * the key below it, calls the store, where 0 means success, and reports through the services
 * result: cleared when it worked, a short message when it did not. The versions over strings and
 * plain paths do the work; the overloads at the end only carry text or a success flag in and out
 * of a working value.
 */
#include "services/svc_registry.h"

#include "platform/shim/shim_registry.h"
#include "services/svc_result.h"
#include "services/svc_system.h"
#include "script/scr_workvalue.h"

#include <cerrno>
#include <strings.h>
#include <vector>

namespace {

// Root names and the tree each reaches; the 32- and 64-bit views of the
// machine root share one tree here.
const struct {
    const char *name;
    const char *tree;
} kRoots[] = {
    {"HKEY_CLASSES_ROOT", "HKEY_CLASSES_ROOT"},
    {"HKEY_CURRENT_USER", "HKEY_CURRENT_USER"},
    {"HKEY_LOCAL_MACHINE", "HKEY_LOCAL_MACHINE"},
    {"HKEY_LOCAL_MACHINE_32", "HKEY_LOCAL_MACHINE"},
    {"HKEY_LOCAL_MACHINE_64", "HKEY_LOCAL_MACHINE"},
    {"HKEY_USERS", "HKEY_USERS"},
    {"HKEY_PERFORMANCE_DATA", "HKEY_PERFORMANCE_DATA"},
    {"HKEY_CURRENT_CONFIG", "HKEY_CURRENT_CONFIG"},
    {"HKEY_DYN_DATA", "HKEY_DYN_DATA"},
};

// Searched in both directions, so the order counts: where two names share a type, the first is the
// one given back. A stored KX_REG_DWORD reads as "dword" and KX_REG_SZ as "string", while
// "dwordlittleendian" and "sz" are only accepted as input.
const struct {
    const char *name;
    uint32_t type;
} kTypes[] = {
    {"binary", KX_REG_BINARY},
    {"dword", KX_REG_DWORD},
    {"dwordlittleendian", KX_REG_DWORD},
    {"dwordbigendian", KX_REG_DWORD_BIG_ENDIAN},
    {"expandsz", KX_REG_EXPAND_SZ},
    {"link", KX_REG_LINK},
    {"multisz", KX_REG_MULTI_SZ},
    {"none", KX_REG_NONE},
    {"resourcelist", KX_REG_RESOURCE_LIST},
    {"string", KX_REG_SZ},
    {"sz", KX_REG_SZ},
};

// Splits a key "ROOT\path" into the tree of its root (null for an unknown
// root) and the path below it ("" for the root itself).
const char *KeyRootSplit(const std::string &key, std::string *keypath)
{
    // "HKEY_USERS\A\B" gives the root "HKEY_USERS" and the path "A\B". Without a backslash,
    // substr(0, npos) takes the whole key as the root name.
    size_t first = key.find('\\');
    *keypath = first == std::string::npos ? "" : key.substr(first + 1);
    return KXRegistryRootLookup(key.substr(0, first).c_str());
}

// The same for a path that must go below its root: false, with "no key"
// when it has no "\" or "bad key" for an unknown root.
bool KeyRootSplitStrict(const char *path, const char **root, std::string *rest)
{
    std::string text = path != nullptr ? path : "";
    // Tested before the split, because KeyRootSplit accepts a bare root and would give it an empty
    // path.
    if (text.find('\\') == std::string::npos) {
        KXServicesResultSet("no key");
        return false;
    }
    *root = KeyRootSplit(text, rest);
    if (*root == nullptr) {
        KXServicesResultSet("bad key");
        return false;
    }
    return true;
}

} // namespace

const char *KXRegistryRootLookup(const char *name)
{
    if (name == nullptr)
        return nullptr;
    for (const auto &root : kRoots) {
        if (strcasecmp(root.name, name) == 0)
            return root.tree;
    }
    return nullptr;
}

bool KXRegistryTypeFromName(const char *name, uint32_t *type)
{
    if (name == nullptr)
        return false;
    for (const auto &entry : kTypes) {
        if (strcasecmp(entry.name, name) == 0) {
            *type = entry.type;
            return true;
        }
    }
    return false;
}

const char *KXRegistryTypeName(uint32_t type)
{
    for (const auto &entry : kTypes) {
        if (entry.type == type)
            return entry.name;
    }
    return nullptr;
}

// The string is both input and output: it arrives as the path and leaves as the data, or empty on
// failure. The text after the last backslash is the value name, so "HKEY_USERS\A\B" reads value
// "B" of key "A".
void KXRegistryQuery(std::string *value, std::string *type)
{
    std::string path = *value;
    value->clear();
    size_t last = path.find_last_of('\\');
    if (last == std::string::npos) {
        KXServicesResultSet("no key");
        return;
    }
    std::string valuename = path.substr(last + 1);
    std::string keypath;
    const char *root = KeyRootSplit(path.substr(0, last), &keypath);
    // The root is tested first, so the store is never asked about a null tree.
    if (root == nullptr || KXRegistryStoreKeyExists(root, keypath.c_str()) != 0) {
        KXServicesResultSet("bad key");
        return;
    }
    uint32_t valuetype = 0;
    std::string data;
    int error = KXRegistryStoreQueryValue(root, keypath.c_str(), valuename.c_str(), &valuetype, &data);
    if (error != 0) {
        KXErrnoSet(error);
        KXServicesResultSet("can't find key");
        return;
    }
    // Text types lose their trailing NULs, so "abc\0" reads as "abc". A multi-string that ended in
    // NUL gets exactly one back, which keeps its last string terminated: "a\0b\0\0" becomes
    // "a\0b\0". Other types keep every byte, since a zero there is data.
    if (valuetype == KX_REG_SZ || valuetype == KX_REG_EXPAND_SZ || valuetype == KX_REG_MULTI_SZ) {
        bool hadnul = !data.empty() && data.back() == '\0';
        while (!data.empty() && data.back() == '\0')
            data.pop_back();
        if (valuetype == KX_REG_MULTI_SZ && hadnul)
            data.push_back('\0');
    }
    value->swap(data);
    // A type number that has no name leaves *type as the caller set it, and the query still
    // succeeds.
    const char *name = KXRegistryTypeName(valuetype);
    if (type != nullptr && name != nullptr)
        *type = name;
    KXServicesResultClear();
}

// Writes a value, or deletes it when the data is empty. The key is created first in both cases.
bool KXRegistrySet(const char *path, const std::string &data, const char *type)
{
    const char *root;
    std::string rest;
    if (!KeyRootSplitStrict(path, &root, &rest))
        return false;
    // The root is already gone from rest, so a path needs a second backslash: "HKEY_USERS\A\B"
    // gives key "A" and value "B", while "HKEY_USERS\B" is refused here.
    size_t last = rest.find_last_of('\\');
    if (last == std::string::npos) {
        KXServicesResultSet("bad key specified");
        return false;
    }
    std::string keypath = rest.substr(0, last);
    std::string valuename = rest.substr(last + 1);
    int error = KXRegistryStoreCreateKey(root, keypath.c_str());
    if (error != 0) {
        KXErrnoSet(error);
        KXServicesResultSet("can't create key");
        return false;
    }
    if (!data.empty()) {
        uint32_t valuetype = KX_REG_SZ;
        // A null or unknown type name leaves valuetype untouched, so the value is stored as a
        // plain string.
        KXRegistryTypeFromName(type, &valuetype);
        // A string is stored with its terminating NUL: the data is copied
        // and terminated here, never read beyond its own length.
        std::string stored = data;
        if (valuetype == KX_REG_SZ)
            stored.push_back('\0');
        error = KXRegistryStoreSetValue(root, keypath.c_str(), valuename.c_str(), valuetype, stored.data(),
                                        stored.size());
        if (error != 0) {
            KXErrnoSet(error);
            KXServicesResultSet("can't set value");
            return false;
        }
    } else {
        error = KXRegistryStoreDeleteValue(root, keypath.c_str(), valuename.c_str());
        if (error != 0) {
            KXErrnoSet(error);
            KXServicesResultSet("can't delete value");
            return false;
        }
    }
    KXServicesResultClear();
    return true;
}

// Replaces the path in the string with the names of its direct subkeys, separated by newlines with
// none at the end. A bare root is accepted; on failure the string is left empty.
void KXRegistryListKeys(std::string *value)
{
    std::string path = *value;
    value->clear();
    std::string keypath;
    const char *root = KeyRootSplit(path, &keypath);
    std::vector<std::string> names;
    if (root == nullptr || KXRegistryStoreListKeys(root, keypath.c_str(), &names) != 0) {
        KXServicesResultSet("bad key");
        return;
    }
    for (size_t i = 0; i < names.size(); i++) {
        if (i > 0)
            value->push_back('\n');
        *value += names[i];
    }
    KXServicesResultClear();
}

bool KXRegistryDeleteKey(const char *path)
{
    const char *root;
    std::string rest;
    if (!KeyRootSplitStrict(path, &root, &rest))
        return false;
    int error = KXRegistryDeleteTree(root, rest.c_str());
    if (error != 0) {
        KXErrnoSet(error);
        KXServicesResultSet("could not delete key");
        return false;
    }
    KXServicesResultClear();
    return true;
}

// Deletes a key with everything below it, children before their parent. It returns the first error
// and stops there, so subkeys already removed stay removed.
int KXRegistryDeleteTree(const char *root, const char *keypath)
{
    // An empty path would mean the root itself, which is refused; a path such as "HKEY_USERS\"
    // ends here.
    if (keypath == nullptr || keypath[0] == '\0')
        return EINVAL;
    int error = KXRegistryStoreKeyExists(root, keypath);
    if (error != 0)
        return error;
    // The list is fetched afresh on each pass because deleting the first child makes the previous
    // list stale. The loop ends when no child remains.
    for (;;) {
        std::vector<std::string> names;
        error = KXRegistryStoreListKeys(root, keypath, &names);
        if (error != 0)
            return error;
        if (names.empty())
            break;
        std::string child = std::string(keypath) + "\\" + names.front();
        error = KXRegistryDeleteTree(root, child.c_str());
        if (error != 0)
            return error;
    }
    return KXRegistryStoreDeleteKey(root, keypath);
}

// ---- over working values -----------------------------------------------------------

void KXRegistryQuery(KXWorkValue &value, std::string *type)
{
    std::string text = KXServicesValueText(value);
    KXRegistryQuery(&text, type);
    KXServicesValueSet(value, text);
}

// The value supplies the data to store and is then overwritten with the success flag.
void KXRegistrySet(const char *path, KXWorkValue &value, const char *type)
{
    bool ok = KXRegistrySet(path, KXServicesValueText(value), type);
    value.SetBoolean(ok);
}

void KXRegistryListKeys(KXWorkValue &value)
{
    std::string text = KXServicesValueText(value);
    KXRegistryListKeys(&text);
    KXServicesValueSet(value, text);
}

void KXRegistryDeleteKey(const char *path, KXWorkValue &value)
{
    value.SetBoolean(KXRegistryDeleteKey(path));
}
