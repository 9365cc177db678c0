// Pictures of objects: a card (with its controls), a stack (its current
// card) or a single control drawn into new pixels, as the capture commands
// take them.
#ifndef KX_OBJECTS_SNAPSHOT_H
#define KX_OBJECTS_SNAPSHOT_H

#include "foundation/fnd_geometry.h"

#include <cstdint>

class KXObject;
struct KXBitmap;

// The object drawn into a new bitmap of premultiplied pixels. The area, in
// card coordinates, defaults to the object's rectangle (a control's
// rectangle grown by its outset and, with effects, by its bitmap effects);
// without effects a control is drawn without its own ink, opacity and
// effects. A size (width, height) scales the picture. Null for an object
// that cannot be drawn, an empty area or when memory runs out.
KXBitmap *KXObjectTakeSnapshot(KXObject *object, const KXRectangle *area, const KXPoint *size, bool effects);

#endif
