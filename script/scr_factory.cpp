/*
 * Turns a numeric keyword code into a new, unparsed node, for statements, built-in functions and
 * operators. A statement code is matched against a fixed switch, then offered to the command
 * families, then to the running mode's hook, and ends as a placeholder that swallows the rest of
 * its line. A function code goes either to the function families or to the mode's hook, depending
 * on its number, and also has a fallback node. Operators are chosen by code range, with one
 * precedence table serving the tree building. The caller then calls Parse on the node, which
 * records the position that later execution errors report.
 */
#include "script/scr_factory.h"

#include "commands/cmd_catalogue.h"
#include "script/scr_call.h"
#include "script/scr_control.h"
#include "script/scr_errorlist.h"
#include "script/scr_expression.h"
#include "script/scr_find.h"
#include "script/scr_keywords.h"
#include "script/scr_put.h"
#include "script/scr_set.h"
#include "script/scr_sort.h"
#include "script/scr_operators.h"
#include "script/scr_program.h"
#include "script/scr_repeat.h"
#include "script/scr_tokenizer.h"
#include "script/scr_try.h"
#include "script/scr_workvalue.h"

#include <cstring>
#include <new>

// Asked after the switch and the families, and just for codes that KXStatementCodeHasClass
// refuses, such as 55 or 134. A null hook, or a hook that returns null, leads on to
// KXPendingCommand.
KXStatement *(*KXModeCreateStatement)(int16_t code) = nullptr;
// Asked just for codes that KXFunctionCodeHasClass refuses, such as 208 or 169. If it makes
// nothing, the word becomes a KXUndefinedFunction.
KXExpression *(*KXModeCreateFunction)(int16_t code) = nullptr;

// The families of command classes, asked in turn for a command code.
static KXStatement *(*const KXcommandfamilies[])(int16_t code) = {
    KXMessageCommandCreate,
    KXFileCommandCreate,
    KXFilterCommandCreate,
    KXArithmeticCommandCreate,
    KXShowCommandCreate,
    KXObjectCommandCreate,
    KXCipherCommandCreate,
    KXSelectCommandCreate,
    KXGoCommandCreate,
    KXInputCommandCreate,
    KXClickCommandCreate,
    KXReplaceCommandCreate,
    KXDragCommandCreate,
    KXGrabCommandCreate,
    KXWindowCommandCreate,
    KXTransferCommandCreate,
    KXImageEditCommandCreate,
    KXImportExportCommandCreate,
    KXLayerCommandCreate,
    KXMoveCommandCreate,
    KXMediaCommandCreate,
    KXDialogCommandCreate,
    KXPrintCommandCreate,
};

// The families of built-in function classes, asked in turn for a function
// code.
static KXExpression *(*const KXfunctionfamilies[])(int16_t code) = {
    KXConversionFunctionCreate,
    KXBinaryFunctionCreate,
    KXFormatFunctionCreate,
    KXMatchingFunctionCreate,
    KXSystemFunctionCreate,
    KXDateFunctionCreate,
    KXNumericFunctionCreate,
    KXDigestFunctionCreate,
    KXIntrospectionFunctionCreate,
    KXFileFunctionCreate,
    KXProcessFunctionCreate,
    KXRegistryFunctionCreate,
    KXNetworkFunctionCreate,
    KXKeysFunctionCreate,
    KXSelectionFunctionCreate,
    KXFoundFunctionCreate,
    KXLocationFunctionCreate,
    KXMouseFunctionCreate,
    KXStackListFunctionCreate,
    KXDisplayColorFunctionCreate,
    KXObjectFunctionCreate,
    KXWindowFunctionCreate,
    KXKeyboardFunctionCreate,
    KXScreenFunctionCreate,
    KXFontFunctionCreate,
};

