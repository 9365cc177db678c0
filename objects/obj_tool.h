// The tool in use: its number, the one before it, and choosing a tool by
// number or by name (the tool command and property).
#ifndef KX_OBJECTS_TOOL_H
#define KX_OBJECTS_TOOL_H

#include "foundation/fnd_objectnames.h"

#include <cstdint>

class KXObject;
class KXWorkValue;

// Tool numbers, in the order of the tool names (KXToolNameGet). The button,
// field, graphic, image, scrollbar and player tools make controls by
// dragging them out; curve, line, oval, polygon, rectangle, regular
// polygon and rounded rectangle paint shapes.
enum KXTool : uint16_t {
    KXtoolundefined = 0,
    KXtoolbrowse = 1,
    KXtoolbrush = 2,
    KXtoolbucket = 3,
    KXtoolbutton = 4,
    KXtoolcurve = 5,
    KXtooldropper = 6,
    KXtooleraser = 7,
    KXtoolfield = 8,
    KXtoolgraphic = 9,
    KXtoolhelp = 10,
    KXtoolimage = 11,
    KXtoollasso = 12,
    KXtoolline = 13,
    KXtooloval = 14,
    KXtoolpencil = 15,
    KXtoolpointer = 16,
    KXtoolpolygon = 17,
    KXtoolrectangle = 18,
    KXtoolregularpolygon = 19,
    KXtoolroundrectangle = 20,
    KXtoolscrollbar = 21,
    KXtoolplayer = 22,
    KXtoolbrowser = 23,
    KXtoolselect = 24,
    KXtoolspray = 25,
    KXtooltext = 26,
};
static_assert(KXtooltext + 1 == KXtoolcount, "a name for every tool");
// Whether the tool makes controls by dragging them out.
bool KXToolMakesControls(uint16_t tool);
// Whether the tool paints a shape (curve, line, oval, polygon, rectangle,
// regular polygon or rounded rectangle).
bool KXToolPaintsShape(uint16_t tool);

// Execution error of a text that names no tool.
enum : uint16_t { KXerrortoolname = 61 };

extern uint32_t KXcurrenttool;
extern uint32_t KXprevioustool;

// Makes a tool current: by number when tool is not 0 (its name goes into
// the value), else by the name in the value. The script's object gets
// "newTool" with the name when the tool changed. 1 done; 0 after error 61
// with the value's text.
int KXToolSet(KXWorkValue &value, uint32_t tool, uint16_t line, uint16_t column, KXObject *scriptObject);

#endif
