// The tile store of a stack's window and its frames: scenery tiles that
// flatten runs of static layers per grid cell, sprite grids that move with
// their layer, the lists that order tiles for reuse and eviction, and the
// display list that each frame leaves for compositing.
#include "graphics/library/gfx_tilecache.h"

#include "foundation/fnd_memoryfailure.h"
#include "graphics/library/gfx_context.h"
#include "graphics/library/gfx_region.h"
#include "graphics/library/gfx_softcompositor.h"
#include "graphics/pixels/pix_inkcombine.h"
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

// Tile ids are 16-bit; 0 is none.
const uint32_t kKXTileSlotMaximum = 65536;
const uint32_t kKXSpriteSlotMaximum = 65536;
// The largest run of scenery layers a frame can number.
const uint32_t kKXSceneryMaximum = 0xFFFE;
// A sprite grid wider or taller than this keeps only the cells a frame needs.
const int32_t kKXSpriteGridMaximum = 256;

enum : uint8_t { kOnFree = 0, kOnUsed = 1, kOnUnused = 2 };

struct KXTileCacheTile {
    uint16_t start;  // scenery: front-most layer of the run; sprite: its index
    uint16_t end;    // scenery: back-most layer of the run; sprite: 0
    uint16_t next;   // toward the tail of its list
    uint16_t previous;
    int32_t column;  // in the grid (scenery) or the sprite's grid
    int32_t row;
    uint8_t coverage;   // 0xFF opaque, 0x7F partly; a colour tile's alpha
    bool colorTile;
    uint8_t list;
    bool placed;        // held by a cell or a sprite slot
    uint32_t color;     // a colour tile's premultiplied colour
    uint32_t *pixels;   // the compositor's copy
};

struct KXTileList {
    uint16_t head = 0, tail = 0;
};

struct KXTileCacheSprite {
    KXTileCacheDrawFunction draw = nullptr;  // none: the slot is free
    void *user = nullptr;
    int32_t originX = 0, originY = 0;
    int32_t column0 = 0, row0 = 0, column1 = 0, row1 = 0;  // ends exclusive
    std::vector<uint16_t> grid;
    bool recorded = false;
};

// The run of scenery layers recorded over a cell since it was last closed.
struct KXFrameCell {
    uint16_t firstNew, lastNew;
    uint32_t firstOld, lastOld;
};

struct KXFrameScenery {
    KXTileCacheDrawFunction draw;
    void *user;
    KXGfxIntRect bounds;
    bool added;  // the last frame did not have it
};

// A sprite layer's compositing state, read before its tiles.
struct KXSpriteHeader {
    KXGfxIntRect clip;
    uint32_t opacity, ink;
    int32_t x, y;  // where the sprite's cell (0, 0) lies on the surface
};

// A run of scenery layers in front of a sprite over one cell, drawn
// straight onto the composed pixels when the frame is composited: this
// frame's layers first (front-most) to last.
struct KXStraightRun {
    int32_t column, row;
    uint16_t first, last;
};

// One display-list word: a tile, a run drawn straight (its index in the
// frame's straight runs), the opening of a sprite layer (its header) or
// the end of one. Written front to back, replayed back to front.
struct KXDisplayEntry {
    uint16_t tile;
    int32_t header;  // >= 0 a header, kTileEntry, kLayerEnd or kStraightEntry
    uint32_t run = 0;
};
const int32_t kTileEntry = -1, kLayerEnd = -2, kStraightEntry = -3;

}  // namespace

struct KXTileCache {
    uint8_t flags = kKXTileCacheValid;
    uint32_t tileSize = 32;
    uint64_t bytesInUse = 0;
    uint32_t cacheLimit = 0;
    uint32_t compositorType = kKXCompositorNone;
    KXSoftwareCompositor *compositor = nullptr;
    KXGfxIntRect viewport{0, 0, 0, 0};
    int32_t columns = 0;
    int32_t rows = 0;
    std::vector<std::vector<uint16_t>> cells;  // the scenery tiles of each cell
    std::vector<KXTileCacheSprite> sprites;    // index i + 1
    std::vector<KXTileCacheTile> tiles;        // slot 0 unused
    KXTileList used, unused, freeList;
    uint16_t cursor = 0;
    // Per frame.
    bool inFrame = false;
    std::vector<KXDisplayEntry> displayList;
    std::vector<KXSpriteHeader> headers;
    std::vector<KXStraightRun> straightRuns;
    std::vector<uint16_t> idMap;
    std::vector<KXFrameScenery> frameScenery;
    size_t lastSceneryCount = 0;
    std::vector<uint16_t> newScenery, newSprite;
    std::vector<KXFrameCell> frameCells;
    uint64_t tilesRendered = 0;
    uint64_t tilesEvicted = 0;
};

