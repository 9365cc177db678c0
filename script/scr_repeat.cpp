/*
 * Parses and runs the loop statement of the script language. Parse reads the header, settles the
 * form and fills the expressions that form needs; header branches that succeed go on to ParseBody,
 * which links statements until the closing word. Exec picks a runner by form, and each turn of the
 * body goes through Iterate, where exits, errors, the abort key and the debugger are handled.
 * Iterate writes the status only when it answers false, so runners return that status at once or
 * start it as done. A for-each loop shares the count form and is told apart only by its loop
 * variable.
 */
#include "script/scr_repeat.h"

#include "objects/runtime/rt_globals.h"
#include "platform/windows/win_display.h"
#include "script/scr_chunk.h"
#include "script/scr_control.h"
#include "script/scr_errorlist.h"
#include "script/scr_execute.h"
#include "script/scr_expression.h"
#include "script/scr_hasharray.h"
#include "script/scr_keywords.h"
#include "script/scr_tokenizer.h"
#include "script/scr_variable.h"
#include "script/scr_variablevalue.h"
#include "script/scr_workvalue.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

// Codes of the repeat-row words.
enum : uint32_t {
    KXrepeatwordeach = 1,
    KXrepeatwordfor = 2,
    KXrepeatwordforever = 3,
    // Not a loop form of its own: ParseWith looks for it after the end value, and Parse refuses it
    // directly after "repeat".
    KXrepeatwordstep = 4,
    KXrepeatworduntil = 5,
    KXrepeatwordwhile = 6,
    KXrepeatwordwith = 7,
};

// The loop owns its expressions and its body. All these pointers start null, so a loop whose Parse
// stopped halfway can be deleted as it stands, which is what a caller does after a failed parse.
KXRepeat::~KXRepeat()
{
    delete start;
    delete expression;
    delete loopVariable;
    delete stepExpression;
    DeleteList(body);
}

uint32_t KXRepeat::CountStatements()
{
    return CountList(body);
}

// ---- parsing --------------------------------------------------------------------------

int KXRepeat::ParseBodyAfterLine(KXTokenizer &t)
{
    if (KXLineSkip(t, KXerrorrepeatrestofline) != 1)
        return 0;
    return ParseBody(t);
}

// Parses one expression into *out; a failure adds code.
static int KXRepeatExpressionParse(KXTokenizer &t, KXExpression **out, uint16_t code)
{
    // Callers pass members of the loop as out, so a parsed expression belongs to the loop at once
    // and needs no cleanup on later failures.
    if (t.ParseExpression(false, false, out) != 1) {
        KXParseErrorAdd(t, code);
        return 0;
    }
    return 1;
}

int KXRepeat::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    uint8_t kind;
    int r = t.Next(&kind);
    if (r == KXtokenendofline) {
        form = KXrepeatforever;
        // The line has already ended here, so only the line end is passed, with an error code of
        // its own, and the body starts on the next line.
        if (KXLineSkip(t, KXerrorrepeatskipline) != 1)
            return 0;
        return ParseBody(t);
    }
    if (r != KXtokenread) {
        KXParseErrorAdd(t, KXerrorrepeatnothing);
        return 0;
    }
    const KXKeywordEntry *entry = nullptr;
    if (kind != KXclassword || t.LookupKeyword(KXrowrepeat, &entry) != KXlookupfound) {
        // The token is no repeat word, so it must be the start of the count itself, as in "repeat
        // 3 times"; it goes back so that the expression parser sees it.
        t.Backup();
        form = KXrepeatcount;
        if (KXRepeatExpressionParse(t, &expression, KXerrorrepeatexpression) != 1)
            return 0;
        // Whatever follows the count ("times") is passed over.
        return ParseBodyAfterLine(t);
    }
    switch (entry->code) {
    case KXrepeatwordfor: {
        r = t.Next(&kind);
        if (r == KXtokenerror)
            return 0;
        // "each" is recognised by its spelling. Any other token after "for" begins a plain count
        // and is handed back below, so "repeat for 3 times" runs like "repeat 3 times".
        if (r == KXtokenread && kind == KXclassword && strcmp(t.GetTokenBuffer(), "each") == 0)
            return ParseForEach(t);
        if (r == KXtokenread)
            t.Backup();
        form = KXrepeatcount;
        if (KXRepeatExpressionParse(t, &expression, KXerrorrepeatexpression) != 1)
            return 0;
        return ParseBodyAfterLine(t);
    }
    case KXrepeatworduntil:
    case KXrepeatwordwhile:
        // Both conditions parse alike; only the form remembers which truth value ends the loop,
        // and ExecCondition reads it from there.
        form = entry->code == KXrepeatworduntil ? KXrepeatuntil : KXrepeatwhile;
        if (KXRepeatExpressionParse(t, &expression, KXerrorrepeatexpression) != 1)
            return 0;
        return ParseBodyAfterLine(t);
    case KXrepeatwordwith:
        return ParseWith(t);
    case KXrepeatwordforever:
        form = KXrepeatforever;
        return ParseBodyAfterLine(t);
    default:
        // "each" or "step" right after "repeat".
        fputs("Repeat: ERROR bad control form\n", stderr);
        return 0;
    }
}

