// The window-mode commands: toplevel, modeless, palette, modal, sheet,
// drawer, pulldown, popup and option open a stack in their window mode;
// popup also pops up the menu of a button.
#ifndef KX_COMMANDS_WINDOW_H
#define KX_COMMANDS_WINDOW_H

#include "script/scr_node.h"

#include <cstdint>
#include <string>

class KXChunk;
class KXObject;
class KXStack;

// Errors.
enum : uint16_t {
    KXerrorsubwindowparse = 407,
    KXerrorsubwindowvalue = 582,
    KXerrorsubwindowbutton = 583,
};

// The stack scripts open others against: the default stack, or the top
// stack when the default stack is not open.
KXStack *KXSubwindowReference();
// The stack a name names, looked for from the running object's stack.
KXStack *KXSubwindowFindStack(KXWorkValue &w, const std::string &text);

class KXSubwindow : public KXStatement {
public:
    explicit KXSubwindow(uint32_t mode) : mode(mode) {}
    ~KXSubwindow() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

    KXChunk *object = nullptr;          // the stack (or, for popup, a button)
    KXExpression *position = nullptr;   // "at"
    KXExpression *parent = nullptr;     // "in window"
    KXExpression *alignment = nullptr;  // "aligned to"
    bool thisWindow = false;            // "in this window"
    uint32_t mode;

private:
    int Fail(uint16_t code);
    int ParseIn(KXTokenizer &t);
    int PopUpButton(KXWorkValue &w, KXObject *button);
    // The sheet's or drawer's parent stack; null with *status set when it
    // must fail, null with status done for none.
    KXStack *FindParent(KXWorkValue &w, KXStack *stack, int *status);
    int OpenAttached(KXWorkValue &w, KXStack *stack);
    int OpenAsMenu(KXWorkValue &w, KXStack *stack);
};

#endif
