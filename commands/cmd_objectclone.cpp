// The clone command: a copy of a stack, card or control next to its
// source.
#include "commands/cmd_objectclone.h"

#include "commands/cmd_common.h"
#include "installer/ins_modehooks.h"
#include "controls/ctl_button.h"
#include "foundation/fnd_listnode.h"
#include "objects/obj_card.h"
#include "objects/obj_group.h"
#include "objects/obj_control.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_stack.h"
#include "objects/obj_templates.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_names.h"
#include "script/scr_chunk.h"
#include "script/scr_errorlist.h"
#include "script/scr_tokenizer.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"

#include <new>
#include <string>

namespace {

const uint16_t KXcodeinvisible = 269;  // property word

// A copy that goes to another stack keeps one per-card record of the
// buttons in it: the cards of the stack it came from mean nothing there.
void KXControlContentCollapse(KXControl *control)
{
    if (control->GetType() == KXobjecttypebutton) {
        static_cast<KXButton *>(control)->CollapseCardContent();
    } else if (control->GetType() == KXobjecttypegroup) {
        KXListNodeEach(static_cast<KXGroup *>(control)->GetChildren(),
                       [](KXControl *child) { KXControlContentCollapse(child); });
    }
}

}  // namespace

void KXObjectMainStackAdd(KXStack *stack)
{
    KXStack *home = KXdispatcher != nullptr ? KXdispatcher->GetStacks() : nullptr;
    stack->owner = home != nullptr ? static_cast<KXObject *>(home) : KXdispatcher;
    if (KXdispatcher != nullptr)
        KXdispatcher->AddMainStack(stack);
}

KXStack *KXObjectStackClone(KXStack *source)
{
    KXStack *copy = nullptr;
    if (!KXModeCopyStack(*source, &copy) || copy == nullptr)
        return nullptr;
    KXObjectMainStackAdd(copy);
    // A template stack given a place of its own keeps it.
    bool placed = source == KXtemplatestack && (source->rect.x != 0 || source->rect.y != 0);
    if (!placed && KXdefaultstack != nullptr) {
        const KXRectangle &over = KXdefaultstack->rect;
        copy->rect.x = int16_t(over.x + (int32_t(over.width) - int32_t(copy->rect.width)) / 2 + KXcloneoffset);
        copy->rect.y = int16_t(over.y + (int32_t(over.height) - int32_t(copy->rect.height)) / 2 + KXcloneoffset);
    }
    copy->SendMessage(KXnamenewstack, nullptr, true, false, false);
    return copy;
}

bool KXObjectNameFromExpression(KXObject *object, KXExpression *name, KXWorkValue &w, uint16_t code,
                                uint16_t line, uint16_t column)
{
    KXWorkValue value(w);
    value.Clear();
    if (name == nullptr || name->Eval(value) != 1) {
        KXExecutionErrorAdd(code, line, column);
        return false;
    }
    value.EnsureText();
    return object->SetProp(0, KXpropertyname, value) == 1;
}

void KXObjectLongIdToIt(KXObject *object, KXVariableRef *it, KXWorkValue &w)
{
    KXWorkValue id(w);
    id.Clear();
    if (object->GetProp(0, KXpropertylongid, id, false) == 1)
        it->Set(id, false);
}

KXObject *KXObjectCardMake()
{
    if (KXtemplatecard == nullptr || KXdefaultstack == nullptr)
        return nullptr;
    return KXtemplatecard->Clone(true, false);
}

bool KXObjectGroupOntoStack(KXControl *group, KXStack *stack)
{
    KXStack *from = group->GetStack();
    if (from != nullptr) {
        stack->rect = from->rect;
        stack->UpdateCardRect();
    }
    if (!stack->EnsureCard())
        return false;
    KXControl *copy = group->Clone(false, KXattachkeep, false);
    if (copy == nullptr)
        return false;
    copy->owner = stack->currentCard;
    copy->id = 0;
    KXControlContentCollapse(copy);
    if (!copy->AttachNew(KXattachkeep, false)) {
        delete copy;
        return false;
    }
    return true;
}

KXObject *KXObjectCardCopyInto(KXCard *card, KXStack *stack)
{
    KXStack *savedDefault = KXdefaultstack;
    KXdefaultstack = stack;
    KXCard *copy = card->Clone(true, true);
    KXdefaultstack = savedDefault;
    return copy;
}

