// copy, cut and paste. The clipboard is the display's; without a store to
// write objects and text to, copying to it answers as a failed store does.
#include "commands/cmd_objectcopy.h"

#include "commands/cmd_common.h"
#include "commands/cmd_objectclone.h"
#include "commands/cmd_objectdelete.h"
#include "media/med_clip.h"
#include "objects/obj_card.h"
#include "objects/obj_control.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "script/scr_chunk.h"
#include "script/scr_errorlist.h"
#include "script/scr_tokenizer.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"
#include "services/svc_result.h"

#include <new>

namespace {

const char *const KXclipboardwritefailed = "unable to write to clipboard";
const char *const KXpastefailed = "can't paste (empty clipboard or locked destination)";

// Whether an object of the type may be copied into the destination.
bool KXCopyFits(uint32_t type, uint32_t into)
{
    if (type > KXobjecttypecard)
        return into == KXobjecttypestack || into == KXobjecttypecard || into == KXobjecttypegroup;
    if (type == KXobjecttypestack || type == KXobjecttypecard || type == KXobjecttypeaudioclip ||
        type == KXobjecttypevideoclip)
        return into == KXobjecttypestack;
    return false;
}

// An audio or video clip moved (cut) or copied into the stack, with a new
// id there.
KXObject *KXCopyClip(KXObject *clip, KXStack *into, bool cut)
{
    bool audio = clip->GetType() == KXobjecttypeaudioclip;
    KXStack *from = clip->GetStack();
    KXObject *moved = clip;
    if (cut) {
        if (from != nullptr) {
            if (audio)
                from->RemoveAudioClip(clip);
            else
                from->RemoveVideoClip(clip);
        }
    } else if (audio) {
        moved = new (std::nothrow) KXAudioClip(*static_cast<KXAudioClip *>(clip));
    } else {
        moved = new (std::nothrow) KXVideoClip(*static_cast<KXVideoClip *>(clip));
    }
    if (moved == nullptr)
        return nullptr;
    if (audio)
        into->AddAudioClip(moved);
    else
        into->AddVideoClip(moved);
    return moved;
}

}  // namespace

KXCopy::~KXCopy()
{
    KXStatementTargetsDelete(&targets);
    delete destination;
    delete it;
}

int KXCopy::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    if (GetItVariable(t, &it) != 1)
        return 0;
    KXStatementTargetsTry(t, false, &targets);
    int r = KXCommandTextSkip(t, "to");
    if (r == KXwordfailed)
        return 0;
    if (r == KXwordfound && KXCommandObjectParse(t, &destination, KXerrorcopydestination) != 1)
        return 0;
    return 1;
}

// A range of a field's text: the field must be found; its text goes to
// the clipboard.
int KXCopy::ExecTextRange(KXWorkValue &w)
{
    KXChunk *target = targets.front();
    KXObject *object = nullptr;
    uint32_t part = 0;
    if (target->ResolveObject(w, &object, &part, true) != 1) {
        KXExecutionErrorAdd(KXerrorchunknoobject, target->line, target->column);
        KXExecutionErrorAdd(KXerrorcopytextrange, line, column);
        return KXstatuserror;
    }
    if (object->GetType() != KXobjecttypefield) {
        KXExecutionErrorAdd(KXerrorchunknotext, target->line, target->column);
        KXExecutionErrorAdd(KXerrorcopytextrange, line, column);
        return KXstatuserror;
    }
    KXServicesResultSet(KXclipboardwritefailed);
    return KXstatusdone;
}

int KXCopy::CollectSources(KXWorkValue &w, std::vector<Source> *sources)
{
    for (KXChunk *target : targets) {
        if (target->HasTextLevels()) {
            KXExecutionErrorAdd(KXerrorcopytextnotalone, line, column);
            return KXstatuserror;
        }
        KXObject *object = nullptr;
        uint32_t part = 0;
        if (target->ResolveObject(w, &object, &part, true) != 1) {
            KXExecutionErrorAdd(KXerrorcopytarget, line, column);
            return KXstatuserror;
        }
        sources->push_back(Source{object, part});
    }
    return KXstatusdone;
}

KXObject *KXCopy::CopyOne(KXObject *into, const Source &source)
{
    KXObject *object = source.object;
    uint32_t type = object->GetType();
    if (type == KXobjecttypeaudioclip || type == KXobjecttypevideoclip)
        return KXCopyClip(object, static_cast<KXStack *>(into), IsCut());
    KXObject *copy = nullptr;
    if (type == KXobjecttypecard)
        copy = KXObjectCardCopyInto(static_cast<KXCard *>(object), static_cast<KXStack *>(into));
    else if (type >= KXobjecttypegroup && type != KXobjecttypecontrol)
        copy = KXObjectControlCopyInto(static_cast<KXControl *>(object), into);
    // A cut moves the source: the copy takes its place and the source goes.
    if (copy != nullptr && IsCut() && object->Delete())
        object->ScheduleDelete(false);
    return copy;
}

int KXCopy::CopyInto(KXObject *into, const std::vector<Source> &sources, KXWorkValue &w)
{
    KXObject *last = nullptr;
    for (const Source &source : sources) {
        last = CopyOne(into, source);
        if (last == nullptr) {
            KXExecutionErrorAdd(KXerrorcopytarget, line, column);
            return KXstatuserror;
        }
    }
    if (last != nullptr)
        KXObjectLongIdToIt(last, it, w);
    return KXstatusdone;
}

int KXCopy::Exec(KXWorkValue &w)
{
    // Nothing named: the selected text or objects, of which there are none
    // without a user interface to select them.
    if (targets.empty())
        return KXstatusdone;
    if (targets.front()->HasTextLevels()) {
        if (targets.size() > 1) {
            KXExecutionErrorAdd(KXerrorcopytextnotalone, line, column);
            return KXstatuserror;
        }
        return ExecTextRange(w);
    }
    std::vector<Source> sources;
    if (CollectSources(w, &sources) != KXstatusdone)
        return KXstatuserror;
    if (destination == nullptr) {
        // No clipboard store takes objects here: the sources stay.
        KXServicesResultSet(KXclipboardwritefailed);
        return KXstatusdone;
    }
    KXObject *into = KXCommandObjectResolve(destination, w);
    if (into == nullptr) {
        KXExecutionErrorAdd(KXerrorcopynodestination, line, column);
        return KXstatuserror;
    }
    for (const Source &source : sources) {
        if (!KXCopyFits(source.object->GetType(), into->GetType())) {
            KXExecutionErrorAdd(KXerrorcopywrongdestination, line, column);
            return KXstatuserror;
        }
    }
    return CopyInto(into, sources, w);
}

KXPaste::~KXPaste()
{
    delete it;
}

int KXPaste::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    return GetItVariable(t, &it);
}

// Nothing can have been stored on the clipboard for objects or text here,
// so there is nothing to paste.
int KXPaste::Exec(KXWorkValue &)
{
    KXServicesResultSet(KXpastefailed);
    return KXstatusdone;
}
