/*
 * Implements a group of script statements, from do and doMenu to resolve and choose, as objects
 * that are parsed once and may then be run many times. Parse reads the words after the statement's
 * keyword, keeps the expressions and chunks it finds in fields the destructor frees, and returns
 * 1, or 0 after a parse error. Exec evaluates those fields into the work value it is handed, acts
 * on the result and returns a KXstatus code. That one work value is reused for successive
 * evaluations, so a text needed later has to be copied out before the next Eval.
 */
#include "script/scr_program.h"

#include "commands/cmd_paintprops.h"
#include "installer/ins_modehooks.h"
#include "objects/obj_templates.h"
#include "objects/obj_object.h"
#include "objects/obj_tool.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_names.h"
#include "objects/runtime/rt_security.h"
#include "platform/windows/win_display.h"
#include "objects/obj_dispatch.h"
#include "objects/runtime/rt_mainloop.h"
#include "platform/windows/win_printer.h"
#include "script/scr_call.h"
#include "script/scr_chunk.h"
#include "script/scr_debug.h"
#include "script/scr_errorlist.h"
#include "script/scr_execute.h"
#include "script/scr_expression.h"
#include "script/scr_factory.h"
#include "script/scr_handler.h"
#include "script/scr_keywords.h"
#include "script/scr_runtext.h"
#include "script/scr_tokenizer.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"
#include "services/svc_scripthost.h"

#include <cmath>
#include <new>
#include <cstring>
#include <string>

namespace {

// Parses one expression into *out; 1, or 0 with code added and nothing kept.
int KXExpressionRequire(KXTokenizer &t, KXExpression **out, uint16_t code)
{
    if (t.ParseExpression(false, false, out) == 1)
        return 1;
    // A failed parse may leave a partial tree in *out, so it is freed and the pointer cleared;
    // otherwise the statement's destructor would free it a second time. *out must therefore be
    // null or an owned expression on entry.
    delete *out;
    *out = nullptr;
    KXParseErrorAdd(t, code);
    return 0;
}

// An optional word (lower case) and the expression that must follow it;
// 1 also when the word is not there (the token is given back), 0 after a
// parse error (code when the expression fails).
int KXOptionalExpressionParse(KXTokenizer &t, const char *word, KXExpression **out, uint16_t code)
{
    uint8_t kind;
    int r = t.Next(&kind);
    if (r == KXtokenerror)
        return 0;
    // Neither an error nor a token means there is nothing more to read here, which counts the same
    // as the word being absent.
    if (r != KXtokenread)
        return 1;
    if (kind != KXclassword || strcmp(t.GetTokenBuffer(), word) != 0) {
        t.Backup();
        return 1;
    }
    return KXExpressionRequire(t, out, code);
}

// Reads the next word and looks it up in the row: the entry, or null (the
// token is then given back). *r is the reading result.
const KXKeywordEntry *KXRowWordNext(KXTokenizer &t, uint16_t row, int *r)
{
    uint8_t kind;
    *r = t.Next(&kind);
    if (*r != KXtokenread)
        return nullptr;
    const KXKeywordEntry *entry;
    // A returned entry has been consumed, so a caller that cannot use it must call Backup itself.
    // On null, *r tells a parse error from the end of the input and from a word that is not in the
    // row.
    if (kind == KXclassword && t.LookupKeyword(row, &entry) == KXlookupfound)
        return entry;
    t.Backup();
    return nullptr;
}

// Whether the value's text is "true" or "false" in any case.
bool KXValueTextIs(KXWorkValue &w, const KXStringRef &word)
{
    return w.GetText().EqualsNoCase(word);
}

}  // namespace

// ---- do and debugDo -----------------------------------------------------------

KXDo::~KXDo()
{
    // Both pointers may be null here, after a failed parse or when no language was given; delete
    // accepts that.
    delete script;
    delete language;
}

