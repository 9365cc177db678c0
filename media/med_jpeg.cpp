/*
 * Decodes JPEG streams into bitmaps and writes bitmaps as JPEG, with libjpeg reading and writing
 * through KXStream callbacks. LoadHeader opens the decoder, checks the size and takes the colour
 * profile and orientation from the saved markers; LoadFrames continues on the same decoder, so the
 * stream must not be moved between them. Rows are decoded first, then converted to RGB, then
 * turned upright. Library errors arrive by longjmp, which skips destructors, so the functions that
 * arm the jump hold only plain locals.
 */
#include "media/med_jpeg.h"

#include "foundation/fnd_byteorder.h"
#include "foundation/fnd_memory.h"
#include "foundation/fnd_stream.h"
#include "media/med_colorspace.h"
#include "media/med_rawexport.h"
#include "platform/windows/win_display.h"
#include "services/svc_stream.h"

#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

uint32_t KXjpegquality = 100;

namespace {

// The decoder's output order for colour pictures: blue, green, red and
// alpha bytes are a pixel word on a little-endian machine.
#if defined(JCS_EXTENSIONS) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
const J_COLOR_SPACE KXjpegdirectspace = JCS_EXT_BGRA;
#else
// JCS_RGB also tells ReadRows that there is no direct order, so that it builds the pixel words
// itself.
const J_COLOR_SPACE KXjpegdirectspace = JCS_RGB;
#endif

const size_t KXjpegbuffersize = 4096;

// Rows asked of the decoder per call: at least the tallest band it makes.
const uint32_t KXjpegrowsatonce = 16;

// The library's error manager followed by where its errors jump to.
struct KXJpegError {
    // Must stay first: KXJpegErrorExit casts the library's pointer to this member back to the
    // whole struct.
    jpeg_error_mgr manager;
    jmp_buf jump;
};

// The library requires that this does not return. The jump's target must be a function that is
// still running, which is why ReadHeader and ReadRows each call setjmp anew.
void KXJpegErrorExit(j_common_ptr info)
{
    longjmp(reinterpret_cast<KXJpegError *>(info->err)->jump, 1);
}

// Warnings are counted by the library and not shown.
void KXJpegOutputMessage(j_common_ptr) {}

void KXJpegErrorInstall(KXJpegError *error)
{
    jpeg_std_error(&error->manager);
    error->manager.error_exit = KXJpegErrorExit;
    error->manager.output_message = KXJpegOutputMessage;
}

struct KXJpegSource {
    // First for the same reason as in KXJpegError: the callbacks cast info->src back to
    // KXJpegSource.
    jpeg_source_mgr manager;
    KXStream *stream;
    JOCTET buffer[KXjpegbuffersize];
};

void KXJpegSourceInit(j_decompress_ptr info)
{
    info->src->bytes_in_buffer = 0;
}

// A short read is fine, since only the bytes counted are offered. TRUE is the only result: FALSE
// would tell the library to suspend, which ReadHeader and ReadRows are not written to resume.
boolean KXJpegSourceFill(j_decompress_ptr info)
{
    KXJpegSource *source = reinterpret_cast<KXJpegSource *>(info->src);
    uint32_t count = KXjpegbuffersize;
    int status = KXStreamReadRaw(source->buffer, 1, &count, source->stream);
    if (status == KX_STREAM_ERROR)
        ERREXIT(info, JERR_FILE_READ);
    if (count == 0) {
        // The data ended: an end-of-image marker lets the decoder finish
        // with what it has instead of reading nothing as data.
        WARNMS(info, JWRN_JPEG_EOF);
        source->buffer[0] = 0xFF;
        source->buffer[1] = JPEG_EOI;
        count = 2;
    }
    source->manager.next_input_byte = source->buffer;
    source->manager.bytes_in_buffer = count;
    return TRUE;
}

void KXJpegSourceSkip(j_decompress_ptr info, long count)
{
    if (count <= 0)
        return;
    KXJpegSource *source = reinterpret_cast<KXJpegSource *>(info->src);
    size_t n = size_t(count);
    if (n <= source->manager.bytes_in_buffer) {
        source->manager.next_input_byte += n;
        source->manager.bytes_in_buffer -= n;
        return;
    }
    // With 100 bytes buffered, a skip of 5000 uses them up and moves the stream on by 4900; the
    // empty buffer then forces a refill.
    n -= source->manager.bytes_in_buffer;
    source->manager.bytes_in_buffer = 0;
    if (KXStreamSeekRelative(source->stream, int64_t(n)) != KX_STREAM_DONE)
        ERREXIT(info, JERR_FILE_READ);
}

void KXJpegSourceTerm(j_decompress_ptr) {}

struct KXJpegDestination {
    jpeg_destination_mgr manager;
    KXStream *stream;
    uint32_t written;
    JOCTET buffer[KXjpegbuffersize];
};

void KXJpegDestinationInit(j_compress_ptr info)
{
    KXJpegDestination *destination = reinterpret_cast<KXJpegDestination *>(info->dest);
    destination->manager.next_output_byte = destination->buffer;
    destination->manager.free_in_buffer = KXjpegbuffersize;
}

// The library calls this when the buffer is full and may leave free_in_buffer out of date, so the
// whole buffer is written without consulting it.
boolean KXJpegDestinationEmpty(j_compress_ptr info)
{
    KXJpegDestination *destination = reinterpret_cast<KXJpegDestination *>(info->dest);
    if (KXStreamWrite(destination->buffer, 1, KXjpegbuffersize, destination->stream) != KX_STREAM_DONE)
        ERREXIT(info, JERR_FILE_WRITE);
    destination->written += KXjpegbuffersize;
    KXJpegDestinationInit(info);
    return TRUE;
}

void KXJpegDestinationTerm(j_compress_ptr info)
{
    KXJpegDestination *destination = reinterpret_cast<KXJpegDestination *>(info->dest);
    size_t held = KXjpegbuffersize - destination->manager.free_in_buffer;
    if (held == 0)
        return;
    if (KXStreamWrite(destination->buffer, 1, held, destination->stream) != KX_STREAM_DONE)
        ERREXIT(info, JERR_FILE_WRITE);
    destination->written += uint32_t(held);
}

uint32_t KXExifRead16(const uint8_t *p, bool little)
{
    return little ? KXReadLE16(p) : KXReadBE16(p);
}

uint32_t KXExifRead32(const uint8_t *p, bool little)
{
    return little ? KXReadLE32(p) : KXReadBE32(p);
}

// The decoder state points to the error and source members' data, so the object must stay where it
// was built and both must outlive the decoder.
class KXJpegImageLoader : public KXImageLoader {
public:
    explicit KXJpegImageLoader(KXStream *source) : KXImageLoader(source) {}
    ~KXJpegImageLoader() override;

