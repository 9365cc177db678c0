// The editing marks of a control (its selection handles, a graphic's
// editing handles) whose tile-cache layer is a sprite the compositor blends
// with an ink other than copy or source over, or below full opacity. A
// control drawn directly draws its marks plainly over itself once its ink
// is applied, and the controls above it cover them; in the tile cache its
// sprite is blended as a whole, so the marks go in a scenery layer of their
// own just in front of the sprite, behind the controls above.
#ifndef KX_OBJECTS_OBJ_LAYERHANDLES_H
#define KX_OBJECTS_OBJ_LAYERHANDLES_H

class KXControl;
struct KXRectangle;

// Non-zero while a control draws into its own sprite of the tile cache.
extern int KXdrawingsprite;

// Whether the control is a sprite of its card that is blended so.
bool KXControlHasBlendedLayer(const KXControl *control);
// Whether the control, drawing now, leaves its marks to their own layer.
bool KXControlDrawsMarksApart(const KXControl *control);
// Drops the tiles of the control's marks layer over a rectangle (card
// coordinates) where the control changed.
void KXControlInvalidateMarksLayer(KXControl *control, const KXRectangle &r);

#endif
