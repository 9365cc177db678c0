/*
 * Reads GIF files into full-canvas frames and writes indexed bitmaps as single-image GIFs, both
 * through giflib with callbacks onto a KXStream. When loading, LoadHeader must come first because
 * it opens the decoder; LoadFrames then walks the records, and each image is drawn on one shared
 * canvas whose copy becomes a frame. A graphic control extension is held in the composer until the
 * next image uses it, and an image's disposal is carried out only when the following image
 * arrives. When writing, KXImageExportGif reduces a bitmap to indices and hands it to
 * KXGifWriteIndexed.
 */
#include "media/med_gif.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_stream.h"
#include "media/med_quantize.h"
#include "services/svc_stream.h"

#include <gif_lib.h>

#include <cstring>
#include <new>

// Limit on the pixels of all frames of one file together: 536,870,912, or 2 GiB at 4 bytes a
// pixel. With a 1000 x 1000 canvas, 536 frames pass and the next one fails the load.
uint64_t KXgifmaxframepixels = uint64_t(1) << 29;

void KXBitmapFillRect(KXBitmap *bitmap, const KXRectangle &r, uint32_t value)
{
    if (r.x < 0 || r.y < 0 || uint32_t(r.x) + r.width > bitmap->width || uint32_t(r.y) + r.height > bitmap->height)
        return;
    for (uint32_t y = 0; y < r.height; y++) {
        uint32_t *row = KXBitmapRow(bitmap, uint32_t(r.y) + y) + r.x;
        for (uint32_t x = 0; x < r.width; x++)
            row[x] = value;
    }
}

// Replaces whole rows of 4-byte pixels, with no blending. A source that does not fit entirely is
// skipped, not clipped; the sums are 64-bit so they cannot wrap past the test.
void KXBitmapPlaceAt(int32_t x, int32_t y, const KXBitmap *source, KXBitmap *target)
{
    if (x < 0 || y < 0 || uint64_t(x) + source->width > target->width ||
        uint64_t(y) + source->height > target->height)
        return;
    for (uint32_t row = 0; row < source->height; row++)
        std::memcpy(KXBitmapRow(target, uint32_t(y) + row) + x, KXBitmapRow(source, row), size_t(source->width) * 4);
}

namespace {

// giflib takes the returned count as the bytes delivered, so a stream error is reported as 0 and a
// short read as what arrived.
int KXGifReadCallback(GifFileType *gif, GifByteType *buffer, int n)
{
    KXStream *stream = static_cast<KXStream *>(gif->UserData);
    uint32_t count = n < 0 ? 0 : uint32_t(n);
    if (KXStreamReadRaw(buffer, 1, &count, stream) == KX_STREAM_ERROR)
        return 0;
    return int(count);
}

// Where the encoder's bytes go, and how many went.
struct KXGifWriteContext {
    KXStream *stream;
    uint32_t written;
};

// giflib treats a count other than n as a failed write, so 0 reports the error.
int KXGifWriteCallback(GifFileType *gif, const GifByteType *bytes, int n)
{
    KXGifWriteContext *context = static_cast<KXGifWriteContext *>(gif->UserData);
    if (n <= 0 || KXStreamWriteRaw(bytes, 1, size_t(n), context->stream) != KX_STREAM_DONE)
        return 0;
    context->written += uint32_t(n);
    return n;
}

// The state of composing one file's images into frames.
struct KXGifComposer {
    KXBitmap *canvas = nullptr;
    // Pixels under the last restore-to-previous image, as they were before it was drawn; null when
    // there are none to put back.
    KXBitmap *saved = nullptr;
    KXRectangle previous = {0, 0, 0, 0};
    int previous_disposal = 0;
    // When set, transparent pixels leave the canvas as it is; when clear, they overwrite it with
    // 0.
    bool keep_transparent = false;
    KXImageFrame *frames = nullptr;
    uint32_t count = 0;
    uint64_t pixels = 0;
    // The graphic control read before the image that follows.
    bool has_control = false;
    GraphicsControlBlock control = {};
    uint8_t *line = nullptr;     // one decoded line of index bytes

