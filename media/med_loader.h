// The image loader: the base of every format's decoder, bound to one byte
// stream, that reads a header (size, hot spot, name, frame count) and then,
// once, all frames as straight-alpha 32-bit bitmaps. Also the sniffer that
// tells a format from the first bytes of a stream, the factory of loaders
// and the signature tests used for clipboard data.
#ifndef KX_MEDIA_LOADER_H
#define KX_MEDIA_LOADER_H

#include "media/med_bitmap.h"

#include <cstddef>
#include <cstdint>
#include <new>

class KXStream;

// Format codes of the sniffer and of KXImageLoader::GetFormat.
enum : uint32_t {
    KXimageformatunknown = 0,
    KXimageformatgif = 1,
    KXimageformatpng = 2,
    KXimageformatjpeg = 3,
    KXimageformatvector = 4,
    KXimageformatbmp = 5,
    KXimageformatxbm = 6,
    KXimageformatxpm = 7,
    KXimageformatnetpbm = 8,
    KXimageformatxwd = 9,
};

// One decoded frame; the bitmap is straight alpha and owned by the frame.
struct KXImageFrame {
    KXBitmap *bitmap;
    uint32_t duration;   // milliseconds, 0 for still images
    float x_density;
    float y_density;
};

// Frees every frame's bitmap and the array (made with KXMemoryNew).
void KXImageFramesDestroy(KXImageFrame *frames, uint32_t count);

class KXImageLoader {
public:
    explicit KXImageLoader(KXStream *stream);
    virtual ~KXImageLoader();

    // The decoder's KXimageformat code.
    virtual uint32_t GetFormat() = 0;
    // The number of frames: by default the header's count; a format whose
    // header cannot tell (GIF) decodes the frames to count them.
    virtual bool GetFrameCount(uint32_t *count);
    // What a decoder provides; the base calls each at most once, the header
    // first, and a failure of either makes every later call fail.
    // Reads the size in pixels, the hot spot (0, 0 for formats without
    // one), the image's own name (a new text released with KXCStringFree,
    // or null) and the frame count the header gives.
    virtual bool LoadHeader(uint32_t *width, uint32_t *height, int32_t *hot_x, int32_t *hot_y, char **name,
                            uint32_t *frame_count) = 0;
    // Decodes every frame as a straight-alpha bitmap of the header's size,
    // in a new array (KXMemoryNew, freed with KXImageFramesDestroy); the
    // count is the real one.
    virtual bool LoadFrames(KXImageFrame **frames, uint32_t *count) = 0;

    KXStream *GetStream() { return stream; }
    bool GetGeometry(uint32_t *out_width, uint32_t *out_height);
    bool GetHotSpot(int32_t *x, int32_t *y);
    // Hands the name over (release with KXCStringFree); none gives null.
    bool TakeName(char **out_name);
    bool EnsureFrames();
    bool TakeFrames(KXImageFrame **out_frames, uint32_t *out_count);

    static bool SniffFormat(KXStream *stream, uint32_t *code);
    static bool CreateForFormat(KXStream *stream, uint32_t code, KXImageLoader **loader);
    static bool Create(KXStream *stream, KXImageLoader **loader);

protected:
    bool EnsureHeader();

    bool header_loaded = false;
    bool frames_loaded = false;
    bool still_valid = true;
    KXStream *stream;
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t hot_x = 0;
    int32_t hot_y = 0;
    KXImageFrame *frames = nullptr;
    uint32_t frame_count = 0;
    char *name = nullptr;
};

// Makes a loader of one class over the stream; false when memory runs out.
template <typename Loader, typename... Extra> bool KXImageLoaderMake(KXStream *stream, KXImageLoader **loader,
                                                                     Extra... extra)
{
    KXImageLoader *made = new (std::nothrow) Loader(stream, extra...);
    if (made == nullptr)
        return false;
    *loader = made;
    return true;
}

// Takes the first frame's bitmap of a loader's frames and deletes the
// loader and the other frames, whatever the outcome.
bool KXImageLoaderTakeFirstBitmap(KXImageLoader *loader, KXBitmap **bitmap);

// Allocates one zeroed frame with a new bitmap of the given size.
bool KXImageFrameCreate(uint32_t width, uint32_t height, KXImageFrame **frame);

// Signature tests on a block of bytes.
bool KXDataIsGif(const uint8_t *data, size_t length);
bool KXDataIsPng(const uint8_t *data, size_t length);
bool KXDataIsJfif(const uint8_t *data, size_t length);

// Reads exactly n bytes; false on an error or a short read.
bool KXStreamReadAll(KXStream *stream, void *buffer, uint32_t n);
// False when the stream's size is known and fewer than n bytes remain from
// its position: a size read from a file is checked before it is allocated.
bool KXStreamCanHold(KXStream *stream, uint64_t n);

#endif
