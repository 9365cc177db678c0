// Points between the default stack and the screen: globalLoc maps a point
// of the stack's card area to the screen, localLoc the other way.
#include "commands/cmd_catalogue.h"
#include "commands/cmd_function.h"

#include "foundation/fnd_number.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "script/scr_workvalue.h"

#include <new>

namespace {

enum : int16_t {
    kFunctionGlobalLoc = 81,
    kFunctionLocalLoc = 102,
};

// One class serves both directions: toScreen, fixed at creation, picks the conversion as well as
// the parse and evaluation error codes, so the two functions differ in nothing else.
class KXLocationFunction : public KXArgumentFunction {
public:
    KXLocationFunction(bool toScreen) : toScreen(toScreen) {}
    int Parse(KXTokenizer &t, bool article) override { return ParseOne(t, article, toScreen ? 149 : 221); }
    int Eval(KXWorkValue &w) override
    {
        uint16_t error = toScreen ? 225 : 290;
        if (!KXFunctionArgumentEval(*this, first, w, error))
            return 0;
        int16_t x, y;
        // Text that is not a pair of 16-bit integers and a missing default stack end in the same
        // error, which carries the argument's text. This check also guards the dereference of
        // KXdefaultstack below.
        if (!KXTextToInt16Pair(w.GetText(), &x, &y) || KXdefaultstack == nullptr)
            return KXFunctionFailText(*this, error, w.GetText());
        uint32_t point = KXPointPack(x, y);
        point = toScreen ? KXdefaultstack->StackToScreenPoint(point) : KXdefaultstack->ScreenToStackPoint(point);
        // The result overwrites the argument in w, which is no longer needed once x and y are
        // read.
        return w.Format("%d,%d", KXPointPackedX(point), KXPointPackedY(point)) ? 1 : KXFunctionFail(*this, error);
    }

private:
    bool toScreen;
};

}  // namespace

// Null means either a code other than these two or a failed allocation; the caller cannot tell
// which.
KXExpression *KXLocationFunctionCreate(int16_t code)
{
    switch (code) {
    case kFunctionGlobalLoc: return new (std::nothrow) KXLocationFunction(true);
    case kFunctionLocalLoc: return new (std::nothrow) KXLocationFunction(false);
    default: return nullptr;
    }
}
