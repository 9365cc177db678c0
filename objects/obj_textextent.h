// How much room a text takes in an object's font, in whole pixels, at any
// width: the rectangle the object answers is 16-bit, this is not.
#ifndef KX_OBJECTS_TEXTEXTENT_H
#define KX_OBJECTS_TEXTEXTENT_H

#include <cstdint>

class KXObject;
struct KXStringRef;

struct KXTextExtent {
    int32_t width;
    int32_t ascent;
    int32_t descent;
};

// The text measured in the object's font (opened for the call when the
// object has none open).
KXTextExtent KXObjectMeasureTextExtent(KXObject *object, const KXStringRef &text, bool unicode);

#endif