    uint32_t GetFormat() override { return KXimageformatjpeg; }
    bool LoadHeader(uint32_t *out_width, uint32_t *out_height, int32_t *out_hot_x, int32_t *out_hot_y,
                    char **out_name, uint32_t *out_count) override;
    bool LoadFrames(KXImageFrame **out_frames, uint32_t *out_count) override;

private:
    bool ReadHeader();
    bool ReadRows(KXBitmap *bitmap, uint8_t *row);
    void ReadIccProfile();
    void ReadExifOrientation();
    void ConvertColors(KXBitmap *bitmap);

    jpeg_decompress_struct info = {};
    KXJpegError error = {};
    KXJpegSource *source = nullptr;
    // Set once jpeg_create_decompress has returned, so the destructor does not destroy a decoder
    // that was not set up.
    bool created = false;
    uint8_t *icc = nullptr;
    uint32_t icc_length = 0;
    uint32_t orientation = 0;
    // Adobe's CMYK files store the samples inverted; ReadRows turns them back.
    bool adobe = false;
};

KXJpegImageLoader::~KXJpegImageLoader()
{
    if (created)
        jpeg_destroy_decompress(&info);
    delete source;
    KXMemoryDeallocate(icc);
}

bool KXJpegImageLoader::ReadHeader()
{
    // Library errors below come back here with a nonzero value; what was set up by then is left to
    // the destructor.
    if (setjmp(error.jump))
        return false;
    jpeg_create_decompress(&info);
    created = true;
    source->manager.init_source = KXJpegSourceInit;
    source->manager.fill_input_buffer = KXJpegSourceFill;
    source->manager.skip_input_data = KXJpegSourceSkip;
    source->manager.resync_to_restart = jpeg_resync_to_restart;
    source->manager.term_source = KXJpegSourceTerm;
    source->manager.bytes_in_buffer = 0;
    source->manager.next_input_byte = nullptr;
    source->stream = stream;
    info.src = &source->manager;
    // Markers are kept only if asked for before the header is read: APP14 for the Adobe tag, APP1
    // for Exif, APP2 for the colour profile.
    jpeg_save_markers(&info, JPEG_APP0 + 14, 256);
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    jpeg_calc_output_dimensions(&info);
    // jpeg_read_header picks a default output space, so the choice is made after it. The library
    // has no conversion from CMYK to RGB, hence CMYK is taken as it is and converted later.
    if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) {
        info.out_color_space = JCS_CMYK;
        for (jpeg_saved_marker_ptr m = info.marker_list; m != nullptr; m = m->next) {
            if (m->marker == JPEG_APP0 + 14 && m->data_length > 11 && std::memcmp(m->data, "Adobe", 5) == 0)
                adobe = true;
        }
    } else {
        info.out_color_space = KXjpegdirectspace;
    }
    jpeg_calc_output_dimensions(&info);
    return true;
}

