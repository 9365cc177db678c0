// The registry as a file-backed store: one tree of keys per root, each in
// its own file under the user's configuration folder
// ($XDG_CONFIG_HOME/kxengine/registry, or ~/.config/kxengine/registry).
// Key and value names compare without regard to case (A-Z) and keep the
// case they were created with; values are typed raw bytes.
//
// Every operation reads the root's file under a file lock; a change writes a
// whole new file (temporary file, fsync, rename) before the lock is let go,
// so readers and other processes see either the old tree or the new one.
// Results are 0 or a system error number (ENOENT for a missing key or
// value, ENOTEMPTY for a key that still has subkeys, EIO for a damaged file).
#ifndef KX_PLATFORM_SHIM_REGISTRY_H
#define KX_PLATFORM_SHIM_REGISTRY_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Points the store at another folder (tests); null returns to the default.
void KXRegistryStoreSetFolder(const char *folder);
std::string KXRegistryStoreFolder();

// Key paths separate their components with "\"; an empty path is the root.
int KXRegistryStoreKeyExists(const char *root, const char *key);
int KXRegistryStoreCreateKey(const char *root, const char *key);
int KXRegistryStoreQueryValue(const char *root, const char *key, const char *name, uint32_t *type,
                              std::string *data);
// Creates the key when needed and stores the value's bytes.
int KXRegistryStoreSetValue(const char *root, const char *key, const char *name, uint32_t type, const void *data,
                            size_t size);
int KXRegistryStoreDeleteValue(const char *root, const char *key, const char *name);
// The names of a key's subkeys, in order of their names.
int KXRegistryStoreListKeys(const char *root, const char *key, std::vector<std::string> *names);
// Deletes a key that has no subkeys (ENOTEMPTY otherwise); the root itself
// cannot be deleted (EINVAL).
int KXRegistryStoreDeleteKey(const char *root, const char *key);
// Whether the key could be deleted now: 0 when it exists and the store may
// be rewritten, ENOENT when it does not exist, EACCES when the store's
// folder is not writable, EINVAL for the root itself.
int KXRegistryStoreKeyDeletable(const char *root, const char *key);

#endif
