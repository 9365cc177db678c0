/*
 * Encodes and decodes small PNG, JPEG and GIF images wholly in memory through libpng, libjpeg and
 * giflib. Each writer turns a spec into a file's bytes and returns an empty result when the
 * library reports an error; each reader returns false then. The PNG and JPEG readers deliver ARGB
 * words, while the GIF reader keeps palette indexes frame by frame. libpng and libjpeg report
 * errors by jumping back to the setjmp in the calling function, giflib by return codes that are
 * checked step by step. Calls share no state; the one function that touches the disk builds on the
 * PNG writer.
 */
#include "tests/support/image_files.h"

#include <png.h>
#include <cstdio>
#include <jpeglib.h>
#include <gif_lib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace kxtest {

namespace {

// libpng hands over the file in pieces over many calls, so each piece is added at the end of the
// Bytes that was registered as the io pointer.
void PngAppend(png_structp png, png_bytep data, size_t length)
{
    Bytes *out = static_cast<Bytes *>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// There is nothing to flush, but the function is needed: given null, libpng installs its default
// flush, which takes the io pointer for a FILE.
void PngFlush(png_structp) {}

// A read position in bytes owned by the caller, which must outlive the decoding.
struct PngSource {
    const Bytes *bytes;
    size_t at;
};

void PngTake(png_structp png, png_bytep data, size_t length)
{
    PngSource *source = static_cast<PngSource *>(png_get_io_ptr(png));
    // libpng expects exactly the length it asked for. png_error does not return but jumps to the
    // reader's setjmp, so the copy below runs only when enough bytes remain.
    if (source->at + length > source->bytes->size())
        png_error(png, "short");
    std::memcpy(data, source->bytes->data() + source->at, length);
    source->at += length;
}

// Bytes in one packed row, rounded up to a whole byte. Three palette pixels of 4 bits are 12 bits,
// and (12 + 7) / 8 gives 2 bytes. Types 0 and 3 have one channel, 4 has two, 2 has three, and
// anything else counts as four.
size_t PngRowBytes(const PngSpec &spec)
{
    int channels = spec.color_type == 0 || spec.color_type == 3 ? 1
                   : spec.color_type == 4                       ? 2
                   : spec.color_type == 2                       ? 3
                                                                : 4;
    return (size_t(spec.width) * channels * spec.bit_depth + 7) / 8;
}

}  // namespace

// Needs spec.samples to hold height rows of PngRowBytes bytes each, top row first and not
// interlaced, because row addresses are computed from that size. Optional chunks are written only
// when their spec fields ask for them.
Bytes PngWrite(const PngSpec &spec)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error handler given, a libpng error prints its message and lands here, where the
    // half-written file is dropped.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return Bytes();
    }
    png_set_write_fn(png, &out, PngAppend, PngFlush);
    png_set_IHDR(png, info, spec.width, spec.height, spec.bit_depth, spec.color_type,
                 spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    // Takes whole triples only: 7 bytes give entries at 0 and 3, and the seventh byte is ignored.
    for (size_t i = 0; i + 2 < spec.palette.size(); i += 3)
        palette.push_back(png_color{spec.palette[i], spec.palette[i + 1], spec.palette[i + 2]});
    if (!palette.empty())
        png_set_PLTE(png, info, palette.data(), int(palette.size()));
    if (!spec.trns_alpha.empty())
        png_set_tRNS(png, info, spec.trns_alpha.data(), int(spec.trns_alpha.size()), nullptr);
    if (spec.trns_gray) {
        png_color_16 key = {};
        // libpng uses gray for greyscale images and red, green and blue for colour ones. Filling
        // both lets one branch serve either type, with the first key value doing double duty.
        key.gray = spec.trns_key[0];
        key.red = spec.trns_key[0];
        key.green = spec.trns_key[1];
        key.blue = spec.trns_key[2];
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    if (spec.gamma > 0)
        png_set_gAMA(png, info, spec.gamma);
    if (spec.chrm) {
        const double *c = spec.chrm_values;
        // libpng's order is white point, red, green, blue, each as x then y.
        png_set_cHRM(png, info, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
    }
    // Intent 0 is a valid value, so absence is marked by a negative number.
    if (spec.srgb_intent >= 0)
        png_set_sRGB(png, info, spec.srgb_intent);
    if (!spec.icc.empty())
        png_set_iCCP(png, info, "test", 0, spec.icc.data(), png_uint_32(spec.icc.size()));
    // This writes the header and the chunks set so far, so everything that belongs before the
    // image data has to be set above.
    png_write_info(png, info);
    size_t row_bytes = PngRowBytes(spec);
    // Gives 7 passes for Adam7 and 1 otherwise. Every pass is fed all the rows, and libpng picks
    // out the pixels that belong to it.
    int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; pass++) {
        for (uint32_t y = 0; y < spec.height; y++)
            png_write_row(png, const_cast<png_bytep>(spec.samples.data() + y * row_bytes));
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Saves premultiplied ARGB pixels as a straight-alpha PNG under "rendered" in the working
// directory, and returns its path, or an empty string when the file cannot be opened or fully
// written. Bit depth and colour type stay at PngSpec's defaults, which must mean 8-bit RGBA to
// match the four bytes pushed per pixel.
std::string WriteRenderedPng(const std::vector<uint32_t> &pixels, uint32_t width, uint32_t height,
                             const std::string &name)
{
    PngSpec spec;
    spec.width = width;
    spec.height = height;
    for (uint32_t p : pixels) {
        uint32_t a = p >> 24;
        for (int shift : {16, 8, 0}) {
            uint32_t c = (p >> shift) & 0xFF;
            // Undoes the premultiplication: alpha 128 with channel 64 gives 64 * 255 / 128 = 127.
            // Alpha 0 is handled apart to avoid dividing by zero, and the cap covers a channel
            // larger than its alpha.
            spec.samples.push_back(uint8_t(a == 0 ? 0 : std::min<uint32_t>(255, c * 255 / a)));
        }
        spec.samples.push_back(uint8_t(a));
    }
    Bytes bytes = PngWrite(spec);
    ::mkdir("rendered", 0755);
    std::string path = "rendered/" + name + ".png";
    FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return std::string();
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first in the condition so that the file is closed even after a short write; its
    // result also catches an error that shows up only when buffered data goes out.
    return std::fclose(file) == 0 && written ? path : std::string();
}

// The palette size and the pHYs values are set only when the file has those chunks; otherwise the
// caller's values stay. After a false return, some fields may already be filled.
bool PngRead(const Bytes &bytes, Pixels *pixels)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Declared before setjmp so that a jump back from libpng stays within its lifetime and the
    // return frees it.
    std::vector<uint8_t> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    PngSource source = {&bytes, 0};
    png_set_read_fn(png, &source, PngTake);
    png_read_info(png, info);
    pixels->width = png_get_image_width(png, info);
    pixels->height = png_get_image_height(png, info);
    // Read before the conversions below take effect, so this is the file's own colour type and not
    // the RGBA that the rows are turned into.
    pixels->color_type = png_get_color_type(png, info);
    pixels->has_trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    png_colorp palette;
    int palette_size = 0;
    if (png_get_PLTE(png, info, &palette, &palette_size))
        pixels->palette_size = uint32_t(palette_size);
    png_uint_32 px, py;
    int unit;
    if (png_get_pHYs(png, info, &px, &py, &unit)) {
        pixels->has_phys = true;
        pixels->phys_x = px;
        pixels->phys_y = py;
    }
    // Plain 8-bit RGBA without any gamma handling.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    // Adds opaque alpha only to pixels that have none after expansion. With the calls above, every
    // kind of PNG comes out as four bytes per pixel, which the row arithmetic below relies on.
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    int passes = png_set_interlace_handling(png);
    // Applies the requested conversions to the row layout, so it has to follow all of them and the
    // interlace call, and precede the first row.
    png_read_update_info(png, info);
    rows.resize(size_t(pixels->width) * pixels->height * 4);
    for (int pass = 0; pass < passes; pass++) {
        // Each pass fills in its own pixels on top of the earlier ones, so the whole image stays
        // in one buffer and the same rows are passed again.
        for (uint32_t y = 0; y < pixels->height; y++)
            png_read_row(png, rows.data() + size_t(y) * pixels->width * 4, nullptr);
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    pixels->words.resize(size_t(pixels->width) * pixels->height);
    for (size_t i = 0; i < pixels->words.size(); i++) {
        const uint8_t *p = &rows[i * 4];
        pixels->words[i] = Argb(p[3], p[0], p[1], p[2]);
    }
    return true;
}

namespace {

struct JpegError {
    // Has to stay the first member: libjpeg knows only this part, and JpegFail casts its address
    // back to the whole struct.
    jpeg_error_mgr manager;
    jmp_buf jump;
};

// Replaces libjpeg's default handler, which ends the process. An error_exit must not return, hence
// the jump.
void JpegFail(j_common_ptr info)
{
    longjmp(reinterpret_cast<JpegError *>(info->err)->jump, 1);
}

}  // namespace

Bytes JpegWrite(const JpegSpec &spec)
{
    jpeg_compress_struct cinfo;
    JpegError error;
    cinfo.err = jpeg_std_error(&error.manager);
    // Set after jpeg_std_error, which fills in every handler and would overwrite this one.
    error.manager.error_exit = JpegFail;
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&cinfo);
        free(buffer);
        return Bytes();
    }
    jpeg_create_compress(&cinfo);
    // Starting from a null buffer, libjpeg allocates and grows the memory itself; the caller has
    // to free it, on the error path as well.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = spec.width;
    cinfo.image_height = spec.height;
    cinfo.input_components = spec.components;
    cinfo.in_color_space = J_COLOR_SPACE(spec.color_space);
    // Picks its settings from in_color_space, so that comes before it. It also resets quality and
    // the JFIF and Adobe flags, so those come after.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, spec.quality, TRUE);
    cinfo.write_JFIF_header = spec.write_jfif ? TRUE : FALSE;
    cinfo.write_Adobe_marker = spec.write_adobe ? TRUE : FALSE;
    jpeg_start_compress(&cinfo, TRUE);
    // Extra markers are accepted only between jpeg_start_compress and the first scanline.
    for (const JpegMarker &marker : spec.markers)
        jpeg_write_marker(&cinfo, marker.code, marker.data.data(), unsigned(marker.data.size()));
    size_t row_bytes = size_t(spec.width) * spec.components;
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(spec.samples.data() + cinfo.next_scanline * row_bytes);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // The buffer and size are final only once jpeg_finish_compress has run.
    Bytes out(buffer, buffer + size);
    free(buffer);
    return out;
}

// Fills only the size and the words of pixels, with alpha 255 throughout. jinfo may be null when
// the header details are not wanted.
bool JpegRead(const Bytes &bytes, Pixels *pixels, JpegInfo *jinfo)
{
    jpeg_decompress_struct cinfo;
    JpegError error;
    cinfo.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JpegFail;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), bytes.size());
    jpeg_read_header(&cinfo, TRUE);
    if (jinfo != nullptr) {
        jinfo->jfif = cinfo.saw_JFIF_marker;
        jinfo->density_unit = cinfo.density_unit;
        jinfo->x_density = cinfo.X_density;
        jinfo->y_density = cinfo.Y_density;
    }
    // The header call chooses a default output space, so this must follow it and precede the
    // start. It makes greyscale files come out as three bytes per pixel too, as the row buffer
    // assumes.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    pixels->width = cinfo.output_width;
    pixels->height = cinfo.output_height;
    pixels->words.resize(size_t(pixels->width) * pixels->height);
    std::vector<uint8_t> row(size_t(cinfo.output_width) * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        // Taken before the read, which advances output_scanline.
        uint32_t y = cinfo.output_scanline;
        JSAMPROW pointer = row.data();
        jpeg_read_scanlines(&cinfo, &pointer, 1);
        for (uint32_t x = 0; x < pixels->width; x++)
            pixels->words[size_t(y) * pixels->width + x] = Argb(255, row[x * 3], row[x * 3 + 1], row[x * 3 + 2]);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

namespace {

// giflib takes any returned count other than length as a failed write.
int GifAppend(GifFileType *gif, const GifByteType *data, int length)
{
    Bytes *out = static_cast<Bytes *>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

struct GifSource {
    const Bytes *bytes;
    size_t at;
};

int GifTake(GifFileType *gif, GifByteType *data, int length)
{
    GifSource *source = static_cast<GifSource *>(gif->UserData);
    // Near the end it delivers what is left: asked for 255 bytes with 10 remaining, it copies and
    // returns 10. giflib treats the short count as a read error, so nothing has to be raised here.
    size_t n = std::min(size_t(length), source->bytes->size() - source->at);
    std::memcpy(data, source->bytes->data() + source->at, n);
    source->at += n;
    return int(n);
}

// Builds a colour map from RGB triples, or returns null for none. giflib accepts only power-of-two
// sizes, so 5 colours become a map of 8 with the last three black, and 1 becomes 2. The caller
// frees the map.
ColorMapObject *GifMap(const std::vector<uint8_t> &triples)
{
    if (triples.empty())
        return nullptr;
    int count = int(triples.size() / 3);
    int size = 2;
    while (size < count)
        size *= 2;
    std::vector<GifColorType> colors(size_t(size), GifColorType{0, 0, 0});
    for (int i = 0; i < count; i++)
        colors[size_t(i)] = GifColorType{triples[size_t(i) * 3], triples[size_t(i) * 3 + 1], triples[size_t(i) * 3 + 2]};
    return GifMakeMapObject(size, colors.data());
}

}  // namespace

Bytes GifWrite(const GifSpec &spec)
{
    Bytes out;
    int error = 0;
    GifFileType *gif = EGifOpen(&out, GifAppend, &error);
    if (gif == nullptr)
        return Bytes();
    // Selects GIF89a, the version that has graphics control extensions. The signature goes out
    // with the screen descriptor, so this has to come first.
    EGifSetGifVersion(gif, true);
    ColorMapObject *global = GifMap(spec.global_palette);
    bool ok = EGifPutScreenDesc(gif, int(spec.width), int(spec.height), 8, spec.background, global) == GIF_OK;
    // giflib keeps its own copy of the map, and freeing null is allowed, so this holds with and
    // without a palette.
    GifFreeMapObject(global);
    for (const GifFrame &frame : spec.frames) {
        if (!ok)
            break;
        // A control block is written only when a field differs from its unset value, and before
        // the image it applies to. If only transparency or disposal is set, the negative delay
        // becomes 0.
        if (frame.delay_cs >= 0 || frame.transparent >= 0 || frame.disposal != 0) {
            GraphicsControlBlock gcb = {};
            gcb.DisposalMode = frame.disposal;
            gcb.DelayTime = frame.delay_cs < 0 ? 0 : frame.delay_cs;
            gcb.TransparentColor = frame.transparent;
            GifByteType extension[4];
            size_t length = EGifGCBToExtension(&gcb, extension);
            ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), extension) == GIF_OK;
        }
        ColorMapObject *local = GifMap(frame.local_palette);
        ok = ok && EGifPutImageDesc(gif, int(frame.left), int(frame.top), int(frame.width), int(frame.height),
                                    frame.interlaced, local) == GIF_OK;
        GifFreeMapObject(local);
        if (!frame.interlaced) {
            for (uint32_t y = 0; ok && y < frame.height; y++)
                ok = EGifPutLine(gif, const_cast<GifPixelType *>(frame.indexes.data() + size_t(y) * frame.width),
                                 int(frame.width)) == GIF_OK;
        } else {
            // giflib only marks the image as interlaced and writes lines in the order given, so
            // the reordering is done here. For 10 rows the passes send 0, 8, then 4, then 2, 6,
            // then 1, 3, 5, 7, 9.
            static const int starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; pass++) {
                for (uint32_t y = uint32_t(starts[pass]); ok && y < frame.height; y += uint32_t(steps[pass]))
                    ok = EGifPutLine(gif, const_cast<GifPixelType *>(frame.indexes.data() + size_t(y) * frame.width),
                                     int(frame.width)) == GIF_OK;
            }
        }
    }
    // Closing writes the trailer and frees the handle, so it runs after a failure too, and out is
    // complete only afterwards.
    if (EGifCloseFile(gif, &error) != GIF_OK)
        ok = false;
    return ok ? out : Bytes();
}

