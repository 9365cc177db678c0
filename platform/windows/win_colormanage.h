// Colour management for the display: colour transforms from the colour
// spaces that image files describe (chromaticities and gamma, sRGB, ICC
// profiles, CMYK among them) to sRGB, the screen's space, applied to the
// 32-bit pixels of decoded bitmaps. Built on lcms2.
#ifndef KX_PLATFORM_WINDOWS_COLORMANAGE_H
#define KX_PLATFORM_WINDOWS_COLORMANAGE_H

#include <cstdint>

struct KXBitmap;
struct KXColorSpaceInfo;

// A transform (none for a colour space that needs no conversion) and
// whether its source is CMYK.
struct KXColorTransform {
    void *handle;
    bool cmyk;
};

// None when the description cannot be turned into a transform.
KXColorTransform *KXColorTransformCreate(const KXColorSpaceInfo &info);
void KXColorTransformDestroy(KXColorTransform *transform);
// Converts the pixels in place: 0xAARRGGBB words, or C, M, Y, K bytes from
// the lowest address for a CMYK source (which come out opaque).
bool KXColorTransformApply(KXColorTransform *transform, KXBitmap *bitmap);

#endif
