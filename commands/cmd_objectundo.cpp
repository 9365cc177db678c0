// undo, redo, revert, define and undefine.
#include "commands/cmd_objectundo.h"

#include "commands/cmd_common.h"
#include "objects/obj_card.h"
#include "objects/obj_cardlist.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_properties.h"
#include "objects/obj_stack.h"
#include "objects/obj_stacklist.h"
#include "objects/obj_undo.h"
#include "objects/runtime/rt_globals.h"
#include "script/scr_chunk.h"
#include "script/scr_errorlist.h"
#include "script/scr_keywords.h"
#include "script/scr_tokenizer.h"
#include "script/scr_workvalue.h"

#include <string>

int KXUndo::Exec(KXWorkValue &)
{
    // Reverses the last recorded operation; the next undo redoes it.
    KXundolist.Undo();
    return KXstatusdone;
}

int KXRedo::Exec(KXWorkValue &)
{
    // Undo itself redoes: the word is accepted and does nothing.
    return KXstatusdone;
}

namespace {

// Closes the stack's window, with its card.
void KXRevertCloseShown(KXStack *stack)
{
    // A stack that is not open is left alone, so the caller need not test the count itself.
    if (stack->openCount != 0)
        stack->Close();
}

}  // namespace

// Notes how the top stack is shown, deletes its main stack, finds the stack again by its file path
// and opens the result the same way. The old main stack is kept until the new one is there, so it
// can be put back.
int KXRevert::Exec(KXWorkValue &w)
{
    KXStack *top = KXtopstack;
    if (top == nullptr || KXdispatcher == nullptr)
        return KXstatusdone;
    // Mode and rectangle are read now because the top stack may be a substack that goes away with
    // its main stack.
    uint32_t mode = KXstacklist.GetMode(top);
    KXRectangle rect = top->rect;
    KXStack *main = top;
    if (!KXdispatcher->IsMainStack(top) && top->owner != nullptr && top->owner->GetType() == KXobjecttypestack)
        main = static_cast<KXStack *>(top->owner);
    if (main == KXdispatcher->GetStacks()) {
        KXExecutionErrorAdd(KXerrorrevertfirststack, line, column);
        return KXstatuserror;
    }
    std::string path;
    if (main->GetProp(0, KXpropertyfilename, w, false) == 1) {
        KXStringRef text = w.GetText();
        path.assign(text.data, text.length);
    }
    // A stack never saved has no file to read again: deleting it first
    // would lose it.
    if (path.empty())
        return KXstatusdone;
    // Taken before the deletion, while both pointers can still be compared; the default stack is
    // then moved to whichever stack remains.
    bool wasDefault = KXdefaultstack == top || KXdefaultstack == main;
    uint8_t locked = KXlockmessages;
    // The old lock value is put back at the end, so a lock the script had set itself survives the
    // revert.
    KXlockmessages = 1;
    KXerrorsuppression++;
    bool shown = KXStackIsShown(main);
    if (shown)
        KXRevertCloseShown(main);
    bool deleted = main->Delete();
    KXStack *reread = deleted ? KXdispatcher->FindStack(KXStringRef(path.data(), uint32_t(path.size()))) : nullptr;
    if (deleted && (reread == nullptr || reread == main)) {
        // The file did not read: the stack stays as it was rather than
        // being lost.
        if (reread == nullptr)
            KXdispatcher->AddMainStack(main);
        reread = nullptr;
        if (shown)
            KXStackOpenOwnStyle(main);
        if (wasDefault)
            KXdefaultstack = main;
    } else if (deleted) {
        // A different stack was found, so the old one can go. Scheduling it earlier would leave
        // nothing to restore in the branch above.
        main->ScheduleDelete(false);
    } else if (shown) {
        KXStackOpenOwnStyle(main);
    }
    KXerrorsuppression--;
    KXlockmessages = locked;
    if (reread != nullptr) {
        reread->SetRect(rect);
        // A mode of closed would leave the reread stack unseen, so its own style is used instead.
        reread->OpenAs(rect, mode != KXstackmodeclosed ? mode : KXstackmodeownstyle, nullptr, 0, 0);
        if (wasDefault || KXdefaultstack == nullptr)
            KXdefaultstack = reread;
    }
    return KXstatusdone;
}

KXDefine::~KXDefine()
{
    delete object;
}

// Takes one plain word, an optional "of" or "on", and the object. The word is checked but not
// stored, and one that is also a factor keyword is refused.
int KXDefine::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    uint8_t kind;
    int r = t.Next(&kind);
    if (r == KXtokenerror)
        return 0;
    const KXKeywordEntry *entry;
    if (r != KXtokenread || kind != KXclassword || t.LookupKeyword(KXrowfactor, &entry) == KXlookupfound) {
        KXParseErrorAdd(t, KXerrordefineword);
        return 0;
    }
    static const char *const prepositions[] = {"of", "on", nullptr};
    uint16_t which;
    if (KXCommandTextSkipAny(t, prepositions, &which) == KXwordfailed)
        return 0;
    return KXCommandObjectParse(t, &object, KXerrordefineobject);
}

int KXDefine::Exec(KXWorkValue &)
{
    return KXstatusdone;
}
