// What the files of the graphics library share among themselves about
// Cairo and pixman. Only graphics/library includes this header.
#ifndef KX_GRAPHICS_LIBRARY_INTERNAL_H
#define KX_GRAPHICS_LIBRARY_INTERNAL_H

#include "graphics/library/gfx_foundation.h"
#include "graphics/library/gfx_image.h"
#include "graphics/library/gfx_region.h"

#include <cairo.h>
#include <pixman.h>

// The same area with non-negative extents.
KXGfxRect KXGfxRectStandardize(KXGfxRect r);

// While it lives, a Cairo context draws in device pixels (identity
// matrix); the matrix it had comes back at the end.
class KXGfxDeviceSpace {
public:
    explicit KXGfxDeviceSpace(cairo_t *cr) : m_cr(cr)
    {
        cairo_get_matrix(cr, &m_matrix);
        cairo_identity_matrix(cr);
    }
    ~KXGfxDeviceSpace() { cairo_set_matrix(m_cr, &m_matrix); }
    KXGfxDeviceSpace(const KXGfxDeviceSpace &) = delete;
    KXGfxDeviceSpace &operator=(const KXGfxDeviceSpace &) = delete;

private:
    cairo_t *m_cr;
    cairo_matrix_t m_matrix;
};

pixman_region32_t *KXGfxRegionPixels(KXGfxRegion *region);
const pixman_region32_t *KXGfxRegionPixels(const KXGfxRegion *region);

#endif
