/*
 * Reduces 32-bit bitmaps to at most 256 colours by choosing a palette and mapping pixels onto it.
 * One path counts the opaque pixels per colour and splits that colour set into boxes until there
 * is one per palette entry; others supply a fixed colour cube or parse a list of colours. The
 * mapping finds the nearest entry through a shared table of squared differences, built on first
 * use. Colour and alpha dithering run through one scan template and differ only in the callback
 * that handles a pixel and reports its error.
 */
#include "media/med_quantize.h"

#include "foundation/fnd_memory.h"
#include "media/med_scratch.h"
#include "platform/windows/win_colors.h"
#include "platform/windows/win_display.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>
#include <vector>

// Squared difference of two channel values a and b at index a * 256 + b; null until
// KXColorDistanceTableEnsure has succeeded.
uint32_t *KXcolordistances = nullptr;

bool KXColorDistanceTableEnsure()
{
    if (KXcolordistances != nullptr)
        return true;
    uint32_t *table = new (std::nothrow) uint32_t[65536];
    if (table == nullptr)
        return false;
    // For example, 10 against 7 gives 9 at index 2567. The largest entry is 65025, so a sum over
    // three channels fits easily in 32 bits.
    for (int a = 0; a < 256; a++)
        for (int b = 0; b < 256; b++)
            table[a * 256 + b] = uint32_t((a - b) * (a - b));
    // Set only once the table is filled, so a non-null pointer means every entry can be read.
    KXcolordistances = table;
    return true;
}

