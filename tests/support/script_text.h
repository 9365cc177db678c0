// Test-side shorthands between C strings and the script core's string
// references.
#ifndef KX_TESTS_SUPPORT_SCRIPT_TEXT_H
#define KX_TESTS_SUPPORT_SCRIPT_TEXT_H

#include "foundation/fnd_memory.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace kxtest {

// A C string as a string reference.
inline KXStringRef Ref(const char *s)
{
    return KXStringRef(s, uint32_t(std::strlen(s)));
}

// The text of anything that shows one through GetText(): working values,
// variable values, error lists.
template <typename Holder> std::string Str(Holder &holder)
{
    KXStringRef t = holder.GetText();
    return std::string(t.data, t.length);
}

}  // namespace kxtest

#endif
