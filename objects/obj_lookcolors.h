// The seven colours the control drawing code paints the parts of the
// current look and feel with, kept in step with the display's defaults.
#ifndef KX_OBJECTS_LOOKCOLORS_H
#define KX_OBJECTS_LOOKCOLORS_H

#include "foundation/fnd_color.h"

extern KXColor KXlookcolors[7];

// After the look and feel changes: entries 1-4 of the display's default
// colour table (when it has one) become entries 1-4, its entry 6 becomes
// entry 5, and every entry's pixel is resolved on the display.
void KXRefreshLookColors();

#endif