namespace {

KXColor KXPaletteEntry(uint32_t r, uint32_t g, uint32_t b)
{
    return KXColorFromPixel(0xFF000000u | r << 16 | g << 8 | b);
}

// A palette the caller already supplies is kept and must have room for n colours; only a null
// pointer gets a new block. Zero colours still allocate one entry.
bool KXPaletteAllocate(uint32_t n, KXColor **palette)
{
    if (*palette != nullptr)
        return true;
    void *block;
    if (!KXMemoryNew(size_t(n > 0 ? n : 1) * sizeof(KXColor), &block))
        return false;
    *palette = static_cast<KXColor *>(block);
    return true;
}

// One histogram entry: a colour and its pixel count.
struct KXHistogramEntry {
    // Red, green, blue, in that order.
    uint8_t channel[3];
    uint32_t count;
    // Blue lands in the highest byte, so sorting by key orders by blue, then green, then red.
    // Equal keys mean equal colours.
    uint32_t Key() const { return channel[0] | uint32_t(channel[1]) << 8 | uint32_t(channel[2]) << 16; }
};

// A run of histogram entries, first to last, with the pixel total and the channel bounds of that
// run. Boxes refer to the histogram by index, so a run may be reordered inside its limits but
// never across them.
struct KXColorBox {
    uint32_t count = 0;
    uint32_t first = 0;
    uint32_t last = 0;  // inclusive
    uint8_t min[3] = {0, 0, 0};
    uint8_t max[3] = {0, 0, 0};
    uint32_t length = 0;
    int axis = 0;
    // Product of the three sides, each counted inclusively: 1 means a single colour, and the
    // largest value, 256 cubed, fits in 32 bits.
    uint32_t volume = 0;
};

void KXColorBoxMeasure(const KXHistogramEntry *h, KXColorBox *box)
{
    box->count = 0;
    // Bounds start inverted so that the first entry sets both. The run must not be empty, or they
    // would stay inverted.
    for (int c = 0; c < 3; c++)
        box->min[c] = 255, box->max[c] = 0;
    for (uint32_t i = box->first; i <= box->last; i++) {
        box->count += h[i].count;
        for (int c = 0; c < 3; c++) {
            box->min[c] = std::min(box->min[c], h[i].channel[c]);
            box->max[c] = std::max(box->max[c], h[i].channel[c]);
        }
    }
    box->length = 0;
    box->axis = 0;
    box->volume = 1;
    for (int c = 0; c < 3; c++) {
        uint32_t side = uint32_t(box->max[c] - box->min[c]);
        if (side > box->length) {  // ties go to red, then green
            box->length = side;
            box->axis = c;
        }
        box->volume *= side + 1;
    }
}

// Whether a comes before b in the work list.
bool KXColorBoxScoresHigher(const KXColorBox &a, const KXColorBox &b, bool or_equal)
{
    uint32_t m = std::max(a.count, b.count);
    if (m == 0)
        return or_equal;
    uint32_t sa = (a.count * 255u / m * a.volume) / 256u;
    uint32_t sb = (b.count * 255u / m * b.volume) / 256u;
    return or_equal ? sa >= sb : sa > sb;
}

// Keeps work in falling priority, so its front is the next box to split. A box of volume 1 holds
// one colour, cannot be split and goes straight to done.
void KXColorBoxQueue(std::vector<KXColorBox> &work, std::vector<KXColorBox> &done, const KXColorBox &box)
{
    if (box.volume < 2) {
        done.insert(done.begin(), box);
        return;
    }
    // In front of the first box whose priority is not greater.
    size_t at = 0;
    while (at < work.size() && KXColorBoxScoresHigher(work[at], box, false))
        at++;
    work.insert(work.begin() + long(at), box);
}

// Cuts the box across its longest side and measures both halves. The box needs a volume of at
// least 2; the cut then lies at or above the minimum and below the maximum, so neither half is
// empty.
void KXColorBoxSplit(KXHistogramEntry *h, const KXColorBox &box, KXColorBox *low, KXColorBox *high)
{
    int axis = box.axis;
    // Only this box's run is reordered, which leaves the index ranges of the other boxes valid.
    std::stable_sort(h + box.first, h + box.last + 1,
                     [axis](const KXHistogramEntry &a, const KXHistogramEntry &b) {
                         return a.channel[axis] < b.channel[axis];
                     });
    // The median is weighted by pixels: it is the entry at which the running count first passes
    // the middle pixel.
    uint32_t rank = (box.count - 1) / 2, seen = 0, median = box.first;
    for (uint32_t i = box.first; i <= box.last; i++) {
        seen += h[i].count;
        if (seen > rank) {
            median = i;
            break;
        }
    }
    int f = h[median].channel[axis], lo = box.min[axis], hi = box.max[axis];
    // The cut falls halfway between the median and the farther end. With bounds 0 and 200 and a
    // median of 50, the upper part is wider, so the cut is 125.
    int t = hi - f < f - lo ? (f + lo) / 2 : (f + hi) / 2;
    uint32_t split = box.first;
    while (split <= box.last && h[split].channel[axis] <= t)
        split++;
    low->first = box.first, low->last = split - 1;
    high->first = split, high->last = box.last;
    KXColorBoxMeasure(h, low);
    KXColorBoxMeasure(h, high);
}

// Averages the box weighted by pixel count, rounding to nearest: three pixels of 10 and one of 20
// give (50 + 2) / 4 = 13. The box must hold at least one pixel.
KXColor KXColorBoxMean(const KXHistogramEntry *h, const KXColorBox &box)
{
    uint64_t sum[3] = {0, 0, 0};
    for (uint32_t i = box.first; i <= box.last; i++)
        for (int c = 0; c < 3; c++)
            sum[c] += uint64_t(h[i].channel[c]) * h[i].count;
    uint64_t n = box.count;
    return KXPaletteEntry(uint32_t((sum[0] + n / 2) / n), uint32_t((sum[1] + n / 2) / n), uint32_t((sum[2] + n / 2) / n));
}

// Palette of n colours from the count entries of h (at least one).
void KXMedianCut(KXHistogramEntry *h, size_t count, uint32_t n, KXColor *palette)
{
    std::vector<KXColorBox> work, done;
    KXColorBox all;
    all.first = 0, all.last = uint32_t(count - 1);
    KXColorBoxMeasure(h, &all);
    KXColorBoxQueue(work, done, all);
    uint32_t boxes = 1;
    // Each split replaces one box by two, so the total grows by one until it reaches n or only
    // single-colour boxes remain.
    while (boxes < n && !work.empty()) {
        KXColorBox box = work.front();
        work.erase(work.begin());
        KXColorBox low, high;
        KXColorBoxSplit(h, box, &low, &high);
        KXColorBoxQueue(work, done, low);
        KXColorBoxQueue(work, done, high);
        boxes++;
    }
    // Unsplit boxes go in front of the finished ones, in reverse order of priority; this fixes the
    // order of the palette.
    for (const KXColorBox &box : work)
        done.insert(done.begin(), box);
    for (uint32_t i = 0; i < n; i++)
        palette[i] = i < done.size() ? KXColorBoxMean(h, done[i]) : KXPaletteEntry(0, 0, 0);
}

// Spreads one error with the Floyd-Steinberg weights (7, 3, 5, 1 sixteenths).
int KXErrorShare(int error, int weight)
{
    // Each share is rounded separately, so the four need not add up to the error: an error of 10
    // gives 4, 2, 3 and 1, but an error of 1 gives only zeros.
    return (error * weight + 8) / 16;
}

// The serpentine scan shared by colour and alpha diffusion: visit(x, y,
// current error of that pixel, out error) for every pixel, with `channels`
// error values per pixel.
template <typename Visit>
bool KXDiffuse(uint32_t width, uint32_t height, int channels, Visit visit)
{
    size_t row_errors = size_t(width) * channels;
    KXMediaScratch<int> current_row, next_row;
    if (!current_row.Allocate(row_errors) || !next_row.Allocate(row_errors))
        return false;
    int *current = current_row.Data(), *next = next_row.Data();
    for (uint32_t y = 0; y < height; y++) {
        bool forward = y % 2 == 0;
        bool below = y + 1 < height;
        for (uint32_t i = 0; i < width; i++) {
            // Odd rows run right to left. The tests on i below count along the scan, so "ahead"
            // and "behind" hold in both directions.
            uint32_t x = forward ? i : width - 1 - i;
            int error[3] = {0, 0, 0};
            if (!visit(x, y, &current[size_t(x) * channels], error))
                continue;
            long step = forward ? 1 : -1;
            bool has_ahead = i + 1 < width;
            for (int c = 0; c < channels; c++) {
                if (has_ahead)
                    current[size_t(long(x) + step) * channels + c] += KXErrorShare(error[c], 7);
                if (!below)
                    continue;
                if (i > 0)
                    next[size_t(long(x) - step) * channels + c] += KXErrorShare(error[c], 3);
                next[size_t(x) * channels + c] += KXErrorShare(error[c], 5);
                if (has_ahead)
                    next[size_t(long(x) + step) * channels + c] += KXErrorShare(error[c], 1);
            }
        }
        // The errors gathered for the row below become current, and the used row is cleared to
        // gather the next ones.
        std::swap(current, next);
        std::fill(next, next + row_errors, 0);
    }
    return true;
}

}  // namespace

