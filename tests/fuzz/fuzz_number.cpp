// Reads arbitrary bytes as numbers, the way script values become numbers:
// the whole-text conversions, the integer and pair forms, and a scan of a
// comma-separated list. Whatever the text, the scanners answer, never read
// past it or overflow; a text that is an integer is the same number as a
// double, and every number they read formats to text that reads back.
#include "foundation/fnd_memory.h"
#include "foundation/fnd_number.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void Check(bool condition)
{
    if (!condition)
        abort();
}

// A finite number, formatted with the widest precision, reads back as a
// number.
void CheckFormatReads(double x)
{
    if (!std::isfinite(x))
        return;
    char *buffer = nullptr;
    uint32_t capacity = 0;
    uint32_t length = KXNumberFormat(&buffer, &capacity, x, 0, 16, 0);
    Check(buffer != nullptr && length < capacity && buffer[length] == '\0');
    double back;
    Check(KXTextToDouble(KXStringRef(buffer, length), false, &back));
    delete[] buffer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    KXStringRef text(reinterpret_cast<const char *>(data), uint32_t(size));

    double asDouble = 0;
    bool isNumber = KXTextToDouble(text, false, &asDouble);
    Check(!isNumber || !std::isnan(asDouble));
    if (isNumber)
        CheckFormatReads(asDouble);
    double octal;
    if (KXTextToDouble(text, true, &octal))
        CheckFormatReads(octal);

    int32_t i32;
    if (KXTextToInt32(text, &i32))
        Check(isNumber && asDouble == double(i32));
    // The unsigned form is the signed integer's bits.
    uint32_t u32;
    if (KXTextToUInt32(text, &u32))
        Check(isNumber && asDouble == double(int32_t(u32)));
    int16_t i16, j16;
    uint16_t u16;
    KXTextToInt16(text, &i16);
    KXTextToUInt16(text, &u16);
    KXTextToInt16Pair(text, &i16, &j16);
    KXTextScanInt16Pair(text, &i16, &j16);
    int32_t a, b, c, d;
    KXTextToInt32Quad(text, &a, &b, &c, &d);
    int16_t l, t, r, bottom;
    KXTextToRectangleEdges(text, &l, &t, &r, &bottom);
    bool flag;
    KXTextToBool(text, &flag);

    // A list scanned item by item: each step moves on or stops.
    KXTextCursor cursor{text.data, text.length};
    while (cursor.length > 0) {
        uint32_t before = cursor.length;
        double item;
        if (!KXTextScanDouble(cursor, ',', false, &item))
            break;
        Check(cursor.length < before);
        CheckFormatReads(item);
    }
    cursor = KXTextCursor{text.data, text.length};
    while (cursor.length > 0) {
        uint32_t before = cursor.length;
        int32_t item;
        if (!KXNumberParseInteger(cursor, ',', true, true, &item))
            break;
        Check(cursor.length < before);
    }
    return 0;
}
