// Test-side metafiles written from the formats: a placeable Windows
// metafile and an enhanced metafile, each filling one rectangle with a
// solid brush and no pen, for the engine's picture player to play; and
// both kinds made of any records, with the bitmaps their records carry.
#ifndef KX_TESTS_SUPPORT_METAFILE_FILES_H
#define KX_TESTS_SUPPORT_METAFILE_FILES_H

#include <cstdint>
#include <vector>

namespace kxtest {

// A placeable Windows metafile whose box (and window) is left, top, right,
// bottom in its units, inch units to the inch, filled with the colour
// (0xRRGGBB) from its left edge to fill_right, the rest left alone.
std::vector<uint8_t> PlaceableMetafileWrite(int16_t left, int16_t top, int16_t right, int16_t bottom,
                                            uint16_t inch, uint32_t color, int16_t fill_right);
// An enhanced metafile of width x height device pixels (its bounds and its
// reference device), filled all over with the colour (0xRRGGBB).
std::vector<uint8_t> EnhancedMetafileWrite(int32_t width, int32_t height, uint32_t color);

// One record of a Windows metafile: its function and its parameters in
// 16-bit words.
struct WindowsMetafileRecord {
    uint16_t function;
    std::vector<uint16_t> parameters;
};
// A placeable Windows metafile of the records (an end record is added),
// its box left, top, right, bottom in its units, inch units to the inch,
// with room for the number of objects in its object table.
std::vector<uint8_t> PlaceableMetafileOf(int16_t left, int16_t top, int16_t right, int16_t bottom, uint16_t inch,
                                         uint16_t objects, const std::vector<WindowsMetafileRecord> &records);

// A placeable metafile of 100 x 100 units (an inch) holding the shape
// record after a solid red brush and a pen: black and one unit wide, or
// none.
std::vector<uint8_t> PlaceableShapeWrite(const WindowsMetafileRecord &shape, bool pen);

// One record of an enhanced metafile: its type and the bytes after its
// type and size (padded to four bytes by the writer).
struct EnhancedMetafileRecord {
    uint32_t type;
    std::vector<uint8_t> body;
};
// An enhanced metafile of the records (an end record is added) whose
// bounds and reference device are width x height pixels, with the number
// of handles.
std::vector<uint8_t> EnhancedMetafileOf(int32_t width, int32_t height, uint16_t handles,
                                        const std::vector<EnhancedMetafileRecord> &records);

// Little-endian values appended to a record's bytes.
void AppendLE16(std::vector<uint8_t> &out, uint32_t value);
void AppendLE32(std::vector<uint8_t> &out, uint32_t value);
// A device-independent bitmap: its 40-byte header, a palette for fewer
// than 16 bits a pixel, and bottom-up rows padded to four bytes, the
// pixel at (x, y) given by the function as a palette index or 0xRRGGBB.
std::vector<uint8_t> DeviceIndependentBitmap(int32_t width, int32_t height, uint16_t bits,
                                             const std::vector<uint32_t> &palette,
                                             uint32_t (*pixel)(int32_t x, int32_t y));

}  // namespace kxtest

#endif
