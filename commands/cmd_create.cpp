// The create command. Folders and aliases are made on disk; stacks and
// controls come from their templates.
#include "commands/cmd_create.h"

#include "commands/cmd_catalogue.h"
#include "commands/cmd_common.h"
#include "commands/cmd_objectclone.h"
#include "commands/cmd_objectcopy.h"
#include "commands/cmd_objectdelete.h"
#include "commands/cmd_objectundo.h"
#include "installer/ins_modehooks.h"
#include "objects/obj_card.h"
#include "objects/obj_control.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_stack.h"
#include "objects/obj_templates.h"
#include "objects/obj_group.h"
#include "controls/ctl_button.h"
#include "controls/ctl_eps.h"
#include "controls/ctl_graphic.h"
#include "controls/ctl_scrollbar.h"
#include "media/med_image.h"
#include "media/med_player.h"
#include "text/txt_field.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_names.h"
#include "objects/runtime/rt_security.h"
#include "script/scr_chunk.h"
#include "script/scr_errorlist.h"
#include "script/scr_factory.h"
#include "script/scr_keywords.h"
#include "script/scr_tokenizer.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"
#include "services/svc_file.h"
#include "services/svc_result.h"

#include <new>
#include <string>

namespace {

const int16_t KXstatementcreate = 20;
const int16_t KXstatementdelete = 26;
const int16_t KXstatementclone = 13;
const int16_t KXstatementcopy = 19;
const int16_t KXstatementcut = 22;
const int16_t KXstatementdefine = 25;
const int16_t KXstatementpaste = 73;
const int16_t KXstatementredo = 87;
const int16_t KXstatementrevert = 100;
const int16_t KXstatementundefine = 123;
const int16_t KXstatementundo = 124;

// Factor words that create reads.
const uint16_t KXcodealias = 32;         // object word "alias"
const uint16_t KXcodestack = 41;
const uint16_t KXcodeinvisible = 269;    // property word
const uint16_t KXcodescript = 315;       // property word
const uint16_t KXcodefolder = 42;        // property word "folder", "directory"
const uint16_t KXcodeonly = 32;          // modifier word "only"

// The flags of a new menu: a pulldown button of the menu bar.
const uint32_t KXcreatemenuflags = 0x20142947;

// Whether an object word names a type that create makes.
bool KXCreateTypeKnown(uint16_t code)
{
    switch (code) {
    case 41: case 44: case 45: case 47: case 49: case 50:
    case 51: case 52: case 53: case 54: case 55: case 58:
        return true;
    default:
        return false;
    }
}

// Reads the factor word after "create": 1 when read and consumed, 0 after
// an error was added. *entry is null when the line ended.
int KXCreateWordRead(KXTokenizer &t, const KXKeywordEntry **entry)
{
    *entry = nullptr;
    uint8_t kind;
    int r = t.Next(&kind);
    if (r == KXtokenerror)
        return 0;
    if (r != KXtokenread) {
        KXParseErrorAdd(t, KXerrorcreatenoword);
        return 0;
    }
    if (t.LookupKeyword(KXrowfactor, entry) != KXlookupfound) {
        KXParseErrorAdd(t, KXerrorcreatenotkeyword);
        return 0;
    }
    return 1;
}

}  // namespace

KXCreate::~KXCreate()
{
    delete name;
    delete target;
    delete container;
    delete it;
}

