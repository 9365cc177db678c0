// The keys function: the keys of an array, one per line, or the names of
// the kinds of data on the clipboard or in the drag.
#include "commands/cmd_catalogue.h"

#include "commands/cmd_function.h"
#include "commands/cmd_transferprops.h"
#include "script/scr_hasharray.h"
#include "script/scr_keywords.h"
#include "script/scr_tokenizer.h"
#include "script/scr_variablevalue.h"
#include "script/scr_workvalue.h"
#include "services/svc_result.h"

#include <new>

namespace {

const int16_t KXfunctionkeys = 95;

enum : uint16_t {
    KXerrorkeysof = 123,
    KXerrorkeysargument = 209,
    KXerrorkeyseval = 277,
};

// The property words of the transfer form.
enum : uint16_t { KXpropertydragdata = 117, KXpropertyclipboarddata = 122 };

class KXKeys : public KXExpression {
public:
    ~KXKeys() override { delete array; }
    int Parse(KXTokenizer &t, bool article) override;
    int Eval(KXWorkValue &w) override;

private:
    // Reads "the clipboardData" or "the dragData" after "the".
    int ParseTransfer(KXTokenizer &t);

    KXExpression *array = nullptr;
    uint16_t transfer = 0;   // the property word of the transfer form
};

int KXKeys::Parse(KXTokenizer &t, bool article)
{
    RecordPosition(t);
    bool bracket = false;
    if (!article) {
        int r = t.SkipKeyword(KXrowfactor, KXtypeopenparenthesis, 0);
        if (r == KXtokenerror)
            return 0;
        bracket = r == KXtokenread;
    }
    if (!bracket) {
        int r = t.SkipKeyword(KXrowfactor, KXtypeof, 0);
        if (r == KXtokenerror)
            return 0;
        if (r != KXtokenread) {
            KXParseErrorAdd(t, KXerrorkeysof);
            return 0;
        }
    }
    int r = t.SkipKeyword(KXrowfactor, KXtypethe, 0);
    if (r == KXtokenerror)
        return 0;
    if (r == KXtokenread) {
        if (ParseTransfer(t) != 1)
            return 0;
    } else if (t.ParseExpression(true, false, &array) != 1) {
        KXParseErrorAdd(t, KXerrorkeysargument);
        return 0;
    }
    if (bracket && t.SkipKeyword(KXrowfactor, KXtypecloseparenthesis, 0) == KXtokenerror)
        return 0;
    return 1;
}

int KXKeys::ParseTransfer(KXTokenizer &t)
{
    uint8_t kind;
    int r = t.Next(&kind);
    if (r == KXtokenerror)
        return 0;
    const KXKeywordEntry *entry;
    if (r == KXtokenread && kind == KXclassword && t.LookupKeyword(KXrowfactor, &entry) == KXlookupfound &&
        entry->type == KXtypeproperty && (entry->code == KXpropertyclipboarddata || entry->code == KXpropertydragdata)) {
        transfer = uint16_t(entry->code);
        return 1;
    }
    KXParseErrorAdd(t, KXerrorkeysargument);
    return 0;
}

int KXKeys::Eval(KXWorkValue &w)
{
    if (transfer != 0)
        return KXTransferKeysList(transfer, w) ? 1 : KXFunctionFail(*this, KXerrorkeyseval);
    if (KXFunctionArgumentEval(*this, array, w, KXerrorkeyseval) != 1)
        return 0;
    if (!w.IsArray() || w.array == nullptr || w.array->GetArray() == nullptr) {
        w.Clear();
        return 1;
    }
    // The listing replaces the array the value may own: list into a copy
    // of the context first.
    KXWorkValue list(w);
    list.Clear();
    if (!w.array->GetArray()->ListKeys(list))
        return KXFunctionFail(*this, KXerrorkeyseval);
    KXStringRef text = list.GetText();
    if (!w.CopyText(text.data, text.length))
        return KXFunctionFail(*this, KXerrorkeyseval);
    return 1;
}

}  // namespace

KXExpression *KXKeysFunctionCreate(int16_t code)
{
    if (code == KXfunctionkeys)
        return new (std::nothrow) KXKeys;
    return nullptr;
}
