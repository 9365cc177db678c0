/*
 * Implements the base that stacks, cards, groups and controls build on: lifetime, opening, names,
 * flags, ids and lookups along the owner chain. Many virtual operations are plain defaults that do
 * nothing or answer false, for derived classes to replace. Open and Close are counted, and only
 * the first and the last do the real work. Long names, the stack and visibility are found by
 * climbing the owner links. On destruction the object is closed, then detached from the runtime's
 * global references, and then its own data is freed.
 */
#include "objects/obj_object.h"
#include "objects/obj_card.h"
#include "objects/obj_control.h"
#include "objects/obj_stack.h"
#include "objects/obj_group.h"

#include "objects/obj_deletion.h"
#include "objects/obj_message.h"
#include "objects/obj_propset.h"
#include "objects/obj_mousestate.h"
#include "objects/obj_record.h"
#include "objects/obj_selection.h"
#include "objects/obj_undo.h"
#include "objects/obj_visitor.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_names.h"
#include "platform/windows/win_display.h"
#include "script/scr_debug.h"
#include "script/scr_errorlist.h"
#include "script/scr_messagebox.h"
#include "script/scr_handler.h"
#include "script/scr_node.h"
#include "script/scr_parentscript.h"
#include "script/scr_workvalue.h"
#include "services/svc_result.h"
#include "services/svc_socket.h"

#include <cassert>
#include <cstdio>
#include <cstring>
#include <new>

// Set to 1 by MarkChanged when a tracked object changes.
uint8_t KXobjectschanged = 0;
// When nonzero, the last Close drops the compiled handlers if none of them is running.
uint8_t KXfreescriptsonclose = 0;
// When nonzero, FocusNext also accepts objects whose visible flag is off.
uint8_t KXshowinvisibles = 0;

// Reports a base operation whose work another component supplies and that
// cannot be done until it does.
static void KXObjectReportMissing(const char *what, const KXObject *object)
{
    fprintf(stderr, "Object: ERROR %s not available for %s\n", what, KXNameGetCString(object->GetName()));
}

// ---- construction ---------------------------------------------------------------

KXObject::KXObject()
    : id(0), owner(nullptr), name(nullptr), flags(KXobjectflagsdefault), rect{0, 0, 0, 0}, colors(nullptr),
      colorNames(nullptr), patterns(nullptr), script(nullptr), handlers(nullptr), propertySets(nullptr), state(0),
      textHeight(0), colorMask(0), colorCount(0), patternCount(0), altId(0), scriptFlags(0), handlerDepth(0),
      borderWidth(2), shadowOffset(4), ink(3), extraFlags(0), blendLevel(100), fontFlags(0), changeFlags(0),
      roleFlags(0), toolTip(nullptr), parentScript(nullptr), handle(nullptr), openCount(0), font(nullptr),
      textAttrs(nullptr), deletionPool(nullptr)
{
    // The shared empty name must exist before the first object is made. From here until the
    // destructor, name holds a reference of its own, and the setters swap one name for another.
    assert(KXNameEmpty() != nullptr);
    name = KXNameRetain(KXNameEmpty());
    KXDeletionPoolRegister(this);
}

