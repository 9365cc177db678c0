// Pictures of objects: a card (with its controls), a stack (its current
// card) or a single control drawn into new pixels, as the capture commands
// take them.
#ifndef KX_OBJECTS_SNAPSHOT_H
#define KX_OBJECTS_SNAPSHOT_H

#include "foundation/fnd_geometry.h"

#include <cstdint>

class KXObject;
struct KXBitmap;

// The longest side of a snapshot in pixels: what the engine's 16-bit
// coordinates can address. Its area is bounded by the bitmap limit too.
const uint64_t KXsnapshotmaxside = 32767;

// Why a snapshot gave no picture.
enum KXSnapshotResult : uint8_t {
    KXsnapshotdone = 0,
    KXsnapshotnothing = 1,   // nothing to draw: no such object, an empty area
    KXsnapshottoolarge = 2,  // the picture would exceed the bounds above
    KXsnapshotnomemory = 3,
};
struct KXSnapshotStatus {
    KXSnapshotResult result;
    // The size in pixels the picture was to have (0 when not worked out).
    uint64_t width, height;
};

// Whether a picture of the size may be made.
bool KXSnapshotSizeIsValid(uint64_t width, uint64_t height);

// The object drawn into a new bitmap of premultiplied pixels, as its window
// would show it. The area, in card coordinates, defaults to the object's
// rectangle (the card area, or a control's rectangle grown by its outset
// and, with effects, by its bitmap effects); a control is drawn in its
// blend level over transparency, with effects inside a layer of its bitmap
// effects. A size (width, height) stretches the picture to it; the scale
// multiplies the pixels (2: twice as wide and high). A closed object is
// opened for the draw. Null, with the reason in status when given, for an
// object that cannot be drawn, an empty area, a picture too large or when
// memory runs out.
KXBitmap *KXObjectTakeSnapshot(KXObject *object, const KXRectangle *area, const KXPoint *size, float scale,
                               bool effects, KXSnapshotStatus *status);

#endif
