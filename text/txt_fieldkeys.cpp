// The keyboard side of a field: taking and giving up the focus with the
// field messages, and the keys that type, delete, move the cursor and move
// the focus on.
#include "text/txt_field.h"

#include "objects/obj_accelerators.h"
#include "objects/obj_card.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_keys.h"
#include "objects/obj_stack.h"
#include "objects/obj_undo.h"
#include "objects/runtime/rt_names.h"
#include "script/scr_node.h"
#include "text/layout/txt_fieldlines.h"

#include <cstdio>
#include <cstring>

namespace {

// What a key does in a field.
enum : uint8_t {
    KXfieldkeytype = 0,
    KXfieldkeydeleteprevious = 1,
    KXfieldkeydeletenext = 3,
    KXfieldkeyhelp = 9,
    KXfieldkeyundo = 10,
    KXfieldkeypaste = 14,
    KXfieldkeytab = 15,
    KXfieldkeyfocusfirst = 16,
    KXfieldkeyfocuslast = 17,
    KXfieldkeyfocusnext = 18,
    KXfieldkeyfocusprevious = 19,
    KXfieldkeyreturn = 20,
    KXfieldkeyleft = 22,
    KXfieldkeyright = 25,
    KXfieldkeytextstart = 37,
    KXfieldkeytextend = 41,
    KXfieldkeynone = 0xFF,
};

// The key bindings: for each key the action with no modifier, with
// control, with alt, with control and alt. Keys not listed type their
// text.
struct KXFieldKeyBinding {
    uint32_t key;
    uint8_t actions[4];
};

const KXFieldKeyBinding KXfieldkeybindings[] = {
    {KXkeyleft, {22, 23, 22, 19}},
    {KXkeyup, {28, 37, 28, 19}},
    {KXkeyright, {25, 26, 25, 18}},
    {KXkeydown, {29, 41, 29, 18}},
    {KXkeybackspace, {1, 2, 10, 0}},
    {KXkeydelete, {3, 4, 10, 0}},
    {KXkeyinsert, {0, 13, 0, 0}},
    {KXkeytab, {15, 15, 15, 15}},
    {KXkeyreturn, {20, 18, 20, 18}},
    {KXkeyenter, {20, 18, 20, 18}},
    {'C', {0, 13, 0, 0}},
    {'c', {0, 13, 0, 0}},
    {'V', {0, 14, 0, 0}},
    {'v', {0, 14, 0, 0}},
    {'X', {0, 11, 0, 0}},
    {'x', {0, 11, 0, 0}},
    {'Z', {0, 10, 0, 0}},
    {'z', {0, 10, 0, 0}},
    {KXkeyhelp, {9, 9, 9, 9}},
    {KXkeycut, {11, 11, 11, 11}},
    {KXkeycopy, {13, 13, 13, 13}},
    {KXkeypaste, {14, 14, 14, 14}},
    {KXkeyundo, {10, 10, 10, 10}},
};

// The action of a key with the modifiers held; a key not listed has none
// when control or alt is held, else it types.
uint8_t KXFieldKeyAction(uint32_t key, uint16_t modifiers)
{
    uint8_t column = uint8_t((modifiers >> 1) & 3);
    for (const KXFieldKeyBinding &binding : KXfieldkeybindings)
        if (binding.key == key)
            return binding.actions[column];
    return column != 0 ? KXfieldkeynone : KXfieldkeytype;
}

// Whether the field's own tab stops make Tab type a tab character.
bool KXFieldTypesTabs(KXField *field)
{
    return (field->flags & KXfieldflagtabstops) != 0 && (field->flags & KXfieldflaglocktext) == 0;
}

}  // namespace

void KXField::KeyFocusIn()
{
    if (openCount == 0 || (flags & KXobjectflagtraversal) == 0 || (state & KXfieldstatefocused) != 0)
        return;
    state |= KXfieldstatefocused;
    state &= ~KXfieldstatechanged;
    if ((flags & KXfieldflaglistbehavior) != 0) {
        KXKeysSend(this, KXnamefocusin);
        return;
    }
    if (KXactivefield != nullptr && KXactivefield != this)
        KXactivefield->ClearSelection(true, true);
    KXactivefield = this;
    if ((state & KXfieldstateclickfocus) == 0 && (flags & KXfieldflagautotab) != 0)
        SelectRange(0, CountTextOffsets(), false, true);
    KXKeysSend(this, (flags & KXfieldflaglocktext) != 0 ? KXnamefocusin : KXnameopenfield);
}

void KXField::KeyFocusOut()
{
    if ((state & KXfieldstatefocused) == 0)
        return;
    state &= ~KXfieldstatefocused;
    if ((flags & KXfieldflaglistbehavior) != 0) {
        if (KXactivefield == this)
            ClearSelection(false, false);
        KXKeysSend(this, KXnamefocusout);
        return;
    }
    if ((flags & KXfieldflaglocktext) != 0) {
        KXKeysSend(this, KXnamefocusout);
    } else if ((state & KXfieldstatechanged) != 0) {
        KXKeysSend(this, KXnameclosefield);
        if ((state & KXfieldstatefocused) == 0)
            state &= ~KXfieldstatechanged;
    } else {
        KXKeysSend(this, KXnameexitfield);
    }
    uint32_t start, end;
    if ((state & KXfieldstatefocused) == 0 && KXactivefield == this &&
        (!GetSelectedRange(false, &start, &end, false) || start == end))
        KXactivefield = nullptr;
}