// The copy starts closed, unselected and with id 0, so its first Open gets it a new id. Handlers,
// font and handle are not taken over, and changeFlags is 0 because the copy is in no id hash. A
// source without an owner gives a copy owned by KXdefaultstack.
KXObject::KXObject(const KXObject &source)
    // A stack is an object through its single base, KXObject.
    : KXListNode(), id(0), owner(source.owner != nullptr ? source.owner : reinterpret_cast<KXObject *>(KXdefaultstack)),
      name(KXNameRetain(source.name)), flags(source.flags), rect(source.rect), colors(nullptr), colorNames(nullptr),
      patterns(nullptr), script(nullptr), handlers(nullptr), propertySets(nullptr),
      state(source.state & ~KXobjectstateselected), textHeight(source.textHeight), colorMask(source.colorMask),
      colorCount(0), patternCount(0), altId(source.altId), scriptFlags(0), handlerDepth(0),
      borderWidth(source.borderWidth), shadowOffset(source.shadowOffset), ink(source.ink),
      extraFlags(source.extraFlags), blendLevel(source.blendLevel), fontFlags(source.fontFlags), changeFlags(0),
      roleFlags(0), toolTip(nullptr), parentScript(nullptr), handle(nullptr), openCount(0), font(nullptr),
      textAttrs(nullptr), deletionPool(nullptr)
{
    // A failed copy of the colour or pattern arrays leaves them empty.
    if (source.colorCount != 0 && source.colors != nullptr) {
        // Both arrays are built aside and adopted together, so colorCount stays 0 unless colors
        // and colorNames are complete.
        KXColor *copied;
        char **names;
        if (KXMemoryNewArray(source.colorCount, &copied)) {
            if (KXMemoryNewArray(source.colorCount, &names)) {
                bool complete = true;
                for (uint16_t i = 0; i < source.colorCount; i++) {
                    copied[i] = source.colors[i];
                    // Cleared before the clone, so the cleanup below can free each entry,
                    // including those that had no name.
                    names[i] = nullptr;
                    const char *given = source.colorNames != nullptr ? source.colorNames[i] : nullptr;
                    if (given != nullptr && !KXCStringClone(given, &names[i]))
                        complete = false;
                }
                if (complete) {
                    colors = copied;
                    colorNames = names;
                    colorCount = source.colorCount;
                } else {
                    for (uint16_t i = 0; i < source.colorCount; i++)
                        KXCStringFree(names[i]);
                    KXMemoryDeleteArray(names);
                    KXMemoryDeleteArray(copied);
                }
            } else {
                KXMemoryDeleteArray(copied);
            }
        }
    }
    if (source.patternCount != 0 && source.patterns != nullptr) {
        KXObjectPattern *copied;
        if (KXMemoryNewArray(source.patternCount, &copied)) {
            for (uint16_t i = 0; i < source.patternCount; i++) {
                copied[i].id = source.patterns[i].id;
                // Only the pattern id is copied; the copy does not share the entry the source
                // holds.
                copied[i].entry = nullptr;
            }
            patterns = copied;
            patternCount = source.patternCount;
        }
    }
    if (source.script != nullptr && !KXCStringClone(source.script, &script))
        script = nullptr;
    if (source.toolTip != nullptr && !KXCStringClone(source.toolTip, &toolTip))
        toolTip = nullptr;
    if (!KXTextAttrsCopy(source.textAttrs, &textAttrs)) {
        textAttrs = nullptr;
        // fontFlags came from the source, so the own-attribute bits must go when the attributes
        // they speak of could not be copied.
        fontFlags &= uint8_t(~KXobjectfontownmask);
    }
    // A failed copy of the custom property sets leaves the copy without.
    if (source.propertySets != nullptr && !KXCustomPropertySet::CopyList(source.propertySets, &propertySets))
        propertySets = nullptr;
    // The copy uses the same behavior, with a chain of its own.
    if (source.parentScript != nullptr) {
        parentScript = KXParentScriptUse::Clone(source.parentScript, this);
        KXCallEpochAdvance();
    }
    KXDeletionPoolRegister(this);
}

// The derived part is already gone here, so virtual calls on this object reach KXObject's
// versions. A derived class must undo its own work in its own destructor.
KXObject::~KXObject()
{
    // Close lowers the count by one each time: after three Opens it runs three times, and the
    // third gives back the patterns and the font.
    while (openCount > 0)
        Close();
    ReleaseFont();
    fontFlags &= uint8_t(~KXobjectfontownmask);
    // Others may still hold references taken through GetHandle, so the handle is detached and not
    // deleted.
    if (handle != nullptr) {
        handle->Detach();
        handle = nullptr;
    }
    DetachFromRuntime();
    delete handlers;
    handlers = nullptr;
    KXNameRelease(name);
    name = nullptr;
    ReleaseOwnData();
    LeaveIdHash();
    KXDeletionPoolRelease(this);
}

