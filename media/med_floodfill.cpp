// A scan-line flood fill: each pending span is a run of key pixels on one
// row; filling it looks at the rows above and below for runs that touch it.
// The pending list grows as needed, so no part of the region is ever
// dropped, however ragged it is.
#include "media/med_floodfill.h"

#include "foundation/fnd_memoryfailure.h"

#include <cassert>
#include <new>
#include <vector>

namespace {

struct KXFillSpan {
    int32_t y;
    int32_t left;
    int32_t right;
};

// Runs of key pixels on row y between left and right (inclusive) that are
// not filled yet go onto the list.
bool PushRuns(const KXBitmap *bitmap, const uint8_t *mask, uint32_t key, int32_t y, int32_t left, int32_t right,
              std::vector<KXFillSpan> &pending)
{
    const uint32_t *row = KXBitmapRow(bitmap, uint32_t(y));
    const uint8_t *covered = mask + size_t(y) * bitmap->width;
    int32_t width = int32_t(bitmap->width);
    int32_t x = left;
    while (x <= right) {
        if (row[x] != key || covered[x] != 0) {
            x++;
            continue;
        }
        int32_t start = x;
        while (start > 0 && row[start - 1] == key && covered[start - 1] == 0)
            start--;
        int32_t end = x;
        while (end + 1 < width && row[end + 1] == key && covered[end + 1] == 0)
            end++;
        if (!KXMemoryTry([&] { pending.push_back(KXFillSpan{y, start, end}); })) {
            return false;
        }
        x = end + 2;
    }
    return true;
}

}  // namespace

bool KXBitmapFloodFillMask(const KXBitmap *bitmap, int32_t x, int32_t y, uint8_t *mask)
{
    if (x < 0 || y < 0 || x >= int32_t(bitmap->width) || y >= int32_t(bitmap->height))
        return true;
    uint32_t key = KXBitmapRow(bitmap, uint32_t(y))[x];
    std::vector<KXFillSpan> pending;
    if (!PushRuns(bitmap, mask, key, y, x, x, pending))
        return false;
    int32_t lastRow = int32_t(bitmap->height) - 1;
    while (!pending.empty()) {
        KXFillSpan span = pending.back();
        pending.pop_back();
        uint8_t *covered = mask + size_t(span.y) * bitmap->width;
        // A span can be queued twice before either copy is filled.
        if (covered[span.left] != 0)
            continue;
        for (int32_t i = span.left; i <= span.right; i++)
            covered[i] = 255;
        if (span.y > 0 && !PushRuns(bitmap, mask, key, span.y - 1, span.left, span.right, pending))
            return false;
        if (span.y < lastRow && !PushRuns(bitmap, mask, key, span.y + 1, span.left, span.right, pending))
            return false;
    }
    return true;
}