int KXDo::Parse(KXTokenizer &t)
{
    // Taken before further tokens are read, so that the line and column Exec puts in its errors
    // point at the statement and not at its end.
    RecordPosition(t);
    if (KXExpressionRequire(t, &script, KXerrordoscript) != 1)
        return 0;
    // The "in" form and the "as" form exclude each other: once the KXtypein word is read, only a
    // browser or caller word is accepted and Parse returns without looking for "as".
    int r = t.SkipKeyword(KXrowfactor, KXtypein, 0);
    if (r == KXtokenerror)
        return 0;
    if (r == KXtokenread) {
        uint8_t kind;
        if (KXTokenRequire(t, &kind, KXerrordocontext) != KXtokenread)
            return 0;
        const KXKeywordEntry *entry;
        if (kind == KXclassword && t.LookupKeyword(KXrowmodifier, &entry) == KXlookupfound &&
            entry->type == KXtypeplain && (entry->code == 2 || entry->code == 18)) {
            // Modifier code 2 sets kBrowser and code 18 sets kCaller; the test above lets no other
            // code through.
            flags |= entry->code == 2 ? kBrowser : kCaller;
            return 1;
        }
        KXParseErrorAdd(t, KXerrordocontext);
        return 0;
    }
    return KXOptionalExpressionParse(t, "as", &language, KXerrordolanguage);
}

int KXDo::Exec(KXWorkValue &w)
{
    if ((flags & kBrowser) != 0) {
        // The script expression is evaluated even though it is not run, so a bad expression gives
        // its own error ahead of the report that the mode is unavailable.
        if (script->Eval(w) != 1) {
            KXExecutionErrorAdd(KXerrordoscriptvalue, line, column);
            return KXstatuserror;
        }
        return KXModeReportUnavailable();
    }
    if (language != nullptr) {
        if (language->Eval(w) != 1) {
            KXExecutionErrorAdd(KXerrordolanguagevalue, line, column);
            return KXstatuserror;
        }
        // Evaluating the script overwrites w, so the language name has to be copied out first.
        std::string name(w.GetText().data, w.GetText().length);
        if (script->Eval(w) != 1) {
            KXExecutionErrorAdd(KXerrordoscriptvalue, line, column);
            return KXstatuserror;
        }
        // Checked after both values are known and before anything runs; a refusal ends the
        // statement as an error.
        if (!KXSecurityCheckDoAlternate(line, column))
            return KXstatuserror;
        KXScriptRunInLanguage(w, name.c_str());
        return KXstatusdone;
    }
    return RunInContext(w);
}

// Runs the text already compiled into script, either in w or in another entry of the context
// stack. Failures are carried in status instead of returning early, because Pop has to undo the
// Push on every path and put the previous current context back.
int KXDo::RunInContext(KXWorkValue &w)
{
    KXExecutionContexts &contexts = KXexecutioncontexts;
    KXWorkValue *previous = contexts.current;
    bool pushed = contexts.Push(w, line);
    KXWorkValue *context = &w;
    int status = KXstatusdone;
    if ((flags & kDebug) != 0 && contexts.count > 0) {
        // A selection past the end falls back to the newest entry: with 3 contexts and selected 5,
        // entry 2 is used.
        uint16_t chosen = contexts.selected < contexts.count ? contexts.selected : uint16_t(contexts.count - 1);
        context = contexts.entries[chosen];
    } else if ((flags & kCaller) != 0) {
        if (contexts.count < 2) {
            KXExecutionErrorAdd(KXerrordonocaller, line, column);
            status = KXstatuserror;
        } else {
            // The caller is the entry just below the top of the stack: with 3 entries that is
            // index 1. With fewer than 2 there is nothing below, hence the error above.
            context = contexts.entries[contexts.count - 2];
        }
    }
    // The text is evaluated here, where its expression was compiled; only
    // running it happens in the chosen context.
    if (status == KXstatusdone && script->Eval(w) != 1) {
        KXExecutionErrorAdd(KXerrordoscriptvalue, line, column);
        status = KXstatuserror;
    }
    if (status == KXstatusdone) {
        bool ran;
        if (context == &w) {
            ran = KXScriptExecuteText(w, line, column);
        } else {
            // The text goes into a work value built from the chosen context, not into the context
            // itself, so that entry's own value is not overwritten by the script text.
            KXWorkValue text(*context);
            text.CopyString(w.GetText());
            ran = KXScriptExecuteText(text, line, column);
        }
        status = ran ? KXstatusdone : KXstatuserror;
    }
    contexts.Pop(pushed, previous);
    return status;
}

