#include "tests/support/metafile_files.h"

#include <cstddef>

namespace kxtest {

namespace {

void Put16(std::vector<uint8_t> &out, uint32_t value)
{
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

void Put32(std::vector<uint8_t> &out, uint32_t value)
{
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// A COLORREF: red in the low byte.
uint32_t ColorRef(uint32_t rgb)
{
    return (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16;
}

}  // namespace

std::vector<uint8_t> PlaceableMetafileOf(int16_t left, int16_t top, int16_t right, int16_t bottom, uint16_t inch,
                                         uint16_t objects, const std::vector<WindowsMetafileRecord> &records)
{
    std::vector<uint8_t> body;
    uint32_t largest = 3;
    for (const WindowsMetafileRecord &record : records) {
        uint32_t words = uint32_t(3 + record.parameters.size());
        largest = words > largest ? words : largest;
        Put32(body, words);
        Put16(body, record.function);
        for (uint16_t word : record.parameters)
            Put16(body, word);
    }
    Put32(body, 3);  // the end record
    Put16(body, 0);
    // The placeable header and its checksum, the XOR of its first ten words.
    std::vector<uint8_t> out;
    Put32(out, 0x9AC6CDD7);
    Put16(out, 0);
    for (int16_t value : {left, top, right, bottom})
        Put16(out, uint16_t(value));
    Put16(out, inch);
    Put32(out, 0);
    uint16_t sum = 0;
    for (size_t i = 0; i < 20; i += 2)
        sum ^= uint16_t(out[i] | out[i + 1] << 8);
    Put16(out, sum);
    // The metafile header: memory metafile, 9 words, version 3, the size in
    // words, the objects, the largest record in words, no parameters.
    Put16(out, 1);
    Put16(out, 9);
    Put16(out, 0x0300);
    Put32(out, uint32_t((18 + body.size()) / 2));
    Put16(out, objects);
    Put32(out, largest);
    Put16(out, 0);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::vector<uint8_t> PlaceableShapeWrite(const WindowsMetafileRecord &shape, bool pen)
{
    uint32_t red = ColorRef(0xFF0000);
    return PlaceableMetafileOf(0, 0, 100, 100, 100, 2,
                               {
                                   {0x020B, {0, 0}},                                            // SetWindowOrg
                                   {0x020C, {100, 100}},                                        // SetWindowExt
                                   {0x02FC, {0, uint16_t(red & 0xFFFF), uint16_t(red >> 16), 0}},  // CreateBrushIndirect
                                   {0x012D, {0}},                                               // SelectObject
                                   {0x02FA, {uint16_t(pen ? 0 : 5), 1, 0, 0, 0}},               // CreatePenIndirect
                                   {0x012D, {1}},                                               // SelectObject
                                   shape,
                               });
}

std::vector<uint8_t> PlaceableMetafileWrite(int16_t left, int16_t top, int16_t right, int16_t bottom,
                                            uint16_t inch, uint32_t color, int16_t fill_right)
{
    uint32_t ref = ColorRef(color);
    return PlaceableMetafileOf(
        left, top, right, bottom, inch, 2,
        {
            {0x020B, {uint16_t(top), uint16_t(left)}},                                      // SetWindowOrg (y, x)
            {0x020C, {uint16_t(bottom - top), uint16_t(right - left)}},                     // SetWindowExt (y, x)
            {0x02FC, {0, uint16_t(ref & 0xFFFF), uint16_t(ref >> 16), 0}},                  // CreateBrushIndirect
            {0x012D, {0}},                                                                  // SelectObject
            {0x02FA, {5, 0, 0, 0, 0}},                                                      // CreatePenIndirect: none
            {0x012D, {1}},                                                                  // SelectObject
            {0x041B, {uint16_t(bottom), uint16_t(fill_right), uint16_t(top), uint16_t(left)}},  // Rectangle
        });
}

std::vector<uint8_t> EnhancedMetafileOf(int32_t width, int32_t height, uint16_t handles,
                                        const std::vector<EnhancedMetafileRecord> &records)
{
    std::vector<uint8_t> body;
    for (const EnhancedMetafileRecord &record : records) {
        size_t padded = (record.body.size() + 3) / 4 * 4;
        Put32(body, record.type);
        Put32(body, uint32_t(8 + padded));
        body.insert(body.end(), record.body.begin(), record.body.end());
        body.resize(body.size() + padded - record.body.size(), 0);
    }
    // The end record: no palette.
    for (uint32_t word : {14u, 20u, 0u, 16u, 20u})
        Put32(body, word);
    std::vector<uint8_t> out;
    // The 88-byte header: bounds (inclusive), frame in hundredths of a
    // millimetre at 96 pixels an inch, the signature, version, size in
    // bytes, record count (with the header and the end), the handles, no
    // description or palette, and the reference device in pixels and
    // millimetres.
    Put32(out, 1);
    Put32(out, 88);
    for (int32_t value : {0, 0, width - 1, height - 1})
        Put32(out, uint32_t(value));
    for (int32_t value : {0, 0, width * 2540 / 96, height * 2540 / 96})
        Put32(out, uint32_t(value));
    Put32(out, 0x464D4520);
    Put32(out, 0x10000);
    Put32(out, uint32_t(88 + body.size()));
    Put32(out, uint32_t(records.size() + 2));
    Put16(out, handles);
    Put16(out, 0);
    for (uint32_t word : {0u, 0u, 0u, uint32_t(width), uint32_t(height), uint32_t(width * 254 / 960),
                          uint32_t(height * 254 / 960)})
        Put32(out, word);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::vector<uint8_t> EnhancedMetafileWrite(int32_t width, int32_t height, uint32_t color)
{
    auto words = [](std::initializer_list<uint32_t> values) {
        std::vector<uint8_t> out;
        for (uint32_t value : values)
            Put32(out, value);
        return out;
    };
    return EnhancedMetafileOf(width, height, 2,
                              {
                                  {39, words({1, 0, ColorRef(color), 0})},       // CreateBrushIndirect: handle 1, solid
                                  {37, words({1})},                              // SelectObject: the brush
                                  {37, words({0x80000008u})},                    // SelectObject: the stock null pen
                                  {43, words({0, 0, uint32_t(width), uint32_t(height)})},  // Rectangle, all over
                              });
}

void AppendLE16(std::vector<uint8_t> &out, uint32_t value)
{
    Put16(out, value);
}

void AppendLE32(std::vector<uint8_t> &out, uint32_t value)
{
    Put32(out, value);
}

std::vector<uint8_t> DeviceIndependentBitmap(int32_t width, int32_t height, uint16_t bits,
                                             const std::vector<uint32_t> &palette,
                                             uint32_t (*pixel)(int32_t x, int32_t y))
{
    size_t row = (size_t(width) * bits + 31) / 32 * 4;
    std::vector<uint8_t> out;
    // BITMAPINFOHEADER: size, width, height (bottom-up), one plane, the
    // bits, no compression, the image size, 2835 pixels a metre, colours.
    for (uint32_t word : {40u, uint32_t(width), uint32_t(height)})
        Put32(out, word);
    Put16(out, 1);
    Put16(out, bits);
    for (uint32_t word : {0u, uint32_t(row * size_t(height)), 2835u, 2835u, uint32_t(palette.size()), 0u})
        Put32(out, word);
    // The palette as RGBQUADs: blue, green, red, 0.
    for (uint32_t colour : palette)
        Put32(out, colour & 0xFFFFFF);
    for (int32_t y = height - 1; y >= 0; y--) {
        std::vector<uint8_t> line(row, 0);
        for (int32_t x = 0; x < width; x++) {
            uint32_t value = pixel(x, y);
            if (bits == 24) {
                line[size_t(x) * 3] = uint8_t(value);
                line[size_t(x) * 3 + 1] = uint8_t(value >> 8);
                line[size_t(x) * 3 + 2] = uint8_t(value >> 16);
            } else if (bits == 32) {
                for (int i = 0; i < 4; i++)
                    line[size_t(x) * 4 + size_t(i)] = uint8_t(value >> (8 * i));
            } else {
                // Indexed: the leftmost pixel in the high bits of a byte.
                size_t bit = size_t(x) * bits;
                line[bit / 8] |= uint8_t((value & ((1u << bits) - 1)) << (8 - bits - bit % 8));
            }
        }
        out.insert(out.end(), line.begin(), line.end());
    }
    return out;
}

}  // namespace kxtest
