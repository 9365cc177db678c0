// The window-mode commands.
#include "commands/cmd_window.h"

#include "commands/cmd_catalogue.h"
#include "commands/cmd_common.h"
#include "controls/ctl_button.h"
#include "foundation/fnd_number.h"
#include "objects/obj_cardlist.h"
#include "objects/obj_deletion.h"
#include "objects/obj_message.h"
#include "objects/obj_mousestate.h"
#include "objects/obj_popupmenu.h"
#include "objects/obj_stack.h"
#include "objects/obj_stacklist.h"
#include "objects/obj_visual.h"
#include "objects/runtime/rt_globals.h"
#include "script/scr_chunk.h"
#include "script/scr_debug.h"
#include "script/scr_execute.h"
#include "script/scr_errorlist.h"
#include "script/scr_tokenizer.h"
#include "script/scr_workvalue.h"
#include "services/svc_result.h"

#include <cstdio>
#include <new>
#include <cstring>
#include <strings.h>

namespace {

// The command codes and the window mode each opens in.
struct KXSubwindowKind {
    // The statement code that KXWindowCommandCreate is given. Each code appears once in the table
    // below, so the order of its rows does not matter.
    int16_t code;
    uint32_t mode;
};
const KXSubwindowKind kKXSubwindowKinds[] = {
    {119, KXstackmodetoplevel}, {65, KXstackmodemodeless}, {71, KXstackmodepalette}, {64, KXstackmodemodal},
    {110, KXstackmodesheet},    {81, KXstackmodepulldown}, {77, KXstackmodepopup},   {70, KXstackmodeoption},
    {33, KXstackmodedrawer},
};

// A word and the code it stands for.
struct KXPlacementWord {
    // Compared over its own length only, so a word must not come before a longer word that starts
    // with it, or the longer one would never be reached.
    const char *word;
    uint32_t code;
};
// Both tables' codes go to OpenAs unchanged. The same word can have a different number in each,
// top being 7 as an edge but 6 as an alignment, so one table cannot stand in for the other.
const KXPlacementWord kKXDrawerEdges[] = {{"right", 5}, {"left", 6}, {"top", 7}, {"bottom", 8}};
const KXPlacementWord kKXDrawerAlignments[] = {{"right", 5}, {"bottom", 10}, {"top", 6}, {"left", 1}, {"center", 3}};

// The code of the first word the text begins (without regard to case),
// else the fallback.
template <size_t N>
uint32_t KXPlacementLookup(const KXPlacementWord (&words)[N], const std::string &text, uint32_t fallback)
{
    // The whole table word must be present, but more text may follow it: "Lefty" gives the code of
    // "left", while "le" gives the fallback.
    for (const KXPlacementWord &entry : words)
        if (!text.empty() && strncasecmp(text.c_str(), entry.word, strlen(entry.word)) == 0)
            return entry.code;
    return fallback;
}

// Evaluates with error recording suppressed.
bool KXSubwindowEvalQuietly(KXExpression *expression, KXWorkValue &w, std::string *text)
{
    // This is a count rather than a flag, so suppressed stretches can nest. Each increase needs
    // its decrease before the function is left, also when the evaluation fails.
    KXerrorsuppression++;
    bool evaluated = KXCommandEvalText(expression, w, text);
    KXerrorsuppression--;
    return evaluated;
}

}  // namespace

// The stack scripts open others against: the default stack, or the top
// stack when the default stack is not open.
KXStack *KXSubwindowReference()
{
    // With no top stack the default stack is returned even when it is null or not open, so callers
    // have to test the result.
    if ((KXdefaultstack == nullptr || !KXstacklist.Contains(KXdefaultstack)) && KXtopstack != nullptr)
        return KXtopstack;
    return KXdefaultstack;
}

// The stack a name names, looked for from the running object's stack.
KXStack *KXSubwindowFindStack(KXWorkValue &w, const std::string &text)
{
    KXStack *from = w.object != nullptr ? w.object->GetStack() : nullptr;
    if (from == nullptr)
        from = KXdefaultstack;
    return from != nullptr ? from->FindStack(KXStringRef(text.data(), uint32_t(text.size()))) : nullptr;
}

// The statement owns its four parsed nodes. Those the script left out, or that Parse did not
// reach, are still null, which delete accepts.
KXSubwindow::~KXSubwindow()
{
    delete object;
    delete position;
    delete parent;
    delete alignment;
}