// Builds the cube of six levels per channel, 51 apart, from white at 0 to black at 215, with blue
// changing fastest. Index 100 gives red 255 - 51 * 2 = 153 and green and blue 255 - 51 * 4 = 51.
bool KXPaletteMakeWebSafe(uint32_t *count, KXColor **palette)
{
    if (!KXPaletteAllocate(216, palette))
        return false;
    for (uint32_t i = 0; i < 216; i++)
        (*palette)[i] = KXPaletteEntry(255 - 51 * (i / 36), 255 - 51 * (i / 6 % 6), 255 - 51 * (i % 6));
    *count = 216;
    return true;
}

// Fills all n entries from the pixels whose alpha is not zero; partly transparent ones count like
// opaque ones. The palette is allocated only after the scratch buffers, so a failure there leaves
// it untouched.
bool KXBitmapQuantizeMedianCut(const KXBitmap *bitmap, uint32_t n, KXColor **palette)
{
    // One entry per opaque pixel, then the entries of equal colour merged
    // into one that counts them.
    size_t opaque = 0;
    for (uint32_t y = 0; y < bitmap->height; y++) {
        const uint32_t *row = KXBitmapRow(bitmap, y);
        for (uint32_t x = 0; x < bitmap->width; x++)
            opaque += (row[x] >> 24) != 0 ? 1 : 0;
    }
    KXMediaScratch<KXHistogramEntry> sorted_entries, merged_entries;
    if (!sorted_entries.Allocate(opaque) || !merged_entries.Allocate(opaque))
        return false;
    KXHistogramEntry *sorted = sorted_entries.Data(), *merged = merged_entries.Data();
    size_t filled = 0;
    for (uint32_t y = 0; y < bitmap->height; y++) {
        const uint32_t *row = KXBitmapRow(bitmap, y);
        for (uint32_t x = 0; x < bitmap->width; x++) {
            uint32_t p = row[x];
            if ((p >> 24) != 0)
                sorted[filled++] = {{uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)}, 1};
        }
    }
    assert(filled == opaque);
    if (!KXPaletteAllocate(n, palette))
        return false;
    size_t merged_count = 0;
    if (opaque >= 2) {
        std::stable_sort(sorted, sorted + opaque,
                         [](const KXHistogramEntry &a, const KXHistogramEntry &b) { return a.Key() < b.Key(); });
        // Sorting has put equal colours side by side, so comparing with the last merged entry is
        // enough.
        for (size_t i = 0; i < opaque; i++) {
            if (merged_count > 0 && merged[merged_count - 1].Key() == sorted[i].Key())
                merged[merged_count - 1].count++;
            else
                merged[merged_count++] = sorted[i];
        }
    } else {
        std::copy(sorted, sorted + opaque, merged);
        merged_count = opaque;
    }
    if (merged_count <= n) {
        for (uint32_t i = 0; i < n; i++) {
            // With few colours the palette is exact. Slots past the distinct colours repeat from
            // the sorted pixels, then turn black: pixels A, A, B with n = 4 give A, B, B, black.
            const KXHistogramEntry *e = i < merged_count ? &merged[i] : i < opaque ? &sorted[i] : nullptr;
            (*palette)[i] = e != nullptr ? KXPaletteEntry(e->channel[0], e->channel[1], e->channel[2])
                                         : KXPaletteEntry(0, 0, 0);
        }
        return true;
    }
    KXMedianCut(merged, merged_count, n, *palette);
    return true;
}