// Takes the object out of the id hash of the stack that holds it.
void KXObject::LeaveIdHash()
{
    // The bit makes a second call harmless: Delete may already have taken the object out before
    // the destructor comes here.
    if ((changeFlags & KXobjectchangeidhashed) == 0)
        return;
    // Climbs the owner links itself, because GetStack would answer KXdefaultstack for an object
    // without an owner, and that stack need not hold it.
    for (KXObject *up = owner; up != nullptr; up = up->owner)
        if (up->GetType() == KXobjecttypestack) {
            KXIdHashRemove(&static_cast<KXStack *>(up)->idHash, this);
            break;
        }
    changeFlags &= ~KXobjectchangeidhashed;
}

// Clears references to this object held by the runtime.
void KXObject::DetachFromRuntime()
{
    if (KXerrorobject == this)
        KXerrorobject = nullptr;
    if (KXerrordialogtarget == this)
        KXerrordialogtarget = nullptr;
    // The epoch advances when the path object goes, as it does when a behavior is dropped below,
    // so that call routes worked out earlier are not used again.
    if (KXpathobject == this) {
        KXpathobject = nullptr;
        KXCallEpochAdvance();
    }
    if (KXtracetarget == this)
        KXtracetarget = nullptr;
    KXDebugForgetObject(this);
    if (static_cast<KXObject *>(KXmessageboxstack) == this)
        KXmessageboxstack = nullptr;
    if (KXtarget == this)
        KXtarget = nullptr;
    KXMouseStateForget(this);
    if (parentScript != nullptr) {
        parentScript->Release();
        parentScript = nullptr;
        KXCallEpochAdvance();
    }
    // The role bit marks an object that serves as a behavior for others; here it is the uses by
    // other objects that must let go, while the block above released this object's own use.
    if ((roleFlags & KXobjectroleparentscript) != 0)
        KXParentScriptForgetObject(this);
    // One call marks one entry, so it is repeated until no entry for the object is found.
    while (KXInsertedScriptsMarkRemoved(this, KXfrontscripts))
        ;
    while (KXInsertedScriptsMarkRemoved(this, KXbackscripts))
        ;
    KXSocketsCloseForObject(this);
    // The selection, the undo list and the messages queued for the object.
    KXselection.ForgetObject(this);
    KXundolist.ForgetObject(this);
    // KXdisplay can be null, and then there are no queued messages or moves to stop.
    if (KXdisplay != nullptr) {
        KXdisplay->CancelMessage(this, nullptr);
        // A move of the object would go on placing it after it is gone.
        KXdisplay->StopMove(this, false);
    }
    // Breakpoints forget the object here when they arrive; none can hold
    // it yet.
}

// Pointers and counts are reset after freeing, so running this again finds nothing to free. The
// names must be freed while colorCount still holds, and the patterns released before their array
// is deleted.
void KXObject::ReleaseOwnData()
{
    FreeCustomPropertySets();
    for (uint16_t i = 0; colorNames != nullptr && i < colorCount; i++)
        KXCStringFree(colorNames[i]);
    KXMemoryDeleteArray(colorNames);
    KXMemoryDeleteArray(colors);
    // A stack prepared for its substacks holds its patterns while closed.
    ReleasePatterns();
    KXMemoryDeleteArray(patterns);
    colorNames = nullptr;
    colors = nullptr;
    patterns = nullptr;
    colorCount = patternCount = 0;
    KXCStringFree(script);
    script = nullptr;
    KXCStringFree(toolTip);
    toolTip = nullptr;
    KXTextAttrsFree(textAttrs);
    textAttrs = nullptr;
}

