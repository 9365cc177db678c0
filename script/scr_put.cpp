/*
 * Parses and runs the statements that store a value in a container or in "it", or send it to the
 * output. Parsing settles which form a put has: it fills either a variable reference, a
 * destination chunk or neither, and sets flag bits when source and destination overlap. Execution
 * reads only those results, so it relies on a parse that returned 1. It tries the cheap variable
 * store first, then the special forms, then the chunk or variable store, and last the output hook.
 * The work value carries the evaluated data through all of these steps, and each failure adds an
 * error and returns an error status.
 */
#include "script/scr_put.h"

#include "objects/runtime/rt_modehooks.h"
#include "script/scr_chunk.h"
#include "script/scr_errorlist.h"
#include "script/scr_keywords.h"
#include "script/scr_operators.h"
#include "script/scr_tokenizer.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"

#include <cstring>
#include <new>

// Words of "put" and "get".
enum : uint16_t {
    KXwordfor = 2,       // repeat row
    KXworduntil = 5,
    KXwordwith = 7,
    KXwordmessagebox = 9, // show row: "message", "msg", "box"
    // Codes repeat between rows, so a code has meaning only together with its row: 5 is "until" in
    // the repeat row but "secure" here.
    KXwordnew = 3,       // output row
    KXwordunicode = 4,
    KXwordsecure = 5,
    KXwordhttponly = 6,
};

// Consumes the word when it is next: 1 found, 4 not, 0 tokenizer error.
static int KXWordSkip(KXTokenizer &t, uint16_t row, uint32_t type, uint16_t code)
{
    int r = t.SkipKeyword(row, type, code);
    // A tokenizer error must stay apart from an absent word: callers stop on 0, while 4 lets them
    // go on and try the next form.
    if (r == KXtokenerror)
        return 0;
    return r == KXtokenread ? 1 : 4;
}

KXPut::~KXPut()
{
    // Fields of forms that were not parsed are still null, and deleting null does nothing, so this
    // also serves a statement whose parse stopped halfway.
    delete value;
    delete destination;
    delete chunk;
    delete cookieName;
    delete cookiePath;
    delete cookieDomain;
    delete cookieExpiry;
}

// The value of an output form or a plain put; parse error 301 on failure.
static int KXPutValueParse(KXTokenizer &t, bool singleFactor, KXExpression **out)
{
    if (t.ParseExpression(singleFactor, !singleFactor, out) != 1) {
        KXParseErrorAdd(t, KXerrorputvalue);
        return 0;
    }
    return 1;
}

int KXPut::ParseCookie(KXTokenizer &t)
{
    // The parts are taken in a fixed order: name, "for" path, "on" domain, "with" value, "until"
    // expiry. Path, domain and expiry are optional and stay null when their word is absent.
    target = KXputcookie;
    if (KXPutValueParse(t, true, &cookieName) != 1)
        return 0;
    int r = KXWordSkip(t, KXrowrepeat, KXtypeplain, KXwordfor);
    if (r == 0 || (r == 1 && KXPutValueParse(t, false, &cookiePath) != 1))
        return 0;
    r = t.SkipKeyword(KXrowfactor, KXtypeof, 0);
    if (r == KXtokenerror)
        return 0;
    if (r == KXtokenread) {
        // The factor row's entry of this type and code does not stand for "on" alone, so the text
        // of the word just read has to be compared as well. Another word here is a parse error,
        // not an absent domain.
        if (strcmp(t.GetTokenBuffer(), "on") != 0) {
            KXParseErrorAdd(t, KXerrorputvalue);
            return 0;
        }
        if (KXPutValueParse(t, false, &cookieDomain) != 1)
            return 0;
    }
    // Only a tokenizer error stops here: the word itself may be left out, but the value after it
    // may not.
    if (KXWordSkip(t, KXrowrepeat, KXtypeplain, KXwordwith) == 0)
        return 0;
    if (KXPutValueParse(t, true, &value) != 1)
        return 0;
    r = KXWordSkip(t, KXrowrepeat, KXtypeplain, KXworduntil);
    if (r == 0 || (r == 1 && KXPutValueParse(t, false, &cookieExpiry) != 1))
        return 0;
    return 1;
}