namespace {

// Stands in for a command whose class this build does not have yet: it
// passes the rest of its statement so that the handler around it compiles,
// and fails like any statement without a class when run.
class KXPendingCommand : public KXStatement {
public:
    // Reads tokens and drops them until the tokenizer has no more to give for the statement, which
    // counts as success. A tokenizer error is the one way to fail, and no error is added here for
    // it.
    int Parse(KXTokenizer &t) override
    {
        RecordPosition(t);
        for (;;) {
            uint8_t kind;
            int r = t.Next(&kind);
            // Tested before the general "not read" case below, which would otherwise take a
            // tokenizer error for the normal end of the statement and return success.
            if (r == KXtokenerror)
                return 0;
            if (r != KXtokenread)
                return 1;
        }
    }
};

// Stands in for a built-in function whose class this build does not have
// yet: it reads "the f [of <factor>]" or "f(<arguments>)" and fails when
// evaluated.
class KXPendingFunction : public KXUndefinedFunction {
public:
    // Frees as many arguments as count says, so count has to match the slots that hold finished
    // nodes.
    ~KXPendingFunction() override { DeleteArguments(arguments, count); }

    // With the article, at most one argument follows, after "of"; without it, a bracketed list is
    // read by ParseArgumentList, which sets count itself.
    int Parse(KXTokenizer &t, bool article) override
    {
        RecordPosition(t);
        if (article) {
            int r = t.SkipKeyword(KXrowfactor, KXtypeof, 0);
            if (r == KXtokenerror)
                return 0;
            // No "of" follows: "the f" stands alone and is complete with count still 0.
            if (r != KXtokenread)
                return 1;
            if (t.ParseExpression(true, false, &arguments[0]) != 1) {
                KXParseErrorAdd(t, KXerrorbadargument);
                // A failed parse may leave part of a tree in slot 0 while count is still 0, so the
                // destructor would not be told of it. It is freed here, and the slot is nulled so
                // that no dangling pointer stays behind.
                delete arguments[0];
                arguments[0] = nullptr;
                return 0;
            }
            // Set after the parse has succeeded, which hands slot 0 over to the destructor.
            count = 1;
            return 1;
        }
        return ParseArgumentList(t, arguments, &count);
    }

    // Unlike a word that has no function at all, says why it failed.
    int Eval(KXWorkValue &) override
    {
        KXExecutionErrorAdd(KXerrornofunction, line, column);
        return 0;
    }

private:
    // Starts as all null, so deleting slot 0 after a failed parse is harmless even when nothing
    // was stored there.
    KXExpression *arguments[kMaximumArguments] = {};
    uint16_t count = 0;
};

}  // namespace

// ---- statements ------------------------------------------------------------

// Whether a statement code has a keyword and a class of its own.
static bool KXStatementCodeHasClass(int16_t code)
{
    // Accepts 1 to 133 less four gaps: 54 passes, 55 does not, and neither do 0 or 134. The answer
    // decides between the command families and the mode's hook, so a code is never offered to
    // both.
    return code >= 1 && code <= 133 && code != 55 && code != 89 && code != 101 && code != 120;
}

