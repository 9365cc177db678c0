// The process environment, in place of the system's environment-block calls.
#ifndef KX_PLATFORM_SHIM_ENVIRONMENT_H
#define KX_PLATFORM_SHIM_ENVIRONMENT_H

#include <cstdint>

// Whether a text may name an environment variable: non-empty, no "=".
bool KXEnvironmentNameIsValid(const char *name);
// Sets or replaces a variable; false for an invalid name or a failed update.
bool KXEnvironmentSet(const char *name, const char *value);
// Removes a variable; false for an invalid name.
bool KXEnvironmentUnset(const char *name);
// The value of a variable, or null. Valid until the environment changes.
const char *KXEnvironmentGet(const char *name);

// A snapshot of the environment as "NAME=value" heap strings, ended by a
// null entry; release with KXEnvironmentStringsFree. Null when memory runs
// out.
char **KXEnvironmentStringsGet();
void KXEnvironmentStringsFree(char **strings);

#endif