// A profile is split over APP2 markers, each with a 12-byte signature, its sequence number from 1
// and the total. Pieces may come in any order; a duplicate, a gap or a differing total leaves icc
// null and the picture without a profile. Pieces of 1014 and 514 bytes give 1000 + 500 = 1500.
void KXJpegImageLoader::ReadIccProfile()
{
    static const char prefix[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
    std::vector<jpeg_saved_marker_ptr> chunks;
    uint32_t count = 0;
    for (jpeg_saved_marker_ptr m = info.marker_list; m != nullptr; m = m->next) {
        if (m->marker != JPEG_APP0 + 2 || m->data_length < 14 || std::memcmp(m->data, prefix, 12) != 0)
            continue;
        uint32_t sequence = m->data[12], total = m->data[13];
        if (chunks.empty()) {
            count = total;
            chunks.assign(count, nullptr);
        }
        if (total != count || sequence == 0 || sequence > count || chunks[sequence - 1] != nullptr)
            return;
        chunks[sequence - 1] = m;
    }
    size_t length = 0;
    for (jpeg_saved_marker_ptr m : chunks) {
        if (m == nullptr)
            return;
        length += m->data_length - 14;
    }
    void *block;
    if (length == 0 || length > UINT32_MAX || !KXMemoryAllocate(length, &block))
        return;
    // Copied because finishing the decode in ReadRows frees the saved markers, and ConvertColors
    // needs the profile after that.
    icc = static_cast<uint8_t *>(block);
    icc_length = uint32_t(length);
    size_t at = 0;
    for (jpeg_saved_marker_ptr m : chunks) {
        std::memcpy(icc + at, m->data + 14, m->data_length - 14);
        at += m->data_length - 14;
    }
}

void KXJpegImageLoader::ReadExifOrientation()
{
    for (jpeg_saved_marker_ptr m = info.marker_list; m != nullptr; m = m->next) {
        if (m->marker == JPEG_APP0 + 1) {
            orientation = KXJpegExifOrientation(m->data, m->data_length);
            return;
        }
    }
}

bool KXJpegImageLoader::LoadHeader(uint32_t *out_width, uint32_t *out_height, int32_t *out_hot_x,
                                   int32_t *out_hot_y, char **out_name, uint32_t *out_count)
{
    if (source != nullptr)
        return false;
    // Installed before the decoder is created: creation can already fail through info.err, and it
    // keeps that pointer while clearing the struct.
    KXJpegErrorInstall(&error);
    info.err = &error.manager;
    source = new (std::nothrow) KXJpegSource;
    if (source == nullptr || !ReadHeader())
        return false;
    // The decoder is never asked for more pixels than a bitmap may hold.
    if (!KXBitmapSizeIsValid(info.output_width, info.output_height, nullptr))
        return false;
    ReadIccProfile();
    ReadExifOrientation();
    // Sizes are reported as they will be after LoadFrames has turned the picture: 4000 by 3000
    // with orientation 6 becomes 3000 by 4000.
    bool swap = orientation >= 5 && orientation <= 8;
    *out_width = swap ? info.output_height : info.output_width;
    *out_height = swap ? info.output_width : info.output_height;
    *out_hot_x = 0;
    *out_hot_y = 0;
    *out_name = nullptr;
    *out_count = 1;
    return true;
}

bool KXJpegImageLoader::ReadRows(KXBitmap *bitmap, uint8_t *row)
{
    if (setjmp(error.jump))
        return false;
    jpeg_start_decompress(&info);
    if (info.output_width != bitmap->width || info.output_height != bitmap->height ||
        (info.output_components != 3 && info.output_components != 4))
        return false;
    // Colour pixels are decoded straight into the rows as opaque pixel
    // words where the library can give that order, several rows a call.
    bool direct = info.out_color_space == KXjpegdirectspace && KXjpegdirectspace != JCS_RGB;
    // A call may return fewer rows than asked, so each round starts again from output_scanline,
    // which the library advances. The count is cut to the rows left so that no pointer runs past
    // the bitmap.
    while (direct && info.output_scanline < info.output_height) {
        JSAMPROW rows[KXjpegrowsatonce];
        uint32_t count = std::min<uint32_t>(KXjpegrowsatonce, info.output_height - info.output_scanline);
        for (uint32_t i = 0; i < count; i++)
            rows[i] = reinterpret_cast<JSAMPROW>(KXBitmapRow(bitmap, info.output_scanline + i));
        if (jpeg_read_scanlines(&info, rows, count) == 0)
            return false;
    }
    while (!direct && info.output_scanline < info.output_height) {
        uint32_t *out = KXBitmapRow(bitmap, info.output_scanline);
        JSAMPROW rows[1] = {row};
        if (jpeg_read_scanlines(&info, rows, 1) != 1)
            return false;
        if (info.out_color_space == JCS_RGB) {
            for (uint32_t x = 0; x < bitmap->width; x++) {
                const uint8_t *p = row + x * 3;
                out[x] = 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
            }
        } else {
            uint32_t invert = adobe ? 0xFFFFFFFFu : 0;
            for (uint32_t x = 0; x < bitmap->width; x++) {
                const uint8_t *p = row + x * 4;
                // Read low byte first, C ends up in bits 0 to 7 and K in bits 24 to 31 whatever
                // the machine's byte order, the layout KXBitmapCmykToRgb expects.
                out[x] = KXReadLE32(p) ^ invert;
            }
        }
    }
    jpeg_finish_decompress(&info);
    return true;
}

// Plain CMYK to RGB, for pixels held as K << 24 | Y << 16 | M << 8 | C.
void KXBitmapCmykToRgb(KXBitmap *bitmap)
{
    for (uint32_t y = 0; y < bitmap->height; y++) {
        uint32_t *row = KXBitmapRow(bitmap, y);
        for (uint32_t x = 0; x < bitmap->width; x++) {
            uint32_t p = row[x];
            // k is the light that black leaves. For 0x40000080, C is 128 and k is 191, so red is
            // 127 * 191 / 255 = 95 while green and blue are 191: 0xFF5FBFBF.
            uint32_t c = p & 0xFF, m = (p >> 8) & 0xFF, ye = (p >> 16) & 0xFF, k = 255 - (p >> 24);
            uint32_t r = (255 - c) * k / 255, g = (255 - m) * k / 255, b = (255 - ye) * k / 255;
            row[x] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    }
}

// A transform that succeeds is taken to have produced RGB, CMYK included, so the plain formula
// runs only when no transform could be applied.
void KXJpegImageLoader::ConvertColors(KXBitmap *bitmap)
{
    bool converted = false;
    if (icc != nullptr && KXdisplay != nullptr) {
        KXColorSpaceInfo space;
        space.kind = KXcolorspaceicc;
        space.icc.data = icc;
        space.icc.length = icc_length;
        KXColorTransform *transform = KXdisplay->CreateColorTransform(space);
        if (transform != nullptr) {
            converted = KXBitmapTransformColors(transform, bitmap);
            KXdisplay->DestroyColorTransform(transform);
        }
    }
    if (info.out_color_space == JCS_CMYK && !converted)
        KXBitmapCmykToRgb(bitmap);
}

bool KXJpegImageLoader::LoadFrames(KXImageFrame **out_frames, uint32_t *out_count)
{
    if (!created)
        return false;
    KXImageFrame *frame;
    if (!KXImageFrameCreate(info.output_width, info.output_height, &frame))
        return false;
    uint8_t *row = new (std::nothrow) uint8_t[size_t(info.output_width) * 4];
    bool ok = row != nullptr && ReadRows(frame->bitmap, row);
    delete[] row;
    if (ok) {
        ConvertColors(frame->bitmap);
        if (orientation != 0)
            ok = KXBitmapApplyExifOrientation(frame->bitmap, orientation);
    }
    if (!ok) {
        KXImageFramesDestroy(frame, 1);
        return false;
    }
    *out_frames = frame;
    *out_count = 1;
    return true;
}

bool KXJpegCompress(jpeg_compress_struct *info, KXJpegError *error, const KXBitmap *bitmap,
                    const KXImageExportSettings *settings, uint8_t *row)
{
    if (setjmp(error->jump))
        return false;
    info->image_width = bitmap->width;
    info->image_height = bitmap->height;
    info->input_components = 3;
    info->in_color_space = JCS_RGB;
    // Depends on in_color_space and resets quality and density, so it stands between them.
    jpeg_set_defaults(info);
    jpeg_set_quality(info, int(KXjpegquality), TRUE);
    if (settings != nullptr && (settings->flags & KXexportdensity) != 0 && settings->density >= 1.0 &&
        settings->density < 4294967296.0) {
        uint16_t density = uint16_t(uint32_t(settings->density));
        if (density > 0) {
            info->density_unit = 1;
            info->X_density = density;
            info->Y_density = density;
        }
    }
    jpeg_start_compress(info, TRUE);
    for (uint32_t y = 0; y < bitmap->height; y++) {
        KXRowToRgb(KXBitmapRow(bitmap, y), bitmap->width, row);
        JSAMPROW rows[1] = {row};
        // Each call takes its row, because KXJpegDestinationEmpty never asks the library to
        // suspend.
        jpeg_write_scanlines(info, rows, 1);
    }
    jpeg_finish_compress(info);
    return true;
}

}  // namespace

// Returns 0 for data that fails the checks or has no orientation. A TIFF header follows the six
// bytes that begin with "Exif": byte order, 42 and the directory's offset counted from that
// header, hence the 6 added. An offset of 8 puts the directory at 14, and one entry needs 14 + 2 +
// 12 = 28 bytes.
uint32_t KXJpegExifOrientation(const uint8_t *data, size_t length)
{
    if (length < 14 || std::memcmp(data, "Exif\0\0", 6) != 0)
        return 0;
    bool little;
    if (data[6] == 'I' && data[7] == 'I')
        little = true;
    else if (data[6] == 'M' && data[7] == 'M')
        little = false;
    else
        return 0;
    if (KXExifRead16(data + 8, little) != 42)
        return 0;
    uint64_t directory = 6 + uint64_t(KXExifRead32(data + 10, little));
    if (directory + 2 > length)
        return 0;
    uint64_t count = KXExifRead16(data + directory, little);
    if (directory + 2 + 12 * count > length)
        return 0;
    for (uint64_t i = 0; i < count; i++) {
        const uint8_t *entry = data + directory + 2 + 12 * i;
        // Entry 274 is the orientation, whose 16-bit value sits in the entry itself at byte 8.
        if (KXExifRead16(entry, little) == 274)
            return KXExifRead16(entry + 8, little);
    }
    return 0;
}

// Each orientation is a mix of mirror, flip and transpose, applied in that order. Orientation 6
// flips and transposes, a quarter turn clockwise; 8 mirrors and transposes, a quarter turn the
// other way. 1 and values outside 1 to 8 leave the pixels alone.
bool KXBitmapApplyExifOrientation(KXBitmap *bitmap, uint32_t orientation)
{
    if (orientation < 1 || orientation > 8)
        return true;
    bool mirror = orientation == 2 || orientation == 3 || orientation == 7 || orientation == 8;
    bool flip = orientation == 3 || orientation == 4 || orientation == 6 || orientation == 7;
    bool transpose = orientation >= 5;
    if (mirror) {
        for (uint32_t y = 0; y < bitmap->height; y++) {
            uint32_t *row = KXBitmapRow(bitmap, y);
            // b is one past the right end, so a width of 5 swaps 0 with 4 and 1 with 3 and leaves
            // the middle.
            for (uint32_t a = 0, b = bitmap->width; a + 1 < b; a++, b--)
                std::swap(row[a], row[b - 1]);
        }
    }
    if (flip) {
        for (uint32_t a = 0, b = bitmap->height; a + 1 < b; a++, b--) {
            uint32_t *top = KXBitmapRow(bitmap, a), *bottom = KXBitmapRow(bitmap, b - 1);
            for (uint32_t x = 0; x < bitmap->width; x++)
                std::swap(top[x], bottom[x]);
        }
    }
    if (transpose) {
        void *block;
        if (!KXMemoryAllocate(size_t(bitmap->width) * bitmap->height * 4, &block))
            return false;
        uint32_t *out = static_cast<uint32_t *>(block);
        uint32_t new_width = bitmap->height;
        // Columns become rows: pixel (2, 1) of a 3 by 2 picture goes to 2 * 2 + 1 = 5.
        for (uint32_t y = 0; y < bitmap->height; y++) {
            const uint32_t *row = KXBitmapRow(bitmap, y);
            for (uint32_t x = 0; x < bitmap->width; x++)
                out[size_t(x) * new_width + y] = row[x];
        }
        KXMemoryDeallocate(bitmap->pixels);
        bitmap->pixels = static_cast<uint8_t *>(block);
        bitmap->height = bitmap->width;
        bitmap->width = new_width;
        bitmap->stride = new_width * 4;
    }
    return true;
}

bool KXJpegImageLoaderCreate(KXStream *stream, KXImageLoader **loader)
{
    return KXImageLoaderMake<KXJpegImageLoader>(stream, loader);
}

bool KXImageExportJpeg(const KXBitmap *bitmap, const KXImageExportSettings *settings, KXStream *stream,
                       uint32_t *written)
{
    KXJpegError error;
    KXJpegErrorInstall(&error);
    jpeg_compress_struct info;
    info.err = &error.manager;
    // Covers jpeg_create_compress; KXJpegCompress then sets the same jump for itself, so an error
    // there returns false to this function, which still frees the buffers.
    if (setjmp(error.jump))
        return false;
    jpeg_create_compress(&info);
    KXJpegDestination *destination = new (std::nothrow) KXJpegDestination;
    uint8_t *row = new (std::nothrow) uint8_t[size_t(bitmap->width) * 3 + 1];
    bool ok = destination != nullptr && row != nullptr;
    if (ok) {
        destination->manager.init_destination = KXJpegDestinationInit;
        destination->manager.empty_output_buffer = KXJpegDestinationEmpty;
        destination->manager.term_destination = KXJpegDestinationTerm;
        destination->stream = stream;
        destination->written = 0;
        info.dest = &destination->manager;
        ok = KXJpegCompress(&info, &error, bitmap, settings, row);
    }
    jpeg_destroy_compress(&info);
    if (ok)
        *written = destination->written;
    delete destination;
    delete[] row;
    return ok;
}
