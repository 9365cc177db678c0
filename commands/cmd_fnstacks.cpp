// The open stacks as scripts see them: openStacks (also "windows") lists
// their names front to back, stacks their file names, mainStacks the main
// stacks, and topStack names the top stack or the n-th open stack.
#include "commands/cmd_catalogue.h"
#include "commands/cmd_function.h"

#include "objects/obj_dispatch.h"
#include "objects/obj_object.h"
#include "objects/obj_properties.h"
#include "objects/obj_stack.h"
#include "objects/obj_stacklist.h"
#include "script/scr_workvalue.h"

#include <cmath>
#include <new>

namespace {

enum : int16_t {
    kFunctionMainStacks = 109,
    kFunctionOpenStacks = 146,
    kFunctionStacks = 199,
    kFunctionTopStack = 225,
};

const uint16_t kErrorTopStackParse = 421;
const uint16_t kErrorTopStackNumber = 598;

// openStacks, stacks and mainStacks: lists without an argument.
class KXStackListFunction : public KXExpression {
public:
    explicit KXStackListFunction(int16_t code) : code(code) {}
    int Parse(KXTokenizer &t, bool article) override { return KXNoArgumentFunctionParse(*this, t, article); }
    int Eval(KXWorkValue &w) override
    {
        switch (code) {
        case kFunctionMainStacks:
            if (KXdispatcher == nullptr) {
                w.Clear();
                return 1;
            }
            return KXdispatcher->ListMainStacks(w) ? 1 : 0;
        case kFunctionStacks: return KXstacklist.ListProperty(w, KXpropertyfilename) ? 1 : 0;
        default: return KXstacklist.ListProperty(w, KXpropertyshortname) ? 1 : 0;
        }
    }

private:
    int16_t code;
};

// topStack: the long name of the top stack, or of the n-th open stack.
class KXTopStackFunction : public KXArgumentFunction {
public:
    int Parse(KXTokenizer &t, bool article) override
    {
        RecordPosition(t);
        return Parsed(t, ParseOptionalArgument(t, &first, article), kErrorTopStackParse);
    }
    int Eval(KXWorkValue &w) override
    {
        KXStack *stack = KXtopstack;
        if (first != nullptr) {
            double n;
            if (!KXFunctionArgumentEval(*this, first, w, kErrorTopStackNumber))
                return 0;
            if (!KXFunctionNumberGet(w, &n) || std::isnan(n))
                return KXFunctionFail(*this, kErrorTopStackNumber);
            // Positions count from 1; none before the first or past the last.
            stack = n >= 1 && n <= double(UINT32_MAX) ? KXstacklist.GetNth(uint32_t(n)) : nullptr;
        }
        w.Clear();
        if (stack == nullptr)
            return 1;
        return stack->GetProp(0, KXpropertylongname, w, false) == 1 ? 1 : 0;
    }
};

}  // namespace

KXExpression *KXStackListFunctionCreate(int16_t code)
{
    switch (code) {
    case kFunctionMainStacks:
    case kFunctionOpenStacks:
    case kFunctionStacks: return new (std::nothrow) KXStackListFunction(code);
    case kFunctionTopStack: return new (std::nothrow) KXTopStackFunction;
    default: return nullptr;
    }
}
