// Every image writer of the engine, fed bitmaps made from the input and
// read back: the run-length image format (and its byte and pixel coders),
// PNG, GIF, BMP, JPEG, netpbm and the raw exports. A writer must accept any
// bitmap of 1 x 1 to 300 x 300 pixels it is meant for, and its file must
// decode to the same pixels: exactly for the lossless formats and for the
// palette formats when the palette holds every colour, and for JPEG as
// libjpeg's own compression of the same pixels reads back. Any difference aborts, so libFuzzer keeps the input.
//
// The first input byte picks the writer family (modulo 7); the variable
// KX_FUZZ_FAMILY (rle, png, gif, bmp, jpeg, netpbm, raw) fixes it instead.
// The next bytes give the size, the kind of content (random, runs, the
// input's own bytes or short literals between pairs), the number of colours
// (1 to 300) and the alpha (opaque, on or off, any); a generator seeded by
// the input fills what the bytes do not.
#include "foundation/fnd_memory.h"
#include "media/med_bitmap.h"
#include "media/med_bmp.h"
#include "media/med_export.h"
#include "media/med_gif.h"
#include "media/med_imagedata.h"
#include "media/med_jpeg.h"
#include "media/med_loader.h"
#include "media/med_netpbm.h"
#include "media/med_png.h"
#include "media/med_quantize.h"
#include "media/med_rawexport.h"
#include "media/med_rle.h"
#include "services/svc_stream.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>