// Appends palettes and frames to what read already holds, so it should be given a fresh one.
// Nothing in it is changed when false is returned.
bool GifDecode(const Bytes &bytes, GifRead *read)
{
    int error = 0;
    GifSource source = {&bytes, 0};
    GifFileType *gif = DGifOpen(&source, GifTake, &error);
    if (gif == nullptr)
        return false;
    if (DGifSlurp(gif) != GIF_OK) {
        DGifCloseFile(gif, &error);
        return false;
    }
    read->width = uint32_t(gif->SWidth);
    read->height = uint32_t(gif->SHeight);
    if (gif->SColorMap != nullptr) {
        for (int i = 0; i < gif->SColorMap->ColorCount; i++) {
            const GifColorType &c = gif->SColorMap->Colors[i];
            read->global_palette.insert(read->global_palette.end(), {c.Red, c.Green, c.Blue});
        }
    }
    for (int i = 0; i < gif->ImageCount; i++) {
        const SavedImage &image = gif->SavedImages[i];
        GifFrame frame;
        frame.left = uint32_t(image.ImageDesc.Left);
        frame.top = uint32_t(image.ImageDesc.Top);
        frame.width = uint32_t(image.ImageDesc.Width);
        frame.height = uint32_t(image.ImageDesc.Height);
        // One index per byte, with interlaced rows already put back in order by DGifSlurp. They
        // are copied because closing the file frees the raster.
        frame.indexes.assign(image.RasterBits, image.RasterBits + size_t(frame.width) * frame.height);
        if (image.ImageDesc.ColorMap != nullptr) {
            for (int c = 0; c < image.ImageDesc.ColorMap->ColorCount; c++) {
                const GifColorType &color = image.ImageDesc.ColorMap->Colors[c];
                frame.local_palette.insert(frame.local_palette.end(), {color.Red, color.Green, color.Blue});
            }
        }
        GraphicsControlBlock gcb;
        // A frame without a control block keeps GifFrame's defaults for these three fields.
        if (DGifSavedExtensionToGCB(gif, i, &gcb) == GIF_OK) {
            frame.delay_cs = gcb.DelayTime;
            frame.disposal = gcb.DisposalMode;
            frame.transparent = gcb.TransparentColor;
        }
        read->frames.push_back(frame);
    }
    DGifCloseFile(gif, &error);
    return true;
}

}  // namespace kxtest
