// The oracle of the desktop theme test: real GTK widgets, each in a state
// the engine's controls are put in (check box off, on, on and disabled;
// push button plain, pressed, disabled; an entry; a notebook's tabs; a
// scrollbar's slider), drawn by GTK itself on the test's X server, against
// the engine's picture of the same controls in the desktop theme. The
// colour each control shows (the mean of its marked pixels, or its
// commonest one) must be the one GTK shows for that widget and state, and
// the states must differ from each other. Usage: theme_oracle <engine
// theme PNG>; one "ok" or "FAIL" line a check, exit status 1 when any
// failed. With a menu's PNGs (its second item armed; the second one after
// the user set the hilite colour given) the menu's text, background and
// hilite must be GTK's own menu's, read from a real menu's style, but for
// the user's hilite. The progress bar, slider, option menu, combo box and
// group box of the engine's picture are held against GTK's own widgets
// likewise: their colours, and where the bar's fill ends and the slider's
// knob stands, and the stack's menu bar against a real menu bar drawn by
// GTK. With the picture of the engine's tooltip (a sixth argument) its
// background and text must be GTK's tooltip's; with the picture of the
// combo box's open list (an eighth), its selected line must be in GTK's
// selection colour.
#include <gtk/gtk.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>

namespace {

struct Colour {
    double r = 0, g = 0, b = 0;
};

int failures = 0;

// The pixel at (x, y) of an ARGB32 surface, unpremultiplied to 0..255.
Colour Pixel(cairo_surface_t *surface, int x, int y)
{
    const unsigned char *row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    uint32_t p = reinterpret_cast<const uint32_t *>(row)[x];
    double a = (p >> 24) & 0xFF;
    if (cairo_image_surface_get_format(surface) == CAIRO_FORMAT_RGB24)
        a = 255;
    if (a == 0)
        return Colour{255, 255, 255};
    return Colour{((p >> 16) & 0xFF) * 255.0 / a, ((p >> 8) & 0xFF) * 255.0 / a, (p & 0xFF) * 255.0 / a};
}

double Distance(const Colour &a, const Colour &b)
{
    return std::max({std::fabs(a.r - b.r), std::fabs(a.g - b.g), std::fabs(a.b - b.b)});
}

// The mean colour of the box around the pixels of the area that differ
// from the background; false when none does.
bool MarkedMean(cairo_surface_t *surface, int x0, int y0, int w, int h, const Colour &background, Colour *mean)
{
    int left = x0 + w, top = y0 + h, right = -1, bottom = -1;
    for (int y = y0; y < y0 + h; y++)
        for (int x = x0; x < x0 + w; x++)
            if (Distance(Pixel(surface, x, y), background) > 12) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    if (right < 0)
        return false;
    Colour sum;
    int count = 0;
    for (int y = top; y <= bottom; y++)
        for (int x = left; x <= right; x++) {
            Colour c = Pixel(surface, x, y);
            sum.r += c.r;
            sum.g += c.g;
            sum.b += c.b;
            count++;
        }
    *mean = Colour{sum.r / count, sum.g / count, sum.b / count};
    return true;
}

// The mean colour of the area.
Colour AreaMean(cairo_surface_t *surface, int x0, int y0, int w, int h)
{
    Colour sum;
    for (int y = y0; y < y0 + h; y++)
        for (int x = x0; x < x0 + w; x++) {
            Colour c = Pixel(surface, x, y);
            sum.r += c.r;
            sum.g += c.g;
            sum.b += c.b;
        }
    return Colour{sum.r / (w * h), sum.g / (w * h), sum.b / (w * h)};
}

// The commonest colour of the area among those far from the background
// (and, when asked, coloured rather than grey).
bool Commonest(cairo_surface_t *surface, int x0, int y0, int w, int h, const Colour &background, Colour *out,
               bool coloured = false)
{
    std::map<uint32_t, int> counts;
    for (int y = y0; y < y0 + h; y++)
        for (int x = x0; x < x0 + w; x++) {
            Colour c = Pixel(surface, x, y);
            double spread = std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b});
            if (Distance(c, background) > 40 && (!coloured || spread > 60))
                counts[uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b)]++;
        }
    if (counts.empty())
        return false;
    auto best = counts.begin();
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it->second > best->second)
            best = it;
    *out = Colour{double(best->first >> 16), double((best->first >> 8) & 0xFF), double(best->first & 0xFF)};
    return true;
}

