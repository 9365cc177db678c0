// URLs as containers, and loading dynamic libraries. The engine reads and
// writes "file:" (text mode) and "binfile:" (binary mode) URLs itself,
// answers "not supported" for "resfile:", and hands every other URL to the
// running script through the "getURL" and "putURL" messages, so that the
// project's own handlers decide what a network URL means.
#ifndef KX_SERVICES_URLACCESS_H
#define KX_SERVICES_URLACCESS_H

#include "foundation/fnd_memory.h"

#include <cstddef>

class KXWorkValue;

// The value holds the URL on entry and its content on return (empty on
// failure, with the reason in the result). False on failure.
bool KXURLGet(KXWorkValue &value);
// Writes the data to the URL the first value holds. False on failure.
bool KXURLPut(KXWorkValue &url, KXWorkValue &data);
// Whether the engine reads and writes the URL itself ("file:", "binfile:"
// and "resfile:"), reporting its failures through the result only.
bool KXURLIsLocal(const KXStringRef &url);

// A library by name: a name the home object maps to a path is loaded from
// that path instead; a path that begins with "/" is loaded as it is, and
// any other only from the engine's own folder, never through the current
// folder or the system's search path. Null when it cannot be loaded.
// Unloading and symbol lookup are KXLibraryFree and KXLibraryGetSymbol.
void *KXLibraryLoad(const char *name);

// Fills the buffer with n cryptographically random bytes.
bool KXRandomBytes(void *buffer, size_t n);

#endif
