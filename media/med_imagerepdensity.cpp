/*
 * Finds the density variants of an image file and serves them as one representation.
 * KXImageRepCreateForFileName turns a name into a path, then Create splits it: a name with a
 * density suffix goes to FindDensity for that one density, a plain name tries the whole table and
 * gathers what exists in a KXDensityImageRep. Both look in the shared representation cache before
 * making something new. When a frame is locked, ChooseVariant picks the variant and
 * SetFrameDensities rewrites the frame's density relative to the logical size.
 */
#include "media/med_imagerepdensity.h"

#include "foundation/fnd_memory.h"
#include "graphics/library/gfx_image.h"
#include "objects/obj_stack.h"
#include "services/svc_file.h"

#include <cstring>
#include <new>
#include <string>

namespace {

struct KXDensityEntry {
    float density;
    const char *suffixes[2];  // the first is the canonical one
};

// The order counts: KXDensityNameSplit takes the first entry that matches, so "@extra" reads as
// 0.5 and not 2.0. A null suffix ends an entry's list, while the empty one stands for the plain
// name.
const KXDensityEntry KXdensitytable[] = {
    {0.25f, {"@ultra-low", nullptr}}, {0.5f, {"@extra-low", nullptr}}, {0.75f, {"@low", nullptr}},
    {1.0f, {"@medium", ""}},          {1.5f, {"@high", nullptr}},      {2.0f, {"@extra-high", "@2x"}},
    {4.0f, {"@ultra-high", nullptr}},
};
const size_t KXdensitycount = sizeof(KXdensitytable) / sizeof(KXdensitytable[0]);

// The representation of one density of base + suffix + extension: the
// listed one under its canonical name, else the first file that exists.
// Success with none when there is no such file.
bool FindDensity(const std::string &base, const std::string &extension, float density, KXImageRep **rep)
{
    *rep = nullptr;
    const KXDensityEntry *entry = nullptr;
    for (const KXDensityEntry &e : KXdensitytable)
        if (e.density == density)
            entry = &e;
    if (entry == nullptr)
        return false;
    // The canonical name is the cache key whichever file is used, so a "@2x" file is found again
    // under "@extra-high" without another look at the disk.
    std::string canonical = base + entry->suffixes[0] + extension;
    KXImageRep *found = nullptr;
    if (KXImageRepCacheFind(canonical.c_str(), &found)) {
        *rep = KXImageRep::Retain(found);
        return true;
    }
    for (const char *suffix : entry->suffixes) {
        if (suffix == nullptr)
            break;
        std::string name = base + suffix + extension;
        if (KXPathExists(name.c_str(), true))
            return KXImageRepCreateReferenced(name.c_str(), canonical.c_str(), rep);
    }
    return true;
}

}  // namespace

void KXDensityNameSplit(const char *name, KXDensityName *split)
{
    size_t length = std::strlen(name);
    const char *slash = std::strrchr(name, '/');
    // The dot is looked for after the last slash, so one in a folder name is not taken for an
    // extension.
    size_t last = slash != nullptr ? size_t(slash - name) + 1 : 0;
    const char *dot = std::strrchr(name + last, '.');
    split->extension = dot != nullptr ? size_t(dot - name) : length;
    split->hasSuffix = false;
    split->density = 1.0f;
    split->baseLength = split->extension;
    size_t at = split->extension;
    for (size_t i = last; i < split->extension; i++)
        if (name[i] == '@')
            at = i;
    if (at == split->extension)
        return;
    // A candidate matches every suffix that begins with it.
    size_t candidate = split->extension - at;
    for (const KXDensityEntry &e : KXdensitytable) {
        for (const char *suffix : e.suffixes) {
            if (suffix != nullptr && std::strncmp(name + at, suffix, candidate) == 0) {
                split->hasSuffix = true;
                split->density = e.density;
                split->baseLength = at;
                return;
            }
        }
    }
}

KXDensityImageRep::~KXDensityImageRep()
{
    for (uint32_t i = 0; i < variantCount; i++)
        KXImageRep::Release(variants[i]);
    KXMemoryDeleteArray(variants);
    KXMemoryDeleteArray(densities);
    KXCStringFree(fileName);
}

bool KXDensityImageRep::Create(const char *fileName, KXImageRep **rep)
{
    *rep = nullptr;
    if (fileName == nullptr)
        return false;
    KXDensityName split;
    KXDensityNameSplit(fileName, &split);
    std::string base(fileName, split.baseLength);
    std::string extension(fileName + split.extension);
    // A name that names a density is not grouped with its siblings.
    if (split.hasSuffix)
        return FindDensity(base, extension, split.density, rep);
    KXImageRep *found = nullptr;
    if (KXImageRepCacheFind(fileName, &found)) {
        *rep = KXImageRep::Retain(found);
        return true;
    }
    KXImageRep *variants[KXdensitycount] = {};
    float densities[KXdensitycount] = {};
    uint32_t count = 0;
    bool ok = true;
    // A density with no file is skipped and the others close up, so the arrays have no gaps and
    // stay in ascending order; a real failure ends the loop.
    for (size_t i = 0; ok && i < KXdensitycount; i++) {
        KXImageRep *variant = nullptr;
        ok = FindDensity(base, extension, KXdensitytable[i].density, &variant);
        if (ok && variant != nullptr) {
            variants[count] = variant;
            densities[count++] = KXdensitytable[i].density;
        }
    }
    KXDensityImageRep *made = nullptr;
    if (ok && count > 0) {
        made = new (std::nothrow) KXDensityImageRep();
        ok = made != nullptr && KXCStringClone(fileName, &made->fileName) &&
             KXMemoryNewArray(count, &made->variants) && KXMemoryNewArray(count, &made->densities);
        // variantCount grows with each reference taken, so the destructor releases just those if
        // made is deleted. The references in the local array are separate and are dropped below on
        // success and failure alike.
        for (uint32_t i = 0; ok && i < count; i++) {
            made->variants[i] = KXImageRep::Retain(variants[i]);
            made->densities[i] = densities[i];
            made->variantCount = i + 1;
        }
    }
    for (uint32_t i = 0; i < count; i++)
        KXImageRep::Release(variants[i]);
    if (!ok) {
        delete made;
        return false;
    }
    return made == nullptr || KXImageRepCacheHandOut(made, rep);
}