// GTK's own drawing of the widget, at its size, on an image surface.
cairo_surface_t *Render(GtkWidget *widget, int width, int height)
{
    GtkWidget *window = gtk_offscreen_window_new();
    gtk_widget_set_size_request(widget, width, height);
    gtk_container_add(GTK_CONTAINER(window), widget);
    gtk_widget_show_all(window);
    while (gtk_events_pending())
        gtk_main_iteration();
    GtkAllocation allocation;
    gtk_widget_get_allocation(window, &allocation);
    cairo_surface_t *surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, allocation.width, allocation.height);
    cairo_t *cr = cairo_create(surface);
    gtk_widget_draw(window, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    gtk_widget_destroy(window);
    return surface;
}

// The widget alone, without its window's background, at its allocation.
cairo_surface_t *RenderAlone(GtkWidget *widget, int width, int height)
{
    GtkWidget *window = gtk_offscreen_window_new();
    gtk_widget_set_size_request(widget, width, height);
    gtk_container_add(GTK_CONTAINER(window), widget);
    gtk_widget_show_all(window);
    while (gtk_events_pending())
        gtk_main_iteration();
    GtkAllocation allocation;
    gtk_widget_get_allocation(widget, &allocation);
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, allocation.width, allocation.height);
    cairo_t *cr = cairo_create(surface);
    gtk_widget_draw(widget, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    gtk_widget_destroy(window);
    return surface;
}

// The window's background colour as GTK draws it.
Colour WindowBackground()
{
    cairo_surface_t *surface = Render(gtk_label_new(""), 20, 20);
    Colour c = Pixel(surface, 1, 1);
    cairo_surface_destroy(surface);
    return c;
}

void Report(bool ok, const std::string &name, const std::string &detail)
{
    printf("%s %s%s\n", ok ? "ok  " : "FAIL", name.c_str(), ok ? "" : (": " + detail).c_str());
    if (!ok)
        failures++;
}

std::string Text(const Colour &c)
{
    char text[48];
    snprintf(text, sizeof text, "%.0f,%.0f,%.0f", c.r, c.g, c.b);
    return text;
}

// The colour property of the widget in the state laid over an opaque one.
Colour StyleOver(GtkWidget *widget, GtkStateFlags state, const char *property, const Colour &beneath)
{
    GtkStyleContext *context = gtk_widget_get_style_context(widget);
    gtk_widget_set_state_flags(widget, state, TRUE);
    GdkRGBA *value = nullptr;
    gtk_style_context_get(context, gtk_style_context_get_state(context), property, &value, nullptr);
    gtk_widget_set_state_flags(widget, GTK_STATE_FLAG_NORMAL, TRUE);
    if (value == nullptr)
        return beneath;
    double a = value->alpha;
    Colour c{value->red * 255 * a + beneath.r * (1 - a), value->green * 255 * a + beneath.g * (1 - a),
             value->blue * 255 * a + beneath.b * (1 - a)};
    gdk_rgba_free(value);
    return Colour{std::round(c.r), std::round(c.g), std::round(c.b)};
}

// Whether the pixel is coloured rather than grey.
bool IsColoured(const Colour &c)
{
    return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}) > 60;
}

// The first and last columns of the area holding a coloured pixel, as
// fractions of the span from the first to the last column holding any
// pixel far from the background; false when there is none.
bool ColouredSpan(cairo_surface_t *surface, int x0, int y0, int w, int h, const Colour &background, double *from,
                  double *to)
{
    int first = -1, last = -1, firstColoured = -1, lastColoured = -1;
    for (int x = x0; x < x0 + w; x++)
        for (int y = y0; y < y0 + h; y++) {
            Colour c = Pixel(surface, x, y);
            if (Distance(c, background) > 20) {
                first = first < 0 ? x : first;
                last = x;
            }
            if (IsColoured(c)) {
                firstColoured = firstColoured < 0 ? x : firstColoured;
                lastColoured = x;
            }
        }
    if (firstColoured < 0 || last <= first)
        return false;
    *from = double(firstColoured - first) / (last - first);
    *to = double(lastColoured - first) / (last - first);
    return true;
}

