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

// Looks the controls draw in.
enum : uint16_t {
    KXlookmotif = 2,
    KXlookmacintosh = 4,
    KXlookwindows95 = 5,
};

// Arrow directions of KXControlDrawArrow.
enum : uint16_t {
    KXarrowup = 0,
    KXarrowdown = 1,
    KXarrowleft = 2,
    KXarrowright = 3,
};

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

// The keyboard-focus frame around the control, in its focus colour (none in
// the Windows 95 look or when the control hides its focus border).
void KXControlDrawFocusBorder(KXControl *control, KXDrawContext *context, const KXRectangle &dirty);
// The face of an arrow button filling the square of side size at (x, y),
// pointing in the direction; with background the square is filled and
// framed first.
void KXControlDrawArrow(KXControl *control, KXDrawContext *context, int32_t x, int32_t y, int32_t size,
                        uint16_t direction, bool pressed, bool background);

#endif