// ---- virtual operations ----------------------------------------------------------

uint32_t KXObject::GetType() const
{
    return KXobjecttypebase;
}

const char *KXObject::GetTypeName() const
{
    return "control";
}

bool KXObject::Visit(uint32_t, uint32_t, KXObjectVisitor *visitor)
{
    return visitor->OnObject(this);
}

// Save, SaveExtended, Load and LoadExtended: the common object record
// (obj_record.cpp).

void KXObject::Open()
{
    // Nested Opens only count; the work below belongs to the first one.
    if (openCount++ != 0)
        return;
    // (A closed card takes no routed calls.)
    KXCallEpochAdvance();
    // New and copied objects have id 0 until now. The owner is required because without one
    // GetStack falls back to KXdefaultstack, whose id counter is not meant for this object.
    if (id == 0 && owner != nullptr) {
        // The stack hands out new ids (its id counter).
        KXStack *stack = GetStack();
        if (stack != nullptr)
            id = stack->NewId();
    }
    AcquirePatterns();
    OpenFont();
}

void KXObject::Close()
{
    // An extra Close is ignored, so the count cannot go below zero.
    if (openCount == 0)
        return;
    if (--openCount != 0)
        return;
    KXCallEpochAdvance();
    if ((state & KXobjectstatemenuup) != 0)
        CloseMenu(false, true);
    ReleasePatterns();
    ReleaseFont();
    // Handlers may be deleted only when none is running, since a running one would lose the code
    // it executes. Both the object's handlerDepth and the depth of each handler of each kind must
    // be 0. The script text stays, so the handlers can be compiled again on demand.
    if (KXfreescriptsonclose != 0 && handlerDepth == 0 && handlers != nullptr) {
        bool running = false;
        for (uint8_t kind = 1; kind <= KXhandlerkindcount && !running; kind++)
            for (uint32_t i = 0; i < handlers->GetHandlerCount(kind); i++)
                if (handlers->GetHandler(kind, i)->depth != 0)
                    running = true;
        if (!running) {
            delete handlers;
            handlers = nullptr;
        }
    }
}

void KXObject::KeyFocusIn()
{
}

// The base takes the focus only if it is traversable, not disabled, visible (or KXshowinvisibles
// is set) and not already focused. A focused object answers false.
bool KXObject::FocusNext(bool)
{
    return (flags & KXobjectflagtraversal) != 0 && (state & KXobjectstatefocused) == 0 &&
           ((flags & KXobjectflagvisible) != 0 || KXshowinvisibles != 0) && (flags & KXobjectflagdisabled) == 0;
}

bool KXObject::FocusPrevious(bool fromStart)
{
    // The qualified name calls the base test directly, even when a derived class overrides
    // FocusNext.
    return KXObject::FocusNext(fromStart);
}

void KXObject::KeyFocusOut()
{
}

// Key messages are in objects/obj_objectkeys.cpp; the pointer while a
// popped-up menu is up in objects/obj_popupmenu.cpp.

void KXObject::SetMouseFocus(KXObject *control)
{
    // Handed up the owner chain until a class that overrides this takes it; without an owner it is
    // dropped.
    if (owner != nullptr)
        owner->SetMouseFocus(control);
}

void KXObject::MouseLeave()
{
}

// The object asks to be dragged: "dragStart" (which a disabled object
// under the browse tool and locked messages keep back), and it becomes the
// drag's source whatever the answer.
void KXObject::StartDrag()
{
    int status = SendMessage(KXnamedragstart, nullptr, true, false, false);
    if (status != KXstatuserror)
        KXServicesResultClear();
    KXdragsource = this;
}


bool KXObject::DoubleDown(uint16_t)
{
    return false;
}

bool KXObject::DoubleUp(uint16_t)
{
    return false;
}

uint16_t KXObject::GetOutset()
{
    return 0;
}

void KXObject::SetRect(const KXRectangle &rectangle)
{
    rect = rectangle;
}

