// The world in which the control drawing tests draw a card headless: the
// script runtime, the graphics library and the engine's fonts (DejaVu), a
// display, a stack with one card, and controls placed on the card. The
// card is drawn into a pixel buffer that the test reads back; the buffer
// can be written out as a PNG for looking at.
#ifndef KX_TESTS_SUPPORT_CONTROL_DRAW_H
#define KX_TESTS_SUPPORT_CONTROL_DRAW_H

#include "graphics/library/gfx_foundation.h"
#include "objects/obj_card.h"
#include "objects/obj_control.h"
#include "objects/obj_deletion.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "platform/windows/win_display.h"
#include "platform/windows/win_fonts.h"
#include "tests/support/card_stack.h"
#include "tests/support/draw_pixels.h"
#include "tests/support/image_files.h"
#include "tests/support/script_runtime.h"
#include "text/txt_font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace kxtest {

class ControlDrawTest : public KXDrawPixelTest {
protected:
    static constexpr uint32_t kUntouched = 0xFF102030;

    void SetUp() override
    {
        savedLook = KXlookandfeel;
        ASSERT_NO_FATAL_FAILURE(ScriptRuntimeStart(&log));
        KXGfxLibraryInitialize();
        KXFontInitialize();
        KXfontloader = KXGdiFontLoad;
        display = new KXDisplay;
        KXdisplay = display;
        stack = new KXStack;
        stack->SetName("main");
        stack->id = 100;
        card = MakeCard(stack, 1);
        stack->currentCard = card;
        KXdefaultstack = stack;
    }
    void TearDown() override
    {
        KXDrawPixelTest::TearDown();
        for (KXControl *control : placed)
            control->Close();
        delete stack;
        delete display;
        KXdisplay = nullptr;
        KXdefaultstack = nullptr;
        KXDeletionPoolDrain();
        ScriptRuntimeStop();
        KXfontloader = nullptr;
        KXGdiFontsFree();
        KXFontFinalize();
        KXGfxLibraryFinalize();
        KXlookandfeel = savedLook;
    }
    // Puts a new control on the card, visible and open, in DejaVu Sans.
    template <typename T> T *Place(T *control, KXRectangle r)
    {
        uint32_t id = 10 + uint32_t(placed.size());
        PlaceControl(control, id, ("c" + std::to_string(id)).c_str(), stack, r);
        stack->AddControl(control);
        ShowOnCard(card, control);
        control->owner = card;
        control->flags |= KXobjectflagvisible;
        EXPECT_TRUE(control->SetTextAttrsAll("DejaVu Sans", 12, 0x55));
        control->Open();
        placed.push_back(control);
        return control;
    }
    // The card, width x height, drawn whole into a buffer that starts out
    // kUntouched; the pixels drawn.
    const std::vector<uint32_t> &DrawCard(int width, int height)
    {
        card->rect = KXRectangle{0, 0, uint16_t(width), uint16_t(height)};
        MakeDC(width, height, kUntouched);
        card->Draw(dc, KXRectangle{0, 0, uint16_t(width), uint16_t(height)});
        return pixels;
    }
    // Sets a colour slot from "r,g,b".
    static void SetColor(KXObject *object, uint16_t slot, const char *rgb)
    {
        ASSERT_TRUE(object->SetColorProp(slot, KXStringRef(rgb, uint32_t(std::strlen(rgb)))));
    }
    // The buffer written as a PNG under rendered/ in the working folder, for
    // looking at; the path written.
    std::string WritePng(const std::string &name) const
    {
        std::string path = WriteRenderedPng(pixels, uint32_t(w), uint32_t(h), name);
        EXPECT_FALSE(path.empty()) << name;
        return path;
    }
    // Pixels outside the rectangle that differ between two drawings.
    long ChangedOutside(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b, const KXRectangle &r) const
    {
        long count = 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                if (!KXRectangleContainsPoint(r, x, y) && a[size_t(y) * w + x] != b[size_t(y) * w + x])
                    count++;
        return count;
    }
    // Pixels inside the rectangle (and the buffer) that differ.
    long ChangedInside(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b, const KXRectangle &r) const
    {
        long count = 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                if (KXRectangleContainsPoint(r, x, y) && a[size_t(y) * w + x] != b[size_t(y) * w + x])
                    count++;
        return count;
    }

    uint16_t savedLook = 5;
    KXVariable *log = nullptr;
    KXDisplay *display = nullptr;
    KXStack *stack = nullptr;
    KXCard *card = nullptr;
    std::vector<KXControl *> placed;
};

// Opaque 0xRRGGBB as the buffer holds it.
inline uint32_t Opaque(uint32_t rgb)
{
    return 0xFF000000u | rgb;
}

}  // namespace kxtest

#endif
