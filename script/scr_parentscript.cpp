/*
 * Keeps one shared entry for each pair of control id and stack name that objects name as their
 * behavior, in a hash table chained through the entries. Each object holds a use, linked into its
 * entry's list. When the behavior has a behavior of its own, further uses hang below it through
 * parentUse. A use is acquired first and bound to a control later. Binding builds the chain, and
 * the first variable access fills the use with its own copies of the behavior's script locals. An
 * entry lives as long as it has a use: releasing the last one takes it out of the table and frees
 * it.
 */
#include "script/scr_parentscript.h"

#include "objects/obj_object.h"
#include "script/scr_handler.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"

#include <cassert>
#include <cstring>
#include <new>

// Called by SetObject with each newly set control; while it is null the call is skipped.
void (*KXparentscriptstackmark)(KXObject *control) = nullptr;

namespace {

// Bucket counts must stay powers of two, because buckets are picked with hash & (count - 1).
// Doubling and halving from 1024 keeps that true.
const uint32_t kKXParentScriptMinimumBuckets = 1024;

// Buckets are null until the first insertion. The table links entries but does not own them; they
// are freed when their last use goes.
struct KXParentScriptTable {
    KXParentScript **buckets;
    uint32_t bucketCount;
    uint32_t entryCount;
};

KXParentScriptTable KXparentscripts = {nullptr, 0, 0};

// Behavior copies of script locals are read through the variable service.
KXVariable *KXParentScriptVariableGet(KXParentScriptUse *use, uint16_t index)
{
    return use->GetVariable(index);
}

// The initializer runs during static initialization, so the service is in place without an
// explicit setup call.
const bool KXparentscriptserviceinstalled = [] {
    KXvariableservices.parentScriptVariable = KXParentScriptVariableGet;
    return true;
}();

// Makes the bucket array on first need. The trailing parentheses zero it, which the chain walks
// rely on to find their end.
bool KXParentScriptTableEnsure()
{
    if (KXparentscripts.buckets != nullptr)
        return true;
    KXparentscripts.buckets = new (std::nothrow) KXParentScript *[kKXParentScriptMinimumBuckets]();
    if (KXparentscripts.buckets == nullptr)
        return false;
    KXparentscripts.bucketCount = kKXParentScriptMinimumBuckets;
    KXparentscripts.entryCount = 0;
    return true;
}

// Moves every entry into a bucket array of the new size. Entries that stay
// in their bucket keep their order; moved ones go on the head of their new
// bucket.
bool KXParentScriptTableResize(uint32_t newCount)
{
    // The new array is allocated before anything is touched, so a failure leaves the old table
    // whole and usable.
    KXParentScript **grown = new (std::nothrow) KXParentScript *[newCount]();
    if (grown == nullptr)
        return false;
    uint32_t oldCount = KXparentscripts.bucketCount;
    for (uint32_t b = 0; b < oldCount; b++) {
        // Keep the order of a chain that stays: collect it reversed, then
        // push it back.
        KXParentScript *entry = KXparentscripts.buckets[b];
        KXParentScript *staying = nullptr;
        KXParentScript **stayingTail = &staying;
        while (entry != nullptr) {
            KXParentScript *following = entry->next;
            // Growing from 1024 to 2048, an entry with hash 5 stays in bucket 5 and one with hash
            // 1029 moves from 5 to 1029. Shrinking back, bucket 1029 empties into bucket 5.
            uint32_t target = entry->hash & (newCount - 1);
            if (target == b) {
                entry->next = nullptr;
                *stayingTail = entry;
                stayingTail = &entry->next;
            } else {
                entry->next = grown[target];
                grown[target] = entry;
            }
            entry = following;
        }
        if (staying != nullptr) {
            // Moved entries pushed into this bucket earlier (from a lower
            // bucket when shrinking) stay after the entries that stayed.
            *stayingTail = grown[b];
            grown[b] = staying;
        }
    }
    delete[] KXparentscripts.buckets;
    KXparentscripts.buckets = grown;
    KXparentscripts.bucketCount = newCount;
    return true;
}

bool KXParentScriptInsert(KXParentScript *entry)
{
    if (!KXParentScriptTableEnsure())
        return false;
    // Growth comes at one entry per bucket: with 1024 entries in 1024 buckets, the next insertion
    // doubles the array first. The second test keeps the doubling from overflowing 32 bits.
    if (KXparentscripts.entryCount == KXparentscripts.bucketCount && KXparentscripts.bucketCount <= UINT32_MAX / 2) {
        // When the table cannot grow it keeps its size.
        (void)KXParentScriptTableResize(KXparentscripts.bucketCount * 2);
    }
    // The bucket is computed only now, since a resize above changes the mask.
    uint32_t b = entry->hash & (KXparentscripts.bucketCount - 1);
    entry->next = KXparentscripts.buckets[b];
    KXparentscripts.buckets[b] = entry;
    KXparentscripts.entryCount++;
    return true;
}

// The use comes back unlinked and without variable copies. The caller must link it before it can
// be released, since Release unlinks it from its entry.
KXParentScriptUse *KXParentScriptUseNew(KXParentScript *entry, KXObject *object)
{
    KXParentScriptUse *use = new (std::nothrow) KXParentScriptUse;
    if (use == nullptr)
        return nullptr;
    use->next = nullptr;
    use->previous = nullptr;
    use->parentUse = nullptr;
    use->entry = entry;
    use->usingObject = object;
    use->variableCount = 0;
    use->variableCopies = nullptr;
    return use;
}

// Links the use at the head of its entry's use list.
void KXParentScriptUseLink(KXParentScriptUse *use)
{
    KXParentScript *entry = use->entry;
    use->previous = nullptr;
    use->next = entry->firstUse;
    if (entry->firstUse != nullptr)
        entry->firstUse->previous = use;
    else
        entry->lastUse = use;
    entry->firstUse = use;
}

// Frees an entry that has no use left.
void KXParentScriptEntryFree(KXParentScript *entry)
{
    // Remove comes first because it needs the entry's hash and next link. The name reference
    // released below is the one Acquire retained.
    assert(entry->firstUse == nullptr);
    entry->Remove();
    if (entry->resolvedObject != nullptr)
        entry->resolvedObject->roleFlags &= uint8_t(~KXobjectroleparentscript);
    KXNameRelease(entry->stackName);
    delete entry;
}

// Walks every entry of the table; the visitor may not remove entries.
template <typename F> void KXParentScriptEachEntry(F visit)
{
    for (uint32_t b = 0; b < KXparentscripts.bucketCount; b++) {
        for (KXParentScript *entry = KXparentscripts.buckets[b]; entry != nullptr; entry = entry->next)
            visit(entry);
    }
}

// A variable named after the local with its initial value's text.
KXVariable *KXParentScriptVariableMake(const KXName *localName, const KXName *initialValue)
{
    KXVariable *variable;
    if (!KXVariableCreateWithName(const_cast<KXName *>(localName), &variable))
        return nullptr;
    // The text is copied: a recompile of the behavior releases the names
    // of its old initial values while copies made from them live on.
    if (initialValue != nullptr && !KXNameIsEmpty(initialValue) &&
        !variable->AssignText(KXNameGetStringRef(initialValue))) {
        delete variable;
        return nullptr;
    }
    return variable;
}

}  // namespace