int KXRepeat::ParseLoopVariable(KXTokenizer &t, uint16_t missingCode)
{
    uint8_t kind;
    int r = KXTokenRequire(t, &kind, missingCode);
    if (r != KXtokenread)
        return 0;
    KXExpression *constant = nullptr;
    // A loop variable must be a word that is not a constant, since a constant could not be
    // assigned. The lookup hands over an expression when it finds one, which is deleted here; when
    // the token was no word the lookup is not made and the pointer is still null.
    if (kind != KXclassword || t.LookupConstant(&constant) == KXlookupfound) {
        delete constant;
        KXParseErrorAdd(t, KXerrorrepeatvariable);
        return 0;
    }
    KXName *name = t.GetTokenName();
    if (name == nullptr || t.FindOrCreateVariable(name, nullptr, &loopVariable) != 1) {
        // Cleared so that the destructor has nothing to delete and Exec cannot take a failed
        // reference for a real loop variable.
        loopVariable = nullptr;
        KXParseErrorAdd(t, KXerrorrepeatvariable);
        return 0;
    }
    loopVariable->Parse(t, false);
    return 1;
}

int KXRepeat::ParseForEach(KXTokenizer &t)
{
    form = KXrepeatcount;
    uint8_t kind;
    int r = t.Next(&kind);
    if (r == KXtokenerror)
        return 0;
    const KXKeywordEntry *entry;
    if (r != KXtokenread || kind != KXclassword || t.LookupKeyword(KXrowunit, &entry) != KXlookupfound) {
        KXParseErrorAdd(t, KXerrorrepeatexpression);
        return 0;
    }
    // The keyword's code is stored unchanged as the unit, so the codes in the unit row of the
    // keyword table and KXRepeatUnit must agree.
    unit = entry->code;
    if (ParseLoopVariable(t, KXerrorrepeatexpression) != 1)
        return 0;
    // The word "in" is required between variable and container, as in "repeat for each line x in
    // y".
    r = t.SkipKeyword(KXrowfactor, KXtypein, 0);
    if (r == KXtokenerror)
        return 0;
    if (r != KXtokenread) {
        KXParseErrorAdd(t, KXerrorrepeatnoin);
        return 0;
    }
    if (KXRepeatExpressionParse(t, &expression, KXerrorrepeatexpression) != 1)
        return 0;
    return ParseBodyAfterLine(t);
}

