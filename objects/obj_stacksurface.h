// The pixels a stack's window shows. Without a window system a stack has
// no native window: its surface stands in for one, in device pixels of the
// size of the stack's window, for the drawing that would reach the window
// and for tests to read back. Every open stack may have one; it is made
// when something is first put on it and goes with the stack.
#ifndef KX_OBJECTS_STACKSURFACE_H
#define KX_OBJECTS_STACKSURFACE_H

#include "foundation/fnd_geometry.h"

#include <cstdint>

class KXStack;
struct KXGfxImage;
struct KXGfxRaster;

// Whether the stack shows its pixels somewhere: it is open and shown, with
// a native window or, without a window system, its surface.
bool KXStackSurfaceIsAvailable(const KXStack *stack);

// Puts the image on the stack's window with its top-left corner at (x, y)
// in device pixels, cut to the window; false when the stack has no window
// and no surface can be had (closed, or memory runs out). A native window
// shows it once it is flushed (KXStackSurfaceFlush).
bool KXStackSurfacePresent(KXStack *stack, KXGfxImage *image, int32_t x, int32_t y);

// Shows on the stack's native window what was put on it, now, whether or
// not the screen is locked; nothing without a window system.
void KXStackSurfaceFlush(KXStack *stack);

// The alpha of the stack's window, 255 opaque: given to its native window
// (the frames of an effect move it step by step) and as last given.
void KXStackSurfaceSetAlpha(KXStack *stack, uint8_t alpha);
uint8_t KXStackSurfaceGetAlpha(const KXStack *stack);

// The stack's opacity level (percent, 100 opaque) as the window's alpha;
// it becomes the level applied to the window.
void KXStackSurfaceApplyOpacity(KXStack *stack);
// Whether the window shows another opacity level than the stack's.
bool KXStackSurfaceOpacityChanged(const KXStack *stack);

// The surface's pixels (opaque 0xAARRGGBB words), valid until the next
// present or until the surface goes; false when the stack has none.
bool KXStackSurfaceGetRaster(const KXStack *stack, KXGfxRaster *raster);

// Lets the stack's surface go (the stack is destroyed or closes).
void KXStackSurfaceDrop(const KXStack *stack);

#endif
