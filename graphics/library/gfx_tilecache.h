// The tile cache of a stack that renders through a compositor: the
// rendered content of its window kept as square tiles of premultiplied
// pixels on a grid over the window's device pixels. Each frame the owner
// records its content as layers, front-most first. Consecutive static
// layers over a cell are flattened into one tile (scenery); a layer that
// moves or scrolls on its own keeps a private grid of tiles whose origin
// moves without drawing again (a sprite). Scenery in front of a sprite is
// kept as no tile: it is drawn straight onto what is composed under it
// when the frame is composited, rounding as a drawing of the whole
// content does. Tiles survive from frame to
// frame and are drawn again only when something inside them changed. A
// tile whose pixels are all one colour keeps only that colour and costs
// no budget. The pixels belong to the compositor, which also puts the
// tiles onto the window's surface. Whatever the cache cannot do turns it
// invalid; its owner flushes it and paints without it meanwhile.
#ifndef KX_GRAPHICS_LIBRARY_TILECACHE_H
#define KX_GRAPHICS_LIBRARY_TILECACHE_H

#include "graphics/library/gfx_foundation.h"

#include <cstdint>

struct KXGfxContext;
struct KXGfxRegion;
struct KXTileCache;
class KXWindowSurface;

// Compositor types.
enum : uint32_t {
    kKXCompositorNone = 0,
    kKXCompositorSoftware = 1,
};

// Draws a layer's content over an area into a context whose transform and
// clip are already set: for scenery the area is in device pixels, for a
// sprite in pixels of the layer's own space (its top-left at 0, 0). False
// on failure.
typedef bool (*KXTileCacheDrawFunction)(void *user, KXGfxContext *context, const KXGfxIntRect &area);

// One layer of a frame; the owner keeps it between frames, since its id
// carries the layer's identity from one frame to the next.
struct KXTileCacheLayer {
    // In: the id of the last frame (0 for a new layer); out: this
    // frame's scenery id, or the sprite's index.
    uint32_t id;
    KXGfxIntRect bounds;  // device pixels the layer may draw
    bool opaque;          // every pixel of the visible area is opaque
    KXGfxIntRect clip;    // the visible part (sprites only)
    uint32_t opacity;     // 0..255
    uint32_t ink;         // 0..49
    KXTileCacheDrawFunction draw;
    void *user;
};

// A valid, empty cache; false when memory runs out.
bool KXTileCacheCreate(uint32_t tileSize, uint32_t cacheLimit, KXTileCache **out);
// Frees the tiles, the compositor and the cache; null does nothing.
void KXTileCacheDestroy(KXTileCache *cache);

bool KXTileCacheIsSupportedCompositorType(uint32_t type);
// Flushes and installs the compositor of the type (none for 0).
void KXTileCacheSetCompositorType(KXTileCache *cache, uint32_t type);
uint32_t KXTileCacheGetCompositorType(const KXTileCache *cache);
// A new tile size flushes; the grid is made again for it.
void KXTileCacheSetTileSize(KXTileCache *cache, uint32_t tileSize);
uint32_t KXTileCacheGetTileSize(const KXTileCache *cache);
// A limit below the bytes in use flushes first.
void KXTileCacheSetCacheLimit(KXTileCache *cache, uint32_t bytes);
uint32_t KXTileCacheGetCacheLimit(const KXTileCache *cache);
uint64_t KXTileCacheGetBytesInUse(const KXTileCache *cache);
// The device-pixel area the grid covers. An unchanged origin keeps the
// tiles of the cells both grids share; a moved one drops them all.
void KXTileCacheSetViewport(KXTileCache *cache, const KXGfxIntRect &viewport);

// Drops every tile; the cache is valid and flushed afterwards.
void KXTileCacheFlush(KXTileCache *cache);
bool KXTileCacheIsValid(const KXTileCache *cache);
bool KXTileCacheIsFlushed(const KXTileCache *cache);

// Invalidation, by the layer ids of the last frame; each does nothing
// unless the cache is valid and not flushed. Rectangles are device pixels.
// Takes out the scenery tiles that meet the rectangle and whose run of
// layers holds both low and high.
void KXTileCacheInvalidateSceneryRange(KXTileCache *cache, uint32_t low, uint32_t high, const KXGfxIntRect &r);
// The tiles that show layer a.
void KXTileCacheInvalidateSceneryLayer(KXTileCache *cache, uint32_t a, const KXGfxIntRect &r);
// The tiles that span the boundary between layers a - 1 and a (a layer is
// being put there); nothing for a of 1.
void KXTileCacheInvalidateSceneryBelow(KXTileCache *cache, uint32_t a, const KXGfxIntRect &r);
// Layer a over its old area, and over its new area together with the layer
// behind it.
void KXTileCacheInvalidateSceneryPair(KXTileCache *cache, uint32_t a, const KXGfxIntRect &r1,
                                      const KXGfxIntRect &r2);
// Every scenery tile under the rectangle, whatever it shows.
void KXTileCacheInvalidateScenery(KXTileCache *cache, const KXGfxIntRect &r);
// Takes every tile out of the sprite's grid.
void KXTileCacheUpdateSprite(KXTileCache *cache, uint32_t sprite);
// The sprite's tiles that meet a rectangle of the layer's own space.
void KXTileCacheUpdateSpriteRect(KXTileCache *cache, uint32_t sprite, const KXGfxIntRect &r);
// The sprite's content moves by (-dx, -dy) within its layer; its tiles
// stay valid and move with it.
void KXTileCacheScrollSprite(KXTileCache *cache, uint32_t sprite, int32_t dx, int32_t dy);
// Frees a sprite's slot with its tiles; its index means nothing afterwards.
void KXTileCacheReleaseSprite(KXTileCache *cache, uint32_t sprite);

// One frame: BeginFrame, one RenderScenery or RenderSprite per layer,
// front-most first, then EndFrame, which draws the tiles the frame lacks.
void KXTileCacheBeginFrame(KXTileCache *cache);
void KXTileCacheRenderScenery(KXTileCache *cache, KXTileCacheLayer &layer);
void KXTileCacheRenderSprite(KXTileCache *cache, KXTileCacheLayer &layer);
void KXTileCacheEndFrame(KXTileCache *cache);
// Puts the last frame's layers under the dirty region (device pixels) onto
// the surface, back to front, touching no pixel outside the region; false
// on failure.
bool KXTileCacheComposite(KXTileCache *cache, KXWindowSurface *surface, const KXGfxRegion *dirty);

// What the cache did so far, for tests and benchmarks: tiles rendered,
// tiles evicted for room, and the tiles it holds now.
uint64_t KXTileCacheGetTilesRendered(const KXTileCache *cache);
uint64_t KXTileCacheGetTilesEvicted(const KXTileCache *cache);
uint32_t KXTileCacheGetTileCount(const KXTileCache *cache);

#endif
