// Network, clipboard, event and script introspection functions.
#include "commands/cmd_catalogue.h"

#include "commands/cmd_function.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"

#include <new>

namespace {

const int16_t KXfunctionresult = 167;

// "the result": the value of the result variable, copied into the
// working value.
class KXResult : public KXExpression {
public:
    int Parse(KXTokenizer &t, bool article) override { return KXNoArgumentFunctionParse(*this, t, article); }
    int Eval(KXWorkValue &w) override
    {
        if (KXresult == nullptr)
            return 0;
        KXresult->value.Fetch(w, true);
        return 1;
    }
};

}  // namespace

KXExpression *KXIntrospectionFunctionCreate(int16_t code)
{
    if (code == KXfunctionresult)
        return new (std::nothrow) KXResult;
    return nullptr;
}