int KXPut::ParseDestination(KXTokenizer &t)
{
    KXChunk *node = new (std::nothrow) KXChunk(true);
    if (node == nullptr || node->Parse(t, false) != 1) {
        // Reached with a null node when the allocation failed, which delete accepts; otherwise the
        // half-parsed chunk is freed before the error is added.
        delete node;
        KXParseErrorAdd(t, KXerrorputdestination);
        return 0;
    }
    if (!node->IsPlainVariable()) {
        // The statement now owns the node through chunk, and destination stays null; Exec tells
        // the two kinds of container apart by which pointer is set.
        chunk = node;
        KXVariableRef *source = value != nullptr ? value->GetVariableRef() : nullptr;
        KXVariableRef *container = chunk->GetVariableRef();
        if (source != nullptr && container != nullptr && source->IsSame(container))
            flags |= KXputsamevariable;
        return 1;
    }
    // The reference is taken out of the node before the node is deleted, so it outlives it and
    // belongs to the statement from here on.
    destination = node->TakeVariable();
    delete node;
    KXVariableRef *source = value != nullptr ? value->GetVariableRef() : nullptr;
    if (source != nullptr && source->IsSame(destination))
        flags |= KXputsamevariable;
    // For "put x & y into x" the head of the concatenation is x itself, so only y needs appending.
    // This holds only for "into" and for a destination without indexes; other cases take the
    // ordinary store.
    KXVariableRef *head = KXConcatChainHead(value);
    if (target == KXputinto && destination->GetIndexCount() == 0 && head != nullptr && head->IsSame(destination))
        flags |= KXputappendtail;
    return 1;
}

int KXPut::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    int r = KXWordSkip(t, KXrowoutput, KXtypecookieflag, KXwordsecure);
    if (r == 0)
        return 0;
    secure = r == 1;
    r = KXWordSkip(t, KXrowoutput, KXtypecookieflag, KXwordhttponly);
    if (r == 0)
        return 0;
    httpOnly = r == 1;
    r = KXWordSkip(t, KXrowoutput, KXtypepreposition, KXputcookie);
    if (r == 0)
        return 0;
    if (r == 1)
        return ParseCookie(t);
    // These two words belong to the cookie form alone, which has already returned by now.
    if (secure || httpOnly) {
        KXParseErrorAdd(t, KXerrorputform);
        return 0;
    }
    r = KXWordSkip(t, KXrowoutput, KXtypecookieflag, KXwordnew);
    if (r == 0)
        return 0;
    if (r == 1) {
        int header = KXWordSkip(t, KXrowoutput, KXtypepreposition, KXputheader);
        if (header == 0)
            return 0;
        if (header == 1) {
            target = KXputnewheader;
            return KXPutValueParse(t, false, &value);
        }
        // "new" without "header" after it is no output form, so the word is handed back and can
        // begin the value expression.
        t.Backup();
    }
    r = KXWordSkip(t, KXrowoutput, KXtypecookieflag, KXwordunicode);
    if (r == 0)
        return 0;
    if (r == 1)
        flags |= KXputunicode;
    uint8_t kind;
    r = t.Next(&kind);
    if (r == KXtokenerror)
        return 0;
    if (r == KXtokenread) {
        const KXKeywordEntry *entry;
        // A cookie is recognised only at the start of the statement. Met here, after "unicode",
        // the word is not taken as an output form but is put back for the expression.
        if (kind == KXclassword && t.LookupKeyword(KXrowoutput, &entry) == KXlookupfound &&
            entry->type == KXtypepreposition && entry->code != KXputcookie) {
            target = uint8_t(entry->code);
            // Header and binary output have no UTF-16 kind, so "unicode" before them is refused;
            // content and markup have one.
            if ((flags & KXputunicode) && (target == KXputheader || target == KXputbinary)) {
                KXParseErrorAdd(t, KXerrorputform);
                return 0;
            }
            return KXPutValueParse(t, false, &value);
        }
        t.Backup();
    }
    if (KXPutValueParse(t, false, &value) != 1)
        return 0;
    r = t.Next(&kind);
    if (r == KXtokenerror)
        return 0;
    // Nothing follows the value: target stays KXputnone, which Exec sends to the message box.
    if (r != KXtokenread)
        return 1;
    const KXKeywordEntry *entry;
    if (kind != KXclassword || t.LookupKeyword(KXrowfactor, &entry) != KXlookupfound ||
        entry->type != KXtypepreposition) {
        // The word does not continue this statement, so it goes back for whoever parses next.
        t.Backup();
        return 1;
    }
    if (entry->code != KXputafter && entry->code != KXputbefore && entry->code != KXputinto) {
        KXParseErrorAdd(t, KXerrorputform);
        return 0;
    }
    uint8_t preposition = uint8_t(entry->code);
    r = KXWordSkip(t, KXrowshow, KXtypeplain, KXwordmessagebox);
    if (r == 0)
        return 0;
    if (r == 1) {
        // "into message box": a second of those words is passed too.
        if (KXWordSkip(t, KXrowshow, KXtypeplain, KXwordmessagebox) == 0)
            return 0;
        // Only messageTarget records the preposition. target stays KXputnone, so Exec goes to the
        // output switch and not to a container.
        messageTarget = preposition;
        return 1;
    }
    target = preposition;
    return ParseDestination(t);
}

