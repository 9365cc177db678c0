#include "platform/windows/win_colormanage.h"

#include "media/med_bitmap.h"
#include "media/med_colorspace.h"

#include <lcms2.h>

#include <cmath>
#include <new>

namespace {

// The screen's colour space.
cmsHPROFILE KXColorProfileSrgb()
{
    return cmsCreate_sRGBProfile();
}

// A value in 2.30 fixed point, truncated, as a calibrated colour space's
// end points hold it.
int32_t KXFixed2Dot30(float value)
{
    return int32_t(double(value) * 1073741824.0);
}

// The chromaticity of an end point held in 2.30 fixed point (X, Y, Z).
cmsCIExyY KXEndpointChromaticity(int32_t x, int32_t y, int32_t z)
{
    double sum = double(x) + double(y) + double(z);
    return {x / sum, y / sum, y / 1073741824.0};
}

// The decoding gamma of a calibrated colour space: 256 / file gamma,
// truncated to 8.8 fixed point; 0 when it does not fit 16 bits.
double KXCalibratedGamma(double file_gamma)
{
    double steps = std::floor(256.0 / file_gamma);
    if (!(steps >= 1 && steps <= 0xFFFF))
        return 0;
    return steps / 256.0;
}

// A calibrated RGB profile from a file's chromaticities and gamma: the
// primaries' XYZ end points (the columns of the RGB-to-XYZ matrix, in 2.30
// fixed point) with white where all three add up, and the same tone curve
// for each; none when they do not describe a colour space.
cmsHPROFILE KXColorProfileCalibrated(const KXColorSpaceInfo &info)
{
    const auto &c = info.calibrated;
    const double values[9] = {c.white_x, c.white_y, c.red_x, c.red_y, c.green_x, c.green_y, c.blue_x, c.blue_y,
                              c.gamma};
    for (double v : values)
        if (!std::isfinite(v) || v < 0 || v > 100)
            return nullptr;
    if (c.white_y <= 0 || c.red_y <= 0 || c.green_y <= 0 || c.blue_y <= 0)
        return nullptr;
    double gamma = c.gamma > 0 ? KXCalibratedGamma(c.gamma) : 0;
    if (gamma <= 0)
        return nullptr;
    const float white[2] = {float(c.white_x), float(c.white_y)}, red[2] = {float(c.red_x), float(c.red_y)};
    const float green[2] = {float(c.green_x), float(c.green_y)}, blue[2] = {float(c.blue_x), float(c.blue_y)};
    KXColorVector white_xyz;
    KXColorMatrix matrix;
    if (!KXColorMatrixFromChromaticities(white, red, green, blue, &white_xyz, &matrix))
        return nullptr;
    int32_t ends[9];
    for (int i = 0; i < 9; i++) {
        if (!std::isfinite(matrix.m[i]) || std::fabs(matrix.m[i]) >= 2.0f)
            return nullptr;
        ends[i] = KXFixed2Dot30(matrix.m[i]);
    }
    // Rows X, Y, Z; columns red, green, blue.
    cmsCIExyYTRIPLE primaries = {KXEndpointChromaticity(ends[0], ends[3], ends[6]),
                                 KXEndpointChromaticity(ends[1], ends[4], ends[7]),
                                 KXEndpointChromaticity(ends[2], ends[5], ends[8])};
    cmsCIExyY white_point = KXEndpointChromaticity(ends[0] + ends[1] + ends[2], ends[3] + ends[4] + ends[5],
                                                   ends[6] + ends[7] + ends[8]);
    for (const cmsCIExyY *point : {&primaries.Red, &primaries.Green, &primaries.Blue, &white_point})
        if (!std::isfinite(point->x) || !std::isfinite(point->y) || point->y <= 0)
            return nullptr;
    cmsToneCurve *curve = cmsBuildGamma(nullptr, gamma);
    if (curve == nullptr)
        return nullptr;
    cmsToneCurve *curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white_point, &primaries, curves);
    cmsFreeToneCurve(curve);
    return profile;
}

}  // namespace

KXColorTransform *KXColorTransformCreate(const KXColorSpaceInfo &info)
{
    KXColorTransform *transform = new (std::nothrow) KXColorTransform{nullptr, false};
    if (transform == nullptr)
        return nullptr;
    cmsHPROFILE source = nullptr;
    if (info.kind == KXcolorspacecalibrated)
        source = KXColorProfileCalibrated(info);
    else if (info.kind == KXcolorspaceicc && info.icc.data != nullptr && info.icc.length > 0)
        source = cmsOpenProfileFromMem(info.icc.data, info.icc.length);
    else
        return transform;  // sRGB already: nothing to convert
    if (source == nullptr) {
        delete transform;
        return nullptr;
    }
    cmsColorSpaceSignature space = cmsGetColorSpace(source);
    transform->cmyk = space == cmsSigCmykData;
    cmsHPROFILE target = KXColorProfileSrgb();
    if (target != nullptr && (space == cmsSigRgbData || space == cmsSigCmykData)) {
        cmsUInt32Number input = transform->cmyk ? TYPE_CMYK_8 : TYPE_BGRA_8;
        transform->handle = cmsCreateTransform(source, input, target, TYPE_BGRA_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    }
    cmsCloseProfile(source);
    if (target != nullptr)
        cmsCloseProfile(target);
    if (transform->handle == nullptr) {
        delete transform;
        return nullptr;
    }
    return transform;
}

void KXColorTransformDestroy(KXColorTransform *transform)
{
    if (transform == nullptr)
        return;
    if (transform->handle != nullptr)
        cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform->handle));
    delete transform;
}

bool KXColorTransformApply(KXColorTransform *transform, KXBitmap *bitmap)
{
    if (transform == nullptr || transform->handle == nullptr)
        return false;
    if (bitmap->width == 0 || bitmap->height == 0)
        return true;
    cmsDoTransformLineStride(static_cast<cmsHTRANSFORM>(transform->handle), bitmap->pixels, bitmap->pixels,
                             bitmap->width, bitmap->height, bitmap->stride, bitmap->stride, 0, 0);
    if (transform->cmyk) {
        for (uint32_t y = 0; y < bitmap->height; y++) {
            uint32_t *row = KXBitmapRow(bitmap, y);
            for (uint32_t x = 0; x < bitmap->width; x++)
                row[x] |= 0xFF000000u;
        }
    }
    return true;
}