    ~KXGifComposer()
    {
        KXBitmapDestroy(canvas);
        KXBitmapDestroy(saved);
        KXImageFramesDestroy(frames, count);
        delete[] line;
    }
};

// One colour map entry as a pixel, or 0 for an index past the map (or no map).
uint32_t KXGifPixel(const ColorMapObject *map, int index, int transparent)
{
    // A transparent value of -1 matches no index, since decoded indices are 0 to 255.
    if (index == transparent || map == nullptr || index >= map->ColorCount)
        return 0;
    const GifColorType &c = map->Colors[index];
    return 0xFF000000u | uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue;
}

// Applies the disposal of the image drawn before, so it must run before the canvas is saved or
// drawn on for the new one.
void KXGifDispose(KXGifComposer &c)
{
    switch (c.previous_disposal) {
    case DISPOSE_DO_NOT:
        c.keep_transparent = true;
        break;
    case DISPOSE_BACKGROUND:
        KXBitmapFillRect(c.canvas, c.previous, 0);
        break;
    case DISPOSE_PREVIOUS:
        if (c.saved != nullptr)
            KXBitmapPlaceAt(c.previous.x, c.previous.y, c.saved, c.canvas);
        break;
    default:
        c.keep_transparent = false;
        break;
    }
}

// Decodes the lines of the current image, drawing them when the image lies
// wholly inside the screen and consuming them otherwise.
bool KXGifDrawImage(GifFileType *gif, KXGifComposer &c, int transparent)
{
    const GifImageDesc &d = gif->Image;
    const ColorMapObject *map = d.ColorMap != nullptr ? d.ColorMap : gif->SColorMap;
    bool inside = d.Left >= 0 && d.Top >= 0 && int64_t(d.Left) + d.Width <= int64_t(c.canvas->width) &&
                  int64_t(d.Top) + d.Height <= int64_t(c.canvas->height);
    // Interlaced rows arrive in four passes. For a height of 10 they are 0 and 8, then 4, then 2
    // and 6, then 1, 3, 5, 7 and 9.
    static const int starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
    int passes = d.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; pass++) {
        int start = d.Interlace ? starts[pass] : 0, step = d.Interlace ? steps[pass] : 1;
        for (int y = start; y < d.Height; y += step) {
            // Lines are decoded even when the image is not drawn, because the decoder must get
            // past them to reach the next record.
            if (DGifGetLine(gif, c.line, d.Width) != GIF_OK)
                return false;
            if (!inside)
                continue;
            uint32_t *out = KXBitmapRow(c.canvas, uint32_t(d.Top + y)) + d.Left;
            for (int x = 0; x < d.Width; x++) {
                if (c.keep_transparent && c.line[x] == transparent)
                    continue;
                out[x] = KXGifPixel(map, c.line[x], transparent);
            }
        }
    }
    return true;
}

// Adds a copy of the canvas, since later images go on changing it. The pixel total is checked
// before the copy is made, and the count rises only once the array has grown, so the composer
// never frees a slot that was not filled.
bool KXGifAppendFrame(KXGifComposer &c, uint32_t duration)
{
    c.pixels += uint64_t(c.canvas->width) * c.canvas->height;
    if (c.pixels > KXgifmaxframepixels)
        return false;
    KXBitmap *copy;
    if (!KXBitmapCopy(c.canvas, &copy))
        return false;
    KXBitmapCheckTransparency(copy);
    uint32_t grown = c.count;
    if (!KXMemoryResizeArray(c.count + 1, &c.frames, &grown)) {
        KXBitmapDestroy(copy);
        return false;
    }
    KXImageFrame &frame = c.frames[c.count++];
    frame.bitmap = copy;
    frame.duration = duration;
    frame.x_density = 1.0f;
    frame.y_density = 1.0f;
    return true;
}

