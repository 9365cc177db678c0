#include "script/scr_control.h"

#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_modehooks.h"
#include "script/scr_errorlist.h"
#include "script/scr_execute.h"
#include "script/scr_expression.h"
#include "script/scr_factory.h"
#include "script/scr_handler.h"
#include "script/scr_keywords.h"
#include "script/scr_tokenizer.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"

#include <cstring>
#include <new>

// ---- shared helpers ---------------------------------------------------------------

// Whether the current token is the word given in lower case.
static bool KXTokenIsWord(const KXTokenizer &t, uint8_t kind, const char *word)
{
    return kind == KXclassword && strcmp(t.GetTokenBuffer(), word) == 0;
}

// The command-row entry of the current word, or null.
static const KXKeywordEntry *KXCommandEntry(const KXTokenizer &t, uint8_t kind)
{
    const KXKeywordEntry *entry;
    if (kind == KXclassword && t.LookupKeyword(KXrowcommand, &entry) == KXlookupfound)
        return entry;
    return nullptr;
}

int KXFailureStatus()
{
    return KXexitall != 0 ? KXstatusdone : KXstatuserror;
}

bool KXDebuggerTracing()
{
    return KXdebuggerhooks.tracing != nullptr && KXdebuggerhooks.tracing();
}

// Sorts the token read where a statement of a list may stand (r: the
// tokenizer's answer, not a line end): KXtokenread when the token can start
// a statement, with *entry its command-row entry or null;
// KXtokenendofscript at the end of the script; otherwise KXtokenerror with
// tokenCode added for a token that was not read, or notStatementCode for
// one that is neither a word nor literal text.
static int KXListTokenSort(KXTokenizer &t, int r, uint8_t kind, uint16_t tokenCode, uint16_t notStatementCode,
                           const KXKeywordEntry **entry)
{
    if (r == KXtokenendofscript)
        return KXtokenendofscript;
    if (r != KXtokenread) {
        KXParseErrorAdd(t, tokenCode);
        return KXtokenerror;
    }
    if (kind != KXclassword && kind != KXclassliteral) {
        KXParseErrorAdd(t, notStatementCode);
        return KXtokenerror;
    }
    *entry = KXCommandEntry(t, kind);
    return KXtokenread;
}

// The parse errors of one kind of statement list.
struct KXListErrors {
    uint16_t skipLine;     // the rest of a line did not skip
    uint16_t token;        // a token could not be read
    uint16_t notStatement; // a token that starts no statement
};

// Reads to the next token of a statement list that is not a line end. At
// each line end, lineEnd() runs before the rest of the line is skipped:
// it answers -1 to go on, or the status that ends the list there. True
// with the token's kind and its command entry (null for a handler call);
// false with the list's status (1 the script ended, 0 an error).
template <typename LineEnd>
static bool KXListNext(KXTokenizer &t, const KXListErrors &errors, LineEnd lineEnd, uint8_t *kind,
                       const KXKeywordEntry **entry, int *status)
{
    for (;;) {
        int r = t.Next(kind);
        if (r == KXtokenendofline) {
            *status = lineEnd();
            if (*status != -1)
                return false;
            if (KXLineSkip(t, errors.skipLine) != 1) {
                *status = 0;
                return false;
            }
            continue;
        }
        *entry = nullptr;
        r = KXListTokenSort(t, r, *kind, errors.token, errors.notStatement, entry);
        if (r == KXtokenread)
            return true;
        *status = r == KXtokenendofscript ? 1 : 0;
        return false;
    }
}

KXStatement *KXStatementForToken(uint8_t kind, const KXKeywordEntry *entry)
{
    if (kind == KXclassliteral)
        return KXStatementCreate(KXstatementliteraltext);
    if (entry != nullptr)
        return KXStatementCreate(int16_t(entry->code));
    // A word that is no command: a call of a command handler.
    return KXStatementCreate(0);
}

// How many compound statements are being parsed inside one another.
static uint16_t KXblocknesting = 0;

int KXStatementAppend(KXTokenizer &t, uint8_t kind, const KXKeywordEntry *entry, KXStatement ***tail,
                      uint16_t code)
{
    // Parsing, running and deleting follow the nesting by recursion.
    if (KXblocknesting >= KXmaximumblocknesting) {
        KXParseErrorAdd(t, code);
        return 0;
    }
    KXStatement *statement = KXStatementForToken(kind, entry);
    KXblocknesting++;
    int parsed = statement != nullptr ? statement->Parse(t) : 0;
    KXblocknesting--;
    if (parsed != 1) {
        delete statement;
        KXParseErrorAdd(t, code);
        return 0;
    }
    **tail = statement;
    *tail = &statement->next;
    return 1;
}