void KXObject::Select()
{
    state |= KXobjectstateselected;
}

void KXObject::Deselect()
{
    state &= ~KXobjectstateselected;
}

// Takes the object out of use but frees no memory: that is left to the destructor, which skips the
// handle and the id hash when they are already dealt with here.
bool KXObject::Delete()
{
    if ((roleFlags & KXobjectroleparentscript) != 0) {
        // The behavior table releases the uses of this object; no use can
        // exist until it does.
        KXObjectReportMissing("releasing behavior uses", this);
    }
    if (handle != nullptr) {
        handle->Detach();
        handle = nullptr;
    }
    LeaveIdHash();
    // A deleted object is no longer selected.
    KXselection.Remove(this, false);
    return true;
}

void KXObject::Paste()
{
    fprintf(stderr, "Object: ERROR tried to paste %s\n", KXNameGetCString(name));
}

void KXObject::Undo(KXUndoRecord *)
{
    fprintf(stderr, "Object: ERROR tried to undo %s\n", KXNameGetCString(name));
}

void KXObject::FreeUndo(KXUndoRecord *)
{
}

// An object without an owner answers KXdefaultstack, which may be null and does not hold the
// object. Code that needs the real holder must check owner first, as Open and SetId do.
KXStack *KXObject::GetStack()
{
    return owner != nullptr ? owner->GetStack() : KXdefaultstack;
}


void KXObject::Relayout()
{
}

// GetShape and ReleaseShape: the shape component (objects/obj_shape.cpp).

// RecomputeFonts: the object's font (objects/obj_objectfont.cpp).

void KXObject::GetOuterRect(KXRectangle &out, bool withOutset)
{
    // Insetting by a negative amount grows the rectangle outward. With the base outset of 0 both
    // forms are the same.
    out = withOutset ? KXRectangleInset(rect, -int(GetOutset())) : rect;
}

void KXObject::RelayerControl(KXObject *, KXObject *)
{
}

void KXObject::RemoveControl(KXObject *)
{
}

void KXObject::InsertControl(KXObject *, KXObject *)
{
}

// True also covers having nothing to bind and not finding the behavior yet. False means that a
// bind failed, here or further along the chain of behaviors.
bool KXObject::ResolveParentScript()
{
    if (parentScript == nullptr)
        return true;
    KXParentScript *entry = parentScript->GetParentScript();
    if (entry->GetBlocked())
        return true;
    KXStack *stack = GetStack();
    if (stack == nullptr)
        return true;
    // A use without a stack name refers to a behavior in the object's own stack.
    KXStack *home = stack;
    if (entry->GetStackName() != nullptr)
        home = stack->FindStack(KXNameGetStringRef(entry->GetStackName()));
    if (home == nullptr)
        return true;
    // A button of that stack, or the stack itself for control id 0.
    KXObject *behavior = home;
    if (entry->GetObjectId() != 0)
        behavior = home->FindControlById(KXobjecttypebutton, entry->GetObjectId(), true);
    // Left unbound until such an object exists.
    if (behavior == nullptr || behavior == this)
        return true;
    // The behavior's own behavior is resolved first. The bind stands first in the && so that it is
    // still made when that earlier step failed.
    bool resolved = behavior->ResolveParentScript();
    return KXParentScriptBind(this, behavior) && resolved;
}

void KXObject::ScheduleDelete(bool asPartOfOwner)
{
    // A part deleted along with its owner is not queued here; only the object the deletion started
    // from enters the pool.
    if (!asPartOfOwner)
        KXDeletionPoolAdd(this);
}

bool KXObject::ImageChanged(KXObject *, bool)
{
    return false;
}

// ---- names ---------------------------------------------------------------------------

bool KXObject::HasName(const KXName *other) const
{
    return KXNameIsEqualTo(name, other, true);
}