int KXRepeat::ParseWith(KXTokenizer &t)
{
    form = KXrepeatwith;
    if (ParseLoopVariable(t, KXerrorrepeatnovariable) != 1)
        return 0;
    uint8_t kind;
    int r = KXTokenRequire(t, &kind, KXerrorrepeatnoequalstoken);
    if (r != KXtokenread)
        return 0;
    if (kind != KXclassoperator || strcmp(t.GetTokenBuffer(), "=") != 0) {
        KXParseErrorAdd(t, KXerrorrepeatnoequals);
        return 0;
    }
    if (KXRepeatExpressionParse(t, &start, KXerrorrepeatstartvalue) != 1)
        return 0;

    // "to" (or "rel", "relative") counts up; "down to" counts down.
    r = t.Next(&kind);
    if (r == KXtokenerror)
        return 0;
    const KXKeywordEntry *entry;
    // The entry is set only by a successful lookup, so it may be read only behind this flag, as
    // the test below does.
    bool keyword = r == KXtokenread && kind == KXclassword && t.LookupKeyword(KXrowfactor, &entry) == KXlookupfound;
    if (keyword && entry->type == KXtypeto) {
        step = 1.0;
    } else if (r == KXtokenread && kind == KXclassword && strcmp(t.GetTokenBuffer(), "down") == 0) {
        // "down" alone means nothing: it must be followed by a word of the "to" type, which is why
        // both are consumed before the step turns negative.
        r = t.SkipKeyword(KXrowfactor, KXtypeto, 0);
        if (r == KXtokenerror)
            return 0;
        if (r != KXtokenread) {
            KXParseErrorAdd(t, KXerrorrepeatdownto);
            return 0;
        }
        step = -1.0;
    } else {
        // The two codes separate a known word of the wrong type from a token that is neither "to"
        // nor "down".
        KXParseErrorAdd(t, keyword ? KXerrorrepeatnotto : KXerrorrepeatnotoordown);
        return 0;
    }
    if (KXRepeatExpressionParse(t, &expression, KXerrorrepeatendvalue) != 1)
        return 0;
    // The step is optional. Without it stepExpression stays null and ExecWith uses the 1 or -1
    // chosen above.
    r = t.SkipKeyword(KXrowrepeat, KXtypeplain, KXrepeatwordstep);
    if (r == KXtokenerror)
        return 0;
    if (r == KXtokenread && KXRepeatExpressionParse(t, &stepExpression, KXerrorrepeatstartvalue) != 1)
        return 0;
    return ParseBodyAfterLine(t);
}

int KXRepeat::ParseBody(KXTokenizer &t)
{
    // tail points at the link to fill next, at first body itself, so statements are kept in script
    // order. It is passed on by address so that the append can move it. Statements linked before
    // an error stay in body and go with the loop.
    KXStatement **tail = &body;
    for (;;) {
        uint8_t kind;
        int r = t.Next(&kind);
        // Ends of lines between statements, blank lines included, are passed over here.
        if (r == KXtokenendofline) {
            if (KXLineSkip(t, KXerrorrepeatendrepeat) != 1)
                return 0;
            continue;
        }
        // Neither a token nor a line end: the script stopped, or could not be read, before the
        // loop was closed.
        if (r != KXtokenread) {
            KXParseErrorAdd(t, KXerrorrepeatend);
            return 0;
        }
        if (kind != KXclassword && kind != KXclassliteral) {
            KXParseErrorAdd(t, KXerrorrepeatnotstatement);
            return 0;
        }
        const KXKeywordEntry *entry = nullptr;
        // A word outside the command row is no error. It goes on to the append with a null entry,
        // as a literal does.
        if (kind == KXclassword && t.LookupKeyword(KXrowcommand, &entry) != KXlookupfound)
            entry = nullptr;
        // The only successful way out of the body; the rest of "end repeat" is checked by
        // KXEndWordParse, whose answer becomes that of the whole parse.
        if (entry != nullptr && entry->type == KXtypeend)
            return KXEndWordParse(t, "repeat", KXerrorrepeatendrepeat);
        // Words of other types belong to the structure of a script and cannot stand as statements
        // inside a loop.
        if (entry != nullptr && entry->type != KXtypecommand) {
            KXParseErrorAdd(t, KXerrorrepeatstructure);
            return 0;
        }
        if (KXStatementAppend(t, kind, entry, &tail, KXerrorrepeatstatement) != 1)
            return 0;
    }
}

// ---- running --------------------------------------------------------------------------

