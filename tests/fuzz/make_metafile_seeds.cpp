// Writes the seed files of tests/fuzz/corpus/metafile with the test-side
// metafile builder (from the formats, not with the engine): placeable
// Windows metafiles and enhanced metafiles that use the records pictures
// are made of (shapes, lines, paths, clipping, pens, brushes, fonts and
// text, bitmaps, transforms) and one with records of the extended kind in
// its comments. Build and run from the source root:
//   g++ -std=c++17 -I. tests/fuzz/make_metafile_seeds.cpp tests/support/metafile_files.cpp -o /tmp/seeds
//   (cd tests/fuzz/corpus/metafile && /tmp/seeds)
#include "tests/support/metafile_files.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using kxtest::AppendLE16;
using kxtest::AppendLE32;
using Bytes = std::vector<uint8_t>;
using Wmf = std::vector<kxtest::WindowsMetafileRecord>;
using Emf = std::vector<kxtest::EnhancedMetafileRecord>;

void Save(const char *name, const Bytes &bytes)
{
    FILE *file = std::fopen(name, "wb");
    if (file == nullptr)
        return;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

uint32_t Checker(int32_t x, int32_t y)
{
    return uint32_t((x + y) % 2);
}

uint32_t Gradient(int32_t x, int32_t y)
{
    return uint32_t(x * 60) << 16 | uint32_t(y * 80) << 8 | 0x40;
}

// ---- placeable metafiles ----------------------------------------------------------------

// 16-bit words of bytes, padded with a zero byte to a whole word.
std::vector<uint16_t> Words(const Bytes &bytes)
{
    std::vector<uint16_t> words;
    for (size_t i = 0; i < bytes.size(); i += 2)
        words.push_back(uint16_t(bytes[i] | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0)));
    return words;
}