int KXEndWordParse(KXTokenizer &t, const char *word, uint16_t code)
{
    uint8_t kind;
    int r = t.Next(&kind);
    if (r == KXtokenerror)
        return 0;
    if (r != KXtokenread || !KXTokenIsWord(t, kind, word)) {
        KXParseErrorAdd(t, code);
        return 0;
    }
    return 1;
}

int KXStatementRetry(KXWorkValue &w, KXStatement *s, int status, uint16_t code)
{
    if (KXDebuggerTakesErrors()) {
        while (status == KXstatuserror && KXDebugReportError(w, s->line, s->column, code) && KXDebuggerTracing())
            status = s->Exec(w);
    }
    return status;
}

bool KXStatementListRecover(KXWorkValue &w, KXStatement *s, uint16_t errorCode, uint16_t line, uint16_t column,
                            int *status)
{
    if (KXStatementRetry(w, s, KXstatuserror, errorCode) != KXstatuserror)
        return true;
    if (KXexitall != 0) {
        *status = KXstatusdone;
        return false;
    }
    KXExecutionErrorAdd(errorCode, line, column);
    *status = KXstatuserror;
    return false;
}

bool KXEvaluationRetry(KXWorkValue &w, uint16_t line, uint16_t column, uint16_t code)
{
    return KXDebuggerTakesErrors() && KXDebugReportError(w, line, column, code) && KXDebuggerTracing();
}

// Whether the value holds a number, or text that reads as one; an array
// never does.
static bool KXValueMakeNumber(KXWorkValue &w)
{
    switch (w.form) {
    case KXformnumber:
    case KXformtextnumber:
        return true;
    case KXformtext:
        return w.TextToNumber();
    case KXformempty:
        w.number = 0;
        return true;
    default:
        return false;
    }
}

bool KXEvaluate(KXExpression *expression, KXWorkValue &w, uint16_t line, uint16_t column, uint16_t code,
                bool numeric)
{
    for (;;) {
        if (expression->Eval(w) == 1 && (!numeric || KXValueMakeNumber(w)))
            return true;
        if (!KXEvaluationRetry(w, line, column, code))
            break;
    }
    if (KXexitall == 0)
        KXExecutionErrorAdd(code, line, column);
    return false;
}

bool KXValueIsTrue(KXWorkValue &w)
{
    // Operators answer the shared texts: no comparison needed for them.
    if (w.form == KXformtext && w.text.data == KXtruetext.data && w.text.length == KXtruetext.length)
        return true;
    if (w.form == KXformtext && w.text.data == KXfalsetext.data && w.text.length == KXfalsetext.length)
        return false;
    if (w.form == KXformnumber)
        w.NumberToText();
    KXStringRef text = w.GetText();
    return text.length == 4 && KXTextCompareNoCase(text.data, "true", 4) == 0;
}

// ---- if -------------------------------------------------------------------------

KXIf::~KXIf()
{
    delete condition;
    DeleteList(thenList);
    DeleteList(elseList);
}

int KXIf::Parse(KXTokenizer &t)
{
    const int parsed = ParseParts(t);
    for (int c = -1; c <= 1; c++) {
        KXStatement *list = numberCondition.HoldsFor(c) ? thenList : elseList;
        branchOf[c + 1] = list;
        const KXReturn *r =
            list != nullptr && list->next == nullptr ? dynamic_cast<const KXReturn *>(list) : nullptr;
        const KXVariableRef *compared = numberCondition.GetParameter();
        returnOf[c + 1] = r;
        returnsCompared[c + 1] =
            r != nullptr && r->quickParameter != nullptr && compared != nullptr && compared->IsSame(r->quickParameter);
    }
    return parsed;
}