// Returns the error status itself, so that a caller can record the error and leave in one
// statement.
int KXSubwindow::Fail(uint16_t code)
{
    KXExecutionErrorAdd(code, line, column);
    return KXstatuserror;
}

// ---- parsing ------------------------------------------------------------------------------

// The words that stand for "window".
static int KXSubwindowSkipWindowWord(KXTokenizer &t)
{
    static const char *const words[] = {"window", "stack", "wd", "project", "proj", nullptr};
    return KXCommandTextSkipAny(t, words, nullptr);
}

// Takes what follows "in": either "this" or "current" with an optional window word, which needs no
// expression, or a window word, an optional "of" or "on", an optional second window word and the
// parent expression. So "in window of stack x" and "in window x" both end with x in parent.
// Returns 1 or 0 and leaves the error message to Parse.
int KXSubwindow::ParseIn(KXTokenizer &t)
{
    static const char *const thisWords[] = {"this", "current", nullptr};
    int r = KXCommandTextSkipAny(t, thisWords, nullptr);
    if (r == KXwordfailed)
        return 0;
    if (r == KXwordfound) {
        thisWindow = true;
        return KXSubwindowSkipWindowWord(t) != KXwordfailed;
    }
    // Without "this" the window word is required; "in" followed directly by an expression is
    // refused.
    if (KXSubwindowSkipWindowWord(t) != KXwordfound)
        return 0;
    static const char *const ofWords[] = {"of", "on", nullptr};
    if (KXCommandTextSkipAny(t, ofWords, nullptr) == KXwordfailed || KXSubwindowSkipWindowWord(t) == KXwordfailed)
        return 0;
    return t.ParseExpression(false, true, &parent) == 1;
}

// Reads the object and then the optional clauses in the fixed order "at", "in", "aligned to".
// After a failure parsed is false, which makes r KXwordfailed at each later step, so nothing more
// is read and the one error is added at the end.
int KXSubwindow::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    object = new (std::nothrow) KXChunk(false);
    bool parsed = object != nullptr && object->Parse(t, false) == 1;
    int r = parsed ? KXCommandTextSkip(t, "at") : KXwordfailed;
    if (r == KXwordfound)
        parsed = t.ParseExpression(false, true, &position) == 1;
    r = parsed ? KXCommandTextSkip(t, "in") : KXwordfailed;
    if (r == KXwordfound)
        parsed = ParseIn(t) == 1;
    r = parsed ? KXCommandTextSkip(t, "aligned") : KXwordfailed;
    // The "to" may be left out; only a failed read of it counts against the clause.
    if (r == KXwordfound)
        parsed = KXCommandTextSkip(t, "to") != KXwordfailed && t.ParseExpression(false, true, &alignment) == 1;
    // Both are tested because a failure while looking for "aligned" shows only in r and leaves
    // parsed true.
    if (!parsed || r == KXwordfailed) {
        KXParseErrorAdd(t, KXerrorsubwindowparse);
        return 0;
    }
    return 1;
}

// ---- running ------------------------------------------------------------------------------

int KXSubwindow::PopUpButton(KXWorkValue &w, KXObject *button)
{
    // Buttons have a menu to pop up only for the popup command, and only while there is a mouse
    // stack. Otherwise the error carries the object's text, evaluated quietly so that the attempt
    // adds no errors of its own.
    if (mode != KXstackmodepopup || KXmousestack == nullptr) {
        std::string text;
        KXSubwindowEvalQuietly(object, w, &text);
        if (KXexecutionerrors != nullptr)
            KXexecutionerrors->AddText(KXerrorsubwindowbutton, line, column,
                                       KXStringRef(text.data(), uint32_t(text.size())));
        return KXstatuserror;
    }
    if (position != nullptr) {
        std::string text;
        int16_t x, y;
        if (!KXCommandEvalText(position, w, &text) ||
            !KXTextToInt16Pair(KXStringRef(text.data(), uint32_t(text.size())), &x, &y))
            return Fail(KXerrorsubwindowvalue);
        KXClickStateSet(KXmousestack, x, y);
    }
    // The menu pops up from the button's text; a button whose menu cannot
    // be built pops up nothing.
    KXButton *menu = static_cast<KXButton *>(button);
    // This changes the button's own menuMode before BuildMenu runs, and it is not put back
    // afterwards.
    menu->menuMode = KXmenumodepopup;
    if (!menu->BuildMenu())
        return KXstatusdone;
    // A press still held ends for the object that heard it, so that its
    // release reaches the menu instead.
    if (KXmousebuttons != 0 && KXtarget != nullptr) {
        // Finds the lowest button held, counting from 1: a mask of 4 stops at 3. The test for a
        // non-zero mask above is what lets the loop end.
        uint16_t held = 1;
        while ((KXmousebuttons & (1u << (held - 1))) == 0)
            held++;
        // The qualified name calls KXObject's own MouseUp, not an override in the target's class.
        KXtarget->KXObject::MouseUp(held);
    }
    menu->OpenMenu(true);
    return KXstatusdone;
}

