// The card both drawing benchmarks draw: 300 controls in a grid of 20 by
// 15 cells, built once through the engine, and the same controls drawn
// with plain Cairo as the reference draws them.
#ifndef KX_BENCH_CARDGRID_H
#define KX_BENCH_CARDGRID_H

#include "foundation/fnd_geometry.h"

#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

class KXCard;
class KXStack;

namespace kxbench {

const int kWidth = 1280, kHeight = 800, kColumns = 20, kRows = 15;
const int kCellWidth = kWidth / kColumns, kCellHeight = kHeight / kRows;
const char *const kFont = "DejaVu Sans";
const int kTextSize = 9, kFieldLines = 4;

enum Kind { kGraphic, kButton, kScrollbar, kField };

// One control of the grid as both drawings see it.
struct Item {
    Kind kind;
    uint8_t style;  // of a graphic
    KXRectangle r;
    bool dashed;
    std::vector<std::string> lines;  // a button's label or a field's text
};

struct Fixture {
    std::vector<Item> items;
    KXStack *stack = nullptr;
    KXCard *everything = nullptr;
    KXCard *graphicsOnly = nullptr;
};

// The grid's card and its items, built on the first call.
Fixture &Setup();
// The items alone, without the engine (for the plain Cairo side).
const std::vector<Item> &Items();

// Draws one item with plain Cairo as the card draws it: the same bevels,
// scrollbar arrow, label and wrapped field lines, each colour of a bevel
// in one fill. The fields' lines are wrapped once, on the first call.
void CairoControlAsCard(cairo_t *cr, const Item &item);

}  // namespace kxbench

#endif
