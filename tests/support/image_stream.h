// Streams over test bytes and the engine's loaders run on them.
#ifndef KX_TESTS_SUPPORT_IMAGE_STREAM_H
#define KX_TESTS_SUPPORT_IMAGE_STREAM_H

#include "foundation/fnd_memory.h"
#include "graphics/library/gfx_image.h"
#include "media/med_loader.h"
#include "services/svc_stream.h"
#include "tests/support/image_files.h"

#include <gtest/gtest.h>

#include <vector>

namespace kxtest {

// A read stream over bytes that outlive it.
inline KXStream *OpenBytes(const Bytes &bytes)
{
    return KXStreamOpenMemory(KXStringRef(reinterpret_cast<const char *>(bytes.data()), uint32_t(bytes.size())));
}

// A bitmap filled from words, row by row, its flags computed.
inline KXBitmap *MakeBitmap(uint32_t width, uint32_t height, const std::vector<uint32_t> &words)
{
    KXBitmap *bitmap = nullptr;
    EXPECT_TRUE(KXBitmapCreate(width, height, &bitmap));
    for (uint32_t i = 0; i < width * height; i++)
        KXBitmapRow(bitmap, i / width)[i % width] = words[i];
    KXBitmapCheckTransparency(bitmap);
    return bitmap;
}

// A bitmap's words, row by row.
inline std::vector<uint32_t> Words(const KXBitmap *bitmap)
{
    std::vector<uint32_t> out;
    for (uint32_t y = 0; y < bitmap->height; y++)
        for (uint32_t x = 0; x < bitmap->width; x++)
            out.push_back(KXBitmapRow(bitmap, y)[x]);
    return out;
}

// The bytes a growable writer received.
inline Bytes TakeWritten(KXStream **stream)
{
    char *data = nullptr;
    uint32_t length = 0;
    KXStreamCloseTakeData(stream, &data, &length);
    Bytes out(data, data + length);
    KXMemoryDeallocate(data);
    return out;
}

// Decodes bytes through the sniffer and the loader of their format: the
// first frame's pixels, or false.
inline bool EngineDecode(const Bytes &bytes, Pixels *pixels, KXBitmap *flags = nullptr, uint32_t *count = nullptr)
{
    KXStream *stream = OpenBytes(bytes);
    KXImageLoader *loader = nullptr;
    bool ok = KXImageLoader::Create(stream, &loader);
    KXImageFrame *frames = nullptr;
    uint32_t n = 0;
    ok = ok && loader->TakeFrames(&frames, &n) && n > 0;
    if (ok) {
        const KXBitmap *b = frames[0].bitmap;
        pixels->width = b->width;
        pixels->height = b->height;
        pixels->words = Words(b);
        if (flags != nullptr)
            *flags = *b;
        if (count != nullptr)
            *count = n;
    }
    KXImageFramesDestroy(frames, n);
    delete loader;
    KXStreamClose(&stream);
    return ok;
}

// An RGBA PNG (written by libpng) of 0xAARRGGBB words, row by row.
inline Bytes PngOfWords(uint32_t width, uint32_t height, const std::vector<uint32_t> &words)
{
    PngSpec spec;
    spec.width = width, spec.height = height;
    for (uint32_t w : words) {
        spec.samples.push_back(uint8_t(w >> 16));
        spec.samples.push_back(uint8_t(w >> 8));
        spec.samples.push_back(uint8_t(w));
        spec.samples.push_back(uint8_t(w >> 24));
    }
    return PngWrite(spec);
}

// A GIF (written by giflib) of one frame per delay (in centiseconds), each
// side x side pixels of one palette colour (red, green, blue, white in
// turn), each leaving the one before in place.
inline Bytes GifOfSolidFrames(uint32_t side, const std::vector<int> &delays)
{
    GifSpec spec;
    spec.width = side, spec.height = side;
    spec.global_palette = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    for (size_t i = 0; i < delays.size(); i++) {
        GifFrame f;
        f.width = side, f.height = side;
        f.indexes.assign(size_t(side) * side, uint8_t(i % 4));
        f.delay_cs = delays[i];
        f.disposal = 1;
        spec.frames.push_back(f);
    }
    return GifWrite(spec);
}

// A graphics-library image's words, row by row.
inline std::vector<uint32_t> GfxImageWords(KXGfxImage *image)
{
    std::vector<uint32_t> out;
    for (int32_t y = 0; y < KXGfxImageGetHeight(image); y++)
        for (int32_t x = 0; x < KXGfxImageGetWidth(image); x++) {
            uint32_t v = 0;
            EXPECT_TRUE(KXGfxImageGetPixel(image, x, y, &v));
            out.push_back(v);
        }
    return out;
}

}  // namespace kxtest

#endif