namespace {

enum Family { kRle, kPng, kGif, kBmp, kJpeg, kNetpbm, kRaw, kFamilies };
const char *const kFamilyNames[kFamilies] = {"rle", "png", "gif", "bmp", "jpeg", "netpbm", "raw"};
int fixed_family = -1;

[[noreturn]] void Fail(const char *what, uint32_t x, uint32_t y, uint32_t got, uint32_t want)
{
    std::fprintf(stderr, "image writers: %s at %u,%u: got %08x, expected %08x\n", what, x, y, got, want);
    std::abort();
}

void Check(bool condition, const char *what)
{
    if (!condition)
        Fail(what, 0, 0, 0, 0);
}

// The input's bytes in order, then a generator seeded by all of them.
class Source {
public:
    Source(const uint8_t *data, size_t size) : data(data), size(size)
    {
        state = 0x9E3779B97F4A7C15ull;
        for (size_t i = 0; i < size; i++)
            state = (state ^ data[i]) * 0x100000001B3ull;
    }
    uint32_t Byte() { return at < size ? data[at++] : Random() & 0xFF; }
    uint32_t Word() { return Byte() << 8 | Byte(); }
    bool HasBytes() const { return at < size; }
    uint32_t Random()
    {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        return uint32_t(state >> 16);
    }

private:
    const uint8_t *data;
    size_t size;
    size_t at = 0;
    uint64_t state;
};

// A bitmap of random size whose pixels take `colors` values, as the input
// says; the transparency flags are set from the pixels.
KXBitmap *MakeBitmap(Source &in)
{
    uint32_t width = 1 + in.Word() % 300, height = 1 + in.Word() % 300;
    uint32_t content = in.Byte() % 4, alpha = in.Byte() % 3, colors = 1 + in.Word() % 300;
    std::vector<uint32_t> palette(colors);
    for (uint32_t &c : palette) {
        uint32_t a = alpha == 0 ? 255 : alpha == 1 ? (in.Random() % 4 == 0 ? 0 : 255) : in.Random() & 0xFF;
        c = a << 24 | (in.Random() & 0xFFFFFF);
    }
    KXBitmap *bitmap;
    if (!KXBitmapCreate(width, height, &bitmap))
        return nullptr;
    uint32_t run = 0, current = 0;
    for (uint32_t y = 0; y < height; y++) {
        uint32_t *row = KXBitmapRow(bitmap, y);
        for (uint32_t x = 0; x < width; x++) {
            uint32_t index;
            if (content == 0) {
                index = in.Random() % colors;
            } else if (content == 1) {
                if (run == 0)
                    current = in.Random() % colors, run = 1 + in.Random() % 40;
                run--;
                index = current;
            } else if (content == 2) {
                index = in.Byte() % colors;
            } else {
                // One pixel, then two alike: literals of one between pairs.
                uint32_t i = y * width + x;
                index = (i / 3 * 2 + (i % 3 != 0)) % colors;
            }
            row[x] = palette[index];
        }
    }
    KXBitmapCheckTransparency(bitmap);
    return bitmap;
}

// An 8-bit palette image of 1 to 256 colours, maybe with a transparent one.
KXIndexedBitmap *MakeIndexed(Source &in)
{
    uint32_t width = 1 + in.Word() % 300, height = 1 + in.Word() % 300;
    uint32_t colors = 1 + in.Byte(), runs = in.Byte() % 2;
    KXIndexedBitmap *indexed;
    if (!KXIndexedBitmapCreate(width, height, &indexed))
        return nullptr;
    indexed->color_count = colors;
    for (uint32_t i = 0; i < colors; i++)
        indexed->colors[i] = KXColorFromPixel(0xFF000000u | in.Random());
    if (in.Byte() % 2 != 0)
        indexed->transparent_index = in.Byte() % colors;
    uint32_t run = 0, current = 0;
    for (size_t i = 0; i < size_t(width) * height; i++) {
        if (runs == 0)
            current = in.Random() % colors;
        else if (run-- == 0)
            current = in.Random() % colors, run = in.Random() % 64;
        indexed->pixels[i] = uint8_t(current);
    }
    return indexed;
}

// The bytes a writer wrote into a memory stream.
struct Written {
    char *bytes = nullptr;
    uint32_t length = 0;
    Written() = default;
    Written(const Written &) = delete;
    Written &operator=(const Written &) = delete;
    ~Written() { KXMemoryDeallocate(bytes); }
};

// Runs a writer into memory; false when it refused.
template <typename Writer>
bool Write(Written *out, Writer writer)
{
    KXStream *stream = KXStreamCreateMemoryWriter();
    Check(stream != nullptr, "memory stream");
    uint32_t written = 0;
    bool ok = writer(stream, &written);
    Check(KXStreamCloseTakeData(&stream, &out->bytes, &out->length) == 0, "memory stream data");
    if (ok)
        Check(written == out->length, "written count");
    return ok;
}

// Decodes file bytes with the loader of one format: the only frame.
KXBitmap *Decode(const Written &file, uint32_t format)
{
    KXStream *stream = KXStreamOpenMemory(KXStringRef(file.bytes, file.length));
    Check(stream != nullptr, "memory reader");
    KXImageLoader *loader = nullptr;
    KXBitmap *bitmap = nullptr;
    uint32_t width, height, count = 0;
    KXImageFrame *frames = nullptr;
    if (KXImageLoader::CreateForFormat(stream, format, &loader) && loader->GetGeometry(&width, &height) &&
        loader->TakeFrames(&frames, &count) && count >= 1) {
        bitmap = frames[0].bitmap;
        frames[0].bitmap = nullptr;
    }
    if (frames != nullptr)
        KXImageFramesDestroy(frames, count);
    delete loader;
    KXStreamClose(&stream);
    Check(bitmap != nullptr, "decoding the written file");
    return bitmap;
}

// What a pixel must read back as: alpha 0 loses its colour; with
// `opaque_only` the writer keeps no alpha and the colour is all there is.
enum Compare { kExact, kBinaryAlpha, kNoAlpha };
uint32_t Expected(uint32_t p, Compare how)
{
    if (how == kNoAlpha)
        return p | 0xFF000000u;
    if ((p >> 24) == 0)
        return 0;
    return how == kBinaryAlpha ? p | 0xFF000000u : p;
}

void ComparePixels(const char *what, const KXBitmap *got, const KXBitmap *want, Compare how)
{
    if (got->width != want->width || got->height != want->height)
        Fail(what, got->width, got->height, want->width, want->height);
    for (uint32_t y = 0; y < want->height; y++) {
        const uint32_t *a = KXBitmapRow(got, y), *b = KXBitmapRow(want, y);
        for (uint32_t x = 0; x < want->width; x++) {
            uint32_t g = (a[x] >> 24) == 0 && how != kNoAlpha ? 0 : a[x];
            if (g != Expected(b[x], how))
                Fail(what, x, y, a[x], Expected(b[x], how));
        }
    }
}

// A palette image as the pixels it stands for.
KXBitmap *Expand(const KXIndexedBitmap *indexed)
{
    KXBitmap *bitmap;
    Check(KXIndexedBitmapToBitmap(indexed, &bitmap), "expanding a palette image");
    return bitmap;
}

void CheckIndexedExpansion(const char *what, const Written &file, uint32_t format, const KXIndexedBitmap *indexed)
{
    KXBitmap *got = Decode(file, format), *want = Expand(indexed);
    ComparePixels(what, got, want, kExact);
    KXBitmapDestroy(got);
    KXBitmapDestroy(want);
}

// Whether the bitmap converts to a palette image without loss.
bool FitsPalette(const KXBitmap *bitmap)
{
    KXIndexedBitmap *indexed;
    if (!KXBitmapToIndexedExact(bitmap, false, &indexed))
        return false;
    KXIndexedBitmapDestroy(indexed);
    return true;
}

// The bitmap mapped onto a palette as the export command does: the web
// palette, an optimised one of 1 to 256 colours, or one given.
KXIndexedBitmap *Quantize(Source &in, const KXBitmap *bitmap, bool dither)
{
    KXPaletteSettings settings = {1 + in.Byte() % 3, nullptr, 256};
    std::vector<KXColor> given;
    if (settings.kind == 2) {
        settings.count = 1 + in.Byte();
    } else if (settings.kind == 3) {
        given.resize(1 + in.Byte());
        for (KXColor &c : given)
            c = KXColorFromPixel(0xFF000000u | in.Random());
        settings.palette = given.data();
        settings.count = uint32_t(given.size());
    }
    KXIndexedBitmap *quantized;
    Check(KXBitmapQuantize(bitmap, settings, dither, true, &quantized), "quantizing");
    return quantized;
}

// ---- the families ------------------------------------------------------

void CheckRle(Source &in, const uint8_t *data, size_t size)
{
    // The byte and pixel coders over the raw input.
    uint8_t *coded;
    uint32_t coded_size;
    Check(KXRleEncodeBytes(data, size, &coded, &coded_size), "byte coder");
    Check(coded_size <= KXRleEncodedSizeBound(size, 1), "byte coder bound");
    std::vector<uint8_t> bytes(size + 1);
    Check(KXRleDecodeBytes(coded, coded_size, bytes.data(), size), "byte decoder");
    Check(size == 0 || std::memcmp(bytes.data(), data, size) == 0, "byte round trip");
    KXMemoryDeallocate(coded);
    std::vector<uint32_t> words(size / 4 + 1);
    if (size >= 4)
        std::memcpy(words.data(), data, size / 4 * 4);
    Check(KXRleEncodePixels(words.data(), size / 4 * 4, &coded, &coded_size), "pixel coder");
    Check(coded_size <= KXRleEncodedSizeBound(size / 4, 4), "pixel coder bound");
    std::vector<uint32_t> back(size / 4 + 1);
    Check(KXRleDecodePixels(coded, coded_size, back.data(), size / 4 * 4), "pixel decoder");
    Check(std::memcmp(back.data(), words.data(), size / 4 * 4) == 0, "pixel round trip");
    KXMemoryDeallocate(coded);

    KXBitmap *bitmap = MakeBitmap(in);
    if (bitmap == nullptr)
        return;
    KXCompressedImage *record;
    Check(KXImageCompressRle(bitmap, &record), "run-length compression");
    KXImageFrame frame = {};
    Check(KXImageDecompressRle(record, &frame), "run-length decompression");
    ComparePixels("run-length image", frame.bitmap, bitmap, kBinaryAlpha);
    KXBitmapDestroy(frame.bitmap);
    KXCompressedImageDestroy(record);
    KXBitmapDestroy(bitmap);

    KXIndexedBitmap *indexed = MakeIndexed(in);
    if (indexed == nullptr)
        return;
    Check(KXIndexedImageCompressRle(indexed, &record), "run-length palette compression");
    frame = {};
    Check(KXImageDecompressRle(record, &frame), "run-length palette decompression");
    KXBitmap *want = Expand(indexed);
    ComparePixels("run-length palette image", frame.bitmap, want, kExact);
    KXBitmapDestroy(want);
    KXBitmapDestroy(frame.bitmap);
    KXCompressedImageDestroy(record);
    KXIndexedBitmapDestroy(indexed);
}

void CheckPng(Source &in)
{
    KXBitmap *bitmap = MakeBitmap(in);
    if (bitmap == nullptr)
        return;
    Written file;
    Check(Write(&file, [&](KXStream *s, uint32_t *n) { return KXImageExportPng(bitmap, nullptr, s, n); }),
          "PNG writer");
    KXBitmap *got = Decode(file, KXimageformatpng);
    ComparePixels("PNG", got, bitmap, kExact);
    KXBitmapDestroy(got);
    KXBitmapDestroy(bitmap);

    KXIndexedBitmap *indexed = MakeIndexed(in);
    if (indexed == nullptr)
        return;
    Written palette_file;
    Check(Write(&palette_file,
                [&](KXStream *s, uint32_t *n) { return KXPngWriteIndexed(indexed, nullptr, s, n); }),
          "PNG palette writer");
    CheckIndexedExpansion("PNG palette", palette_file, KXimageformatpng, indexed);
    KXIndexedBitmapDestroy(indexed);
}

void CheckGif(Source &in)
{
    KXBitmap *bitmap = MakeBitmap(in);
    if (bitmap == nullptr)
        return;
    bool dither = in.Byte() % 2 != 0;
    Written file;
    Check(Write(&file, [&](KXStream *s, uint32_t *n) { return KXImageExportGif(bitmap, s, dither, n); }),
          "GIF writer");
    KXBitmap *got = Decode(file, KXimageformatgif);
    if (FitsPalette(bitmap))
        ComparePixels("GIF", got, bitmap, kExact);
    KXBitmapDestroy(got);

    // Any palette made for the bitmap (web, optimised, given) is written
    // exactly.
    KXIndexedBitmap *quantized = Quantize(in, bitmap, dither);
    Written quantized_file;
    Check(Write(&quantized_file, [&](KXStream *s, uint32_t *n) { return KXGifWriteIndexed(quantized, s, n); }),
          "GIF palette writer");
    CheckIndexedExpansion("GIF quantized", quantized_file, KXimageformatgif, quantized);
    KXIndexedBitmapDestroy(quantized);
    KXBitmapDestroy(bitmap);

    KXIndexedBitmap *indexed = MakeIndexed(in);
    if (indexed == nullptr)
        return;
    Written palette_file;
    Check(Write(&palette_file, [&](KXStream *s, uint32_t *n) { return KXGifWriteIndexed(indexed, s, n); }),
          "GIF palette writer");
    CheckIndexedExpansion("GIF palette", palette_file, KXimageformatgif, indexed);
    KXIndexedBitmapDestroy(indexed);
}

void CheckBmp(Source &in)
{
    KXBitmap *bitmap = MakeBitmap(in);
    if (bitmap == nullptr)
        return;
    // The file keeps no alpha: opaque pixels only.
    KXBitmapSetAlpha(bitmap, 255);
    bitmap->has_transparency = bitmap->has_partial_alpha = 0;
    Written file;
    Check(Write(&file, [&](KXStream *s, uint32_t *n) { return KXImageExportBmp(bitmap, s, n); }), "BMP writer");
    KXBitmap *got = Decode(file, KXimageformatbmp);
    ComparePixels("BMP", got, bitmap, kNoAlpha);
    KXBitmapDestroy(got);
    KXBitmapDestroy(bitmap);

    KXIndexedBitmap *indexed = MakeIndexed(in);
    if (indexed == nullptr)
        return;
    indexed->transparent_index = KXnotransparentindex;
    Written palette_file;
    Check(Write(&palette_file,
                [&](KXStream *s, uint32_t *n) {
                    return KXImageExportIndexed(indexed, KXexportbmp, nullptr, s, n);
                }),
          "BMP palette writer");
    CheckIndexedExpansion("BMP palette", palette_file, KXimageformatbmp, indexed);
    KXIndexedBitmapDestroy(indexed);
}

// The same pixels compressed by libjpeg itself at the same quality, with
// its default settings: what the writer is meant to write.
void ReferenceJpeg(const KXBitmap *bitmap, uint32_t quality, Written *out)
{
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = bitmap->width;
    info.image_height = bitmap->height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, int(quality), TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(size_t(bitmap->width) * 3);
    for (uint32_t y = 0; y < bitmap->height; y++) {
        const uint32_t *pixels = KXBitmapRow(bitmap, y);
        for (uint32_t x = 0; x < bitmap->width; x++) {
            row[x * 3] = uint8_t(pixels[x] >> 16);
            row[x * 3 + 1] = uint8_t(pixels[x] >> 8);
            row[x * 3 + 2] = uint8_t(pixels[x]);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Check(size <= UINT32_MAX && KXMemoryAllocateCopy(buffer, size, reinterpret_cast<void **>(&out->bytes)),
          "reference JPEG");
    out->length = uint32_t(size);
    std::free(buffer);
}

void CheckJpeg(Source &in)
{
    KXBitmap *bitmap = MakeBitmap(in);
    if (bitmap == nullptr)
        return;
    KXBitmapSetAlpha(bitmap, 255);
    bitmap->has_transparency = bitmap->has_partial_alpha = 0;
    uint32_t saved = KXjpegquality;
    KXjpegquality = 50 + in.Byte() % 51;
    Written file, reference;
    bool ok = Write(&file, [&](KXStream *s, uint32_t *n) { return KXImageExportJpeg(bitmap, nullptr, s, n); });
    ReferenceJpeg(bitmap, KXjpegquality, &reference);
    KXjpegquality = saved;
    Check(ok, "JPEG writer");
    // JPEG loses detail (and four pixels share one chroma, whose clamping
    // moves even the channel means of saturated neighbours), so the file
    // must read back as libjpeg's own compression of the same pixels does.
    KXBitmap *got = Decode(file, KXimageformatjpeg), *want = Decode(reference, KXimageformatjpeg);
    ComparePixels("JPEG against libjpeg's own", got, want, kExact);
    KXBitmapDestroy(want);
    for (uint32_t y = 0; y < got->height; y++)
        for (uint32_t x = 0; x < got->width; x++)
            if ((KXBitmapRow(got, y)[x] >> 24) != 255)
                Fail("JPEG alpha", x, y, KXBitmapRow(got, y)[x], 0xFF000000u);
    KXBitmapDestroy(got);
    KXBitmapDestroy(bitmap);
}

void CheckNetpbm(Source &in)
{
    KXBitmap *bitmap = MakeBitmap(in);
    if (bitmap == nullptr)
        return;
    Written file;
    Check(Write(&file, [&](KXStream *s, uint32_t *n) { return KXImageExportPpm(bitmap, s, n); }), "PPM writer");
    KXBitmap *got = Decode(file, KXimageformatnetpbm);
    ComparePixels("PPM", got, bitmap, kNoAlpha);
    KXBitmapDestroy(got);

    // The mask: black where a pixel shows (alpha above 0), white elsewhere.
    Written mask;
    Check(Write(&mask, [&](KXStream *s, uint32_t *n) { return KXImageExportPbmMask(bitmap, s, n); }),
          "PBM mask writer");
    got = Decode(mask, KXimageformatnetpbm);
    Check(got->width == bitmap->width && got->height == bitmap->height, "PBM size");
    for (uint32_t y = 0; y < bitmap->height; y++)
        for (uint32_t x = 0; x < bitmap->width; x++) {
            uint32_t want = (KXBitmapRow(bitmap, y)[x] >> 24) != 0 ? 0xFF000000u : 0xFFFFFFFFu;
            if (KXBitmapRow(got, y)[x] != want)
                Fail("PBM mask", x, y, KXBitmapRow(got, y)[x], want);
        }
    KXBitmapDestroy(got);
    KXBitmapDestroy(bitmap);
}

void CheckRaw(Source &in)
{
    KXBitmap *bitmap = MakeBitmap(in);
    if (bitmap == nullptr)
        return;
    // Channel order of each export: the shift of each byte's channel.
    struct Order {
        uint32_t code;
        int shifts[4];
    };
    const Order orders[] = {{KXexportargb, {24, 16, 8, 0}},
                            {KXexportabgr, {24, 0, 8, 16}},
                            {KXexportrgba, {16, 8, 0, 24}},
                            {KXexportbgra, {0, 8, 16, 24}}};
    for (const Order &order : orders) {
        Written file;
        Check(Write(&file, [&](KXStream *s, uint32_t *n) { return KXImageExportRaw(bitmap, s, order.code, n); }),
              "raw writer");
        Check(file.length == size_t(bitmap->width) * bitmap->height * 4, "raw length");
        const uint8_t *bytes = reinterpret_cast<const uint8_t *>(file.bytes);
        for (uint32_t y = 0; y < bitmap->height; y++)
            for (uint32_t x = 0; x < bitmap->width; x++) {
                uint32_t p = 0;
                for (int c = 0; c < 4; c++)
                    p |= uint32_t(*bytes++) << order.shifts[c];
                if (p != KXBitmapRow(bitmap, y)[x])
                    Fail("raw pixel", x, y, p, KXBitmapRow(bitmap, y)[x]);
            }
    }

    // Packed indexes, 1, 2, 4 or 8 bits each, rows whole bytes: refused
    // only for a bitmap that does not fit a palette.
    KXIndexedBitmap *indexed = nullptr;
    bool fits = KXBitmapToIndexedExact(bitmap, false, &indexed);
    Written packed;
    bool written = Write(&packed, [&](KXStream *s, uint32_t *n) { return KXImageExportPackedIndexed(bitmap, s, n); });
    Check(written == fits, "packed writer");
    if (fits) {
        uint32_t n = indexed->color_count, bits = n < 3 ? 1 : n <= 4 ? 2 : n <= 16 ? 4 : 8;
        size_t row_bytes = (size_t(bits) * bitmap->width + 7) / 8;
        Check(packed.length == row_bytes * bitmap->height, "packed length");
        const uint8_t *bytes = reinterpret_cast<const uint8_t *>(packed.bytes);
        for (uint32_t y = 0; y < bitmap->height; y++)
            for (uint32_t x = 0; x < bitmap->width; x++) {
                size_t bit = size_t(x) * bits;
                uint32_t index = (bytes[y * row_bytes + bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                uint32_t want = indexed->pixels[size_t(y) * indexed->stride + x];
                if (index != want)
                    Fail("packed index", x, y, index, want);
            }
        KXIndexedBitmapDestroy(indexed);
    }
    KXBitmapDestroy(bitmap);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    KXbitmapmaxpixels = uint64_t(1) << 20;
    const char *family = std::getenv("KX_FUZZ_FAMILY");
    for (int i = 0; family != nullptr && i < kFamilies; i++)
        if (std::strcmp(family, kFamilyNames[i]) == 0)
            fixed_family = i;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 0x10000)
        return 0;
    Source in(data, size);
    uint32_t selector = in.Byte() % kFamilies;
    switch (fixed_family >= 0 ? uint32_t(fixed_family) : selector) {
    case kRle:
        CheckRle(in, data, size);
        break;
    case kPng:
        CheckPng(in);
        break;
    case kGif:
        CheckGif(in);
        break;
    case kBmp:
        CheckBmp(in);
        break;
    case kJpeg:
        CheckJpeg(in);
        break;
    case kNetpbm:
        CheckNetpbm(in);
        break;
    default:
        CheckRaw(in);
        break;
    }
    return 0;
}
