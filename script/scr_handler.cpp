/*
 * Compiles a script's text into handlers and resolves the names used in it. KXHandlerList::Parse
 * drives the tokenizer and hands each handler body to KXHandler::Parse, which builds a linked list
 * of statements. Finished handlers go into one array per kind, sorted by name key once the text is
 * read, because lookup is a binary search on that key. Name lookup runs from the handler outward
 * to its list and gives a new reference, either to a fixed variable or to a container and an
 * index. Index references are resolved at run time, so a handler's locals and parameters come from
 * its running call.
 */
#include "script/scr_handler.h"
#include "script/scr_handlershape.h"

#include "script/scr_errorlist.h"
#include "script/scr_execute.h"
#include "script/scr_expression.h"
#include "script/scr_factory.h"
#include "script/scr_keywords.h"
#include "script/scr_node.h"
#include "script/scr_tokenizer.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <new>

// Nonzero lets a new parse hand the old script locals to declarations of the same name. With zero,
// Reset deletes them and the declarations start with fresh variables.
uint8_t KXpreservevars = 0;
uint64_t KXhandlergeneration = 0;
uint64_t KXhandlerruns = 0;
uint64_t KXcallepoch = 1;

// Variable references by index reach the handler's or handler list's
// variables through this service.
static KXVariable *KXContainerVariableGet(void *container, bool parameters, uint16_t index)
{
    // The pointer arrives as void, so it must have been made from a KXVariableContainer pointer,
    // as KXIndexReference does. One made straight from a derived class could need an adjustment
    // that this cast can't supply.
    return static_cast<KXVariableContainer *>(container)->GetContainerVariable(parameters, index);
}

// The flag's value has no use of its own. Initialising it runs the lambda during static
// initialisation, which connects the variable references to this file without a setup call.
static const bool KXcontainerserviceinstalled = [] {
    KXvariableservices.containerVariable = KXContainerVariableGet;
    return true;
}();

// Grows a new[] array by one element; false when memory runs out.
template <typename T> static bool KXArrayAppend(T **array, uint16_t *count, const T &element)
{
    // The count has 16 bits, so an array stops at 65535 elements; one more would wrap the count to
    // 0 and lose track of the whole array.
    if (*count == UINT16_MAX)
        return false;
    // The resize works on a copy of the pointer, and the caller's array and count change only
    // after it has succeeded.
    void *block = *array;
    if (!KXArrayResize(&block, *count, size_t(*count) + 1, sizeof(T)))
        return false;
    *array = static_cast<T *>(block);
    (*array)[(*count)++] = element;
    return true;
}

// A reference to a fixed variable (globals, "msg", "each").
static int KXFixedReference(KXVariable *variable, KXVariableRef **out)
{
    *out = new (std::nothrow) KXVariableRef(variable);
    return *out != nullptr ? 1 : 0;
}

// Stores a position instead of a variable, since each running call has variables of its own.
// KXContainerVariableGet turns the position into a variable at the time of use. The cast to void
// starts from the container base, matching the cast back there.
static int KXIndexReference(KXVariableContainer *container, uint16_t index, uint8_t flags, KXVariableRef **out)
{
    *out = new (std::nothrow) KXVariableRef(static_cast<void *>(container), index, uint8_t(flags | KXrefslots));
    return *out != nullptr ? 1 : 0;
}

// "$NAME": the global of that name, created when missing. 4 for other names.
static int KXEnvironmentReference(const KXName *name, KXVariableRef **out)
{
    if (name->length == 0 || name->text[0] != '$')
        return KXlookupnotfound;
    KXVariable *variable;
    if (!KXVariableEnsureGlobal(const_cast<KXName *>(name), &variable))
        return KXlookupnotfound;
    // Running out of memory is reported as not found as well, so a caller simply goes on to its
    // next place to look.
    return KXFixedReference(variable, out) == 1 ? KXlookupfound : KXlookupnotfound;
}

// A constant is replaced by a literal while the script is parsed, so no lookup remains for run
// time. The scan starts at the front: if a name was declared twice, the first value is the one
// used.
static int KXConstantLiteral(const KXConstantDeclaration *constants, uint16_t count, const KXName *name,
                             KXExpression **out)
{
    for (uint16_t i = 0; i < count; i++) {
        if (KXNameIsEqualTo(constants[i].name, name, true)) {
            *out = new (std::nothrow) KXLiteral(constants[i].value);
            return *out != nullptr ? KXlookupfound : KXlookupnotfound;
        }
    }
    return KXlookupnotfound;
}

static bool KXConstantAppend(KXConstantDeclaration **constants, uint16_t *count, KXName *name, KXName *value)
{
    // The entry takes its own references to both names before it is appended, and gives them back
    // if the array can't grow. The caller's references are untouched either way.
    KXConstantDeclaration entry = {KXNameRetain(name), KXNameRetain(value)};
    if (KXArrayAppend(constants, count, entry))
        return true;
    KXNameRelease(entry.name);
    KXNameRelease(entry.value);
    return false;
}

static bool KXGlobalAppend(KXVariable ***globals, uint16_t *count, KXName *name)
{
    // Declaring a global again succeeds without a second entry. The array holds borrowed pointers:
    // its owners free the array itself but not the variables in it.
    for (uint16_t i = 0; i < *count; i++) {
        if (KXNameIsEqualTo((*globals)[i]->name, name, true))
            return true;
    }
    KXVariable *variable;
    if (!KXVariableEnsureGlobal(name, &variable))
        return false;
    return KXArrayAppend(globals, count, variable);
}

