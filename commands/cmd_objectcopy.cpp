// copy, cut and paste: objects travel on the clipboard as an object block,
// field text as styled text.
#include "commands/cmd_objectcopy.h"

#include "commands/cmd_common.h"
#include "commands/cmd_objectclone.h"
#include "commands/cmd_objectdelete.h"
#include "media/med_clip.h"
#include "foundation/fnd_memory.h"
#include "media/med_image.h"
#include "media/med_imagedata.h"
#include "media/med_mutablerep.h"
#include "objects/obj_card.h"
#include "objects/obj_chunkfield.h"
#include "objects/obj_control.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_objectblock.h"
#include "objects/obj_selection.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "script/scr_chunk.h"
#include "script/scr_errorlist.h"
#include "script/scr_tokenizer.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"
#include "platform/windows/win_transfer.h"
#include "services/svc_result.h"
#include "text/txt_field.h"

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

// Copies (and with cut removes) the characters [start, end) of the
// field's text on the card; the result says when the clipboard refused.
int KXFieldCopyRange(KXField *field, uint32_t part, uint32_t start, uint32_t end, bool cut, KXWorkValue &w)
{
    KXWorkValue text(w);
    if (!field->ExportText(part, text))
        return KXstatuserror;
    uint32_t length = text.GetText().length;
    end = end < length ? end : length;
    start = start < end ? start : end;
    if (!KXClipboardStoreFieldText(field, part, start, end)) {
        KXServicesResultSet(KXclipboardwritefailed);
        return KXstatusdone;
    }
    if (cut && start != end && !field->ReplaceText(part, start, end, KXStringRef("", 0)))
        return KXstatuserror;
    return KXstatusdone;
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
    KXField *field = static_cast<KXField *>(object);
    uint32_t start = 0, end = 0;
    if (KXChunkFieldRange(*target, w, field, part, &start, &end) != 1) {
        KXExecutionErrorAdd(KXerrorcopytextrange, line, column);
        return KXstatuserror;
    }
    if (KXFieldCopyRange(field, part, start, end, IsCut(), w) != KXstatusdone) {
        KXExecutionErrorAdd(KXerrorcopytextrange, line, column);
        return KXstatuserror;
    }
    return KXstatusdone;
}

// Copies or cuts the objects to the clipboard; a cut deletes them only once
// the clipboard holds them.
int KXCopy::CopyToClipboard(const std::vector<Source> &sources)
{
    std::vector<KXObjectCopySource> copied;
    for (const Source &source : sources)
        copied.push_back(KXObjectCopySource{source.object, source.cardId});
    if (!KXClipboardStoreObjects(copied.data(), uint32_t(copied.size()))) {
        KXServicesResultSet(KXclipboardwritefailed);
        return KXstatusdone;
    }
    if (IsCut())
        for (const Source &source : sources)
            if (source.object->Delete())
                source.object->ScheduleDelete(false);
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
    // Nothing named: the active field's selected text, else the pixels
    // selected in the image being painted, else the selected objects.
    if (targets.empty()) {
        if (KXactivefield != nullptr) {
            if (!KXFieldCopySelection(KXactivefield, IsCut()))
                KXServicesResultSet(KXclipboardwritefailed);
            return KXstatusdone;
        }
        if (KXpaintactiveimage != nullptr) {
            bool stored = IsCut() ? KXpaintactiveimage->CutSelection() : KXpaintactiveimage->CopySelection();
            if (!stored)
                KXServicesResultSet(KXclipboardwritefailed);
            return KXstatusdone;
        }
        if (IsCut())
            KXselection.Cut();
        else
            KXselection.Copy();
        return KXstatusdone;
    }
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
    if (destination == nullptr)
        return CopyToClipboard(sources);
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

// Objects are pasted whatever the tool; the last one made goes into it.
// A paste that left out objects it could not place fails too, naming in it
// any that it did place.
int KXPaste::Exec(KXWorkValue &w)
{
    KXObject *pasted = nullptr;
    bool whole = KXdispatcher != nullptr && KXdispatcher->Paste(&pasted, true);
    if (whole)
        KXServicesResultClear();
    else
        KXServicesResultSet(KXpastefailed);
    if (pasted != nullptr)
        KXObjectLongIdToIt(pasted, it, w);
    return KXstatusdone;
}
