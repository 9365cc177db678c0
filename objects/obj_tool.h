// The tool in use: its number, the one before it, and choosing a tool by
// number or by name (the tool command and property).
#ifndef KX_OBJECTS_TOOL_H
#define KX_OBJECTS_TOOL_H

#include <cstdint>

class KXObject;
class KXWorkValue;

// Tool numbers.
enum : uint16_t {
    KXtoolundefined = 0,
    KXtoolbrowse = 1,
    KXtoolbrush = 2,
    KXtoolbucket = 3,
    KXtoolbutton = 4,
    KXtooldropper = 6,
    KXtooleraser = 7,
    KXtoolhelp = 10,
    KXtoolpencil = 15,
    KXtoolpointer = 16,
    KXtoolbrowser = 23,
    KXtoolselect = 24,
    KXtoolspray = 25,
    KXtooltext = 26,
};
// The tools that make controls by dragging them out.
enum : uint16_t {
    KXtoolfield = 8,
    KXtoolgraphic = 9,
    KXtoolimage = 11,
    KXtoolscrollbar = 21,
    KXtoolplayer = 22,
};
bool KXToolMakesControls(uint16_t tool);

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
