// Pieces the small controls (scrollbars, EPS objects, colour palettes) draw
// themselves with: the layer a control draws into, the focus frame and the
// face of an arrow button, and the clamping of the wide arithmetic of their
// geometry into the drawing context's 16-bit coordinates.
#ifndef KX_CONTROLS_DRAWPARTS_H
#define KX_CONTROLS_DRAWPARTS_H

#include "foundation/fnd_geometry.h"

#include <cstdint>

class KXControl;
class KXDrawContext;
struct KXColor;


// A coordinate or a size brought into the drawing context's fields.
int16_t KXDrawCoord(int64_t value);
uint16_t KXDrawSize(int64_t value);
// A rectangle from wide fields: negative sizes become 0.
KXRectangle KXDrawRect(int64_t x, int64_t y, int64_t width, int64_t height);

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
