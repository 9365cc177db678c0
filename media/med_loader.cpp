/*
 * Picks a decoder for a stream from its leading bytes and keeps the lazy state that the decoders
 * share. Create sniffs a format code and CreateForFormat maps it to a loader; the getters for
 * size, hot spot, frame count and name then run EnsureHeader first, and TakeFrames runs
 * EnsureFrames, so nothing is decoded until it is asked for. EnsureFrames reads the header before
 * the frames. Name and frames belong to the loader until a Take method moves them out and nulls
 * the member; the destructor frees what is left.
 */
#include "media/med_loader.h"

#include "foundation/fnd_memory.h"
#include "media/med_bmp.h"
#include "media/med_gif.h"
#include "media/med_jpeg.h"
#include "media/med_netpbm.h"
#include "media/med_png.h"
#include "media/med_vector.h"
#include "media/med_xbm.h"
#include "media/med_xpm.h"
#include "media/med_xwd.h"
#include "services/svc_stream.h"

#include <cstring>

void KXImageFramesDestroy(KXImageFrame *frames, uint32_t count)
{
    if (frames == nullptr)
        return;
    for (uint32_t i = 0; i < count; i++)
        KXBitmapDestroy(frames[i].bitmap);
    KXMemoryDelete(frames);
}

bool KXImageFrameCreate(uint32_t width, uint32_t height, KXImageFrame **frame)
{
    void *block;
    if (!KXMemoryNew(sizeof(KXImageFrame), &block))
        return false;
    KXImageFrame *made = static_cast<KXImageFrame *>(block);
    if (!KXBitmapCreate(width, height, &made->bitmap)) {
        KXMemoryDelete(made);
        return false;
    }
    *frame = made;
    return true;
}

bool KXImageLoaderTakeFirstBitmap(KXImageLoader *loader, KXBitmap **bitmap)
{
    KXImageFrame *frames = nullptr;
    uint32_t count = 0;
    bool ok = loader->TakeFrames(&frames, &count) && count > 0;
    if (ok) {
        *bitmap = frames[0].bitmap;
        // The bitmap belongs to the caller now; the null keeps KXImageFramesDestroy from freeing
        // it with the rest of the array.
        frames[0].bitmap = nullptr;
    }
    KXImageFramesDestroy(frames, count);
    delete loader;
    return ok;
}

bool KXStreamReadAll(KXStream *stream, void *buffer, uint32_t n)
{
    uint32_t count = n;
    // The count comes back as the number read, so a stream that ends early fails here too.
    return KXStreamReadRaw(buffer, 1, &count, stream) == KX_STREAM_DONE && count == n;
}

bool KXStreamCanHold(KXStream *stream, uint64_t n)
{
    uint64_t size = KXStreamGetSize(stream);
    int64_t position = KXStreamTell(stream);
    // A size of 0 counts as unknown and passes, as does a failed tell; a short stream then shows
    // up in the read itself.
    if (size == 0 || position < 0)
        return true;
    // With size 100 and position 40, n may be up to 60. Testing the position first keeps the
    // unsigned subtraction from wrapping.
    return uint64_t(position) <= size && size - uint64_t(position) >= n;
}

KXImageLoader::KXImageLoader(KXStream *source) : stream(source) {}

KXImageLoader::~KXImageLoader()
{
    KXImageFramesDestroy(frames, frame_count);
    KXCStringFree(name);
}

bool KXImageLoader::EnsureHeader()
{
    if (header_loaded)
        return true;
    // A failed header read is remembered: later calls end here without reading the stream again.
    if (!still_valid)
        return false;
    bool ok = LoadHeader(&width, &height, &hot_x, &hot_y, &name, &frame_count);
    header_loaded = ok;
    still_valid = ok;
    return ok;
}

bool KXImageLoader::GetGeometry(uint32_t *out_width, uint32_t *out_height)
{
    if (!EnsureHeader())
        return false;
    *out_width = width;
    *out_height = height;
    return true;
}

bool KXImageLoader::GetHotSpot(int32_t *x, int32_t *y)
{
    if (!EnsureHeader())
        return false;
    *x = hot_x;
    *y = hot_y;
    return true;
}

bool KXImageLoader::GetFrameCount(uint32_t *count)
{
    if (!EnsureHeader())
        return false;
    *count = frame_count;
    return true;
}

bool KXImageLoader::TakeName(char **out_name)
{
    if (!EnsureHeader())
        return false;
    *out_name = name;
    name = nullptr;
    return true;
}

