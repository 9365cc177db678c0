// The legacy gradient shader: the engine's own gradient rasteriser in
// integer fixed point (seven kinds, mirror, wrap, repeat, 2x2 supersampling)
// shading rows of premultiplied device pixels for one drawing operation.
#ifndef KX_GRAPHICS_LIBRARY_GRADIENT_H
#define KX_GRAPHICS_LIBRARY_GRADIENT_H

#include "graphics/library/gfx_context.h"

#include <cstdint>
#include <vector>

enum KXGfxGradientKind {
    kKXGfxGradientLinear = 0,
    kKXGfxGradientRadial = 1,
    kKXGfxGradientConical = 2,
    kKXGfxGradientDiamond = 3,
    kKXGfxGradientSpiral = 4,
    kKXGfxGradientXY = 5,
    kKXGfxGradientSqrtXY = 6,
};

struct KXGfxGradientRampStop {
    int32_t offset;        // stop offset * 65535, truncated
    uint32_t color;        // straight ARGB
    uint32_t pixel_color;  // the same word as a device pixel
    uint32_t slope;        // 0xFF000000 / (next offset - offset); 0xFF00 at the end
};

struct KXGfxGradientSpanRecord;
typedef int32_t (*KXGfxGradientValue)(int32_t u, int32_t v, bool mirror, uint32_t repeat, bool wrap);
typedef void (*KXGfxGradientSpan)(KXGfxGradientSpanRecord *record, int32_t first, int32_t end,
                                  const uint8_t *coverage, uint32_t *destination);

struct KXGfxGradientSpanRecord {
    KXGfxGradientSpan span;  // the member of the kind's family
    int32_t kind;
    std::vector<KXGfxGradientRampStop> ramp;
    uint32_t stop_count;
    int16_t origin_x, origin_y;
    uint8_t mirror;
    uint32_t repeat;
    uint8_t wrap;
    int32_t du_dx, du_dy, row_u;
    int32_t dv_dx, dv_dy, row_v;
    uint32_t subsample_row_length;
    std::vector<uint32_t> subsamples;  // two rows (supersampled only)
    // The colours of the last plain span, of the values from (span_u,
    // span_v) on: the next span that starts at the same value (the next row
    // of a gradient that does not change down the rows) takes them again
    // instead of shading its pixels anew.
    std::vector<uint32_t> span_colors;
    int32_t span_u = 0, span_v = 0;
    int32_t span_count = 0;
    bool span_opaque = false;  // every colour kept has alpha 255
};

class KXGfxLegacyGradientShader {
public:
    KXGfxLegacyGradientShader(KXGfxGradient *gradient, const KXGfxRect &user_rect);
    ~KXGfxLegacyGradientShader();
    KXGfxLegacyGradientShader(const KXGfxLegacyGradientShader &) = delete;
    KXGfxLegacyGradientShader &operator=(const KXGfxLegacyGradientShader &) = delete;

    // Per-draw setup under the total matrix: the drawing rectangle goes to
    // device space and the span record is built. False skips the drawing.
    bool SetContext(const KXGfxTransform &total);
    // Writes count premultiplied pixels of device row y from column x.
    void ShadeSpan(int32_t x, int32_t y, uint32_t *destination, int32_t count);
    const KXGfxRect &DrawingRect() const { return m_rect; }

private:
    KXGfxGradient *m_gradient;
    int32_t m_last_row;
    std::vector<uint8_t> m_coverage;
    KXGfxRect m_rect;
    KXGfxGradientSpanRecord *m_record;
};

bool KXGfxLegacyGradientShaderCreate(KXGfxGradient *gradient, float x, float y, float width, float height,
                                     KXGfxLegacyGradientShader **out);
// None for a quality outside 0..3 or a kind outside 0..6.
KXGfxGradientSpanRecord *KXGfxLegacyGradientBuildRamp(const KXGfxGradient *gradient, const KXGfxRect &device_rect,
                                                      const KXGfxTransform &total);
void KXGfxGradientSpanAdvanceRows(KXGfxGradientSpanRecord *record, int32_t rows);
int32_t KXGfxLegacyGradientFold(int32_t h, bool mirror, uint32_t repeat, bool wrap);
uint32_t KXGfxLegacyGradientColor(const KXGfxGradientSpanRecord *record, int32_t h, uint32_t *cursor);
int32_t KXGfxLegacyGradientLinear(int32_t u, int32_t v, bool mirror, uint32_t repeat, bool wrap);
int32_t KXGfxLegacyGradientRadial(int32_t u, int32_t v, bool mirror, uint32_t repeat, bool wrap);
int32_t KXGfxLegacyGradientAngle(int32_t u, int32_t v, bool mirror, uint32_t repeat, bool wrap);
int32_t KXGfxLegacyGradientDiamond(int32_t u, int32_t v, bool mirror, uint32_t repeat, bool wrap);
int32_t KXGfxLegacyGradientSpiral(int32_t u, int32_t v, bool mirror, uint32_t repeat, bool wrap);
int32_t KXGfxLegacyGradientXY(int32_t u, int32_t v, bool mirror, uint32_t repeat, bool wrap);
int32_t KXGfxLegacyGradientSqrtXY(int32_t u, int32_t v, bool mirror, uint32_t repeat, bool wrap);
void KXGfxLegacyGradientSpanPlain(KXGfxGradientSpanRecord *record, int32_t first, int32_t end,
                                  const uint8_t *coverage, uint32_t *destination);
void KXGfxLegacyGradientSpanSupersampled(KXGfxGradientSpanRecord *record, int32_t first, int32_t end,
                                         const uint8_t *coverage, uint32_t *destination);
// The colours of the plain span of count pixels from column first of the
// current row, kept in the record until the next span that needs others;
// null when memory runs out or count is not above 0.
const uint32_t *KXGfxLegacyGradientSpanColors(KXGfxGradientSpanRecord *record, int32_t first, int32_t count);
void KXGfxLegacyGradientRowFill(const KXGfxGradientSpanRecord *record, int32_t u, int32_t v, int32_t du,
                                int32_t dv, int32_t count, uint32_t *out);

#endif