// The middle of the run of columns whose pixels far from the background
// reach at least the height given (a knob rising over its track), as a
// fraction of the span of all such pixels, and the column itself; -1 when
// none.
double KnobAt(cairo_surface_t *surface, int x0, int y0, int w, int h, const Colour &background, int tall,
              int *column)
{
    int first = -1, last = -1, knobFirst = -1, knobLast = -1;
    for (int x = x0; x < x0 + w; x++) {
        int top = -1, bottom = -1;
        for (int y = y0; y < y0 + h; y++)
            if (Distance(Pixel(surface, x, y), background) > 20) {
                top = top < 0 ? y : top;
                bottom = y;
            }
        if (top < 0)
            continue;
        first = first < 0 ? x : first;
        last = x;
        if (bottom - top + 1 >= tall) {
            knobFirst = knobFirst < 0 ? x : knobFirst;
            knobLast = x;
        }
    }
    if (knobFirst < 0 || last <= first)
        return -1;
    *column = (knobFirst + knobLast) / 2;
    return ((knobFirst + knobLast) / 2.0 - first) / (last - first);
}

// How many pixels of the area are dark (an arrow's).
int DarkPixels(cairo_surface_t *surface, int x0, int y0, int w, int h)
{
    int count = 0;
    for (int y = y0; y < y0 + h; y++)
        for (int x = x0; x < x0 + w; x++) {
            Colour c = Pixel(surface, x, y);
            if (c.r + c.g + c.b < 3 * 110)
                count++;
        }
    return count;
}

// A box whose node is GTK's tooltip node, as GTK's own tooltip window's
// is, so that the theme's rules for tooltips and their text apply to it.
struct KXTipBox {
    GtkBox parent;
};
struct KXTipBoxClass {
    GtkBoxClass parent_class;
};
G_DEFINE_TYPE(KXTipBox, kx_tip_box, GTK_TYPE_BOX)
void kx_tip_box_class_init(KXTipBoxClass *type)
{
    gtk_widget_class_set_css_name(GTK_WIDGET_CLASS(type), "tooltip");
}
void kx_tip_box_init(KXTipBox *box)
{
    gtk_style_context_add_class(gtk_widget_get_style_context(GTK_WIDGET(box)), GTK_STYLE_CLASS_BACKGROUND);
}