int KXIf::ParseParts(KXTokenizer &t)
{
    RecordPosition(t);
    if (t.ParseExpression(false, false, &condition) != 1) {
        KXParseErrorAdd(t, KXerrorifcondition);
        return 0;
    }
    numberCondition.Learn(condition);
    // The branch being filled, whether a statement may come now, and where
    // the layout stands: 0 nothing after the condition yet, 1 one
    // then-statement on the "then" line, 2 after a line break, 3 inside a
    // then-block, 4 inside an else-block.
    enum { none, thenBranch, elseBranch } branch = none;
    bool accepting = false;
    int layout = 0;
    KXStatement **thenTail = &thenList;
    KXStatement **elseTail = &elseList;

    // At a line end the layout moves on; a one-line else ends the if.
    auto lineEnd = [&]() {
        switch (layout) {
        case 0:
            layout = branch == thenBranch ? 3 : 2;
            break;
        case 1:
            if (branch == elseBranch)
                return 1;
            accepting = false;
            layout = 2;
            break;
        case 2:
            layout = branch == elseBranch ? 4 : 3;
            break;
        case 3:
            if (branch == elseBranch)
                layout = 4;
            break;
        default:
            break;
        }
        return -1;
    };
    static const KXListErrors errors = {KXerrorifskipline, KXerroriftoken, KXerrorifnotstatement};
    for (;;) {
        uint8_t kind;
        const KXKeywordEntry *entry;
        int status;
        if (!KXListNext(t, errors, lineEnd, &kind, &entry, &status))
            return status;
        if (entry != nullptr && entry->type != KXtypecommand) {
            switch (entry->type) {
            case KXtypethen:
                branch = thenBranch;
                accepting = true;
                continue;
            case KXtypeelse:
                branch = elseBranch;
                accepting = true;
                continue;
            case KXtypeend:
                if (!accepting) {
                    t.Backup();
                    return 1;
                }
                return KXEndWordParse(t, "if", KXerrorifstructure);
            default:
                // "case", "default", "catch", "finally".
                if (accepting) {
                    KXParseErrorAdd(t, KXerrorifstructure);
                    return 0;
                }
                t.Backup();
                return 1;
            }
        }
        if (!accepting) {
            if (branch == none) {
                KXParseErrorAdd(t, KXerrorifbeforethen);
                return 0;
            }
            t.Backup();
            return 1;
        }
        KXStatement ***tail = branch == elseBranch ? &elseTail : &thenTail;
        if (KXStatementAppend(t, kind, entry, tail, KXerrorifstatement) != 1)
            return 0;
        if (branch == elseBranch) {
            if (layout != 4)
                return 1;
        } else if (layout == 0) {
            layout = 1;
            accepting = false;
        } else if (layout == 2) {
            accepting = false;
        }
    }
}

int KXIf::Exec(KXWorkValue &w)
{
    // (A variable compared with a number: the branch is had without a
    // working value and without testing the truth.)
    double compared;
    const int c = numberCondition.CompareQuickRead(&compared);
    if (c == KXNumberCondition::kNoQuick)
        return ExecEvaluated(w);
    KXStatement *list = branchOf[c + 1];
    if (list == nullptr)
        return KXstatusdone;
    const KXReturn *r = returnOf[c + 1];
    if (r == nullptr)
        return ExecBranch(w, list);
    return returnsCompared[c + 1] ? ExecReturnCompared(w, r, compared) : ExecReturn(w, r);
}

int __attribute__((noinline)) KXIf::ExecReturnCompared(KXWorkValue &w, const KXReturn *r, double number)
{
    // The parameter was read, holding a number, by the comparison.
    KXStatement *list = const_cast<KXReturn *>(r);
    if (KX_UNLIKELY(KXdebuggerawake != 0) || !r->StoreQuick(w, number))
        return ExecBranch(w, list);
    w.debugLine = list->line;
    return KX_UNLIKELY(KXpendingwork != 0) ? ExecAfterOne(w, list, KXstatusreturn) : KXstatusreturn;
}

int __attribute__((noinline)) KXIf::ExecReturn(KXWorkValue &w, const KXReturn *r)
{
    // "return n" without a call, as ExecBranch would run it.
    KXStatement *list = const_cast<KXReturn *>(r);
    if (KX_UNLIKELY(KXdebuggerawake != 0) || !r->ExecQuick(w))
        return ExecBranch(w, list);
    w.debugLine = list->line;
    return KX_UNLIKELY(KXpendingwork != 0) ? ExecAfterOne(w, list, KXstatusreturn) : KXstatusreturn;
}

int __attribute__((noinline)) KXIf::ExecAfterOne(KXWorkValue &w, KXStatement *s, int status)
{
    if (KXpendingwork != 0)
        KXDeferredWorkRun(UINT32_MAX);
    if (status == KXstatuserror && !KXStatementListRecover(w, s, KXerrorifbody, line, column, &status))
        return status;
    return status == KXstatuserror ? KXstatusdone : status;
}