// An explicit parent must name an open stack or the command fails. "in this window" takes the
// default stack of the moment without that test, which OpenAttached makes afterwards.
KXStack *KXSubwindow::FindParent(KXWorkValue &w, KXStack *stack, int *status)
{
    *status = KXstatusdone;
    KXStack *found = nullptr;
    if (parent != nullptr) {
        std::string text;
        if (!KXSubwindowEvalQuietly(parent, w, &text)) {
            *status = Fail(KXerrorsubwindowvalue);
            return nullptr;
        }
        found = KXSubwindowFindStack(w, text);
        if (found == nullptr || !KXstacklist.Contains(found)) {
            *status = Fail(KXerrorsubwindowvalue);
            return nullptr;
        }
    } else if (thisWindow) {
        found = KXdefaultstack;
    }
    // A stack cannot be its own parent; naming itself counts as naming none.
    return found != stack ? found : nullptr;
}

// Opens a sheet or drawer against its owner. The "at" text applies to drawers only, and "aligned
// to" is looked at only when "at" is given too.
int KXSubwindow::OpenAttached(KXWorkValue &w, KXStack *stack)
{
    int status;
    KXStack *owner = FindParent(w, stack, &status);
    if (status != KXstatusdone)
        return status;
    uint32_t edge = 0;
    uint32_t align = 3;
    if (mode == KXstackmodedrawer && position != nullptr) {
        std::string text;
        if (!KXCommandEvalText(position, w, &text))
            return Fail(KXerrorsubwindowvalue);
        // For "left,top" the edge is 6 and the alignment 6. For "left" alone substr takes the
        // whole text, the second part is empty and the alignment falls back to 3, the centre. An
        // "aligned to" value replaces the second part.
        size_t comma = text.find(',');
        edge = KXPlacementLookup(kKXDrawerEdges, text.substr(0, comma), 0);
        std::string second = comma == std::string::npos ? std::string() : text.substr(comma + 1);
        if (alignment != nullptr && !KXCommandEvalText(alignment, w, &second))
            return Fail(KXerrorsubwindowvalue);
        align = KXPlacementLookup(kKXDrawerAlignments, second, 3);
    }
    // Also catches a default stack from "in this window" that is no longer open.
    if (owner == nullptr || !KXstacklist.Contains(owner))
        owner = KXSubwindowReference();
    KXRectangle reference = owner != nullptr ? owner->rect : stack->rect;
    stack->OpenAs(reference, mode, owner, edge, align);
    return KXstatusdone;
}

// Shows the stack as a menu of the message's target. Once KXObjectBeginMenuPopup has succeeded,
// each way out that leaves the stack unopened has to cancel it, or the target would still count as
// having a menu up.
int KXSubwindow::OpenAsMenu(KXWorkValue &w, KXStack *stack)
{
    KXObject *target = KXtarget;
    // A stack cannot be the menu of an object that lies on it.
    if (target != nullptr && target->GetStack() == stack)
        return Fail(KXerrorsubwindowvalue);
    // The object the message went to shows the stack as its menu; one that
    // refuses (it has a menu up already) opens nothing.
    KXStack *own = target != nullptr ? target->GetStack() : nullptr;
    if (own == nullptr || !KXObjectBeginMenuPopup(target, stack))
        return KXstatusdone;
    // A stack's rectangle is used as it is; that of any other target is first converted from its
    // stack to the screen.
    KXRectangle reference =
        target->GetType() == KXobjecttypestack ? target->rect : KXStackRectOnScreen(own, target->rect);
    uint32_t hint = 0;
    if (mode == KXstackmodepopup && position != nullptr) {
        // A popup opens from the click location given, its corner there.
        std::string text;
        int16_t x, y;
        if (!KXCommandEvalText(position, w, &text) ||
            !KXTextToInt16Pair(KXStringRef(text.data(), uint32_t(text.size())), &x, &y)) {
            KXObjectCancelMenuPopup(target);
            return Fail(KXerrorsubwindowvalue);
        }
        KXClickStateSet(own, x, y);
        uint32_t corner = own->StackToScreenPoint(KXPointPack(KXclickx, KXclicky));
        // The point becomes the corner of a rectangle of the opening stack's own size, replacing
        // the target's rectangle.
        reference = KXRectangle{KXPointPackedX(corner), KXPointPackedY(corner), stack->rect.width,
                                stack->rect.height};
        hint = 1;
    }
    stack->OpenAs(reference, mode, nullptr, hint, 0);
    if (!KXstacklist.Contains(stack))
        KXObjectCancelMenuPopup(target);
    return KXinterruptpending != 0 ? KXstatuserror : KXstatusdone;
}

