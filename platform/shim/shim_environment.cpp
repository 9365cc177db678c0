/*
 * Reads, changes and copies the process environment through the C library. The calls that take a
 * name check it first, and a bad one gives false or null without reaching the library. The
 * snapshot owns its strings, so it must go back through its own release function.
 */
#include "platform/shim/shim_environment.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/fnd_memory.h"

extern char **environ;

bool KXEnvironmentNameIsValid(const char *name)
{
    return name != nullptr && name[0] != '\0' && std::strchr(name, '=') == nullptr;
}

bool KXEnvironmentSet(const char *name, const char *value)
{
    if (!KXEnvironmentNameIsValid(name))
        return false;
    // A null value stores an empty string; it does not remove the variable.
    return setenv(name, value != nullptr ? value : "", 1) == 0;
}

bool KXEnvironmentUnset(const char *name)
{
    if (!KXEnvironmentNameIsValid(name))
        return false;
    return unsetenv(name) == 0;
}

const char *KXEnvironmentGet(const char *name)
{
    if (!KXEnvironmentNameIsValid(name))
        return nullptr;
    return getenv(name);
}

char **KXEnvironmentStringsGet()
{
    size_t count = 0;
    while (environ != nullptr && environ[count] != nullptr)
        count++;
    char **strings = new (std::nothrow) char *[count + 1];
    if (strings == nullptr)
        return nullptr;
    for (size_t i = 0; i < count; i++) {
        strings[i] = KXCStringDuplicate(environ[i]);
        if (strings[i] == nullptr) {
            // The null just stored at i ends the array, so exactly the i copies made are freed.
            KXEnvironmentStringsFree(strings);
            return nullptr;
        }
    }
    strings[count] = nullptr;
    return strings;
}

void KXEnvironmentStringsFree(char **strings)
{
    if (strings == nullptr)
        return;
    for (size_t i = 0; strings[i] != nullptr; i++)
        delete[] strings[i];
    delete[] strings;
}
