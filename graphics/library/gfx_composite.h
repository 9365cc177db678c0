// Compositing one rectangle of premultiplied 0xAARRGGBB pixels onto another
// of the same size with one of the 2D library's operators, for the
// engine's pixel code whose formulas are the library's own.
#ifndef KX_GRAPHICS_LIBRARY_COMPOSITE_H
#define KX_GRAPHICS_LIBRARY_COMPOSITE_H

#include <cstdint>

enum KXGfxCompositeOperator : uint32_t {
    kKXGfxCompositeClear = 0,  // every pixel 0
    kKXGfxCompositeSource,     // the source copied
    kKXGfxCompositeOver,       // S + D (255 - Sa) / 255, rounded, channel by channel
    kKXGfxCompositeAdd,        // min(S + D, 255), channel by channel
    kKXGfxCompositeDestinationOver,  // D + S (255 - Da) / 255
    kKXGfxCompositeSourceIn,         // S Da / 255
    kKXGfxCompositeDestinationIn,    // D Sa / 255
    kKXGfxCompositeSourceOut,        // S (255 - Da) / 255
    kKXGfxCompositeDestinationOut,   // D (255 - Sa) / 255
};

// Composites source onto destination (width x height pixels; strides are
// byte counts, multiples of 4); every product is rounded on its own, and
// a sum saturates at 255. False, with nothing touched, when the
// library cannot take the rectangles (a negative stride, rectangles that
// share memory, sizes beyond its range, memory running out); the caller
// then combines them itself.
bool KXGfxCompositeRect(KXGfxCompositeOperator op, void *destination, int32_t destination_stride,
                        const void *source, int32_t source_stride, uint32_t width, uint32_t height);

#endif