// ---- handlers ----------------------------------------------------------------

KXHandler::KXHandler(uint8_t k, bool p)
    : owner(nullptr), statements(nullptr), globals(nullptr), locals(nullptr), formals(nullptr), constants(nullptr),
      globalCount(0), formalCount(0), constantCount(0), depth(0), firstLine(0),
      lastLine(0), name(nullptr), keyFlag(0), keyParameter(0), isPrivate(p ? 1 : 0), kind(k),
      spareParameters(nullptr), spareParameterCount(0), referenceParameters(0),
      readyRefused(1), readyRows(nullptr), readyRowsUsed(0), readyRowsMade(0), mayPass(0),
      localRows(nullptr), localRowsUsed(0), localRowsMade(0), localRowWidth(0),
      declarationMarks(nullptr)
{
    // Making, destroying, appending and resetting handlers each go through this call, so new code
    // that changes which handlers exist has to make it too.
    KXHandlerGenerationAdvance();
}

// Requires that no call of this handler is still running, since the cached rows and the
// declaration arrays that calls work with are freed here.
KXHandler::~KXHandler()
{
    // (Every call forgets its declarations before it ends.)
    assert(declarationMarks == nullptr);
    KXHandlerGenerationAdvance();
    while (spareParameters != nullptr) {
        KXVariable *spare = spareParameters;
        spareParameters = spare->next;
        delete spare;
    }
    if (readyRows != nullptr) {
        // Rows are filled from the front, so the first null row ends the walk. A gap would leave
        // the rows after it undeleted.
        for (uint16_t i = 0; i < kReadyRows && readyRows[i] != nullptr; i++) {
            for (uint32_t slot = 0; slot < KXCallFrame::kInlineSlots; slot++) {
                if (readyRows[i][slot] != nullptr) {
                    // The variable doesn't own its name here. Clearing the pointer first keeps the
                    // delete from giving up a reference that the variable never took.
                    readyRows[i][slot]->name = nullptr;  // borrowed
                    delete readyRows[i][slot];
                }
            }
            delete[] readyRows[i];
        }
        delete[] readyRows;
    }
    if (localRows != nullptr) {
        // (No call runs: every row is given back.)
        assert(localRowsUsed == 0);
        for (uint16_t i = 0; i < kReadyRows && localRows[i] != nullptr; i++) {
            // The rows are walked by their own recorded width, not by localCount, which AddLocal
            // can raise after the rows were made.
            for (uint16_t index = 0; index < localRowWidth; index++) {
                if (localRows[i][index] != nullptr) {
                    localRows[i][index]->name = nullptr;  // borrowed
                    delete localRows[i][index];
                }
            }
            delete[] localRows[i];
        }
        delete[] localRows;
    }
    KXStatement::DeleteList(statements);
    for (uint16_t i = 0; i < localCount; i++) {
        KXNameRelease(locals[i].name);
        if (locals[i].initialValue != nullptr)
            KXNameRelease(locals[i].initialValue);
    }
    for (uint16_t i = 0; i < formalCount; i++)
        KXNameRelease(formals[i].name);
    for (uint16_t i = 0; i < constantCount; i++) {
        KXNameRelease(constants[i].name);
        KXNameRelease(constants[i].value);
    }
    delete[] locals;
    delete[] formals;
    delete[] constants;
    delete[] globals;
    if (name != nullptr)
        KXNameRelease(name);
}

// Adds the current token as a formal parameter; 1, or 0 with a parse error added. The leading "@"
// is cut off before the name is made, so "@total" is stored as "total" with the by-reference flag,
// and a header with both "@total" and "total" is refused as a repetition.
int KXHandler::AddParameter(KXTokenizer &t)
{
    KXStringRef text = t.GetTokenText();
    uint8_t flags = 0;
    if (text.length > 0 && text.data[0] == '@') {
        flags = KXparameterbyreference;
        text.data++;
        text.length--;
    }
    KXName *parameter;
    if (!KXNameCreateWithStringRef(text, &parameter)) {
        KXParseErrorAdd(t, KXerrorbadparameter);
        return 0;
    }
    for (uint16_t i = 0; i < formalCount; i++) {
        if (KXNameIsEqualTo(formals[i].name, parameter, true)) {
            KXNameRelease(parameter);
            KXParseErrorAdd(t, KXerrorrepeatedparameter);
            return 0;
        }
    }
    // The entry takes over the reference that creating the name gave, so there is no retain here
    // and the failure path releases it.
    KXFormalParameter entry = {parameter, flags};
    if (!KXArrayAppend(&formals, &formalCount, entry)) {
        KXNameRelease(parameter);
        KXParseErrorAdd(t, KXerrorbadparameter);
        return 0;
    }
    if (flags != 0)
        referenceParameters = 1;
    return 1;
}

