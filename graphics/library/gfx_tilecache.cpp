// The tile store of a stack's window: one tile per grid cell, rendered
// when the cell has none, evicted least recently used first when the
// budget is short, and composited through the installed compositor.
#include "graphics/library/gfx_tilecache.h"

#include "graphics/library/gfx_context.h"
#include "graphics/library/gfx_region.h"
#include "graphics/library/gfx_softcompositor.h"
#include "media/med_bitmap.h"

#include <algorithm>
#include <cassert>
#include <new>
#include <vector>

namespace {

enum : uint8_t {
    kKXTileCacheValid = 0x01,
    kKXTileCacheFlushed = 0x02,
};

const int32_t kKXNoTile = -1;

struct KXTileCacheTile {
    uint32_t *pixels;    // the compositor's copy; null for a colour tile
    uint32_t color;      // the one premultiplied colour of a colour tile
    uint64_t lastUsed;   // the frame that last needed the tile
    int32_t cell;        // the cell holding the tile, kKXNoTile when free
};

}  // namespace

struct KXTileCache {
    uint8_t flags = kKXTileCacheValid;
    uint32_t tileSize = 32;
    uint32_t cacheLimit = 0;
    uint64_t bytesInUse = 0;
    uint32_t compositorType = kKXCompositorNone;
    KXSoftwareCompositor *compositor = nullptr;
    KXGfxIntRect viewport{0, 0, 0, 0};
    int32_t columns = 0;
    int32_t rows = 0;
    std::vector<int32_t> cells;  // tile index per cell, row-major
    std::vector<KXTileCacheTile> tiles;
    std::vector<int32_t> freeTiles;
    uint64_t frame = 0;
    uint64_t tilesRendered = 0;
    uint64_t tilesEvicted = 0;
};