void KXObject::SetNameInterned(KXName *newName)
{
    // Retained before the old name is released, because both may be the same name and the release
    // could drop its last reference.
    KXName *kept = KXNameRetain(newName);
    KXNameRelease(name);
    name = kept;
}

bool KXObject::SetName(const char *text)
{
    KXName *interned;
    // The old name stays in place if the new one cannot be made. The reference from KXNameCreate
    // is taken over, so no retain is needed.
    if (!KXNameCreate(text != nullptr ? text : "", &interned))
        return false;
    KXNameRelease(name);
    name = interned;
    return true;
}

bool KXObject::SetNameText(const KXStringRef &text)
{
    KXName *interned;
    if (!KXNameCreateWithStringRef(text, &interned))
        return false;
    KXNameRelease(name);
    name = interned;
    return true;
}

// ---- flags -----------------------------------------------------------------------------

uint32_t KXObject::SetFlag(uint32_t bits, bool on)
{
    flags = on ? (flags | bits) : (flags & ~bits);
    return flags & bits;
}

uint32_t KXObject::SetState(uint32_t bits, bool on)
{
    state = on ? (state | bits) : (state & ~bits);
    return state & bits;
}

uint8_t KXObject::SetExtraFlag(uint8_t bits, bool on)
{
    extraFlags = on ? uint8_t(extraFlags | bits) : uint8_t(extraFlags & ~bits);
    return extraFlags & bits;
}

void KXObject::SetMessagesEnabled(bool enabled)
{
    // The stored bit means off, hence the negation.
    SetState(KXobjectstatemessagesoff, !enabled);
}

// ---- queries -----------------------------------------------------------------------------

KXCard *KXObject::GetCard(uint32_t cardId)
{
    KXStack *stack = GetStack();
    if (stack == nullptr)
        return nullptr;
    // Id 0 asks for the current card, which may be null.
    if (cardId == 0)
        return static_cast<KXCard *>(stack->currentCard);
    return stack->FindCardById(cardId);
}

// Stack windows come with the stack object; until then no stack is open.
void *KXObject::GetStackWindow()
{
    return nullptr;
}

// The behavior table answers the object of a use; no use exists before it.
KXObject *KXObject::GetParentScript()
{
    return parentScript != nullptr ? parentScript->GetObject() : nullptr;
}

bool KXObject::IsVisible()
{
    // Only enclosing groups count, not the card or stack. For a button in group A inside group B,
    // the loop tests the button and A, and the last line tests B.
    KXObject *object = this;
    while (object->owner != nullptr && object->owner->GetType() == KXobjecttypegroup) {
        if ((object->flags & KXobjectflagvisible) == 0)
            return false;
        object = object->owner;
    }
    return (object->flags & KXobjectflagvisible) != 0;
}

// Groups recompute their bounds for a control (group object); until groups
// exist no owner can be one that does.
bool KXObject::ResizeParent()
{
    if (owner == nullptr || owner->GetType() != KXobjecttypegroup)
        return false;
    KXGroup *group = static_cast<KXGroup *>(owner);
    // A group with locked updates keeps its bounds, and the answer is false. Only the direct owner
    // is refitted by this call.
    if ((group->groupBits & KXgroupbitlockupdates) != 0)
        return false;
    if (!group->FitToContents(false))
        return false;
    group->MarkChanged(0);
    return true;
}

void KXObject::MarkChanged(uint32_t property)
{
    // Untracked objects record nothing, and a change of the custom property set does not count as
    // a change.
    if ((changeFlags & KXobjectchangetracked) != 0 && property != KXpropertycustompropertyset) {
        changeFlags |= KXobjectchanged;
        KXobjectschanged = 1;
    }
}

