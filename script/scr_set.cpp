/*
 * Assigns the value of an expression to a property. Parse builds the two child nodes and the
 * destructor frees them, including whatever a failed Parse left behind. Exec evaluates the value
 * first, so an evaluation error returns before the result or the property is touched.
 */
#include "script/scr_set.h"

#include "commands/cmd_property.h"
#include "script/scr_errorlist.h"
#include "script/scr_keywords.h"
#include "script/scr_tokenizer.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"

#include <new>

KXSet::~KXSet()
{
    delete property;
    delete value;
}

int KXSet::Parse(KXTokenizer &t)
{
    RecordPosition(t);
    if (t.SkipKeyword(KXrowfactor, KXtypethe, 0) == KXtokenerror)
        return 0;
    property = new (std::nothrow) KXProperty;
    if (property == nullptr || property->Parse(t, true) != 1) {
        KXParseErrorAdd(t, KXerrorsetproperty);
        return 0;
    }
    int r = t.SkipKeyword(KXrowfactor, KXtypeto, 0);
    if (r == KXtokenerror)
        return 0;
    if (r != KXtokenread) {
        KXParseErrorAdd(t, KXerrorsetto);
        return 0;
    }
    if (t.ParseExpression(false, true, &value) != 1) {
        KXParseErrorAdd(t, KXerrorsetvalue);
        return 0;
    }
    return 1;
}

int KXSet::Exec(KXWorkValue &w)
{
    if (value->Eval(w) != 1) {
        if (KXexecutionerrors != nullptr)
            KXexecutionerrors->Add(KXerrorsetevaluate, line, column);
        return KXstatuserror;
    }
    // The value may have been read from the result variable, so its text is taken over before that
    // variable is cleared.
    w.GrabText();
    // A property that reports nothing leaves the result empty.
    if (KXresult != nullptr)
        KXresult->Clear();
    if (property->Set(w) != 1) {
        if (KXexecutionerrors != nullptr)
            KXexecutionerrors->AddText(KXerrorsetassign, line, column, w.GetText());
        return KXstatuserror;
    }
    return KXstatusdone;
}