// Reads one image record and makes its frame.
bool KXGifReadImage(GifFileType *gif, KXGifComposer &c)
{
    if (DGifGetImageDesc(gif) != GIF_OK)
        return false;
    KXGifDispose(c);
    const GifImageDesc &d = gif->Image;
    KXRectangle rect = {int16_t(d.Left), int16_t(d.Top), uint16_t(d.Width), uint16_t(d.Height)};
    int delay = c.has_control ? c.control.DelayTime : 0;
    int disposal = c.has_control ? c.control.DisposalMode : 0;
    int transparent = c.has_control ? c.control.TransparentColor : -1;
    // The control applies to one image only; without this the next image would inherit its delay,
    // disposal and transparent index.
    c.has_control = false;
    // The area is saved after the previous disposal and before drawing. When the previous image
    // was also restore-to-previous with the same rectangle, disposal has just put the saved pixels
    // back, so the copy still holds and is kept.
    if (disposal == DISPOSE_PREVIOUS &&
        !(c.previous_disposal == DISPOSE_PREVIOUS && c.saved != nullptr && std::memcmp(&rect, &c.previous, sizeof rect) == 0)) {
        KXBitmapDestroy(c.saved);
        c.saved = nullptr;
        bool inside = d.Left >= 0 && d.Top >= 0 && int64_t(d.Left) + d.Width <= int64_t(c.canvas->width) &&
                      int64_t(d.Top) + d.Height <= int64_t(c.canvas->height);
        if (inside && !KXBitmapCopyRect(c.canvas, rect, &c.saved))
            return false;
    }
    if (!KXGifDrawImage(gif, c, transparent))
        return false;
    // GIF delays count hundredths of a second; times 10 gives milliseconds, so 7 becomes 70.
    if (!KXGifAppendFrame(c, uint32_t(delay) * 10))
        return false;
    c.previous = rect;
    c.previous_disposal = disposal;
    return true;
}

// Reads one extension record, keeping a graphic control block.
bool KXGifReadExtension(GifFileType *gif, KXGifComposer &c)
{
    int code;
    GifByteType *block;
    if (DGifGetExtension(gif, &code, &block) != GIF_OK)
        return false;
    bool first = true;
    while (block != nullptr) {
        // A giflib block begins with its length byte, so the data starts at block + 1. Only the
        // first block is tested; the rest are read through to leave the decoder at the next
        // record.
        if (first && code == GRAPHICS_EXT_FUNC_CODE &&
            DGifExtensionToGCB(block[0], block + 1, &c.control) == GIF_OK)
            c.has_control = true;
        first = false;
        if (DGifGetExtensionNext(gif, &block) != GIF_OK)
            return false;
    }
    return true;
}

class KXGifImageLoader : public KXImageLoader {
public:
    explicit KXGifImageLoader(KXStream *source) : KXImageLoader(source) {}
    ~KXGifImageLoader() override
    {
        if (gif != nullptr)
            DGifCloseFile(gif, &error);
    }

    uint32_t GetFormat() override { return KXimageformatgif; }
    bool GetFrameCount(uint32_t *count) override
    {
        if (!EnsureFrames())
            return false;
        *count = frame_count;
        return true;
    }
    bool LoadHeader(uint32_t *out_width, uint32_t *out_height, int32_t *out_hot_x, int32_t *out_hot_y,
                    char **out_name, uint32_t *out_count) override
    {
        // A second call fails rather than open another decoder over the stream and lose the first.
        if (gif != nullptr)
            return false;
        gif = DGifOpen(stream, KXGifReadCallback, &error);
        if (gif == nullptr)
            return false;
        *out_width = uint32_t(gif->SWidth);
        *out_height = uint32_t(gif->SHeight);
        *out_hot_x = 0;
        *out_hot_y = 0;
        *out_name = nullptr;
        *out_count = uint32_t(gif->ImageCount);
        return true;
    }
    bool LoadFrames(KXImageFrame **out_frames, uint32_t *out_count) override;

private:
    GifFileType *gif = nullptr;
    int error = 0;
};