// ---- doMenu -----------------------------------------------------------------------

namespace {

// The built-in menu items and their scripts; a script's further lines are
// indented by 32 spaces.
#define KX_MENU_INDENT "                                "
// Items are matched by their whole text ignoring case, dots included: "New Stack..." finds the
// first row, "new stack" does not. A new row needs its item in full and a script that can run as
// it stands.
const struct {
    const char *item;
    const char *script;
} KXmenucommands[] = {
    {"new stack...", "create stack\n" KX_MENU_INDENT "set the mainStack of the topStack to \"Home\"\n" KX_MENU_INDENT
                     "modal \"Stack Properties\""},
    {"open stack...", "answer file \"Choose a stack to open...\"\n" KX_MENU_INDENT "if it is not empty then\n" KX_MENU_INDENT
                      "set the cursor to watch\n" KX_MENU_INDENT "topLevel it\n" KX_MENU_INDENT "end if"},
    {"close stack", "close this stack"},
    {"compact stack", "compact stack"},
    {"print card", "print this card"},
    {"print stack...", "print this stack"},
    {"quit hypercard", "quit"},
    {"quit", "quit"},
    {"undo", "undo"},
    {"cut", "cut"},
    {"copy", "copy"},
    {"paste", "paste"},
    {"new card", "create card"},
    {"delete card", "delete this card"},
    {"cut card", "cut this card"},
    {"copy card", "copy this card"},
    {"background", "edit background"},
    {"back", "go back"},
    {"home", "go home"},
    {"help", "help"},
    {"recent", "go recent"},
    {"first", "go to first card"},
    {"prev", "go to prev card"},
    {"next", "go to next card"},
    {"last", "go to last card"},
    {"find...", "modeless \"Find\""},
    {"message", "modeless \"Message Box\""},
    {"bring closer", "set the layer of the selobj to the layer of the selobj+1"},
    {"send farther", "set the layer of the selobj to the layer of the selobj-1"},
    {"new button", "create button"},
    {"new field", "create field"},
    {"new background", "create background"},
};
#undef KX_MENU_INDENT

}  // namespace

const char *KXDoMenuLookup(const KXStringRef &item)
{
    // Testing before decrementing lets the unsigned index run from the last row down to 0 without
    // wrapping. Going backwards also means that, if an item were listed twice, the later row would
    // win.
    for (size_t i = sizeof KXmenucommands / sizeof KXmenucommands[0]; i-- > 0;) {
        KXStringRef name;
        name.SetCString(KXmenucommands[i].item);
        if (name.EqualsNoCase(item))
            return KXmenucommands[i].script;
    }
    return nullptr;
}

KXDoMenu::~KXDoMenu()
{
    delete item;
}

int KXDoMenu::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    return KXExpressionRequire(t, &item, KXerrordomenuitem);
}

int KXDoMenu::Exec(KXWorkValue &w)
{
    if (item->Eval(w) != 1) {
        KXExecutionErrorAdd(KXerrordomenuvalue, line, column);
        return KXstatuserror;
    }
    const char *script = KXDoMenuLookup(w.GetText());
    if (script != nullptr) {
        KXStringRef text;
        text.SetCString(script);
        // Without an object there is nothing to run the script in, and the statement does nothing.
        // The outcome of the menu script is not looked at either: the status is done in both
        // cases.
        if (w.object != nullptr)
            w.object->ExecuteScriptText(text);
        return KXstatusdone;
    }
    KXStringRef name = w.GetText();
    w.Format("doMenu \"%.*s\" not implemented", int(name.length), name.data);
    // An unknown item is not an execution error: the message is left in the result, and the script
    // goes on with its next statement.
    if (KXresult != nullptr)
        KXresult->Store(w, false);
    return KXstatusdone;
}

