/*
 * Does the 3 by 3 matrix arithmetic behind colour conversion and passes bitmaps to the display for
 * the conversion itself. The chromaticity function builds a matrix from the primaries, inverts it,
 * applies the inverse to the white point and scales the columns by the result. The functions keep
 * no state of their own.
 */
#include "media/med_colorspace.h"

#include "platform/windows/win_display.h"

// Divides the cofactors by the determinant d. The inverse is written while matrix is still being
// read, so the two must be different objects; on failure it is not touched.
bool KXColorMatrixInvert(const KXColorMatrix &matrix, KXColorMatrix *inverse)
{
    const float *m = matrix.m;
    float c0 = m[8] * m[4] - m[7] * m[5];
    float c1 = m[5] * m[6] - m[8] * m[3];
    float c2 = m[7] * m[3] - m[4] * m[6];
    float d = m[0] * c0 + c1 * m[1] + c2 * m[2];
    if (d == 0.0f)
        return false;
    float r = 1.0f / d;
    float *o = inverse->m;
    o[0] = c0 * r;
    o[1] = (m[7] * m[2] - m[8] * m[1]) * r;
    o[2] = (m[5] * m[1] - m[4] * m[2]) * r;
    o[3] = c1 * r;
    o[4] = (m[0] * m[8] - m[6] * m[2]) * r;
    o[5] = (m[3] * m[2] - m[5] * m[0]) * r;
    o[6] = c2 * r;
    o[7] = (m[6] * m[1] - m[7] * m[0]) * r;
    o[8] = (m[0] * m[4] - m[3] * m[1]) * r;
    return true;
}

KXColorVector *KXColorMatrixApply(KXColorVector *out, const KXColorMatrix &matrix, const KXColorVector &v)
{
    const float *m = matrix.m;
    // Collected in a local first, so out may point to v itself.
    KXColorVector result;
    result.x = m[0] * v.x + m[1] * v.y + m[2] * v.z;
    result.y = m[3] * v.x + m[4] * v.y + m[5] * v.z;
    result.z = m[6] * v.x + m[7] * v.y + m[8] * v.z;
    *out = result;
    return out;
}

bool KXColorMatrixFromChromaticities(const float white[2], const float red[2], const float green[2],
                                     const float blue[2], KXColorVector *white_xyz, KXColorMatrix *matrix)
{
    const float *primaries[3] = {red, green, blue};
    KXColorMatrix p;
    for (int column = 0; column < 3; column++) {
        float x = primaries[column][0];
        float y = primaries[column][1];
        float z = 1.0f - (x + y);
        p.m[column] = x;
        p.m[3 + column] = y;
        p.m[6 + column] = z;
    }
    float zw = 1.0f - (white[1] + white[0]);
    float k = 1.0f / white[1];
    // Scaled to Y = 1: white 0.3127, 0.3290 gives about 0.9505, 1, 1.0891. white[1] must not be
    // zero.
    KXColorVector w = {white[0] * k, white[1] * k, zw * k};
    KXColorMatrix inverse;
    if (!KXColorMatrixInvert(p, &inverse))
        return false;
    KXColorVector s;
    KXColorMatrixApply(&s, inverse, w);
    // How much of each primary adds up to white; each column is multiplied by its own amount.
    const float amounts[3] = {s.x, s.y, s.z};
    for (int row = 0; row < 3; row++) {
        for (int column = 0; column < 3; column++)
            p.m[row * 3 + column] *= amounts[column];
    }
    *white_xyz = w;
    *matrix = p;
    return true;
}

bool KXBitmapTransformColors(KXColorTransform *transform, KXBitmap *bitmap)
{
    if (KXdisplay == nullptr || transform == nullptr)
        return false;
    return KXdisplay->TransformImageColors(transform, bitmap);
}
