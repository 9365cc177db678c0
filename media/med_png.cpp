/*
 * Reads and writes PNG images through libpng, with the engine's streams as source and target.
 * Loading takes two calls on one loader: LoadHeader creates the libpng handles and reads up to the
 * image data, then LoadFrames sets the conversions, reads the rows and corrects the colours.
 * Export tries a palette image first and writes truecolour pixels when no exact palette is found.
 * The libpng steps are split into small functions that each call setjmp, because an error jumps
 * back to the latest setjmp and that function must still be running.
 */
#include "media/med_png.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_stream.h"
#include "media/med_colorspace.h"
#include "platform/windows/win_display.h"
#include "services/svc_stream.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

// Used both ways: loading corrects towards this gamma when no colour transform exists, and writing
// stores its inverse in the file, 1 / 2.2 or about 0.4545.
double KXscreengamma = 2.2;

namespace {

// Where libpng's output goes, and how much of it went.
struct KXPngWriteTarget {
    KXStream *stream;
    uint32_t written;
};

void KXPngStreamRead(png_structp png, png_bytep data, size_t length)
{
    KXStream *stream = static_cast<KXStream *>(png_get_io_ptr(png));
    // The count goes in as the bytes wanted and comes back as the bytes read, so a short read is
    // an error too. png_error does not return.
    uint32_t count = uint32_t(length);
    if (length > UINT32_MAX || KXStreamReadRaw(data, 1, &count, stream) != KX_STREAM_DONE || count != length)
        png_error(png, "pnglib read error");
}

void KXPngStreamWrite(png_structp png, png_bytep data, size_t length)
{
    KXPngWriteTarget *target = static_cast<KXPngWriteTarget *>(png_get_io_ptr(png));
    if (KXStreamWrite(data, 1, length, target->stream) != KX_STREAM_DONE)
        png_error(png, "pnglib write error");
    target->written += uint32_t(length);
}

// Does nothing, but has to be passed: given a null flush function, libpng's usual build falls back
// to one that treats the stream pointer as a C FILE.
void KXPngStreamFlush(png_structp) {}

// Library errors unwind to the running operation without a message; warnings
// are dropped.
void KXPngError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void KXPngWarning(png_structp, png_const_charp) {}

// Adds a pHYs chunk when the settings carry a positive density.
void KXPngSetDensity(const KXImageExportSettings *settings, png_structp png, png_infop info)
{
    // Written as a negated comparison so that a density that is not a number is refused along with
    // zero and negative ones.
    if (settings == nullptr || (settings->flags & KXexportdensity) == 0 || !(settings->density > 0))
        return;
    // Turns dots per inch into dots per metre, an inch being 0.0254 m. A density of 72 gives
    // 2834.6, stored as 2834 because the cast below drops the fraction.
    double per_metre = settings->density / 0.0254;
    // Converting a double too large for the integer type is undefined, so such a density is left
    // out and the image is written without it.
    if (per_metre > double(UINT32_MAX))
        return;
    png_uint_32 value = png_uint_32(per_metre);
    png_set_pHYs(png, info, value, value, PNG_RESOLUTION_METER);
}

class KXPngImageLoader : public KXImageLoader {
public:
    explicit KXPngImageLoader(KXStream *source) : KXImageLoader(source) {}
    ~KXPngImageLoader() override;

    uint32_t GetFormat() override { return KXimageformatpng; }
    bool LoadHeader(uint32_t *out_width, uint32_t *out_height, int32_t *out_hot_x, int32_t *out_hot_y,
                    char **out_name, uint32_t *out_count) override;
    bool LoadFrames(KXImageFrame **out_frames, uint32_t *out_count) override;

private:
    bool ReadHeader(png_uint_32 *w, png_uint_32 *h);
    bool SetUpTransforms(KXBitmap *bitmap, int *passes);
    bool ReadRows(KXBitmap *bitmap, int passes);
    KXColorTransform *CreateTransform();