// The word that says what to make: an object type, "alias", "script only
// stack", "folder" or "directory". Any other factor word parses, and its
// create fails when run.
int KXCreate::ParseKind(KXTokenizer &t)
{
    const KXKeywordEntry *entry;
    if (KXCreateWordRead(t, &entry) != 1)
        return 0;
    uint16_t code = uint16_t(entry->code);
    if (entry->type == KXtypechunk) {
        if (code == KXcodealias)
            flags |= KXcreatealias;
        else if (KXCreateTypeKnown(code))
            type = code;
        else {
            KXParseErrorAdd(t, KXerrorcreatetype);
            return 0;
        }
        return 1;
    }
    if (entry->type == KXtypeproperty && code == KXcodescript) {
        if (t.SkipKeyword(KXrowmodifier, KXtypeplain, KXcodeonly) != KXtokenread ||
            t.SkipKeyword(KXrowfactor, KXtypechunk, KXcodestack) != KXtokenread) {
            KXParseErrorAdd(t, KXerrorcreatetype);
            return 0;
        }
        flags |= KXcreatescriptonly;
        type = KXcodestack;
        return 1;
    }
    if (entry->type == KXtypeproperty && code == KXcodefolder)
        flags |= KXcreatefolder;
    return 1;
}

int KXCreate::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    if (GetItVariable(t, &it) != 1)
        return 0;
    int r = t.SkipKeyword(KXrowfactor, KXtypeproperty, KXcodeinvisible);
    if (r == KXtokenerror)
        return 0;
    if (r == KXtokenread)
        flags &= uint8_t(~KXcreatevisible);
    if (ParseKind(t) != 1)
        return 0;

    // The name is optional: a failed try leaves no error record behind.
    bool failed = false;
    bool follows = KXCommandTokenFollows(t, &failed);
    if (follows && KXCommandTextSkip(t, "in") == KXwordother &&
        KXCommandTextSkip(t, "with") == KXwordother && KXCommandTextSkip(t, "to") == KXwordother) {
        KXTokenizer mark(t);
        KXerrorsuppression++;
        int parsed = t.ParseExpression(false, true, &name);
        KXerrorsuppression--;
        if (parsed != 1) {
            delete name;
            name = nullptr;
            t.CopyPosition(mark);
        }
    } else if (follows && !failed) {
        // A preposition was read by the look-ahead: read it again below.
        t.Backup();
    }
    if (failed)
        return 0;
    if (name == nullptr && (flags & (KXcreatealias | KXcreatefolder)) != 0) {
        KXParseErrorAdd(t, KXerrorcreatename);
        return 0;
    }

    if ((flags & KXcreatealias) != 0) {
        if (KXCommandTextSkip(t, "to") != KXwordfound) {
            KXParseErrorAdd(t, KXerrorcreateto);
            return 0;
        }
        static const char *const kinds[] = {"file", "folder", "directory", nullptr};
        uint16_t which;
        if (KXCommandTextSkipAny(t, kinds, &which) == KXwordfailed)
            return 0;
        if (t.ParseExpression(false, true, &target) != 1) {
            KXParseErrorAdd(t, KXerrorcreatealiastarget);
            return 0;
        }
        return 1;
    }

    r = KXCommandTextSkip(t, "in");
    if (r == KXwordother && type == KXcodestack)
        r = KXCommandTextSkip(t, "with");
    if (r == KXwordfailed)
        return 0;
    if (r != KXwordfound)
        return 1;
    if ((flags & KXcreatescriptonly) != 0) {
        KXParseErrorAdd(t, KXerrorcreatetype);
        return 0;
    }
    KXChunk *chunk = new (std::nothrow) KXChunk(false);
    if (chunk == nullptr)
        return 0;
    container = chunk;
    if (chunk->Parse(t, false) != 1) {
        KXParseErrorAdd(t, KXerrorcreatecontainer);
        return 0;
    }
    return 1;
}

// A folder at the path the name gives.
int KXCreate::ExecFolder(KXWorkValue &w)
{
    if (!KXSecurityCheckDisk(line, column))
        return KXstatuserror;
    std::string path;
    if (!KXCommandEvalText(name, w, &path)) {
        KXExecutionErrorAdd(KXerrorcreatenameeval, line, column);
        return KXstatuserror;
    }
    if (KXFolderCreate(path.c_str()))
        KXServicesResultClear();
    else
        KXServicesResultSet("can't create that directory");
    return KXstatusdone;
}

