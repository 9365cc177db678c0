// A screen drawing context over a small pixel buffer that the test reads
// back, set up as a stack's rendering leaves it (ink srcCopy, opacity 255).
#ifndef KX_TESTS_SUPPORT_DRAW_PIXELS_H
#define KX_TESTS_SUPPORT_DRAW_PIXELS_H

#include "graphics/draw/drw_gfxcontext.h"
#include "tests/support/gfx_pixels.h"

class KXDrawPixelTest : public KXPixelContextTest {
protected:
    void TearDown() override
    {
        delete dc;
        dc = nullptr;
        KXPixelContextTest::TearDown();
        context = nullptr;
    }
    // A new drawing context over width x height pixels, all `fill`.
    void MakeDC(int width, int height, uint32_t fill)
    {
        delete dc;
        dc = nullptr;
        Make(width, height, fill);
        dc = new KXGfxDrawContext(context);
        dc->SetFunction(3);
        dc->SetOpacity(255);
    }
    KXGfxDrawContext *dc = nullptr;
};

#endif
