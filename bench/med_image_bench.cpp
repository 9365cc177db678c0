// The engine's side of the image benchmark: decodes a PNG and a JPEG file
// through the sniffer and the loaders and encodes the decoded bitmaps again
// (PNG truecolour, JPEG at quality 100) into memory, printing the best time
// of each in milliseconds. bench/image/run_bench.sh runs it beside Pillow.
// Usage: med_image_bench PNG JPEG REPEATS
#include "media/med_jpeg.h"
#include "media/med_loader.h"
#include "media/med_png.h"
#include "services/svc_stream.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

// An unopenable file gives an empty vector, the same as an empty file, so the caller sees the
// failure only when decoding yields no bitmap.
std::vector<char> ReadFile(const char *path)
{
    std::vector<char> bytes;
    FILE *file = std::fopen(path, "rb");
    if (file == nullptr)
        return bytes;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(file);
    return bytes;
}

// The result stays null when no loader is created for the bytes; otherwise the caller owns the
// bitmap and must pass it to KXBitmapDestroy. The size is narrowed to 32 bits, so the input must
// be under 4 GiB.
KXBitmap *Decode(const std::vector<char> &bytes)
{
    KXStream *stream = KXStreamOpenMemory(KXStringRef(bytes.data(), uint32_t(bytes.size())));
    KXImageLoader *loader = nullptr;
    KXBitmap *bitmap = nullptr;
    if (KXImageLoader::Create(stream, &loader))
        KXImageLoaderTakeFirstBitmap(loader, &bitmap);
    KXStreamClose(&stream);
    return bitmap;
}

// Keeps the smallest time, as the run least disturbed by other load: 5.2, 4.8 and 5.0 ms give 4.8.
// With repeats below 1 nothing runs and the starting 1e300 comes back.
double Best(int repeats, const std::function<bool()> &work)
{
    double best = 1e300;
    for (int i = 0; i < repeats; i++) {
        auto start = std::chrono::steady_clock::now();
        // A failed run ends the process, so its time can't be reported as a best.
        if (!work()) {
            std::fprintf(stderr, "the work failed\n");
            std::exit(1);
        }
        std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        best = took.count() < best ? took.count() : best;
    }
    return best;
}

// The stream is opened and closed inside the timed work and the encoded bytes are dropped, so no
// disk write is measured.
bool Encode(KXBitmap *bitmap, bool (*write)(const KXBitmap *, const KXImageExportSettings *, KXStream *, uint32_t *))
{
    KXStream *stream = KXStreamCreateMemoryWriter();
    uint32_t written = 0;
    bool ok = write(bitmap, nullptr, stream, &written);
    KXStreamClose(&stream);
    return ok;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 4)
        return 2;
    std::vector<char> png = ReadFile(argv[1]), jpeg = ReadFile(argv[2]);
    int repeats = std::atoi(argv[3]);
    // Decoded once outside the timing, as input for both encode cases.
    KXBitmap *png_bitmap = Decode(png), *jpeg_bitmap = Decode(jpeg);
    if (png_bitmap == nullptr || jpeg_bitmap == nullptr)
        return 1;
    // Each timed decode also includes opening the memory stream and freeing the bitmap.
    std::printf("png-decode %.1f\n", Best(repeats, [&] {
                    KXBitmap *b = Decode(png);
                    KXBitmapDestroy(b);
                    return b != nullptr;
                }));
    std::printf("png-encode %.1f\n", Best(repeats, [&] { return Encode(png_bitmap, KXImageExportPng); }));
    std::printf("jpeg-decode %.1f\n", Best(repeats, [&] {
                    KXBitmap *b = Decode(jpeg);
                    KXBitmapDestroy(b);
                    return b != nullptr;
                }));
    // Encode passes null settings, so the quality is set here, before the JPEG runs.
    KXjpegquality = 100;
    std::printf("jpeg-encode %.1f\n", Best(repeats, [&] { return Encode(jpeg_bitmap, KXImageExportJpeg); }));
    KXBitmapDestroy(png_bitmap);
    KXBitmapDestroy(jpeg_bitmap);
    return 0;
}