namespace {

// Where a cell of the grid lies in the grid's tables, row by row.
size_t CellIndex(const KXTileCache *cache, int32_t column, int32_t row)
{
    assert(column >= 0 && column < cache->columns && row >= 0 && row < cache->rows && "a cell outside the grid");
    return size_t(row) * size_t(cache->columns) + size_t(column);
}

uint64_t TileBytes(const KXTileCache *cache)
{
    return uint64_t(cache->tileSize) * cache->tileSize * 4;
}

int64_t FloorDiv(int64_t a, int64_t b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

int64_t CeilDiv(int64_t a, int64_t b)
{
    return -FloorDiv(-a, b);
}

bool IsEmpty(const KXGfxIntRect &r)
{
    return r.width <= 0 || r.height <= 0;
}

// The cells a rectangle meets (outer) or holds whole (inner), clamped to
// the grid, ends exclusive.
void CellRange(const KXTileCache *cache, const KXGfxIntRect &r, bool inner, int32_t *c0, int32_t *r0,
               int32_t *c1, int32_t *r1)
{
    int64_t t = cache->tileSize;
    int64_t x = int64_t(r.x) - cache->viewport.x, y = int64_t(r.y) - cache->viewport.y;
    int64_t w = std::max(r.width, 0), h = std::max(r.height, 0);
    auto start = [&](int64_t v) { return inner ? CeilDiv(v, t) : FloorDiv(v, t); };
    auto end = [&](int64_t v) { return inner ? FloorDiv(v, t) : CeilDiv(v, t); };
    *c0 = int32_t(std::clamp<int64_t>(start(x), 0, cache->columns));
    *r0 = int32_t(std::clamp<int64_t>(start(y), 0, cache->rows));
    *c1 = int32_t(std::clamp<int64_t>(end(x + w), 0, cache->columns));
    *r1 = int32_t(std::clamp<int64_t>(end(y + h), 0, cache->rows));
}

void Invalidate(KXTileCache *cache)
{
    cache->flags &= uint8_t(~kKXTileCacheValid);
}

KXTileList &ListOf(KXTileCache *cache, uint8_t list)
{
    return list == kOnUsed ? cache->used : list == kOnUnused ? cache->unused : cache->freeList;
}

// Whether an id names a slot of the tile table (asserted only).
[[maybe_unused]] bool IsTileId(const KXTileCache *cache, uint16_t id)
{
    return id != 0 && id < cache->tiles.size();
}

void Unlink(KXTileCache *cache, uint16_t id)
{
    assert(IsTileId(cache, id) && "a tile id outside the tile table");
    KXTileCacheTile &tile = cache->tiles[id];
    KXTileList &list = ListOf(cache, tile.list);
    if (tile.previous != 0)
        cache->tiles[tile.previous].next = tile.next;
    else
        list.head = tile.next;
    if (tile.next != 0)
        cache->tiles[tile.next].previous = tile.previous;
    else
        list.tail = tile.previous;
    tile.next = tile.previous = 0;
}

void PushHead(KXTileCache *cache, uint16_t id, uint8_t which)
{
    assert(IsTileId(cache, id) && "a tile id outside the tile table");
    KXTileList &list = ListOf(cache, which);
    KXTileCacheTile &tile = cache->tiles[id];
    assert(tile.next == 0 && tile.previous == 0 && "a tile pushed on a list while still on one");
    tile.list = which;
    tile.previous = 0;
    tile.next = list.head;
    if (list.head != 0)
        cache->tiles[list.head].previous = id;
    else
        list.tail = id;
    list.head = id;
}

void DestroyContent(KXTileCache *cache, KXTileCacheTile &tile)
{
    if (tile.pixels != nullptr) {
        assert(cache->bytesInUse >= TileBytes(cache) && "more tile bytes freed than were counted");
        KXSoftwareCompositorDestroyTile(cache->compositor, tile.pixels);
        tile.pixels = nullptr;
        cache->bytesInUse -= TileBytes(cache);
    }
}

// A tile needed again this frame goes to the head of the used list.
void Touch(KXTileCache *cache, uint16_t id)
{
    if (cache->cursor == id)
        cache->cursor = cache->tiles[id].next;
    Unlink(cache, id);
    PushHead(cache, id, kOnUsed);
}

// A tile taken from its cell or sprite keeps its pixels until the next
// frame begins.
void TakeOut(KXTileCache *cache, uint16_t id)
{
    if (cache->cursor == id)
        cache->cursor = cache->tiles[id].next;
    cache->tiles[id].placed = false;
    Unlink(cache, id);
    PushHead(cache, id, kOnUnused);
}

void FreeTile(KXTileCache *cache, uint16_t id)
{
    if (cache->cursor == id)
        cache->cursor = cache->tiles[id].next;
    DestroyContent(cache, cache->tiles[id]);
    cache->tiles[id].placed = false;
    Unlink(cache, id);
    PushHead(cache, id, kOnFree);
}

// A new tile at the head of the used list; 0 (and the cache invalid) when
// no slot is left.
uint16_t AllocateTile(KXTileCache *cache)
{
    uint16_t id = cache->freeList.tail;
    if (id != 0) {
        Unlink(cache, id);
    } else {
        if (cache->tiles.size() >= kKXTileSlotMaximum) {
            Invalidate(cache);
            return 0;
        }
        if (!KXMemoryTry([&] {
            if (cache->tiles.empty())
                cache->tiles.reserve(4);
            if (cache->tiles.empty())
                cache->tiles.push_back(KXTileCacheTile{});
            cache->tiles.push_back(KXTileCacheTile{});
        })) {
            Invalidate(cache);
            return 0;
        }
        id = uint16_t(cache->tiles.size() - 1);
    }
    cache->tiles[id] = KXTileCacheTile{};
    PushHead(cache, id, kOnUsed);
    return id;
}

KXTileCacheSprite *SpriteAt(KXTileCache *cache, uint32_t index)
{
    if (index == 0 || index > cache->sprites.size() || cache->sprites[index - 1].draw == nullptr)
        return nullptr;
    return &cache->sprites[index - 1];
}

// Removes a scenery tile from its cell's array.
void RemoveFromCell(KXTileCache *cache, uint16_t id)
{
    const KXTileCacheTile &tile = cache->tiles[id];
    auto &cell = cache->cells[CellIndex(cache, tile.column, tile.row)];
    cell.erase(std::remove(cell.begin(), cell.end(), id), cell.end());
    if (cell.empty())
        std::vector<uint16_t>().swap(cell);
}

// Evicts the least recently used tile that this frame has not used.
bool EvictOne(KXTileCache *cache)
{
    if (cache->cursor == 0)
        return false;
    uint16_t id = cache->used.tail;
    KXTileCacheTile &tile = cache->tiles[id];
    assert(tile.list == kOnUsed && "the used list holds a tile of another list");
    if (tile.placed) {
        if (tile.end == 0) {
            KXTileCacheSprite *sprite = SpriteAt(cache, tile.start);
            if (sprite != nullptr)
                sprite->grid[size_t(tile.row - sprite->row0) * size_t(sprite->column1 - sprite->column0) +
                             size_t(tile.column - sprite->column0)] = 0;
        } else {
            RemoveFromCell(cache, id);
        }
    }
    FreeTile(cache, id);
    cache->tilesEvicted++;
    return true;
}

// Keeps a tile's pixels from a rendered raster: a colour tile when they
// are all the same, else a copy through the compositor within budget.
bool CaptureTile(KXTileCache *cache, uint16_t id, const uint8_t *first, uint32_t stride)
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
    KXTileCacheTile &tile = cache->tiles[id];
    cache->tilesRendered++;
    if (orBits == andBits) {
        tile.colorTile = true;
        tile.color = orBits;
        tile.coverage = uint8_t(orBits >> 24);
        return true;
    }
    while (uint64_t(cache->cacheLimit) < cache->bytesInUse + TileBytes(cache))
        if (!EvictOne(cache))
            return false;
    uint32_t *pixels = KXSoftwareCompositorCreateTile(cache->compositor, first, stride);
    if (pixels == nullptr)
        return false;
    KXTileCacheTile &kept = cache->tiles[id];
    kept.colorTile = false;
    kept.pixels = pixels;
    kept.coverage = (andBits >> 24) == 0xFF ? 0xFF : 0x7F;
    cache->bytesInUse += TileBytes(cache);
    return true;
}

void TakeOutSpriteTiles(KXTileCache *cache, KXTileCacheSprite &sprite)
{
    for (uint16_t &id : sprite.grid)
        if (id != 0) {
            TakeOut(cache, id);
            id = 0;
        }
}

bool IsClosed(const KXFrameCell &cell)
{
    return cell.firstNew == 0 && cell.lastNew == 0xFFFF;
}

bool IsPending(const KXFrameCell &cell)
{
    return cell.firstNew != 0;
}

void AppendTile(KXTileCache *cache, uint16_t id)
{
    cache->displayList.push_back(KXDisplayEntry{id, kTileEntry});
}

// Ends the run of layers recorded over a cell, down to an opaque layer
// that covers it: the cached tile of the same run is used again, or a new
// one is made for the end of the frame. Nothing behind shows there.
bool CloseRun(KXTileCache *cache, int32_t column, int32_t row)
{
    size_t index = CellIndex(cache, column, row);
    KXFrameCell &run = cache->frameCells[index];
    assert(IsPending(run) && run.firstNew <= run.lastNew && "a run closed that never began");
    uint16_t id = 0;
    if (run.firstOld != 0 && run.lastOld != 0)
        for (uint16_t candidate : cache->cells[index]) {
            const KXTileCacheTile &tile = cache->tiles[candidate];
            if (tile.start == run.firstOld && tile.end == run.lastOld) {
                id = candidate;
                Touch(cache, id);
                break;
            }
        }
    if (id == 0) {
        id = AllocateTile(cache);
        if (id == 0)
            return false;
        KXTileCacheTile &tile = cache->tiles[id];
        tile.start = run.firstNew;
        tile.end = run.lastNew;
        tile.column = column;
        tile.row = row;
        tile.coverage = 0xFF;
        cache->newScenery.push_back(id);
    }
    if (cache->tiles[id].coverage != 0)
        AppendTile(cache, id);
    run = KXFrameCell{0, 0xFFFF, 0, 0};
    return true;
}

// Ends the run of layers recorded over a cell in front of a sprite: the
// run is drawn straight onto the pixels composed under it when the frame
// is composited, as a drawing of the whole card draws those layers onto
// what lies under them. A run kept as a tile of its own would be drawn
// onto transparent pixels and laid over them afterwards, and where two
// smoothed edges meet in a pixel (a shape's fill and its border) the two
// roundings of that order differ from those of the drawing by a level.
bool ListStraightRun(KXTileCache *cache, int32_t column, int32_t row)
{
    KXFrameCell &run = cache->frameCells[CellIndex(cache, column, row)];
    assert(IsPending(run) && run.firstNew <= run.lastNew && "a run listed that never began");
    if (!KXMemoryTry([&] {
            cache->straightRuns.push_back(KXStraightRun{column, row, run.firstNew, run.lastNew});
            cache->displayList.push_back(
                KXDisplayEntry{0, kStraightEntry, uint32_t(cache->straightRuns.size() - 1)});
        })) {
        Invalidate(cache);
        return false;
    }
    run = KXFrameCell{0, 0, 0, 0};
    return true;
}

// Widens a sprite's grid to hold the cells a frame needs; a grid grown too
// large keeps only those.
bool GrowSprite(KXTileCache *cache, KXTileCacheSprite &sprite, int32_t c0, int32_t r0, int32_t c1, int32_t r1)
{
    bool hasGrid = sprite.column1 > sprite.column0 && sprite.row1 > sprite.row0;
    int32_t nc0 = c0, nr0 = r0, nc1 = c1, nr1 = r1;
    if (hasGrid) {
        if (c0 >= sprite.column0 && r0 >= sprite.row0 && c1 <= sprite.column1 && r1 <= sprite.row1)
            return true;
        nc0 = std::min(c0, sprite.column0);
        nr0 = std::min(r0, sprite.row0);
        nc1 = std::max(c1, sprite.column1);
        nr1 = std::max(r1, sprite.row1);
        if (nc1 - nc0 > kKXSpriteGridMaximum || nr1 - nr0 > kKXSpriteGridMaximum) {
            nc0 = c0, nr0 = r0, nc1 = c1, nr1 = r1;
        }
    }
    std::vector<uint16_t> grid;
    if (!KXMemoryTry([&] { grid.assign(size_t(nc1 - nc0) * size_t(nr1 - nr0), 0); })) {
        Invalidate(cache);
        return false;
    }
    for (int32_t row = sprite.row0; row < sprite.row1; row++)
        for (int32_t column = sprite.column0; column < sprite.column1; column++) {
            uint16_t id = sprite.grid[size_t(row - sprite.row0) * size_t(sprite.column1 - sprite.column0) +
                                      size_t(column - sprite.column0)];
            if (id == 0)
                continue;
            if (column >= nc0 && column < nc1 && row >= nr0 && row < nr1)
                grid[size_t(row - nr0) * size_t(nc1 - nc0) + size_t(column - nc0)] = id;
            else
                TakeOut(cache, id);
        }
    sprite.grid.swap(grid);
    sprite.column0 = nc0, sprite.row0 = nr0, sprite.column1 = nc1, sprite.row1 = nr1;
    return true;
}

uint16_t &SpriteSlot(KXTileCacheSprite &sprite, int32_t column, int32_t row)
{
    assert(column >= sprite.column0 && column < sprite.column1 && row >= sprite.row0 && row < sprite.row1);
    return sprite.grid[size_t(row - sprite.row0) * size_t(sprite.column1 - sprite.column0) +
                       size_t(column - sprite.column0)];
}

// A raster to draw a frame's missing tiles into, with a context clipped to
// the region of their rectangles and set so the region's bounds start at 0.
struct KXTileRaster {
    KXBitmap *bitmap = nullptr;
    KXGfxContext *context = nullptr;
    KXGfxIntRect bounds{0, 0, 0, 0};