// Reads a handler from its name to the line that closes it; 1, or 0 after an error. With key set,
// a bracketed parameter may follow the name. On failure the handler is left half built and the
// caller deletes it. The caller also has to detach the tokenizer from this handler afterwards,
// whatever the result.
int KXHandler::Parse(KXTokenizer &t, bool key)
{
    firstLine = t.GetLine();
    owner = t.GetHandlerList();
    keyFlag = key ? 1 : 0;

    uint8_t kindOfToken;
    int r = KXTokenRequire(t, &kindOfToken, KXerrornohandlername);
    if (r != KXtokenread)
        return 0;
    const KXKeywordEntry *entry;
    // A handler can't take the name of a built-in command or function. Words found in those rows
    // with another type pass this test.
    if (kindOfToken != KXclassword ||
        (t.LookupKeyword(KXrowcommand, &entry) == KXlookupfound && entry->type == KXtypecommand) ||
        (t.LookupKeyword(KXrowfactor, &entry) == KXlookupfound && entry->type == KXtypefunction)) {
        KXParseErrorAdd(t, KXerrorbadhandlername);
        return 0;
    }
    KXName *word = t.GetTokenName();
    if (word == nullptr) {
        KXParseErrorAdd(t, KXerrorbadhandlername);
        return 0;
    }
    name = KXNameRetain(word);

    // The bracketed parameter becomes the first formal. A header "scale [which] extra" gives
    // formal 0 "which", formal 1 "extra" and keyParameter 1; without brackets keyParameter stays
    // 0.
    if (key) {
        r = t.Next(&kindOfToken);
        if (r == KXtokenerror)
            return 0;
        if (r == KXtokenread && kindOfToken == KXclassopenbracket) {
            r = t.Next(&kindOfToken);
            if (r != KXtokenread || kindOfToken != KXclassword) {
                KXParseErrorAdd(t, KXerrorbadparameter);
                return 0;
            }
            if (AddParameter(t) != 1)
                return 0;
            r = t.Next(&kindOfToken);
            if (r != KXtokenread || kindOfToken != KXclassclosebracket) {
                KXParseErrorAdd(t, KXerrorbadparameter);
                return 0;
            }
            keyParameter = 1;
        } else if (r == KXtokenread) {
            // This token is the first ordinary parameter or a comma, so it is put back for the
            // loop below to read.
            t.Backup();
        }
    }

    for (;;) {
        r = t.Next(&kindOfToken);
        if (r == KXtokenerror)
            return 0;
        if (r != KXtokenread)
            break;
        // Commas are merely skipped, not demanded: "a, b", "a b" and "a,,b" all declare the same
        // two parameters.
        if (kindOfToken == KXclasscomma)
            continue;
        if (kindOfToken != KXclassword || KXWordIsReserved(t)) {
            KXParseErrorAdd(t, KXerrorbadparameter);
            return 0;
        }
        if (AddParameter(t) != 1)
            return 0;
    }
    if (KXLineSkip(t, KXerrorendafterheader) != 1)
        return 0;
    // Needs the complete parameter list, so it can't move above the loop. Ready rows are allowed
    // when all parameters bind by value, their number is at most kInlineSlots and mayPass is 0; a
    // handler with kInlineSlots + 1 parameters is refused.
    readyRefused = BindsByValueOnly() && formalCount <= KXCallFrame::kInlineSlots && mayPass == 0 ? 0 : 1;
    // From here the tokenizer knows the handler, so the statements parsed below can resolve names
    // against its parameters and add declarations to it.
    t.SetHandler(this);

    // Points at the link to fill next, which starts as the list head. Statements are thus appended
    // in source order without walking the list, and the first one needs no special case.
    KXStatement **tail = &statements;
    for (;;) {
        r = t.Next(&kindOfToken);
        if (r == KXtokenendofline) {
            if (KXLineSkip(t, KXerrorendinline) != 1)
                return 0;
            continue;
        }
        // The script may not end inside a handler: both the end of the text and a token error stop
        // the parse here.
        if (r != KXtokenread) {
            KXParseErrorAdd(t, KXerrorendinhandler);
            return 0;
        }
        KXStatement *statement = nullptr;
        if (kindOfToken == KXclassliteral) {
            statement = KXStatementCreate(KXstatementliteraltext);
        } else if (kindOfToken == KXclassword) {
            // A word missing from the command row is not an error at this point, so a mistyped
            // command becomes a call statement.
            if (t.LookupKeyword(KXrowcommand, &entry) != KXlookupfound) {
                // A call of a command handler.
                statement = KXStatementCreate(0);
            } else if (entry->type == KXtypecommand) {
                statement = KXStatementCreate(int16_t(entry->code));
            } else if (entry->type == KXtypeend) {
                // An "end" that reaches this loop has to close the handler itself, so the word
                // after it must be the handler's own name. Any other word is refused.
                r = t.Next(&kindOfToken);
                if (r == KXtokenerror)
                    return 0;
                if (r != KXtokenread || kindOfToken != KXclassword) {
                    KXParseErrorAdd(t, KXerrornothingafterend);
                    return 0;
                }
                KXName *closing = t.GetTokenName();
                if (closing == nullptr || !KXNameIsEqualTo(closing, name, true)) {
                    KXParseErrorAdd(t, KXerrorwrongend);
                    return 0;
                }
                lastLine = t.GetLine();
                t.SkipLine();
                // Worked out last because the check is given the whole handler, and only now are
                // its parameters and statements complete.
                sharesCallerValue = KXHandlerSharesCallerValue(*this) ? 1 : 0;
                return 1;
            } else {
                KXParseErrorAdd(t, KXerrorstructureword);
                return 0;
            }
        } else {
            KXParseErrorAdd(t, KXerrorendinhandler);
            return 0;
        }
        if (statement == nullptr) {
            KXParseErrorAdd(t, KXerrorbadstatement);
            return 0;
        }
        // The statement isn't linked yet, so it is deleted here on failure. Those already linked
        // belong to the handler and go with it.
        if (statement->Parse(t) != 1) {
            KXParseErrorAdd(t, KXerrorbadstatement);
            delete statement;
            return 0;
        }
        *tail = statement;
        tail = &statement->next;
    }
}