inline bool KXRepeat::Iterate(KXWorkValue &w, int *status)
{
    // "next repeat" only cuts the current turn short, so it counts as a finished turn. KXexitall
    // is looked at even after a normal finish, because the body may have set it.
    int s = KXStatementListExec(w, body, KXerrorrepeatbody, line, column);
    if ((s != KXstatusdone && s != KXstatusnextrepeat) || KXexitall != 0) {
        // Exit repeat and an abandoned script end the loop as done; any
        // other status travels on.
        *status = s == KXstatusexitrepeat || s == KXstatusdone || s == KXstatusnextrepeat ? int(KXstatusdone) : s;
        return false;
    }
    // Checked after each completed turn, so even a "repeat forever" with an empty body can be
    // interrupted by the user.
    if (KXAbortKeyPressed()) {
        KXExecutionErrorAdd(KXerrorrepeatinterrupted, line, column);
        *status = KXstatuserror;
        return false;
    }
    if (KXDebuggerIsActive()) {
        // The stop is reported at the loop's own position. The script may be abandoned while the
        // debugger has control, so KXexitall must be read again afterwards.
        KXDebugStep(w, line, column);
        if (KXexitall != 0) {
            *status = KXstatusdone;
            return false;
        }
    }
    return true;
}

bool KXRepeat::SetAndIterate(KXWorkValue &w, int *status)
{
    // The value to store is expected in w; callers must put it there just before the call, since
    // the body run by the previous turn used the same w.
    if (loopVariable->SetDirect(w, false) != 1) {
        KXExecutionErrorAdd(KXerrorrepeatloopvariable, line, column);
        *status = KXstatuserror;
        return false;
    }
    return Iterate(w, status);
}

int KXRepeat::Exec(KXWorkValue &w)
{
    switch (form) {
    case KXrepeatcount:
        if (loopVariable == nullptr)
            return ExecCount(w);
        if (unit == KXunitelement || unit == KXunitkey)
            return ExecArray(w);
        return ExecChunks(w);
    case KXrepeatuntil:
    case KXrepeatwhile:
        return ExecCondition(w);
    case KXrepeatwith:
        return ExecWith(w);
    case KXrepeatforever: {
        // Needs no initial value: the loop below ends only when Iterate answers false, and then
        // the status is written.
        int status;
        while (Iterate(w, &status)) {
        }
        return status;
    }
    default:
        fputs("Repeat: ERROR bad control form\n", stderr);
        return KXstatuserror;
    }
}

// A loop count: the number rounded half away from zero, none for a
// negative number, and every count beyond the integers held as the largest
// one (a loop that long ends only by an exit). False for no number at all.
static bool KXRepeatCountFromNumber(double number, uint64_t *count)
{
    // NaN must be caught first: it would fail both comparisons below and reach the integer
    // conversion, which is undefined for it.
    if (std::isnan(number))
        return false;
    double rounded = std::floor(number + 0.5);
    // With the half added and the floor taken, 2.5 gives 3, 2.4 gives 2, and 0.4 or -3 gives 0.
    // The upper bound is 2 to the 64th, the first value the conversion could not hold.
    if (rounded <= 0)
        *count = 0;
    else if (rounded >= 18446744073709551616.0)
        *count = UINT64_MAX;
    else
        *count = uint64_t(rounded);
    return true;
}

int KXRepeat::ExecCount(KXWorkValue &w)
{
    // The count is evaluated once, before the first turn, so a body that changes the variables in
    // it does not change the number of turns.
    if (!KXEvaluate(expression, w, line, column, KXerrorrepeatcount, true))
        return KXFailureStatus();
    uint64_t count;
    if (!KXRepeatCountFromNumber(w.number, &count)) {
        KXExecutionErrorAdd(KXerrorrepeatcount, line, column);
        return KXstatuserror;
    }
    int status = KXstatusdone;
    for (uint64_t i = 0; i < count; i++) {
        if (!Iterate(w, &status))
            return status;
    }
    return KXstatusdone;
}

int KXRepeat::ExecCondition(KXWorkValue &w)
{
    bool until = form == KXrepeatuntil;
    uint16_t code = until ? KXerrorrepeatuntil : KXerrorrepeatwhile;
    int status = KXstatusdone;
    for (;;) {
        // The condition is evaluated afresh before each turn, the first included, so the body may
        // run no times at all.
        if (!KXEvaluate(expression, w, line, column, code, false))
            return KXFailureStatus();
        // "until" stops on true and "while" stops on false, which is one comparison: true equals
        // until, or false equals not until.
        if (KXValueIsTrue(w) == until)
            return KXstatusdone;
        if (!Iterate(w, &status))
            return status;
    }
}

