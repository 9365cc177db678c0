// The screens as scripts see them: their rectangles (whole, or the part
// the task bars leave), the first one's centre, and the display's depth,
// colour count, visual class, name and vendor.
#ifndef KX_COMMANDS_FNSCREEN_H
#define KX_COMMANDS_FNSCREEN_H

class KXWorkValue;

// "left,top,right,bottom" of the first screen, or one such line per screen
// when plural; of the working areas when working; the effective flag
// chooses the kind of monitor records asked of the display. False only
// when memory runs out.
bool KXScreenRectsGet(KXWorkValue &w, bool plural, bool working, bool effective);

#endif
