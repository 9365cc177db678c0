// X window dumps: the loader of XWD files (1, 4, 8, 16 and 32 bits per
// pixel), also used for data no other loader recognises.
#ifndef KX_MEDIA_XWD_H
#define KX_MEDIA_XWD_H

#include "media/med_loader.h"

class KXStream;

bool KXXwdImageLoaderCreate(KXStream *stream, KXImageLoader **loader);

#endif
