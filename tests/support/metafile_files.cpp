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

// A Windows metafile record: its size in 16-bit words, its function and
// its parameters.
void PutRecord(std::vector<uint8_t> &out, uint16_t function, std::initializer_list<uint16_t> parameters)
{
    Put32(out, uint32_t(3 + parameters.size()));
    Put16(out, function);
    for (uint16_t word : parameters)
        Put16(out, word);
}

// A COLORREF: red in the low byte.
uint32_t ColorRef(uint32_t rgb)
{
    return (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16;
}

}  // namespace

std::vector<uint8_t> PlaceableMetafileWrite(int16_t left, int16_t top, int16_t right, int16_t bottom,
                                            uint16_t inch, uint32_t color, int16_t fill_right)
{
    uint32_t ref = ColorRef(color);
    std::vector<uint8_t> records;
    PutRecord(records, 0x020B, {uint16_t(top), uint16_t(left)});                       // SetWindowOrg (y, x)
    PutRecord(records, 0x020C, {uint16_t(bottom - top), uint16_t(right - left)});      // SetWindowExt (y, x)
    PutRecord(records, 0x02FC, {0, uint16_t(ref & 0xFFFF), uint16_t(ref >> 16), 0});   // CreateBrushIndirect
    PutRecord(records, 0x012D, {0});                                                   // SelectObject
    PutRecord(records, 0x02FA, {5, 0, 0, 0, 0});                                       // CreatePenIndirect: none
    PutRecord(records, 0x012D, {1});                                                   // SelectObject
    PutRecord(records, 0x041B, {uint16_t(bottom), uint16_t(fill_right), uint16_t(top), uint16_t(left)});  // Rectangle
    PutRecord(records, 0x0000, {});                                                    // EOF
    std::vector<uint8_t> out;
    // The placeable header and its checksum, the XOR of its first ten words.
    std::vector<uint8_t> placeable;
    Put32(placeable, 0x9AC6CDD7);
    Put16(placeable, 0);
    for (int16_t value : {left, top, right, bottom})
        Put16(placeable, uint16_t(value));
    Put16(placeable, inch);
    Put32(placeable, 0);
    uint16_t sum = 0;
    for (size_t i = 0; i < 20; i += 2)
        sum ^= uint16_t(placeable[i] | placeable[i + 1] << 8);
    Put16(placeable, sum);
    out = placeable;
    // The metafile header: memory metafile, 9 words, version 3, the size in
    // words, two objects, the largest record (CreatePenIndirect, 8 words).
    Put16(out, 1);
    Put16(out, 9);
    Put16(out, 0x0300);
    Put32(out, uint32_t((18 + records.size()) / 2));
    Put16(out, 2);
    Put32(out, 8);
    Put16(out, 0);
    out.insert(out.end(), records.begin(), records.end());
    return out;
}

std::vector<uint8_t> EnhancedMetafileWrite(int32_t width, int32_t height, uint32_t color)
{
    std::vector<uint8_t> records;
    // CreateBrushIndirect: handle 1, a solid brush of the colour.
    for (uint32_t word : {39u, 24u, 1u, 0u, ColorRef(color), 0u})
        Put32(records, word);
    // SelectObject: the brush, then the stock null pen.
    for (uint32_t word : {37u, 12u, 1u, 37u, 12u, 0x80000008u})
        Put32(records, word);
    // Rectangle over the whole picture.
    for (uint32_t word : {43u, 24u, 0u, 0u, uint32_t(width), uint32_t(height)})
        Put32(records, word);
    // EOF: no palette.
    for (uint32_t word : {14u, 20u, 0u, 16u, 20u})
        Put32(records, word);
    std::vector<uint8_t> out;
    // The 88-byte header: bounds (inclusive), frame in hundredths of a
    // millimetre at 96 pixels an inch, the signature, version, size in
    // bytes, record count, two handles, no description or palette, and the
    // reference device in pixels and millimetres.
    Put32(out, 1);
    Put32(out, 88);
    for (int32_t value : {0, 0, width - 1, height - 1})
        Put32(out, uint32_t(value));
    for (int32_t value : {0, 0, width * 2540 / 96, height * 2540 / 96})
        Put32(out, uint32_t(value));
    Put32(out, 0x464D4520);
    Put32(out, 0x10000);
    Put32(out, uint32_t(88 + records.size()));
    Put32(out, 5);
    Put16(out, 2);
    Put16(out, 0);
    for (uint32_t word : {0u, 0u, 0u, uint32_t(width), uint32_t(height), uint32_t(width * 254 / 960),
                          uint32_t(height * 254 / 960)})
        Put32(out, word);
    out.insert(out.end(), records.begin(), records.end());
    return out;
}

}  // namespace kxtest