int KXRepeat::ExecWith(KXWorkValue &w)
{
    double increment = step;
    if (stepExpression != nullptr) {
        if (!KXEvaluate(stepExpression, w, line, column, KXerrorrepeatstep, true))
            return KXFailureStatus();
        // A given step replaces the 1 or -1 of the header completely, so its own sign decides the
        // direction of the loop.
        increment = w.number;
        // A zero step would never move the variable towards the end value.
        if (increment == 0) {
            KXExecutionErrorAdd(KXerrorrepeatstep, line, column);
            return KXstatuserror;
        }
    }
    if (!KXEvaluate(start, w, line, column, KXerrorrepeatstartexec, true))
        return KXFailureStatus();
    // The variable starts one step early because each turn adds the step before running the body.
    // For 1 to 3 it is set to 0 here, and the turns then see 1, 2 and 3.
    w.SetNumber(w.number - increment);
    if (loopVariable->Set(w, false) != 1) {
        KXExecutionErrorAdd(KXerrorrepeatloopvariable, line, column);
        return KXstatuserror;
    }
    // Evaluated once, after the variable was set, so an end value that mentions the loop variable
    // sees it one step before the start.
    if (!KXEvaluate(expression, w, line, column, KXerrorrepeatendexec, true))
        return KXFailureStatus();
    double end = w.number;

    // A plain variable (no indexes, no callback) is read and written
    // straight: while it holds only a number that is the whole turn.
    const bool plain = loopVariable->GetNodeKind() == KXExpression::kNodeVariable &&
                       loopVariable->GetIndexCount() == 0;
    int status = KXstatusdone;
    for (;;) {
        // The variable is read anew each time: the body may change it.
        KXVariable *variable = nullptr;
        if (plain) {
            // The quick lookup is tried first and the full one only when it finds nothing. If both
            // fail, the turn falls back to evaluating and setting the reference below.
            variable = loopVariable->ResolveQuick();
            if (KX_UNLIKELY(variable == nullptr))
                variable = loopVariable->Resolve(w);
        }
        double value;
        // The stored number is read directly when there is one. Otherwise an indexed or special
        // reference is asked for its number, and whatever is left is evaluated and converted, so a
        // body that stored text in the variable still works if that text is a number.
        if (variable != nullptr && variable->value.GetKind() == KXvaluenumber) {
            value = variable->value.GetStoredNumber();
        } else if (!plain || !loopVariable->KXVariableRef::PeekNumber(w, &value)) {
            if (!KXEvaluate(loopVariable, w, line, column, KXerrorrepeatloopvariable, true))
                return KXFailureStatus();
            value = w.number;
        }
        // The test looks at the value before the step is added. For 1 to 3 the value 2 goes on and
        // becomes 3, and the value 3 ends the loop. For 5 to 1 counting up, the variable begins at
        // 4, which is past 1, so no turn runs and it stays 4.
        if (increment >= 0 ? end <= value : end >= value)
            return KXstatusdone;
        w.SetNumber(value + increment);
        if (variable != nullptr) {
            // What storing w would do, without asking w's form.
            variable->value.AssignNumber(w.number);
            // The direct store goes around the reference's own setter, so the change has to be
            // announced here, before the body runs.
            variable->NotifyChanged(w, true);
            if (!Iterate(w, &status))
                return status;
        } else if (!SetAndIterate(w, &status)) {
            return status;
        }
    }
}

// Evaluates the container of a for-each loop into a value of its own that
// keeps the caller's settings.
static bool KXContainerEvaluate(KXExpression *expression, KXWorkValue &source, uint16_t line, uint16_t column)
{
    source.Clear();
    return KXEvaluate(expression, source, line, column, KXerrorrepeatcount, false);
}