// The desktop theme's other widgets in the engine's picture against GTK's
// own: each check takes the same measure of both.
void CheckOtherWidgets(cairo_surface_t *engine, const Colour &background)
{
    const Colour white{255, 255, 255}, none{-1000, -1000, -1000};
    // The progress bar (430, 10, 80 x 18) at 40 %: its fill's colour, its
    // trough's, and where the fill ends along the trough.
    {
        GtkWidget *bar = gtk_progress_bar_new();
        gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(bar), 0.4);
        cairo_surface_t *oracle = Render(bar, 80, 18);
        int ow = cairo_image_surface_get_width(oracle), oh = cairo_image_surface_get_height(oracle);
        Colour expectedFill, gotFill, expectedTrough, gotTrough;
        bool drawn = Commonest(oracle, 0, 0, ow, oh, background, &expectedFill, true) &&
                     Commonest(oracle, ow * 3 / 4, 0, ow / 4, oh, background, &expectedTrough);
        bool shown = Commonest(engine, 430, 10, 80, 18, white, &gotFill, true) &&
                     Commonest(engine, 490, 10, 20, 18, white, &gotTrough);
        Report(drawn && shown && Distance(expectedFill, gotFill) <= 16, "progress bar fill",
               "engine " + Text(gotFill) + ", GTK " + Text(expectedFill));
        Report(drawn && shown && Distance(expectedTrough, gotTrough) <= 16, "progress bar trough",
               "engine " + Text(gotTrough) + ", GTK " + Text(expectedTrough));
        double from = 0, to = 0, gtkFrom = 0, gtkTo = 0;
        bool spans = ColouredSpan(engine, 430, 10, 80, 18, white, &from, &to) &&
                     ColouredSpan(oracle, 0, 0, ow, oh, background, &gtkFrom, &gtkTo);
        Report(spans && from < 0.05 && std::fabs(to - gtkTo) <= 0.06, "progress bar filled to 40 %",
               "engine to " + std::to_string(to) + ", GTK to " + std::to_string(gtkTo));
        cairo_surface_destroy(oracle);
    }
    // The slider (430, 40, 80 x 30) at 30: its knob's colour and place,
    // its track's colour after the knob and the mark before it.
    {
        GtkWidget *scale = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, 100, 1);
        gtk_scale_set_draw_value(GTK_SCALE(scale), FALSE);
        gtk_range_set_value(GTK_RANGE(scale), 30);
        cairo_surface_t *oracle = Render(scale, 80, 30);
        int ow = cairo_image_surface_get_width(oracle), oh = cairo_image_surface_get_height(oracle);
        int engineColumn = 0, gtkColumn = 0;
        double engineKnob = KnobAt(engine, 430, 40, 80, 30, white, 12, &engineColumn);
        double gtkKnob = KnobAt(oracle, 0, 0, ow, oh, background, 12, &gtkColumn);
        Report(engineKnob >= 0 && gtkKnob >= 0 && std::fabs(engineKnob - gtkKnob) <= 0.06, "slider knob at 30",
               "engine " + std::to_string(engineKnob) + ", GTK " + std::to_string(gtkKnob));
        Colour expectedMark, gotMark, expectedTrack, gotTrack, expectedKnob, gotKnob;
        // The track is sampled a little right of the knob.
        bool drawn = Commonest(oracle, 0, 0, ow, oh, background, &expectedMark, true) &&
                     Commonest(oracle, gtkColumn + 14, 0, 8, oh, background, &expectedTrack) &&
                     MarkedMean(oracle, gtkColumn - 3, oh / 2 - 3, 6, 6, none, &expectedKnob);
        bool shown = Commonest(engine, 430, 40, 80, 30, white, &gotMark, true) &&
                     Commonest(engine, engineColumn + 14, 40, 8, 30, white, &gotTrack) &&
                     MarkedMean(engine, engineColumn - 3, 52, 6, 6, none, &gotKnob);
        Report(drawn && shown && Distance(expectedMark, gotMark) <= 16, "slider mark before the knob",
               "engine " + Text(gotMark) + ", GTK " + Text(expectedMark));
        Report(drawn && shown && Distance(expectedTrack, gotTrack) <= 16, "slider track",
               "engine " + Text(gotTrack) + ", GTK " + Text(expectedTrack));
        Report(drawn && shown && Distance(expectedKnob, gotKnob) <= 16, "slider knob",
               "engine " + Text(gotKnob) + ", GTK " + Text(expectedKnob));
        cairo_surface_destroy(oracle);
    }
    // The option menu (430, 80, 80 x 24) and the combo box (430, 120,
    // 80 x 24): a combo box's face, its frame and the arrow at its right
    // end; the combo box's field and button.
    struct ComboCase {
        const char *name;
        bool entry;
        int y;
    };
    const ComboCase combos[] = {{"option menu", false, 80}, {"combo box", true, 120}};
    for (const ComboCase &c : combos) {
        GtkWidget *combo = c.entry ? gtk_combo_box_text_new_with_entry() : gtk_combo_box_text_new();
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), "One");
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), "Two");
        cairo_surface_t *oracle = Render(combo, 80, 24);
        int ow = cairo_image_surface_get_width(oracle), oh = cairo_image_surface_get_height(oracle);
        Colour expectedFace, gotFace, expectedFrame, gotFrame;
        // The face: the commonest colour of the button's upper half, left
        // of its arrow (the whole option menu; the combo box's right end).
        int faceX = c.entry ? ow - 30 : 4, faceWidth = c.entry ? 6 : ow - 40;
        bool drawn = Commonest(oracle, faceX, 3, faceWidth, oh / 2 - 4, none, &expectedFace) &&
                     Commonest(oracle, 0, 0, ow, 2, background, &expectedFrame);
        bool shown = Commonest(engine, c.entry ? 488 : 433, c.y + 2, c.entry ? 4 : 40, 8, none, &gotFace) &&
                     Commonest(engine, 430, c.y, 80, 2, white, &gotFrame);
        Report(drawn && shown && Distance(expectedFace, gotFace) <= 8, std::string(c.name) + " face",
               "engine " + Text(gotFace) + ", GTK " + Text(expectedFace));
        Report(drawn && shown && Distance(expectedFrame, gotFrame) <= 16, std::string(c.name) + " frame",
               "engine " + Text(gotFrame) + ", GTK " + Text(expectedFrame));
        int engineArrow = DarkPixels(engine, 490, c.y + 2, 18, 20), gtkArrow = DarkPixels(oracle, ow - 22, 2, 20, oh - 4);
        Report(engineArrow >= 12 && gtkArrow >= 12, std::string(c.name) + " arrow at the right end",
               "engine " + std::to_string(engineArrow) + " dark pixels, GTK " + std::to_string(gtkArrow));
        if (c.entry) {
            Colour expectedField, gotField;
            bool field = Commonest(oracle, 4, 4, ow / 2, oh - 8, none, &expectedField) &&
                         Commonest(engine, 432, c.y + 3, 40, 18, none, &gotField);
            Report(field && Distance(expectedField, gotField) <= 8, "combo box field",
                   "engine " + Text(gotField) + ", GTK " + Text(expectedField));
        }
        cairo_surface_destroy(oracle);
    }
    // The group box (10, 200, 200 x 100) titled "Box": its frame's colour
    // down the left side, and its top line open where the title stands.
    {
        GtkWidget *frame = gtk_frame_new("Box");
        cairo_surface_t *oracle = Render(frame, 200, 100);
        Colour expected, got;
        bool drawn = Commonest(oracle, 0, 30, 4, 60, background, &expected);
        bool shown = Commonest(engine, 10, 230, 4, 60, white, &got);
        Report(drawn && shown && Distance(expected, got) <= 16, "group box frame",
               "engine " + Text(got) + ", GTK " + Text(expected));
        Colour titleRow;
        bool open = !Commonest(engine, 17, 204, 26, 1, white, &titleRow) ||
                    Distance(titleRow, got) > 16;
        Report(open && Commonest(engine, 60, 200, 140, 12, white, &titleRow) && Distance(titleRow, got) <= 16,
               "group box line open at its title", "");
        cairo_surface_destroy(oracle);
    }
}