KXObject *KXObjectControlCopyInto(KXControl *control, KXObject *into)
{
    if (into->GetType() == KXobjecttypestack) {
        KXStack *stack = static_cast<KXStack *>(into);
        if (!stack->EnsureCard())
            return nullptr;
        into = stack->currentCard;
    }
    // The copy, not the source, takes the destination as its owner: the
    // source stays where its cards see it while the copy's messages run.
    KXStack *from = control->GetStack();
    KXControl *copy = control->Clone(false, KXattachkeep, false);
    if (copy == nullptr)
        return nullptr;
    copy->owner = into;
    copy->id = 0;
    if (copy->GetStack() != from)
        KXControlContentCollapse(copy);
    if (!copy->AttachNew(KXattachkeep, false)) {
        delete copy;
        return nullptr;
    }
    return copy;
}

KXClone::~KXClone()
{
    delete object;
    delete name;
    delete it;
}

int KXClone::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    if (GetItVariable(t, &it) != 1)
        return 0;
    int r = t.SkipKeyword(KXrowfactor, KXtypeproperty, KXcodeinvisible);
    if (r == KXtokenerror)
        return 0;
    if (r == KXtokenread)
        visible = false;
    if (KXCommandObjectParse(t, &object, KXerrorcloneobject) != 1)
        return 0;
    r = KXCommandTextSkip(t, "as");
    if (r == KXwordfailed)
        return 0;
    if (r == KXwordfound && t.ParseExpression(false, true, &name) != 1) {
        KXParseErrorAdd(t, KXerrorcloneas);
        return 0;
    }
    return 1;
}

// A stack: named "Copy of" its source unless "as" names it, made the
// default stack and opened.
KXObject *KXClone::CloneStack(KXStack *source, KXWorkValue &w, bool *failed)
{
    KXStack *copy = KXObjectStackClone(source);
    if (copy == nullptr)
        return nullptr;
    if (name == nullptr) {
        KXWorkValue shortName(w);
        shortName.Clear();
        if (source->GetProp(0, KXpropertyshortname, shortName, false) == 1) {
            KXStringRef text = shortName.GetText();
            std::string named = "Copy of " + std::string(text.data, text.length);
            KXWorkValue value(w);
            if (!value.CopyText(named.data(), uint32_t(named.size()))) {
                KXExecutionErrorAdd(KXerrorclonename, line, column);
                *failed = true;
            } else if (copy->SetProp(0, KXpropertyname, value) != 1) {
                *failed = true;
            }
        }
    }
    KXdefaultstack = copy;
    if (!visible)
        copy->SetFlag(KXobjectflagvisible, false);
    // The copy opens as an object (ids and colours); showing it is the
    // script's to ask for.
    copy->KXObject::Open();
    return copy;
}

// A card: a copy with its controls, inserted after the current card of
// the default stack.
KXObject *KXClone::CloneCard(KXObject *source, bool *failed)
{
    KXStack *stack = KXdefaultstack;
    if (stack != nullptr && stack->IsCantModify()) {
        KXExecutionErrorAdd(KXerrorclonecantmodify, line, column);
        *failed = true;
        return nullptr;
    }
    return static_cast<KXCard *>(source)->Clone(true, true);
}

// A control: a copy a step right and down from its source, in the same
// card or group, sent its "new" message.
KXObject *KXClone::CloneControl(KXObject *source, bool *failed)
{
    KXStack *stack = source->GetStack();
    if (stack != nullptr && stack->IsCantModify()) {
        KXExecutionErrorAdd(KXerrorclonecantmodify, line, column);
        *failed = true;
        return nullptr;
    }
    // The group whose background is being edited stays as it is.
    if (stack != nullptr && source->GetType() == KXobjecttypegroup && stack->editingGroup == source)
        return nullptr;
    return KXControlCloneAttached(static_cast<KXControl *>(source), KXattachoffset, !visible);
}

int KXClone::Exec(KXWorkValue &w)
{
    KXStack *savedDefault = KXdefaultstack;
    KXObject *source = KXCommandObjectResolve(object, w);
    if (source == nullptr) {
        KXExecutionErrorAdd(KXerrorclonenotfound, line, column);
        return KXstatuserror;
    }
    bool failed = false;
    KXObject *copy = nullptr;
    uint32_t type = source->GetType();
    if (type == KXobjecttypestack)
        copy = CloneStack(static_cast<KXStack *>(source), w, &failed);
    else if (type == KXobjecttypecard)
        copy = CloneCard(source, &failed);
    else if (type >= KXobjecttypegroup && type != KXobjecttypecontrol)
        copy = CloneControl(source, &failed);
    if (!failed && copy != nullptr && name != nullptr &&
        !KXObjectNameFromExpression(copy, name, w, KXerrorclonename, line, column))
        failed = true;
    KXdefaultstack = savedDefault;
    if (failed)
        return KXstatuserror;
    if (copy == nullptr) {
        KXExecutionErrorAdd(KXerrorclonenothing, line, column);
        return KXstatuserror;
    }
    KXObjectLongIdToIt(copy, it, w);
    return KXstatusdone;
}
