// undo, redo, revert, define and undefine: the small commands beside the
// object commands.
#ifndef KX_COMMANDS_OBJECTUNDO_H
#define KX_COMMANDS_OBJECTUNDO_H

#include "script/scr_node.h"

#include <cstdint>

class KXChunk;

// Parse errors of define and undefine.
enum : uint16_t {
    KXerrordefineobject = 75,
    KXerrordefineword = 76,
    KXerrorrevertfirststack = 512,
};

// Undoes the entries of the engine's undo list (moves and deletions of
// selected objects, text edits); a second undo redoes them.
class KXUndo : public KXStatement {
public:
    int Exec(KXWorkValue &w) override;
};

// Parses and does nothing.
class KXRedo : public KXStatement {
public:
    int Exec(KXWorkValue &w) override;
};

// Reads the top stack's main stack again from its file and shows it as the
// top stack was shown; the first main stack cannot be reverted.
class KXRevert : public KXStatement {
public:
    int Exec(KXWorkValue &w) override;
};

// "define" or "undefine" a word of an object: parsed, and nothing done.
class KXDefine : public KXStatement {
public:
    explicit KXDefine(bool define) : define(define) {}
    ~KXDefine() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

    KXChunk *object = nullptr;
    bool define;
};

#endif
