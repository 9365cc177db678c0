// The stored pictures of the built-in radio-button images: off, off and
// pressed, on, on and pressed.
#ifndef KX_CONTROLS_BUTTONRADIOICONS_H
#define KX_CONTROLS_BUTTONRADIOICONS_H

#include <cstdint>

struct KXRadioIconData {
    const uint8_t *bytes;
    uint32_t size;
};

extern const KXRadioIconData KXradioicondata[4];

#endif