bool KXPut::Store(KXWorkValue &w)
{
    if (target == KXputinto)
        return destination->SetDirect(w, false) == 1;
    if (target == KXputafter)
        return destination->SetDirect(w, true) == 1;
    // Before: the container's text follows the value.
    KXVariable *variable;
    KXVariableValue *container;
    // The value must own its text before the container is resolved and changed, since it may
    // borrow bytes from that same variable.
    w.Detach();
    if (destination->EvalContainer(w, &variable, &container) != 1)
        return false;
    // An array has no text to put the value in front of, so it is emptied first and ends up
    // holding just the value.
    if (container->IsArray())
        container->Clear();
    bool stored = container->PrependText(w);
    variable->NotifyChanged(w, true);
    return stored;
}

int KXPut::AppendTail(KXWorkValue &w)
{
    // With x holding "ab", "put x & "c" & "d" into x" evaluates only "cd" here and appends it
    // below, giving "abcd" without copying x. The tail is evaluated in full before x changes.
    if (KXConcatChainEvalTail(value, w) != 1) {
        KXExecutionErrorAdd(KXerrorputevaluate, line, column);
        return KXstatuserror;
    }
    if (destination->SetDirect(w, true) != 1) {
        KXExecutionErrorAdd(KXerrorputstore, line, column);
        return KXstatuserror;
    }
    return KXstatusdone;
}

// "put unicode" into a container: only an object's text takes UTF-16.
int KXPut::ExecUnicode(KXWorkValue &w)
{
    if (value->Eval(w) != 1) {
        KXExecutionErrorAdd(KXerrorputevaluate, line, column);
        return KXstatuserror;
    }
    if (chunk == nullptr)
        KXExecutionErrorAdd(KXerrorchunkunicodecontainer, line, column);
    if (chunk == nullptr || chunk->SetUnicode(w, target) != 1) {
        KXExecutionErrorAdd(KXerrorputstore, line, column);
        return KXstatuserror;
    }
    return KXstatusdone;
}

