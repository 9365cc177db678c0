// The lines a field's text was last drawn from, kept from one draw to the
// next: a card drawn again lays out none of its fields whose text, styles
// and geometry are as they were.
//
// The lines are kept with a key: a flat record of everything the layout
// reads, read afresh at every draw and compared with the record of the
// draw that laid the lines out. It holds the view asked for, the field's
// text origin, wrap width, margins, scroll, flags, first indent, tab stops,
// fixed line height and textAlign in force, the font, size and style its
// text takes where it sets none (its own or its owners'), the field's own
// font, how many times the fonts were reloaded, and each displayed
// paragraph: its place in the ring, its bytes, its attribute record and
// its runs' ranges, flags and font attributes. A field whose text shows
// images (whose sizes live in other objects) or whose key grows past a
// bound is laid out afresh at every draw.
#ifndef KX_TEXT_LAYOUT_KEPTLINES_H
#define KX_TEXT_LAYOUT_KEPTLINES_H

#include <cstdint>
#include <memory>
#include <vector>

class KXField;
class KXFieldLines;

class KXKeptFieldLines {
public:
    KXKeptFieldLines();
    ~KXKeptFieldLines();
    KXKeptFieldLines(const KXKeptFieldLines &) = delete;
    KXKeptFieldLines &operator=(const KXKeptFieldLines &) = delete;

    // The field's text laid out for the view [top, bottom) as
    // KXFieldLines::BuildView lays it out: the lines kept from the last
    // call when its key reads the same, else laid out now (and kept when
    // the key may be). Null for a closed field.
    KXFieldLines *View(KXField *field, int32_t top, int32_t bottom);
    // How many calls were answered with the lines kept (for tests).
    uint32_t GetHitCount() const { return hits; }

private:
    // Fills the key of the field's layout for the view; false when the
    // layout reads more than a key holds.
    static bool ReadKey(KXField *field, int32_t top, int32_t bottom, std::vector<uint32_t> &key);

    std::unique_ptr<KXFieldLines> lines;
    // The key the lines were laid out with; empty when they may not be
    // used again.
    std::vector<uint32_t> key;
    // The key read at the current call, kept to spare its allocation.
    std::vector<uint32_t> scratch;
    uint32_t hits = 0;
};

#endif
