// Density variants of an image file: one file per pixel density, told
// apart by a suffix before the extension ("@2x" next to the plain name).
// The density representation holds a referenced representation for each
// variant found and answers frames from the one that best fits the density
// asked for, reporting the frame's true density; its geometry is in
// logical points.
#ifndef KX_MEDIA_IMAGEREPDENSITY_H
#define KX_MEDIA_IMAGEREPDENSITY_H

#include "media/med_imagerep.h"

#include <cstddef>
#include <cstdint>

// A file name split at its density suffix and extension: the base is
// name[0, baseLength), the extension name[extension, end).
struct KXDensityName {
    size_t baseLength;
    size_t extension;
    bool hasSuffix;
    float density;  // 1.0 without a suffix
};
void KXDensityNameSplit(const char *name, KXDensityName *split);

class KXDensityImageRep : public KXCachedImageRep {
public:
    KXDensityImageRep() : variants(nullptr), densities(nullptr), variantCount(0), bitmapLocked(false),
                          lockedVariant(0), fileName(nullptr) {}
    ~KXDensityImageRep() override;

    // The representation of the name's variants: a density representation
    // for a plain name, the one referenced representation for a name that
    // carries a density suffix. Success with none when no variant exists.
    static bool Create(const char *fileName, KXImageRep **rep);

    uint32_t GetType() override { return KXimagerepreferenced; }
    uint32_t GetCompression() override;
    uint32_t GetFrameCount() override;
    bool LockBitmapFrame(uint32_t index, float density, KXImageFrame **frame) override;
    void UnlockBitmapFrame(uint32_t index, KXImageFrame *frame) override;
    bool LockImageFrame(uint32_t index, float density, KXGfxImageFrame *frame) override;
    void UnlockImageFrame(uint32_t index, KXGfxImageFrame *frame) override;
    bool GetGeometry(uint32_t *width, uint32_t *height) override;
    const char *GetSearchKey() override { return fileName; }
    // The variants account and flush their own frames.
    uint64_t GetFrameDataSize() override { return 0; }
    void FlushFrames() override {}

    // The index of the variant for a wanted density: the smallest density
    // not below it, else the largest.
    uint32_t ChooseVariant(float wanted) const;
    uint32_t GetVariantCount() const { return variantCount; }
    float GetVariantDensity(uint32_t index) const { return densities[index]; }
    KXImageRep *GetVariant(uint32_t index) const { return variants[index]; }

private:
    // Sets a frame's densities from its pixel size and the logical size.
    void SetFrameDensities(uint32_t pixelWidth, uint32_t pixelHeight, float *x, float *y, uint32_t variant);

    KXImageRep **variants;
    float *densities;
    uint32_t variantCount;
    bool bitmapLocked;
    uint32_t lockedVariant;
    char *fileName;
};

#endif