int __attribute__((noinline)) KXIf::ExecEvaluated(KXWorkValue &w)
{
    // The condition's truth, without its text where it can; a failure is
    // offered for a retry as KXEvaluate does.
    bool truth;
    if (!numberCondition.Test(w, &truth) && condition->EvalCondition(w, &truth) != 1) {
        if (!KXEvaluationRetry(w, line, column, KXerrorifconditionvalue)) {
            if (KXexitall == 0)
                KXExecutionErrorAdd(KXerrorifconditionvalue, line, column);
            return KXFailureStatus();
        }
        if (!KXEvaluate(condition, w, line, column, KXerrorifconditionvalue, false))
            return KXFailureStatus();
        truth = KXValueIsTrue(w);
    }
    KXStatement *list = truth ? thenList : elseList;
    return list == nullptr ? KXstatusdone : ExecBranch(w, list);
}

int __attribute__((noinline)) KXIf::ExecBranch(KXWorkValue &w, KXStatement *list)
{
    // A branch of one statement ("then return n") is run here without the
    // list's loop while no debugger steps; deferred work and a failure go
    // on in ExecAfterOne.
    if (list->next != nullptr || KX_UNLIKELY(KXdebuggerawake != 0))
        return ExecList(w, list);
    w.debugLine = list->line;
    const int status = list->Exec(w);
    if (KX_UNLIKELY(KXpendingwork != 0 || status == KXstatuserror))
        return ExecAfterOne(w, list, status);
    return status;
}

int __attribute__((noinline)) KXIf::ExecList(KXWorkValue &w, KXStatement *list)
{
    return KXStatementListExec(w, list, KXerrorifbody, line, column);
}

uint32_t KXIf::CountStatements()
{
    return CountList(thenList) + CountList(elseList);
}

// ---- switch ---------------------------------------------------------------------

KXSwitch::~KXSwitch()
{
    delete value;
    for (KXExpression *e : cases)
        delete e;
    DeleteList(statements);
}

// Whether evaluating the expression reads values only: literals, constants
// and plain variables.
static bool KXExpressionIsPlain(KXExpression *e)
{
    if (e->left != nullptr || e->right != nullptr)
        return false;
    if (dynamic_cast<KXLiteral *>(e) != nullptr || dynamic_cast<KXNumberLiteral *>(e) != nullptr ||
        dynamic_cast<KXConstantValue *>(e) != nullptr)
        return true;
    KXVariableRef *ref = e->GetVariableRef();
    return ref != nullptr && ref->GetIndexCount() == 0;
}

int KXSwitch::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    uint8_t kind;
    int r = t.Next(&kind);
    if (r == KXtokenerror)
        return 0;
    if (r == KXtokenread) {
        t.Backup();
        if (t.ParseExpression(false, false, &value) != 1) {
            KXParseErrorAdd(t, KXerrorswitchvalue);
            return 0;
        }
    } else if (r == KXtokenendofline && KXLineSkip(t, KXerrorswitchstructure) != 1) {
        return 0;
    }

    KXStatement **tail = &statements;
    uint32_t parsed = 0;
    static const KXListErrors errors = {KXerrorswitchstructure, KXerrorswitchtoken, KXerrorswitchnotstatement};
    for (;;) {
        const KXKeywordEntry *entry;
        int status;
        if (!KXListNext(t, errors, [] { return -1; }, &kind, &entry, &status))
            return status;
        if (entry != nullptr && entry->type != KXtypecommand) {
            switch (entry->type) {
            case KXtypecase: {
                KXExpression *expression = nullptr;
                if (t.ParseExpression(false, false, &expression) != 1) {
                    delete expression;
                    KXParseErrorAdd(t, KXerrorswitchcase);
                    return 0;
                }
                if (caseCount == UINT16_MAX) {
                    delete expression;
                    KXParseErrorAdd(t, KXerrorswitchcase);
                    return 0;
                }
                cases.push_back(expression);
                caseStarts.push_back(uint16_t(parsed));
                caseCount++;
                if (!KXExpressionIsPlain(expression))
                    volatileCases = true;
                continue;
            }
            case KXtypedefault:
                defaultStart = uint16_t(parsed);
                continue;
            case KXtypeend:
                return KXEndWordParse(t, "switch", KXerrorswitchstructure);
            default:
                KXParseErrorAdd(t, KXerrorswitchcase);
                return 0;
            }
        }
        // Statement indexes are 16-bit, and 0xFFFF means no default.
        if (parsed >= kNoDefault - 1) {
            KXParseErrorAdd(t, KXerrorswitchstatement);
            return 0;
        }
        if (KXStatementAppend(t, kind, entry, &tail, KXerrorswitchstatement) != 1)
            return 0;
        parsed++;
    }
}