// Gives back a node that the caller must parse. Since the last step always tries to make a
// KXPendingCommand, a null result means that an allocation failed, not that the code is unknown.
KXStatement *KXStatementCreate(int16_t code)
{
    if (code == KXstatementhandlerstart)
        return new (std::nothrow) KXHandlerStart;
    switch (code) {
    case KXstatementcommandcall:
        return new (std::nothrow) KXCommandCall;
    case KXstatementget:
        return new (std::nothrow) KXGet;
    case KXstatementput:
        return new (std::nothrow) KXPut;
    case KXstatementset:
        return new (std::nothrow) KXSet;
    case KXstatementthrow:
        return new (std::nothrow) KXThrow;
    case KXstatementtry:
        return new (std::nothrow) KXTry;
    case KXstatementbreak:
        return new (std::nothrow) KXBreak;
    case KXstatementconstant:
        // Constants and locals share one class, and the flag tells it which of the two words was
        // used. The do, include and mark pairs below work the same way.
        return new (std::nothrow) KXLocal(true);
    case KXstatementexit:
        return new (std::nothrow) KXExit;
    case KXstatementglobal:
        return new (std::nothrow) KXGlobal;
    case KXstatementif:
        return new (std::nothrow) KXIf;
    case KXstatementliteraltext:
        return new (std::nothrow) KXLiteralText;
    case KXstatementlocal:
        return new (std::nothrow) KXLocal(false);
    case KXstatementnext:
        return new (std::nothrow) KXNext;
    case KXstatementpass:
        return new (std::nothrow) KXPass;
    case KXstatementrepeat:
        return new (std::nothrow) KXRepeat;
    case KXstatementreturn:
        return new (std::nothrow) KXReturn;
    case KXstatementswitch:
        return new (std::nothrow) KXSwitch;
    case KXstatementdo:
    case KXstatementdebugdo:
        return new (std::nothrow) KXDo(code == KXstatementdebugdo);
    case KXstatementdomenu:
        return new (std::nothrow) KXDoMenu;
    case KXstatementinclude:
    case KXstatementrequire:
        return new (std::nothrow) KXInclude(code == KXstatementrequire);
    case KXstatementassert:
        return new (std::nothrow) KXAssert;
    case KXstatementquit:
        return new (std::nothrow) KXQuit;
    case KXstatementwait:
        return new (std::nothrow) KXWait;
    case KXstatementreset:
        return new (std::nothrow) KXReset;
    case KXstatementchoose:
        return new (std::nothrow) KXChoose;
    case KXstatementsort:
        return new (std::nothrow) KXSort;
    case KXstatementconvert:
        return new (std::nothrow) KXConvert;
    case KXstatementfind:
        return new (std::nothrow) KXFind;
    case KXstatementmark:
        return new (std::nothrow) KXMark(true);
    case KXstatementunmark:
        return new (std::nothrow) KXMark(false);
    case KXstatementedit:
        return new (std::nothrow) KXEdit;
    case KXstatementresolve:
        return new (std::nothrow) KXResolve;
    default:
        break;
    }
    if (KXStatementCodeHasClass(code)) {
        // The first family to return a node wins, so the table's order would matter if two
        // families answered one code. Null is read as "not mine" and the next family is asked.
        for (KXStatement *(*create)(int16_t) : KXcommandfamilies) {
            KXStatement *statement = create(code);
            if (statement != nullptr)
                return statement;
        }
    }
    // Code 55, for example, skips the loop above and comes here, while a code with a class that no
    // family made goes straight to the placeholder below.
    if (!KXStatementCodeHasClass(code) && KXModeCreateStatement != nullptr) {
        KXStatement *statement = KXModeCreateStatement(code);
        if (statement != nullptr)
            return statement;
    }
    return new (std::nothrow) KXPendingCommand;
}

// Fails without adding a parse error of its own; the caller gets just the 0 and the recorded
// position.
int KXHandlerStart::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    return 0;
}

// ---- functions -------------------------------------------------------------

// Whether a function code has a keyword and a class of its own: not the
// template words 208-219, not the codes 169 and 238, and not 98, which no
// keyword has.
static bool KXFunctionCodeHasClass(int16_t code)
{
    // The ranges are inclusive: 207 and 220 pass while 208 and 219 do not, and 252 is the last
    // code accepted.
    return code >= 1 && code <= 252 && !(code >= 208 && code <= 219) && code != 169 && code != 238 &&
           code != 98;
}

// Unlike statements, functions have two fallbacks: KXPendingFunction can read arguments and
// reports an error when evaluated, while KXUndefinedFunction accepts just the bare forms and fails
// silently.
KXExpression *KXFunctionCreate(int16_t code)
{
    if (KXFunctionCodeHasClass(code)) {
        for (KXExpression *(*create)(int16_t) : KXfunctionfamilies) {
            KXExpression *node = create(code);
            if (node != nullptr)
                return node;
        }
        // Returned without asking the mode's hook, so a hook cannot supply a function whose code
        // belongs to the built-in range.
        return new (std::nothrow) KXPendingFunction;
    }
    if (KXModeCreateFunction != nullptr) {
        KXExpression *node = KXModeCreateFunction(code);
        if (node != nullptr)
            return node;
    }
    return new (std::nothrow) KXUndefinedFunction;
}

