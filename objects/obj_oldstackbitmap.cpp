// The bit-plane compression of the older card-stack format's pictures: a
// byte code of literal and zero runs, whole rows (blank, black, pattern,
// copies of earlier rows) and row transforms that undo the XOR
// predictions the writer applied. The output holds the rows of the
// plane's height and 64 spare rows; nothing is written beyond them and no
// byte is read beyond the data given.
#include "objects/obj_oldstack.h"

#include <cassert>
#include <cstdio>
#include <cstring>

namespace {

const uint8_t kStartPattern[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
const uint32_t kSpareRows = 64;

// The pattern memory is kept from picture to picture within a run.
uint8_t gPattern[8] = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};

// The decoder's state over one plane.
class Decoder {
public:
    Decoder(const uint8_t *data, size_t size, KXOldStackPlane &plane)
        : in(data), inSize(size), out(plane.bits.data()), rowBytes(plane.rowBytes),
          capacity(plane.bits.size()), limit(size_t(plane.rowBytes) * plane.height)
    {
    }
    void Run();

private:
    bool Next(uint8_t *byte)
    {
        if (at >= inSize)
            return false;
        *byte = in[at++];
        return true;
    }
    void Put(uint8_t byte)
    {
        if (pos < capacity)
            out[pos] = byte;
        pos++;
    }
    // Copies count input bytes; false when the data ends first.
    bool Copy(size_t count);
    void Fill(size_t count, uint8_t byte);
    // Copies the row distance rows above the output position, repeat times.
    void CopyRowsAbove(uint32_t distance);
    // The row just completed by an opcode, transformed by the mode.
    void TransformRow(size_t row);
    void XorRowAbove(size_t row, uint32_t distance);
    uint8_t *Row(size_t row) { return out + row * rowBytes; }
    bool Opcode(uint8_t op);

