// Colour-space descriptions read from image files and the small colour
// mathematics that turns chromaticities into an RGB-to-XYZ matrix.
#ifndef KX_MEDIA_COLORSPACE_H
#define KX_MEDIA_COLORSPACE_H

#include <cstdint>

struct KXBitmap;
struct KXColorTransform;

// What an image file says about its colours: chromaticities and gamma
// (kind 1), an sRGB rendering intent (kind 2) or ICC profile bytes (kind 3).
enum : uint32_t {
    KXcolorspacecalibrated = 1,
    KXcolorspacesrgb = 2,
    KXcolorspaceicc = 3,
};

struct KXColorSpaceInfo {
    uint32_t kind;
    union {
        struct {
            double white_x, white_y, red_x, red_y, green_x, green_y, blue_x, blue_y;
            double gamma;
        } calibrated;
        struct {
            uint32_t intent;
        } srgb;
        struct {
            const void *data;
            uint32_t length;
        } icc;
    };
};

struct KXColorVector {
    float x, y, z;
};

// Row by row.
struct KXColorMatrix {
    float m[9];
};

// The RGB-to-XYZ matrix (columns red, green, blue) scaled so that white
// maps to the white point with Y = 1; false for collinear primaries.
bool KXColorMatrixFromChromaticities(const float white[2], const float red[2], const float green[2],
                                     const float blue[2], KXColorVector *white_xyz, KXColorMatrix *matrix);
bool KXColorMatrixInvert(const KXColorMatrix &matrix, KXColorMatrix *inverse);
KXColorVector *KXColorMatrixApply(KXColorVector *out, const KXColorMatrix &matrix, const KXColorVector &vector);

// Converts a decoded bitmap's pixels through a transform made by the display.
bool KXBitmapTransformColors(KXColorTransform *transform, KXBitmap *bitmap);

#endif