uint32_t KXParentScriptHash(uint32_t controlId, const KXName *stackName)
{
    // The name enters the hash by its key's address, cut to 32 bits. The hash therefore holds only
    // while the program runs and must not be stored.
    uint32_t identity = uint32_t(reinterpret_cast<uintptr_t>(KXNameGetKey(stackName)));
    uint8_t bytes[8];
    for (int i = 0; i < 4; i++) {
        bytes[i] = uint8_t(controlId >> (8 * i));
        bytes[4 + i] = uint8_t(identity >> (8 * i));
    }
    uint32_t h = 0;
    for (uint8_t b : bytes) {
        // Bytes are added sign-extended: 0x41 adds 65, while 0xFF adds 0xFFFFFFFF, which in 32
        // bits subtracts 1.
        h += uint32_t(int32_t(int8_t(b)));
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    return h;
}

uint32_t KXParentScriptTableBucketCount()
{
    return KXparentscripts.bucketCount;
}

uint32_t KXParentScriptTableEntryCount()
{
    return KXparentscripts.entryCount;
}

// Deletes the bucket array only, not the entries, so it belongs after the last use is released. A
// later insertion starts a new table.
void KXParentScriptTableFree()
{
    delete[] KXparentscripts.buckets;
    KXparentscripts = {nullptr, 0, 0};
}

// ---- entries --------------------------------------------------------------------

void KXParentScript::Remove()
{
    if (KXparentscripts.buckets == nullptr)
        return;
    uint32_t b = hash & (KXparentscripts.bucketCount - 1);
    // Walking the links rather than the entries lets the head of the bucket and a later entry be
    // unlinked the same way.
    for (KXParentScript **link = &KXparentscripts.buckets[b]; *link != nullptr; link = &(*link)->next) {
        if (*link == this) {
            *link = next;
            next = nullptr;
            KXparentscripts.entryCount--;
            break;
        }
    }
    // The table halves once the load, counted in whole sixteenths, is 4 or less. With 2048
    // buckets, 639 entries give 4 and shrink it, while 640 give 5 and do not. The gap to the
    // growth point at a full load keeps it from resizing back and forth. The 64-bit product cannot
    // overflow, and a failed resize just leaves the table larger.
    if (KXparentscripts.bucketCount > kKXParentScriptMinimumBuckets &&
        uint64_t(KXparentscripts.entryCount) * 16 / KXparentscripts.bucketCount <= 4)
        (void)KXParentScriptTableResize(KXparentscripts.bucketCount / 2);
}

// Setting the same control again changes nothing, so blocked keeps its value; a different control,
// or null, resets it.
void KXParentScript::SetObject(KXObject *control)
{
    if (resolvedObject == control)
        return;
    resolvedObject = control;
    blocked = 0;
    if (control == nullptr)
        return;
    control->roleFlags |= KXobjectroleparentscript;
    if (KXparentscriptstackmark != nullptr)
        KXparentscriptstackmark(control);
}

// Goes on after a failure, so that one use whose chain is refused does not keep the others from
// being rebuilt.
bool KXParentScript::ResolveChains()
{
    bool all = true;
    for (KXParentScriptUse *use = firstUse; use != nullptr; use = use->next) {
        if (!use->ResolveChain())
            all = false;
    }
    return all;
}

// Breaks the tie to the control but keeps the entry and its uses, so a later SetObject can resolve
// them again. The variable copies go because they were made from that control's script.
void KXParentScript::ForgetObject()
{
    if (resolvedObject != nullptr)
        resolvedObject->roleFlags &= uint8_t(~KXobjectroleparentscript);
    resolvedObject = nullptr;
    for (KXParentScriptUse *use = firstUse; use != nullptr; use = use->next)
        use->DestroyVariables();
}

// ---- uses -------------------------------------------------------------------------

KXParentScriptUse *KXParentScriptUse::Acquire(KXObject *object, uint32_t controlId, KXName *stackName)
{
    uint32_t h = KXParentScriptHash(controlId, stackName);
    KXParentScript *entry = nullptr;
    if (KXparentscripts.buckets != nullptr) {
        for (KXParentScript *e = KXparentscripts.buckets[h & (KXparentscripts.bucketCount - 1)]; e != nullptr;
             e = e->next) {
            // The stored hash is compared first, so most other entries of the bucket are passed
            // over without comparing names.
            if (e->hash == h && e->controlId == controlId && KXNameIsEqualTo(e->stackName, stackName, true)) {
                entry = e;
                break;
            }
        }
    }
    bool made = false;
    if (entry == nullptr) {
        entry = new (std::nothrow) KXParentScript;
        if (entry == nullptr)
            return nullptr;
        entry->next = nullptr;
        entry->hash = h;
        entry->controlId = controlId;
        // The entry holds its own reference to the name for as long as it lives.
        entry->stackName = KXNameRetain(stackName);
        entry->resolvedObject = nullptr;
        entry->blocked = 0;
        entry->firstUse = entry->lastUse = nullptr;
        if (!KXParentScriptInsert(entry)) {
            KXNameRelease(entry->stackName);
            delete entry;
            return nullptr;
        }
        made = true;
    }
    KXParentScriptUse *use = KXParentScriptUseNew(entry, object);
    if (use == nullptr) {
        // An entry made just now has no use and would never be freed by a Release. One found in
        // the table has other uses and must stay.
        if (made)
            KXParentScriptEntryFree(entry);
        return nullptr;
    }
    KXParentScriptUseLink(use);
    return use;
}

// Repeats the chain level by level on the same entries for another object. Variable copies are not
// carried over, so the clone starts again from the behaviors' initial values. Null means out of
// memory, or that there was no use to clone.
KXParentScriptUse *KXParentScriptUse::Clone(KXParentScriptUse *use, KXObject *object)
{
    KXParentScriptUse *first = nullptr;
    KXParentScriptUse **link = &first;
    for (KXParentScriptUse *level = use; level != nullptr; level = level->parentUse) {
        KXParentScriptUse *copy = KXParentScriptUseNew(level->entry, object);
        if (copy == nullptr) {
            // Every level in the partial chain is already linked, so Release can undo it whole.
            if (first != nullptr)
                first->Release();
            return nullptr;
        }
        // Linked before it joins the chain, because a failure at the next level releases this one.
        KXParentScriptUseLink(copy);
        *link = copy;
        link = &copy->parentUse;
    }
    return first;
}

// Frees this use and every use below it, so the caller must drop its pointer. An entry left
// without uses is freed on the way.
void KXParentScriptUse::Release()
{
    // The chain is released level by level, without recursion.
    KXParentScriptUse *use = this;
    while (use != nullptr) {
        KXParentScript *e = use->entry;
        if (use->previous != nullptr)
            use->previous->next = use->next;
        else
            e->firstUse = use->next;
        if (use->next != nullptr)
            use->next->previous = use->previous;
        else
            e->lastUse = use->previous;
        if (e->firstUse == nullptr)
            KXParentScriptEntryFree(e);
        use->DestroyVariables();
        // Read before the delete, since the link to the next level lies in the use itself.
        KXParentScriptUse *below = use->parentUse;
        delete use;
        use = below;
    }
}

// Drops the chain below this use and builds it anew from the controls' present bindings. If an
// object uses A and A's control uses B, the object gets a second use, on B, below its use on A.
// The chain ends with true at a behavior that is unresolved or has none of its own.
bool KXParentScriptUse::ResolveChain()
{
    if (parentUse != nullptr) {
        parentUse->Release();
        parentUse = nullptr;
    }
    KXParentScriptUse *level = this;
    for (;;) {
        KXObject *control = level->entry->resolvedObject;
        if (control == nullptr || control->parentScript == nullptr)
            return true;
        KXParentScript *below = control->parentScript->entry;
        // The chain must not come back to the using object or to a
        // behavior already on it, or messages would walk it forever.
        bool loops = below->resolvedObject == usingObject || control == usingObject;
        // Both the entry and its control are compared, because two entries may have resolved to
        // the same control.
        for (KXParentScriptUse *u = this; u != nullptr && !loops; u = u->parentUse)
            loops = u->entry == below || u->entry->resolvedObject == below->resolvedObject;
        KXParentScriptUse *made = loops ? nullptr : KXParentScriptUseNew(below, usingObject);
        // A loop and a lack of memory end alike: all levels below the first are released, and only
        // the direct behavior remains.
        if (made == nullptr) {
            if (parentUse != nullptr) {
                parentUse->Release();
                parentUse = nullptr;
            }
            return false;
        }
        KXParentScriptUseLink(made);
        level->parentUse = made;
        level = made;
    }
}

// Makes the copies of all script locals at the first access, so uses that read none cost nothing.
// Null means that the behavior is unresolved or has no locals, that memory ran out, or that the
// index is out of range.
KXVariable *KXParentScriptUse::GetVariable(uint16_t index)
{
    if (variableCopies == nullptr) {
        KXObject *control = entry->resolvedObject;
        KXHandlerList *list = control != nullptr ? control->handlers : nullptr;
        if (list == nullptr || list->scriptLocalCount == 0)
            return nullptr;
        uint16_t count = list->scriptLocalCount;
        KXVariable **copies = new (std::nothrow) KXVariable *[count]();
        if (copies == nullptr)
            return nullptr;
        KXVariable *local = list->scriptLocals;
        // The copies follow the order of the behavior's list of locals, so that an index into that
        // list also picks the right copy.
        for (uint16_t i = 0; i < count && local != nullptr; i++, local = local->next) {
            copies[i] = KXParentScriptVariableMake(local->GetName(),
                                                   list->initialValues != nullptr ? list->initialValues[i] : nullptr);
            if (copies[i] == nullptr) {
                for (uint16_t j = 0; j < i; j++)
                    delete copies[j];
                delete[] copies;
                return nullptr;
            }
        }
        // Stored only when the set is complete; after a failure above, the next access tries again
        // from the start.
        variableCopies = copies;
        variableCount = count;
    }
    return index < variableCount ? variableCopies[index] : nullptr;
}

// Leaves the use as if its variables had never been read: the next GetVariable makes them again
// from the initial values. Without copies it does nothing.
void KXParentScriptUse::DestroyVariables()
{
    for (uint16_t i = 0; variableCopies != nullptr && i < variableCount; i++)
        delete variableCopies[i];
    delete[] variableCopies;
    variableCopies = nullptr;
    variableCount = 0;
}

// Carries the values of the copies over to a new list of locals. map gives the new index of each
// old local, or a negative number for one that is gone. With old locals a, b, c and new ones c, a,
// the map is 1, -1, 0: a moves to slot 1, b is deleted and c moves to slot 0.
bool KXParentScriptUse::RemapVariables(const int32_t *map, KXVariable *newLocals, KXName *const *initialValues,
                                       uint16_t newCount)
{
    // Copies not made yet need no remapping; the first access will make them from the list then in
    // force.
    if (variableCopies == nullptr)
        return true;
    KXVariable **copies = newCount != 0 ? new (std::nothrow) KXVariable *[newCount]() : nullptr;
    if (newCount != 0 && copies == nullptr) {
        DestroyVariables();
        return false;
    }
    for (uint16_t i = 0; i < variableCount; i++) {
        int32_t target = map != nullptr ? map[i] : -1;
        // When two old locals map to the same slot the first keeps it and the second is deleted.
        // With a newCount of 0 the range test fails first, so the null array is not read.
        if (target >= 0 && target < newCount && copies[target] == nullptr) {
            copies[target] = variableCopies[i];
        } else {
            delete variableCopies[i];
        }
    }
    delete[] variableCopies;
    variableCopies = copies;
    variableCount = newCount;
    bool complete = true;
    KXVariable *local = newLocals;
    for (uint16_t i = 0; i < newCount; i++, local = local != nullptr ? local->next : nullptr) {
        // Filled slots hold carried values and must not be overwritten; only locals new to the
        // script get a fresh copy.
        if (copies[i] != nullptr || local == nullptr)
            continue;
        copies[i] = KXParentScriptVariableMake(local->GetName(), initialValues != nullptr ? initialValues[i] : nullptr);
        if (copies[i] == nullptr)
            complete = false;
    }
    // A partly filled set is not kept, as GetVariable would take it for complete and never fill
    // the gaps.
    if (!complete)
        DestroyVariables();
    return complete;
}

// ---- functions of the object model -------------------------------------------------

bool KXParentScriptWouldLoop(KXObject *object, KXObject *behavior)
{
    // Walk the behavior's own chain as its bindings stand; a chain that
    // already loops (it can only have been refused) ends at the bound.
    const int kBound = 1 << 16;
    // If A's behavior is the object itself, binding the object to A reaches the object at the
    // second step and answers true. A null behavior answers false.
    KXObject *current = behavior;
    for (int n = 0; current != nullptr && n < kBound; n++) {
        if (current == object)
            return true;
        current = current->parentScript != nullptr ? current->parentScript->GetObject() : nullptr;
    }
    // Null means that the chain ended; anything else means that the bound was reached, which
    // counts as a loop.
    return current != nullptr;
}

// The object must already hold a use from Acquire. The control is set on the shared entry, so
// other uses of it see the change, but only this object's chain is rebuilt here.
bool KXParentScriptBind(KXObject *object, KXObject *behavior)
{
    KXParentScriptUse *use = object->parentScript;
    if (use == nullptr || behavior == nullptr)
        return false;
    // Tested before SetObject, so a refused binding leaves the entry as it was.
    if (KXParentScriptWouldLoop(object, behavior))
        return false;
    use->entry->SetObject(behavior);
    return use->ResolveChain();
}

// Runs once the object's handler list holds the new locals, because they are read from it. map
// must have oldCount elements.
void KXParentScriptRemapVariables(KXObject *object, const int32_t *map, uint16_t oldCount)
{
    KXParentScript *entry = KXParentScriptFindByObject(object);
    if (entry == nullptr)
        return;
    KXHandlerList *list = object->handlers;
    for (KXParentScriptUse *use = entry->firstUse; use != nullptr; use = use->next) {
        if (use->variableCopies == nullptr)
            continue;
        // A use whose copies do not number oldCount does not fit the map, which would be read out
        // of step or past its end. Its copies are dropped and made again at the next access.
        if (list == nullptr || use->variableCount != oldCount) {
            use->DestroyVariables();
            continue;
        }
        use->RemapVariables(map, list->scriptLocals, list->initialValues, list->scriptLocalCount);
    }
}

// For when the old values cannot be carried over: the uses start again from the initial values.
void KXParentScriptForgetVariables(KXObject *object)
{
    KXParentScript *entry = KXParentScriptFindByObject(object);
    if (entry == nullptr)
        return;
    for (KXParentScriptUse *use = entry->firstUse; use != nullptr; use = use->next)
        use->DestroyVariables();
}

// Walks the whole table, because entries are hashed by id and stack name and not by object. The
// entries stay linked, as the walk requires.
void KXParentScriptForgetObject(KXObject *object)
{
    KXParentScriptEachEntry([object](KXParentScript *entry) {
        if (entry->resolvedObject == object)
            entry->ForgetObject();
    });
}

// Must run while the resolved controls still exist, since each is asked for its stack.
void KXParentScriptForgetStack(KXStack *stack)
{
    KXParentScriptEachEntry([stack](KXParentScript *entry) {
        if (entry->resolvedObject != nullptr && entry->resolvedObject->GetStack() == stack)
            entry->ForgetObject();
    });
}

// Answers the first match in table order, at the cost of a walk over every entry. The object must
// not be null, or an unresolved entry would match.
KXParentScript *KXParentScriptFindByObject(KXObject *object)
{
    KXParentScript *found = nullptr;
    KXParentScriptEachEntry([object, &found](KXParentScript *entry) {
        if (found == nullptr && entry->resolvedObject == object)
            found = entry;
    });
    return found;
}
