// X bitmaps, a source-text image format of the X Window System: the loader
// and the define-line parser that X pixmaps share.
#ifndef KX_MEDIA_XBM_H
#define KX_MEDIA_XBM_H

#include "media/med_loader.h"

#include <cstdint>
#include <string>

class KXStream;

// Name endings of define lines, as codes.
enum : uint32_t {
    KXdefineother = 0,
    KXdefinewidth = 1,
    KXdefineheight = 2,
    KXdefinexhot = 3,
    KXdefineyhot = 4,
    KXdefineformat = 5,
    KXdefinencolors = 6,
    KXdefinecharsperpixel = 7,
};

// Largest width or height an XBM or XPM file may give.
const int32_t KXxbmmaxside = 32767;

bool KXXbmImageLoaderCreate(KXStream *stream, KXImageLoader **loader);
// "#define NAME VALUE": the name without its known ending, the ending's
// code and the value.
bool KXXbmParseDefine(const char *line, std::string *name, uint32_t *code, int32_t *value);

#endif
