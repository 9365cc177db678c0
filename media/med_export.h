// Writing a bitmap in any export format (with an optional palette and
// mask), and turning painted pixels into stored image data by the
// paint-compression setting.
#ifndef KX_MEDIA_EXPORT_H
#define KX_MEDIA_EXPORT_H

#include "media/med_imagedata.h"
#include "media/med_png.h"

#include <cstdint>

class KXStream;

// Export format codes of the dispatch.
enum : uint32_t {
    KXexportgif = 4,
    KXexportjpeg = 5,
    KXexportppm = 6,
    KXexportpng = 7,
    KXexportraw = 17,
    KXexportbmp = 27,
};

// The paintCompression property: 4 GIF, 5 JPEG, 6 run-length, 7 PNG.
extern uint16_t KXpaintcompression;

bool KXImageExportFormatIsRaw(uint32_t code);
bool KXImageExportBitmap(const KXBitmap *bitmap, uint32_t code, bool dither, const KXImageExportSettings *settings,
                         KXStream *stream, uint32_t *written);
bool KXImageExportIndexed(const KXIndexedBitmap *indexed, uint32_t code, const KXImageExportSettings *settings,
                          KXStream *stream, uint32_t *written);
bool KXImageExportAs(const KXBitmap *bitmap, uint32_t code, const KXPaletteSettings *palette, bool dither,
                     const KXImageExportSettings *settings, KXStream *stream, KXStream *mask);
bool KXImageCompressBitmap(const KXBitmap *bitmap, bool dither, KXCompressedImage **record);

#endif
