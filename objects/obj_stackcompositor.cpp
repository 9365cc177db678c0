// The compositor settings of a stack. The engine draws each stack whole
// into its window and keeps no tile cache: the settings are checked as
// given, and every compositor type but none is a type this platform
// cannot use.
#include "objects/obj_stack.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_number.h"
#include "objects/obj_properties.h"

#include <cstring>

namespace {

enum : uint16_t {
    KXerrorcompositornumber = 354,
    KXerrorcompositortilesize = 744,
    KXerrorcompositortype = 745,
    KXerrorcompositorunavailable = 746,
};

// The compositor type a name asks for; false for a name that is none.
bool KXCompositorTypeParse(const KXStringRef &text, uint32_t *type)
{
    static const struct {
        const char *name;
        uint32_t type;
    } kTypes[] = {
        {"", 0}, {"none", 0}, {"software", 1}, {"coregraphics", 2},
        // "opengl" asks for the dynamic form when it can be had, which it
        // never can here.
        {"opengl", 3}, {"static opengl", 3}, {"dynamic opengl", 4},
    };
    for (const auto &known : kTypes) {
        if (text.EqualsNoCase(KXStringRef(known.name, uint32_t(strlen(known.name))))) {
            *type = known.type;
            return true;
        }
    }
    return false;
}

// Whether this platform draws through a compositor of that type.
bool KXCompositorTypeAvailable(uint32_t type)
{
    return type == 0;
}

}  // namespace

int KXStack::SetCompositorProp(uint32_t property, const KXStringRef &text)
{
    switch (property) {
    case KXpropertycompositortype: {
        uint32_t type;
        if (!KXCompositorTypeParse(text, &type))
            return KXPropertyFail(KXerrorcompositortype, text) ? 1 : 0;
        if (!KXCompositorTypeAvailable(type))
            return KXPropertyFail(KXerrorcompositorunavailable, text) ? 1 : 0;
        return 1;
    }
    case KXpropertycompositorcachelimit: {
        uint32_t limit;
        if (!KXPropertyWholeUnsigned(text, 0xFFFFFFFFu, &limit))
            return KXPropertyFail(KXerrorcompositornumber, text) ? 1 : 0;
        // Without a tile cache there is no limit to keep.
        return 1;
    }
    case KXpropertycompositortilesize: {
        uint32_t size;
        if (!KXPropertyWholeUnsigned(text, 0xFFFFFFFFu, &size))
            return KXPropertyFail(KXerrorcompositornumber, text) ? 1 : 0;
        if (size < 16 || size > 256 || (size & (size - 1)) != 0)
            return KXPropertyFail(KXerrorcompositortilesize, text) ? 1 : 0;
        return 1;
    }
    default: {
        // acceleratedRendering: asking for it finds no compositor type
        // this platform can use, so the stack goes on without a cache.
        bool on;
        if (!KXTextToBool(text, &on))
            return KXPropertyFail(KXerrorpropertyflag, text) ? 1 : 0;
        return 1;
    }
    }
}