// The engine's tooltip against GTK's: the background's colour and the
// text's.
void CheckTooltip(const char *path)
{
    cairo_surface_t *tip = cairo_image_surface_create_from_png(path);
    if (cairo_surface_status(tip) != CAIRO_STATUS_SUCCESS) {
        Report(false, "tooltip", std::string("the tooltip's picture ") + path + " cannot be read");
        return;
    }
    GtkWidget *box = GTK_WIDGET(g_object_new(kx_tip_box_get_type(), nullptr));
    gtk_container_add(GTK_CONTAINER(box), gtk_label_new("Progress tip"));
    cairo_surface_t *oracle = RenderAlone(box, 84, 18);
    const Colour none{-1000, -1000, -1000};
    int w = cairo_image_surface_get_width(tip), h = cairo_image_surface_get_height(tip);
    int ow = cairo_image_surface_get_width(oracle), oh = cairo_image_surface_get_height(oracle);
    Colour expectedBack, gotBack, expectedText, gotText;
    bool drawn = Commonest(oracle, 0, 0, ow, oh, none, &expectedBack) &&
                 Commonest(oracle, 0, 0, ow, oh, expectedBack, &expectedText);
    bool shown = Commonest(tip, 0, 0, w, h, none, &gotBack) && Commonest(tip, 0, 0, w, h, gotBack, &gotText);
    Report(drawn && shown && Distance(expectedBack, gotBack) <= 16, "tooltip background",
           "engine " + Text(gotBack) + ", GTK " + Text(expectedBack));
    Report(drawn && shown && Distance(expectedText, gotText) <= 24, "tooltip text",
           "engine " + Text(gotText) + ", GTK " + Text(expectedText));
    cairo_surface_destroy(oracle);
    cairo_surface_destroy(tip);
}

// The menu whose first item is checked and whose last of four is
// disabled: the mark at the first item's left end is the desktop's, in the
// menu's text colour; the disabled item's text is in the desktop's colour
// for disabled items (not embossed in black and white).
void CheckMarks(const char *path, const Colour &text, const Colour &back, const Colour &disabled)
{
    cairo_surface_t *menu = cairo_image_surface_create_from_png(path);
    if (cairo_surface_status(menu) != CAIRO_STATUS_SUCCESS) {
        Report(false, "checked menu item", std::string("the menu's picture ") + path + " cannot be read");
        return;
    }
    int h = cairo_image_surface_get_height(menu);
    Colour got;
    bool shown = Commonest(menu, 2, 2, 20, h / 3 - 4, back, &got);
    Report(shown && Distance(got, text) <= 12, "checked menu item's mark",
           "engine " + Text(got) + ", GTK " + Text(text));
    // The text's darkest pixels are its colour (its anti-aliased edges lie
    // between it and the background).
    int w = cairo_image_surface_get_width(menu);
    Colour darkest{255, 255, 255};
    for (int y = 3 * h / 4 + 2; y < h - 2; y++)
        for (int x = 2; x < w - 2; x++) {
            Colour c = Pixel(menu, x, y);
            if (c.r + c.g + c.b < darkest.r + darkest.g + darkest.b)
                darkest = c;
        }
    Report(Distance(darkest, disabled) <= 16, "disabled menu item's text",
           "engine " + Text(darkest) + ", GTK " + Text(disabled));
    cairo_surface_destroy(menu);
}

