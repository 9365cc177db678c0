// The colour palette, which shows the default palette as a grid of cells
// to pick from, and the magnifier, the view of the magnify palette that
// the magnified image draws into: their data, construction, copying and
// stack-file records.
#ifndef KX_CONTROLS_PALETTE_H
#define KX_CONTROLS_PALETTE_H

#include "objects/obj_control.h"

#include <cstdint>

// The palette's border bit of the flags word.
enum : uint32_t { KXpaletteflagshowborder = 0x20 };
// The property the palette answers itself.
enum : uint32_t { KXpalettepropertyselectedcolor = 605 };
// Its error: the text is no colour.
enum : uint16_t { KXerrorpaletteselectedcolor = 109 };

class KXColorPalette : public KXControl {
public:
    KXColorPalette() : selectedPixel(0) {}
    // The selected colour is not copied.
    KXColorPalette(const KXColorPalette &source) : KXControl(source), selectedPixel(0) {}

    uint32_t GetType() const override { return KXobjecttypecolorpalette; }
    const char *GetTypeName() const override { return "colorPalette"; }
    int Save(KXStream *stream, uint32_t part, bool extended) override;
    int SaveExtended(KXObjectOutputStream &stream, uint32_t part) override { return SaveNoExtension(stream, part); }
    int Load(KXStream *stream, const char *version) override;
    int LoadExtended(KXObjectInputStream &stream, const char *version, uint32_t length) override
    {
        return LoadNoExtension(stream, version, length);
    }
    KXControl *Clone(bool attach, uint32_t mode, bool hidden) override;

    int GetProp(uint32_t part, uint32_t property, KXWorkValue &value, bool effective) override;
    int SetProp(uint32_t part, uint32_t property, KXWorkValue &value) override;

    // The cells of the grid for the screen's depth: 1 x 2 at depth 1, 2 x 2
    // at 2, 4 x 4 at 4, 8 x 8 at 6, else 16 x 16.
    static void GetGridSize(uint16_t depth, uint16_t *rows, uint16_t *columns);
    // The rectangle of the cell of a palette index within the palette's
    // rectangle shrunk by its border.
    KXRectangle GetCellRect(uint32_t index, uint16_t depth) const;
    // The palette index under a point of the whole rectangle.
    uint32_t GetCellAt(int16_t x, int16_t y, uint16_t depth) const;
    // The grid of cells, the selected colour's cell sunken, the border
    // (controls/ctl_palettedraw.cpp).
    void Draw(KXDrawContext *context, const KXRectangle &dirty, bool isolated, bool sprite) override;
    // Picks the default palette's entry of that index.
    void SelectIndex(uint32_t index);
    // The browse tool picks the cell under a press and sends "mouseDown"
    // and "mouseUp"; the pointer tool selects the palette
    // (controls/ctl_palettemouse.cpp).
    bool MouseMove(int16_t x, int16_t y) override;
    bool MouseDown(uint16_t button) override;
    bool MouseUp(uint16_t button) override;
    // 0xFF000000 | red << 16 | green << 8 | blue; 0 when none is picked.
    uint32_t selectedPixel;
};

class KXMagnifier : public KXControl {
public:
    KXMagnifier() : cursorSet(0) {}
    KXMagnifier(const KXMagnifier &source) : KXControl(source), cursorSet(0) {}
    ~KXMagnifier() override;

    // The magnifier keeps the control base's type name.
    uint32_t GetType() const override { return KXobjecttypemagnifier; }
    int Save(KXStream *stream, uint32_t part, bool extended) override;
    int SaveExtended(KXObjectOutputStream &stream, uint32_t part) override { return SaveNoExtension(stream, part); }
    int Load(KXStream *stream, const char *version) override;
    int LoadExtended(KXObjectInputStream &stream, const char *version, uint32_t length) override
    {
        return LoadNoExtension(stream, version, length);
    }
    void Open() override;
    void Close() override;
    bool FocusNext(bool = false) override { return false; }
    bool FocusPrevious(bool = false) override { return false; }
    void MouseLeave() override { cursorSet = 0; }
    // The pointer goes to the magnified image (controls/ctl_magnifiermouse.cpp);
    // nothing is handled without one.
    bool MouseMove(int16_t x, int16_t y) override;
    bool MouseDown(uint16_t button) override;
    bool MouseUp(uint16_t button) override;
    bool DoubleDown(uint16_t button) override;
    bool DoubleUp(uint16_t button) override;
    KXControl *Clone(bool attach, uint32_t mode, bool hidden) override;
    // The magnified image draws its enlarged view; without one nothing is
    // drawn (controls/ctl_palettedraw.cpp).
    void Draw(KXDrawContext *context, const KXRectangle &dirty, bool isolated, bool sprite) override;

    // Whether the stack cursor was set to the magnified image's tool cursor
    // since the mouse entered.
    uint16_t cursorSet;
};

// The open magnifier, or null.
extern KXMagnifier *KXmagnifiercontrol;

#endif
