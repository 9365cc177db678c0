// The world in which the text tests lay out and draw a field: the script
// runtime, the graphics library and the engine's fonts, a display, a main
// stack owned by a home stack, one card and a field on it in DejaVu Sans.
#ifndef KX_TESTS_SUPPORT_FIELD_WORLD_H
#define KX_TESTS_SUPPORT_FIELD_WORLD_H

#include "graphics/library/gfx_foundation.h"
#include "objects/obj_card.h"
#include "objects/obj_deletion.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "platform/windows/win_display.h"
#include "platform/windows/win_fonts.h"
#include "tests/support/card_stack.h"
#include "tests/support/script_runtime.h"
#include "text/txt_field.h"
#include "text/txt_font.h"

#include <gtest/gtest.h>

namespace kxtest {

struct FieldWorld {
    // Everything up to the field, which is made at r with the given text
    // size; the caller may adjust the card and the field before Open.
    void Build(KXRectangle r, uint16_t size)
    {
        ASSERT_NO_FATAL_FAILURE(ScriptRuntimeStart(&log));
        KXGfxLibraryInitialize();
        KXFontInitialize();
        KXfontloader = KXGdiFontLoad;
        display = new KXDisplay;
        KXdisplay = display;
        stack = new KXStack;
        stack->SetName("main");
        stack->id = 100;
        home = new KXStack;
        home->SetName("home");
        stack->owner = home;
        card = MakeCard(stack, 1);
        field = PlaceControl(new KXField, 23, "f", stack, r);
        ASSERT_TRUE(field->SetTextAttrsAll("DejaVu Sans", size, 0x55));
    }

    // Puts the field on the card and opens the card, the default stack's
    // current one.
    void Open()
    {
        stack->AddControl(field);
        ShowOnCard(card, field);
        stack->currentCard = card;
        KXdefaultstack = stack;
        card->Open();
        ASSERT_NE(field->openCount, 0);
    }

    // Undoes Build and Open, the graphics library last.
    void Stop()
    {
        delete stack;
        delete home;
        delete display;
        KXdisplay = nullptr;
        KXdefaultstack = nullptr;
        KXDeletionPoolDrain();
        ScriptRuntimeStop();
        KXfontloader = nullptr;
        KXGdiFontsFree();
        KXFontFinalize();
        KXGfxLibraryFinalize();
    }

    KXVariable *log = nullptr;
    KXDisplay *display = nullptr;
    KXStack *stack = nullptr;
    KXStack *home = nullptr;
    KXCard *card = nullptr;
    KXField *field = nullptr;
};

}  // namespace kxtest

#endif
