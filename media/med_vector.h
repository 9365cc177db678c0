// Recognising vector pictures (placeable Windows metafiles, enhanced
// metafiles and version-2 PICT files) by their headers, with their size.
#ifndef KX_MEDIA_VECTOR_H
#define KX_MEDIA_VECTOR_H

#include <cstdint>

class KXStream;

// Whether the stream holds a vector picture at its position; the stream is
// always set back to where it was.
bool KXImageSniffVector(KXStream *stream, int32_t *width, int32_t *height);

#endif
