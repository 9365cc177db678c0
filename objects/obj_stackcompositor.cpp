// The compositor settings of a stack and its tile cache: while a
// compositor is in use the stack's content is kept as tiles, each frame
// renders only the tiles that changed, and painting puts tiles onto the
// window instead of drawing the card.
#include "objects/obj_stack.h"

#include "foundation/fnd_listnode.h"
#include "foundation/fnd_memory.h"
#include "foundation/fnd_number.h"
#include "graphics/library/gfx_context.h"
#include "graphics/library/gfx_contextpaint.h"
#include "graphics/library/gfx_tilecache.h"
#include "graphics/pixels/pix_inkcombine.h"
#include "objects/obj_card.h"
#include "objects/obj_control.h"
#include "objects/obj_group.h"
#include "objects/obj_objectref.h"
#include "objects/obj_properties.h"
#include "script/scr_workvalue.h"

#include <cassert>
#include <cmath>
#include <cstring>

namespace {

// SetCompositorProp picks among these by what went wrong: text that is no whole number, a tile
// size outside the allowed ones, a name that is no compositor type, or a known type that cannot be
// had.
enum : uint16_t {
    KXerrorcompositornumber = 354,
    KXerrorcompositortilesize = 744,
    KXerrorcompositortype = 745,
    KXerrorcompositorunavailable = 746,
};

// The tile size and limits a new cache starts with: a compositor type
// asks for 4 MiB, accelerated rendering for 32 MiB.
const uint32_t kKXDefaultTileSize = 32;
const uint32_t kKXCompositorCacheLimit = 0x400000;
const uint32_t kKXAcceleratedCacheLimit = 0x2000000;

// The compositor type a name asks for; false for a name that is none.
bool KXCompositorTypeParse(const KXStringRef &text, uint32_t *type)
{
    // The lookup ignores case, so a name that GetCompositorProp gives back, such as "Static
    // OpenGL", parses to the type it came from.
    static const struct {
        const char *name;
        uint32_t type;
    } kTypes[] = {
        {"", 0}, {"none", 0}, {"software", 1}, {"coregraphics", 2},
        // "opengl" asks for the dynamic form when it can be had, which it
        // never can here.
        {"opengl", 3}, {"static opengl", 3}, {"dynamic opengl", 4},
    };
    for (const auto &known : kTypes) {
        if (text.EqualsNoCase(KXStringRef(known.name, uint32_t(strlen(known.name))))) {
            *type = known.type;
            return true;
        }
    }
    // *type is left unwritten here, so a caller may read it only after true.
    return false;
}

// The black behind the card, the back-most layer of every frame.
bool KXStackDrawBackground(void *, KXGfxContext *context, const KXGfxIntRect &area)
{
    // Fills just the area asked for. The colour does not depend on the stack, so the first
    // argument stays unused.
    KXGfxContextSetFillRGBAColor(context, 0, 0, 0, 1);
    KXGfxContextBeginPath(context);
    KXGfxContextAddRectangle(context, float(area.x), float(area.y), float(area.width), float(area.height));
    KXGfxContextFill(context);
    return true;
}

}  // namespace

// ---- properties -------------------------------------------------------------------------------