// Tries the object first as a button or stack reference and, failing that, as text naming a stack.
// The first attempt is quiet because a plain name is expected to fail it.
int KXSubwindow::Exec(KXWorkValue &w)
{
    // Has to come before the look-up: the message further down is set only if the result is still
    // empty.
    KXServicesResultClear();
    KXObject *named = nullptr;
    uint32_t part = 0;
    KXerrorsuppression++;
    int resolved = object->ResolveObject(w, &named, &part, true);
    KXerrorsuppression--;
    if (resolved != 1)
        named = nullptr;
    if (named != nullptr && named->GetType() == KXobjecttypebutton)
        return PopUpButton(w, named);
    KXStack *stack = nullptr;
    if (named != nullptr && named->GetType() == KXobjecttypestack) {
        stack = static_cast<KXStack *>(named);
    } else {
        std::string text;
        if (!KXCommandEvalText(object, w, &text))
            return Fail(KXerrorsubwindowvalue);
        stack = KXSubwindowFindStack(w, text);
    }
    // A missing stack is no script error. The command ends normally and the result tells the
    // script, keeping any message the look-up left there.
    if (stack == nullptr) {
        if (KXServicesResultGet().empty())
            KXServicesResultSet("can't find stack");
        return KXstatusdone;
    }
    // Disarmed while the stack opens and put back below. The paths that return early all lie
    // before this point, so none leaves it cleared.
    uint8_t tracing = KXtracearmed;
    KXtracearmed = 0;
    // The default stack may be deleted while a modal stack runs.
    KXObjectHandle *noted = KXdefaultstack != nullptr ? KXdefaultstack->GetHandle() : nullptr;
    if (mode > KXstackmodetoplevellocked) {
        while (KXlockscreen != 0)
            KXScreenUnlockWithEffects();
    }
    int status = KXstatusdone;
    switch (mode) {
    case KXstackmodetoplevel:
    case KXstackmodemodeless:
    case KXstackmodepalette:
    case KXstackmodemodal: {
        KXStack *reference = KXSubwindowReference();
        stack->OpenAs(reference != nullptr ? reference->rect : stack->rect, mode, nullptr, 0, 0);
        break;
    }
    case KXstackmodesheet:
    case KXstackmodedrawer:
        status = OpenAttached(w, stack);
        break;
    case KXstackmodepulldown:
    case KXstackmodepopup:
    case KXstackmodeoption:
        status = OpenAsMenu(w, stack);
        break;
    default:
        fprintf(stderr, "Subwindow: ERROR bad mode\n");
        break;
    }
    KXtracearmed = tracing;
    KXDebuggerWake();
    // A stack opened as toplevel becomes the default stack. After the other modes the earlier
    // default is put back, whatever ran in the meantime, unless it has been deleted; then the
    // current default stands.
    if (mode == KXstackmodetoplevel && KXStackIsToplevel(stack))
        KXdefaultstack = stack;
    else if (mode != KXstackmodetoplevel && noted != nullptr && noted->Exists())
        KXdefaultstack = static_cast<KXStack *>(noted->Get());
    // Balances GetHandle above, and must follow the last use of noted.
    if (noted != nullptr)
        noted->Release();
    return status;
}

// ---- the family's factory ------------------------------------------------------------------

KXStatement *KXWindowCommandCreate(int16_t code)
{
    // Code 119 gives a statement with KXstackmodetoplevel, for example. Null means either a code
    // that is not in the table or no memory.
    for (const KXSubwindowKind &kind : kKXSubwindowKinds)
        if (kind.code == code)
            return new (std::nothrow) KXSubwindow(kind.mode);
    return nullptr;
}