// ---- include and require ----------------------------------------------------------

KXInclude::~KXInclude()
{
    delete file;
}

int KXInclude::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    return KXExpressionRequire(t, &file, KXerrorincludefile);
}

// Ends in KXstatuserror whatever the file expression gives. The evaluation only decides which
// error is added: the one for a bad value, or else the one for require or include, chosen by the
// require flag.
int KXInclude::Exec(KXWorkValue &w)
{
    if (file->Eval(w) != 1)
        KXExecutionErrorAdd(KXerrorincludevalue, line, column);
    else
        KXExecutionErrorAdd(require != 0 ? KXerrorincluderequire : KXerrorincludeinclude, line, column);
    return KXstatuserror;
}

// ---- assert -------------------------------------------------------------------------

KXAssert::~KXAssert()
{
    delete expression;
}

int KXAssert::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    // A copy of the tokenizer from before the modifier word, needed to go back if that word turns
    // out to belong to the expression.
    KXTokenizer saved(t);
    int r;
    const KXKeywordEntry *entry = KXRowWordNext(t, KXrowmodifier, &r);
    if (r == KXtokenerror)
        return 0;
    if (entry != nullptr && entry->type == KXtypeplain && entry->code >= 28 && entry->code <= 31) {
        form = entry->code - 27;  // true 28, false 29, success 30, failure 31
        // The word may instead begin the expression: try it quietly first.
        KXerrorsuppression++;
        int parsed = t.ParseExpression(false, false, &expression);
        KXerrorsuppression--;
        if (parsed == 1)
            return 1;
        // The trial may have left a partial tree, and the second parse writes to the same pointer.
        delete expression;
        expression = nullptr;
        t.CopyPosition(saved);
        form = kPlain;
    } else if (entry != nullptr) {
        // Some other modifier word is no form of assert, so it is given back as the possible start
        // of the expression.
        t.Backup();
    }
    return KXExpressionRequire(t, &expression, KXerrorassertexpression);
}

int KXAssert::Exec(KXWorkValue &w)
{
    bool holds;
    if (form == kSuccess || form == kFailure) {
        // Only whether the evaluation works counts, not its errors.
        KXerrorsuppression++;
        bool evaluated = expression->Eval(w) == 1;
        KXerrorsuppression--;
        // For kSuccess the assertion holds when the evaluation worked, for kFailure when it did
        // not; the value itself is ignored.
        holds = evaluated == (form == kSuccess);
    } else {
        if (expression->Eval(w) != 1)
            return KXstatuserror;
        // The plain and true forms hold only for the text "true". The false form holds for
        // everything else, not just "false": a value of 5 fails a plain assert and satisfies an
        // assert false.
        holds = KXValueTextIs(w, KXtruetext) == (form != kFalse);
    }
    if (holds)
        return KXstatusdone;
    // Drops errors collected so far, so they are not mixed with whatever the assertion message
    // leads to.
    if (KXexecutionerrors != nullptr)
        KXexecutionerrors->Clear();
    if (w.object == nullptr)
        return KXstatusdone;
    // The message carries four texts: the handler's name (empty outside a handler), the line, the
    // column and the object's long id. The id is fetched into a separate work value, leaving w
    // alone.
    KXWorkValue id(w);
    id.Clear();
    w.object->GetProp(0, KXpropertylongid, id, false);
    std::string position[2] = {std::to_string(line), std::to_string(column)};
    const KXName *handler = w.handler != nullptr ? w.handler->GetName() : nullptr;
    KXStringRef texts[4] = {handler != nullptr ? KXNameGetStringRef(handler) : KXemptytext,
                            KXStringRef(position[0].data(), uint32_t(position[0].size())),
                            KXStringRef(position[1].data(), uint32_t(position[1].size())), id.GetText()};
    int status = w.object->SendMessageText4(KXnameasserterror, texts[0], texts[1], texts[2], texts[3]);
    // A failed assertion that no handler took stops the script here, as a
    // failed statement: as a status of its own it would end the handler as
    // if its message had not been handled.
    if (status == KXstatuspass || status == KXstatuspasstotop || status == KXstatusnothandled ||
        status == KXstatusnohandler)
        return KXstatuserror;
    return status;
}