// After the article nothing more is read. Otherwise both parentheses must follow with nothing
// between them: "word()" passes, while "word(1)" fails at the 1 with the opening parenthesis
// already consumed.
int KXUndefinedFunction::Parse(KXTokenizer &t, bool article)
{
    RecordPosition(t);
    if (article)
        return 1;
    if (t.SkipKeyword(KXrowfactor, KXtypeopenparenthesis, 0) == KXtokenread &&
        t.SkipKeyword(KXrowfactor, KXtypecloseparenthesis, 0) == KXtokenread)
        return 1;
    KXParseErrorAdd(t, KXerrorundefinedfunction);
    return 0;
}

int KXUndefinedFunction::Eval(KXWorkValue &)
{
    return 0;
}

// ---- operators -------------------------------------------------------------

int32_t KXOperatorGetPrecedence(int16_t code)
{
    // Indexed by operator code 0-29.
    static const int8_t precedences[30] = {
        14,                  // 0: no operator
        1,                   // 1: "("
        13, 13, 12, 13,      // not, bitnot, ^, there is
        11, 11, 11, 11,      // * / div mod
        10, 10,              // + -
        9, 9,                // & &&
        8, 8, 8, 8, 8,       // < <= >= > contains
        7, 7, 7,             // <> = is
        6, 5, 4,             // bitand bitxor bitor
        3, 2,                // and or
        11,                  // wrap
        8, 8,                // begins with, ends with
    };
    // Keeps the index inside the table. Code 0 is caught here too, so slot 0 just keeps the other
    // entries aligned with their codes: code 10, "+", gives 10 and code 6, "*", gives 11, so "*"
    // binds tighter in "1+2*3".
    if (code < 1 || code > 29)
        return KXprecedenceoperand;
    return precedences[code];
}

KXUndefinedOperator::KXUndefinedOperator(int16_t c) : code(c)
{
    // Set at construction because the expression parser places an operator in the tree by
    // comparing this value with those of the nodes above.
    precedence = KXOperatorGetPrecedence(c);
}

// Code 5 needs "is" after it, and codes 28 and 29 need "with". Other operators are a single word
// and succeed without reading a token.
int KXUndefinedOperator::Parse(KXTokenizer &t, bool)
{
    RecordPosition(t);
    const char *second = nullptr;
    if (code == 5)
        second = "is";
    else if (code == 28 || code == 29)
        second = "with";
    if (second == nullptr)
        return 1;
    uint8_t kind;
    int r = t.Next(&kind);
    if (r == KXtokenerror)
        return 0;
    if (r == KXtokenread && kind == KXclassword && strcmp(t.GetTokenBuffer(), second) == 0)
        return 1;
    // A wrong word is put back so that it stays unread; at the end of the line there is no token
    // to put back. Both cases end in the same error.
    if (r == KXtokenread)
        t.Backup();
    KXParseErrorAdd(t, KXerrorbadfactor);
    return 0;
}

int KXUndefinedOperator::Eval(KXWorkValue &)
{
    KXExecutionErrorAdd(KXerrornofunction, line, column);
    return 0;
}

// Codes outside 1 to 29 give a plain KXExpression. Within the range, KXOperatorHasClass decides
// between a working node and one that keeps its place in the tree but fails when evaluated.
KXExpression *KXOperatorCreate(int16_t code)
{
    if (code < 1 || code > 29)
        return new (std::nothrow) KXExpression;
    if (KXOperatorHasClass(code))
        return KXOperatorNodeCreate(code);
    return new (std::nothrow) KXUndefinedOperator(code);
}
