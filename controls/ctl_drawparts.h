// Pieces the small controls (scrollbars, EPS objects, colour palettes) draw
// themselves with: the layer a control draws into, and lines and polygons
// from wide arithmetic brought into the drawing context's 16-bit fields.
#ifndef KX_CONTROLS_DRAWPARTS_H
#define KX_CONTROLS_DRAWPARTS_H

#include "foundation/fnd_geometry.h"

#include <cstdint>

class KXControl;
class KXDrawContext;
struct KXColor;

// Starts a control's drawing: unless isolated, sets its ink and opacity
// (unless sprite) and opens its layer, with its bitmap effects when it has
// any. False when the effects' layer was refused: the control draws
// nothing and ends no layer.
bool KXControlBeginDraw(KXControl *control, KXDrawContext *context, bool isolated, bool sprite);
// Ends what KXControlBeginDraw began and draws the selection handles of a
// selected control.
void KXControlEndDraw(KXControl *control, KXDrawContext *context, bool isolated);

// A colour record as the foreground, solid.
void KXDrawSetColor(KXDrawContext *context, const KXColor &color);
// A line between two points given in wide coordinates.
void KXDrawLine(KXDrawContext *context, int64_t x1, int64_t y1, int64_t x2, int64_t y2);
// An open polyline through count points given as x, y pairs.
void KXDrawPolyline(KXDrawContext *context, const int64_t *xy, uint16_t count);
// A filled polygon through count points given as x, y pairs.
void KXDrawFillPolygon(KXDrawContext *context, const int64_t *xy, uint16_t count);


#endif
