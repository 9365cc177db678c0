// Custom property sets: named groups of script-defined properties that
// every object can carry. The object's propertySets field points to the
// first node of a singly linked list; the first node is the current set.
// The default set has the empty name. The operations on an object's sets
// are members of KXObject (declared with it, defined in obj_propset.cpp).
#ifndef KX_OBJECTS_PROPSET_H
#define KX_OBJECTS_PROPSET_H

#include "foundation/fnd_names.h"
#include "script/scr_variablevalue.h"

#include <cstdint>

// Tag byte in front of each named set in a stored object.
const uint8_t KXpropertysettag = 24;

// The most sets a stored object's nested-array record may index: a reader
// appends sets up to the index, so a hostile index must not make millions.
const uint32_t KXpropertysetmaximum = 65535;

class KXCustomPropertySet {
public:
    KXCustomPropertySet *next = nullptr;
    KXName *name = nullptr;  // one reference; the empty name for the default set
    KXVariableValue value;   // undefined, or the array of the set's properties

    KXCustomPropertySet() = default;
    ~KXCustomPropertySet();
    KXCustomPropertySet(const KXCustomPropertySet &) = delete;
    KXCustomPropertySet &operator=(const KXCustomPropertySet &) = delete;

    bool IsDefault() const;

    // A copy of the list from source on (names retained, values deep
    // copies), or null for an empty list; false when memory runs out, with
    // nothing left allocated.
    static bool CopyList(const KXCustomPropertySet *source, KXCustomPropertySet **copy);
    // Frees the list from first on.
    static void FreeList(KXCustomPropertySet *first);
};

// A new, unlinked set holding a reference to the name and an undefined
// value; null when memory runs out.
KXCustomPropertySet *KXCustomPropertySetCreate(const KXName *name);

#endif