int KXRepeat::ExecArray(KXWorkValue &w)
{
    // Declared before the walk and kept until return, because the element pointers below lead into
    // its array.
    KXWorkValue source(w);
    if (!KXContainerEvaluate(expression, source, line, column))
        return KXFailureStatus();
    // A container that is no array has no elements or keys: the loop ends as done and leaves its
    // variable untouched.
    if (source.form != KXformarray)
        return KXstatusdone;
    // The loop walks its own copy: the body may change the array it came
    // from.
    source.Detach();
    // Without an array after the detach there is no private copy to walk, and this is reported as
    // an error; an array value without a table, below, is merely empty.
    if (source.array == nullptr) {
        KXExecutionErrorAdd(KXerrorrepeatcount, line, column);
        return KXstatuserror;
    }
    KXHashArray *array = source.array->GetArray();
    if (array == nullptr)
        return KXstatusdone;

    int status = KXstatusdone;
    uint32_t cursor = 0;
    if (unit == KXunitkey) {
        // The cursor and the last element together mark the place in the table, so both must be
        // handed back unchanged for the next step.
        for (KXArrayElement *e = array->NextInBuckets(&cursor, nullptr); e != nullptr;
             e = array->NextInBuckets(&cursor, e)) {
            w.SetStaticString(e->GetKey());
            if (!SetAndIterate(w, &status))
                return status;
        }
        return KXstatusdone;
    }

    // A dense array runs in key order; when its first key is missing after
    // all, and for every other array, in the table's own order.
    bool ordered = array->IsDense();
    KXArrayElement *e = array->NextForRepeat(&cursor, nullptr, ordered, w);
    // The cursor has to return to 0 because the ordered attempt used it in its own way; the
    // table-order walk starts from the first bucket.
    if (e == nullptr && ordered) {
        ordered = false;
        cursor = 0;
        e = array->NextForRepeat(&cursor, nullptr, false, w);
    }
    for (; e != nullptr; e = array->NextForRepeat(&cursor, e, ordered, w)) {
        // Brings the element's value into w, where SetAndIterate picks it up.
        e->value.Fetch(w, false);
        if (!SetAndIterate(w, &status))
            return status;
    }
    return KXstatusdone;
}

namespace {

inline void KXWhiteSpaceSkip(KXTextCursor &cursor)
{
    while (cursor.length != 0 && KXChunkIsWhiteSpace(*cursor.pointer)) {
        cursor.pointer++;
        cursor.length--;
    }
}

// The walk over the chunks of a text: one cursor that only moves forward.
struct KXChunkWalk {
    uint32_t unit;
    char delimiter;
    KXTextCursor cursor;
    KXTokenizer *tokens;  // the token unit only
    bool tokensLeft;

    // The next chunk into *chunk; false when nothing is left.
    bool Next(KXStringRef *chunk)
    {
        switch (unit) {
        case KXunititem:
        case KXunitline: {
            // An empty rest ends the walk, so "a,b," gives the items a and b and no third, while
            // "a,,b" gives a, an empty item and b.
            if (cursor.length == 0)
                return false;
            const char *found = static_cast<const char *>(memchr(cursor.pointer, delimiter, cursor.length));
            uint32_t n = found != nullptr ? uint32_t(found - cursor.pointer) : cursor.length;
            *chunk = KXStringRef(cursor.pointer, n);
            // Past the delimiter: a delimiter at the very end leaves nothing.
            uint32_t passed = found != nullptr ? n + 1 : n;
            cursor.pointer += passed;
            cursor.length -= passed;
            return true;
        }
        case KXunitword: {
            if (cursor.length == 0)
                return false;
            const char *p = cursor.pointer;
            const char *end = p + cursor.length;
            const char *q = p;
            // A quote opens a quoted word only at the start of a word. The text "a b" c gives the
            // word "a b" with its quotes and then c; text right behind a closing quote begins a
            // new word.
            if (*p == '"') {
                // A quoted word runs to the closing quote (or the line's
                // end), which it includes: unlike a word chunk, the line
                // feed of an unclosed quote belongs to the loop's word.
                q++;
                while (q < end && *q != '"' && *q != '\n')
                    q++;
                if (q < end)
                    q++;
            } else {
                while (q < end && !KXChunkIsWhiteSpace(*q))
                    q++;
            }
            *chunk = KXStringRef(p, uint32_t(q - p));
            cursor.pointer = q;
            cursor.length = uint32_t(end - q);
            // Leaves the cursor on the next word or at the end, which the test for an empty rest
            // relies on; trailing blanks therefore yield no extra word.
            KXWhiteSpaceSkip(cursor);
            return true;
        }
        case KXunittoken: {
            if (!tokensLeft)
                return false;
            *chunk = tokens->GetTokenText();
            uint8_t kind;
            // Reads one token ahead: the text of the current token is taken first, and tokensLeft
            // then tells whether the next call has anything to give.
            tokensLeft = tokens->NextSkippingLines(&kind) == KXtokenread;
            return true;
        }
        default:
            // Characters, bytes and the binary number units: one byte.
            if (cursor.length == 0)
                return false;
            *chunk = KXStringRef(cursor.pointer, 1);
            cursor.pointer++;
            cursor.length--;
            return true;
        }
    }
};

}  // namespace

