// The netpbm family: the loader of PBM, PGM and PPM in their plain and raw
// forms, and the writers of PPM images and PBM transparency masks.
#ifndef KX_MEDIA_NETPBM_H
#define KX_MEDIA_NETPBM_H

#include "media/med_loader.h"

#include <cstdint>

class KXStream;

bool KXNetpbmImageLoaderCreate(KXStream *stream, KXImageLoader **loader);
bool KXNetpbmDecodeBitmap(KXStream *stream, KXBitmap **bitmap);
bool KXImageExportPpm(const KXBitmap *bitmap, KXStream *stream, uint32_t *written);
bool KXImageExportPbmMask(const KXBitmap *bitmap, KXStream *stream, uint32_t *written);

#endif
