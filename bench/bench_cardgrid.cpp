// The benchmarks' card grid, through the engine and through plain Cairo.
#include "bench/bench_cardgrid.h"

#include "controls/ctl_button.h"
#include "controls/ctl_graphic.h"
#include "controls/ctl_scrollbar.h"
#include "foundation/fnd_memory.h"
#include "foundation/fnd_names.h"
#include "graphics/draw/drw_gfxcontext.h"
#include "graphics/library/gfx_foundation.h"
#include "objects/obj_card.h"
#include "objects/obj_deletion.h"
#include "objects/obj_properties.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_names.h"
#include "platform/windows/win_display.h"
#include "platform/windows/win_fonts.h"
#include "script/scr_errorlist.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"
#include "services/svc_runtime.h"
#include "text/txt_field.h"
#include "text/txt_font.h"
#include <cairo.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace kxbench {

namespace {

// Lays out a grid of mixed controls as a list of plain items and produces the same picture two
// ways: as engine controls on cards, and as direct Cairo calls. MakeItems settles kind, place,
// style and text, and both sides start from its output, so a change to sizes or colours on one
// side has to be matched on the other. Setup starts the engine's services, builds a stack with two
// cards that share the controls, opens the cards and then fills in the field text.
// CairoControlAsCard draws one item at a time and needs no engine set-up; it keeps the scrollbar
// pattern and the wrapped field lines in statics between calls.
Kind KindOfCell(int cell)
{
    static const Kind cycle[6] = {kGraphic, kGraphic, kGraphic, kButton, kScrollbar, kField};
    return cycle[cell % 6];
}

// The five points of a graphic's polygon, curve or line within its cell.
std::vector<KXPoint> ShapePoints(const KXRectangle &r, uint8_t style)
{
    // The sums below are computed as int, so each one is cast back to int16_t; the braces would
    // reject the narrowing otherwise.
    int16_t x = r.x, y = r.y, w = int16_t(r.width), h = int16_t(r.height);
    // A line has only two points, running from lower left to upper right: an item at 2,2 of 60 by
    // 49 gives 10,43 and 54,10.
    if (style == KXgraphicstyleline)
        return {{int16_t(x + 8), int16_t(y + h - 8)}, {int16_t(x + w - 8), int16_t(y + 8)}};
    // The third point is the centre of the item, which cuts a notch into the right side and makes
    // the polygon concave. At 2,2 and 60 by 49 the points are 8,8, 56,12, 32,26, 52,45 and 10,41.
    return {{int16_t(x + 6), int16_t(y + 6)},
            {int16_t(x + w - 6), int16_t(y + 10)},
            {int16_t(x + w / 2), int16_t(y + h / 2)},
            {int16_t(x + w - 10), int16_t(y + h - 6)},
            {int16_t(x + 8), int16_t(y + h - 10)}};
}

// Graphics and fields are numbered by their own counters, not by cell, so styles and texts advance
// only when an item of that kind comes up. The result is the same on each call, which lets Setup
// and Items build their lists separately and still agree.
std::vector<Item> MakeItems()
{
    std::vector<Item> items;
    int graphics = 0, fields = 0;
    for (int cell = 0; cell < kColumns * kRows; cell++) {
        Item item;
        item.kind = KindOfCell(cell);
        // Cells are 64 by 53 and the item is inset by 2 on each side, leaving 60 by 49. Cell 27 is
        // column 7 of row 1, so its item starts at 450,55.
        item.r = KXRectangle{int16_t(cell % kColumns * kCellWidth + 2), int16_t(cell / kColumns * kCellHeight + 2),
                             uint16_t(kCellWidth - 4), uint16_t(kCellHeight - 4)};
        item.style = uint8_t(graphics % 7);
        item.dashed = false;
        if (item.kind == kGraphic) {
            // Every fifth graphic is dashed while the style repeats every seven; as 5 and 7 share
            // no factor, the dashes move through all the style numbers within 35 graphics.
            item.dashed = graphics % 5 == 4;
            graphics++;
        } else if (item.kind == kButton) {
            item.lines = {"Button " + std::to_string(cell)};
        } else if (item.kind == kField) {
            for (int line = 0; line < kFieldLines; line++)
                item.lines.push_back("text " + std::to_string(fields) + " line " + std::to_string(line));
            fields++;
        }
        items.push_back(item);
    }
    return items;
}

// Does not return, so callers test for failure and carry on without an else branch.
void Abort(const char *what)
{
    std::fprintf(stderr, "set-up failed: %s\n", what);
    std::abort();
}

// The text is three decimal parts such as "20,40,160". The result is that of SetColorProp, and
// callers here treat false as a failed set-up.
bool SetColor(KXObject *object, uint16_t slot, const char *text)
{
    return object->SetColorProp(slot, KXStringRef(text, uint32_t(std::strlen(text))));
}

// The engine control of an item, placed on the stack.
KXControl *MakeControl(const Item &item, uint32_t id, KXStack *stack)
{
    KXControl *control = nullptr;
    if (item.kind == kGraphic) {
        KXGraphic *graphic = new KXGraphic;
        // The old style bits are cleared before the new style is or-ed in; without that a default
        // style would mix with it.
        graphic->flags = (graphic->flags & ~KXgraphicflagstylemask) | item.style | KXgraphicflagfilled;
        graphic->lineSize = 2;
        graphic->arrowSize = 3;
        graphic->polySides = 6;
        if (item.style == KXgraphicstyleline)
            graphic->flags |= KXgraphicflagstartarrow | KXgraphicflagendarrow;
        if (item.dashed) {
            // The same 4 and 3 pattern that CairoGraphic sets; dashCount has to match the length
            // of this array.
            graphic->dashes = new uint8_t[2]{4, 3};
            graphic->dashCount = 2;
            graphic->flags |= KXgraphicflagdashes;
        }
        if (!SetColor(graphic, KXslotfore, "20,40,160") || !SetColor(graphic, KXslotback, "240,180,60"))
            Abort("graphic colours");
        graphic->rect = item.r;
        // Only these three styles take explicit points; the others are shaped by the rectangle
        // alone. The list is copied to an array of its own because the vector ends with this
        // block.
        if (item.style == KXgraphicstylepolygon || item.style == KXgraphicstylecurve ||
            item.style == KXgraphicstyleline) {
            std::vector<KXPoint> list = ShapePoints(item.r, item.style);
            graphic->points = new KXPoint[list.size()];
            std::copy(list.begin(), list.end(), graphic->points);
            graphic->pointCount = uint16_t(list.size());
            graphic->flags |= KXgraphicflagdontresize;
        }
        control = graphic;
    } else if (item.kind == kButton) {
        control = new KXButton;
    } else if (item.kind == kScrollbar) {
        control = new KXScrollbar;
    } else {
        control = new KXField;
    }
    control->id = id;
    control->owner = stack;
    control->rect = item.r;
    control->flags |= KXobjectflagvisible;
    // A button's name is its label, the same string that CairoControlAsCard centres on the face;
    // the other kinds get a name made from their id, such as "control 100".
    std::string name = item.kind == kButton ? item.lines[0] : "control " + std::to_string(id);
    if (!control->SetName(name.c_str()))
        Abort("name");
    stack->AddControl(control);
    return control;
}

// Places a control on a card by its id, so the control's id must be set first. The control itself
// belongs to the stack, which is how one graphic can appear on both cards without a second copy.
void ShowOnCard(KXCard *card, const KXControl *control)
{
    KXObjectRef *ref = new KXObjectRef;
    ref->SetOwner(card);
    ref->SetId(control->id);
    ref->AppendTo(&card->refs);
}

KXCard *MakeCard(KXStack *stack, uint32_t id)
{
    KXCard *card = new KXCard;
    card->id = id;
    card->owner = stack;
    card->rect = KXRectangle{0, 0, uint16_t(kWidth), uint16_t(kHeight)};
    card->AppendTo(&stack->cards);
    return card;
}

// Only adds to the current path; the caller fills or strokes it. The half pixel moves each point
// from a pixel's corner to its centre. The list must hold at least one point, since the first is
// read unconditionally.
void CairoPolygon(cairo_t *cr, const std::vector<KXPoint> &points, bool closed)
{
    cairo_move_to(cr, points[0].x + 0.5, points[0].y + 0.5);
    for (size_t i = 1; i < points.size(); i++)
        cairo_line_to(cr, points[i].x + 0.5, points[i].y + 0.5);
    if (closed)
        cairo_close_path(cr);
}

// Only the corners are given: cairo_arc joins the current point to the start of its arc with a
// straight line, which supplies the sides. The new sub-path keeps the first arc from being joined
// to an earlier point. The radius is not limited here, so it must be at most half of the width and
// of the height.
void CairoRoundRect(cairo_t *cr, double x, double y, double w, double h, double radius)
{
    const double pi = std::acos(-1.0);
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - radius, y + radius, radius, -pi / 2, 0);
    cairo_arc(cr, x + w - radius, y + h - radius, radius, 0, pi / 2);
    cairo_arc(cr, x + radius, y + h - radius, radius, pi / 2, pi);
    cairo_arc(cr, x + radius, y + radius, radius, pi, 3 * pi / 2);
    cairo_close_path(cr);
}