int KXRepeat::ExecChunks(KXWorkValue &w)
{
    KXWorkValue source(w);
    if (!KXContainerEvaluate(expression, source, line, column))
        return KXFailureStatus();
    if (source.form == KXformnumber)
        source.NumberToText();
    else if (source.form == KXformarray)
        source.Clear();
    // The loop walks its own copy: the body may change the container.
    source.Detach();
    KXStringRef text = source.GetText();
    // Chunks are handed out as references into this text, so it must belong to source and not to
    // something the body could change.
    if (text.length != 0 && !source.OwnsText()) {
        KXExecutionErrorAdd(KXerrorrepeatcount, line, column);
        return KXstatuserror;
    }

    KXChunkWalk walk;
    walk.unit = unit;
    // Copied once at the start, so a body that changes the delimiter does not disturb the walk
    // under way. Units other than items and lines do not look at it.
    walk.delimiter = unit == KXunititem ? w.itemDelimiter : w.lineDelimiter;
    walk.cursor = KXTextCursor{text.data, text.length};
    walk.tokens = nullptr;
    walk.tokensLeft = false;
    std::unique_ptr<KXTokenizer> tokens;
    if (unit == KXunittoken) {
        tokens.reset(new (std::nothrow) KXTokenizer(source));
        if (tokens == nullptr) {
            KXExecutionErrorAdd(KXerrorrepeatcount, line, column);
            return KXstatuserror;
        }
        uint8_t kind;
        walk.tokens = tokens.get();
        // Reads the first token in advance, as Next expects; a text without tokens gives no turn.
        walk.tokensLeft = tokens->NextSkippingLines(&kind) == KXtokenread;
    } else if (unit == KXunitword) {
        // Next assumes that a word starts at the cursor, so leading blanks must be gone before the
        // first call.
        KXWhiteSpaceSkip(walk.cursor);
    }

    // Outside trace mode the variable refers to each chunk where it lies in
    // the private copy; whatever ends the loop, it is left holding its own
    // copy of the last chunk.
    bool tracing = KXDebuggerTracing();
    // If no chunk comes at all, this empty text is what the variable receives at the end.
    KXStringRef last(text.data, 0);
    KXStringRef chunk;
    int status = KXstatusdone;
    while (walk.Next(&chunk)) {
        last = chunk;
        if (tracing) {
            // In trace mode the chunk is stored through the reference's own setter instead of
            // being placed directly in the variable.
            w.SetStaticString(chunk);
            if (loopVariable->Set(w, false) != 1) {
                KXExecutionErrorAdd(KXerrorrepeatloopvariable, line, column);
                status = KXstatuserror;
                break;
            }
        } else {
            // Resolved anew for each chunk, since the body ran in between and a pointer kept from
            // the last turn might no longer hold.
            KXVariable *variable = loopVariable->Resolve(w);
            if (variable == nullptr) {
                KXExecutionErrorAdd(KXerrorrepeatloopvariable, line, column);
                status = KXstatuserror;
                break;
            }
            variable->SetStaticText(chunk);
        }
        if (!Iterate(w, &status))
            break;
    }
    // This has to come before source goes out of scope, since the variable may still refer to its
    // text. It also replaces anything the body stored in the variable during the last turn.
    KXVariable *variable = loopVariable->Resolve(w);
    // The assignment is tried even after an error; only its own failure goes unreported then, so
    // that the first error stays the one that is told.
    if (variable != nullptr && !variable->AssignText(last) && status != KXstatuserror) {
        KXExecutionErrorAdd(KXerrorrepeatloopvariable, line, column);
        status = KXstatuserror;
    }
    return status;
}