namespace {

uint64_t TileBytes(const KXTileCache *cache)
{
    return uint64_t(cache->tileSize) * cache->tileSize * 4;
}

// Floor and ceiling division for coordinates that may be negative.
int64_t FloorDiv(int64_t a, int64_t b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

int64_t CeilDiv(int64_t a, int64_t b)
{
    return -FloorDiv(-a, b);
}

// The cells a device rectangle meets, clamped to the grid (ends exclusive).
void CellRange(const KXTileCache *cache, const KXGfxIntRect &r, int32_t *c0, int32_t *r0, int32_t *c1,
               int32_t *r1)
{
    int64_t t = cache->tileSize;
    int64_t x = int64_t(r.x) - cache->viewport.x, y = int64_t(r.y) - cache->viewport.y;
    *c0 = int32_t(std::clamp<int64_t>(FloorDiv(x, t), 0, cache->columns));
    *r0 = int32_t(std::clamp<int64_t>(FloorDiv(y, t), 0, cache->rows));
    *c1 = int32_t(std::clamp<int64_t>(CeilDiv(x + r.width, t), 0, cache->columns));
    *r1 = int32_t(std::clamp<int64_t>(CeilDiv(y + r.height, t), 0, cache->rows));
}

// Gives a tile's content back and puts it on the free list.
void ReleaseTile(KXTileCache *cache, int32_t index)
{
    KXTileCacheTile &tile = cache->tiles[size_t(index)];
    if (tile.pixels != nullptr) {
        KXSoftwareCompositorDestroyTile(cache->compositor, tile.pixels);
        tile.pixels = nullptr;
        cache->bytesInUse -= TileBytes(cache);
    }
    if (tile.cell != kKXNoTile)
        cache->cells[size_t(tile.cell)] = kKXNoTile;
    tile.cell = kKXNoTile;
    cache->freeTiles.push_back(index);
}

void DropCell(KXTileCache *cache, int32_t cell)
{
    int32_t index = cache->cells[size_t(cell)];
    if (index != kKXNoTile)
        ReleaseTile(cache, index);
}

// Makes room for one more tile of pixels by evicting the least recently
// used tiles that this frame does not need; false when none is left.
bool MakeRoom(KXTileCache *cache)
{
    uint64_t need = TileBytes(cache);
    while (uint64_t(cache->cacheLimit) < cache->bytesInUse + need) {
        int32_t oldest = kKXNoTile;
        for (size_t i = 0; i < cache->tiles.size(); i++) {
            const KXTileCacheTile &tile = cache->tiles[i];
            if (tile.cell == kKXNoTile || tile.pixels == nullptr || tile.lastUsed >= cache->frame)
                continue;
            if (oldest == kKXNoTile || tile.lastUsed < cache->tiles[size_t(oldest)].lastUsed)
                oldest = int32_t(i);
        }
        if (oldest == kKXNoTile)
            return false;
        ReleaseTile(cache, oldest);
        cache->tilesEvicted++;
    }
    return true;
}

// A tile record for the cell; kKXNoTile when memory runs out.
int32_t NewTile(KXTileCache *cache, int32_t cell)
{
    int32_t index;
    if (!cache->freeTiles.empty()) {
        index = cache->freeTiles.back();
        cache->freeTiles.pop_back();
    } else {
        try {
            cache->tiles.push_back(KXTileCacheTile{});
        } catch (const std::bad_alloc &) {
            return kKXNoTile;
        }
        index = int32_t(cache->tiles.size() - 1);
    }
    KXTileCacheTile &tile = cache->tiles[size_t(index)];
    tile = KXTileCacheTile{nullptr, 0, cache->frame, cell};
    cache->cells[size_t(cell)] = index;
    return index;
}

// Takes one cell's pixels from a rendered raster: a colour tile when they
// are all the same, else a copy through the compositor within budget.
bool CaptureTile(KXTileCache *cache, int32_t cell, const uint8_t *first, uint32_t stride)
{
    uint32_t t = cache->tileSize;
    uint32_t orBits = 0, andBits = 0xFFFFFFFFu;
    for (uint32_t y = 0; y < t; y++) {
        const uint32_t *row = reinterpret_cast<const uint32_t *>(first + size_t(y) * stride);
        for (uint32_t x = 0; x < t; x++) {
            orBits |= row[x];
            andBits &= row[x];
        }
    }
    int32_t index = NewTile(cache, cell);
    if (index == kKXNoTile)
        return false;
    if (orBits == andBits) {
        cache->tiles[size_t(index)].color = orBits;
        return true;
    }
    if (!MakeRoom(cache))
        return false;
    uint32_t *pixels = KXSoftwareCompositorCreateTile(cache->compositor, first, stride);
    if (pixels == nullptr)
        return false;
    cache->tiles[size_t(index)].pixels = pixels;
    cache->bytesInUse += TileBytes(cache);
    return true;
}

void Invalidate(KXTileCache *cache)
{
    cache->flags &= uint8_t(~kKXTileCacheValid);
}

// Grid cells without a tile become one region of whole tiles.
struct KXMissingCells {
    std::vector<int32_t> cells;
    KXGfxRegion *region = nullptr;
};

struct KXCompositeState {
    KXTileCache *cache;
    bool ok;
};

bool CompositeRect(void *user, const KXGfxIntRect &r)
{
    auto *state = static_cast<KXCompositeState *>(user);
    KXTileCache *cache = state->cache;
    KXSoftwareCompositor *compositor = cache->compositor;
    int32_t c0, r0, c1, r1;
    CellRange(cache, r, &c0, &r0, &c1, &r1);
    const uint32_t kBlendSrcOver = 29;
    KXSoftwareCompositorBeginLayer(compositor, r, 255, kBlendSrcOver);
    int32_t t = int32_t(cache->tileSize);
    for (int32_t row = r0; row < r1 && state->ok; row++) {
        for (int32_t column = c0; column < c1; column++) {
            int32_t index = cache->cells[size_t(row * cache->columns + column)];
            if (index == kKXNoTile) {
                state->ok = false;
                break;
            }
            KXTileCacheTile &tile = cache->tiles[size_t(index)];
            tile.lastUsed = cache->frame;
            int32_t x = cache->viewport.x + column * t, y = cache->viewport.y + row * t;
            if (tile.pixels != nullptr)
                state->ok = KXSoftwareCompositorCompositeTile(compositor, x, y, tile.pixels);
            else if ((tile.color >> 24) != 0)
                state->ok = KXSoftwareCompositorCompositeColor(compositor, x, y, tile.color);
            if (!state->ok)
                break;
        }
    }
    KXSoftwareCompositorEndLayer(compositor);
    return state->ok;
}

}  // namespace

bool KXTileCacheCreate(uint32_t tileSize, uint32_t cacheLimit, KXTileCache **out)
{
    assert(tileSize >= 1);
    *out = new (std::nothrow) KXTileCache;
    if (*out == nullptr)
        return false;
    (*out)->tileSize = tileSize;
    (*out)->cacheLimit = cacheLimit;
    return true;
}

void KXTileCacheDestroy(KXTileCache *cache)
{
    if (cache == nullptr)
        return;
    KXTileCacheFlush(cache);
    KXSoftwareCompositorDestroy(cache->compositor);
    delete cache;
}

bool KXTileCacheIsSupportedCompositorType(uint32_t type)
{
    return type == kKXCompositorNone || type == kKXCompositorSoftware;
}

void KXTileCacheSetCompositorType(KXTileCache *cache, uint32_t type)
{
    KXTileCacheFlush(cache);
    cache->compositorType = type;
    KXSoftwareCompositorDestroy(cache->compositor);
    cache->compositor = nullptr;
    if (type == kKXCompositorSoftware) {
        cache->compositor = KXSoftwareCompositorCreate(cache->tileSize);
        if (cache->compositor == nullptr)
            Invalidate(cache);
    }
}

uint32_t KXTileCacheGetCompositorType(const KXTileCache *cache)
{
    return cache->compositorType;
}

void KXTileCacheSetTileSize(KXTileCache *cache, uint32_t tileSize)
{
    assert(tileSize >= 1);
    if (tileSize != cache->tileSize) {
        KXTileCacheFlush(cache);
        cache->tileSize = tileSize;
        if (cache->compositor != nullptr)
            cache->compositor->tileSize = tileSize;
    }
    // The grid is made again for the size, through an empty viewport.
    KXGfxIntRect kept = cache->viewport;
    KXTileCacheSetViewport(cache, KXGfxIntRect{0, 0, 0, 0});
    KXTileCacheSetViewport(cache, kept);
}

uint32_t KXTileCacheGetTileSize(const KXTileCache *cache)
{
    return cache->tileSize;
}

void KXTileCacheSetCacheLimit(KXTileCache *cache, uint32_t bytes)
{
    if (bytes < cache->bytesInUse)
        KXTileCacheFlush(cache);
    cache->cacheLimit = bytes;
}

uint32_t KXTileCacheGetCacheLimit(const KXTileCache *cache)
{
    return cache->cacheLimit;
}

uint64_t KXTileCacheGetBytesInUse(const KXTileCache *cache)
{
    return cache->bytesInUse;
}

void KXTileCacheSetViewport(KXTileCache *cache, const KXGfxIntRect &viewport)
{
    if (!KXTileCacheIsValid(cache))
        KXTileCacheFlush(cache);
    const KXGfxIntRect &old = cache->viewport;
    if (viewport.x == old.x && viewport.y == old.y && viewport.width == old.width && viewport.height == old.height)
        return;
    int64_t t = cache->tileSize;
    int32_t columns = int32_t(CeilDiv(std::max(viewport.width, 0), t));
    int32_t rows = int32_t(CeilDiv(std::max(viewport.height, 0), t));
    std::vector<int32_t> cells;
    try {
        cells.assign(size_t(columns) * size_t(rows), kKXNoTile);
    } catch (const std::bad_alloc &) {
        Invalidate(cache);
        return;
    }
    bool sameOrigin = viewport.x == old.x && viewport.y == old.y;
    for (int32_t row = 0; row < cache->rows; row++) {
        for (int32_t column = 0; column < cache->columns; column++) {
            int32_t cell = row * cache->columns + column;
            int32_t index = cache->cells[size_t(cell)];
            if (index == kKXNoTile)
                continue;
            if (sameOrigin && row < rows && column < columns) {
                int32_t moved = row * columns + column;
                cells[size_t(moved)] = index;
                cache->tiles[size_t(index)].cell = moved;
            } else {
                ReleaseTile(cache, index);
            }
        }
    }
    cache->cells.swap(cells);
    cache->viewport = viewport;
    cache->columns = columns;
    cache->rows = rows;
}

void KXTileCacheFlush(KXTileCache *cache)
{
    for (size_t i = 0; i < cache->tiles.size(); i++)
        if (cache->tiles[i].pixels != nullptr) {
            KXSoftwareCompositorDestroyTile(cache->compositor, cache->tiles[i].pixels);
            cache->tiles[i].pixels = nullptr;
        }
    cache->tiles.clear();
    cache->freeTiles.clear();
    std::fill(cache->cells.begin(), cache->cells.end(), kKXNoTile);
    cache->bytesInUse = 0;
    cache->flags = kKXTileCacheValid | kKXTileCacheFlushed;
    if (cache->compositorType == kKXCompositorSoftware && cache->compositor == nullptr) {
        cache->compositor = KXSoftwareCompositorCreate(cache->tileSize);
        if (cache->compositor == nullptr)
            Invalidate(cache);
    }
}

bool KXTileCacheIsValid(const KXTileCache *cache)
{
    return (cache->flags & kKXTileCacheValid) != 0;
}

bool KXTileCacheIsFlushed(const KXTileCache *cache)
{
    return (cache->flags & kKXTileCacheFlushed) != 0;
}

void KXTileCacheInvalidateRect(KXTileCache *cache, const KXGfxIntRect &area)
{
    if (!KXTileCacheIsValid(cache) || area.width <= 0 || area.height <= 0)
        return;
    int32_t c0, r0, c1, r1;
    CellRange(cache, area, &c0, &r0, &c1, &r1);
    for (int32_t row = r0; row < r1; row++)
        for (int32_t column = c0; column < c1; column++)
            DropCell(cache, row * cache->columns + column);
}

namespace {

// Collects the cells a frame needs: the cached ones are touched, the
// missing ones listed and their tiles' area gathered into a region.
struct KXNeededCells {
    KXTileCache *cache;
    std::vector<uint8_t> seen;
    std::vector<int32_t> missing;
    KXGfxRegion *region;
    bool ok;
};

bool NeedCells(void *user, const KXGfxIntRect &r)
{
    auto *needed = static_cast<KXNeededCells *>(user);
    KXTileCache *cache = needed->cache;
    int32_t t = int32_t(cache->tileSize);
    int32_t c0, r0, c1, r1;
    CellRange(cache, r, &c0, &r0, &c1, &r1);
    for (int32_t row = r0; needed->ok && row < r1; row++) {
        for (int32_t column = c0; needed->ok && column < c1; column++) {
            int32_t cell = row * cache->columns + column;
            if (needed->seen[size_t(cell)] != 0)
                continue;
            needed->seen[size_t(cell)] = 1;
            int32_t index = cache->cells[size_t(cell)];
            if (index != kKXNoTile) {
                cache->tiles[size_t(index)].lastUsed = cache->frame;
                continue;
            }
            try {
                needed->missing.push_back(cell);
            } catch (const std::bad_alloc &) {
                needed->ok = false;
            }
            needed->ok = needed->ok && KXGfxRegionAddRect(needed->region, KXGfxIntRect{cache->viewport.x + column * t,
                                                                                       cache->viewport.y + row * t, t, t});
        }
    }
    return needed->ok;
}

}  // namespace

bool KXTileCacheRenderFrame(KXTileCache *cache, const KXGfxRegion *area, KXTileCacheDrawFunction draw, void *user)
{
    if (!KXTileCacheIsValid(cache) || cache->compositor == nullptr)
        return false;
    cache->frame++;
    int32_t t = int32_t(cache->tileSize);
    KXNeededCells needed{cache, {}, {}, nullptr, true};
    try {
        needed.seen.assign(cache->cells.size(), 0);
    } catch (const std::bad_alloc &) {
        Invalidate(cache);
        return false;
    }
    if (!KXGfxRegionCreate(&needed.region)) {
        Invalidate(cache);
        return false;
    }
    KXGfxRegionIterate(area, NeedCells, &needed);
    bool ok = needed.ok;
    KXGfxRegion *region = needed.region;
    std::vector<int32_t> &missing = needed.missing;
    KXBitmap *bitmap = nullptr;
    KXGfxContext *context = nullptr;
    KXGfxIntRect bounds{0, 0, 0, 0};
    if (ok && !missing.empty()) {
        bounds = KXGfxIntRectFromBounds(KXGfxRegionGetBounds(region));
            ok = KXBitmapSizeIsValid(uint32_t(bounds.width), uint32_t(bounds.height), nullptr) &&
             KXBitmapCreate(uint32_t(bounds.width), uint32_t(bounds.height), &bitmap);
        if (ok) {
            KXBitmapClear(bitmap);
            // The owner's content is opaque, drawn as the window would be.
            ok = KXGfxContextCreateWithPixels(bitmap->width, bitmap->height, bitmap->stride, bitmap->pixels, false,
                                              &context);
        }
        if (ok) {
            KXGfxContextTranslate(context, -float(bounds.x), -float(bounds.y));
            KXGfxContextClipToRegion(context, region);
            ok = draw(user, context, bounds);
            KXGfxContextRelease(context);
        }
        for (size_t i = 0; ok && i < missing.size(); i++) {
            int32_t cell = missing[i];
            int32_t x = cache->viewport.x + (cell % cache->columns) * t - bounds.x;
            int32_t y = cache->viewport.y + (cell / cache->columns) * t - bounds.y;
            ok = CaptureTile(cache, cell, bitmap->pixels + size_t(y) * bitmap->stride + size_t(x) * 4,
                             bitmap->stride);
            if (ok)
                cache->tilesRendered++;
        }
    }
    KXBitmapDestroy(bitmap);
    KXGfxRegionDestroy(region);
    cache->flags &= uint8_t(~kKXTileCacheFlushed);
    if (!ok)
        Invalidate(cache);
    return ok;
}

bool KXTileCacheComposite(KXTileCache *cache, KXWindowSurface *surface, const KXGfxRegion *dirty)
{
    if (cache->compositor == nullptr || cache->cells.empty())
        return false;
    if (!KXSoftwareCompositorBeginFrame(cache->compositor, surface, dirty))
        return false;
    KXCompositeState state{cache, true};
    KXGfxRegionIterate(dirty, CompositeRect, &state);
    KXSoftwareCompositorEndFrame(cache->compositor);
    return state.ok;
}

uint64_t KXTileCacheGetTilesRendered(const KXTileCache *cache)
{
    return cache->tilesRendered;
}

uint64_t KXTileCacheGetTilesEvicted(const KXTileCache *cache)
{
    return cache->tilesEvicted;
}

uint32_t KXTileCacheGetTileCount(const KXTileCache *cache)
{
    return uint32_t(std::count_if(cache->cells.begin(), cache->cells.end(), [](int32_t i) { return i != kKXNoTile; }));
}
