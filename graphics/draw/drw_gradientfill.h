// The gradient record a graphic paints with, as the drawing context and the
// software gradient rasteriser take it: one definition, the record's own.
#ifndef KX_GRAPHICS_DRAW_GRADIENTFILL_H
#define KX_GRAPHICS_DRAW_GRADIENTFILL_H

#include "graphics/gfx_gradientfill.h"

#endif