// ---- quit -----------------------------------------------------------------------------

KXQuit::~KXQuit()
{
    delete code;
}

int KXQuit::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    KXerrorsuppression++;
    // The exit code is optional, so a failed parse is not an error: it is kept quiet, the partial
    // tree is freed and a null code means none was given.
    if (t.ParseExpression(false, false, &code) != 1) {
        delete code;
        code = nullptr;
    }
    KXerrorsuppression--;
    return 1;
}

int KXQuit::Exec(KXWorkValue &w)
{
    KXObject *card = KXDefaultMessageTarget();
    if (card != nullptr) {
        int answer = card->SendMessage(KXnameshutdownrequest, nullptr, true, false, false);
        // Only a passed or unhandled request lets the quit go on. With any other answer, such as a
        // handler that simply finishes, the program keeps running and the statement still counts
        // as done.
        if (answer != KXstatuspass && answer != KXstatusnothandled)
            return KXstatusdone;
        // The target is looked up again because a handler for the first message may have changed
        // or removed it. The answer to this second message is not examined, so it cannot stop the
        // quit.
        card = KXDefaultMessageTarget();
        if (card != nullptr)
            card->SendMessage(KXnameshutdown, nullptr, true, false, false);
    }
    // A code that fails to evaluate or is not a number leaves KXexitcode as it was; the quit
    // happens all the same.
    if (code != nullptr && code->Eval(w) == 1 && w.TextToNumber())
        KXexitcode = KXRoundToInt32(w.number);
    // Nothing exits here: the flags are set and the statement returns normally, leaving it to the
    // code that reads them to unwind and stop.
    KXquitting = 1;
    KXexitall = 1;
    KXtracestack = nullptr;
    KXtraceabort = 1;
    KXtracereturn = 1;
    return KXstatusdone;
}

// ---- wait -------------------------------------------------------------------------------

KXWait::~KXWait()
{
    delete expression;
}

int KXWait::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    uint8_t kind;
    if (KXTokenRequire(t, &kind, KXerrorwaitnothing) != KXtokenread)
        return 0;
    const KXKeywordEntry *entry;
    // The repeat row's code becomes the form directly, so kFor, kUntil and kWhile have to match
    // the codes of that row. Without such a word form keeps its initial value.
    if (kind == KXclassword && t.LookupKeyword(KXrowrepeat, &entry) == KXlookupfound)
        form = entry->code;
    else
        t.Backup();
    int r;
    entry = KXRowWordNext(t, KXrowmessage, &r);
    if (r == KXtokenerror)
        return 0;
    // The message word in place of an expression makes a complete statement. expression stays
    // null, and that is how Exec recognizes this variant.
    if (entry != nullptr && entry->code == 1) {
        withMessages = 1;
        return 1;
    }
    if (entry != nullptr)
        t.Backup();
    if (KXExpressionRequire(t, &expression, KXerrorwaitexpression) != 1)
        return 0;
    // Only a wait for a length of time may be followed by a unit; the other forms take a
    // condition.
    if (form == kFor && ParseTimeUnit(t, &unit) != 1)
        return 0;
    entry = KXRowWordNext(t, KXrowrepeat, &r);
    if (r == KXtokenerror)
        return 0;
    if (entry == nullptr)
        return 1;
    if (entry->code != 7) {  // anything but "with" is left for the caller
        t.Backup();
        return 1;
    }
    entry = KXRowWordNext(t, KXrowmessage, &r);
    if (r == KXtokenerror)
        return 0;
    if (entry != nullptr && entry->code == 1)
        withMessages = 1;
    else if (entry != nullptr)
        t.Backup();
    return 1;
}