int KXSwitch::Exec(KXWorkValue &w)
{
    // The switch value lives in a value of its own, with the caller's
    // settings, while the cases evaluate into the caller's.
    KXWorkValue selector(w);
    selector.Clear();
    if (value != nullptr) {
        if (!KXEvaluate(value, selector, line, column, KXerrorswitchvalueexec, false))
            return KXFailureStatus();
        if (volatileCases)
            selector.Detach();
    } else {
        selector.SetStaticString(KXtruetext);
    }
    KXStringRef wanted = selector.GetText();

    uint16_t start = defaultStart;
    for (uint16_t i = 0; i < caseCount; i++) {
        if (!KXEvaluate(cases[i], w, line, column, KXerrorswitchcaseexec, false))
            return KXFailureStatus();
        KXStringRef offered = w.GetText();
        if (offered.length != wanted.length)
            continue;
        bool same = w.caseSensitive != 0 ? memcmp(offered.data, wanted.data, wanted.length) == 0
                                         : KXTextCompareNoCase(offered.data, wanted.data, wanted.length) == 0;
        if (same) {
            start = caseStarts[i];
            break;
        }
    }
    if (start == kNoDefault)
        return KXstatusdone;
    KXStatement *s = statements;
    for (uint16_t i = 0; i < start && s != nullptr; i++)
        s = s->next;
    int status = KXStatementListExec(w, s, KXerrorswitchbody, line, column);
    return status == KXstatusexitswitch ? KXstatusdone : status;
}

uint32_t KXSwitch::CountStatements()
{
    return CountList(statements);
}

// ---- exit, next, break, pass ------------------------------------------------------

// Codes of the exit-row words.
enum : uint32_t {
    KXexitwordtop = 1,
    KXexitwordrepeat = 2,
    KXexitwordswitch = 3,
    KXexitwordto = 4,
};

int KXExit::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    uint8_t kind;
    int r = t.Next(&kind);
    if (r == KXtokenerror)
        return 0;
    if (r != KXtokenread || kind != KXclassword) {
        KXParseErrorAdd(t, KXerrorexittarget);
        return 0;
    }
    const KXKeywordEntry *entry;
    if (t.LookupKeyword(KXrowexit, &entry) == KXlookupfound) {
        switch (entry->code) {
        case KXexitwordrepeat:
            form = KXexitrepeat;
            return 1;
        case KXexitwordswitch:
            form = KXexitswitch;
            return 1;
        case KXexitwordtop:
            form = KXexittop;
            return 1;
        default:
            r = KXTokenRequire(t, &kind, KXerrorexitnothingafterto);
            if (r != KXtokenread)
                return 0;
            if (kind != KXclassword || t.LookupKeyword(KXrowexit, &entry) != KXlookupfound ||
                entry->code != KXexitwordtop) {
                KXParseErrorAdd(t, KXerrorexittarget);
                return 0;
            }
            form = KXexittop;
            return 1;
        }
    }
    KXHandler *handler = t.GetHandler();
    KXName *word = t.GetTokenName();
    if (handler == nullptr || word == nullptr || !KXNameIsEqualTo(word, handler->GetName(), true)) {
        KXParseErrorAdd(t, KXerrorexittarget);
        return 0;
    }
    form = KXexithandler;
    return 1;
}

int KXExit::Exec(KXWorkValue &)
{
    if (form == KXexittop) {
        KXexitall = 1;
        return KXstatusdone;
    }
    return form;
}

int KXNext::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    uint8_t kind;
    int r = KXTokenRequire(t, &kind, KXerrornextnothing);
    if (r != KXtokenread)
        return 0;
    if (!KXTokenIsWord(t, kind, "repeat")) {
        KXParseErrorAdd(t, KXerrornextnotrepeat);
        return 0;
    }
    return 1;
}

int KXNext::Exec(KXWorkValue &)
{
    return KXstatusnextrepeat;
}

int KXBreak::Exec(KXWorkValue &)
{
    return KXstatusexitswitch;
}

int KXPass::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    KXHandler *handler = t.GetHandler();
    if (handler != nullptr && handler->IsPrivate()) {
        KXParseErrorAdd(t, KXerrorpassprivate);
        return 0;
    }
    uint8_t kind;
    int r = t.Next(&kind);
    if (r == KXtokenerror)
        return 0;
    KXName *word = r == KXtokenread && kind == KXclassword ? t.GetTokenName() : nullptr;
    if (handler == nullptr || word == nullptr || !KXNameIsEqualTo(word, handler->GetName(), true)) {
        KXParseErrorAdd(t, KXerrorpassname);
        return 0;
    }
    handler->NoteMayPass();
    r = t.SkipKeyword(KXrowfactor, KXtypeto, 0);
    if (r == KXtokenerror)
        return 0;
    if (r != KXtokenread)
        return 1;
    r = KXTokenRequire(t, &kind, KXerrorpassname);
    if (r != KXtokenread)
        return 0;
    toTop = 1;
    return 1;
}