// With variants 1, 2 and 4, a wanted 3 climbs from 1 to 2 to 4, a wanted 1.5 stops at 2 and a
// wanted 5 ends at 4. At least one variant must exist, which Create ensures by making the object
// only when count is above zero.
uint32_t KXDensityImageRep::ChooseVariant(float wanted) const
{
    uint32_t best = 0;
    for (uint32_t i = 1; i < variantCount; i++) {
        float c = densities[i], b = densities[best];
        if ((b < wanted && c > b) || (b > wanted && c < b && c >= wanted))
            best = i;
    }
    return best;
}

uint32_t KXDensityImageRep::GetCompression()
{
    return variants[ChooseVariant(1.0f)]->GetCompression();
}

uint32_t KXDensityImageRep::GetFrameCount()
{
    return variants[ChooseVariant(1.0f)]->GetFrameCount();
}

bool KXDensityImageRep::GetGeometry(uint32_t *width, uint32_t *height)
{
    // A 200 by 100 variant of density 2 reports 100 by 50; fractions are cut off, so 75 pixels
    // give 37.
    uint32_t v = ChooseVariant(1.0f);
    uint32_t w = 0, h = 0;
    if (!variants[v]->GetGeometry(&w, &h))
        return false;
    *width = uint32_t(float(w) / densities[v]);
    *height = uint32_t(float(h) / densities[v]);
    return true;
}

// The ratio is taken from real pixels, so rounding in a file shows up: 401 pixels over a logical
// 100 give 4.01 even for the 4.0 variant.
void KXDensityImageRep::SetFrameDensities(uint32_t pixelWidth, uint32_t pixelHeight, float *x, float *y,
                                          uint32_t variant)
{
    uint32_t w = 0, h = 0;
    GetGeometry(&w, &h);
    // Without a logical size the ratio has no meaning; the variant's own
    // density stands in for it.
    *x = w != 0 ? float(pixelWidth) / float(w) : densities[variant];
    *y = h != 0 ? float(pixelHeight) / float(h) : densities[variant];
}

bool KXDensityImageRep::LockImageFrame(uint32_t index, float density, KXGfxImageFrame *frame)
{
    uint32_t v = ChooseVariant(density);
    if (!variants[v]->LockImageFrame(index, density, frame))
        return false;
    SetFrameDensities(uint32_t(KXGfxImageGetWidth(frame->image)), uint32_t(KXGfxImageGetHeight(frame->image)),
                      &frame->x_density, &frame->y_density, v);
    return true;
}

void KXDensityImageRep::UnlockImageFrame(uint32_t, KXGfxImageFrame *frame)
{
    if (frame == nullptr)
        return;
    KXGfxImageRelease(frame->image);
    frame->image = nullptr;
}

bool KXDensityImageRep::LockBitmapFrame(uint32_t index, float density, KXImageFrame **frame)
{
    uint32_t v = ChooseVariant(density);
    // Kept because the unlock gets no density and must reach the same variant. There is room for
    // one lock, so a bitmap frame is unlocked before the next is locked.
    lockedVariant = v;
    bitmapLocked = variants[v]->LockBitmapFrame(index, density, frame);
    if (bitmapLocked)
        SetFrameDensities((*frame)->bitmap->width, (*frame)->bitmap->height, &(*frame)->x_density,
                          &(*frame)->y_density, v);
    return bitmapLocked;
}

void KXDensityImageRep::UnlockBitmapFrame(uint32_t index, KXImageFrame *frame)
{
    if (!bitmapLocked)
        return;
    bitmapLocked = false;
    variants[lockedVariant]->UnlockBitmapFrame(index, frame);
}

// ---- resolving an image's file name ------------------------------------

bool KXImageRepCreateForFileName(const char *fileName, KXStack *stack, KXImageRep **rep)
{
    *rep = nullptr;
    if (fileName == nullptr)
        return false;
    const char *name = fileName;
    if (std::strncmp(name, "file:", 5) == 0)
        name += 5;
    else if (std::strncmp(name, "binfile:", 8) == 0)
        name += 8;
    if (KXImageNameIsNetworkURL(name))
        return KXImageRepGetReferenced(name, rep) && *rep != nullptr;
    if (name[0] == '/' || name[0] == ':')
        return KXDensityImageRep::Create(name, rep) && *rep != nullptr;
    char *joined = stack != nullptr ? stack->ResolveRelativePath(name) : nullptr;
    if (joined == nullptr)
        return false;
    // A relative name is tried against the stack first and only then as a native path. Create's
    // success with none counts as not found here.
    bool found = KXDensityImageRep::Create(joined, rep) && *rep != nullptr;
    KXCStringFree(joined);
    if (found)
        return true;
    std::string resolved;
    if (!KXPathResolveNative(name, &resolved))
        return false;
    return KXDensityImageRep::Create(resolved.c_str(), rep) && *rep != nullptr;
}