uint32_t KXHandler::CountStatements()
{
    return KXStatement::CountList(statements);
}

// Looks through locals, parameters, the handler's globals, "$" names and then the script. An
// earlier match hides a later one: a local "x" hides a parameter "x", which hides a script local
// "x". The script is asked to skip locals that still hold their own name as text. A found
// reference is a new object handed to the caller.
int KXHandler::FindVariable(const KXName *variableName, KXVariableRef **out)
{
    for (uint16_t i = 0; i < localCount; i++) {
        if (KXNameIsEqualTo(locals[i].name, variableName, true))
            return KXIndexReference(this, i, KXrefplain, out) == 1 ? KXlookupfound : KXlookupnotfound;
    }
    for (uint16_t i = 0; i < formalCount; i++) {
        if (KXNameIsEqualTo(formals[i].name, variableName, true))
            return KXIndexReference(this, i, KXrefplain | KXrefparameter, out) == 1 ? KXlookupfound
                                                                                    : KXlookupnotfound;
    }
    for (uint16_t i = 0; i < globalCount; i++) {
        if (KXNameIsEqualTo(globals[i]->name, variableName, true))
            return KXFixedReference(globals[i], out) == 1 ? KXlookupfound : KXlookupnotfound;
    }
    if (KXEnvironmentReference(variableName, out) == KXlookupfound)
        return KXlookupfound;
    if (owner != nullptr)
        return owner->FindVariable(variableName, true, out);
    return KXlookupnotfound;
}

// Notes how many locals and constants there were before the running call first declared one, so
// that its additions can be told apart and dropped when it ends. There is one mark for each call:
// if localCount is 3 and the call declares two locals, the first saves 3 and the second finds the
// mark and saves nothing. Declarations made while no call runs need no mark.
bool KXHandler::MarkDeclarationWhileRunning()
{
    const KXRunningState *r = running;
    if (r == &KXnorunningstate || (declarationMarks != nullptr && declarationMarks->state == r))
        return true;
    DeclarationMark *mark = new (std::nothrow) DeclarationMark;
    if (mark == nullptr)
        return false;
    *mark = {r, declarationMarks, localCount, constantCount};
    declarationMarks = mark;
    return true;
}

int KXHandler::AddLocal(KXName *localName, KXName *initialValue, KXVariableRef **out)
{
    // Has to come before the append, because the mark saves the counts as they were.
    if (!MarkDeclarationWhileRunning())
        return 0;
    KXLocalDeclaration entry = {KXNameRetain(localName),
                                initialValue != nullptr ? KXNameRetain(initialValue) : nullptr};
    if (!KXArrayAppend(&locals, &localCount, entry)) {
        KXNameRelease(entry.name);
        if (entry.initialValue != nullptr)
            KXNameRelease(entry.initialValue);
        return 0;
    }
    // A running call needs the variable as well as the declaration. If that can't be made, the
    // declaration is taken back so that localCount and the call's array still agree.
    if (depth > 0 && !MakeRunningLocal()) {
        localCount--;
        KXNameRelease(entry.name);
        if (entry.initialValue != nullptr)
            KXNameRelease(entry.initialValue);
        return 0;
    }
    return KXIndexReference(this, uint16_t(localCount - 1), KXrefplain, out);
}

bool KXHandler::MakeRunningLocal()
{
    // A declaration made while the handler runs (script text compiled at
    // run time) gets its variable at once.
    const KXLocalDeclaration &declaration = locals[localCount - 1];
    KXVariable *variable;
    if (!KXVariableCreateWithName(declaration.name, &variable))
        return false;
    if (declaration.initialValue != nullptr) {
        variable->AssignText(KXNameGetStringRef(declaration.initialValue));
    } else {
        // A local without an initial value reads as its own name, and the flag tells this state
        // from a text that was really assigned.
        variable->AssignNameText(variable->name);
        variable->flags |= KXvariablenametext;
    }
    // The call's array is replaced by one with a slot for each declared local. With localCount 3,
    // slots 0 and 1 are copied and the new variable goes into slot 2. Indexes already given out
    // therefore stay valid.
    KXVariable **grown = new (std::nothrow) KXVariable *[localCount];
    if (grown == nullptr) {
        delete variable;
        return false;
    }
    // (Only a running call declares so: its state is its own.)
    assert(running != &KXnorunningstate);
    KXRunningState *r = running;
    for (uint16_t i = 0; i + 1 < localCount; i++)
        grown[i] = r->locals != nullptr ? r->locals[i] : nullptr;
    grown[localCount - 1] = variable;
    // The first array can be the one inside the state itself, which must not be passed to delete.
    // Only an array from an earlier growth is freed.
    if (r->locals != r->localsInline)
        delete[] r->locals;
    r->locals = grown;
    return true;
}

// The handler's own constants are searched first, so they hide constants of the same name in the
// script.
int KXHandler::FindConstant(const KXName *constantName, KXExpression **out)
{
    if (KXConstantLiteral(constants, constantCount, constantName, out) == KXlookupfound)
        return KXlookupfound;
    if (owner != nullptr)
        return owner->FindConstant(constantName, out);
    return KXlookupnotfound;
}

