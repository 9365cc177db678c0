// The seven colours the control drawing code paints the parts of the
// current look and feel with, kept in step with the display's defaults.
#ifndef KX_OBJECTS_LOOKCOLORS_H
#define KX_OBJECTS_LOOKCOLORS_H

#include "foundation/fnd_color.h"

extern KXColor KXlookcolors[7];

// KXObject::RefreshColors takes them again after the look and feel
// changes.

#endif