    bool Make(const KXGfxRegion *region)
    {
        bounds = KXGfxIntRectFromBounds(KXGfxRegionGetBounds(region));
        if (!KXBitmapSizeIsValid(uint32_t(bounds.width), uint32_t(bounds.height), nullptr) ||
            !KXBitmapCreate(uint32_t(bounds.width), uint32_t(bounds.height), &bitmap))
            return false;
        KXBitmapClear(bitmap);
        if (!KXGfxContextCreateWithPixels(bitmap->width, bitmap->height, bitmap->stride, bitmap->pixels, true,
                                          &context))
            return false;
        KXGfxContextTranslate(context, -float(bounds.x), -float(bounds.y));
        KXGfxContextClipToRegion(context, region);
        return true;
    }
    const uint8_t *At(int32_t x, int32_t y) const
    {
        return bitmap->pixels + size_t(y - bounds.y) * bitmap->stride + size_t(x - bounds.x) * 4;
    }
    void ClearCell(int32_t x, int32_t y, int32_t t)
    {
        KXBitmapClearRect(bitmap, KXRectangle{int16_t(x - bounds.x), int16_t(y - bounds.y), uint16_t(t), uint16_t(t)});
    }
    ~KXTileRaster()
    {
        if (context != nullptr)
            KXGfxContextRelease(context);
        KXBitmapDestroy(bitmap);
    }
};

// Draws one sprite's missing tiles over the union of their cells.
bool RenderSpriteTiles(KXTileCache *cache, uint32_t index, const uint16_t *ids, size_t count)
{
    KXTileCacheSprite *sprite = SpriteAt(cache, index);
    if (sprite == nullptr)
        return false;
    int32_t t = int32_t(cache->tileSize);
    KXGfxRegion *region = nullptr;
    if (!KXGfxRegionCreate(&region))
        return false;
    bool ok = true;
    for (size_t i = 0; ok && i < count; i++) {
        const KXTileCacheTile &tile = cache->tiles[ids[i]];
        ok = KXGfxRegionAddRect(region, KXGfxIntRect{tile.column * t - sprite->originX,
                                                     tile.row * t - sprite->originY, t, t});
    }
    {
        KXTileRaster raster;
        ok = ok && raster.Make(region) && sprite->draw(sprite->user, raster.context, raster.bounds);
        for (size_t i = 0; ok && i < count; i++) {
            KXTileCacheTile &tile = cache->tiles[ids[i]];
            ok = CaptureTile(cache, ids[i],
                             raster.At(tile.column * t - sprite->originX, tile.row * t - sprite->originY),
                             raster.bitmap->stride);
            if (ok) {
                SpriteSlot(*sprite, tile.column, tile.row) = ids[i];
                cache->tiles[ids[i]].placed = true;
            }
        }
    }
    KXGfxRegionDestroy(region);
    return ok;
}

bool RenderNewSprites(KXTileCache *cache)
{
    std::vector<uint16_t> &tiles = cache->newSprite;
    std::stable_sort(tiles.begin(), tiles.end(),
                     [cache](uint16_t a, uint16_t b) { return cache->tiles[a].start < cache->tiles[b].start; });
    for (size_t i = 0; i < tiles.size();) {
        size_t j = i;
        while (j < tiles.size() && cache->tiles[tiles[j]].start == cache->tiles[tiles[i]].start)
            j++;
        if (!RenderSpriteTiles(cache, cache->tiles[tiles[i]].start, tiles.data() + i, j - i))
            return false;
        i = j;
    }
    return true;
}

// Draws the new scenery tiles: one raster over all of them, the layers
// back to front, each drawn once, each tile's cell cleared when its run
// begins and captured when it ends.
bool RenderNewScenery(KXTileCache *cache)
{
    std::vector<uint16_t> &tiles = cache->newScenery;
    if (tiles.empty())
        return true;
    int32_t t = int32_t(cache->tileSize);
    auto rectOf = [&](uint16_t id) {
        const KXTileCacheTile &tile = cache->tiles[id];
        return KXGfxIntRect{cache->viewport.x + tile.column * t, cache->viewport.y + tile.row * t, t, t};
    };
    KXGfxRegion *region = nullptr;
    if (!KXGfxRegionCreate(&region))
        return false;
    bool ok = true;
    for (uint16_t id : tiles)
        ok = ok && KXGfxRegionAddRect(region, rectOf(id));
    std::sort(tiles.begin(), tiles.end(),
              [cache](uint16_t a, uint16_t b) { return cache->tiles[a].end < cache->tiles[b].end; });
    {
        KXTileRaster raster;
        ok = ok && raster.Make(region);
        // Per cell of the raster: 0 untouched, 2 cleared, 1 captured.
        int32_t cellColumns = raster.bounds.width / t;
        std::vector<uint8_t> state;
        if (ok)
            state.assign(size_t(cellColumns) * size_t(raster.bounds.height / t), 0);
        auto stateOf = [&](uint16_t id) -> uint8_t & {
            KXGfxIntRect r = rectOf(id);
            size_t cell = size_t((r.y - raster.bounds.y) / t) * size_t(cellColumns) + size_t((r.x - raster.bounds.x) / t);
            assert(cell < state.size() && "a new tile outside the raster made for the new tiles");
            return state[cell];
        };
        std::vector<uint16_t> active;
        size_t next = tiles.size();
        uint32_t layer = next > 0 ? cache->tiles[tiles[next - 1]].end : 0;
        for (; ok && layer >= 1 && (next > 0 || !active.empty()); layer--) {
            while (next > 0 && cache->tiles[tiles[next - 1]].end == layer) {
                uint16_t id = tiles[--next];
                if (stateOf(id) != 2) {
                    KXGfxIntRect r = rectOf(id);
                    raster.ClearCell(r.x, r.y, t);
                    stateOf(id) = 2;
                }
                active.push_back(id);
            }
            assert(layer <= cache->frameScenery.size() && "a tile's run ends past the frame's layers");
            const KXFrameScenery &scenery = cache->frameScenery[layer - 1];
            bool meets = false;
            for (uint16_t id : active)
                meets = meets || !IsEmpty(KXGfxIntRectOverlap(rectOf(id), scenery.bounds));
            if (meets) {
                KXGfxIntRect area = KXGfxIntRectOverlap(raster.bounds, scenery.bounds);
                ok = scenery.draw(scenery.user, raster.context, area);
            }
            for (size_t i = 0; ok && i < active.size();) {
                uint16_t id = active[i];
                if (cache->tiles[id].start != layer) {
                    i++;
                    continue;
                }
                KXGfxIntRect r = rectOf(id);
                ok = CaptureTile(cache, id, raster.At(r.x, r.y), raster.bitmap->stride);
                stateOf(id) = 1;
                active[i] = active.back();
                active.pop_back();
            }
        }
    }
    KXGfxRegionDestroy(region);
    return ok;
}

// Whether a layer added this frame lies between a kept tile's ends, once
// they are renumbered, and meets its cell: the tile does not show it.
// addedUpTo[n] counts the added layers among 1..n.
bool MissesAddedLayer(const KXTileCache *cache, const std::vector<uint16_t> &addedUpTo,
                      const KXTileCacheTile &tile, uint16_t start, uint16_t end)
{
    if (addedUpTo[end] == addedUpTo[start])
        return false;
    int32_t t = int32_t(cache->tileSize);
    KXGfxIntRect cell{cache->viewport.x + tile.column * t, cache->viewport.y + tile.row * t, t, t};
    for (uint16_t n = uint16_t(start + 1); n < end; n++) {
        const KXFrameScenery &layer = cache->frameScenery[n - 1];
        if (layer.added && !IsEmpty(KXGfxIntRectOverlap(layer.bounds, cell)))
            return true;
    }
    return false;
}

// The tiles kept in the cells take this frame's layer numbers; a tile
// showing a layer this frame did not record, or missing one it added
// within its run, is taken out. Then the new tiles join their cells.
bool PlaceNewScenery(KXTileCache *cache)
{
    std::vector<uint16_t> addedUpTo;
    if (!KXMemoryTry([&] { addedUpTo.assign(cache->frameScenery.size() + 1, 0); }))
        return false;
    for (size_t n = 1; n < addedUpTo.size(); n++)
        addedUpTo[n] = uint16_t(addedUpTo[n - 1] + (cache->frameScenery[n - 1].added ? 1 : 0));
    for (auto &cell : cache->cells) {
        for (size_t i = 0; i < cell.size();) {
            KXTileCacheTile &tile = cache->tiles[cell[i]];
            uint16_t start = tile.start < cache->idMap.size() ? cache->idMap[tile.start] : 0;
            uint16_t end = tile.end < cache->idMap.size() ? cache->idMap[tile.end] : 0;
            if (start == 0 || end == 0 || start > end || MissesAddedLayer(cache, addedUpTo, tile, start, end)) {
                TakeOut(cache, cell[i]);
                cell.erase(cell.begin() + long(i));
                continue;
            }
            tile.start = start;
            tile.end = end;
            i++;
        }
    }
    for (uint16_t id : cache->newScenery) {
        KXTileCacheTile &tile = cache->tiles[id];
        if (!KXMemoryTry([&] { cache->cells[CellIndex(cache, tile.column, tile.row)].push_back(id); })) {
            return false;
        }
        tile.placed = true;
    }
    return true;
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
    const KXGfxIntRect old = cache->viewport;
    if (viewport.x == old.x && viewport.y == old.y && viewport.width == old.width && viewport.height == old.height)
        return;
    int64_t t = cache->tileSize;
    int32_t columns = int32_t(CeilDiv(std::max(viewport.width, 0), t));
    int32_t rows = int32_t(CeilDiv(std::max(viewport.height, 0), t));
    std::vector<std::vector<uint16_t>> cells;
    if (!KXMemoryTry([&] { cells.resize(size_t(columns) * size_t(rows)); })) {
        Invalidate(cache);
        return;
    }
    bool sameOrigin = viewport.x == old.x && viewport.y == old.y;
    for (int32_t row = 0; row < cache->rows; row++)
        for (int32_t column = 0; column < cache->columns; column++) {
            auto &cell = cache->cells[CellIndex(cache, column, row)];
            if (sameOrigin && row < rows && column < columns)
                cells[size_t(row) * size_t(columns) + size_t(column)].swap(cell);
            else
                for (uint16_t id : cell)
                    TakeOut(cache, id);
        }
    cache->cells.swap(cells);
    cache->viewport = viewport;
    cache->columns = columns;
    cache->rows = rows;
}

void KXTileCacheFlush(KXTileCache *cache)
{
    for (KXTileCacheTile &tile : cache->tiles)
        DestroyContent(cache, tile);
    assert(cache->bytesInUse == 0);
    cache->bytesInUse = 0;
    cache->tiles.clear();
    for (auto &cell : cache->cells)
        std::vector<uint16_t>().swap(cell);
    cache->sprites.clear();
    cache->used = cache->unused = cache->freeList = KXTileList{};
    cache->cursor = 0;
    cache->displayList.clear();
    cache->headers.clear();
    cache->straightRuns.clear();
    cache->idMap.clear();
    cache->lastSceneryCount = 0;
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

// ---- invalidation ---------------------------------------------------------------------------

namespace {

bool CanInvalidate(const KXTileCache *cache)
{
    return (cache->flags & (kKXTileCacheValid | kKXTileCacheFlushed)) == kKXTileCacheValid;
}

}  // namespace

void KXTileCacheInvalidateSceneryRange(KXTileCache *cache, uint32_t low, uint32_t high, const KXGfxIntRect &r)
{
    if (!CanInvalidate(cache) || IsEmpty(r))
        return;
    int32_t c0, r0, c1, r1;
    CellRange(cache, r, false, &c0, &r0, &c1, &r1);
    for (int32_t row = r0; row < r1; row++)
        for (int32_t column = c0; column < c1; column++) {
            auto &cell = cache->cells[CellIndex(cache, column, row)];
            for (size_t i = 0; i < cell.size();) {
                const KXTileCacheTile &tile = cache->tiles[cell[i]];
                if (tile.start <= low && tile.end >= high) {
                    TakeOut(cache, cell[i]);
                    cell.erase(cell.begin() + long(i));
                } else {
                    i++;
                }
            }
        }
}

void KXTileCacheInvalidateSceneryLayer(KXTileCache *cache, uint32_t a, const KXGfxIntRect &r)
{
    KXTileCacheInvalidateSceneryRange(cache, a, a, r);
}

void KXTileCacheInvalidateSceneryBelow(KXTileCache *cache, uint32_t a, const KXGfxIntRect &r)
{
    if (a != 1)
        KXTileCacheInvalidateSceneryRange(cache, a - 1, a, r);
}

void KXTileCacheInvalidateSceneryPair(KXTileCache *cache, uint32_t a, const KXGfxIntRect &r1,
                                      const KXGfxIntRect &r2)
{
    KXTileCacheInvalidateSceneryRange(cache, a, a, r1);
    if (a + 1 != 1)
        KXTileCacheInvalidateSceneryRange(cache, a, a + 1, r2);
}

void KXTileCacheInvalidateScenery(KXTileCache *cache, const KXGfxIntRect &r)
{
    KXTileCacheInvalidateSceneryRange(cache, 0xFFFFFFFFu, 0, r);
}

void KXTileCacheUpdateSprite(KXTileCache *cache, uint32_t index)
{
    KXTileCacheSprite *sprite = CanInvalidate(cache) ? SpriteAt(cache, index) : nullptr;
    if (sprite != nullptr)
        TakeOutSpriteTiles(cache, *sprite);
}

void KXTileCacheUpdateSpriteRect(KXTileCache *cache, uint32_t index, const KXGfxIntRect &r)
{
    KXTileCacheSprite *sprite = CanInvalidate(cache) ? SpriteAt(cache, index) : nullptr;
    if (sprite == nullptr || IsEmpty(r))
        return;
    int64_t t = cache->tileSize;
    int64_t x = int64_t(r.x) + sprite->originX, y = int64_t(r.y) + sprite->originY;
    int32_t c0 = int32_t(std::max<int64_t>(FloorDiv(x, t), sprite->column0));
    int32_t r0 = int32_t(std::max<int64_t>(FloorDiv(y, t), sprite->row0));
    int32_t c1 = int32_t(std::min<int64_t>(CeilDiv(x + r.width, t), sprite->column1));
    int32_t r1 = int32_t(std::min<int64_t>(CeilDiv(y + r.height, t), sprite->row1));
    for (int32_t row = r0; row < r1; row++)
        for (int32_t column = c0; column < c1; column++) {
            uint16_t &id = SpriteSlot(*sprite, column, row);
            if (id != 0) {
                TakeOut(cache, id);
                id = 0;
            }
        }
}

void KXTileCacheScrollSprite(KXTileCache *cache, uint32_t index, int32_t dx, int32_t dy)
{
    KXTileCacheSprite *sprite = SpriteAt(cache, index);
    if (sprite == nullptr)
        return;
    sprite->originX -= dx;
    sprite->originY -= dy;
}

void KXTileCacheReleaseSprite(KXTileCache *cache, uint32_t index)
{
    KXTileCacheSprite *sprite = SpriteAt(cache, index);
    if (sprite == nullptr)
        return;
    TakeOutSpriteTiles(cache, *sprite);
    *sprite = KXTileCacheSprite{};
}

// ---- frames -----------------------------------------------------------------------------------

void KXTileCacheBeginFrame(KXTileCache *cache)
{
    if (!KXTileCacheIsValid(cache))
        return;
    if (!KXMemoryTry([&] {
        cache->idMap.assign(KXTileCacheIsFlushed(cache) ? 1 : cache->lastSceneryCount + 1, 0);
        cache->frameCells.assign(size_t(cache->columns) * size_t(cache->rows), KXFrameCell{0, 0, 0, 0});
    })) {
        Invalidate(cache);
        return;
    }
    while (cache->unused.head != 0)
        FreeTile(cache, cache->unused.head);
    cache->displayList.clear();
    cache->headers.clear();
    cache->straightRuns.clear();
    cache->newScenery.clear();
    cache->newSprite.clear();
    cache->frameScenery.clear();
    for (KXTileCacheSprite &sprite : cache->sprites)
        sprite.recorded = false;
    cache->cursor = cache->used.head;
    cache->inFrame = true;
}

void KXTileCacheRenderScenery(KXTileCache *cache, KXTileCacheLayer &layer)
{
    if (!KXTileCacheIsValid(cache) || !cache->inFrame)
        return;
    if (KXTileCacheIsFlushed(cache))
        layer.id = 0;
    if (cache->frameScenery.size() >= kKXSceneryMaximum) {
        Invalidate(cache);
        return;
    }
    if (!KXMemoryTry([&] { cache->frameScenery.push_back(KXFrameScenery{layer.draw, layer.user, layer.bounds, layer.id == 0}); })) {
        Invalidate(cache);
        return;
    }
    uint16_t n = uint16_t(cache->frameScenery.size());
    if (layer.id != 0 && layer.id < cache->idMap.size())
        cache->idMap[layer.id] = n;
    int32_t c0, r0, c1, r1, i0, j0, i1, j1;
    CellRange(cache, layer.bounds, false, &c0, &r0, &c1, &r1);
    bool closes = layer.opaque && layer.opacity == 255;
    CellRange(cache, layer.bounds, true, &i0, &j0, &i1, &j1);
    for (int32_t row = r0; row < r1; row++)
        for (int32_t column = c0; column < c1; column++) {
            KXFrameCell &run = cache->frameCells[CellIndex(cache, column, row)];
            if (IsClosed(run))
                continue;
            if (!IsPending(run)) {
                run.firstNew = n;
                run.firstOld = layer.id;
            }
            // A run holding a layer the last frame did not have matches no
            // cached tile, whatever its ends were.
            if (layer.id == 0)
                run.firstOld = 0;
            run.lastNew = n;
            run.lastOld = layer.id;
            if (closes && column >= i0 && column < i1 && row >= j0 && row < j1 && !CloseRun(cache, column, row))
                return;
        }
    layer.id = n;
}

namespace {

// The sprite the layer had, or a free slot made its sprite (the layer
// takes its index); null, and the cache invalid, when no slot is left.
KXTileCacheSprite *SpriteOfLayer(KXTileCache *cache, KXTileCacheLayer &layer)
{
    KXTileCacheSprite *sprite = SpriteAt(cache, layer.id);
    if (sprite != nullptr && sprite->user == layer.user)
        return sprite;
    size_t slot = 0;
    while (slot < cache->sprites.size() && cache->sprites[slot].draw != nullptr)
        slot++;
    if (slot >= kKXSpriteSlotMaximum || !KXMemoryTry([&] {
            if (slot == cache->sprites.size())
                cache->sprites.emplace_back();
        })) {
        Invalidate(cache);
        return nullptr;
    }
    sprite = &cache->sprites[slot];
    *sprite = KXTileCacheSprite{};
    int32_t t = int32_t(cache->tileSize);
    sprite->originX = sprite->originY = t >= 256 ? t * 64 : t * 128;
    layer.id = uint32_t(slot + 1);
    return sprite;
}

// Ends the runs pending over a rectangle: the scenery recorded so far lies
// in front of what comes next. False, and the cache invalid, when memory
// runs out.
bool CloseRunsOver(KXTileCache *cache, const KXGfxIntRect &r)
{
    int32_t c0, r0, c1, r1;
    CellRange(cache, r, false, &c0, &r0, &c1, &r1);
    for (int32_t row = r0; row < r1; row++)
        for (int32_t column = c0; column < c1; column++)
            if (IsPending(cache->frameCells[CellIndex(cache, column, row)]) && !ListStraightRun(cache, column, row))
                return false;
    return true;
}

// Whether every grid cell under a sprite's cell, whose top-left lies at
// (x, y) on the surface, is closed by opaque scenery in front of it.
bool IsHiddenByScenery(const KXTileCache *cache, int64_t x, int64_t y)
{
    int64_t t = cache->tileSize;
    int64_t px = x - cache->viewport.x, py = y - cache->viewport.y;
    int32_t g0 = int32_t(std::clamp<int64_t>(FloorDiv(px, t), 0, cache->columns - 1));
    int32_t g1 = int32_t(std::clamp<int64_t>(FloorDiv(px + t - 1, t), 0, cache->columns - 1));
    int32_t h0 = int32_t(std::clamp<int64_t>(FloorDiv(py, t), 0, cache->rows - 1));
    int32_t h1 = int32_t(std::clamp<int64_t>(FloorDiv(py + t - 1, t), 0, cache->rows - 1));
    for (int32_t h = h0; h <= h1; h++)
        for (int32_t g = g0; g <= g1; g++)
            if (!IsClosed(cache->frameCells[CellIndex(cache, g, h)]))
                return false;
    return true;
}

// The tile of a sprite's cell, kept or new (drawn at the end of the frame);
// 0, and the cache invalid, when no slot is left.
uint16_t SpriteTile(KXTileCache *cache, KXTileCacheSprite &sprite, const KXTileCacheLayer &layer, int32_t column,
                    int32_t row)
{
    uint16_t id = SpriteSlot(sprite, column, row);
    if (id != 0) {
        Touch(cache, id);
        return id;
    }
    id = AllocateTile(cache);
    if (id == 0)
        return 0;
    KXTileCacheTile &tile = cache->tiles[id];
    tile.start = uint16_t(layer.id);
    tile.end = 0;
    tile.column = column;
    tile.row = row;
    tile.coverage = layer.opaque ? 0xFF : 0x7F;
    cache->newSprite.push_back(id);
    return id;
}

// Lists the sprite's tiles over the cells of its grid that scenery in
// front does not hide, opened by the layer's header; false when a tile
// could not be had.
bool ListSpriteTiles(KXTileCache *cache, KXTileCacheSprite &sprite, const KXTileCacheLayer &layer, int32_t s0,
                     int32_t q0, int32_t s1, int32_t q1)
{
    int32_t t = int32_t(cache->tileSize);
    int32_t baseX = layer.bounds.x - sprite.originX, baseY = layer.bounds.y - sprite.originY;
    // A plain copy of a layer means painting it as it is: over what lies
    // under it, keeping what its transparent pixels let through.
    uint32_t ink = layer.ink == kKXInkSrcCopy ? uint32_t(kKXInkBlendSrcOver) : layer.ink;
    // Under most inks a transparent tile changes nothing; under the others
    // (those that clear what lies under the layer where it has nothing) it
    // is laid over like any other.
    bool listsEmpty = !KXInkKeepsUnderTransparent(ink);
    bool any = false;
    for (int32_t row = q0; row < q1; row++)
        for (int32_t column = s0; column < s1; column++) {
            if (IsHiddenByScenery(cache, int64_t(baseX) + int64_t(column) * t, int64_t(baseY) + int64_t(row) * t))
                continue;
            if (!any)
                cache->displayList.push_back(KXDisplayEntry{0, kLayerEnd});
            any = true;
            uint16_t id = SpriteTile(cache, sprite, layer, column, row);
            if (id == 0)
                return false;
            if (listsEmpty || cache->tiles[id].coverage != 0)
                AppendTile(cache, id);
        }
    if (any) {
        cache->headers.push_back(KXSpriteHeader{layer.clip, layer.opacity, ink, baseX, baseY});
        cache->displayList.push_back(KXDisplayEntry{0, int32_t(cache->headers.size() - 1)});
    }
    return true;
}

// Closes the cells an opaque layer holds whole: nothing behind shows there.
void CloseCellsUnder(KXTileCache *cache, const KXGfxIntRect &r)
{
    int32_t i0, j0, i1, j1;
    CellRange(cache, r, true, &i0, &j0, &i1, &j1);
    for (int32_t row = j0; row < j1; row++)
        for (int32_t column = i0; column < i1; column++)
            cache->frameCells[CellIndex(cache, column, row)] = KXFrameCell{0, 0xFFFF, 0, 0};
}

}  // namespace

void KXTileCacheRenderSprite(KXTileCache *cache, KXTileCacheLayer &layer)
{
    if (!KXTileCacheIsValid(cache) || !cache->inFrame)
        return;
    if (KXTileCacheIsFlushed(cache))
        layer.id = 0;
    KXTileCacheSprite *sprite = SpriteOfLayer(cache, layer);
    if (sprite == nullptr)
        return;
    sprite->draw = layer.draw;
    sprite->user = layer.user;
    sprite->recorded = true;
    KXGfxIntRect shown = KXGfxIntRectOverlap(KXGfxIntRectOverlap(layer.bounds, layer.clip), cache->viewport);
    if (IsEmpty(shown) || !CloseRunsOver(cache, shown))
        return;
    // The cells of the sprite's own grid that the shown part meets.
    int64_t t = cache->tileSize;
    int64_t lx = int64_t(shown.x) - layer.bounds.x + sprite->originX;
    int64_t ly = int64_t(shown.y) - layer.bounds.y + sprite->originY;
    int32_t s0 = int32_t(FloorDiv(lx, t)), q0 = int32_t(FloorDiv(ly, t));
    int32_t s1 = int32_t(CeilDiv(lx + shown.width, t)), q1 = int32_t(CeilDiv(ly + shown.height, t));
    if (!GrowSprite(cache, *sprite, s0, q0, s1, q1) || !ListSpriteTiles(cache, *sprite, layer, s0, q0, s1, q1))
        return;
    if (layer.opaque && layer.opacity == 255)
        CloseCellsUnder(cache, shown);
}

void KXTileCacheEndFrame(KXTileCache *cache)
{
    std::vector<KXFrameCell>().swap(cache->frameCells);
    if (KXTileCacheIsValid(cache) && cache->inFrame) {
        bool ok = RenderNewSprites(cache) && RenderNewScenery(cache) && PlaceNewScenery(cache);
        if (!ok)
            Invalidate(cache);
        cache->lastSceneryCount = cache->frameScenery.size();
        // Sprites no layer asked for this frame are gone.
        for (size_t i = 0; ok && i < cache->sprites.size(); i++)
            if (cache->sprites[i].draw != nullptr && !cache->sprites[i].recorded)
                KXTileCacheReleaseSprite(cache, uint32_t(i + 1));
    }
    cache->newScenery.clear();
    cache->newSprite.clear();
    cache->inFrame = false;
    cache->flags &= uint8_t(~kKXTileCacheFlushed);
}

// ---- compositing ------------------------------------------------------------------------------

namespace {

struct KXReplay {
    KXTileCache *cache;
    bool ok;
    KXGfxContext *context;  // over the locked pixels, made for the first run drawn straight
};

// Draws a run of scenery layers straight onto the composed pixels of its
// cell within the bounds being composited, back to front.
bool DrawStraightRun(KXReplay *replay, const KXStraightRun &run)
{
    KXTileCache *cache = replay->cache;
    int32_t t = int32_t(cache->tileSize);
    KXGfxIntRect cell{cache->viewport.x + run.column * t, cache->viewport.y + run.row * t, t, t};
    KXGfxIntRect area = KXGfxIntRectOverlap(cell, cache->compositor->bounds);
    if (IsEmpty(area))
        return true;
    if (replay->context == nullptr && !KXSoftwareCompositorCreateContext(cache->compositor, &replay->context))
        return false;
    KXGfxContext *context = replay->context;
    KXGfxContextSave(context);
    KXGfxContextClipToRect(context, float(area.x), float(area.y), float(area.width), float(area.height));
    bool ok = true;
    for (uint32_t n = run.last; ok && n >= run.first && n > 0; n--) {
        assert(n <= cache->frameScenery.size() && "a straight run ends past the frame's layers");
        const KXFrameScenery &layer = cache->frameScenery[n - 1];
        KXGfxIntRect part = KXGfxIntRectOverlap(area, layer.bounds);
        if (!IsEmpty(part))
            ok = layer.draw(layer.user, context, part);
    }
    KXGfxContextRestore(context);
    return ok && KXGfxContextIsValid(context);
}

// Replays the display list, back to front, within one dirty rectangle.
bool ReplayRect(void *user, const KXGfxIntRect &r)
{
    auto *replay = static_cast<KXReplay *>(user);
    KXTileCache *cache = replay->cache;
    KXSoftwareCompositor *compositor = cache->compositor;
    int32_t t = int32_t(cache->tileSize);
    KXSoftwareCompositorSetBounds(compositor, r);
    int32_t offsetX = cache->viewport.x, offsetY = cache->viewport.y;
    for (size_t i = cache->displayList.size(); replay->ok && i > 0; i--) {
        const KXDisplayEntry &entry = cache->displayList[i - 1];
        if (entry.header >= 0) {
            assert(size_t(entry.header) < cache->headers.size() && "a display entry names no sprite header");
            const KXSpriteHeader &header = cache->headers[size_t(entry.header)];
            replay->ok = KXSoftwareCompositorBeginLayer(compositor, header.clip, header.opacity, header.ink);
            offsetX = header.x;
            offsetY = header.y;
            continue;
        }
        if (entry.header == kLayerEnd) {
            replay->ok = KXSoftwareCompositorEndLayer(compositor);
            offsetX = cache->viewport.x;
            offsetY = cache->viewport.y;
            continue;
        }
        if (entry.header == kStraightEntry) {
            assert(entry.run < cache->straightRuns.size() && "a display entry names no straight run");
            replay->ok = DrawStraightRun(replay, cache->straightRuns[entry.run]);
            continue;
        }
        assert(IsTileId(cache, entry.tile) && "a display entry names no tile");
        const KXTileCacheTile &tile = cache->tiles[entry.tile];
        int32_t x = offsetX + tile.column * t, y = offsetY + tile.row * t;
        if (x >= r.x + r.width || y >= r.y + r.height || x + t <= r.x || y + t <= r.y)
            continue;
        // A transparent colour tile is listed only where its layer's ink
        // clears what lies under it.
        if (!tile.colorTile)
            replay->ok = KXSoftwareCompositorCompositeTile(compositor, x, y, tile.pixels);
        else
            replay->ok = KXSoftwareCompositorCompositeColor(compositor, x, y, tile.color);
    }
    return replay->ok;
}

}  // namespace

bool KXTileCacheComposite(KXTileCache *cache, KXWindowSurface *surface, const KXGfxRegion *dirty)
{
    if (cache->compositor == nullptr || cache->cells.empty())
        return false;
    if (!KXSoftwareCompositorBeginFrame(cache->compositor, surface, dirty))
        return false;
    KXReplay replay{cache, true, nullptr};
    KXGfxRegionIterate(dirty, ReplayRect, &replay);
    if (replay.context != nullptr)
        KXGfxContextRelease(replay.context);
    KXSoftwareCompositorEndFrame(cache->compositor);
    return replay.ok;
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
    uint32_t count = 0;
    for (uint16_t id = cache->used.head; id != 0; id = cache->tiles[id].next)
        count++;
    return count;
}