bool KXHandler::AddConstant(KXName *constantName, KXName *value)
{
    if (!MarkDeclarationWhileRunning())
        return false;
    return KXConstantAppend(&constants, &constantCount, constantName, value);
}

// Takes no declaration mark, unlike locals and constants: a mark has no count of globals.
bool KXHandler::AddGlobal(KXName *globalName)
{
    return KXGlobalAppend(&globals, &globalCount, globalName);
}

// Answers from the call that is running now, so one reference gives different variables in nested
// calls of the same handler. Parameters are checked against the number the call has, not the
// number declared, and an index beyond it gives null.
KXVariable *KXHandler::GetContainerVariable(bool parameters, uint16_t index)
{
    const KXRunningState *r = running;
    if (parameters)
        return r->parameters != nullptr && index < r->parameterCount ? r->parameters[index] : nullptr;
    return r->locals != nullptr && index < localCount ? r->locals[index] : nullptr;
}

// ---- handler lists -----------------------------------------------------------

KXHandlerList::KXHandlerList()
    : owner(nullptr), scriptLocals(nullptr), globals(nullptr), constants(nullptr), globalCount(0),
      constantCount(0), scriptLocalCount(0), initialValues(nullptr), keptLocals(nullptr)
{
    for (KindArray &k : kinds) {
        k.count = 0;
        k.handlers = nullptr;
    }
}

KXHandlerList::~KXHandlerList()
{
    Reset();
}

static void KXVariableChainDelete(KXVariable *chain)
{
    while (chain != nullptr) {
        KXVariable *next = chain->next;
        delete chain;
        chain = next;
    }
}

// Empties the list so that it can be filled again. keptLocals is left alone, which lets Parse put
// the old script locals there before calling this.
void KXHandlerList::Reset()
{
    KXHandlerGenerationAdvance();
    for (uint8_t kind = 1; kind <= KXhandlerkindcount; kind++)
        DestroyKind(kind);
    KXVariableChainDelete(scriptLocals);
    scriptLocals = nullptr;
    // Must run before scriptLocalCount is cleared, as that count is also the length of
    // initialValues. A null entry stands for a local declared without an initial value.
    for (uint16_t i = 0; i < scriptLocalCount; i++) {
        if (initialValues[i] != nullptr)
            KXNameRelease(initialValues[i]);
    }
    delete[] initialValues;
    initialValues = nullptr;
    scriptLocalCount = 0;
    delete[] globals;
    globals = nullptr;
    globalCount = 0;
    for (uint16_t i = 0; i < constantCount; i++) {
        KXNameRelease(constants[i].name);
        KXNameRelease(constants[i].value);
    }
    delete[] constants;
    constants = nullptr;
    constantCount = 0;
}

void KXHandlerList::DestroyKind(uint8_t kind)
{
    // Kinds count from 1 and the arrays from 0, hence the subtraction here and in the methods
    // below. A kind of 0 would reach before the array.
    KindArray &k = kinds[kind - 1];
    for (uint32_t i = 0; i < k.count; i++)
        delete k.handlers[i];
    delete[] k.handlers;
    k.handlers = nullptr;
    k.count = 0;
}

// Orders by the address of the name key, which has nothing to do with the alphabet and may differ
// from run to run. std::less is used because a plain < on unrelated pointers has no guaranteed
// order. SearchKind must compare in the same way.
void KXHandlerList::SortKind(uint8_t kind)
{
    KindArray &k = kinds[kind - 1];
    std::sort(k.handlers, k.handlers + k.count, [](const KXHandler *a, const KXHandler *b) {
        return std::less<const KXName *>()(KXNameGetKey(a->name), KXNameGetKey(b->name));
    });
}

// The slots a kind's array of that many handlers has: none for none, else
// the count rounded up to a power of two, at least 8, so that appending one
// handler after another copies the array only a logarithmic number of times.
static size_t KXHandlerSlotCount(uint32_t count)
{
    if (count == 0)
        return 0;
    // For example, 8 handlers have 8 slots, and 9 to 16 handlers have 16.
    size_t slots = 8;
    while (slots < count)
        slots *= 2;
    return slots;
}

// Takes ownership of the handler on true; on false it stays with the caller. The array is left
// unsorted, so SortKind must run before the next search.
bool KXHandlerList::AppendHandler(uint8_t kind, KXHandler *handler)
{
    KindArray &k = kinds[kind - 1];
    if (k.count == UINT32_MAX)
        return false;
    // The capacity is not stored but derived from the count. The array is full exactly when the
    // two are equal, at 0, 8, 16, 32 and so on: adding the ninth handler finds 8 equal to 8 and
    // grows to 16.
    size_t slots = KXHandlerSlotCount(k.count);
    if (k.count == slots) {
        void *block = k.handlers;
        if (!KXArrayResize(&block, slots, KXHandlerSlotCount(k.count + 1), sizeof(KXHandler *)))
            return false;
        k.handlers = static_cast<KXHandler **>(block);
    }
    k.handlers[k.count++] = handler;
    handler->owner = this;
    KXHandlerGenerationAdvance();
    return true;
}