// The combo box's open list, its middle line selected: the line's
// background is the desktop's selection colour (a selected row of a list).
void CheckComboList(const char *path)
{
    cairo_surface_t *list = cairo_image_surface_create_from_png(path);
    if (cairo_surface_status(list) != CAIRO_STATUS_SUCCESS) {
        Report(false, "combo box list", std::string("the list's picture ") + path + " cannot be read");
        return;
    }
    GtkWidget *view = gtk_tree_view_new();
    const Colour paper{255, 255, 255};
    Colour selection = StyleOver(view, GTK_STATE_FLAG_SELECTED, "background-color", paper);
    g_object_ref_sink(view);
    g_object_unref(view);
    int w = cairo_image_surface_get_width(list), h = cairo_image_surface_get_height(list);
    const Colour none{-1000, -1000, -1000};
    Colour got;
    bool shown = Commonest(list, 2, h / 2 - 2, w - 4, 4, none, &got);
    Report(shown && Distance(got, selection) <= 8, "combo box list's selected line",
           "engine " + Text(got) + ", GTK " + Text(selection));
    cairo_surface_destroy(list);
}

// The menu's picture against GTK's menu colours: its background the
// commonest colour, the armed middle item's row the hilite, the text of
// its first item the text colour.
void CheckMenu(const char *path, const std::string &name, const Colour &text, const Colour &hilite, const Colour &back)
{
    cairo_surface_t *menu = cairo_image_surface_create_from_png(path);
    if (cairo_surface_status(menu) != CAIRO_STATUS_SUCCESS) {
        Report(false, name, std::string("the menu's picture ") + path + " cannot be read");
        return;
    }
    int w = cairo_image_surface_get_width(menu), h = cairo_image_surface_get_height(menu);
    const Colour none{-1000, -1000, -1000};
    Colour gotBack, gotHilite, gotText;
    bool shown = Commonest(menu, 0, 0, w, h, none, &gotBack) &&
                 Commonest(menu, 2, h / 2 - 2, w - 4, 4, none, &gotHilite) &&
                 Commonest(menu, 2, 2, w - 4, h / 3 - 4, gotBack, &gotText);
    Report(shown && Distance(gotBack, back) <= 2, name + ": background", "engine " + Text(gotBack) + ", GTK " + Text(back));
    Report(shown && Distance(gotHilite, hilite) <= 2, name + ": hilite",
           "engine " + Text(gotHilite) + ", wanted " + Text(hilite));
    Report(shown && Distance(gotText, text) <= 8, name + ": text", "engine " + Text(gotText) + ", GTK " + Text(text));
    cairo_surface_destroy(menu);
}