int KXPass::Exec(KXWorkValue &)
{
    return toTop != 0 ? KXstatuspasstotop : KXstatuspass;
}

// ---- return -----------------------------------------------------------------------

KXReturn::~KXReturn()
{
    delete value;
    delete withValue;
    delete withUrl;
}

// Code of "cachedurl" and "cachedurls" among the functions.
const uint16_t KXfunctioncachedurl = 18;
// Code of "with" among the repeat words.
const uint16_t KXrepeatwordwith = 7;

int KXReturn::Parse(KXTokenizer &t)
{
    const int parsed = ParseParts(t);
    quickParameter = hasWith == 0 ? valueParameter : nullptr;
    if (quickParameter != nullptr)
        execStep = ExecQuickStep;
    else if (hasWith == 0 && value != nullptr && value->GetNodeKind() == KXExpression::kNodeArithmetic &&
             static_cast<const KXArithmeticOperator *>(value)->GetCode() == KXoperatorcodeplus)
        execStep = ExecSum;
    else if (hasWith == 0 && value != nullptr)
        execStep = ExecValue;
    return parsed;
}

int KXReturn::ParseParts(KXTokenizer &t)
{
    RecordPosition(t);
    if (t.ParseExpression(false, true, &value) != 1) {
        KXParseErrorAdd(t, KXerrorreturnvalue);
        return 0;
    }
    if (value->GetNodeKind() == KXExpression::kNodeVariable &&
        static_cast<const KXVariableRef *>(value)->IsQuickParameter())
        valueParameter = static_cast<const KXVariableRef *>(value);
    int r = t.SkipKeyword(KXrowrepeat, KXtypeplain, KXrepeatwordwith);
    if (r == KXtokenerror)
        return 0;
    if (r != KXtokenread)
        return 1;

    // "with url <variable>": the variable's value goes to the URL result and
    // the variable is deleted. "url" not followed by a variable starts the
    // with-value instead.
    KXTokenizer afterWith(t);
    uint8_t kind;
    r = t.Next(&kind);
    if (r == KXtokenerror)
        return 0;
    if (r == KXtokenread && KXTokenIsWord(t, kind, "url")) {
        r = t.Next(&kind);
        if (r == KXtokenerror)
            return 0;
        KXName *name = r == KXtokenread && kind == KXclassword ? t.GetTokenName() : nullptr;
        KXVariableRef *ref = nullptr;
        if (name != nullptr && t.FindVariable(name, &ref) == 1) {
            withUrl = ref;
            hasWith = 1;
            ref->Parse(t, false);
            return KXVariableIndexesParse(t, ref);
        }
        t.CopyPosition(afterWith);
        t.ClearTokenName();
    } else if (r == KXtokenread) {
        t.Backup();
    }
    r = t.SkipKeyword(KXrowfactor, KXtypefunction, KXfunctioncachedurl);
    if (r == KXtokenerror)
        return 0;
    if (t.ParseExpression(false, true, &withValue) != 1) {
        KXParseErrorAdd(t, KXerrorreturnvalue);
        return 0;
    }
    hasWith = 1;
    return 1;
}

int KXReturn::Exec(KXWorkValue &w)
{
    return execStep(this, w);
}

int KXReturn::ExecQuickStep(KXReturn *r, KXWorkValue &w)
{
    return r->ExecQuick(w) ? KXstatusreturn : r->ExecFull(w);
}

int KXReturn::ExecFullStep(KXReturn *r, KXWorkValue &w)
{
    return r->ExecFull(w);
}

int KXReturn::ExecValue(KXReturn *r, KXWorkValue &w)
{
    if (r->value->Eval(w) != 1)
        return r->Fail();
    return r->StoreValue(w);
}

int KXReturn::ExecSum(KXReturn *r, KXWorkValue &w)
{
    KXArithmeticOperator *sum = static_cast<KXArithmeticOperator *>(r->value);
    if (KX_UNLIKELY(!sum->IsOperandSum()))
        return ExecValue(r, w);
    if (KX_UNLIKELY(sum->SumOperands(w) != 1))
        return r->Fail();
    return r->StoreValue(w);
}

inline int KXReturn::StoreValue(KXWorkValue &w)
{
    // (A number into a result that holds no text, with no side effects to
    // run, is stored here; one returned on the caller's value pends there.)
    KXVariable *result = KXresult;
    if (w.form == KXformnumber) {
        if (w.sharedRun != 0) {
            KXpendingresult.number = w.number;
            KXpendingresult.state = KXpendingnumber;
            return KXstatusreturn;
        }
        if (result != nullptr && result->value.HoldsPlainNumber() && result->StoreIsSurelyQuiet()) {
            result->value.ReplacePlainNumber(w.number);
            return KXstatusreturn;
        }
    }
    return ExecStore(w);
}

