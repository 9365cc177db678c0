// The global properties of how stacks are shown and kept: the default
// stack and menu bars, the pointer's place on the screen, the window
// bounds and the backdrop, the selection and link colours, the screen's
// gamma, depth and pixel scale, the script editor's font, the icons and
// the status icon, and the settings stack files and exported images are
// written with.
#ifndef KX_COMMANDS_DISPLAYPROPS_H
#define KX_COMMANDS_DISPLAYPROPS_H

#include <cstdint>

class KXWorkValue;

// Execution errors of these properties.
enum : uint16_t {
    KXerrorpropertymouseloc = 350,       // no "x,y" for the pointer
    KXerrorpropertyboundingrect = 356,   // no four integers
    KXerrorpropertydefaultstack = 454,   // no such stack
    KXerrorpropertydefaultmenubar = 455, // no such group
    KXerrorpropertyicon = 561,
    KXerrorpropertypixelscale = 801,     // zero or less
    KXerrorpropertypixelscalefixed = 803,
    KXerrorpropertypixelscalingfixed = 804,
};

// As KXGlobalPropertyGet and KXGlobalPropertySet for these codes;
// KXglobalpropnothandled for every other code (and for the read-only
// ones when set).
int KXDisplayPropertyGet(uint32_t code, bool effective, KXWorkValue &w, uint16_t line, uint16_t column);
int KXDisplayPropertySet(uint32_t code, KXWorkValue &w, uint16_t line, uint16_t column);

#endif
