// Test-side metafiles written from the formats: a placeable Windows
// metafile and an enhanced metafile, each filling one rectangle with a
// solid brush and no pen, for the engine's picture player to play.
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

}  // namespace kxtest

#endif