// A unit circle under a scaled matrix. The matrix is restored before the caller strokes, because
// the pen is shaped by the matrix in force at the stroke and would otherwise be stretched too.
// Width and height must not be zero, or the matrix cannot be inverted.
void CairoEllipse(cairo_t *cr, double x, double y, double w, double h)
{
    cairo_save(cr);
    cairo_translate(cr, x + w / 2, y + h / 2);
    cairo_scale(cr, w / 2, h / 2);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * std::acos(-1.0));
    cairo_restore(cr);
}

// The fill (all but a line) and the stroke of a graphic, and the arrow
// heads of a line.
void CairoGraphic(cairo_t *cr, const Item &item)
{
    const KXRectangle &r = item.r;
    // The pen is 2 wide and centred on the path, so a path set in by 1 puts the outer edge of a
    // rectangle's stroke exactly on the item's edge.
    double x = r.x + 1, y = r.y + 1, w = r.width - 2, h = r.height - 2;
    const double pi = std::acos(-1.0);
    cairo_new_path(cr);
    switch (item.style) {
    case KXgraphicstylerectangle: cairo_rectangle(cr, x, y, w, h); break;
    case KXgraphicstyleroundrect: CairoRoundRect(cr, x, y, w, h, 7.5); break;
    case KXgraphicstyleoval: CairoEllipse(cr, x, y, w, h); break;
    // A hexagon, matching the polySides of 6 in MakeControl, stretched to the item by separate
    // radii across and down. For an item at 2,2 of 60 by 49 the first corner is 60,26.5, which the
    // cast cuts to 60,26.
    case KXgraphicstyleregular: {
        std::vector<KXPoint> points;
        for (int i = 0; i < 6; i++)
            points.push_back(KXPoint{int16_t(x + w / 2 + std::cos(i * pi / 3) * (w / 2 - 1)),
                                     int16_t(y + h / 2 + std::sin(i * pi / 3) * (h / 2 - 1))});
        CairoPolygon(cr, points, true);
        break;
    }
    // Polygon, curve and line share this branch, and only the polygon is closed, so a curve's
    // stroke leaves the gap between its last and first points open.
    default: CairoPolygon(cr, ShapePoints(r, item.style), item.style == KXgraphicstylepolygon); break;
    }
    // Filling treats an open path as closed, so a curve is filled as well. The path is preserved
    // because the stroke below uses it again.
    if (item.style != KXgraphicstyleline) {
        cairo_set_source_rgb(cr, 240 / 255.0, 180 / 255.0, 60 / 255.0);
        cairo_fill_preserve(cr);
    }
    cairo_set_source_rgb(cr, 20 / 255.0, 40 / 255.0, 160 / 255.0);
    cairo_set_line_width(cr, 2);
    if (item.dashed) {
        const double dashes[2] = {4, 3};
        cairo_set_dash(cr, dashes, 2, 0);
    }
    cairo_stroke(cr);
    // The dash pattern is part of the context's state; without this reset the next solid graphic
    // would be dashed as well.
    cairo_set_dash(cr, nullptr, 0, 0);
    if (item.style == KXgraphicstyleline) {
        std::vector<KXPoint> ends = ShapePoints(r, item.style);
        for (int end = 0; end < 2; end++) {
            // The direction is taken from the other end towards this one, so each head points
            // outwards.
            const KXPoint &tip = ends[end], &from = ends[1 - end];
            // The engine's arrow length for line size 2 and arrow size 3.
            double theta = std::atan2(tip.y - from.y, tip.x - from.x), length = 7;
            // The apex lies 7 beyond the line's end and the two back corners lie 7 from it at 135
            // degrees to either side. That makes a head about 12 long and 10 wide, filled in the
            // stroke's colour, which is still the source.
            cairo_move_to(cr, tip.x + length * std::cos(theta), tip.y + length * std::sin(theta));
            cairo_line_to(cr, tip.x + length * std::cos(theta + 3 * pi / 4),
                          tip.y + length * std::sin(theta + 3 * pi / 4));
            cairo_line_to(cr, tip.x + length * std::cos(theta - 3 * pi / 4),
                          tip.y + length * std::sin(theta - 3 * pi / 4));
            cairo_close_path(cr);
            cairo_fill(cr);
        }
    }
}