    png_structp png = nullptr;
    png_infop info = nullptr;
    png_infop end_info = nullptr;
    // Depth and colour type as the file's header gives them. They choose the conversions and keep
    // the file's values after the rows have been converted.
    int bit_depth = 0;
    int color_type = 0;
};

KXPngImageLoader::~KXPngImageLoader()
{
    // Also cleans up after a LoadHeader that failed halfway; libpng accepts info pointers that are
    // still null.
    if (png != nullptr)
        png_destroy_read_struct(&png, &info, &end_info);
}

bool KXPngImageLoader::ReadHeader(png_uint_32 *w, png_uint_32 *h)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, stream, KXPngStreamRead);
    png_read_info(png, info);
    int interlace, compression, filter;
    png_get_IHDR(png, info, w, h, &bit_depth, &color_type, &interlace, &compression, &filter);
    return true;
}

bool KXPngImageLoader::LoadHeader(uint32_t *out_width, uint32_t *out_height, int32_t *out_hot_x,
                                  int32_t *out_hot_y, char **out_name, uint32_t *out_count)
{
    // A loader reads its header once. After a failure the handle stays set, so a second call is
    // refused as well.
    if (png != nullptr)
        return false;
    png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, KXPngError, KXPngWarning);
    if (png == nullptr)
        return false;
    info = png_create_info_struct(png);
    end_info = png_create_info_struct(png);
    if (info == nullptr || end_info == nullptr)
        return false;
    png_uint_32 w = 0, h = 0;
    if (!ReadHeader(&w, &h))
        return false;
    *out_width = w;
    *out_height = h;
    *out_hot_x = 0;
    *out_hot_y = 0;
    *out_name = nullptr;
    *out_count = 1;
    return true;
}

// The display's transform for the first colour chunk that gives one.
KXColorTransform *KXPngImageLoader::CreateTransform()
{
    if (KXdisplay == nullptr)
        return nullptr;
    KXColorTransform *transform = nullptr;
    KXColorSpaceInfo space;
    // The sources are tried in order: embedded profile, sRGB chunk, then chromaticities with
    // gamma. A later one is used only while no transform has been made, including when the display
    // returned null for an earlier one.
    if (png_get_valid(png, info, PNG_INFO_iCCP)) {
        png_charp profile_name;
        int compression;
        png_bytep profile;
        png_uint_32 length;
        if (png_get_iCCP(png, info, &profile_name, &compression, &profile, &length) != 0) {
            space.kind = KXcolorspaceicc;
            // The profile bytes belong to libpng's info structure and must not be freed here.
            space.icc.data = profile;
            space.icc.length = length;
            transform = KXdisplay->CreateColorTransform(space);
        }
    }
    int intent;
    if (transform == nullptr && png_get_sRGB(png, info, &intent) != 0) {
        space.kind = KXcolorspacesrgb;
        space.srgb.intent = uint32_t(intent);
        transform = KXdisplay->CreateColorTransform(space);
    }
    double gamma;
    // Both chunks are needed here. A file with gamma alone gets no transform and is corrected by
    // libpng in LoadFrames.
    if (transform == nullptr && png_get_valid(png, info, PNG_INFO_cHRM) && png_get_gAMA(png, info, &gamma)) {
        space.kind = KXcolorspacecalibrated;
        auto &c = space.calibrated;
        png_get_cHRM(png, info, &c.white_x, &c.white_y, &c.red_x, &c.red_y, &c.green_x, &c.green_y, &c.blue_x,
                     &c.blue_y);
        c.gamma = gamma;
        transform = KXdisplay->CreateColorTransform(space);
    }
    return transform;
}