int __attribute__((noinline)) KXReturn::Fail()
{
    KXExecutionErrorAdd(KXerrorreturnexec, line, column);
    return KXstatuserror;
}

int __attribute__((noinline)) KXReturn::ExecFull(KXWorkValue &w)
{
    const KXVariable *quick = valueParameter != nullptr ? valueParameter->ResolveParameter() : nullptr;
    if (quick != nullptr && quick->value.GetKind() == KXvaluenumber)
        w.SetNumber(quick->value.GetStoredNumber());
    else if (value->Eval(w) != 1)
        return Fail();
    return ExecStore(w);
}

int __attribute__((noinline)) KXReturn::ExecStore(KXWorkValue &w)
{
    // The handler's working value ends with the handler: its text moves.
    // (A number, the most returned, is stored without a call.) The value
    // stored is the result from now on, even for a run on its caller's
    // value: nothing of an earlier one pends.
    if (w.sharedRun != 0)
        KXpendingresult.state = KXpendingnone;
    if (KXresult != nullptr) {
        if (w.form == KXformnumber) {
            KXresult->value.AssignNumber(w.number);
            KXresult->NotifyChanged(w, true);
        } else {
            KXresult->StoreTaking(w, true);
        }
    }
    if (hasWith == 0)
        return KXstatusreturn;
    KXExpression *source = withValue != nullptr ? withValue : withUrl;
    if (source->Eval(w) != 1)
        return Fail();
    if (KXurlresult != nullptr)
        KXurlresult->Store(w, true);
    if (withUrl != nullptr)
        withUrl->Clear(w);
    return KXstatusreturn;
}

// ---- declarations ---------------------------------------------------------------------

// Reads the names of a declaration to the end of the line, separated by
// commas, handing each to declare() (which reports its own errors). A
// declaration without names declares nothing. A comma that ends the line
// ends the list when commaEndsLine is set; otherwise nameCode is reported.
template <typename Declare>
static int KXDeclarationListParse(KXTokenizer &t, uint16_t nameCode, bool commaEndsLine, Declare declare)
{
    uint8_t kind;
    int r = t.Next(&kind);
    if (r == KXtokenerror)
        return 0;
    if (r != KXtokenread)
        return 1;
    for (;;) {
        if (declare(kind) != 1)
            return 0;
        r = t.Next(&kind);
        if (r == KXtokenerror)
            return 0;
        if (r != KXtokenread)
            return 1;
        if (kind != KXclasscomma) {
            KXParseErrorAdd(t, KXerrordeclarationseparator);
            return 0;
        }
        r = t.Next(&kind);
        if (r == KXtokenerror)
            return 0;
        if (r != KXtokenread) {
            if (commaEndsLine)
                return 1;
            KXParseErrorAdd(t, nameCode);
            return 0;
        }
    }
}

int KXGlobal::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    return KXDeclarationListParse(t, KXerrorglobalname, false, [&t](uint8_t kind) {
        KXName *name = kind == KXclassword && !KXWordIsReserved(t) ? t.GetTokenName() : nullptr;
        KXHandler *handler = t.GetHandler();
        KXHandlerList *list = t.GetHandlerList();
        bool declared = name != nullptr && (handler != nullptr ? handler->AddGlobal(name)
                                                               : list != nullptr && list->AddGlobal(name));
        if (!declared) {
            KXParseErrorAdd(t, KXerrorglobalname);
            return 0;
        }
        return 1;
    });
}

int KXGlobal::Exec(KXWorkValue &)
{
    return KXstatusdone;
}

// Whether a variable or constant of that name is already known where the
// declaration is made.
static bool KXDeclarationIsKnown(KXTokenizer &t, KXName *name, bool constant)
{
    KXHandler *handler = t.GetHandler();
    KXHandlerList *list = t.GetHandlerList();
    if (constant) {
        KXExpression *node = nullptr;
        int found = handler != nullptr ? handler->FindConstant(name, &node)
                                       : list != nullptr ? list->FindConstant(name, &node) : KXlookupnotfound;
        if (found == KXlookupfound)
            delete node;
        return found == KXlookupfound;
    }
    KXVariableRef *ref = nullptr;
    int found = handler != nullptr ? handler->FindVariable(name, &ref)
                                   : list != nullptr ? list->FindVariable(name, false, &ref) : KXlookupnotfound;
    if (found == KXlookupfound)
        delete ref;
    return found == KXlookupfound;
}

