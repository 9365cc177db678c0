/*
 * Gives the built-in function nodes their shared steps: parsing the argument forms, evaluating an
 * argument and reporting a failure. Each parse form records the node's position first, because the
 * errors added later take their line and column from the node. Whatever a form has parsed is held
 * by the node and freed by its destructor, also when the parse failed halfway.
 */
#include "commands/cmd_function.h"

#include "script/scr_call.h"
#include "script/scr_errorlist.h"
#include "script/scr_tokenizer.h"
#include "script/scr_variable.h"
#include "script/scr_variablevalue.h"
#include "script/scr_workvalue.h"

int KXNoArgumentFunctionParse(KXExpression &node, KXTokenizer &t, bool article)
{
    node.RecordPosition(t);
    if (article)
        return 1;
    if (node.ParseNoArguments(t) == 1)
        return 1;
    KXParseErrorAdd(t, KXerrorfunctionarguments);
    return 0;
}

int KXFunctionArgumentEval(const KXExpression &node, KXExpression *argument, KXWorkValue &w, uint16_t code)
{
    if (argument != nullptr && argument->Eval(w) == 1)
        return 1;
    if (code != 0)
        KXFunctionFail(node, code);
    return 0;
}

bool KXFunctionNumberGet(KXWorkValue &w, double *out)
{
    // Empty counts as 0 without a conversion and w stays empty, so the caller must take the number
    // from *out and not from w.number.
    if (w.form == KXformempty) {
        *out = 0;
        return true;
    }
    if (!w.EnsureNumber())
        return false;
    *out = w.number;
    return true;
}

bool KXFunctionContainerGet(KXParameter *parameter, KXWorkValue &w, KXVariable **variable,
                            KXVariableValue **container)
{
    if (parameter == nullptr)
        return false;
    // The container's index is evaluated in scratch, so a value the caller already holds in w
    // survives.
    KXWorkValue scratch(w);
    scratch.Clear();
    return parameter->EvalContainer(scratch, variable, container) == 1;
}

bool KXFunctionContainerStore(KXVariable *variable, KXVariableValue *container, KXWorkValue &value)
{
    bool stored = container->Store(value);
    variable->NotifyChanged(value, true);
    return stored;
}

int KXFunctionFail(const KXExpression &node, uint16_t code)
{
    KXExecutionErrorAdd(code, node.line, node.column);
    return 0;
}

int KXFunctionFailText(const KXExpression &node, uint16_t code, const KXStringRef &text)
{
    // Without an error list the text is dropped, but the function still fails.
    if (KXexecutionerrors != nullptr)
        KXexecutionerrors->AddText(code, node.line, node.column, text);
    return 0;
}

// ---- functions of argument expressions -------------------------------------

KXArgumentFunction::~KXArgumentFunction()
{
    // Arguments that a form did not fill are null, and deleting null does nothing, so one
    // destructor serves all the forms.
    delete first;
    delete second;
    delete third;
}

int KXArgumentFunction::Parsed(KXTokenizer &t, int parsed, uint16_t code)
{
    if (parsed == 1)
        return 1;
    KXParseErrorAdd(t, code);
    return 0;
}

int KXArgumentFunction::ParseOne(KXTokenizer &t, bool article, uint16_t code)
{
    RecordPosition(t);
    return Parsed(t, ParseOneArgument(t, &first, article), code);
}

int KXArgumentFunction::ParseOneOrTwo(KXTokenizer &t, bool article, uint16_t code)
{
    RecordPosition(t);
    return Parsed(t, ParseOneOrTwoArguments(t, &first, &second, article), code);
}

int KXArgumentFunction::ParseTwo(KXTokenizer &t, uint16_t code)
{
    RecordPosition(t);
    return Parsed(t, ParseTwoArguments(t, &first, &second), code);
}

int KXArgumentFunction::ParseThree(KXTokenizer &t, uint16_t code)
{
    RecordPosition(t);
    // The base routine also accepts two arguments and then leaves third null. That counts as a
    // failure here, so an Eval behind this form can rely on all three.
    int parsed = ParseTwoOrThreeArguments(t, &first, &second, &third);
    if (parsed == 1 && third == nullptr)
        parsed = 0;
    return Parsed(t, parsed, code);
}

// ---- functions of a parameter list -----------------------------------------

KXListFunction::~KXListFunction()
{
    KXParameter::DeleteChain(parameters);
}

int KXListFunction::ParseList(KXTokenizer &t, uint16_t minimum, uint16_t code, bool escapes)
{
    RecordPosition(t);
    bool wereEscapes = t.GetEscapes();
    if (escapes)
        t.SetEscapes(true);
    int parsed = ParseParameterList(t, &parameters);
    // Left on after a failure, the flag would change how the rest of the
    // script reads its literals.
    t.SetEscapes(wereEscapes);
    if (parsed != 1)
        return 0;
    // The count is checked only after a list that parsed. With a minimum of 2, a list of one
    // parameter gives count 1 and fails at the function word, since the tokenizer is already past
    // the list.
    uint32_t count = 0;
    for (KXParameter *p = parameters; p != nullptr; p = p->next)
        count++;
    if (count >= minimum)
        return 1;
    if (KXparseerrors != nullptr)
        KXparseerrors->Add(code, line, column);
    return 0;
}

KXParameter *KXListFunction::GetParameter(uint32_t index) const
{
    KXParameter *p = parameters;
    while (p != nullptr && index > 0) {
        p = p->next;
        index--;
    }
    return p;
}