// The stack's menu bar (260, 230, 250 x 22) against a real menu bar of
// the same size with the same items, "File" and "Edit" (60 pixels each),
// "Edit" lit as while its menu is open: the bar's background and lower
// edge, the lit item's lower band, and the items' text colour.
void CheckMenubar(cairo_surface_t *engine)
{
    GtkWidget *window = gtk_offscreen_window_new(), *bar = gtk_menu_bar_new();
    GtkWidget *file = gtk_menu_item_new_with_label("File"), *edit = gtk_menu_item_new_with_label("Edit");
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), file);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), edit);
    gtk_widget_set_size_request(file, 60, -1);
    gtk_widget_set_size_request(edit, 60, -1);
    gtk_widget_set_size_request(bar, 250, 22);
    gtk_container_add(GTK_CONTAINER(window), bar);
    gtk_widget_show_all(window);
    gtk_widget_set_state_flags(edit, GTK_STATE_FLAG_PRELIGHT, FALSE);
    while (gtk_events_pending())
        gtk_main_iteration();
    GtkAllocation whole, lit;
    gtk_widget_get_allocation(bar, &whole);
    gtk_widget_get_allocation(edit, &lit);
    cairo_surface_t *oracle = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, whole.width, whole.height);
    cairo_t *cr = cairo_create(oracle);
    gtk_widget_draw(window, cr);
    cairo_destroy(cr);
    cairo_surface_flush(oracle);
    int h = whole.height;
    Colour back = AreaMean(oracle, 200, 4, 40, h - 8), edge = AreaMean(oracle, 200, h - 1, 40, 1);
    Colour litBand = AreaMean(oracle, lit.x + lit.width / 4, h - 3, lit.width / 2, 3);
    Colour engineBack = AreaMean(engine, 460, 234, 40, 14), engineEdge = AreaMean(engine, 460, 251, 40, 1);
    Colour engineLit = AreaMean(engine, 335, 249, 30, 3), engineUnlit = AreaMean(engine, 275, 249, 30, 3);
    Report(Distance(back, engineBack) <= 8, "menu bar background",
           "engine " + Text(engineBack) + ", GTK " + Text(back));
    Report(Distance(edge, engineEdge) <= 8, "menu bar's lower edge",
           "engine " + Text(engineEdge) + ", GTK " + Text(edge));
    Report(Distance(litBand, engineLit) <= 12, "lit menu bar item",
           "engine " + Text(engineLit) + ", GTK " + Text(litBand));
    Report(Distance(engineLit, engineUnlit) > 20, "lit menu bar item differs from the other",
           Text(engineLit) + " vs " + Text(engineUnlit));
    GtkAllocation first;
    gtk_widget_get_allocation(file, &first);
    Colour text, got;
    bool drawn = Commonest(oracle, first.x, 0, first.width, h, back, &text);
    bool shown = Commonest(engine, 262, 232, 56, 18, engineBack, &got);
    Report(drawn && shown && Distance(text, got) <= 24, "menu bar item's text",
           "engine " + Text(got) + ", GTK " + Text(text));
    cairo_surface_destroy(oracle);
    gtk_widget_destroy(window);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 8 || argc == 3 || argc == 4 || !gtk_init_check(nullptr, nullptr)) {
        fprintf(stderr, "usage: theme_oracle <engine theme PNG> [<menu PNG> <menu PNG, user hilite> <r,g,b>"
                        " [<tooltip PNG> [<checked menu PNG> [<combo box list PNG>]]]] (with a display)\n");
        return 2;
    }
    cairo_surface_t *engine = cairo_image_surface_create_from_png(argv[1]);
    if (cairo_surface_status(engine) != CAIRO_STATUS_SUCCESS) {
        printf("FAIL the engine's picture %s cannot be read\n", argv[1]);
        return 1;
    }
    const Colour white{255, 255, 255}, background = WindowBackground();

    // Check boxes: the engine's in the left part of rectangles of 60 x 30
    // at x 10, 80 and 150, y 50; GTK's indicator alone.
    struct CheckCase {
        const char *name;
        bool active, sensitive;
        int x;
    };
    const CheckCase checks[] = {
        {"off", false, true, 10}, {"on", true, true, 80}, {"on and disabled", true, false, 150}};
    Colour engineChecks[3];
    for (int i = 0; i < 3; i++) {
        const CheckCase &c = checks[i];
        GtkWidget *check = gtk_check_button_new();
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check), c.active);
        gtk_widget_set_sensitive(check, c.sensitive);
        cairo_surface_t *oracle = Render(check, 20, 20);
        Colour expected, got;
        bool drawn = MarkedMean(oracle, 0, 0, cairo_image_surface_get_width(oracle),
                                cairo_image_surface_get_height(oracle), background, &expected);
        bool shown = MarkedMean(engine, c.x, 52, 24, 24, white, &got);
        engineChecks[i] = got;
        Report(drawn && shown && Distance(expected, got) <= 24, std::string("check box ") + c.name,
               "engine " + Text(got) + ", GTK " + Text(expected));
        cairo_surface_destroy(oracle);
    }
    Report(Distance(engineChecks[0], engineChecks[1]) > 40, "check box on differs from off",
           Text(engineChecks[0]) + " vs " + Text(engineChecks[1]));
    Report(Distance(engineChecks[1], engineChecks[2]) > 10, "disabled check box differs from enabled",
           Text(engineChecks[1]) + " vs " + Text(engineChecks[2]));

    // Push buttons of 60 x 30 at x 10, 80, 150, y 10: the face inside.
    struct ButtonCase {
        const char *name;
        GtkStateFlags state;
        bool sensitive;
        int x;
    };
    const ButtonCase buttons[] = {{"plain", GTK_STATE_FLAG_NORMAL, true, 10},
                                  {"hilited", GTK_STATE_FLAG_ACTIVE, true, 80},
                                  {"disabled", GTK_STATE_FLAG_NORMAL, false, 150}};
    Colour engineButtons[3];
    for (int i = 0; i < 3; i++) {
        const ButtonCase &c = buttons[i];
        GtkWidget *button = gtk_button_new();
        gtk_widget_set_sensitive(button, c.sensitive);
        if (c.state != GTK_STATE_FLAG_NORMAL)
            gtk_widget_set_state_flags(button, c.state, FALSE);
        cairo_surface_t *oracle = Render(button, 60, 30);
        int ow = cairo_image_surface_get_width(oracle), oh = cairo_image_surface_get_height(oracle);
        Colour expected = AreaMean(oracle, ow / 2 - 20, oh / 2 - 8, 40, 16);
        Colour got = AreaMean(engine, c.x + 10, 17, 40, 16);
        engineButtons[i] = got;
        Report(Distance(expected, got) <= 12, std::string("push button ") + c.name,
               "engine " + Text(got) + ", GTK " + Text(expected));
        cairo_surface_destroy(oracle);
    }
    Report(Distance(engineButtons[0], engineButtons[1]) > 8, "hilited push button differs from plain",
           Text(engineButtons[0]) + " vs " + Text(engineButtons[1]));

    // The field's frame (150, 90, 80 x 30): the colour of its outer ring.
    {
        cairo_surface_t *oracle = Render(gtk_entry_new(), 80, 30);
        int ow = cairo_image_surface_get_width(oracle);
        Colour expected, got;
        bool drawn = Commonest(oracle, 0, 0, ow, 2, background, &expected);
        bool shown = Commonest(engine, 150, 90, 80, 2, white, &got);
        Report(drawn && shown && Distance(expected, got) <= 16, "field frame",
               "engine " + Text(got) + ", GTK " + Text(expected));
        cairo_surface_destroy(oracle);
    }

    // The tabbed button (270, 10, 140 x 110): the mark of its selected tab
    // in the strip at its top is the theme's, as on a notebook's.
    {
        GtkWidget *notebook = gtk_notebook_new();
        gtk_notebook_append_page(GTK_NOTEBOOK(notebook), gtk_label_new(""), gtk_label_new("One"));
        gtk_notebook_append_page(GTK_NOTEBOOK(notebook), gtk_label_new(""), gtk_label_new("Two"));
        cairo_surface_t *oracle = Render(notebook, 140, 110);
        Colour expected, got;
        bool drawn = Commonest(oracle, 0, 0, cairo_image_surface_get_width(oracle), 40, background, &expected, true);
        bool shown = Commonest(engine, 270, 10, 140, 30, white, &got, true);
        Report(drawn && shown && Distance(expected, got) <= 16, "selected tab",
               "engine " + Text(got) + ", GTK " + Text(expected));
        cairo_surface_destroy(oracle);
    }

    // The horizontal scrollbar (10, 150, 210 x 16): its slider's colour.
    GtkAdjustment *adjustment = gtk_adjustment_new(0, 0, 150, 1, 50, 50);
    GtkWidget *bar = gtk_scrollbar_new(GTK_ORIENTATION_HORIZONTAL, adjustment);
    cairo_surface_t *oracle = Render(bar, 210, 16);
    Colour expected, got;
    bool drawn = Commonest(oracle, 0, 0, cairo_image_surface_get_width(oracle),
                           cairo_image_surface_get_height(oracle), background, &expected);
    bool shown = Commonest(engine, 10, 150, 210, 16, white, &got);
    Report(drawn && shown && Distance(expected, got) <= 16, "scrollbar slider",
           "engine " + Text(got) + ", GTK " + Text(expected));
    cairo_surface_destroy(oracle);
    CheckOtherWidgets(engine, background);
    CheckMenubar(engine);
    cairo_surface_destroy(engine);
    if (argc >= 6)
        CheckTooltip(argv[5]);

    // A real popup menu and its item: the menu's background over its
    // window's, the item's text and the hovered item's background over
    // the menu's.
    if (argc >= 5) {
        GtkWidget *menu = gtk_menu_new(), *item = gtk_menu_item_new_with_label("One");
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
        gtk_widget_show_all(menu);
        const Colour paper{255, 255, 255};
        Colour window = StyleOver(gtk_widget_get_toplevel(menu), GTK_STATE_FLAG_NORMAL, "background-color", paper);
        Colour back = StyleOver(menu, GTK_STATE_FLAG_NORMAL, "background-color", window);
        Colour text = StyleOver(item, GTK_STATE_FLAG_NORMAL, "color", back);
        Colour hilite = StyleOver(item, GTK_STATE_FLAG_PRELIGHT, "background-color", back);
        Colour disabled = StyleOver(item, GTK_STATE_FLAG_INSENSITIVE, "color", back);
        CheckMenu(argv[2], "themed menu", text, hilite, back);
        Colour user;
        if (sscanf(argv[4], "%lf,%lf,%lf", &user.r, &user.g, &user.b) != 3)
            user = Colour{-1, -1, -1};
        CheckMenu(argv[3], "themed menu with the user's hilite", text, user, back);
        if (argc >= 7)
            CheckMarks(argv[6], text, back, disabled);
        if (argc >= 8)
            CheckComboList(argv[7]);
        gtk_widget_destroy(menu);
    }
    return failures == 0 ? 0 : 1;
}