// The position is the left end of the baseline, not the top of the text, and the font is whatever
// the context carries.
void CairoText(cairo_t *cr, double x, double y, const std::string &text)
{
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, text.c_str());
}

// A bevel two pixels wide inside the rectangle, as the card draws the
// default one: the top-left strips in one colour and the bottom-right
// strips in the other, each colour in one fill.
void CairoBevel(cairo_t *cr, const KXRectangle &r, double topLeft, double bottomRight)
{
    double x = r.x, y = r.y, w = r.width, h = r.height;
    cairo_set_source_rgb(cr, topLeft, topLeft, topLeft);
    // Each side strip starts one pixel below its top strip so that they do not overlap. For 60 by
    // 49 the outer pair is 60 wide and 48 high, the inner pair 58 and 46.
    for (int inset = 0; inset < 2; inset++) {
        cairo_rectangle(cr, x + inset, y + inset, w - 2 * inset, 1);
        cairo_rectangle(cr, x + inset, y + inset + 1, 1, h - 2 * inset - 1);
    }
    cairo_fill(cr);
    cairo_set_source_rgb(cr, bottomRight, bottomRight, bottomRight);
    // These strips start one pixel in and the right one stops above the bottom one, so the
    // top-right and bottom-left corner pixels keep the first colour.
    for (int inset = 0; inset < 2; inset++) {
        cairo_rectangle(cr, x + inset + 1, y + h - inset - 1, w - 2 * inset - 1, 1);
        cairo_rectangle(cr, x + w - inset - 1, y + inset + 1, 1, h - 2 * inset - 2);
    }
    cairo_fill(cr);
}