// Sorts after each append, so the handler can be found as soon as this returns. Parse appends many
// and therefore sorts once at its end instead.
bool KXHandlerList::AddHandler(uint8_t kind, KXHandler *handler)
{
    if (!AppendHandler(kind, handler))
        return false;
    SortKind(kind);
    return true;
}

// Binary search over the half-open range from low to high. Keys are compared as pointers, so equal
// names must share one key. With 5 handlers the first probe is 2; for a later key low becomes 3
// and the next probe is 4, then 3 if that was too far. Nothing is written to the result when the
// key is missing.
int KXHandlerList::SearchKind(uint8_t kind, const KXName *key, KXHandler **out)
{
    const KindArray &k = kinds[kind - 1];
    uint32_t low = 0;
    uint32_t high = k.count;
    std::less<const KXName *> before;
    while (low < high) {
        uint32_t middle = low + (high - low) / 2;
        const KXName *middleKey = KXNameGetKey(k.handlers[middle]->name);
        if (middleKey == key) {
            *out = k.handlers[middle];
            return 1;
        }
        if (before(middleKey, key))
            low = middle + 1;
        else
            high = middle;
    }
    return KXstatusnohandler;
}

int KXHandlerList::FindHandler(uint8_t kind, const KXName *handlerName, KXHandler **out)
{
    // The kind is checked here because SearchKind uses it as an array index unchecked.
    if (kind < 1 || kind > KXhandlerkindcount)
        return KXstatusnohandler;
    return SearchKind(kind, KXNameGetKey(handlerName), out);
}

// Compares names one by one, so unlike FindHandler it also works before the array is sorted. The
// kind must be in range, as it isn't checked.
bool KXHandlerList::HasHandler(uint8_t kind, const KXName *handlerName)
{
    const KindArray &k = kinds[kind - 1];
    for (uint32_t i = 0; i < k.count; i++) {
        if (KXNameIsEqualTo(k.handlers[i]->name, handlerName, true))
            return true;
    }
    return false;
}

bool KXHandlerList::ListKind(KXWorkValue &w, uint8_t kind, bool *first)
{
    static const char letters[] = "MFGSBA";
    const KindArray &k = kinds[kind - 1];
    for (uint32_t i = 0; i < k.count; i++) {
        const KXHandler *h = k.handlers[i];
        char *line;
        if (!KXCStringFormat(&line, "%s%c %s %d %d", h->isPrivate ? "P" : "", letters[kind - 1],
                             KXNameGetCString(h->name), h->firstLine, h->lastLine))
            return false;
        bool ok = w.Concat(KXStringRef(line, uint32_t(KXCStringLength(line))), KXdelimiterlinefeed, *first);
        // Freed before the result is tested, so the failure path doesn't leak the line.
        KXCStringFree(line);
        if (!ok)
            return false;
        *first = false;
    }
    return true;
}

bool KXHandlerList::ListHandlers(KXWorkValue &w)
{
    w.Clear();
    bool first = true;
    for (uint8_t kind = 1; kind <= KXhandlerkindcount; kind++) {
        if (!ListKind(w, kind, &first))
            return false;
    }
    return true;
}

uint32_t KXHandlerList::CountStatements()
{
    uint32_t count = 0;
    for (const KindArray &k : kinds) {
        for (uint32_t i = 0; i < k.count; i++)
            count += k.handlers[i]->CountStatements();
    }
    return count;
}

int KXHandlerList::FindVariable(const KXName *variableName, bool skipUninitialised, KXVariableRef **out)
{
    uint16_t index = 0;
    // The index advances for skipped variables too, because it must equal the position in the
    // chain that GetContainerVariable counts to.
    for (KXVariable *v = scriptLocals; v != nullptr; v = v->next, index++) {
        if (skipUninitialised && (v->flags & KXvariablenametext) != 0)
            continue;
        if (KXNameIsEqualTo(v->name, variableName, true))
            // A behavior's script locals come from the running use's copies.
            return KXIndexReference(this, index, KXrefplain | KXrefparentscript, out) == 1 ? KXlookupfound
                                                                                          : KXlookupnotfound;
    }
    for (uint16_t i = 0; i < globalCount; i++) {
        if (KXNameIsEqualTo(globals[i]->name, variableName, true))
            return KXFixedReference(globals[i], out) == 1 ? KXlookupfound : KXlookupnotfound;
    }
    if (KXNameIsEqualToCString(variableName, "msg") || KXNameIsEqualToCString(variableName, "each")) {
        // These two are found without a declaration, but they are not created here; if the global
        // doesn't exist, the search goes on.
        KXVariable *global = KXVariableFindGlobal(variableName);
        if (global != nullptr)
            return KXFixedReference(global, out) == 1 ? KXlookupfound : KXlookupnotfound;
    }
    if (KXEnvironmentReference(variableName, out) == KXlookupfound)
        return KXlookupfound;
    // The debugger may have selected a running call of another script.
    const KXExecutionContexts &contexts = KXexecutioncontexts;
    if (contexts.selected != KXExecutionContexts::kNone && contexts.selected < contexts.count) {
        KXWorkValue *selected = contexts.entries[contexts.selected];
        // The comparison with this list ends the recursion: once the lookup has arrived in the
        // selected script it goes no further.
        if (selected->handlerList != nullptr && selected->handlerList != this) {
            if (selected->handler != nullptr && selected->handler->FindVariable(variableName, out) == KXlookupfound)
                return KXlookupfound;
            // The second search accepts script locals that still hold their own name, which the
            // search through the handler passed over.
            return selected->handlerList->FindVariable(variableName, false, out);
        }
    }
    return KXlookupnotfound;
}