bool KXGifImageLoader::LoadFrames(KXImageFrame **out_frames, uint32_t *out_count)
{
    if (gif == nullptr)
        return false;
    KXGifComposer c;
    if (!KXBitmapCreate(uint32_t(gif->SWidth), uint32_t(gif->SHeight), &c.canvas))
        return false;
    KXBitmapClear(c.canvas);
    // GIF widths are 16-bit, so the widest line, 65535 indices, fits.
    c.line = new (std::nothrow) uint8_t[65536];
    if (c.line == nullptr)
        return false;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) != GIF_OK)
            return false;
        bool ok = true;
        if (type == IMAGE_DESC_RECORD_TYPE)
            ok = KXGifReadImage(gif, c);
        else if (type == EXTENSION_RECORD_TYPE)
            ok = KXGifReadExtension(gif, c);
        else if (type == TERMINATE_RECORD_TYPE)
            break;
        if (!ok)
            return false;
    }
    *out_frames = c.frames;
    *out_count = c.count;
    // The caller owns the frames now; without clearing these the composer's destructor would free
    // them.
    c.frames = nullptr;
    c.count = 0;
    return true;
}

}  // namespace

bool KXGifImageLoaderCreate(KXStream *stream, KXImageLoader **loader)
{
    return KXImageLoaderMake<KXGifImageLoader>(stream, loader);
}

bool KXGifWriteIndexed(const KXIndexedBitmap *indexed, KXStream *stream, uint32_t *written)
{
    // Indices are single bytes, and GIF stores sizes in 16 bits.
    if (indexed->color_count > 256 || indexed->width > 0xFFFF || indexed->height > 0xFFFF)
        return false;
    // A GIF colour map holds a power of two entries: 5 colours need 3 bits, so 8 entries, and the
    // last three are filled with black.
    int bits = GifBitSize(int(indexed->color_count));
    int size = 1 << bits;
    KXGifWriteContext context = {stream, 0};
    int error = 0;
    GifFileType *gif = EGifOpen(&context, KXGifWriteCallback, &error);
    ColorMapObject *map = GifMakeMapObject(size, nullptr);
    bool ok = gif != nullptr && map != nullptr;
    if (ok) {
        for (int k = 0; k < size; k++) {
            GifColorType &entry = map->Colors[k];
            if (uint32_t(k) < indexed->color_count) {
                entry.Red = GifByteType(indexed->colors[k].red);
                entry.Green = GifByteType(indexed->colors[k].green);
                entry.Blue = GifByteType(indexed->colors[k].blue);
            } else {
                entry.Red = entry.Green = entry.Blue = 0;
            }
        }
        bool transparent = KXIndexedBitmapHasTransparentIndex(indexed);
        // A viewer that ignores the transparent index shows white there.
        if (transparent) {
            GifColorType &entry = map->Colors[indexed->transparent_index];
            entry.Red = entry.Green = entry.Blue = 255;
        }
        ok = EGifPutScreenDesc(gif, int(indexed->width), int(indexed->height), bits, 0, map) == GIF_OK;
        // The control extension must come before the descriptor of the image it applies to.
        if (ok && transparent) {
            GraphicsControlBlock control = {0, false, 0, int(indexed->transparent_index)};
            GifByteType extension[4];
            size_t length = EGifGCBToExtension(&control, extension);
            ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension) == GIF_OK;
        }
        ok = ok && EGifPutImageDesc(gif, 0, 0, int(indexed->width), int(indexed->height), false, nullptr) == GIF_OK;
        for (uint32_t y = 0; ok && y < indexed->height; y++)
            ok = EGifPutLine(gif, indexed->pixels + size_t(y) * indexed->stride, int(indexed->width)) == GIF_OK;
    }
    // Closing writes the trailer, so its result counts, and the written total is read only
    // afterwards to include it.
    if (gif != nullptr && EGifCloseFile(gif, &error) != GIF_OK)
        ok = false;
    // giflib keeps its own copy of the map, so this one is freed on every path.
    GifFreeMapObject(map);
    if (ok)
        *written = context.written;
    return ok;
}

bool KXImageExportGif(const KXBitmap *bitmap, KXStream *stream, bool dither, uint32_t *written)
{
    KXIndexedBitmap *indexed;
    if (!KXBitmapToIndexed(bitmap, dither, &indexed))
        return false;
    bool ok = KXGifWriteIndexed(indexed, stream, written);
    KXIndexedBitmapDestroy(indexed);
    return ok;
}