int KXStack::SetCompositorProp(uint32_t property, const KXStringRef &text)
{
    // Each case finishes parsing and checking before it calls its setter, so refused text changes
    // no setting. On refusal the result of KXPropertyFail decides between 1 and 0.
    switch (property) {
    case KXpropertycompositortype: {
        uint32_t type;
        if (!KXCompositorTypeParse(text, &type))
            return KXPropertyFail(KXerrorcompositortype, text) ? 1 : 0;
        // A name can be known and its type still unsupported. This test upholds the assertion in
        // SetCompositorType.
        if (!KXTileCacheIsSupportedCompositorType(type))
            return KXPropertyFail(KXerrorcompositorunavailable, text) ? 1 : 0;
        SetCompositorType(type);
        return 1;
    }
    case KXpropertycompositorcachelimit: {
        uint32_t limit;
        if (!KXPropertyWholeUnsigned(text, 0xFFFFFFFFu, &limit))
            return KXPropertyFail(KXerrorcompositornumber, text) ? 1 : 0;
        SetCompositorCacheLimit(limit);
        return 1;
    }
    case KXpropertycompositortilesize: {
        uint32_t size;
        if (!KXPropertyWholeUnsigned(text, 0xFFFFFFFFu, &size))
            return KXPropertyFail(KXerrorcompositornumber, text) ? 1 : 0;
        // A power of two has a single bit set, so size & (size - 1) is 0: 64 & 63 gives 0, while
        // 48 & 47 gives 32 and is refused. Zero would pass the bit test, but the lower bound stops
        // it.
        if (size < 16 || size > 256 || (size & (size - 1)) != 0)
            return KXPropertyFail(KXerrorcompositortilesize, text) ? 1 : 0;
        SetCompositorTileSize(size);
        return 1;
    }
    default: {
        // This case takes whatever is left as the on/off setting, so a new compositor property
        // needs a case of its own above.
        assert(property == KXpropertyacceleratedrendering && "a property that is no compositor setting");
        bool on;
        if (!KXTextToBool(text, &on))
            return KXPropertyFail(KXerrorpropertyflag, text) ? 1 : 0;
        SetAcceleratedRendering(on);
        return 1;
    }
    }
}

void KXStack::GetCompositorProp(uint32_t property, KXWorkValue &value) const
{
    // The answers come from the live cache. The stack keeps no second copy of the settings, so
    // without a cache the limit and tile size are cleared.
    KXTileCache *cache = view.tileCache;
    switch (property) {
    case KXpropertycompositortype: {
        // Indexed by compositor type, so the order must match the numbers in
        // KXCompositorTypeParse.
        static const char *const kNames[] = {"", "Software", "CoreGraphics", "Static OpenGL", "Dynamic OpenGL"};
        uint32_t type = cache != nullptr ? KXTileCacheGetCompositorType(cache) : 0;
        assert(type < 5 && "the tile cache holds a compositor type no setter gives");
        value.SetStaticCString(kNames[type < 5 ? type : 0]);
        return;
    }
    case KXpropertycompositorcachelimit:
        if (cache != nullptr)
            value.SetUnsigned(KXTileCacheGetCacheLimit(cache));
        else
            value.Clear();
        return;
    case KXpropertycompositortilesize:
        if (cache != nullptr)
            value.SetUnsigned(KXTileCacheGetTileSize(cache));
        else
            value.Clear();
        return;
    default:
        // A cache made by SetCompositorType counts too, so choosing a compositor type also makes
        // this property true.
        value.SetBoolean(cache != nullptr);
        return;
    }
}

// ---- the tile cache -----------------------------------------------------------------------------

void KXStack::SetAcceleratedRendering(bool on)
{
    // A cache that exists is kept with its type, tile size and limit, and no redraw is asked for.
    if (on && view.tileCache != nullptr)
        return;
    if (on) {
        if (!KXTileCacheCreate(kKXDefaultTileSize, kKXAcceleratedCacheLimit, &view.tileCache))
            return;
        // Creation fixes only the tile size and limit; the viewport and type must follow before
        // the redraw.
        UpdateTileCacheViewport();
        KXTileCacheSetCompositorType(view.tileCache, kKXCompositorSoftware);
    } else {
        // Drops the cache whichever setter made it. The other methods take a null pointer to mean
        // that compositing is off, so it must be cleared with the cache.
        KXTileCacheDestroy(view.tileCache);
        view.tileCache = nullptr;
    }
    AddUpdateAll();
}

void KXStack::SetCompositorType(uint32_t type)
{
    assert(KXTileCacheIsSupportedCompositorType(type) && "an unsupported compositor type reached the tile cache");
    if (type == kKXCompositorNone) {
        KXTileCacheDestroy(view.tileCache);
        view.tileCache = nullptr;
    } else {
        // Only a missing cache is created. Going from one type to another keeps the tile size and
        // limit already set.
        if (view.tileCache == nullptr) {
            if (!KXTileCacheCreate(kKXDefaultTileSize, kKXCompositorCacheLimit, &view.tileCache))
                return;
            UpdateTileCacheViewport();
        }
        KXTileCacheSetCompositorType(view.tileCache, type);
    }
    AddUpdateAll();
}

