// Playing the queued visual effects over a stack's window: the picture the
// window showed before a change (the stack's effect snapshot) gives way to
// the picture after it, frame by frame at the engine's clock.
#ifndef KX_OBJECTS_EFFECTPLAY_H
#define KX_OBJECTS_EFFECTPLAY_H

#include "foundation/fnd_geometry.h"

class KXObject;
class KXStack;
struct KXGfxImage;

// A stack's effect snapshot: the picture of an area of its window, in
// device pixels of the window (the image is the area's size).
struct KXEffectSnapshot {
    KXGfxImage *image;
    KXRectangle area;
};

// Lets the stack's effect snapshot go.
void KXEffectSnapshotRelease(KXStack *stack);
// The area of the object's stack that effects over the object play on, in
// stack coordinates: the card area for a card or a stack, a control's
// rectangle with the room its effects take.
KXRectangle KXEffectObjectArea(KXObject *object);

#endif
