// Registry entries as scripts name them: a root name, a backslash, the key
// path and, for values, a backslash and the value name
// ("HKEY_CURRENT_USER\Software\Example\Colour"). Values travel as raw bytes
// with a type name; no conversion between numbers and text takes place.
// Every failure puts an English message into the result ("no key",
// "bad key", "bad key specified", "can't find key", "can't create key",
// "can't set value", "can't delete value", "could not delete key"); success
// clears it.
#ifndef KX_SERVICES_REGISTRY_H
#define KX_SERVICES_REGISTRY_H

#include <cstdint>
#include <string>

class KXWorkValue;

// Value types.
enum : uint32_t {
    KX_REG_NONE = 0,
    KX_REG_SZ = 1,
    KX_REG_EXPAND_SZ = 2,
    KX_REG_BINARY = 3,
    KX_REG_DWORD = 4,
    KX_REG_DWORD_BIG_ENDIAN = 5,
    KX_REG_LINK = 6,
    KX_REG_MULTI_SZ = 7,
    KX_REG_RESOURCE_LIST = 8,
};

// The value holds the entry path on entry and the data on return; the type
// name is reported through typename when it is not null.
void KXRegistryQuery(std::string *value, std::string *type);
// Stores the data under the entry (string type unless a type name matches);
// empty data deletes the value. True on success.
bool KXRegistrySet(const char *path, const std::string &data, const char *type);
// The value holds a key path on entry and its subkey names, one per line, on
// return.
void KXRegistryListKeys(std::string *value);
// Deletes a key with everything below it.
bool KXRegistryDeleteKey(const char *path);
// Deletes a key of a root and all its subkeys; 0 or a system error number.
int KXRegistryDeleteTree(const char *root, const char *keypath);

// The same operations over the interpreter's working value, as the
// registry functions call them; set and delete leave true or false in it.
void KXRegistryQuery(KXWorkValue &value, std::string *type);
void KXRegistrySet(const char *path, KXWorkValue &value, const char *type);
void KXRegistryListKeys(KXWorkValue &value);
void KXRegistryDeleteKey(const char *path, KXWorkValue &value);

// The canonical root of a root name (any case), or null when unknown.
const char *KXRegistryRootLookup(const char *name);
// The type number of a type name (any case); false when unknown.
bool KXRegistryTypeFromName(const char *name, uint32_t *type);
// The first type name of a type number, or null.
const char *KXRegistryTypeName(uint32_t type);

#endif
