// Libraries bound on first use: a program maps them only once it calls
// into them, and every function's first call, which goes through the
// loader, reaches the function with all of its arguments (integer,
// floating-point and variadic ones).
#include "platform/shim/shim_lazylibrary.h"

#include <cairo.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(LazyLibrary, DrawingLibraryLoadsOnItsFirstCallWithTheArgumentsKept)
{
    // Nothing in this program has drawn yet.
    ASSERT_FALSE(KXLazyLibraryIsMapped("libcairo.so.2"));
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 3);
    EXPECT_TRUE(KXLazyLibraryIsMapped("libcairo.so.2"));
    ASSERT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(surface), 4);
    EXPECT_EQ(cairo_image_surface_get_height(surface), 3);

    // Six floating-point arguments in their registers.
    cairo_matrix_t matrix;
    cairo_matrix_init(&matrix, 1.5, -2.25, 3.125, 4.5, -5.75, 6.0625);
    EXPECT_EQ(matrix.xx, 1.5);
    EXPECT_EQ(matrix.yx, -2.25);
    EXPECT_EQ(matrix.xy, 3.125);
    EXPECT_EQ(matrix.yy, 4.5);
    EXPECT_EQ(matrix.x0, -5.75);
    EXPECT_EQ(matrix.y0, 6.0625);

    // A pointer and four floating-point arguments.
    cairo_t *cr = cairo_create(surface);
    cairo_set_source_rgba(cr, 0.2, 0.4, 0.6, 1.0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const uint8_t *pixel = cairo_image_surface_get_data(surface);
    ASSERT_NE(pixel, nullptr);
    EXPECT_EQ(pixel[0], 153);  // blue
    EXPECT_EQ(pixel[1], 102);  // green
    EXPECT_EQ(pixel[2], 51);   // red
    EXPECT_EQ(pixel[3], 255);
    cairo_surface_destroy(surface);

    EXPECT_TRUE(KXLazyLibrariesLoad("drawing"));
}

TEST(LazyLibrary, VariadicFirstCallsKeepTheirFloatingPointArguments)
{
    ASSERT_TRUE(KXLazyLibrariesLoad("media"));
    ASSERT_TRUE(gst_init_check(nullptr, nullptr, nullptr));
    GstElement *volume = gst_element_factory_make("volume", nullptr);
    ASSERT_NE(volume, nullptr);
    // The first calls of both: a double passed and read back through the
    // variable argument lists.
    g_object_set(volume, "volume", 0.375, "mute", TRUE, nullptr);
    gdouble level = 0;
    gboolean mute = FALSE;
    g_object_get(volume, "volume", &level, "mute", &mute, nullptr);
    EXPECT_EQ(level, 0.375);
    EXPECT_TRUE(mute);
    gst_object_unref(volume);
}

TEST(LazyLibrary, GroupsWithoutStubsNeedNothingLoaded)
{
    EXPECT_TRUE(KXLazyLibrariesLoad("no such group"));
    EXPECT_FALSE(KXLazyLibraryIsMapped("libkxnosuchlibrary.so.1"));
}

}  // namespace