    const uint8_t *in;
    size_t inSize;
    size_t at = 0;
    uint8_t *out;
    size_t rowBytes;
    size_t capacity;
    size_t limit;
    size_t pos = 0;
    uint32_t repeat = 1;
    uint8_t mode = 0x89;
    uint32_t patternIndex = 0;
};

bool Decoder::Copy(size_t count)
{
    for (size_t i = 0; i < count; i++) {
        uint8_t byte;
        if (!Next(&byte))
            return false;
        Put(byte);
    }
    return true;
}

void Decoder::Fill(size_t count, uint8_t byte)
{
    // What falls beyond the spare rows is dropped.
    for (size_t i = 0; i < count && pos < capacity; i++)
        Put(byte);
}

void Decoder::CopyRowsAbove(uint32_t distance)
{
    for (uint32_t r = 0; r < repeat; r++)
        for (size_t i = 0; i < rowBytes; i++) {
            size_t from = pos >= distance * rowBytes ? pos - distance * rowBytes : capacity;
            Put(from < capacity ? out[from] : 0);
        }
}

void Decoder::XorRowAbove(size_t row, uint32_t distance)
{
    if (row < distance)
        return;
    uint8_t *target = Row(row);
    const uint8_t *above = Row(row - distance);
    for (size_t i = 0; i < rowBytes; i++)
        target[i] ^= above[i];
}

// Each bit XORed with the already transformed bit step places to its
// left, across the whole row (step 1 or 2).
void XorBitsLeft(uint8_t *row, size_t length, uint32_t step)
{
    uint8_t carry = 0;
    for (size_t i = 0; i < length; i++) {
        uint8_t b = row[i];
        if (step == 1) {
            b ^= b >> 1;
            b ^= b >> 2;
            b ^= b >> 4;
            if (carry & 1)
                b ^= 0xFF;
        } else {
            b ^= b >> 2;
            b ^= b >> 4;
            if (carry & 2)
                b ^= 0xAA;
            if (carry & 1)
                b ^= 0x55;
        }
        row[i] = b;
        carry = b;
    }
}

void Decoder::TransformRow(size_t row)
{
    if ((row + 1) * rowBytes > capacity)
        return;
    uint8_t *bytes = Row(row);
    switch (mode) {
    case 0x88:
        if (row > 0)
            for (size_t i = 2; i < rowBytes; i++)
                bytes[i] ^= bytes[i - 2];
        break;
    case 0x8A:
        XorRowAbove(row, 1);
        break;
    case 0x8B:
        XorRowAbove(row, 2);
        break;
    case 0x8C:
        XorBitsLeft(bytes, rowBytes, 1);
        break;
    case 0x8D:
        XorBitsLeft(bytes, rowBytes, 1);
        XorRowAbove(row, 1);
        break;
    case 0x8E:
        XorBitsLeft(bytes, rowBytes, 2);
        XorRowAbove(row, 2);
        break;
    case 0x8F:
        if (row > 0)
            for (size_t i = 1; i < rowBytes; i++)
                bytes[i] ^= bytes[i - 1];
        break;
    default:
        break;
    }
}

// Runs one opcode; false when decoding stops.
bool Decoder::Opcode(uint8_t op)
{
    // A zero byte before an opcode is skipped.
    if (op == 0)
        return true;
    bool transformable = false;
    size_t before = pos;
    if (op <= 0x7F) {
        Fill(op & 0x0F, 0);
        if (!Copy(op >> 4))
            return false;
        transformable = true;
    } else if (op >= 0xC0 && op <= 0xDF) {
        if (!Copy(size_t(op & 0x1F) * 8))
            return false;
        transformable = true;
    } else if (op >= 0xE0) {
        Fill(size_t(op & 0x1F) * 16, 0);
        transformable = true;
    } else if (op >= 0xA0) {
        repeat = op & 0x1F;
        return true;
    } else if (op == 0x87 || op >= 0x90) {
        char line[96];
        snprintf(line, sizeof line, "Unknown BMAP opcode %x at offset %d, line %d", unsigned(op), int(at - 1),
                 int(pos / rowBytes));
        KXOldStackStatusAdd(line);
        return false;
    } else {
        switch (op) {
        case 0x80:
            if (!Copy(rowBytes))
                return false;
            break;
        case 0x81:
        case 0x82:
            Fill(size_t(repeat) * rowBytes, op == 0x81 ? 0x00 : 0xFF);
            break;
        case 0x83:
        case 0x84:
            if (op == 0x83) {
                uint8_t byte;
                if (!Next(&byte))
                    return false;
                gPattern[patternIndex] = byte;
            }
            for (uint32_t r = 0; r < repeat; r++) {
                Fill(rowBytes, gPattern[patternIndex]);
                patternIndex = (patternIndex + 1) & 7;
            }
            break;
        case 0x85:
        case 0x86:
            CopyRowsAbove(op == 0x85 ? 1 : 2);
            break;
        default:
            mode = op;
            break;
        }
        repeat = 1;
    }
    if (transformable && pos > before && pos % rowBytes == 0)
        TransformRow(pos / rowBytes - 1);
    return true;
}

void Decoder::Run()
{
    uint8_t op;
    while (pos < limit && Next(&op))
        if (!Opcode(op))
            break;
    if (pos > limit && limit > 0) {
        char line[96];
        snprintf(line, sizeof line, "Error: ran off end of image at offset %d line %d", int(at),
                 int(pos / rowBytes));
        KXOldStackStatusAdd(line);
    }
}

}  // namespace

void KXOldStackResetPatterns()
{
    memcpy(gPattern, kStartPattern, sizeof gPattern);
}

void KXOldStackDecodeBitmap(const uint8_t *data, size_t size, KXOldStackPlane &plane)
{
    assert(plane.rowBytes * 8 == plane.width);
    plane.bits.assign(size_t(plane.rowBytes) * (plane.height + kSpareRows), 0);
    if (plane.rowBytes == 0 || plane.height == 0)
        return;
    Decoder decoder(data, size, plane);
    decoder.Run();
}
