// Network, clipboard, event and script introspection functions (the
// network ones live in cmd_fnnetwork).
#include "commands/cmd_catalogue.h"

#include "commands/cmd_function.h"
#include "commands/cmd_transferprops.h"
#include "foundation/fnd_names.h"
#include "objects/runtime/rt_globals.h"
#include "platform/windows/win_display.h"
#include "script/scr_handler.h"
#include "script/scr_hasharray.h"
#include "script/scr_keywords.h"
#include "script/scr_tokenizer.h"
#include "script/scr_variable.h"
#include "script/scr_variablevalue.h"
#include "script/scr_workvalue.h"
#include "services/svc_result.h"

#include <cmath>
#include <new>
#include <string>
#include <vector>

namespace {

// Lets a script inspect its own running state: the last result, the current handler's parameters,
// the variables in reach and the language's keyword lists, with the clipboard's kind and the
// flushing of input events alongside. KXIntrospectionFunctionCreate maps a function code to a
// node, and most codes share KXScriptNames, which branches on the code again in Eval. The handler
// and handler list come from the working value, which also carries the answer back, while the
// result, the globals and the display are shared global state.
enum : int16_t {
    KXfunctionclipboard = 33,
    KXfunctioncommandnames = 36,
    KXfunctionconstantnames = 39,
    KXfunctionflushevents = 64,
    KXfunctionfunctionnames = 77,
    KXfunctionglobalnames = 82,
    KXfunctionlocalnames = 103,
    KXfunctionparam = 150,
    KXfunctionparams = 151,
    KXfunctionparamcount = 152,
    KXfunctionpropertynames = 159,
    KXfunctionresult = 167,
    KXfunctionvariablenames = 234,
};

// Parse and execution errors.
enum : uint16_t {
    KXerrorflusheventsparse = 135,
    KXerrorflushevents = 212,
    KXerrorparamparse = 266,
    KXerrorparamread = 381,
    KXerrorparam = 382,
};

// "the result": the value of the result variable, copied into the
// working value.
class KXResult : public KXExpression {
public:
    int Parse(KXTokenizer &t, bool article) override { return KXNoArgumentFunctionParse(*this, t, article); }
    int Eval(KXWorkValue &w) override
    {
        // Without a result variable the function fails, and no error is added here.
        if (KXresult == nullptr)
            return 0;
        KXresult->value.Fetch(w, true);
        return 1;
    }
};

// The names of the global variables that have a value, in the order they
// were made, joined by commas.
void KXGlobalNamesList(KXWorkValue &w)
{
    // The names are gathered first and written out backwards, since the list runs from the newest
    // variable to the oldest: a walk over c, b, a gives "a,b,c". Variables still undefined are
    // passed over.
    std::vector<const KXName *> names;
    for (KXVariable *v = KXglobalvariables; v != nullptr; v = v->GetNext())
        if (!v->value.IsUndefined())
            names.push_back(v->GetName());
    w.Clear();
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (it != names.rbegin())
            w.AppendChar(',');
        w.AppendString(KXNameGetStringRef(*it));
    }
}

// The running handler's call as "name p1,p2" for a command and
// "name(p1,p2)" for a function, every value in double quotes.
bool KXParamsList(KXWorkValue &w)
{
    KXHandler *handler = w.handler;
    w.Clear();
    // Outside a handler the answer is empty and counts as success.
    if (handler == nullptr)
        return true;
    bool function = handler->GetKind() == KXhandlerfunction;
    std::string text(KXNameGetCString(handler->GetName()));
    text += function ? "(" : " ";
    // Parameters are numbered from 1, so the loop includes the count itself. A function f called
    // with 1 and x y gives f("1","x y").
    for (uint32_t i = 1; i <= handler->GetParamCount(); i++) {
        // Each parameter is read into a value of its own and the text is built apart, so w
        // receives nothing until the whole call is assembled.
        KXWorkValue parameter(w);
        if (handler->GetParam(i, parameter) != 1)
            return false;
        if (i > 1)
            text += ",";
        text += "\"" + KXServicesValueText(parameter) + "\"";
    }
    if (function)
        text += ")";
    return w.CopyText(text.data(), uint32_t(text.size()));
}