int KXPut::Exec(KXWorkValue &w)
{
    // The common case first: a value put into or after a variable or
    // element, neither the same variable nor in UTF-16.
    if (flags == 0 && destination != nullptr) {
        if (value->Eval(w) != 1) {
            KXExecutionErrorAdd(KXerrorputevaluate, line, column);
            return KXstatuserror;
        }
        // A number put into a handler's variable (a loop's running total):
        // what Store does then, without asking the preposition and the
        // reference's form.
        KXVariable *v;
        // ResolveQuick is asked only for a number put "into"; when it returns null the ordinary
        // Store does the work. Observers are still notified, as Store's "before" branch does.
        if (target == KXputinto && w.form == KXformnumber && (v = destination->ResolveQuick()) != nullptr) {
            v->value.AssignNumber(w.number);
            v->NotifyChanged(w, true);
            return KXstatusdone;
        }
        if (!Store(w)) {
            KXExecutionErrorAdd(KXerrorputstore, line, column);
            return KXstatuserror;
        }
        return KXstatusdone;
    }
    if (target == KXputcookie) {
        KXExecutionErrorAdd(KXerrorputstore, line, column);
        return KXstatuserror;
    }
    // Tested ahead of the append shortcut, since both bits can be set at once and the shortcut
    // would ignore "unicode".
    if ((flags & KXputunicode) && (chunk != nullptr || destination != nullptr))
        return ExecUnicode(w);
    if (flags & KXputappendtail)
        return AppendTail(w);
    if (value->Eval(w) != 1) {
        KXExecutionErrorAdd(KXerrorputevaluate, line, column);
        return KXstatuserror;
    }
    if (chunk != nullptr) {
        // The value may borrow its text from the variable that the chunk is about to change, so it
        // takes its own copy first.
        if (flags & KXputsamevariable)
            w.Detach();
        if (chunk->Set(w, target) != 1) {
            KXExecutionErrorAdd(KXerrorputstore, line, column);
            return KXstatuserror;
        }
        return KXstatusdone;
    }
    if (destination != nullptr) {
        // A variable's text put after itself is read from its own buffer
        // while the text grows (a new block keeps the old one until both
        // copies are made): no copy of it first. The value then borrows
        // bytes that may have moved, and is left empty.
        bool selfAppend = target == KXputafter && (w.form == KXformtext || w.form == KXformtextnumber);
        if ((flags & KXputsamevariable) && !selfAppend)
            w.Detach();
        if (!Store(w)) {
            KXExecutionErrorAdd(KXerrorputstore, line, column);
            return KXstatuserror;
        }
        if ((flags & KXputsamevariable) && selfAppend)
            w.Clear();
        return KXstatusdone;
    }
    // Neither container pointer is set, so this is an output form or the message box. The target
    // and the UTF-16 flag pick the kind passed to the output hook.
    uint8_t kind;
    bool unicode = (flags & KXputunicode) != 0;
    switch (target) {
    case KXputnone:
        switch (messageTarget) {
        case KXputinto:
            kind = KXoutputmessageinto;
            break;
        case KXputafter:
            kind = KXoutputmessageafter;
            break;
        case KXputbefore:
            kind = KXoutputmessagebefore;
            break;
        default:
            kind = unicode ? KXoutputmessageunicode : KXoutputmessage;
            break;
        }
        break;
    case KXputbinary:
        kind = KXoutputbinary;
        break;
    case KXputheader:
        kind = KXoutputheader;
        break;
    case KXputnewheader:
        kind = KXoutputnewheader;
        break;
    case KXputcontent:
        kind = unicode ? KXoutputcontentunicode : KXoutputcontent;
        break;
    case KXputmarkup:
        kind = unicode ? KXoutputmarkupunicode : KXoutputmarkup;
        break;
    default:
        kind = 0;
        break;
    }
    KXStringRef text = w.GetText();
    // The hook decides whether the current mode takes this kind of output; a refusal becomes an
    // execution error.
    if (!KXModePutOutput(w, kind, text)) {
        KXExecutionErrorAdd(KXerrorputoutput, line, column);
        return KXstatuserror;
    }
    return KXstatusdone;
}

KXGet::~KXGet()
{
    delete value;
    delete it;
}

int KXGet::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    if (t.ParseExpression(false, true, &value) != 1) {
        KXParseErrorAdd(t, KXerrorgetvalue);
        return 0;
    }
    return GetItVariable(t, &it);
}

int KXGet::Exec(KXWorkValue &w)
{
    if (value->Eval(w) != 1) {
        KXExecutionErrorAdd(KXerrorgetevaluate, line, column);
        return KXstatuserror;
    }
    if (it->Set(w, false) != 1) {
        // The error list may be absent, so it is checked before use. The entry also carries the
        // text of the value that could not be stored.
        if (KXexecutionerrors != nullptr)
            KXexecutionerrors->AddText(KXerrorgetstore, line, column, w.GetText());
        return KXstatuserror;
    }
    return KXstatusdone;
}