// Reads the one-token initial value after "=": 1 with its text, or 0.
static int KXInitialValueParse(KXTokenizer &t, KXStringRef *text)
{
    uint8_t kind;
    int r = t.Next(&kind);
    if (r != KXtokenread)
        return 0;
    KXStringRef token = t.GetTokenText();
    if (kind == KXclassquote || kind == KXclassnumber) {
        *text = token;
        return 1;
    }
    if (KXexplicitvars != 0)
        return 0;
    if (kind == KXclassminus) {
        // A minus sign and a number: the text from the sign to the end of
        // the number.
        const char *sign = token.data;
        r = t.Next(&kind);
        if (r == KXtokenerror)
            return 0;
        if (r == KXtokenread && kind == KXclassnumber) {
            KXStringRef number = t.GetTokenText();
            *text = KXStringRef(sign, uint32_t(number.data + number.length - sign));
            return 1;
        }
        if (r == KXtokenread)
            t.Backup();
    }
    *text = token;
    return 1;
}

int KXLocal::ParseDeclaration(KXTokenizer &t)
{
    bool isConstant = constant != 0;
    KXName *name = t.GetTokenName();
    if (name == nullptr) {
        KXParseErrorAdd(t, KXerrorlocalname);
        return 0;
    }
    KXNameRetain(name);
    if (KXDeclarationIsKnown(t, name, isConstant)) {
        KXNameRelease(name);
        KXParseErrorAdd(t, KXerrorlocaldeclared);
        return 0;
    }

    // An optional "=" and the initial value.
    KXName *initial = nullptr;
    uint8_t kind;
    int r = t.Next(&kind);
    if (r == KXtokenerror) {
        KXNameRelease(name);
        return 0;
    }
    bool equals = r == KXtokenread && kind == KXclassoperator && strcmp(t.GetTokenBuffer(), "=") == 0;
    if (equals) {
        KXStringRef text;
        if (KXInitialValueParse(t, &text) != 1 || !KXNameCreateWithStringRef(text, &initial)) {
            KXNameRelease(name);
            KXParseErrorAdd(t, isConstant ? KXerrorconstantvalue : KXerrorlocalvalue);
            return 0;
        }
    } else {
        if (isConstant) {
            KXNameRelease(name);
            KXParseErrorAdd(t, KXerrorconstantnoequals);
            return 0;
        }
        if (r == KXtokenread)
            t.Backup();
        // A local declared without a value starts empty, not as a word
        // that stands for itself.
        if (!KXNameCreateWithStringRef(KXStringRef("", 0), &initial)) {
            KXNameRelease(name);
            KXParseErrorAdd(t, KXerrorlocalname);
            return 0;
        }
    }

    KXHandler *handler = t.GetHandler();
    KXHandlerList *list = t.GetHandlerList();
    bool declared = false;
    if (isConstant) {
        declared = handler != nullptr ? handler->AddConstant(name, initial)
                                      : list != nullptr && list->AddConstant(name, initial);
    } else {
        KXVariableRef *ref = nullptr;
        if (handler != nullptr)
            declared = handler->AddLocal(name, initial, &ref) == 1;
        else if (list != nullptr)
            // With preserveVariables set, a script local declared again
            // takes over the value it had before the recompile.
            declared = list->AddVariable(name, initial, &ref, KXpreservevars == 0) == 1;
        delete ref;
    }
    KXNameRelease(name);
    if (initial != nullptr)
        KXNameRelease(initial);
    if (!declared) {
        KXParseErrorAdd(t, KXerrorlocalname);
        return 0;
    }
    return 1;
}

int KXLocal::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    // A comma at the end of the line ends the declarations.
    return KXDeclarationListParse(t, KXerrorlocalname, true, [this, &t](uint8_t kind) {
        if (kind != KXclassword || KXWordIsReserved(t)) {
            KXParseErrorAdd(t, KXerrorlocalname);
            return 0;
        }
        return ParseDeclaration(t);
    });
}

int KXLocal::Exec(KXWorkValue &)
{
    return KXstatusdone;
}

// ---- literal text -----------------------------------------------------------------------

int KXLiteralText::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    text = t.GetTokenText();
    return 1;
}

// Page text outside script blocks goes out as binary output; when the output
// hook refuses it, the running script stops as by an exit to top.
int KXLiteralText::Exec(KXWorkValue &w)
{
    if (!KXModePutOutput(w, KXoutputbinary, text))
        KXexitall = 1;
    return KXstatusdone;
}
