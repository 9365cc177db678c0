// Colours given as text: the named-colour table, the two 256-entry
// palettes, and the helpers through which objects and properties turn
// colour text into colour records and back. The parsing itself is the
// display's (KXDisplay::ParseColor and its companions, win_colors.cpp).
#ifndef KX_PLATFORM_WINDOWS_COLORS_H
#define KX_PLATFORM_WINDOWS_COLORS_H

#include "foundation/fnd_color.h"

#include <cstdint>

class KXWorkValue;
struct KXStringRef;

// One named colour: its name as colorNames lists it and 8-bit channels.
struct KXNamedColor {
    const char *name;
    uint8_t red;
    uint8_t green;
    uint8_t blue;
};

// The named colours sorted by name without regard to case.
extern const KXNamedColor KXnamedcolors[];
extern const uint16_t KXnamedcolorcount;

// The palette of a colour given as one number n (1 to 256): entry n - 1,
// as 0xRRGGBB.
uint32_t KXNumberPaletteColor(uint32_t index);
// The display's default palette, as 0xRRGGBB; black past 255.
uint32_t KXDefaultPaletteColor(uint32_t index);

// Execution error of colour text that is no colour.
enum : uint16_t { KXerrorcolorparse = 415 };

// Parses the value's text as a colour, resolves its pixel and replaces the
// kept name (*name, owned; the old one is freed). On failure adds error 415
// with the text and answers 0; 1 on success.
int KXColorParse(KXColor &color, char **name, KXWorkValue &value, uint16_t line, uint16_t column);
// The colour's name when it has one, else "r,g,b" of the channels' high
// bytes.
bool KXColorToText(KXWorkValue &value, const char *name, const KXColor &color);

// The sixteen custom colours of the colour dialog (colorDialogColors), one
// per line: "r,g,b" for a colour that is set, an empty line for one that
// is not.
void KXColorDialogGetCustomColors(KXWorkValue &value);
// Up to sixteen colours, one per line; a line that is no colour leaves its
// slot unset.
void KXColorDialogSetCustomColors(const KXStringRef &text);
// The sixteen slots themselves, 0xRRGGBB each, 0 for a slot not set.
const uint32_t *KXColorDialogCustomSlots();

#endif
