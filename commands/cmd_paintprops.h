// The tool in use and the settings the paint and drawing tools start from,
// among the global properties: brush, eraser and spray shapes, the pen and
// brush colours and patterns, the line size, the grid, polygon and arc
// settings and the dash list. Several are also properties of an object
// ("of" an object); without one they are these settings.
#ifndef KX_COMMANDS_PAINTPROPS_H
#define KX_COMMANDS_PAINTPROPS_H

#include <cstdint>

class KXWorkValue;

// Execution errors of the paint settings.
enum : uint16_t {
    KXerrorpaintdashes = 233,
    KXerrorpaintarcangle = 413,
    KXerrorpaintgridsize = 423,
    KXerrorpaintlinesize = 425,
    KXerrorpaintmultispace = 427,
    KXerrorpaintpolysides = 428,
    KXerrorpaintroundradius = 433,
    KXerrorpaintslices = 434,
    KXerrorpaintstartangle = 435,
    KXerrorpaintshape = 444,
    KXerrorpaintshapeimage = 445,
    KXerrorpaintbrushpattern = 446,
    KXerrorpaintbrushpatternimage = 447,
    KXerrorpaintpenpattern = 458,
    KXerrorpaintpenpatternimage = 459,
};

// As KXGlobalPropertyGet and KXGlobalPropertySet for the tool and paint
// codes; KXglobalpropnothandled for every other code.
int KXPaintPropertyGet(uint32_t code, KXWorkValue &w, uint16_t line, uint16_t column);
int KXPaintPropertySet(uint32_t code, KXWorkValue &w, uint16_t line, uint16_t column);

struct KXPattern;

// The settings the paint tools draw with, read when a tool acts. Shapes
// are stored numbers: below 136 a built-in shape (100 + its number), else
// an image id. The dash lengths stay valid until the dashes are set again;
// the brush and pen patterns (none when a colour paints) until those
// patterns are set again.
struct KXPaintToolSettings {
    uint32_t brush;
    uint32_t eraser;
    uint32_t spray;
    uint16_t lineSize;
    bool filled;
    bool roundEnds;
    uint16_t slices;
    uint16_t polySides;
    uint16_t startAngle;
    uint16_t arcAngle;
    uint16_t roundRadius;
    const uint8_t *dashes;
    uint32_t dashCount;
    KXPattern *brushPattern;
    KXPattern *penPattern;
};
void KXPaintToolSettingsGet(KXPaintToolSettings *settings);

// Puts the paint settings back as "reset paint" leaves them: brush shape 8,
// spray 31, eraser 2, centered, grid and multiple off, grid size 8,
// multiple spacing 1, 16 slices, the line, polygon and arc settings at
// their start values, no patterns, a black pen and a white brush.
void KXPaintSettingsReset();

#endif
