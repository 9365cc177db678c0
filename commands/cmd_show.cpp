#include "commands/cmd_show.h"

#include "commands/cmd_catalogue.h"

#include "commands/cmd_common.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_object.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_names.h"
#include "platform/windows/win_display.h"
#include "script/scr_errorlist.h"
#include "script/scr_expression.h"
#include "script/scr_tokenizer.h"
#include "script/scr_workvalue.h"
#include "services/svc_result.h"

#include <cmath>
#include <new>
#include <string>

uint8_t KXlockcolormap = 0;
uint8_t KXshowgroupsflag = 1;

namespace {

// The name of the stack the message box lives in.
const char kMessageBoxStack[] = "Message Box";

// The "Message Box" stack as the running object's stack finds it.
KXStack *KXMessageBoxFind(KXWorkValue &w)
{
    KXStack *from = w.object != nullptr ? w.object->GetStack() : KXdefaultstack;
    if (from == nullptr)
        return nullptr;
    return from->FindStack(KXStringRef(kMessageBoxStack, uint32_t(sizeof kMessageBoxStack - 1)));
}

// Parses four comma-separated numbers; false when the text is not that.
bool KXRectangleParse(const std::string &text, double out[4])
{
    size_t start = 0;
    for (int i = 0; i < 4; i++) {
        size_t end = i < 3 ? text.find(',', start) : text.size();
        if (end == std::string::npos)
            return false;
        std::string part = text.substr(start, end - start);
        char *stop = nullptr;
        out[i] = std::strtod(part.c_str(), &stop);
        if (part.empty() || stop == nullptr || *stop != 0 || !std::isfinite(out[i]))
            return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

// ---- show and hide -----------------------------------------------------------------

KXShowHide::KXShowHide(bool s) : show(s)
{
}

KXShowHide::~KXShowHide()
{
    delete position;
}

int KXShowHide::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    uint16_t objectError = show ? KXerrorshowobject : KXerrorhideobject;
    uint16_t code;
    int r = KXCommandWordRead(t, KXrowshow, &code);
    if (r == KXwordfailed)
        return 0;
    if (r != KXwordfound || code == KXshowwindow || code == KXshowbackground || code == KXshowcards) {
        // Objects and cards are named by object references, which this
        // family does not parse.
        if (r == KXwordother || r == KXwordfound) {
            uint8_t k;
            if (r == KXwordother)
                t.Next(&k);
        }
        KXParseErrorAdd(t, objectError);
        return 0;
    }
    kind = uint8_t(code);
    if (kind == KXshowgroups)
        return 1;
    if (show && (kind == KXshowall || kind == KXshowmarked)) {
        // "all cards" and "marked cards" need a stack's cards.
        KXParseErrorAdd(t, KXerrorshowobject);
        return 0;
    }
    if (kind == KXshowpicture) {
        KXParseErrorAdd(t, objectError);
        return 0;
    }
    // Further words of the vocabulary are read over ("message box").
    for (;;) {
        r = KXCommandWordRead(t, KXrowshow, &code);
        if (r == KXwordfailed)
            return 0;
        if (r != KXwordfound)
            break;
    }
    if (!show)
        return 1;
    r = KXCommandTextSkip(t, "at");
    if (r == KXwordfailed)
        return 0;
    if (r == KXwordfound && t.ParseExpression(false, true, &position) != 1) {
        KXParseErrorAdd(t, KXerrorshowat);
        return 0;
    }
    return 1;
}

int KXShowHide::Exec(KXWorkValue &w)
{
    switch (kind) {
    case KXshowgroups:
        KXshowgroupsflag = show ? 1 : 0;
        KXpendingwork |= kKXPendingRedraw;
        break;
    case KXshowmenubar:
        if (KXdisplay != nullptr) {
            if (show)
                KXdisplay->ShowMenubar();
            else
                KXdisplay->HideMenubar();
        }
        break;
    case KXshowtaskbar:
        if (KXdisplay != nullptr) {
            if (show)
                KXdisplay->ShowTaskbar();
            else
                KXdisplay->HideTaskbar();
        }
        break;
    case KXshowmessagebox: {
        KXStack *box = KXMessageBoxFind(w);
        if (box == nullptr)
            break;
        if (show)
            box->Open();
        else
            box->Close();
        break;
    }
    default:
        break;
    }
    return KXstatusdone;
}

// ---- lock and unlock -------------------------------------------------------------------

KXLock::KXLock(bool l) : lock(l)
{
}

KXLock::~KXLock()
{
    delete rectangle;
}

int KXLock::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    uint16_t code;
    int r = KXCommandWordRead(t, KXrowlock, &code);
    if (r == KXwordfailed)
        return 0;
    if (r != KXwordfound) {
        if (r == KXwordother) {
            uint8_t k;
            t.Next(&k);
        }
        KXParseErrorAdd(t, r == KXwordnone ? (lock ? KXerrorlocknothing : KXerrorunlocknothing)
                                           : (lock ? KXerrorlockword : KXerrorunlockword));
        return 0;
    }
    kind = uint8_t(code);
    if (kind == KXlockkinddialogs) {
        // "error dialogs": one more word of the row may follow.
        uint16_t second;
        if (KXCommandWordRead(t, KXrowlock, &second) == KXwordfailed)
            return 0;
    }
    if (!lock || kind != KXlockkindscreen)
        return 1;
    r = KXCommandTextSkip(t, "for");
    if (r == KXwordfailed)
        return 0;
    if (r != KXwordfound)
        return 1;
    if (KXCommandTextSkip(t, "visual") != KXwordfound || KXCommandTextSkip(t, "effect") != KXwordfound) {
        KXParseErrorAdd(t, KXerrorlockword);
        return 0;
    }
    kind = KXlockkindeffect;
    r = t.SkipKeyword(KXrowfactor, KXtypein, 0);
    if (r == KXtokenerror)
        return 0;
    if (r != KXtokenread)
        return 1;
    static const char *const rectWords[] = {"rect", "rectangle", nullptr};
    if (KXCommandTextSkipAny(t, rectWords, nullptr) != KXwordfound) {
        KXParseErrorAdd(t, KXerrorlockin);
        return 0;
    }
    if (t.ParseExpression(false, true, &rectangle) != 1) {
        KXParseErrorAdd(t, KXerrorlockrect);
        return 0;
    }
    return 1;
}

int KXLock::Exec(KXWorkValue &w)
{
    uint8_t value = lock ? 1 : 0;
    switch (kind) {
    case KXlockkindcolormap:
        KXlockcolormap = value;
        break;
    case KXlockkindcursor:
        KXlockcursor = value;
        break;
    case KXlockkinddialogs:
        KXlockerrordialogs = value;
        KXerrordialogtarget = lock ? w.object : nullptr;
        break;
    case KXlockkindmenus:
        KXlockmenus = value;
        if (!lock && KXdisplay != nullptr)
            KXdisplay->UpdateMenubar();
        break;
    case KXlockkindmessages:
        KXlockmessages = value;
        break;
    case KXlockkindmoves:
        if (KXdisplay != nullptr)
            KXdisplay->SetLockMoves(lock);
        break;
    case KXlockkindrecent:
        KXlockrecent = value;
        break;
    case KXlockkindeffect:
        if (KXlockscreen == 0 && rectangle != nullptr) {
            std::string text;
            if (!KXCommandEvalText(rectangle, w, &text)) {
                KXExecutionErrorAdd(KXerrorlockrecteval, line, column);
                return KXstatuserror;
            }
            double corners[4];
            if (!KXRectangleParse(text, corners)) {
                if (KXexecutionerrors != nullptr)
                    KXexecutionerrors->AddText(KXerrorlockrectvalue, 0, 0,
                                               KXStringRef(text.data(), uint32_t(text.size())));
                return KXstatuserror;
            }
        }
        if (KXlockscreen < UINT16_MAX)
            KXlockscreen++;
        break;
    case KXlockkindscreen:
        if (lock) {
            if (KXlockscreen < UINT16_MAX)
                KXlockscreen++;
        } else if (KXlockscreen > 0) {
            KXlockscreen--;
            if (KXlockscreen == 0)
                KXpendingwork |= kKXPendingRedraw;
        }
        break;
    default:
        break;
    }
    return KXstatusdone;
}

// ---- save ----------------------------------------------------------------------------------

KXSave::~KXSave()
{
    delete stackName;
    delete file;
}

int KXSave::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    int r = KXCommandTextSkip(t, "this");
    if (r == KXwordfailed)
        return 0;
    thisStack = r == KXwordfound;
    if (KXCommandTextSkip(t, "stack") != KXwordfound) {
        KXParseErrorAdd(t, KXerrorsavestack);
        return 0;
    }
    if (!thisStack && t.ParseExpression(true, false, &stackName) != 1) {
        KXParseErrorAdd(t, KXerrorsavestack);
        return 0;
    }
    r = KXCommandTextSkip(t, "as");
    if (r == KXwordfailed)
        return 0;
    if (r == KXwordfound && t.ParseExpression(false, true, &file) != 1) {
        KXParseErrorAdd(t, KXerrorsavefile);
        return 0;
    }
    return 1;
}

