// The behavior table: one entry per distinct reference (control id, stack
// name) that objects name as their parent script, and one use per object
// that names it. A use keeps that object's own copies of the behavior's
// script locals, and a link to the use of the behavior's own behavior, so
// that behaviors chain. A chain never returns to an object already on it:
// resolving a chain that would loops is refused.
#ifndef KX_SCRIPT_PARENTSCRIPT_H
#define KX_SCRIPT_PARENTSCRIPT_H

#include "foundation/fnd_names.h"

#include <cstdint>

class KXObject;
class KXStack;
class KXVariable;
class KXParentScriptUse;

class KXParentScript {
public:
    uint32_t GetObjectId() const { return controlId; }
    KXName *GetStackName() const { return stackName; }
    KXObject *GetObject() const { return resolvedObject; }
    bool GetBlocked() const { return blocked != 0; }
    void SetBlocked(bool flag) { blocked = flag ? 1 : 0; }
    // Binds the entry to the control found for it: flags the control as a
    // behavior and tells its stack (see KXparentscriptstackmark).
    void SetObject(KXObject *control);
    // Resolves the chain of every use again (the control's own behavior
    // changed); false when one could not be resolved.
    bool ResolveChains();
    // Forgets the resolved control and frees every use's copies.
    void ForgetObject();
    // Takes the entry out of the table, shrinking it when it is sparse.
    void Remove();

    KXParentScript *next;
    uint32_t hash;
    uint32_t controlId;
    KXName *stackName;
    KXObject *resolvedObject;
    uint8_t blocked;
    KXParentScriptUse *firstUse;
    KXParentScriptUse *lastUse;
};

class KXParentScriptUse {
public:
    // The use of the entry (control id, stack name) for the object; the
    // entry is found (stack names compared ignoring case) or made. Null
    // when memory runs out.
    static KXParentScriptUse *Acquire(KXObject *object, uint32_t controlId, KXName *stackName);
    // A use of the same entry for another object, with a copy of the whole
    // chain and no variable copies; null when memory runs out.
    static KXParentScriptUse *Clone(KXParentScriptUse *use, KXObject *object);
    // Unlinks and frees the use and its chain; the entry goes when this was
    // its last use.
    void Release();

    KXParentScript *GetParentScript() const { return entry; }
    KXParentScriptUse *GetParentUse() const { return parentUse; }
    KXObject *GetUsingObject() const { return usingObject; }
    // The use's behavior object, or null while the entry is unresolved.
    KXObject *GetObject() const { return entry->resolvedObject; }

    // Makes the chain below this use again from the resolved controls' own
    // behaviors. False when memory runs out or when the chain would come
    // back to an object already on it; the use then has no chain below it.
    bool ResolveChain();

    // This use's copy of the behavior's script local at the index; all
    // copies are made on the first access. Null for an index past them or
    // while the entry is unresolved or the behavior has no compiled script.
    KXVariable *GetVariable(uint16_t index);
    uint16_t GetVariableCount() const { return variableCount; }
    void DestroyVariables();
    // After the behavior was compiled again: copy i moves to map[i] (or is
    // freed when that is -1); new indexes left empty get a variable with
    // the new local's name and initial value (null: undefined). Nothing
    // happens for a use that has no copies yet.
    bool RemapVariables(const int32_t *map, KXVariable *newLocals, KXName *const *initialValues, uint16_t newCount);

    KXParentScriptUse *next;
    KXParentScriptUse *previous;
    KXParentScriptUse *parentUse;
    KXParentScript *entry;
    KXObject *usingObject;
    uint16_t variableCount;
    KXVariable **variableCopies;
};

// Whether making `behavior` the behavior of `object` would loop: the
// behavior is the object itself or the object lies on the behavior's chain.
bool KXParentScriptWouldLoop(KXObject *object, KXObject *behavior);
// Binds the object's use to the behavior object and resolves its chain;
// false (the use left unbound) when that would loop or memory runs out.
bool KXParentScriptBind(KXObject *object, KXObject *behavior);

// Called after a behavior object's script was compiled again. With a map
// (old index to new index or -1, `oldCount` entries) every use that has
// copies keeps the values that map over; without one the copies are freed.
void KXParentScriptRemapVariables(KXObject *object, const int32_t *map, uint16_t oldCount);
void KXParentScriptForgetVariables(KXObject *object);
// The object (a behavior control) goes away: its entry forgets it.
void KXParentScriptForgetObject(KXObject *object);
// The stack closes or goes away: every entry resolved to an object of it
// forgets that object.
void KXParentScriptForgetStack(KXStack *stack);
KXParentScript *KXParentScriptFindByObject(KXObject *object);
// Frees the table at shutdown (every use must be gone).
void KXParentScriptTableFree();

uint32_t KXParentScriptHash(uint32_t controlId, const KXName *stackName);
uint32_t KXParentScriptTableBucketCount();
uint32_t KXParentScriptTableEntryCount();

// Set by the stack class: marks the stack of a control that became a
// behavior (and its main stack) as holding behaviors. Null: nothing marked.
extern void (*KXparentscriptstackmark)(KXObject *control);

#endif
