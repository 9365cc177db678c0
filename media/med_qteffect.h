// The media library's visual effects: the engine's own transitions offered
// under their names and four-character types, the chooser that answers the
// coded description of one, and the running of a described (or named)
// effect frame by frame over two pictures. Nothing here works while
// "dontUseQT" is set.
#ifndef KX_MEDIA_QTEFFECT_H
#define KX_MEDIA_QTEFFECT_H

#include "foundation/fnd_geometry.h"

#include <cstdint>
#include <functional>
#include <string>

class KXWorkValue;
struct KXGfxContext;
struct KXGfxImage;

// Lets the user pick one of the names (given one per line) and answers the
// name picked, empty when the user cancelled; false when no chooser could
// be shown.
using KXEffectChooser = std::function<bool(const std::string &names, std::string *picked)>;

// The names of the visual effects, one per line, sorted byte-wise; empty
// when the media library is not available.
std::string KXQuickTimeListEffects();
// The coded description of the effect the user picked through the chooser
// into the value (empty when none was picked). Failures and "Cancel" go
// into the result.
void KXQuickTimeEffectDialog(KXWorkValue &value, const KXEffectChooser &choose);
// The coded description of the effect of that name; empty for no such
// effect.
std::string KXQuickTimeEffectDescribe(const std::string &name);

// Prepares the effect a coded description (or a name of the list) stands
// for over the two pictures (each the rectangle's size) with a visual
// effect direction; false, preparing nothing, when the text is neither or
// the media library may not be used. The pictures are kept until
// KXQuickTimeEndEffect.
bool KXQuickTimeRunEffect(const std::string &description, uint32_t direction, KXGfxImage *start,
                          KXGfxImage *target, const KXRectangle &rect);
// Draws the prepared effect's frame at e of d milliseconds over the
// rectangle of the surface; false when none is prepared.
bool KXQuickTimeEffectStep(const KXRectangle &rect, KXGfxContext *surface, uint32_t e, uint32_t d);
// Lets the prepared effect and its pictures go.
void KXQuickTimeEndEffect();

#endif