// Codes 1 to 5 place the object horizontally and 6 to 10 vertically; any other value leaves that
// axis alone. With rect.width 30, r.x 100 and r.width 50, codes 1 to 5 give x 70, 100, 110, 120
// and 150. The size is kept, and rect is written directly, so an overriding SetRect does not run.
void KXObject::AlignRect(const KXRectangle &r, uint32_t horizontal, uint32_t vertical)
{
    int x = rect.x, y = rect.y;
    switch (horizontal) {
    case 1: x = r.x - rect.width; break;
    case 2: x = r.x; break;
    case 3: x = r.x - (int(rect.width) - int(r.width)) / 2; break;
    case 4: x = r.x + int(r.width) - int(rect.width); break;
    case 5: x = r.x + r.width; break;
    default: break;
    }
    switch (vertical) {
    case 6: y = r.y - rect.height; break;
    case 7: y = r.y; break;
    case 8: y = r.y - (int(rect.height) - int(r.height)) / 2; break;
    case 9: y = r.y + int(r.height) - int(rect.height); break;
    case 10: y = r.y + r.height; break;
    default: break;
    }
    rect.x = int16_t(x);
    rect.y = int16_t(y);
}

// ---- name and id properties ----------------------------------------------------------------

const char *KXObject::GetTypeWord(bool longForm)
{
    // The "card " and "bkgnd " prefixes of stacks with HyperCard addressing
    // are added once stacks answer whether they use it.
    if (longForm && GetType() == KXobjecttypegroup && owner != nullptr && owner->GetType() == KXobjecttypestack)
        return "bkgnd";
    return GetTypeName();
}

bool KXObject::GetNameProperty(uint32_t property, KXWorkValue &value, uint32_t part)
{
    const char *word;
    switch (property) {
    case KXpropertyname:
    case KXpropertyabbrevname:
        // An unnamed object answers its abbreviated id instead, such as: control id 7.
        if (KXNameIsEmpty(name))
            return GetProp(part, KXpropertyabbrevid, value, false) != 0;
        return value.Format("%s \"%s\"", GetTypeWord(false), KXNameGetCString(name));
    case KXpropertyshortname:
        if (KXNameIsEmpty(name))
            return GetProp(part, KXpropertyabbrevid, value, false) != 0;
        value.CopyString(KXNameGetStringRef(name));
        return true;
    case KXpropertylongname: {
        word = GetTypeWord(true);
        bool named = !KXNameIsEmpty(name);
        // The chain of owners ends here, so nothing follows the object's own part.
        if (owner == nullptr)
            return named ? value.Format("%s \"%s\"", word, KXNameGetCString(name))
                         : value.Format("%s id %u", word, id);
        char *prefix = nullptr;
        bool made = named ? KXCStringFormat(&prefix, "%s \"%s\" of ", word, KXNameGetCString(name))
                          : KXCStringFormat(&prefix, "%s id %u of ", word, id);
        if (!made)
            return false;
        // The owner writes its long name into value first, and then this object's part is inserted
        // at position 0. If the owner gives X, an object named Go ends up as: control "Go" of X.
        bool done = owner->GetProp(part, KXpropertylongname, value, false) != 0 &&
                    value.Replace(0, 0, KXStringRef(prefix, uint32_t(strlen(prefix))));
        KXCStringFree(prefix);
        return done;
    }
    case KXpropertyid:
    case KXpropertyshortid:
        value.SetUnsigned(id);
        return true;
    case KXpropertyabbrevid:
        return value.Format("%s id %u", GetTypeWord(false), id);
    case KXpropertylongid: {
        if (owner == nullptr) {
            const char *type = GetTypeName();
            // The first letter of the type is raised, so "control" gives "the templateControl". An
            // empty type name adds nothing after "template".
            return value.Format("the template%c%s", KXCharToUpper(type[0]), type[0] != '\0' ? type + 1 : "");
        }
        char *prefix = nullptr;
        if (!KXCStringFormat(&prefix, "%s id %u of ", GetTypeWord(true), id))
            return false;
        bool done = owner->GetProp(part, KXpropertylongid, value, false) != 0 &&
                    value.Replace(0, 0, KXStringRef(prefix, uint32_t(strlen(prefix))));
        KXCStringFree(prefix);
        return done;
    }
    default:
        return false;
    }
}

