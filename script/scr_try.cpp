/*
 * Builds the try statement from script text and runs it, and does the same for throw. Parsing
 * sorts the statements into three lists by moving one tail pointer whenever "catch" or "finally"
 * is met. Execution walks these lists in a single loop, where a phase says which list is running
 * and a result holds the status to return once the finally list has ended. A failure's text
 * travels through the shared execution error list: throw stores it there, try copies it to the
 * catch variable before clearing the list, and "pass" writes it back.
 */
#include "script/scr_try.h"

#include "objects/runtime/rt_globals.h"
#include "script/scr_control.h"
#include "script/scr_errorlist.h"
#include "script/scr_execute.h"
#include "script/scr_keywords.h"
#include "script/scr_tokenizer.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"


// ---- try: parse ---------------------------------------------------------------------

KXTry::~KXTry()
{
    // The statement owns its three lists and the catch variable node, including whatever a failed
    // parse left in them.
    DeleteList(tryList);
    DeleteList(catchList);
    DeleteList(finallyList);
    delete catchVariable;
}

// Adds up the three lists without counting the try itself: lists that count 3, 1 and 2 give 6.
uint32_t KXTry::CountStatements()
{
    return CountList(tryList) + CountList(catchList) + CountList(finallyList);
}

int KXTry::ParseCatch(KXTokenizer &t)
{
    uint8_t kind;
    int r = t.Next(&kind);
    if (r == KXtokenerror)
        return 0;
    // A catch variable that is already set means a second "catch", refused here before the node
    // could be overwritten and lost. The kind is looked at only once r shows that a token was
    // read.
    if (catchVariable != nullptr || r != KXtokenread || kind != KXclassword || KXWordIsReserved(t)) {
        KXParseErrorAdd(t, KXerrortrycatch);
        return 0;
    }
    KXName *name = t.GetTokenName();
    if (name == nullptr || t.FindOrCreateVariable(name, KXNameEmpty(), &catchVariable) != 1) {
        // Nulled so that the destructor has nothing to delete after a failed lookup.
        catchVariable = nullptr;
        KXParseErrorAdd(t, KXerrortrycatch);
        return 0;
    }
    return 1;
}

int KXTry::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    uint8_t kind;
    int r = t.Next(&kind);
    if (r == KXtokenerror)
        return 0;
    // Nothing but a line end or the end of the script may follow "try" on its line.
    if (r == KXtokenread) {
        KXParseErrorAdd(t, KXerrortryline);
        return 0;
    }
    KXStatement **tail = &tryList;
    for (;;) {
        r = t.Next(&kind);
        if (r == KXtokenendofline) {
            // Next consumes nothing at a line end, so it has to be passed here or the loop would
            // meet it forever.
            if (KXLineSkip(t, KXerrortryline) != 1)
                return 0;
            continue;
        }
        // The end of the script closes the statement without an "end" line, and this counts as
        // success.
        if (r == KXtokenendofscript)
            return 1;
        if (r == KXtokenerror) {
            KXParseErrorAdd(t, KXerrortrytokenizer);
            return 0;
        }
        const KXKeywordEntry *entry = nullptr;
        if (kind == KXclassword) {
            if (t.LookupKeyword(KXrowcommand, &entry) != KXlookupfound) {
                // A word outside the command row is still accepted and goes to the append with a
                // null entry, as literal text does.
                entry = nullptr;
            } else if (entry->type == KXtypecatch) {
                if (ParseCatch(t) != 1)
                    return 0;
                tail = &catchList;
                // Back to the loop without requiring a line end, so a statement may follow the
                // variable name on the same line.
                continue;
            } else if (entry->type == KXtypefinally) {
                // A second "finally" goes on with the list it began.
                tail = &finallyList;
                // Walks to the null link at the end, so that "finally" with A and a later
                // "finally" with B run as A, B.
                while (*tail != nullptr)
                    tail = &(*tail)->next;
                continue;
            } else if (entry->type == KXtypeend) {
                return KXEndWordParse(t, "try", KXerrortryline);
            } else if (entry->type != KXtypecommand) {
                KXParseErrorAdd(t, KXerrortrystatement);
                return 0;
            }
        } else if (kind != KXclassliteral) {
            KXParseErrorAdd(t, KXerrortrytoken);
            return 0;
        }
        if (KXStatementAppend(t, kind, entry, &tail, KXerrortrystatement) != 1)
            return 0;
    }
}

// ---- try: execution -----------------------------------------------------------------

void KXTry::Catch(KXWorkValue &w)
{
    // Runs before the error list is cleared, since the text is read from it. Without a named
    // variable the failure is still caught, but its text is dropped.
    if (catchVariable == nullptr || KXexecutionerrors == nullptr)
        return;
    KXVariable *variable = catchVariable->Resolve(w);
    if (variable != nullptr) {
        variable->AssignText(KXexecutionerrors->GetText());
        variable->flags &= uint8_t(~KXvariablenametext);
    }
}