// Waits once and returns false, with an error added, when the display reports an interruption or
// memory has run out. Exec has to stop with KXstatuserror then, or its condition loop would go on
// waiting.
bool KXWait::Pause(double seconds, bool dispatch, bool anyEvent)
{
    if (KXdisplay->Wait(seconds, dispatch, anyEvent) || KXmemoryexhausted != 0) {
        KXExecutionErrorAdd(KXerrorwaitinterrupted, line, column);
        return false;
    }
    return true;
}

int KXWait::Exec(KXWorkValue &w)
{
    // Audio clips are serviced here once audio playback exists.
    if (expression == nullptr)
        return Pause(kKXMainLoopWaitSeconds, true, true) ? KXstatusdone : KXstatuserror;
    // A timed wait returns during its first pass. The condition forms come back here and evaluate
    // the expression afresh each time, since its value is expected to change while waiting.
    for (;;) {
        if (expression->Eval(w) != 1) {
            KXExecutionErrorAdd(KXerrorwaitvalue, line, column);
            return KXstatuserror;
        }
        if (form == kFor) {
            double seconds;
            if (!w.RequireReal(line, column, KXerrorwaitnotnumber, &seconds))
                return KXstatuserror;
            // Pause takes seconds: 1500 milliseconds become 1.5, and 90 ticks at 60 to the second
            // also become 1.5. A value in another unit passes unchanged.
            if (unit == KXunitmilliseconds)
                seconds /= 1000.0;
            else if (unit == KXunitticks)
                seconds /= 60.0;
            return Pause(seconds, withMessages != 0, false) ? KXstatusdone : KXstatuserror;
        }
        // Until ends only at the text "true" and while only at "false", so a value that is neither
        // keeps both of them waiting.
        if (form == kUntil) {
            if (KXValueTextIs(w, KXtruetext))
                return KXstatusdone;
        } else if (form == kWhile) {
            if (KXValueTextIs(w, KXfalsetext))
                return KXstatusdone;
        } else {
            // The repeat row can supply codes that are not a form of wait; those end here, before
            // any pause.
            return KXstatuserror;
        }
        // The condition is tested again after each step of a quarter second, which keeps the loop
        // from running without rest.
        if (!Pause(0.25, withMessages != 0, true))
            return KXstatuserror;
    }
}

// ---- reset ---------------------------------------------------------------------------------

int KXReset::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    int r = t.SkipKeyword(KXrowfactor, KXtypethe, 0);
    if (r == KXtokenerror)
        return 0;
    uint8_t kind;
    if (KXTokenRequire(t, &kind, KXerrornotarget) != KXtokenread)
        return 0;
    const KXKeywordEntry *entry;
    if (kind != KXclassword || t.LookupKeyword(KXrowreset, &entry) != KXlookupfound) {
        KXParseErrorAdd(t, KXerrorresettarget);
        return 0;
    }
    // The row's code is kept unchanged and is what Exec switches on: three codes have cases of
    // their own, and the rest go on to KXTemplateReset. A word added to the reset row therefore
    // reaches the templates unless it also gets a case.
    what = entry->code;
    return 1;
}

int KXReset::Exec(KXWorkValue &)
{
    switch (what) {
    case kCursors:
        KXdisplay->ResetCursors();
        return KXstatusdone;
    case kPrinting:
        // With no printer object there are no settings to reset, and that counts as success.
        if (KXprinter == nullptr)
            return KXstatusdone;
        KXprinter->Reset();
        KXPrinterRestoreSystem();
        return KXstatusdone;
    case kPaint:
        KXPaintSettingsReset();
        return KXstatusdone;
    default:
        // The parse takes only the words of the reset row: the rest are
        // the templates.
        KXTemplateReset(what);
        return KXstatusdone;
    }
}