// Adds a script local and gives a reference to it. With create, the variable gets its starting
// text at once. Without it, the initial value is only recorded in initialValues, and a variable
// taken from keptLocals keeps its content. A taken variable is unlinked first, so that Parse
// doesn't delete it with the leftovers.
int KXHandlerList::AddVariable(KXName *variableName, KXName *initialValue, KXVariableRef **out, bool create)
{
    KXVariable *variable = nullptr;
    if (!create) {
        // A script local declared again keeps its value across a recompile.
        for (KXVariable **link = &keptLocals; *link != nullptr; link = &(*link)->next) {
            if (KXNameIsEqualTo((*link)->name, variableName, true)) {
                variable = *link;
                *link = variable->next;
                variable->next = nullptr;
                break;
            }
        }
    }
    if (variable == nullptr && !KXVariableCreateWithName(variableName, &variable))
        return 0;
    KXName *initial = initialValue != nullptr ? KXNameRetain(initialValue) : nullptr;
    void *block = initialValues;
    // initialValues runs parallel to the chain of script locals, entry by entry, and is grown
    // before the variable is linked. A failure here leaves both at their old length.
    if (scriptLocalCount == UINT16_MAX ||
        !KXArrayResize(&block, scriptLocalCount, size_t(scriptLocalCount) + 1, sizeof(KXName *))) {
        delete variable;
        if (initial != nullptr)
            KXNameRelease(initial);
        return 0;
    }
    initialValues = static_cast<KXName **>(block);
    initialValues[scriptLocalCount] = initial;
    if (create) {
        if (initialValue != nullptr) {
            variable->AssignText(KXNameGetStringRef(initialValue));
        } else {
            variable->AssignNameText(variable->name);
            variable->flags |= KXvariablenametext;
        }
    }
    // The variable must go to the end of the chain. References hold positions, so inserting it at
    // the front would shift every index already given out.
    KXVariable **tail = &scriptLocals;
    while (*tail != nullptr)
        tail = &(*tail)->next;
    *tail = variable;
    uint16_t index = scriptLocalCount++;
    return KXIndexReference(this, index, KXrefplain | KXrefparentscript, out);
}

int KXHandlerList::FindConstant(const KXName *constantName, KXExpression **out)
{
    return KXConstantLiteral(constants, constantCount, constantName, out);
}

bool KXHandlerList::AddConstant(KXName *constantName, KXName *value)
{
    return KXConstantAppend(&constants, &constantCount, constantName, value);
}

bool KXHandlerList::AddGlobal(KXName *globalName)
{
    return KXGlobalAppend(&globals, &globalCount, globalName);
}

// Script locals are a chain, so the index is counted off from its head; past the end the result is
// null. The parameter flag is ignored, as a script has no parameters.
KXVariable *KXHandlerList::GetContainerVariable(bool, uint16_t index)
{
    KXVariable *v = scriptLocals;
    while (v != nullptr && index > 0) {
        v = v->next;
        index--;
    }
    return v;
}

namespace {

// The names of the handlers of one kind met so far in a compile, as a hash
// set of their caseless keys: a name is met again exactly when its key is
// already in it. Open addressing over a table at most half full.
class KXHandlerNameSet {
public:
    KXHandlerNameSet() = default;
    ~KXHandlerNameSet() { delete[] slots; }
    // The set owns its table, so a copy would have both destructors delete the same array.
    KXHandlerNameSet(const KXHandlerNameSet &) = delete;
    KXHandlerNameSet &operator=(const KXHandlerNameSet &) = delete;

    // 1 when the name's key was added, 0 when it was there already, -1
    // when memory ran out (the set is then unchanged).
    int Add(const KXName *name)
    {
        const KXName *key = KXNameGetKey(name);
        // Growing comes before the slot is computed, since the slot depends on the capacity. A
        // table of 64 takes 32 keys; the 33rd gives 66 > 64 and doubles it to 128. At least half
        // the slots stay empty, which guarantees that the probe loop below ends.
        if (2 * (count + 1) > capacity && !Grow())
            return -1;
        uint32_t i = SlotOf(key);
        while (slots[i] != nullptr) {
            if (slots[i] == key)
                return 0;
            i = (i + 1) & (capacity - 1);
        }
        // The key is borrowed, not retained. It has to stay alive while the set is in use, which
        // holds in Parse because the handler whose name was added stays in the list.
        slots[i] = key;
        count++;
        return 1;
    }

private:
    static const uint32_t kFirstCapacity = 64;

    // The key's address, mixed so that neighbouring records spread out.
    uint32_t SlotOf(const KXName *key) const
    {
        uint64_t h = uint64_t(reinterpret_cast<uintptr_t>(key)) * 0x9E3779B97F4A7C15ull;
        // The mask works as a remainder because the capacity is a power of two: with 64 slots it
        // keeps six bits, giving 0 to 63.
        return uint32_t(h >> 32) & (capacity - 1);
    }

