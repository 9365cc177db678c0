#include "script/scr_runtext.h"

#include "objects/runtime/rt_globals.h"
#include "platform/windows/win_display.h"
#include "script/scr_errorlist.h"
#include "script/scr_execute.h"
#include "script/scr_expression.h"
#include "script/scr_factory.h"
#include "script/scr_handler.h"
#include "script/scr_keywords.h"
#include "script/scr_tokenizer.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"

namespace {

// Adds a parse error at the calling statement with the text given.
void KXRunTextParseError(uint16_t code, uint16_t line, uint16_t column, const KXStringRef &text)
{
    if (KXparseerrors != nullptr)
        KXparseerrors->AddText(code, line, column, text);
}

// Makes the node of the current token and parses it; false after a parse
// error (the node is then deleted).
bool KXRunTextStatementRead(KXTokenizer &t, uint8_t kind, KXStatement **out, uint16_t line, uint16_t column,
                            const KXStringRef &whole)
{
    *out = nullptr;
    if (kind != KXclassword) {
        KXRunTextParseError(KXerrorruntextnotword, line, column, t.GetTokenText());
        return false;
    }
    const KXKeywordEntry *entry;
    KXStatement *statement;
    if (t.LookupKeyword(KXrowcommand, &entry) == KXlookupfound) {
        if (entry->type != KXtypecommand) {
            KXRunTextParseError(KXerrorruntextnotcommand, line, column, t.GetTokenText());
            return false;
        }
        statement = KXStatementCreate(int16_t(entry->code));
    } else {
        statement = KXStatementCreate(0);  // a call of a command handler
    }
    if (statement == nullptr || statement->Parse(t) != 1) {
        delete statement;
        KXRunTextParseError(KXerrorruntextstatement, line, column, whole);
        return false;
    }
    *out = statement;
    return true;
}

// Compiles the whole text into a statement list; false after a parse error
// with nothing kept.
bool KXRunTextCompile(KXTokenizer &t, KXStatement **first, uint16_t line, uint16_t column,
                      const KXStringRef &whole)
{
    *first = nullptr;
    KXStatement **tail = first;
    // Text run at run time may use variables nobody declared.
    uint8_t explicitVariables = KXexplicitvars;
    KXexplicitvars = 0;
    bool ok = true;
    for (;;) {
        uint8_t kind;
        int r = t.Next(&kind);
        if (r == KXtokenendofscript)
            break;
        if (r == KXtokenerror) {
            ok = false;
            break;
        }
        if (r == KXtokenendofline) {
            if (t.SkipLine() == KXtokenendofscript)
                break;
            continue;
        }
        KXStatement *statement;
        if (!KXRunTextStatementRead(t, kind, &statement, line, column, whole)) {
            ok = false;
            break;
        }
        *tail = statement;
        tail = &statement->next;
    }
    KXexplicitvars = explicitVariables;
    if (!ok) {
        KXStatement::DeleteList(*first);
        *first = nullptr;
    }
    return ok;
}

// Compiles the text as KXRunTextCompile does, gathering its parse errors
// in a list of their own. A text that does not compile fails the statement
// that runs it, so its records join the execution errors: whoever catches
// or reports that failure sees why the text did not compile, and no stale
// record is left behind for an unrelated report.
bool KXRunTextCompileReported(KXTokenizer &t, KXStatement **first, uint16_t line, uint16_t column,
                              const KXStringRef &whole)
{
    if (KXparseerrors == nullptr)
        return KXRunTextCompile(t, first, line, column, whole);
    KXErrorList own;
    KXErrorList *outer = KXparseerrors;
    KXparseerrors = &own;
    bool compiled = KXRunTextCompile(t, first, line, column, whole);
    KXparseerrors = outer;
    if (!compiled && KXexecutionerrors != nullptr)
        KXexecutionerrors->AppendList(own);
    return compiled;
}

}  // namespace

bool KXScriptExecuteText(KXWorkValue &value, uint16_t line, uint16_t column)
{
    KXStringRef whole = value.GetText();
    KXTokenizer t(value);
    t.SetLine(line > 0 ? uint16_t(line - 1) : 0);
    KXStatement *statements;
    if (!KXRunTextCompileReported(t, &statements, line, column, whole))
        return false;
    // Statements run here count as a handler run: a call whose arguments
    // ran them (a merged block) learns again where it goes and whether
    // message reports are on.
    KXhandlerruns++;

    KXWorkValue w(value);
    w.Clear();
    bool answer = true;
    bool ran = true;
    while (statements != nullptr) {
        KXStatement *s = statements;
        statements = s->next;
        s->next = nullptr;
        int status = KXstatusdone;
        bool stepped = KXStatementStep(w, s, &status);
        delete s;
        if (!stepped || KXexitall != 0) {
            ran = false;
            break;
        }
        if (status == KXstatuserror) {
            if (KXexecutionerrors != nullptr)
                KXexecutionerrors->AddText(KXerrorruntextfailed, line, column, whole);
            answer = false;
            ran = false;
            break;
        }
        if (status != KXstatusdone) {
            ran = false;
            break;
        }
    }
    KXStatement::DeleteList(statements);
    if (ran && KXAbortKeyPressed()) {
        KXExecutionErrorAdd(KXerrorruntextaborted, line, column);
        return false;
    }
    return answer;
}

int KXWorkValue::EvalText(KXWorkValue &source)
{
    KXTokenizer t(source);
    t.SetHandler(handler);
    KXExpression *root = nullptr;
    int status = 0;
    if (t.ParseExpression(false, false, &root) == 1) {
        uint8_t kind;
        if (t.NextSkippingLines(&kind) == KXtokenendofscript)
            status = root->Eval(source);
    }
    // The result may point into a literal of the tree.
    if (status == 1)
        source.GrabText();
    delete root;
    GrabText();
    return status;
}

bool KXWorkValue::FindVariable(KXName *name, KXVariableRef **out)
{
    *out = nullptr;
    if (handler != nullptr)
        return handler->FindVariable(name, out) == 1;
    if (handlerList != nullptr)
        return handlerList->FindVariable(name, false, out) == 1;
    return false;
}
