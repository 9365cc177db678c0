// X pixmaps, the colour source-text image format of the X Window System:
// the loader of the array form.
#ifndef KX_MEDIA_XPM_H
#define KX_MEDIA_XPM_H

#include "media/med_loader.h"

class KXStream;

bool KXXpmImageLoaderCreate(KXStream *stream, KXImageLoader **loader);

#endif
