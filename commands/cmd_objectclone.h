// The clone command, and the pieces that making objects shares with
// create and copy: copying a stack into a new main stack, naming a new
// object from an expression and handing its long id to "it".
#ifndef KX_COMMANDS_OBJECTCLONE_H
#define KX_COMMANDS_OBJECTCLONE_H

#include "script/scr_node.h"

#include <cstdint>

class KXCard;
class KXChunk;
class KXControl;
class KXObject;
class KXStack;

// Parse and execution errors of clone.
enum : uint16_t {
    KXerrorcloneobject = 48,
    KXerrorcloneas = 49,
    KXerrorclonename = 103,
    KXerrorclonenothing = 104,
    KXerrorclonecantmodify = 105,
    KXerrorclonenotfound = 106,
};

// The offset of a copy from the stack or control it was copied from.
const int16_t KXcloneoffset = 32;

// Makes the stack a main stack owned by the home stack.
void KXObjectMainStackAdd(KXStack *stack);
// A copy of the stack as a new main stack owned by the home stack, placed
// over the default stack a step right and down (a template stack with a
// position of its own keeps it), and sent "newStack". Null when the copy
// cannot be made.
KXStack *KXObjectStackClone(KXStack *source);
// Sets the object's name from the expression's value: false, with the
// error code added, when it does not evaluate; false too when the name is
// refused (after the property's own error).
bool KXObjectNameFromExpression(KXObject *object, KXExpression *name, KXWorkValue &w, uint16_t code,
                                uint16_t line, uint16_t column);
// A new card made from the card template after the current card of the
// default stack, showing its background groups; null when none is made.
KXObject *KXObjectCardMake();
// Copies the group onto the current card of a new stack; false when the
// copy cannot be made.
bool KXObjectGroupOntoStack(KXControl *group, KXStack *stack);
// A copy of the card with its controls in the stack (made the default
// stack meanwhile), inserted after its current card; null when none.
KXObject *KXObjectCardCopyInto(KXCard *card, KXStack *stack);
// A copy of the control at the same place on the card, group or current
// card of the stack; null when none.
KXObject *KXObjectControlCopyInto(KXControl *control, KXObject *into);
// Puts the object's long id into "it".
void KXObjectLongIdToIt(KXObject *object, KXVariableRef *it, KXWorkValue &w);

class KXClone : public KXStatement {
public:
    ~KXClone() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

    KXChunk *object = nullptr;
    KXExpression *name = nullptr;
    KXVariableRef *it = nullptr;
    bool visible = true;

private:
    // The copy of each kind of object; null when none was made (after
    // an error for those that add one).
    KXObject *CloneStack(KXStack *source, KXWorkValue &w, bool *failed);
    KXObject *CloneCard(KXObject *source, bool *failed);
    KXObject *CloneControl(KXObject *source, bool *failed);
};

#endif
