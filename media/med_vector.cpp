/*
 * Recognises three kinds of vector image by their leading bytes and reads a width and height from
 * the header, without decoding the drawing. The stream is put back where it started, whether or
 * not a format matched.
 */
#include "media/med_vector.h"

#include "foundation/fnd_byteorder.h"
#include "media/med_loader.h"
#include "platform/metafile/metafile_interface.h"
#include "services/svc_stream.h"

#include <cstring>

namespace {

// The 16-bit cast restores the sign: 0xFFFF becomes -1.
int32_t KXReadLE16Signed(const uint8_t *p)
{
    return int16_t(uint16_t(KXReadLE16(p)));
}

int32_t KXReadBE16Signed(const uint8_t *p)
{
    return int16_t(uint16_t(KXReadBE16(p)));
}

// A placeable metafile's size: its box in points, rounded up.
bool KXSniffPlaceable(const uint8_t *head, int32_t *width, int32_t *height)
{
    // Box units per inch; zero would make the divisions below fail. A width of 2880 at 1440 per
    // inch gives 144, and 2881 gives 145.
    int64_t inch = KXReadLE16(head + 14);
    if (inch == 0)
        return false;
    int64_t left = KXReadLE16Signed(head + 6), top = KXReadLE16Signed(head + 8);
    int64_t right = KXReadLE16Signed(head + 10), bottom = KXReadLE16Signed(head + 12);
    *width = int32_t((inch + (right - left) * 72 - 1) / inch);
    *height = int32_t((inch + (bottom - top) * 72 - 1) / inch);
    return true;
}

bool KXSniffVectorAt(KXStream *stream, int64_t start, int32_t *width, int32_t *height)
{
    uint8_t head[80];
    if (!KXStreamReadAll(stream, head, 44))
        return false;
    if (KXReadLE32(head) == KXMETAFILE_PLACEABLE_KEY)
        return KXSniffPlaceable(head, width, height);
    if (std::memcmp(head + KXMETAFILE_ENHANCED_SIGNATURE_AT, KXMETAFILE_ENHANCED_SIGNATURE, 4) == 0) {
        // The size lies at offsets 72 and 76, beyond the 44 bytes read so far, so the header is
        // read again from the start.
        if (KXStreamSeekAbsolute(stream, start) != KX_STREAM_DONE || !KXStreamReadAll(stream, head, 80))
            return false;
        *width = int32_t(KXReadLE32(head + 72));
        *height = int32_t(KXReadLE32(head + 76));
        return true;
    }
    static const uint8_t zeros[8] = {};
    // Eight zero bytes are taken as a blank 512-byte preamble, and the header is looked for after
    // it.
    if (std::memcmp(head, zeros, 8) == 0) {
        if (KXStreamSeekAbsolute(stream, start + 512) != KX_STREAM_DONE || !KXStreamReadAll(stream, head, 44))
            return false;
    }
    static const uint8_t version2[4] = {0x00, 0x11, 0x02, 0xFF};
    if (std::memcmp(head + 10, version2, 4) != 0)
        return false;
    // This box is big-endian and stored top, left, bottom, right.
    int32_t top = KXReadBE16Signed(head + 2), left = KXReadBE16Signed(head + 4);
    int32_t bottom = KXReadBE16Signed(head + 6), right = KXReadBE16Signed(head + 8);
    *width = right - left;
    *height = bottom - top;
    return true;
}

}  // namespace

bool KXImageSniffVector(KXStream *stream, int32_t *width, int32_t *height)
{
    int64_t start = KXStreamTell(stream);
    if (start < 0)
        return false;
    bool recognised = KXSniffVectorAt(stream, start, width, height);
    // If the position can't be restored the answer is false even for a recognised image, though
    // width and height may already be written.
    if (KXStreamSeekAbsolute(stream, start) != KX_STREAM_DONE)
        return false;
    return recognised;
}