// ---- edit -----------------------------------------------------------------------------------

namespace {

// An object chunk from the tokenizer into *out; 1, or 0 with code added.
int KXObjectChunkParse(KXTokenizer &t, KXChunk **out, uint16_t code)
{
    uint8_t kind;
    int r = t.Next(&kind);
    if (r == KXtokenerror)
        return 0;
    bool article = false;
    if (r == KXtokenread) {
        const KXKeywordEntry *entry;
        // The article is consumed here, so the chunk parser has to be told whether it was there;
        // any other token is given back for it to read.
        article = kind == KXclassword && t.LookupKeyword(KXrowfactor, &entry) == KXlookupfound &&
                  entry->type == KXtypethe;
        if (!article)
            t.Backup();
    }
    *out = new (std::nothrow) KXChunk(false);
    if (*out != nullptr && (*out)->Parse(t, article) == 1)
        return 1;
    // Unlike KXExpressionRequire, this leaves the failed chunk in *out, where the statement's
    // destructor frees it. A failed allocation is reported with the same code.
    KXParseErrorAdd(t, code);
    return 0;
}

}  // namespace

KXEdit::~KXEdit()
{
    delete target;
    delete position;
}

int KXEdit::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    if (t.SkipKeyword(KXrowfactor, KXtypethe, 0) == KXtokenerror)
        return 0;
    uint8_t kind;
    if (KXTokenRequire(t, &kind, KXerroreditproperty) != KXtokenread)
        return 0;
    const KXKeywordEntry *entry;
    if (kind != KXclassword || t.LookupKeyword(KXrowfactor, &entry) != KXlookupfound ||
        entry->type != KXtypeproperty) {
        KXParseErrorAdd(t, KXerroreditproperty);
        return 0;
    }
    int r = t.SkipKeyword(KXrowfactor, KXtypeof, 0);
    if (r == KXtokenerror)
        return 0;
    if (r != KXtokenread) {
        KXParseErrorAdd(t, KXerroreditof);
        return 0;
    }
    if (KXObjectChunkParse(t, &target, KXerroreditobject) != 1)
        return 0;
    return KXOptionalExpressionParse(t, "at", &position, KXerroreditposition);
}

int KXEdit::Exec(KXWorkValue &w)
{
    KXObject *object;
    uint32_t part;
    if (target->ResolveObject(w, &object, &part, true) != 1 || object == nullptr) {
        KXExecutionErrorAdd(KXerroreditnoobject, line, column);
        return KXstatuserror;
    }
    // Stays empty when no "at" part was given, so EditScript receives a text in either case.
    std::string where;
    if (position != nullptr) {
        if (position->Eval(w) != 1) {
            KXExecutionErrorAdd(KXerroreditpositionvalue, line, column);
            return KXstatuserror;
        }
        where.assign(w.GetText().data, w.GetText().length);
    }
    // Message locking is lifted just for the EditScript call and then put back to its earlier
    // value, so a script that had locked messages still has them locked afterwards. A return added
    // in between would lose that.
    uint8_t lockMessages = KXlockmessages;
    KXlockmessages = 0;
    object->EditScript(KXStringRef(where.data(), uint32_t(where.size())));
    KXlockmessages = lockMessages;
    return KXstatusdone;
}

// ---- resolve --------------------------------------------------------------------------------

KXResolve::~KXResolve()
{
    delete target;
    delete image;
    delete it;
}