// Asks libpng to turn every PNG colour type into 8-bit blue, green, red, alpha, the four bytes per
// pixel that ReadRows insists on. The pass count is 7 for an interlaced file and 1 otherwise.
bool KXPngImageLoader::SetUpTransforms(KXBitmap *bitmap, int *passes)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    *passes = png_set_interlace_handling(png);
    if (color_type == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    else if (color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    bool has_trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (has_trns) {
        png_set_tRNS_to_alpha(png);
        // Outside palettes this chunk names one transparent colour, so pixels are either clear or
        // opaque and the partial flag stays unset. LoadFrames checks palette images again.
        bitmap->has_transparency = 1;
    }
    if (color_type & PNG_COLOR_MASK_ALPHA) {
        bitmap->has_transparency = 1;
        bitmap->has_partial_alpha = 1;
    } else if (!has_trns) {
        // Without this opaque fourth byte, rows would have three bytes per pixel and fail the size
        // check in ReadRows.
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    }
    if (bit_depth == 16)
        png_set_strip_16(png);
    png_set_bgr(png);
    return true;
}

bool KXPngImageLoader::ReadRows(KXBitmap *bitmap, int passes)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    // Applies the requested conversions to the info structure, so the row size below is that of
    // the converted rows: 40 bytes for a width of 10.
    png_read_update_info(png, info);
    // Each row must arrive as exactly four bytes per pixel.
    if (png_get_rowbytes(png, info) != size_t(bitmap->width) * 4)
        png_error(png, "unexpected row size");
    // Each pass of an interlaced image goes over all rows again and adds pixels to what earlier
    // passes left, so the bitmap must not be touched in between.
    for (int pass = 0; pass < passes; pass++) {
        for (uint32_t y = 0; y < bitmap->height; y++)
            png_read_row(png, reinterpret_cast<png_bytep>(KXBitmapRow(bitmap, y)), nullptr);
    }
    png_read_end(png, end_info);
    return true;
}

bool KXPngImageLoader::LoadFrames(KXImageFrame **out_frames, uint32_t *out_count)
{
    uint32_t w, h;
    if (png == nullptr || !GetGeometry(&w, &h))
        return false;
    KXImageFrame *frame;
    if (!KXImageFrameCreate(w, h, &frame))
        return false;
    int passes = 1;
    bool ok = SetUpTransforms(frame->bitmap, &passes);
    KXColorTransform *transform = nullptr;
    if (ok) {
        transform = CreateTransform();
        // Either the display's transform or libpng's gamma corrects the colours, never both. The
        // gamma has to be set before ReadRows, which fixes the conversions.
        if (transform == nullptr) {
            double file_gamma = 0.45;
            if (!png_get_gAMA(png, info, &file_gamma))
                file_gamma = 0.45;
            // Needs its own setjmp, since the one in SetUpTransforms ended with that function. The
            // frame and transform are not changed after it, so they are still valid if an error
            // jumps back.
            if (setjmp(png_jmpbuf(png)) == 0)
                png_set_gamma(png, KXscreengamma, file_gamma);
            else
                ok = false;
        }
    }
    if (ok)
        ok = ReadRows(frame->bitmap, passes);
    // A palette's transparency chunk may hold partial alpha values: the
    // flags then come from the pixels.
    if (ok && color_type == PNG_COLOR_TYPE_PALETTE && frame->bitmap->has_transparency)
        KXBitmapCheckTransparency(frame->bitmap);
    if (ok && transform != nullptr)
        KXBitmapTransformColors(transform, frame->bitmap);
    if (transform != nullptr)
        KXdisplay->DestroyColorTransform(transform);
    // The caller owns the frame only on success; on failure it is destroyed here and the outputs
    // stay untouched.
    if (!ok) {
        KXImageFramesDestroy(frame, 1);
        return false;
    }
    *out_frames = frame;
    *out_count = 1;
    return true;
}

// Writes the rows of a prepared handle; the palette image passes index rows.
bool KXPngWriteImage(png_structp png, png_infop info, const uint8_t *rows, uint32_t stride, uint32_t height,
                     bool truecolour, bool opaque)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_write_info(png, info);
    if (truecolour) {
        // Bitmap pixels have four bytes either way. For an opaque image the file is RGB, and the
        // filler setting makes libpng skip the fourth byte; otherwise that byte is written as
        // alpha.
        if (opaque)
            png_set_filler(png, 0, PNG_FILLER_AFTER);
        png_set_bgr(png);
    }
    // The offset is widened before multiplying, as row 70000 with a stride of 70000 would overflow
    // 32 bits. libpng converts a copy of the row, so the cast does not let it change the source.
    for (uint32_t y = 0; y < height; y++)
        png_write_row(png, const_cast<png_bytep>(rows + size_t(y) * stride));
    png_write_end(png, info);
    return true;
}