int KXObject::SetPropText(uint32_t property, const char *text)
{
    KXWorkValue value(this, nullptr, nullptr);
    value.SetStaticCString(text);
    return SetProp(0, property, value);
}

// ---- ids and handles ----------------------------------------------------------------------------

bool KXObject::SetId(uint32_t newId)
{
    // The same id, id 0 or a missing owner counts as success with nothing changed, so true does
    // not prove that the object now has newId.
    if (newId == id || newId == 0 || owner == nullptr)
        return true;
    KXStack *stack = GetStack();
    // An object that is its own stack cannot change its id this way.
    if (stack == nullptr || stack == this) {
        KXObjectReportMissing("id changes", this);
        return false;
    }
    // The stack must accept the new id first; if it refuses, the old id stays and no message is
    // sent.
    if (!stack->ChangeObjectId(this, newId))
        return false;
    uint32_t old = id;
    id = newId;
    // Sent after the id is stored, so a handler that asks for the id sees the new one and learns
    // the old one from the message.
    SendMessageInt2(KXnameidchanged, int32_t(old), int32_t(newId));
    return true;
}

// Made on first demand and shared by later calls. Each successful call adds a reference that the
// caller must give back; null means memory ran out.
KXObjectHandle *KXObject::GetHandle()
{
    if (handle == nullptr) {
        handle = new (std::nothrow) KXObjectHandle(this);
        if (handle == nullptr)
            return nullptr;
    }
    handle->Retain();
    return handle;
}

bool KXObject::IsSelectable(bool onlySelf)
{
    if (onlySelf)
        return (extraFlags & KXobjectextracantselect) == 0;
    // A group or card that cannot be selected also blocks what it contains. The walk stops before
    // the stack, whose own bit counts only when onlySelf is set.
    for (KXObject *object = this; object != nullptr && object->GetType() != KXobjecttypestack;
         object = object->owner)
        if ((object->extraFlags & KXobjectextracantselect) != 0)
            return false;
    return true;
}

// The stacks of behaviors come first, from this object outward through its owners, and the
// object's own stack is the last resort. A given name takes precedence and the id is then ignored.
KXObject *KXObject::ResolveImage(uint32_t imageId, const char *name)
{
    const uint32_t image = KXobjecttypeimage;
    // An image of a behavior's stack, by name, or by id or alternative id.
    auto lookIn = [&](KXStack *stack) -> KXObject * {
        if (stack == nullptr)
            return nullptr;
        if (name != nullptr)
            return stack->FindControlByName(image, name);
        if (imageId == 0)
            return nullptr;
        KXObject *found = stack->FindControlById(image, imageId, true);
        // Each control is asked in turn only while nothing is found, so the first match wins.
        KXListNodeEach(stack->controls, [&](KXObject *control) {
            if (found == nullptr)
                found = static_cast<KXControl *>(control)->FindById(image, imageId, true);
        });
        return found;
    };
    for (KXObject *o = this; o != nullptr; o = o->owner) {
        // Follows the chain from the nearest behavior to the behaviors it uses itself. A use not
        // yet bound has no object and is passed over.
        for (KXParentScriptUse *use = o->parentScript; use != nullptr; use = use->GetParentUse()) {
            KXObject *behavior = use->GetObject();
            KXObject *found = behavior != nullptr ? lookIn(behavior->GetStack()) : nullptr;
            if (found != nullptr)
                return found;
        }
        // The stack's own behaviors have been tried by now; owners above the first stack are not
        // searched.
        if (o->GetType() == KXobjecttypestack)
            break;
    }
    KXStack *stack = GetStack();
    if (stack == nullptr)
        return nullptr;
    return name != nullptr ? stack->FindObject(image, name) : stack->FindObjectById(image, imageId);
}
