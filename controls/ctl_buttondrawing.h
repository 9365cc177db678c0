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

// A coordinate brought into the 16-bit range.
inline int16_t KXButtonCoordinate(int32_t v)
{
    return int16_t(std::max<int32_t>(-32768, std::min<int32_t>(32767, v)));
}

// A rectangle from 32-bit arithmetic: the origin brought into range, a
// negative size taken as 0.
// A size brought into 0..65535.
inline uint16_t KXButtonSize(int32_t v)
{
    return uint16_t(std::max<int32_t>(0, std::min<int32_t>(v, 65535)));
}

inline KXRectangle KXButtonRect(int32_t x, int32_t y, int32_t w, int32_t h)
{
    return KXRectangle{KXButtonCoordinate(x), KXButtonCoordinate(y), uint16_t(std::max<int32_t>(0, std::min(w, 65535))),
                       uint16_t(std::max<int32_t>(0, std::min(h, 65535)))};
}

inline KXPoint KXButtonPoint(int32_t x, int32_t y)
{
    return KXPoint{KXButtonCoordinate(x), KXButtonCoordinate(y)};
}

// The built-in radio image of the Macintosh look (off or on, pressed or
// not); null while the built-in images are not made
// (controls/ctl_buttonicon.cpp).
KXImage *KXButtonBuiltinRadioIcon(bool on, bool pressed);


#endif