// Sets up the header chunks of a write; false when libpng failed.
bool KXPngSetHeader(png_structp png, png_infop info, KXPngWriteTarget *target, uint32_t w, uint32_t h,
                    int type, const KXImageExportSettings *settings)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_write_fn(png, target, KXPngStreamWrite, KXPngStreamFlush);
    png_set_IHDR(png, info, w, h, 8, type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_gAMA(png, info, 1.0 / KXscreengamma);
    KXPngSetDensity(settings, png, info);
    return true;
}

bool KXPngSetPalette(png_structp png, png_infop info, const KXIndexedBitmap *indexed, png_color *palette,
                     png_byte *alpha)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    for (uint32_t i = 0; i < indexed->color_count; i++) {
        // Colours have 16 bits per channel and PNG palettes 8, so the high byte is kept: 0x80FF
        // becomes 0x80.
        palette[i].red = png_byte(indexed->colors[i].red >> 8);
        palette[i].green = png_byte(indexed->colors[i].green >> 8);
        palette[i].blue = png_byte(indexed->colors[i].blue >> 8);
        alpha[i] = 255;
    }
    png_set_PLTE(png, info, palette, int(indexed->color_count));
    // Only the transparent index gets alpha 0. Without one, no transparency chunk is written and
    // the palette is fully opaque.
    if (KXIndexedBitmapHasTransparentIndex(indexed)) {
        alpha[indexed->transparent_index] = 0;
        png_set_tRNS(png, info, alpha, int(indexed->color_count), nullptr);
    }
    return true;
}

}  // namespace

bool KXPngImageLoaderCreate(KXStream *stream, KXImageLoader **loader)
{
    return KXImageLoaderMake<KXPngImageLoader>(stream, loader);
}

bool KXPngWriteIndexed(const KXIndexedBitmap *indexed, const KXImageExportSettings *settings, KXStream *stream,
                       uint32_t *written)
{
    // A PNG palette holds 1 to 256 colours, and the arrays below have room for exactly that many.
    if (indexed->color_count == 0 || indexed->color_count > 256)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, KXPngError, KXPngWarning);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    png_color palette[256];
    png_byte alpha[256];
    KXPngWriteTarget target = {stream, 0};
    // The chain stops at the first failure, and the order matters: header and palette must be set
    // before KXPngWriteImage sends them out.
    bool ok = info != nullptr &&
              KXPngSetHeader(png, info, &target, indexed->width, indexed->height, PNG_COLOR_TYPE_PALETTE,
                             settings) &&
              KXPngSetPalette(png, info, indexed, palette, alpha) &&
              KXPngWriteImage(png, info, indexed->pixels, indexed->stride, indexed->height, false, false);
    png_destroy_write_struct(&png, &info);
    // The count is reported only on success, though a failed write may already have put bytes into
    // the stream.
    if (ok)
        *written = target.written;
    return ok;
}

bool KXImageExportPng(const KXBitmap *bitmap, const KXImageExportSettings *settings, KXStream *stream,
                      uint32_t *written)
{
    KXIndexedBitmap *indexed;
    if (KXBitmapToIndexedExact(bitmap, false, &indexed)) {
        // A failure here is final. Trying truecolour next could append a second image to bytes
        // already written.
        bool ok = KXPngWriteIndexed(indexed, settings, stream, written);
        KXIndexedBitmapDestroy(indexed);
        return ok;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, KXPngError, KXPngWarning);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    KXPngWriteTarget target = {stream, 0};
    bool opaque = !bitmap->has_transparency;
    bool ok = info != nullptr &&
              KXPngSetHeader(png, info, &target, bitmap->width, bitmap->height,
                             opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, settings) &&
              KXPngWriteImage(png, info, bitmap->pixels, bitmap->stride, bitmap->height, true, opaque);
    png_destroy_write_struct(&png, &info);
    if (ok)
        *written = target.written;
    return ok;
}
