/*
 * Reads the six netpbm formats, plain P1 to P3 and raw P4 to P6, into one opaque frame, and writes
 * bitmaps out as raw P6 or P4. One buffered reader serves both load steps: LoadHeader parses the
 * text and leaves the type, the maximum sample and the read position behind, and LoadFrames
 * carries on from there, so the header must be loaded first. Rows pass through ReadRow as unscaled
 * samples, and Scale then brings them to 0 to 255. The exporters write their header first and
 * count its length into the total they report.
 */
#include "media/med_netpbm.h"

#include "foundation/fnd_byteorder.h"
#include "foundation/fnd_memory.h"
#include "foundation/fnd_number.h"
#include "foundation/fnd_stream.h"
#include "media/med_rawexport.h"
#include "media/med_scratch.h"
#include "services/svc_stream.h"

#include <cstdio>
#include <algorithm>
#include <cstring>

namespace {

bool KXNetpbmIsSpace(uint8_t c)
{
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

// Buffered reading of netpbm headers and samples. A '#' anywhere in the
// header text, even inside a token, starts a comment that runs to the next
// line end and is passed over.
class KXNetpbmReader {
public:
    explicit KXNetpbmReader(KXStream *source) : stream(source) {}

    // The next byte without taking it; false at the end of the data.
    bool Peek(uint8_t *c)
    {
        // The buffer is refilled only once all of it is used, so a refill never overwrites unread
        // bytes. A read error and the end of the data look the same to callers, and both leave
        // position equal to limit.
        if (position == limit) {
            uint32_t count = sizeof buffer;
            if (KXStreamReadRaw(buffer, 1, &count, stream) == KX_STREAM_ERROR || count == 0)
                return false;
            position = 0;
            limit = count;
        }
        *c = buffer[position];
        return true;
    }
    void SkipComment()
    {
        uint8_t c;
        while (Peek(&c)) {
            position++;
            if (c == '\n' || c == '\r')
                return;
        }
    }
    // Skips leading space, then collects bytes up to the next space, which stays unread.
    // LoadFrames relies on that: the single separator before raw samples is still there to be
    // taken. Fails on an empty token or one that doesn't fit with its terminator.
    bool NextToken(char *text, size_t capacity, size_t *length)
    {
        size_t n = 0;
        uint8_t c;
        while (Peek(&c)) {
            if (c == '#') {
                // The line end goes with the comment and so doesn't end a token: "12#c", a line
                // end and "34" give 1234.
                SkipComment();
                continue;
            }
            if (KXNetpbmIsSpace(c)) {
                if (n > 0)
                    break;
                position++;
                continue;
            }
            if (n + 1 >= capacity)
                return false;
            text[n++] = char(c);
            position++;
        }
        if (n == 0)
            return false;
        text[n] = '\0';
        *length = n;
        return true;
    }
    // One digit of a plain bitmap: its digits need no space between them.
    bool NextBit(uint32_t *value)
    {
        uint8_t c;
        while (Peek(&c)) {
            if (c == '#') {
                SkipComment();
                continue;
            }
            position++;
            if (KXNetpbmIsSpace(c))
                continue;
            if (c != '0' && c != '1')
                return false;
            *value = c - '0';
            return true;
        }
        return false;
    }
    bool NextNumber(uint32_t *value)
    {
        char text[256];
        size_t length;
        return NextToken(text, sizeof text, &length) && KXTextToUInt32(KXStringRef(text, uint32_t(length)), value);
    }
    // Takes what the buffer still holds, then reads the rest straight from the stream. The buffer
    // is empty by then, so the bytes stay in order and a later Peek refills from the right place.
    bool ReadBytes(uint8_t *out, size_t n)
    {
        size_t held = std::min(n, limit - position);
        std::memcpy(out, buffer + position, held);
        position += held;
        if (n == held)
            return true;
        return n - held <= UINT32_MAX && KXStreamReadAll(stream, out + held, uint32_t(n - held));
    }

private:
    KXStream *stream;
    uint8_t buffer[4096];
    size_t position = 0;
    size_t limit = 0;
};

class KXNetpbmImageLoader : public KXImageLoader {
public:
    explicit KXNetpbmImageLoader(KXStream *source) : KXImageLoader(source), reader(source) {}

    uint32_t GetFormat() override { return KXimageformatnetpbm; }
    bool LoadHeader(uint32_t *out_width, uint32_t *out_height, int32_t *out_hot_x, int32_t *out_hot_y,
                    char **out_name, uint32_t *out_count) override;
    bool LoadFrames(KXImageFrame **out_frames, uint32_t *out_count) override;

private:
    bool ReadRow(uint32_t *samples, uint32_t count);
    uint32_t Scale(uint32_t sample) const
    {
        // In bitmaps a 1 is black, so the sample is inverted before scaling: 1 becomes 0 and 0
        // becomes 255.
        if (type == 1 || type == 4)
            sample = 1 - (sample != 0 ? 1 : 0);
        // The sample is at most maxval, so the result fits a byte; with maxval 15, a sample of 7
        // gives 7 * 255 / 15 = 119.
        return uint32_t(uint64_t(sample) * 255 / maxval);
    }

    // Reads ahead of the stream it shares with the base class, so header and sample bytes must be
    // taken through it, not from the stream directly.
    KXNetpbmReader reader;
    uint32_t type = 0;
    // Stays 1 for the bitmap types, whose header has no maximum.
    uint32_t maxval = 1;
    // One packed row of a raw type; its length is what ReadRow reads each time. Plain types leave
    // it unallocated.
    KXMediaScratch<uint8_t> raw;
};

bool KXNetpbmImageLoader::LoadHeader(uint32_t *out_width, uint32_t *out_height, int32_t *out_hot_x,
                                     int32_t *out_hot_y, char **out_name, uint32_t *out_count)
{
    char magic[8];
    size_t length;
    if (!reader.NextToken(magic, sizeof magic, &length) || length != 2 || magic[0] != 'P' || magic[1] < '1' ||
        magic[1] > '6')
        return false;
    type = uint32_t(magic[1] - '0');
    uint32_t w, h;
    if (!reader.NextNumber(&w) || !reader.NextNumber(&h))
        return false;
    if (type != 1 && type != 4 && !reader.NextNumber(&maxval))
        return false;
    // A maxval of at least 1 keeps Scale from dividing by zero, and the upper limit keeps raw
    // samples within two bytes.
    if (w == 0 || h == 0 || maxval < 1 || maxval > 65535 || !KXBitmapSizeIsValid(w, h, nullptr))
        return false;
    *out_width = w;
    *out_height = h;
    *out_hot_x = 0;
    *out_hot_y = 0;
    *out_name = nullptr;
    *out_count = 1;
    return true;
}

// The samples of one row, raw or plain.
bool KXNetpbmImageLoader::ReadRow(uint32_t *samples, uint32_t count)
{
    if (type <= 3) {
        for (uint32_t i = 0; i < count; i++) {
            uint32_t value;
            bool read = type == 1 ? reader.NextBit(&value) : reader.NextNumber(&value);
            // A plain sample above the maximum fails the load, while a raw one is clamped to it
            // further down.
            if (!read || value > maxval)
                return false;
            samples[i] = value;
        }
        return true;
    }
    const uint8_t *bytes = raw.Data();
    if (!reader.ReadBytes(raw.Data(), raw.Length()))
        return false;
    for (uint32_t i = 0; i < count; i++) {
        // Pixels are packed from the high bit down: pixel 10 is in byte 1, shifted right by 5.
        if (type == 4)
            samples[i] = (bytes[i / 8] >> (7 - i % 8)) & 1;
        else if (maxval < 256)
            samples[i] = bytes[i];
        else
            samples[i] = KXReadBE16(bytes + i * 2);
        if (samples[i] > maxval)
            samples[i] = maxval;
    }
    return true;
}

bool KXNetpbmImageLoader::LoadFrames(KXImageFrame **out_frames, uint32_t *out_count)
{
    uint32_t channels = type == 3 || type == 6 ? 3 : 1;
    uint32_t count = width * channels;
    uint64_t bits = type == 4 ? 1 : maxval < 256 ? 8 : 16;
    // Rounds up to whole bytes: a P4 row 10 pixels wide takes 2 bytes, a P6 row of that width with
    // 16-bit samples takes 60.
    uint64_t row_bytes = (bits * count + 7) / 8;
    if (type >= 4) {
        uint8_t separator;
        // Exactly one byte is dropped after the header, since the next may already be a sample.
        // The length check comes before the allocations and allows for up to 4096 bytes of pixels
        // already moved from the stream into the reader's buffer.
        if (!reader.ReadBytes(&separator, 1) || !KXStreamCanHold(stream, row_bytes * height > 4096 ? row_bytes * height - 4096 : 0))
            return false;
    }
    KXMediaScratch<uint32_t> samples;
    if (!samples.Allocate(count) || (type >= 4 && !raw.Allocate(size_t(row_bytes))))
        return false;
    KXImageFrame *frame;
    if (!KXImageFrameCreate(width, height, &frame))
        return false;
    for (uint32_t y = 0; y < height; y++) {
        if (!ReadRow(samples.Data(), count)) {
            // The frame is still owned here until it is handed out, so a short or bad row has to
            // release it.
            KXImageFramesDestroy(frame, 1);
            return false;
        }
        uint32_t *out = KXBitmapRow(frame->bitmap, y);
        for (uint32_t x = 0; x < width; x++) {
            if (channels == 1) {
                uint32_t v = Scale(samples.Data()[x]);
                out[x] = 0xFF000000u | v << 16 | v << 8 | v;
            } else {
                const uint32_t *pixel = samples.Data() + size_t(x) * 3;
                out[x] = 0xFF000000u | Scale(pixel[0]) << 16 | Scale(pixel[1]) << 8 | Scale(pixel[2]);
            }
        }
    }
    *out_frames = frame;
    *out_count = 1;
    return true;
}

// Writes a text header and answers its length.
bool KXNetpbmWriteHeader(KXStream *stream, const char *format, uint32_t width, uint32_t height, uint32_t *length)
{
    char header[64];
    int n = std::snprintf(header, sizeof header, format, width, height);
    // A result as large as the buffer means the text was cut off, so nothing is written.
    if (n < 0 || size_t(n) >= sizeof header || KXStreamWrite(header, 1, size_t(n), stream) != KX_STREAM_DONE)
        return false;
    *length = uint32_t(n);
    return true;
}

}  // namespace

bool KXNetpbmImageLoaderCreate(KXStream *stream, KXImageLoader **loader)
{
    return KXImageLoaderMake<KXNetpbmImageLoader>(stream, loader);
}

bool KXNetpbmDecodeBitmap(KXStream *stream, KXBitmap **bitmap)
{
    KXImageLoader *loader;
    return KXNetpbmImageLoaderCreate(stream, &loader) && KXImageLoaderTakeFirstBitmap(loader, bitmap);
}

bool KXImageExportPpm(const KXBitmap *bitmap, KXStream *stream, uint32_t *written)
{
    uint32_t header;
    if (!KXNetpbmWriteHeader(stream, "P6\n%u %u\n255\n", bitmap->width, bitmap->height, &header))
        return false;
    // Three bytes a pixel after the header: 640 by 480 gives 15 + 921600 = 921615. The sum is made
    // in 64 bits so that a size too large for the 32-bit result is noticed.
    uint64_t total = header + uint64_t(bitmap->width) * bitmap->height * 3;
    if (total > UINT32_MAX)
        return false;
    KXMediaScratch<uint8_t> row;
    // The extra byte keeps the request above zero even for a width of 0.
    if (!row.Allocate(size_t(bitmap->width) * 3 + 1))
        return false;
    for (uint32_t y = 0; y < bitmap->height; y++) {
        KXRowToRgb(KXBitmapRow(bitmap, y), bitmap->width, row.Data());
        if (KXStreamWrite(row.Data(), 1, size_t(bitmap->width) * 3, stream) != KX_STREAM_DONE)
            return false;
    }
    *written = uint32_t(total);
    return true;
}

bool KXImageExportPbmMask(const KXBitmap *bitmap, KXStream *stream, uint32_t *written)
{
    uint32_t header;
    if (!KXNetpbmWriteHeader(stream, "P4\n%u %u\n", bitmap->width, bitmap->height, &header))
        return false;
    // Each row starts on a new byte, so a width of 10 takes 2 bytes.
    uint32_t row_bytes = (bitmap->width + 7) / 8;
    uint64_t total = header + uint64_t(row_bytes) * bitmap->height;
    if (total > UINT32_MAX)
        return false;
    KXMediaScratch<uint8_t> mask;
    if (!mask.Allocate(size_t(row_bytes) * bitmap->height + 1))
        return false;
    // The whole mask is extracted at once with row_bytes as its stride, leaving no gaps between
    // rows, so a single write can send it.
    KXBitmapExtractMask(bitmap, mask.Data(), row_bytes, 0);
    if (KXStreamWrite(mask.Data(), 1, size_t(row_bytes) * bitmap->height, stream) != KX_STREAM_DONE)
        return false;
    *written = uint32_t(total);
    return true;
}