namespace {

// The phase only moves forward, from try to finally either directly or by way of catch, so the
// loop in Exec cannot run a list twice.
enum KXTryPhase { KXphasetry, KXphasecatch, KXphasefinally };

// Counts the running try statements for as long as one runs.
struct KXTryDepthGuard {
    // Tied to scope because Exec returns from many places; with one try running inside another the
    // count is 2 higher.
    KXTryDepthGuard() { KXtrydepth++; }
    ~KXTryDepthGuard() { KXtrydepth--; }
};

void KXExecutionErrorsClear()
{
    if (KXexecutionerrors != nullptr)
        KXexecutionerrors->Clear();
}

}  // namespace

int KXTry::Exec(KXWorkValue &w)
{
    KXTryDepthGuard depth;
    // With an empty try list the statement is done at once, and the finally list does not run
    // either.
    if (tryList == nullptr)
        return KXstatusdone;
    KXTryPhase phase = KXphasetry;
    int result = KXstatusdone;
    KXStatement *s = tryList;
    for (;;) {
        if (s == nullptr) {
            // The end of a list.
            if (phase == KXphasefinally)
                return result;
            if (phase == KXphasecatch)
                KXExecutionErrorsClear();
            phase = KXphasefinally;
            s = finallyList;
            continue;
        }
        int status;
        // A false step leaves the whole statement with done, passing over the finally list.
        if (!KXStatementStep(w, s, &status)) {
            if (phase == KXphasecatch)
                KXExecutionErrorsClear();
            return KXstatusdone;
        }
        if (status == KXstatusdone) {
            // A script being abandoned leaves the list as its end would.
            s = KXexitall == 0 ? s->next : nullptr;
            continue;
        }
        if (phase == KXphasetry) {
            if (status == KXstatuserror) {
                if (KXexitall != 0)
                    return KXstatusdone;
                // The result stays at done, so a caught failure is not reported to the caller,
                // even when there is no catch list.
                Catch(w);
                KXExecutionErrorsClear();
                if (KXparseerrors != nullptr)
                    KXparseerrors->Clear();
                if (catchList != nullptr) {
                    phase = KXphasecatch;
                    s = catchList;
                } else {
                    KXExecutionErrorsClear();
                    phase = KXphasefinally;
                    s = finallyList;
                }
                continue;
            }
            // A status other than done or error is held back while the finally list runs. For
            // example, "pass" in the try list is stored here, the finally list runs to its null
            // end, and the caller then receives "pass".
            result = status;
            phase = KXphasefinally;
            s = finallyList;
            continue;
        }
        if (phase == KXphasecatch && status == KXstatuspass) {
            // "pass" in the catch list throws the caught text again.
            if (KXexecutionerrors != nullptr) {
                // The records were cleared when the catch list was entered, so the error is built
                // anew from the variable. Its present value is used, which means that a catch list
                // that changed the variable throws the changed text.
                KXExecutionErrorsClear();
                if (catchVariable != nullptr) {
                    KXWorkValue caught(w);
                    if (catchVariable->Eval(caught) == 1) {
                        if (caught.form == KXformnumber)
                            caught.NumberToText();
                        KXexecutionerrors->SetText(caught.GetText(), false);
                    }
                }
                KXexecutionerrors->Add(KXerrortry, line, column);
            }
            result = KXstatuserror;
            phase = KXphasefinally;
            s = finallyList;
            continue;
        }
        if (status == KXstatuserror) {
            // A failure in the catch or finally list ends the statement;
            // its records stay for the report.
            status = KXStatementRetry(w, s, status, KXerrortry);
            // When the retry answers done, the same list goes on with its next statement and the
            // phase is unchanged.
            if (status == KXstatusdone) {
                s = s->next;
                continue;
            }
            if (KXexitall != 0) {
                if (phase == KXphasecatch)
                    KXExecutionErrorsClear();
                return KXstatusdone;
            }
            // Records the position of the failing statement, whereas a rethrow by "pass" records
            // that of the try itself.
            KXExecutionErrorAdd(KXerrortry, s->line, s->column);
            return KXstatuserror;
        }
        if (phase == KXphasecatch) {
            KXExecutionErrorsClear();
            result = status;
            phase = KXphasefinally;
            s = finallyList;
            continue;
        }
        // Any other status in the finally list ends the statement as done.
        KXExecutionErrorsClear();
        // The status held in result is dropped as well, so an error rethrown by the catch list
        // ends here, and the rest of the finally list is skipped.
        return KXstatusdone;
    }
}

// ---- throw ----------------------------------------------------------------------------

KXThrow::~KXThrow()
{
    delete value;
}

int KXThrow::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    // On failure the part of the tree already built stays in value, and the destructor deletes it.
    if (t.ParseExpression(false, true, &value) != 1) {
        KXParseErrorAdd(t, KXerrorthrowvalue);
        return 0;
    }
    return 1;
}

int KXThrow::Exec(KXWorkValue &w)
{
    // Relies on a successful Parse having set value. Both outcomes return an error, so an
    // enclosing try catches a failed evaluation just as it does a thrown text.
    if (value->Eval(w) != 1) {
        KXExecutionErrorAdd(KXerrorthrowevaluate, line, column);
        return KXstatuserror;
    }
    // A number has to be turned into text first, because the error list is given the result of
    // GetText.
    if (w.form == KXformnumber)
        w.NumberToText();
    if (KXexecutionerrors != nullptr)
        KXexecutionerrors->SetText(w.GetText(), true);
    return KXstatuserror;
}
