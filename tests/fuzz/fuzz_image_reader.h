// Shared body of the image reader fuzz targets: arbitrary bytes go to the
// loader of one format (or through the sniffer), which must answer success
// or failure without crashing, leaking or reading past the bytes. Bitmaps
// are capped small so that a header cannot make a loader take much memory.
#ifndef KX_TESTS_FUZZ_IMAGE_READER_H
#define KX_TESTS_FUZZ_IMAGE_READER_H

#include "foundation/fnd_memory.h"
#include "media/med_bitmap.h"
#include "media/med_gif.h"
#include "media/med_loader.h"
#include "services/svc_stream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

inline void KXFuzzImageLimits()
{
    KXbitmapmaxpixels = uint64_t(1) << 18;
    KXgifmaxframepixels = uint64_t(1) << 21;
}

// Decodes with the loader of `code`, or of the sniffed format when code is
// above 9; every frame must be a whole bitmap.
inline void KXFuzzImageDecode(const uint8_t *data, size_t size, uint32_t code)
{
    if (size > 0x200000)
        return;
    KXStream *stream = KXStreamOpenMemory(KXStringRef(reinterpret_cast<const char *>(data), uint32_t(size)));
    KXImageLoader *loader = nullptr;
    bool made = code > 9 ? KXImageLoader::Create(stream, &loader) : KXImageLoader::CreateForFormat(stream, code, &loader);
    if (made) {
        uint32_t width = 0, height = 0;
        KXImageFrame *frames = nullptr;
        uint32_t count = 0;
        if (loader->GetGeometry(&width, &height) && loader->TakeFrames(&frames, &count)) {
            for (uint32_t i = 0; i < count; i++) {
                const KXBitmap *b = frames[i].bitmap;
                if (b == nullptr || b->stride < b->width * 4)
                    abort();
                volatile uint32_t sum = 0;
                if (b->width > 0 && b->height > 0)
                    sum = sum + KXBitmapRow(b, b->height - 1)[b->width - 1];
            }
            KXImageFramesDestroy(frames, count);
        }
        delete loader;
    }
    KXStreamClose(&stream);
}

#endif