// Compares red, green and blue only, using the high byte of each palette channel. The first of
// equally near entries wins; the answer is 0 for an empty palette or when the table cannot be
// built.
uint32_t KXPaletteFindNearest(uint32_t pixel, const KXColor *palette, uint32_t count)
{
    if (!KXColorDistanceTableEnsure())
        return 0;
    const uint32_t *d = KXcolordistances;
    uint32_t r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
    uint32_t best = 0, best_distance = UINT32_MAX;
    for (uint32_t i = 0; i < count; i++) {
        uint32_t distance = d[r * 256 + (palette[i].red >> 8)];
        // A partial sum can only grow, so an entry already no better than the best is dropped
        // before its other channels are read.
        if (distance >= best_distance)
            continue;
        distance += d[g * 256 + (palette[i].green >> 8)];
        if (distance >= best_distance)
            continue;
        distance += d[b * 256 + (palette[i].blue >> 8)];
        if (distance >= best_distance)
            continue;
        best = i;
        best_distance = distance;
        if (distance == 0)
            break;
    }
    return best;
}

// Maps each pixel to its nearest palette entry, spreading the colour error when dither is set.
// With transparency set, pixels of zero alpha take the transparent index instead; otherwise they
// are matched by colour like the rest.
bool KXBitmapDitherToPalette(const KXBitmap *bitmap, const KXColor *palette, uint32_t count, bool dither,
                             bool transparency, KXIndexedBitmap **indexed)
{
    if (count > 256 || !KXColorDistanceTableEnsure())
        return false;
    KXIndexedBitmap *made;
    if (!KXIndexedBitmapCreate(bitmap->width, bitmap->height, &made))
        return false;
    if (count > 0)
        std::memcpy(made->colors, palette, count * sizeof(KXColor));
    made->color_count = count;
    // The search uses the count passed in, not the new bitmap's own, so it stays within the
    // caller's palette.
    uint32_t colors = count;
    bool failed = false;
    auto visit = [&](uint32_t x, uint32_t y, int *carried, int *error) -> bool {
        uint32_t p = KXBitmapRow(bitmap, y)[x];
        uint8_t &out = made->pixels[size_t(y) * made->stride + x];
        if (transparency && (p >> 24) == 0) {
            if (!KXIndexedBitmapAddTransparentIndex(made)) {
                // Returning false here only skips the diffusion; the scan runs on, and the flag
                // makes the whole call fail afterwards.
                failed = true;
                return false;
            }
            out = uint8_t(made->transparent_index);
            return false;
        }
        int channel[3] = {int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)};
        // The error below is taken from the clamped value: 250 with 20 carried becomes 255, and
        // against an entry of 240 it passes on 15, not 30.
        for (int c = 0; c < 3; c++)
            channel[c] = std::clamp(channel[c] + (dither ? carried[c] : 0), 0, 255);
        uint32_t index = KXPaletteFindNearest(uint32_t(channel[0] << 16 | channel[1] << 8 | channel[2]), palette, colors);
        out = uint8_t(index);
        if (!dither)
            return false;
        error[0] = channel[0] - (palette[index].red >> 8);
        error[1] = channel[1] - (palette[index].green >> 8);
        error[2] = channel[2] - (palette[index].blue >> 8);
        return true;
    };
    if (!KXDiffuse(bitmap->width, bitmap->height, 3, visit) || failed) {
        KXIndexedBitmapDestroy(made);
        return false;
    }
    *indexed = made;
    return true;
}

