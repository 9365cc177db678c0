// The selection handles of a control whose tile-cache layer is blended with
// an ink other than copy or source over, or below full opacity. A control
// drawn directly draws its handles plainly over itself once its ink is
// applied; in the tile cache its layer is blended with its ink as a whole,
// so the handles go in the card's front layer instead.
#ifndef KX_OBJECTS_OBJ_LAYERHANDLES_H
#define KX_OBJECTS_OBJ_LAYERHANDLES_H

class KXCard;
class KXControl;
class KXDrawContext;
struct KXRectangle;

// Non-zero while a control draws into its own layer of the tile cache.
extern int KXdrawinglayer;

// Whether the control is a layer of its card that is blended so.
bool KXControlHasBlendedLayer(const KXControl *control);
// Whether the card has such a control selected and shown.
bool KXCardHasBlendedHandles(KXCard *card);
// The handles of those controls, bottom layer first.
void KXCardDrawBlendedHandles(KXCard *card, KXDrawContext *context);
// Drops the card's front-layer tiles over a rectangle (card coordinates)
// such a control changed.
void KXCardInvalidateFrontLayer(KXCard *card, const KXRectangle &r);

#endif