int KXSave::Exec(KXWorkValue &w)
{
    KXServicesResultClear();
    if ((KXsecuremode & kKXSecureDisk) != 0) {
        KXExecutionErrorAdd(679, line, column);
        return KXstatuserror;
    }
    KXStack *stack = nullptr;
    if (thisStack) {
        stack = KXdefaultstack;
    } else {
        std::string name;
        if (!KXCommandEvalText(stackName, w, &name) || KXdefaultstack == nullptr) {
            KXExecutionErrorAdd(KXerrorsaveresolve, line, column);
            return KXstatuserror;
        }
        stack = KXdefaultstack->FindStack(KXStringRef(name.data(), uint32_t(name.size())));
    }
    if (stack == nullptr) {
        KXExecutionErrorAdd(KXerrorsaveresolve, line, column);
        return KXstatuserror;
    }
    std::string path;
    if (file != nullptr && !KXCommandEvalText(file, w, &path)) {
        KXExecutionErrorAdd(KXerrorsavefileeval, line, column);
        return KXstatuserror;
    }
    // The stack's current card may take over the save; unless a handler
    // does, the main stack's file is written.
    KXObject *target = stack->currentCard != nullptr ? stack->currentCard : stack;
    int status = target->SendMessage(KXnamesavestackrequest, nullptr, true, true, false);
    if (status == KXstatusnothandled || status == KXstatuspass) {
        KXStack *mainStack = stack->GetMainStack();
        KXdispatcher->SaveStack(mainStack != nullptr ? mainStack : stack, path.c_str());
    }
    return KXstatusdone;
}

// ---- the family's factory ------------------------------------------------------------------

KXStatement *KXShowCommandCreate(int16_t code)
{
    switch (code) {
    case KXstatementshow:
        return new (std::nothrow) KXShowHide(true);
    case KXstatementhide:
        return new (std::nothrow) KXShowHide(false);
    case KXstatementlock:
        return new (std::nothrow) KXLock(true);
    case KXstatementunlock:
        return new (std::nothrow) KXLock(false);
    case KXstatementsave:
        return new (std::nothrow) KXSave;
    default:
        return nullptr;
    }
}