// Makes every pixel fully opaque or fully transparent in place, keeping its colour bits. Alpha 100
// becomes 0 and passes 44 to the next pixel; if that is also 100, it reaches 144 and turns opaque
// with an error of -111.
bool KXBitmapDitherAlpha(KXBitmap *bitmap)
{
    auto visit = [&](uint32_t x, uint32_t y, int *carried, int *error) -> bool {
        uint32_t &p = KXBitmapRow(bitmap, y)[x];
        int a = int(p >> 24) + carried[0];
        if (a > 127) {
            p |= 0xFF000000u;
            error[0] = a - 255;
        } else {
            p &= 0x00FFFFFFu;
            error[0] = a;
        }
        return true;
    };
    if (!KXDiffuse(bitmap->width, bitmap->height, 1, visit))
        return false;
    // Cleared only after the full scan. The one failure comes before any pixel changes, so the
    // flag still matches the bitmap then.
    bitmap->has_partial_alpha = 0;
    return true;
}

// Tries the exact conversion first and falls back to the fixed palette, which loses colours, only
// when that fails.
bool KXBitmapToIndexed(const KXBitmap *bitmap, bool dither, KXIndexedBitmap **indexed)
{
    if (KXBitmapToIndexedExact(bitmap, false, indexed))
        return true;
    // The first 255 entries of the display's default palette, leaving room
    // for a transparent entry.
    KXColor palette[255];
    for (uint32_t i = 0; i < 255; i++)
        palette[i] = KXColorFromPixel(0xFF000000u | KXDefaultPaletteColor(i));
    return KXBitmapDitherToPalette(bitmap, palette, 255, dither, true, indexed);
}

// Reads one colour per line. A final newline adds no entry, but an empty line elsewhere is handed
// to the parser as an empty name. One bad line or a 257th colour fails the whole text, and the
// outputs are written only on success.
bool KXPaletteParse(const KXStringRef &text, KXColor **palette, uint32_t *count)
{
    if (text.length == 0 || KXdisplay == nullptr)
        return false;
    std::vector<KXColor> colors;
    uint32_t start = 0;
    while (start < text.length) {
        uint32_t end = start;
        while (end < text.length && text.data[end] != '\n')
            end++;
        KXColor color = {};
        if (colors.size() == 256 || !KXdisplay->ParseColor(KXStringRef(text.data + start, end - start), color, nullptr))
            return false;
        // Going through the pixel form gives these entries the same form as those of the other
        // palettes here.
        colors.push_back(KXColorFromPixel(KXColorPixel(color)));
        start = end + 1;
    }
    void *block;
    if (!KXMemoryNew(colors.size() * sizeof(KXColor), &block))
        return false;
    std::memcpy(block, colors.data(), colors.size() * sizeof(KXColor));
    *palette = static_cast<KXColor *>(block);
    *count = uint32_t(colors.size());
    return true;
}
