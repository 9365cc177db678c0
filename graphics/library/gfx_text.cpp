#include "graphics/library/gfx_text.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

namespace {

const uint32_t kMeasureCacheSlots = 65535;
const int32_t kMeasureCacheEntries = 32767;
const size_t kMeasureCacheBytes = 0xFFFF00;

FT_Library gFreeType = nullptr;
KXGfxCacheTable *gMeasureCache = nullptr;

} // namespace

void KXGfxMemoryDCsCreate()
{
    if (gFreeType != nullptr)
        return;
    if (FT_Init_FreeType(&gFreeType) != 0)
        gFreeType = nullptr;
    FcInit();
}

void KXGfxMemoryDCsDestroy()
{
    if (gFreeType == nullptr)
        return;
    FT_Done_FreeType(gFreeType);
    gFreeType = nullptr;
}

bool KXGfxMemoryDCsExist()
{
    return gFreeType != nullptr;
}

void KXGfxTextMeasureCacheCreate()
{
    if (gMeasureCache != nullptr)
        return;
    if (!KXGfxCacheTableCreate(kMeasureCacheSlots, kMeasureCacheEntries, kMeasureCacheBytes, &gMeasureCache))
        gMeasureCache = nullptr;
}

void KXGfxTextMeasureCacheDestroy()
{
    KXGfxCacheTableDestroy(gMeasureCache);
    gMeasureCache = nullptr;
}

void KXGfxTextMeasureCacheClear()
{
    KXGfxCacheTableClear(gMeasureCache);
}

KXGfxCacheTable *KXGfxTextMeasureCache()
{
    return gMeasureCache;
}
