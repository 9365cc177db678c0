// Commands that press keys and move the keyboard focus as a user would:
// type and focus.
#ifndef KX_COMMANDS_INPUT_H
#define KX_COMMANDS_INPUT_H

#include "script/scr_node.h"

#include <cstdint>

class KXChunk;

// Parse and execution errors of type and focus.
enum : uint16_t {
    KXerrortypetext = 429,
    KXerrortypeinterrupted = 604,
    KXerrortypeeval = 605,
    KXerrorfocusobject = 136,
    KXerrorfocusnotcontrol = 213,
};

// Types the text into the default stack one byte at a time, each a key
// press and release with the modifier keys given, typingRate milliseconds
// apart.
class KXType : public KXStatement {
public:
    ~KXType() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

    KXExpression *text = nullptr;
    uint16_t modifiers = 0;
};

// Gives the keyboard focus to a control that takes it, or takes it from
// the active stack's card ("focus on nothing").
class KXFocus : public KXStatement {
public:
    ~KXFocus() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

    KXChunk *object = nullptr;
};

#endif