// The functions without arguments that look at the script and its keyword
// tables.
class KXScriptNames : public KXExpression {
public:
    explicit KXScriptNames(int16_t c) : code(c) {}
    int Parse(KXTokenizer &t, bool article) override { return KXNoArgumentFunctionParse(*this, t, article); }
    int Eval(KXWorkValue &w) override
    {
        switch (code) {
        case KXfunctionparamcount:
            // Outside a handler the count is 0, not an error.
            w.SetUnsigned(w.handler != nullptr ? w.handler->GetParamCount() : 0);
            return 1;
        case KXfunctionparams:
            return KXParamsList(w) ? 1 : 0;
        case KXfunctionlocalnames:
        case KXfunctionvariablenames:
            // Error 1 is the number that cmd_fnprocess.cpp names kErrorNoMemory.
            return ListVariables(w) ? 1 : KXFunctionFail(*this, 1);
        case KXfunctionglobalnames:
            KXGlobalNamesList(w);
            return 1;
        case KXfunctioncommandnames:
            w.Clear();
            return KXTokenizer::ListCommands(w) ? 1 : KXFunctionFail(*this, 1);
        case KXfunctionfunctionnames:
            w.Clear();
            return KXTokenizer::ListKeywords(w, KXtypefunction) ? 1 : KXFunctionFail(*this, 1);
        case KXfunctionpropertynames:
            w.Clear();
            return KXTokenizer::ListKeywords(w, KXtypeproperty) ? 1 : KXFunctionFail(*this, 1);
        case KXfunctionconstantnames:
            w.Clear();
            return KXTokenizer::ListConstants(w) ? 1 : KXFunctionFail(*this, 1);
        // The clipboard function is the one code from the factory without a case of its own. A
        // code added there but not here would be answered with the clipboard's kind.
        default:
            return KXClipboardKind(w) ? 1 : KXFunctionFail(*this, 1);
        }
    }

private:
    // localNames and variableNames.
    bool ListVariables(KXWorkValue &w)
    {
        bool globals = code == KXfunctionvariablenames;
        KXHandler *handler = w.handler;
        KXHandlerList *list = w.handlerList;
        w.Clear();
        // A running handler lists everything itself, with the flag telling it whether globals are
        // wanted. The handler list is consulted only when no handler runs, and with neither the
        // answer is empty.
        if (handler != nullptr)
            return handler->ListVariables(w, globals);
        if (list == nullptr)
            return true;
        if (!list->ListVariables(w))
            return false;
        if (!globals)
            return true;
        // The globals are collected in a second value and then joined on after a line break, which
        // keeps them apart from the list's own variables already in w.
        KXWorkValue line(w);
        line.Clear();
        if (!list->ListGlobals(line))
            return false;
        w.AppendNewLine();
        return w.AppendString(line.GetText());
    }

    int16_t code;
};

// "param(n)": the n-th actual parameter of the running handler's call.
class KXParam : public KXArgumentFunction {
public:
    int Parse(KXTokenizer &t, bool article) override { return ParseOne(t, article, KXerrorparamparse); }
    int Eval(KXWorkValue &w) override
    {
        double n;
        // A failed evaluation and a value that is not a number give the same error. This comes
        // before the handler test, so a bad argument fails even where no handler is running.
        if (first->Eval(w) != 1 || !KXFunctionNumberGet(w, &n))
            return KXFunctionFail(*this, KXerrorparam);
        if (w.handler == nullptr) {
            w.Clear();
            return 1;
        }
        // Rounded half up and kept to 16 bits.
        double rounded = std::floor(n + 0.5);
        // The limits are applied before the cast because converting a double outside the range of
        // uint32_t is undefined. So 2.5 gives 3, -4 gives 0 and 70000 gives 65535.
        uint32_t index = rounded <= 0 ? 0 : rounded >= 65535.0 ? 65535 : uint32_t(rounded);
        // The parameter replaces the evaluated argument in w. A failure here has its own error,
        // distinct from the one for a bad argument.
        if (w.handler->GetParam(index, w) != 1)
            return KXFunctionFailText(*this, KXerrorparamread, w.GetText());
        return 1;
    }
};

// The event kinds "flushEvents" names, by the index the display takes.
const char *const KXeventkinds[] = {"all", "mousedown", "mouseup", "keydown", "keyup",
                                    "autokey", "disk", "activate", "highlevel", "system"};

// "flushEvents(kind)": drops the pending input events of a kind.
class KXFlushEvents : public KXExpression {
public:
    // The node owns its argument expression; after a parse that produced none the pointer is still
    // null, which delete accepts.
    ~KXFlushEvents() override { delete kind; }
    int Parse(KXTokenizer &t, bool) override
    {
        RecordPosition(t);
        if (t.ParseExpression(false, true, &kind) != 1) {
            KXParseErrorAdd(t, KXerrorflusheventsparse);
            return 0;
        }
        return 1;
    }
    int Eval(KXWorkValue &w) override
    {
        if (kind->Eval(w) != 1)
            return KXFunctionFail(*this, KXerrorflushevents);
        KXStringRef text = w.GetText();
        // The position in KXeventkinds is itself the number handed to the display, so "mouseup"
        // flushes kind 2 and reordering the table would change what each word drops. A word not in
        // the table matches nothing, and the function still succeeds.
        for (uint32_t i = 0; i < sizeof(KXeventkinds) / sizeof(KXeventkinds[0]); i++) {
            KXStringRef name;
            name.SetCString(KXeventkinds[i]);
            if (text.EqualsNoCase(name) && KXdisplay != nullptr)
                KXdisplay->FlushEvents(i);
        }
        // The word was read from w, so w is emptied only once the comparisons are over. The
        // function gives an empty value.
        w.Clear();
        return 1;
    }

private:
    KXExpression *kind = nullptr;
};

}  // namespace

KXExpression *KXIntrospectionFunctionCreate(int16_t code)
{
    // A null return means either an unknown code or, because of nothrow, a failed allocation.
    switch (code) {
    case KXfunctionresult:
        return new (std::nothrow) KXResult;
    case KXfunctionparam:
        return new (std::nothrow) KXParam;
    case KXfunctionflushevents:
        return new (std::nothrow) KXFlushEvents;
    // Codes listed here need a matching case in KXScriptNames::Eval, the clipboard's excepted.
    case KXfunctionclipboard:
    case KXfunctioncommandnames:
    case KXfunctionconstantnames:
    case KXfunctionfunctionnames:
    case KXfunctionglobalnames:
    case KXfunctionlocalnames:
    case KXfunctionparams:
    case KXfunctionparamcount:
    case KXfunctionpropertynames:
    case KXfunctionvariablenames:
        return new (std::nothrow) KXScriptNames(code);
    default:
        return nullptr;
    }
}