namespace {

// Deletes the selection, else the character before (after) the cursor,
// as one undoable deletion.
bool KXFieldDeleteKey(KXField *field, bool previous)
{
    if ((field->flags & KXfieldflaglocktext) != 0)
        return false;
    if (!field->DeleteSelection(false)) {
        uint32_t at, end;
        if (!field->GetSelectedRange(false, &at, &end, false))
            return false;
        uint32_t chars = field->CharOfOffset(at);
        uint32_t total = field->CharOfOffset(field->CountTextOffsets());
        if (previous ? chars == 0 : chars >= total)
            return true;
        uint32_t other = field->OffsetOfChar(previous ? chars - 1 : chars + 1);
        field->SelectRange(previous ? other : at, previous ? at : other, false, false);
        field->DeleteSelection(false);
    }
    field->state |= KXfieldstatechanged;
    field->SendTextChanged();
    return true;
}

// Moves the cursor by one character, or to an end of the text.
bool KXFieldMoveCursor(KXField *field, uint8_t action)
{
    uint32_t start, end;
    if (!field->GetSelectedRange(false, &start, &end, false))
        return false;
    uint32_t total = field->CountTextOffsets();
    uint32_t at;
    switch (action) {
    case KXfieldkeyleft: {
        uint32_t chars = field->CharOfOffset(start);
        at = start != end || chars == 0 ? start : field->OffsetOfChar(chars - 1);
        break;
    }
    case KXfieldkeyright: {
        uint32_t chars = field->CharOfOffset(end);
        at = start != end || end >= total ? end : field->OffsetOfChar(chars + 1);
        break;
    }
    case KXfieldkeytextstart:
        at = 0;
        break;
    default:
        at = total;
        break;
    }
    field->SelectRange(at, at, false, true);
    return true;
}

// Moves the keyboard focus on the field's card, as the stack allows it.
bool KXFieldMoveFocus(KXField *field, bool forward, bool fromStart)
{
    KXStack *stack = field->GetStack();
    if (stack == nullptr)
        return false;
    if (forward)
        stack->FocusNext(fromStart);
    else
        stack->FocusPrevious(fromStart);
    return true;
}

// Tab: "tabKey", then the focus moves on, or a tab is typed in a field
// with tab stops of its own.
bool KXFieldTabKey(KXField *field, const char *text)
{
    if (field->SendMessageText1(KXnametabkey, KXStringRef(text, uint32_t(strlen(text)))) == KXstatusdone)
        return true;
    if (!KXFieldTypesTabs(field))
        return KXFieldMoveFocus(field, (KXmodifiers & KXkeymodshift) == 0, false);
    field->TypeText(KXStringRef("\t", 1));
    return true;
}

}  // namespace

bool KXField::KeyDown(const char *text, uint32_t key)
{
    if (text == nullptr)
        text = "";
    if ((state & KXfieldstateimporting) != 0)
        return false;
    if (key == KXkeytab || key == KXkeyreturn || key == KXkeyenter) {
        char code[16];
        snprintf(code, sizeof code, "%d", int32_t(key));
        if (SendMessageText1(KXnamerawkeydown, KXStringRef(code, uint32_t(strlen(code)))) == KXstatusdone)
            return true;
    }
    if (key == KXkeyreturn || key == KXkeyenter) {
        int status = KXKeysSend(this, key == KXkeyreturn ? KXnamereturninfield : KXnameenterinfield);
        if (status == KXstatusdone || status == KXstatuserror)
            return true;
    } else if (key != KXkeytab && (!KXKeyIsArrow(key) || KXtextarrows == 0)) {
        if (KXObject::KeyDown(text, key))
            return true;
        if (KXKeyIsArrow(key))
            return false;
    }
    bool wheel = key >= KXkeywheelfirst && key <= KXkeywheellast;
    if (!wheel && KXactivefield != this && (flags & KXfieldflaglistbehavior) == 0)
        return false;
    if (key == KXkeyescape)
        return false;
    uint8_t action = (key == KXkeyinsert && (KXmodifiers & KXkeymodshift) != 0)
                         ? uint8_t(KXfieldkeypaste)
                         : KXFieldKeyAction(key, KXmodifiers);
    bool locked = (flags & KXfieldflaglocktext) != 0;
    switch (action) {
    case KXfieldkeytype:
        if (text[0] == '\0' || locked)
            return false;
        TypeText(KXStringRef(text, uint32_t(strlen(text))));
        return true;
    case KXfieldkeydeleteprevious:
    case KXfieldkeydeletenext:
        return KXFieldDeleteKey(this, action == KXfieldkeydeleteprevious);
    case KXfieldkeyhelp:
        KXKeysSend(this, KXnamehelp);
        return true;
    case KXfieldkeyundo:
        if (!locked)
            KXundolist.Undo();
        return true;
    case KXfieldkeypaste:
        if (!locked && KXdispatcher != nullptr) {
            KXObject *pasted = nullptr;
            KXdispatcher->Paste(&pasted, false);
        }
        return true;
    case KXfieldkeytab:
        return KXFieldTabKey(this, text);
    case KXfieldkeyfocusfirst:
    case KXfieldkeyfocuslast:
    case KXfieldkeyfocusnext:
    case KXfieldkeyfocusprevious:
        return KXFieldMoveFocus(this, action == KXfieldkeyfocusfirst || action == KXfieldkeyfocusnext,
                                action <= KXfieldkeyfocuslast);
    case KXfieldkeyreturn:
        if (locked)
            return true;
        TypeText(KXStringRef("\n", 1));
        return true;
    case KXfieldkeyleft:
    case KXfieldkeyright:
    case KXfieldkeytextstart:
    case KXfieldkeytextend:
        return KXFieldMoveCursor(this, action);
    case 28: case 29: case 30: case 31: case 32: case 33: case 34: case 38:
        return KXFieldMoveByLine(this, action);
    default:
        // Word and line movement, scrolling, cut and copy from the keyboard
        // are not handled by the field.
        return false;
    }
}