int KXResolve::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    // The variable is found while parsing, where the tokenizer is at hand; Exec then only has to
    // store into it.
    if (GetItVariable(t, &it) != 1)
        return 0;
    int r = t.SkipKeyword(KXrowfactor, KXtypechunk, KXchunkimage);
    if (r == KXtokenerror)
        return 0;
    if (r != KXtokenread) {
        KXParseErrorAdd(t, KXerrorresolveimage);
        return 0;
    }
    uint8_t kind;
    r = t.Next(&kind);
    if (r == KXtokenerror)
        return 0;
    if (r == KXtokenread && kind == KXclassword && strcmp(t.GetTokenBuffer(), "id") == 0)
        byId = 1;
    else if (r == KXtokenread)
        t.Backup();
    if (KXExpressionRequire(t, &image, KXerrorresolveimage) != 1)
        return 0;
    // Both words are required, in this order, as in "resolve image id 5 relative to this card".
    // Running out of input before either is an error as well.
    for (const char *word : {"relative", "to"}) {
        r = t.Next(&kind);
        if (r == KXtokenerror)
            return 0;
        if (r != KXtokenread || kind != KXclassword || strcmp(t.GetTokenBuffer(), word) != 0) {
            KXParseErrorAdd(t, KXerrorresolverelative);
            return 0;
        }
    }
    return KXObjectChunkParse(t, &target, KXerrorresolverelative);
}

int KXResolve::Exec(KXWorkValue &w)
{
    KXObject *object;
    uint32_t part;
    // The object is resolved before the image is evaluated, since both use w and the image's value
    // must still be there for the lookup below.
    if (target->ResolveObject(w, &object, &part, true) != 1 || object == nullptr)
        return KXstatuserror;
    if (image->Eval(w) != 1)
        return KXstatuserror;
    KXObject *found;
    if (byId != 0) {
        if (!w.EnsureNumber()) {
            if (KXexecutionerrors != nullptr)
                KXexecutionerrors->AddText(KXerrornotanumber, line, column, w.GetText());
            return KXstatuserror;
        }
        found = object->ResolveImageById(w.GetRoundedUint32());
    } else {
        found = object->ResolveImageByName(w.GetCString());
    }
    // w still holds the name or id that was asked for. Clearing it means that an image not found
    // sets the variable to empty, and the statement succeeds.
    w.Clear();
    if (found != nullptr)
        found->GetProp(0, KXpropertylongid, w, false);
    return it->Set(w, false) == 1 ? KXstatusdone : KXstatuserror;
}

// ---- choose ----------------------------------------------------------------------------------

KXChoose::~KXChoose()
{
    delete expression;
}

int KXChoose::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    if (t.SkipKeyword(KXrowfactor, KXtypethe, 0) == KXtokenerror)
        return 0;
    uint8_t kind;
    if (KXTokenRequire(t, &kind, KXerrornotarget) != KXtokenread)
        return 0;
    const KXKeywordEntry *entry;
    if (kind == KXclassword && t.LookupKeyword(KXrowtool, &entry) == KXlookupfound && entry->type == KXtypetool) {
        // The first word alone decides the tool. The loop below reads further words of the row
        // without using their codes, until the closing word, a word outside the row (given back by
        // KXRowWordNext) or the end of the input.
        tool = entry->code;
        // Two-word tool names and a closing "tool".
        for (;;) {
            int r;
            const KXKeywordEntry *more = KXRowWordNext(t, KXrowtool, &r);
            if (r == KXtokenerror)
                return 0;
            if (more == nullptr)
                return 1;
            if (more->type == KXtypeend)
                return 1;
        }
    }
    // The token is no tool name, so it is given back to be read as the start of an expression that
    // gives the tool when the statement runs.
    t.Backup();
    return KXExpressionRequire(t, &expression, KXerrorchooseexpression);
}

int KXChoose::Exec(KXWorkValue &w)
{
    if (expression != nullptr && expression->Eval(w) != 1) {
        KXExecutionErrorAdd(KXerrorchoosevalue, line, column);
        return KXstatuserror;
    }
    // With an expression, w now holds the value naming the tool; without one, nothing was
    // evaluated and the code from the parse carries the choice. KXToolSet is also given the
    // position for its errors, and its status becomes that of the statement.
    return KXToolSet(w, tool, line, column, w.object);
}