std::vector<uint16_t> Join(std::vector<uint16_t> a, const std::vector<uint16_t> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The window over the box 0, 0, 1000, 600, a pen and a brush selected.
Wmf WmfPrologue(uint16_t pen_colour_low, uint16_t brush_colour_low)
{
    return {
        {0x0103, {8}},                                  // SetMapMode: anisotropic
        {0x020B, {0, 0}},                               // SetWindowOrg
        {0x020C, {600, 1000}},                          // SetWindowExt
        {0x02FA, {0, 20, 0, pen_colour_low, 0}},        // CreatePenIndirect: solid, 20 wide
        {0x012D, {0}},                                  // SelectObject
        {0x02FC, {0, brush_colour_low, 0x00FF, 0}},     // CreateBrushIndirect: solid
        {0x012D, {1}},                                  // SelectObject
    };
}

Wmf Append(Wmf a, const Wmf &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

void WriteWindowsMetafiles()
{
    Save("shapes.wmf",
         kxtest::PlaceableMetafileOf(0, 0, 1000, 600, 1440, 2,
                                     Append(WmfPrologue(0x00FF, 0x8000),
                                            {
                                                {0x041B, {200, 300, 20, 20}},                    // Rectangle
                                                {0x0418, {400, 700, 100, 350}},                  // Ellipse
                                                {0x061C, {40, 40, 580, 980, 420, 720}},          // RoundRect
                                                {0x0817, {300, 100, 20, 900, 580, 500, 250, 40}},  // Arc
                                                {0x081A, {500, 800, 500, 980, 590, 990, 300, 700}},  // Pie
                                                {0x0830, {580, 400, 420, 300, 590, 450, 400, 250}},  // Chord
                                                {0x041F, {0x00FF, 0, 10, 10}},                   // SetPixel
                                            })));
    Save("lines.wmf",
         kxtest::PlaceableMetafileOf(0, 0, 1000, 600, 1440, 2,
                                     Append(WmfPrologue(0xFF00, 0x0080),
                                            {
                                                {0x0214, {50, 50}},                              // MoveTo (y, x)
                                                {0x0213, {550, 950}},                            // LineTo
                                                {0x0325, {4, 10, 500, 300, 100, 600, 500, 900, 100}},  // Polyline
                                                {0x0106, {2}},                                   // SetPolyFillMode: winding
                                                {0x0324, {5, 100, 100, 500, 150, 300, 550, 200, 300, 800, 400}},  // Polygon
                                                {0x0538, {2, 3, 4, 20, 20, 200, 20, 100, 200, 600, 300, 900, 300,
                                                          900, 580, 600, 580}},                  // PolyPolygon
                                            })));
    // Text: a font chosen by name, coloured text of both kinds.
    std::string face = "DejaVu Sans";
    Bytes face_bytes(face.begin(), face.end());
    face_bytes.resize(32, 0);
    std::string hello = "Hello";
    Bytes hello_bytes(hello.begin(), hello.end());
    Save("text.wmf",
         kxtest::PlaceableMetafileOf(
             0, 0, 1000, 600, 1440, 3,
             Append(WmfPrologue(0, 0xFFFF),
                    {
                        {0x02FB, Join({uint16_t(-120), 0, 0, 0, 700, 0x0001, 0, 0, 0}, Words(face_bytes))},  // CreateFontIndirect
                        {0x012D, {2}},                                                        // SelectObject
                        {0x0209, {0x00FF, 0}},                                               // SetTextColor
                        {0x0102, {1}},                                                        // SetBkMode: transparent
                        {0x012E, {0x0018}},                                                   // SetTextAlign
                        {0x0521, Join(Join({uint16_t(hello.size())}, Words(hello_bytes)), {200, 100})},  // TextOut
                        {0x0A32, Join({400, 100, uint16_t(hello.size()), 0x0004, 90, 380, 900, 500},
                                      Join(Words(hello_bytes), {60, 60, 60, 60, 60}))},    // ExtTextOut: clipped, spacing
                        {0x01F0, {2}},                                                        // DeleteObject
                    })));
    // Bitmaps: a stretched 24-bit picture, a copied one and a pattern brush.
    Bytes picture = kxtest::DeviceIndependentBitmap(4, 3, 24, {}, Gradient);
    Bytes pattern = kxtest::DeviceIndependentBitmap(8, 8, 1, {0x000000, 0xFFFFFF}, Checker);
    Save("bitmaps.wmf",
         kxtest::PlaceableMetafileOf(
             0, 0, 1000, 600, 1440, 3,
             Append(WmfPrologue(0, 0),
                    {
                        {0x0F43, Join({0x0020, 0x00CC, 0, 3, 4, 0, 0, 300, 400, 50, 50}, Words(picture))},  // StretchDIB
                        {0x0B41, Join({0x0020, 0x00CC, 3, 4, 0, 0, 200, 300, 350, 600}, Words(picture))},   // DibStretchBlt
                        {0x0142, Join({5, 0}, Words(pattern))},                                // DibCreatePatternBrush
                        {0x012D, {2}},                                                         // SelectObject
                        {0x061D, {0x0021, 0x00F0, 150, 250, 420, 50}},                         // PatBlt: pattern copy
                        {0x0416, {500, 900, 100, 500}},                                        // IntersectClipRect
                        {0x0418, {590, 990, 10, 400}},                                         // Ellipse, clipped
                    })));
    // Saved states, a viewport, a dashed pen and objects deleted and made again.
    Save("states.wmf",
         kxtest::PlaceableMetafileOf(0, 0, 1000, 600, 1440, 2,
                                     Append(WmfPrologue(0x0080, 0x00C0),
                                            {
                                                {0x001E, {}},                                    // SaveDC
                                                {0x020D, {300, 500}},                            // SetViewportExt
                                                {0x020F, {10, 10}},                              // OffsetViewportOrg
                                                {0x0104, {7}},                                   // SetROP2: xor pen
                                                {0x041B, {500, 900, 100, 100}},                  // Rectangle
                                                {0x0127, {0xFFFF}},                              // RestoreDC -1
                                                {0x01F0, {0}},                                   // DeleteObject
                                                {0x02FA, {1, 1, 0, 0x00FF, 0}},                  // CreatePenIndirect: dashed
                                                {0x012D, {0}},                                   // SelectObject
                                                {0x0201, {0xFF00, 0}},                           // SetBkColor
                                                {0x0418, {550, 950, 50, 50}},                    // Ellipse
                                                {0x0626, {15, 4, 0x0102, 0x0304}},               // Escape
                                            })));
    // The plain fill the engine's pictures test with, and an empty picture.
    Save("fill.wmf", kxtest::PlaceableMetafileWrite(0, 0, 1440, 720, 1440, 0x3080C0, 1000));
    Save("empty.wmf", kxtest::PlaceableMetafileOf(-100, -50, 100, 50, 96, 0, {}));
}

// ---- enhanced metafiles -----------------------------------------------------------------

Bytes Le32(std::initializer_list<uint32_t> values)
{
    Bytes out;
    for (uint32_t value : values)
        AppendLE32(out, value);
    return out;
}

Bytes Points16(std::initializer_list<int16_t> coordinates)
{
    Bytes out;
    for (int16_t value : coordinates)
        AppendLE16(out, uint16_t(value));
    return out;
}

Bytes Cat(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes Float32(std::initializer_list<float> values)
{
    Bytes out;
    for (float value : values) {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        AppendLE32(out, bits);
    }
    return out;
}

// A pen (handle 1) and a brush (handle 2) selected.
Emf EmfPrologue(uint32_t pen, uint32_t brush)
{
    return {
        {38, Le32({1, 0, 3, 0, pen})},   // CreatePen: solid, 3 wide
        {37, Le32({1})},                 // SelectObject
        {39, Le32({2, 0, brush, 0})},    // CreateBrushIndirect: solid
        {37, Le32({2})},                 // SelectObject
    };
}

Emf Append(Emf a, const Emf &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// An ExtTextOutW record of the text at x, y with a spacing of 8.
Bytes TextOut(int32_t x, int32_t y, const std::u16string &text)
{
    size_t chars = text.size(), string_bytes = (chars * 2 + 3) / 4 * 4;
    // The offsets count from the record's start: its 8 bytes, the bounds,
    // the mode and scales, and the 40 bytes of the text's description.
    uint32_t offset_string = 8 + 16 + 12 + 40;
    uint32_t offset_dx = uint32_t(offset_string + string_bytes);
    Bytes out = Le32({0, 0, 0xFFFFFFFF, 0xFFFFFFFF, 1});
    out = Cat(out, Float32({1, 1}));
    out = Cat(out, Le32({uint32_t(x), uint32_t(y), uint32_t(chars), offset_string, 0, 0, 0, 0xFFFFFFFF,
                         0xFFFFFFFF, offset_dx}));
    for (char16_t c : text)
        AppendLE16(out, c);
    out.resize(out.size() + string_bytes - chars * 2, 0);
    for (size_t i = 0; i < chars; i++)
        AppendLE32(out, 8);
    return out;
}

// An EMF+ record in a comment: type, flags, the data after the 12-byte
// record header.
Bytes PlusRecord(uint16_t type, uint16_t flags, const Bytes &data)
{
    Bytes out;
    AppendLE16(out, type);
    AppendLE16(out, flags);
    AppendLE32(out, uint32_t(12 + data.size()));
    AppendLE32(out, uint32_t(data.size()));
    return Cat(out, data);
}

kxtest::EnhancedMetafileRecord PlusComment(const Bytes &plus)
{
    return {70, Cat(Le32({uint32_t(4 + plus.size()), 0x2B464D45}), plus)};
}

void WriteEnhancedMetafiles()
{
    Save("shapes.emf",
         kxtest::EnhancedMetafileOf(120, 80, 3,
                                    Append(EmfPrologue(0x0000FF, 0x00C000),
                                           {
                                               {43, Le32({4, 4, 50, 30})},                    // Rectangle
                                               {42, Le32({60, 4, 116, 40})},                  // Ellipse
                                               {44, Le32({4, 44, 50, 76, 10, 10})},           // RoundRect
                                               {45, Le32({60, 44, 116, 76, 116, 60, 60, 60})},  // Arc
                                               {47, Le32({70, 50, 110, 70, 110, 60, 70, 60})},  // Pie
                                               {46, Le32({62, 46, 80, 60, 80, 50, 62, 50})},  // Chord
                                           })));
    Save("lines.emf",
         kxtest::EnhancedMetafileOf(
             120, 80, 3,
             Append(EmfPrologue(0xFF0000, 0x808080),
                    {
                        {27, Le32({2, 2})},                                                     // MoveToEx
                        {54, Le32({118, 78})},                                                  // LineTo
                        {87, Cat(Le32({0, 0, 120, 80, 4}), Points16({5, 70, 30, 10, 60, 70, 90, 10}))},  // Polyline16
                        {19, Le32({2})},                                                        // SetPolyFillMode
                        {86, Cat(Le32({0, 0, 120, 80, 5}), Points16({10, 10, 50, 15, 30, 55, 20, 30, 80, 40}))},  // Polygon16
                        {91, Cat(Le32({0, 0, 120, 80, 2, 7, 3, 4}),
                                 Points16({2, 2, 20, 2, 10, 20, 60, 30, 90, 30, 90, 58, 60, 58}))},  // PolyPolygon16
                        {85, Cat(Le32({0, 0, 120, 80, 4}), Points16({10, 70, 40, 40, 80, 100, 110, 70}))},  // PolyBezier16
                        {4, Le32({0, 0, 120, 80, 3, 1, 1, 60, 40, 119, 1})},                    // Polyline
                    })));
    Save("paths.emf",
         kxtest::EnhancedMetafileOf(120, 80, 3,
                                    Append(EmfPrologue(0x000080, 0xC08000),
                                           {
                                               {33, {}},                                      // SaveDC
                                               {30, Le32({10, 10, 100, 70})},                 // IntersectClipRect
                                               {59, {}},                                      // BeginPath
                                               {27, Le32({20, 20})},                          // MoveToEx
                                               {54, Le32({100, 20})},                         // LineTo
                                               {88, Cat(Le32({0, 0, 120, 80, 3}),
                                                        Points16({110, 50, 60, 90, 20, 60}))},  // PolyBezierTo16
                                               {61, {}},                                      // CloseFigure
                                               {60, {}},                                      // EndPath
                                               {63, Le32({0, 0, 120, 80})},                   // StrokeAndFillPath
                                               {34, Le32({0xFFFFFFFF})},                      // RestoreDC -1
                                               {35, Float32({0.5f, 0.2f, -0.2f, 0.5f, 30, 10})},  // SetWorldTransform
                                               {43, Le32({0, 0, 80, 60})},                    // Rectangle, turned
                                           })));
    // A font by name and text in its colour.
    Bytes font = Le32({3, uint32_t(-14), 0, 0, 0, 400});
    font.insert(font.end(), {0, 0, 0, 1, 0, 0, 0, 0});
    std::u16string face = u"DejaVu Sans";
    for (size_t i = 0; i < 32; i++)
        AppendLE16(font, i < face.size() ? face[i] : 0);
    Save("text.emf",
         kxtest::EnhancedMetafileOf(120, 80, 4,
                                    Append(EmfPrologue(0, 0xFFFFFF),
                                           {
                                               {82, font},                                    // ExtCreateFontIndirectW
                                               {37, Le32({3})},                               // SelectObject
                                               {24, Le32({0x0000C0})},                        // SetTextColor
                                               {18, Le32({1})},                               // SetBkMode
                                               {22, Le32({0x18})},                            // SetTextAlign
                                               {84, TextOut(10, 40, u"Hello")},               // ExtTextOutW
                                           })));
    // A 4 x 3 picture stretched over most of the picture.
    Bytes picture = kxtest::DeviceIndependentBitmap(4, 3, 24, {}, Gradient);
    Bytes stretch = Le32({0, 0, 119, 79, 10, 10, 0, 0, 4, 3, 80, 40, 80 + 40, uint32_t(picture.size() - 40), 0,
                          0x00CC0020, 100, 60});
    stretch = Cat(stretch, picture);
    Bytes indexed = kxtest::DeviceIndependentBitmap(8, 8, 1, {0x000000, 0xFFFFFF}, Checker);
    Bytes indexed_stretch = Le32({0, 0, 119, 79, 0, 0, 0, 0, 8, 8, 80, 48, 80 + 48, uint32_t(indexed.size() - 48), 0,
                                  0x00CC0020, 20, 20});
    indexed_stretch = Cat(indexed_stretch, indexed);
    Save("bitmaps.emf", kxtest::EnhancedMetafileOf(120, 80, 1, {{81, stretch}, {81, indexed_stretch}}));
    // Extended records in comments: their header, a clear, a solid fill
    // of rectangles, the end; then the ordinary drawing.
    Bytes plus = Cat(PlusRecord(0x4001, 0, Le32({0xDBC01002, 0, 96, 96})),
                     Cat(PlusRecord(0x4009, 0, Le32({0xFFFFFFFF})),
                         Cat(PlusRecord(0x400A, 0x8000, Cat(Le32({0xFF2060A0, 1}), Float32({10, 10, 60, 40}))),
                             PlusRecord(0x4002, 0, {}))));
    Save("plus.emf", kxtest::EnhancedMetafileOf(120, 80, 3,
                                                Append({PlusComment(plus)}, Append(EmfPrologue(0x000000, 0x00FF00),
                                                                                   {{43, Le32({70, 40, 110, 70})}}))));
    Save("fill.emf", kxtest::EnhancedMetafileWrite(30, 20, 0xC04000));
    Save("empty.emf", kxtest::EnhancedMetafileOf(16, 16, 1, {}));
}

}  // namespace

int main()
{
    WriteWindowsMetafiles();
    WriteEnhancedMetafiles();
    return 0;
}
