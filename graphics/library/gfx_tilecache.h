// The tile cache of a stack that renders through a compositor: the
// rendered content of its window kept as square tiles of premultiplied
// pixels on a grid over the window's device pixels. A frame renders only
// the cells that have no tile (new or invalidated ones), with the tiles
// that the frame does not need evicted, least recently used first, while
// the byte budget is short. A tile whose pixels are all one colour keeps
// only that colour and costs no budget. The pixels themselves belong to
// the compositor, which also puts the tiles onto the window's surface.
// Whatever the cache cannot do turns it invalid; its owner flushes it and
// paints without it meanwhile.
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

// Draws the owner's content over a device-pixel area into a context set
// for device pixels and clipped to that area, every pixel opaque (the
// window's content: its back-most layer is the black behind the card);
// false on failure.
typedef bool (*KXTileCacheDrawFunction)(void *user, KXGfxContext *context, const KXGfxIntRect &area);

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
// Drops the tiles of the cells that meet a device-pixel rectangle.
void KXTileCacheInvalidateRect(KXTileCache *cache, const KXGfxIntRect &area);

// One frame over a device area: the cells it meets are needed; those
// without a tile are rendered through the draw function and captured, the
// budget made room for by evicting tiles this frame does not need, least
// recently used first. False when the cache is or turned invalid (memory,
// a budget that the needed tiles alone exceed, a failing draw or
// compositor).
bool KXTileCacheRenderFrame(KXTileCache *cache, const KXGfxRegion *area, KXTileCacheDrawFunction draw, void *user);
// Puts the tiles under the dirty region (device pixels) onto the surface,
// touching no pixel outside the region; false on failure.
bool KXTileCacheComposite(KXTileCache *cache, KXWindowSurface *surface, const KXGfxRegion *dirty);

// What the cache did so far, for tests and benchmarks: tiles rendered,
// tiles evicted for room, and the tiles it holds now.
uint64_t KXTileCacheGetTilesRendered(const KXTileCache *cache);
uint64_t KXTileCacheGetTilesEvicted(const KXTileCache *cache);
uint32_t KXTileCacheGetTileCount(const KXTileCache *cache);

#endif