void KXStack::SetCompositorTileSize(uint32_t size)
{
    assert(size >= 16 && size <= 256 && (size & (size - 1)) == 0 &&
           "a tile size the compositorTileSize setter refuses");
    // Without a cache the size is dropped, not remembered: set before the compositor type it has
    // no effect, and the cache made later starts at 32.
    if (view.tileCache == nullptr)
        return;
    KXTileCacheSetTileSize(view.tileCache, size);
    AddUpdateAll();
}

void KXStack::SetCompositorCacheLimit(uint32_t limit)
{
    // As with the tile size, a limit given before there is a cache is lost.
    if (view.tileCache == nullptr)
        return;
    KXTileCacheSetCacheLimit(view.tileCache, limit);
    AddUpdateAll();
}

void KXStack::FlushTileCache()
{
    if (view.tileCache != nullptr)
        KXTileCacheFlush(view.tileCache);
}

void KXStack::UpdateTileCacheViewport()
{
    if (view.tileCache == nullptr)
        return;
    // Only the pixel scale is applied, not the scroll: a stack of 400 by 300 at scale 2 gets a
    // viewport of 800 by 600.
    KXRectangle device = KXRectangleTransform(KXRectangle{0, 0, view.stackRect.width, view.stackRect.height},
                                              KXGfxTransformMakeScale(view.pixelScale, view.pixelScale));
    KXTileCacheSetViewport(view.tileCache, KXGfxIntRect{device.x, device.y, device.width, device.height});
}

KXGfxIntRect KXStack::GetTileCacheRect(const KXRectangle &r) const
{
    if (KXRectangleIsEmpty(r))
        return KXGfxIntRect{0, 0, 0, 0};
    // Unlike the viewport, a rectangle of the stack's content goes through the whole device
    // transform, scroll included.
    KXRectangle device = KXRectangleTransform(r, GetDeviceTransform());
    return KXGfxIntRect{device.x, device.y, device.width, device.height};
}

bool KXStack::RenderTileCacheFrame()
{
    KXTileCache *cache = view.tileCache;
    if (cache == nullptr)
        return false;
    // A cache left invalid is flushed so that this frame can start afresh; the return value tells
    // whether it is valid at the end.
    if (!KXTileCacheIsValid(cache))
        KXTileCacheFlush(cache);
    // Set again for each frame, before it begins, so that a changed stack size or pixel scale is
    // picked up.
    UpdateTileCacheViewport();
    KXTileCacheBeginFrame(cache);
    // The background's layer id is kept from frame to frame. After a flush the old id must not be
    // used again, so the layer starts over from 0.
    if (KXTileCacheIsFlushed(cache))
        view.backgroundLayerId = 0;
    // Layers are handed over from front to back: the card's first and the background last, which
    // is what keeps the black behind them.
    KXCard *card = static_cast<KXCard *>(currentCard);
    if (card != nullptr)
        card->RenderTileCacheLayers(cache);
    const int32_t kBackgroundExtent = 8192;
    // The extent does not follow the viewport, so resizing the stack leaves this layer's geometry
    // unchanged between frames.
    KXTileCacheLayer background{view.backgroundLayerId,
                                KXGfxIntRect{0, 0, kBackgroundExtent, kBackgroundExtent},
                                true,
                                KXGfxIntRect{0, 0, kBackgroundExtent, kBackgroundExtent},
                                255,
                                kKXInkBlendSrcOver,
                                KXStackDrawBackground,
                                this};
    KXTileCacheRenderScenery(cache, background);
    // Rendering can change the id in the layer, so it is read back for the next frame.
    view.backgroundLayerId = background.id;
    KXTileCacheEndFrame(cache);
    return KXTileCacheIsValid(cache);
}