    bool Grow()
    {
        uint32_t larger = capacity == 0 ? kFirstCapacity : capacity * 2;
        // Doubling 2^31 wraps to 0 in 32 bits; the comparison catches this and refuses to grow.
        if (larger <= capacity)
            return false;
        // The trailing parentheses set all slots to null, the mark of an empty slot that the
        // probing relies on.
        const KXName **table = new (std::nothrow) const KXName *[larger]();
        if (table == nullptr)
            return false;
        const KXName **old = slots;
        uint32_t oldCapacity = capacity;
        slots = table;
        capacity = larger;
        for (uint32_t j = 0; j < oldCapacity; j++) {
            if (old[j] == nullptr)
                continue;
            // Each key is placed anew because its slot depends on the capacity. No test for
            // equality is needed, as the keys in the old table are all different.
            uint32_t i = SlotOf(old[j]);
            while (slots[i] != nullptr)
                i = (i + 1) & (capacity - 1);
            slots[i] = old[j];
        }
        delete[] old;
        return true;
    }

    const KXName **slots = nullptr;
    uint32_t capacity = 0;  // 0 or a power of two
    uint32_t count = 0;
};

}  // namespace

// Replaces the list's contents with what the text defines. It stops at the first error and returns
// false; handlers read before that remain in the list, but unsorted, so a search by name can't be
// relied on until a later parse succeeds.
bool KXHandlerList::Parse(KXObject *object, const char *text)
{
    KXHandlerGenerationAdvance();
    if (KXparseerrors != nullptr && !KXparseerrors->IsEmpty())
        KXparseerrors->Clear();
    KXTokenizer t(object, this, text);

    // Keep the old script locals aside so that declarations can take them
    // over with their values.
    if (KXpreservevars != 0 && scriptLocals != nullptr) {
        // Must happen before Reset, which deletes whatever chain scriptLocals still points to.
        keptLocals = scriptLocals;
        scriptLocals = nullptr;
    }
    Reset();
    owner = object;

    bool result = true;
    // One set per kind, so a message handler and a function handler may share a name.
    KXHandlerNameSet names[KXhandlerkindcount];
    for (;;) {
        uint8_t kind;
        int r = t.Next(&kind);
        if (r == KXtokenendofscript)
            break;
        if (r == KXtokenendofline) {
            if (t.SkipLine() != 1)
                break;
            continue;
        }
        if (r == KXtokenerror) {
            KXParseErrorAdd(t, KXerrorscripttoken);
            result = false;
            break;
        }
        const KXKeywordEntry *entry;
        if (kind == KXclassword && t.LookupKeyword(KXrowhandler, &entry) == KXlookupfound &&
            entry->type == KXtypehandlerkind) {
            uint8_t handlerKind = uint8_t(entry->code);
            bool isPrivate = false;
            // The private word is only a prefix. The real kind comes from the next word, which has
            // to be the message or the function kind.
            if (handlerKind == KXhandlerprivate) {
                isPrivate = true;
                r = t.Next(&kind);
                if (r != KXtokenread || kind != KXclassword ||
                    t.LookupKeyword(KXrowhandler, &entry) != KXlookupfound || entry->type != KXtypehandlerkind ||
                    (entry->code != KXhandlermessage && entry->code != KXhandlerfunction)) {
                    KXParseErrorAdd(t, KXerrorbadhandler);
                    result = false;
                    break;
                }
                handlerKind = uint8_t(entry->code);
            }
            KXHandler *handler = new (std::nothrow) KXHandler(handlerKind, isPrivate);
            bool parsed = handler != nullptr &&
                          handler->Parse(t, handlerKind == KXhandlergetprop || handlerKind == KXhandlersetprop) == 1;
            // Done before the handler can be deleted, so the tokenizer doesn't keep a pointer to
            // it, and so that later declarations are made for the script.
            t.SetHandler(nullptr);
            if (!parsed) {
                delete handler;
                KXParseErrorAdd(t, KXerrorbadhandler);
                result = false;
                break;
            }
            assert(handlerKind >= 1 && handlerKind <= KXhandlerkindcount);
            // If the append fails after the key was added, the set refers to a deleted handler's
            // name; the parse stops at once, so the set isn't consulted again.
            int added = names[handlerKind - 1].Add(handler->name);
            if (added == 0) {
                // The first definition stays.
                delete handler;
            } else if (added < 0 || !AppendHandler(handlerKind, handler)) {
                delete handler;
                KXParseErrorAdd(t, KXerrorbadhandler);
                result = false;
                break;
            }
            continue;
        }
        if (kind == KXclassword && t.LookupKeyword(KXrowhandler, &entry) == KXlookupfound &&
            entry->type == KXtypedeclaration) {
            // A declaration takes effect while it is parsed, by adding to this list. The statement
            // object is then of no further use and is deleted, not kept for execution.
            KXStatement *declaration = KXStatementCreate(int16_t(entry->code));
            bool parsed = declaration != nullptr && declaration->Parse(t) == 1;
            delete declaration;
            if (!parsed) {
                KXParseErrorAdd(t, KXerrorbaddeclaration);
                result = false;
                break;
            }
            continue;
        }
        // Text outside handlers is passed over.
        if (t.SkipLine() != 1)
            break;
    }

    // What is still here was not declared again by the new text, so it is dropped with its values.
    // This has to wait until all declarations have been read.
    KXVariableChainDelete(keptLocals);
    keptLocals = nullptr;
    if (result) {
        // One sort per kind at the end replaces a sort after each handler; until then FindHandler
        // can miss handlers already appended.
        for (uint8_t kind = 1; kind <= KXhandlerkindcount; kind++)
            SortKind(kind);
    }
    return result;
}
