// PNG through libpng: the loader that decodes a PNG stream into one frame
// (with its colour management), and the writers of any bitmap and of a
// palette bitmap.
#ifndef KX_MEDIA_PNG_H
#define KX_MEDIA_PNG_H

#include "media/med_loader.h"

#include <cstdint>

class KXStream;

// Optional settings of the exporters: bit 0 of flags says a density in
// dots per inch is given.
struct KXImageExportSettings {
    uint32_t flags;
    double density;
};

const uint32_t KXexportdensity = 1;

// The screenGamma property.
extern double KXscreengamma;

bool KXPngImageLoaderCreate(KXStream *stream, KXImageLoader **loader);
// Writes a palette PNG when the bitmap converts exactly, else truecolour.
bool KXImageExportPng(const KXBitmap *bitmap, const KXImageExportSettings *settings, KXStream *stream,
                      uint32_t *written);
bool KXPngWriteIndexed(const KXIndexedBitmap *indexed, const KXImageExportSettings *settings, KXStream *stream,
                       uint32_t *written);

#endif
