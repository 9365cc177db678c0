// The engine's own run-length image format: byte and pixel run-length
// coding, 1-bit masks and colour planes, packed index rows, and the
// compressor and decompressor of kind-0 stored image data.
#ifndef KX_MEDIA_RLE_H
#define KX_MEDIA_RLE_H

#include "media/med_imagedata.h"
#include "media/med_loader.h"

#include <cstddef>
#include <cstdint>

// Most bytes the run-length coder can write for `count` items of
// `item_size` bytes (1 for bytes, 4 for pixels), whatever their values.
uint64_t KXRleEncodedSizeBound(uint64_t count, uint32_t item_size);
// Encoders allocate their output (KXMemoryAllocate family), shrunk to size.
bool KXRleEncodeBytes(const uint8_t *bytes, size_t length, uint8_t **data, uint32_t *size);
bool KXRleEncodePixels(const uint32_t *pixels, size_t length, uint8_t **data, uint32_t *size);
// True when the whole input was consumed without passing the capacity.
bool KXRleDecodeBytes(const uint8_t *data, size_t size, uint8_t *buffer, size_t capacity);
bool KXRleDecodePixels(const uint8_t *data, size_t size, uint32_t *pixels, size_t capacity);
bool KXRleEncodeRows(const uint8_t *rows, uint32_t row_length, uint32_t row_count, uint8_t **data, uint32_t *size);
bool KXRleDecodeRows(const uint8_t *data, size_t size, uint32_t row_length, uint32_t row_count, uint8_t *buffer,
                     size_t buffer_size);
// One 1-bit plane per index from `first` on, one after another.
bool KXIndexedBitmapMakePlanes(const KXIndexedBitmap *indexed, uint32_t first, uint32_t count, uint8_t **planes,
                               uint32_t *row_bytes);
// Widens packed pixels to one byte each, last pixel first (may run in place).
void KXBitsUnpack(uint8_t *out, const uint8_t *packed, uint32_t count, uint32_t bits, bool msb_first);

bool KXImageCompressRle(const KXBitmap *bitmap, KXCompressedImage **record);
bool KXIndexedImageCompressRle(const KXIndexedBitmap *indexed, KXCompressedImage **record);
bool KXImageDecompressRle(const KXCompressedImage *record, KXImageFrame *frame);

#endif