bool KXImageLoader::EnsureFrames()
{
    if (frames_loaded)
        return true;
    if (!EnsureHeader())
        return false;
    // A header read may have counted frames; the decode gives the real ones.
    KXImageFrame *loaded = nullptr;
    uint32_t count = 0;
    bool ok = LoadFrames(&loaded, &count);
    if (ok) {
        // Array and count change together, since the destructor and TakeFrames use them as a pair.
        frames = loaded;
        frame_count = count;
    }
    frames_loaded = ok;
    still_valid = ok;
    return ok;
}

bool KXImageLoader::TakeFrames(KXImageFrame **out_frames, uint32_t *out_count)
{
    if (!EnsureFrames())
        return false;
    *out_frames = frames;
    *out_count = frame_count;
    // frames_loaded stays true after the hand-over, so a second call succeeds with a null array
    // and a count of 0 instead of decoding again.
    frames = nullptr;
    frame_count = 0;
    return true;
}

bool KXImageLoader::SniffFormat(KXStream *stream, uint32_t *code)
{
    // The position is left where it was, also when too few bytes are there.
    int64_t start = KXStreamTell(stream);
    uint8_t head[8];
    bool complete = start >= 0 && KXStreamReadAll(stream, head, 8);
    // The seek stands before the test of complete so that a short stream is rewound as well. Fewer
    // than 8 bytes give false, not the unknown code.
    if (start < 0 || KXStreamSeekAbsolute(stream, start) != KX_STREAM_DONE || !complete)
        return false;
    if (std::memcmp(head, "GIF8", 4) == 0 && (head[4] == '7' || head[4] == '9') && head[5] == 'a') {
        *code = KXimageformatgif;
        return true;
    }
    if (std::memcmp(head, "GIF8", 4) != 0) {
        if (head[0] == 0x89 && std::memcmp(head + 1, "PNG", 3) == 0) {
            *code = KXimageformatpng;
            return true;
        }
        if (head[0] == 0xFF && head[1] == 0xD8) {
            *code = KXimageformatjpeg;
            return true;
        }
    }
    int32_t vector_width, vector_height;
    if (KXImageSniffVector(stream, &vector_width, &vector_height))
        *code = KXimageformatvector;
    else if (head[0] == 'B' && head[1] == 'M')
        *code = KXimageformatbmp;
    else if (std::memcmp(head, "#define", 7) == 0)
        *code = KXimageformatxbm;
    else if (std::memcmp(head, "/* XPM", 6) == 0)
        *code = KXimageformatxpm;
    else if (head[0] == 'P' && head[1] >= '1' && head[1] <= '6')
        *code = KXimageformatnetpbm;
    else
        *code = KXimageformatunknown;
    return true;
}

bool KXImageLoader::Create(KXStream *stream, KXImageLoader **loader)
{
    uint32_t code;
    return SniffFormat(stream, &code) && CreateForFormat(stream, code, loader);
}

bool KXDataIsGif(const uint8_t *data, size_t length)
{
    return length >= 6 && std::memcmp(data, "GIF8", 4) == 0 && (data[4] == '7' || data[4] == '9') &&
           data[5] == 'a';
}

bool KXDataIsPng(const uint8_t *data, size_t length)
{
    static const uint8_t signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    return length >= 8 && std::memcmp(data, signature, 8) == 0;
}

bool KXDataIsJfif(const uint8_t *data, size_t length)
{
    // Bytes 4 and 5 are the segment's length and are passed over. Comparing 5 bytes at offset 6
    // takes in the zero that ends the JFIF tag, hence the minimum of 11.
    return length >= 11 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF && data[3] == 0xE0 &&
           std::memcmp(data + 6, "JFIF", 5) == 0;
}

bool KXImageLoader::CreateForFormat(KXStream *stream, uint32_t code, KXImageLoader **loader)
{
    switch (code) {
    case KXimageformatgif:
        return KXGifImageLoaderCreate(stream, loader);
    case KXimageformatpng:
        return KXPngImageLoaderCreate(stream, loader);
    case KXimageformatjpeg:
        return KXJpegImageLoaderCreate(stream, loader);
    case KXimageformatbmp:
        return KXBmpImageLoaderCreate(stream, loader);
    case KXimageformatxbm:
        return KXXbmImageLoaderCreate(stream, loader);
    case KXimageformatxpm:
        return KXXpmImageLoaderCreate(stream, loader);
    case KXimageformatnetpbm:
        return KXNetpbmImageLoaderCreate(stream, loader);
    case KXimageformatunknown:
    // SniffFormat has no test for XWD, so a stream it does not recognise goes to the XWD loader as
    // the last candidate. The vector code has no case here and ends in the default, which makes
    // Create return false.
    case KXimageformatxwd:
        return KXXwdImageLoaderCreate(stream, loader);
    default:
        return false;
    }
}