// A link at the name that leads to the target.
int KXCreate::ExecAlias(KXWorkValue &w)
{
    if (!KXSecurityCheckDisk(line, column))
        return KXstatuserror;
    std::string link, to;
    if (!KXCommandEvalText(name, w, &link)) {
        KXExecutionErrorAdd(KXerrorcreatealiasname, line, column);
        return KXstatuserror;
    }
    if (!KXCommandEvalText(target, w, &to)) {
        KXExecutionErrorAdd(KXerrorcreatenameeval, line, column);
        return KXstatuserror;
    }
    if (KXFileMakeShortcut(to.c_str(), link.c_str()))
        KXServicesResultClear();
    else
        KXServicesResultSet("can't create that alias");
    return KXstatusdone;
}

// A script-only stack: a new main stack, invisible, with an empty script.
KXObject *KXCreate::MakeScriptOnlyStack()
{
    KXStack *stack = nullptr;
    if (!KXModeCreateStack(&stack) || stack == nullptr)
        return nullptr;
    KXObjectMainStackAdd(stack);
    stack->SendMessage(KXnamenewstack, nullptr, true, false, false);
    stack->SetFlag(KXobjectflagvisible, false);
    stack->InitScriptOnly("");
    return stack;
}

// A stack copied from the stack template, opened as the default stack
// while it is made. "in" a stack makes it a substack of that stack; "in"
// a group copies the group onto it. Null after an error.
KXObject *KXCreate::MakeStack(KXWorkValue &w)
{
    KXStack *template_ = KXtemplatestack;
    bool wasVisible = template_->GetFlag(KXobjectflagvisible);
    if ((flags & KXcreatevisible) == 0)
        template_->SetFlag(KXobjectflagvisible, false);
    KXObject *inside = nullptr;
    if (container != nullptr) {
        inside = KXCommandObjectResolve(static_cast<KXChunk *>(container), w);
        if (inside == nullptr ||
            (inside->GetType() != KXobjecttypestack && inside->GetType() != KXobjecttypegroup)) {
            template_->SetFlag(KXobjectflagvisible, wasVisible);
            KXExecutionErrorAdd(KXerrorcreatebadcontainer, line, column);
            return nullptr;
        }
    }
    KXStack *made = KXObjectStackClone(template_);
    template_->SetFlag(KXobjectflagvisible, wasVisible);
    if (made == nullptr)
        return nullptr;
    KXdefaultstack = made;
    // A stack is never without a card: the new one holds its first card
    // from the start, whether it stays a main stack or becomes a substack.
    if (!made->EnsureCard()) {
        if (made->Delete())
            made->ScheduleDelete(false);
        return nullptr;
    }
    // Opened as an object (ids and colours); `go` shows it.
    made->KXObject::Open();
    if (inside != nullptr && inside->GetType() == KXobjecttypestack) {
        KXWorkValue mainName(w);
        mainName.Clear();
        if (inside->GetProp(0, KXpropertyshortname, mainName, false) != 1 ||
            made->SetProp(0, KXpropertymainstack, mainName) != 1) {
            if (made->Delete())
                made->ScheduleDelete(false);
            KXExecutionErrorAdd(KXerrorcreatebadcontainer, line, column);
            return nullptr;
        }
    } else if (inside != nullptr && !KXObjectGroupOntoStack(static_cast<KXControl *>(inside), made)) {
        KXExecutionErrorAdd(KXerrorcreatebadcontainer, line, column);
        return nullptr;
    }
    return made;
}

// The template a control of the type is made from.
static KXControl *KXCreateTemplate(uint16_t type)
{
    switch (type) {
    case 44: case 47: return KXtemplategroup;
    case 49: case 50: return KXtemplatebutton;
    case 51: return KXtemplatescrollbar;
    case 52: return KXtemplateplayer;
    case 53: return KXtemplateimage;
    case 54: return KXtemplategraphic;
    case 55: return KXtemplateeps;
    case 58: return KXtemplatefield;
    default: return nullptr;
    }
}

