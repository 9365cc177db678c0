// The found functions: where the last find command found its text (the
// field, the characters, the lines, where it starts on the card, the text
// itself); empty when the last find found nothing or its text is gone.
#include "commands/cmd_catalogue.h"

#include "commands/cmd_function.h"
#include "objects/obj_properties.h"
#include "script/scr_workvalue.h"
#include "text/txt_field.h"

#include <cmath>
#include <new>
#include <string>

namespace {

enum : int16_t {
    kFunctionFoundChunk = 71,
    kFunctionFoundField = 72,
    kFunctionFoundLine = 73,
    kFunctionFoundLoc = 74,
    kFunctionFoundText = 75,
};

class KXFoundFunction : public KXExpression {
public:
    explicit KXFoundFunction(int16_t code) : code(code) {}
    int Parse(KXTokenizer &t, bool article) override { return KXNoArgumentFunctionParse(*this, t, article); }
    int Eval(KXWorkValue &w) override
    {
        KXField *field = KXfoundfield;
        if (field == nullptr) {
            w.Clear();
            return 1;
        }
        switch (code) {
        case kFunctionFoundChunk:
            field->GetFoundChunk(w);
            return 1;
        case kFunctionFoundLine:
            field->GetFoundLine(w);
            return 1;
        case kFunctionFoundLoc:
            field->GetFoundLoc(w);
            return 1;
        case kFunctionFoundText:
            field->GetFoundText(w);
            return 1;
        default: {
            // "field N" with the field's number.
            KXWorkValue number(w);
            double n = 0;
            if (field->GetProp(0, KXpropertynumber, number, false) == 1 && KXFunctionNumberGet(number, &n))
                n = std::floor(n + 0.5);
            std::string text = "field " + std::to_string(n > 0 ? int64_t(n) : 0);
            return w.CopyText(text.data(), uint32_t(text.size())) ? 1 : 0;
        }
        }
    }

private:
    int16_t code;
};

}  // namespace

KXExpression *KXFoundFunctionCreate(int16_t code)
{
    switch (code) {
    case kFunctionFoundChunk:
    case kFunctionFoundField:
    case kFunctionFoundLine:
    case kFunctionFoundLoc:
    case kFunctionFoundText:
        return new (std::nothrow) KXFoundFunction(code);
    default:
        return nullptr;
    }
}