// The words of a field's text wrapped to the width, one line a string.
std::vector<std::string> WrapLines(cairo_t *cr, const std::vector<std::string> &paragraphs, double width)
{
    std::vector<std::string> lines;
    for (const std::string &paragraph : paragraphs) {
        std::string line;
        size_t start = 0;
        // The test includes the end of the string, so an empty paragraph passes once and still
        // yields one empty line. After the last word, start is one past the size and the loop
        // ends.
        while (start <= paragraph.size()) {
            size_t end = paragraph.find(' ', start);
            if (end == std::string::npos)
                end = paragraph.size();
            std::string word = paragraph.substr(start, end - start);
            std::string longer = line.empty() ? word : line + " " + word;
            cairo_text_extents_t extents;
            cairo_text_extents(cr, longer.c_str(), &extents);
            // A word that is too wide by itself stays whole on its own line: the break is made
            // only when the line already holds something.
            if (!line.empty() && extents.x_advance > width) {
                lines.push_back(line);
                line = word;
            } else {
                line = longer;
            }
            start = end + 1;
        }
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

// The list is built once and stays at the same addresses, which the cache of wrapped lines in
// CairoControlAsCard relies on, as its keys are item addresses.
const std::vector<Item> &Items()
{
    static const std::vector<Item> items = MakeItems();
    return items;
}

Fixture &Setup()
{
    static Fixture fixture = [] {
        // The heap as the engine's start-up sets it.
        KXMemorySetHeapPolicy();
        Fixture f;
        // The steps run from left to right and stop at the first that fails, before any engine
        // object is made; the message does not tell which one it was.
        if (!KXNameTableInitialize() || !KXNamesInitialize() || !KXErrorListsCreate() ||
            !KXResultVariablesCreate() || !KXDeletionPoolInitialize())
            Abort("runtime");
        KXServicesSetNoUserInterface(true);
        KXGfxLibraryInitialize();
        KXFontInitialize();
        KXfontloader = KXGdiFontLoad;
        KXdisplay = new KXDisplay;
        f.items = MakeItems();
        f.stack = new KXStack;
        f.stack->SetName("bench");
        f.stack->id = 1;
        f.stack->rect = KXRectangle{0, 0, uint16_t(kWidth), uint16_t(kHeight)};
        if (!f.stack->SetTextAttrsAll(kFont, kTextSize, 0) || !SetColor(f.stack, KXslotback, "255,255,255"))
            Abort("stack attributes");
        f.everything = MakeCard(f.stack, 2);
        f.graphicsOnly = MakeCard(f.stack, 3);
        // Control ids run from 100 to 399, clear of the stack's 1 and the cards' 2 and 3.
        uint32_t id = 100;
        // Kept in the same order as f.items, so the text step below can find a field's control by
        // its item's index.
        std::vector<KXControl *> controls;
        for (const Item &item : f.items) {
            KXControl *control = MakeControl(item, id++, f.stack);
            ShowOnCard(f.everything, control);
            if (item.kind == kGraphic)
                ShowOnCard(f.graphicsOnly, control);
            controls.push_back(control);
        }
        f.stack->currentCard = f.everything;
        KXdefaultstack = f.stack;
        f.everything->Open();
        f.graphicsOnly->Open();
        // The fields' text goes in once they are open on the card.
        for (size_t i = 0; i < f.items.size(); i++) {
            if (f.items[i].kind != kField)
                continue;
            std::string text;
            for (const std::string &line : f.items[i].lines)
                text += line + "\n";
            // The cast holds because MakeControl makes a KXField for this kind and the other kinds
            // were skipped above.
            if (!static_cast<KXField *>(controls[i])->SetText(0, KXStringRef(text.data(), uint32_t(text.size()))))
                Abort("field text");
        }
        return f;
    }();
    return fixture;
}

// Labels and field text are measured and drawn in the font already set on the context, so the
// caller chooses it. Source colour and line width are left changed afterwards.
void CairoControlAsCard(cairo_t *cr, const Item &item)
{
    const KXRectangle &r = item.r;
    switch (item.kind) {
    case kGraphic:
        CairoGraphic(cr, item);
        break;
    case kButton: {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_rectangle(cr, r.x, r.y, r.width, r.height);
        cairo_fill(cr);
        CairoBevel(cr, r, 1, 0);
        cairo_text_extents_t extents;
        cairo_text_extents(cr, item.lines[0].c_str(), &extents);
        cairo_set_source_rgb(cr, 0, 0, 0);
        // The left edge is rounded down to a whole pixel: a label 41 wide on a 60 wide button
        // starts 9 in, not 9.5.
        CairoText(cr, r.x + std::floor((r.width - extents.x_advance) / 2), r.y + 26, item.lines[0]);
        break;
    }
    case kScrollbar: {
        // The sunken frame, the stippled track and the two arrow buttons
        // (each a face, a triangle filled and outlined, and a raised
        // bevel), which this size of bar lays over the track.
        CairoBevel(cr, r, 0, 1);
        KXRectangle inner = {int16_t(r.x + 2), int16_t(r.y + 2), uint16_t(r.width - 4), uint16_t(r.height - 4)};
        static cairo_pattern_t *track = [] {
            // Static because Cairo reads this memory in place instead of copying it, and the
            // pattern lives on between calls. The stride of 8 is two pixels of four bytes.
            static uint32_t checker[4] = {0xFF808080u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFF808080u};
            cairo_surface_t *tile = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char *>(checker),
                                                                        CAIRO_FORMAT_ARGB32, 2, 2, 8);
            cairo_pattern_t *pattern = cairo_pattern_create_for_surface(tile);
            // The pattern holds its own reference to the surface, so only this one is given up.
            cairo_surface_destroy(tile);
            cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
            cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
            return pattern;
        }();
        cairo_set_source(cr, track);
        cairo_rectangle(cr, inner.x, inner.y, inner.width, inner.height);
        cairo_fill(cr);
        uint16_t size = inner.height;
        for (int side = 0; side < 2; side++) {
            // Buttons are as wide as the bar's inside is high. A 60 by 49 bar has an inside of 56
            // by 45, so the right button starts 11 after the left one and covers most of it; the
            // drawing order matters.
            KXRectangle square = {int16_t(side == 0 ? inner.x : inner.x + inner.width - size), inner.y, size, size};
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_rectangle(cr, square.x, square.y, size, size);
            cairo_fill(cr);
            // Whole-number arithmetic: a size of 45 gives a base of 20 and a height of 10, with
            // the triangle starting 16 across and 11 down in the square.
            int base = size / 2 - 2, height = base / 2 + (base & 1);
            double left = square.x + (size - height) / 2 - 1, top = square.y + (size - base) / 2 - 1;
            // The same box serves both sides; swapping tip and back mirrors the triangle, so each
            // points away from the middle of the bar.
            double tipX = side == 0 ? left : left + height, backX = side == 0 ? left + height : left;
            // The card draws controls' triangles at whole pixels.
            cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_move_to(cr, backX, top);
            cairo_line_to(cr, tipX, top + base / 2);
            cairo_line_to(cr, backX, top + base);
            cairo_close_path(cr);
            cairo_fill_preserve(cr);
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
            // Antialiasing stays with the context, so it is put back before the next shapes are
            // drawn.
            cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
            CairoBevel(cr, square, 1, 0);
        }
        break;
    }
    case kField: {
        // The wrapped lines, kept from one draw to the next as the card
        // keeps its fields' layouts.
        static std::map<const Item *, std::vector<std::string>> wrapped;
        // The key is the item's address, so pass items that stay in place and unchanged, as those
        // from Items or Setup do. The font set at the first draw of an item decides its line
        // breaks for good.
        auto found = wrapped.find(&item);
        if (found == wrapped.end())
            found = wrapped.emplace(&item, WrapLines(cr, item.lines, r.width - 16)).first;
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_rectangle(cr, r.x, r.y, r.width, r.height);
        cairo_fill(cr);
        CairoBevel(cr, r, 0, 1);
        cairo_save(cr);
        // The clip keeps text off the bevel. Save and restore enclose it because a clip can only
        // be narrowed, and later items would be cut by it.
        cairo_rectangle(cr, r.x + 2, r.y + 2, r.width - 4, r.height - 4);
        cairo_clip(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        // Stops at the first line whose offset reaches the height: at 49 high, five lines are
        // tried, the last at offset 48, and the clip removes what falls outside.
        for (size_t line = 0; line < found->second.size() && 12 * line < size_t(r.height); line++)
            CairoText(cr, r.x + 8, r.y + 13 + 12 * double(line), found->second[line]);
        cairo_restore(cr);
        break;
    }
    }
}

}  // namespace kxbench