// A card or control made from the template of its type on the current
// card of the default stack, or in the group the container names.
KXObject *KXCreate::MakeControl(KXWorkValue &w)
{
    KXStack *stack = KXdefaultstack;
    if (stack != nullptr && stack->IsCantModify()) {
        KXExecutionErrorAdd(KXerrorcreatecantmodify, line, column);
        return nullptr;
    }
    KXObject *group = nullptr;
    if (container != nullptr) {
        group = KXCommandObjectResolve(static_cast<KXChunk *>(container), w);
        if (group == nullptr || group->GetType() != KXobjecttypegroup) {
            KXExecutionErrorAdd(KXerrorcreatebadcontainer, line, column);
            return nullptr;
        }
    }
    if (type == KXobjecttypecard)
        return KXObjectCardMake();
    KXControl *template_ = KXCreateTemplate(type);
    if (template_ == nullptr)
        return nullptr;
    if (type == KXobjecttypemenubutton && group == nullptr && stack != nullptr && stack->menubar != nullptr)
        group = stack->FindControlByName(KXobjecttypegroup, KXNameGetCString(stack->menubar));
    bool wasVisible = template_->GetFlag(KXobjectflagvisible);
    if ((flags & KXcreatevisible) == 0)
        template_->SetFlag(KXobjectflagvisible, false);
    // Without a group the control goes onto the current card, which a
    // stack without cards gets first.
    if (group == nullptr && (stack == nullptr || !stack->EnsureCard())) {
        template_->SetFlag(KXobjectflagvisible, wasVisible);
        KXExecutionErrorAdd(KXerrorcreatebadcontainer, line, column);
        return nullptr;
    }
    KXObject *wasOwner = template_->owner;
    template_->owner = group != nullptr ? group : stack->currentCard;
    KXControl *made = KXControlCloneAttached(template_, KXattachcentre, false);
    if (KXCreateTemplate(type) == template_) {
        template_->owner = wasOwner;
        template_->SetFlag(KXobjectflagvisible, wasVisible);
    }
    if (made != nullptr && type == KXobjecttypemenubutton)
        made->flags = KXcreatemenuflags;
    return made;
}

int KXCreate::Exec(KXWorkValue &w)
{
    if ((flags & KXcreatefolder) != 0)
        return ExecFolder(w);
    if ((flags & KXcreatealias) != 0)
        return ExecAlias(w);
    if (type == 0)
        return KXstatuserror;  // a word that names nothing to make
    KXStack *savedDefault = KXdefaultstack;
    KXObject *made = nullptr;
    if ((flags & KXcreatescriptonly) != 0)
        made = MakeScriptOnlyStack();
    else if (type == KXcodestack)
        made = MakeStack(w);
    else
        made = MakeControl(w);
    if (made != nullptr && name != nullptr)
        KXdefaultstack = made->GetStack();
    bool named = made == nullptr || name == nullptr ||
                 KXObjectNameFromExpression(made, name, w, KXerrorcreatenameeval, line, column);
    KXdefaultstack = savedDefault;
    if (made == nullptr || !named)
        return KXstatuserror;
    KXObjectLongIdToIt(made, it, w);
    return KXstatusdone;
}

KXStatement *KXObjectCommandCreate(int16_t code)
{
    switch (code) {
    case KXstatementcreate:
        return new (std::nothrow) KXCreate;
    case KXstatementdelete:
        return new (std::nothrow) KXDelete;
    case KXstatementclone:
        return new (std::nothrow) KXClone;
    case KXstatementcopy:
        return new (std::nothrow) KXCopy;
    case KXstatementcut:
        return new (std::nothrow) KXCut;
    case KXstatementpaste:
        return new (std::nothrow) KXPaste;
    case KXstatementundo:
        return new (std::nothrow) KXUndo;
    case KXstatementredo:
        return new (std::nothrow) KXRedo;
    case KXstatementrevert:
        return new (std::nothrow) KXRevert;
    case KXstatementdefine:
        return new (std::nothrow) KXDefine(true);
    case KXstatementundefine:
        return new (std::nothrow) KXDefine(false);
    default:
        return nullptr;
    }
}
