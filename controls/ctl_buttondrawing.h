// What the button's drawing files share: the look codes, the fixed sizes
// of the decorations, rectangles and coordinates brought into the 16-bit
// range, and the control-base helpers the drawing calls.
#ifndef KX_CONTROLS_BUTTONDRAWING_H
#define KX_CONTROLS_BUTTONDRAWING_H

#include "foundation/fnd_geometry.h"

#include <algorithm>
#include <cstdint>

class KXButton;
class KXControl;
class KXDrawContext;
class KXImage;

// The side of a check box and the width of the Motif option indicator.
const int32_t KXbuttonchoicebox = 13;
const int32_t KXbuttonoptionindicator = 12;
// Menu-item roles of a button in a built menu.
enum : uint8_t { KXbuttonroleitem = 1, KXbuttonroleseparator = 2 };

// The built-in radio image of the Macintosh look (off or on, pressed or
// not); null while the built-in images are not made
// (controls/ctl_buttonicon.cpp).
KXImage *KXButtonBuiltinRadioIcon(bool on, bool pressed);

#endif
