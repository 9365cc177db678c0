// The display's colours as scripts see them: colorNames lists the named
// colours, mouseColor reads the screen pixel under the mouse.
#include "commands/cmd_catalogue.h"
#include "commands/cmd_function.h"

#include "platform/windows/win_display.h"
#include "script/scr_workvalue.h"

#include <new>

namespace {

// Builds and evaluates two colour functions that take no argument. One class serves both, and the
// code given at creation picks the branch in Eval: kFunctionColorNames has KXDisplay list the
// names into w, the other code reads the pixel at the mouse position and stores its red, green and
// blue.
enum : int16_t {
    kFunctionColorNames = 34,
    kFunctionMouseColor = 129,
};

class KXDisplayColorFunction : public KXExpression {
public:
    explicit KXDisplayColorFunction(int16_t code) : code(code) {}
    int Parse(KXTokenizer &t, bool article) override { return KXNoArgumentFunctionParse(*this, t, article); }
    int Eval(KXWorkValue &w) override
    {
        if (code == kFunctionColorNames) {
            KXDisplay::ListColorNames(w);
            return 1;
        }
        KXColor color{};
        // Without a display the initial colour stands and the function still succeeds.
        if (KXdisplay != nullptr) {
            int16_t x = 0, y = 0;
            KXdisplay->GetMouseLoc(&x, &y);
            KXdisplay->ReadScreenPixelColor(0, x, y, &color);
        }
        w.SetColorRGB(color.red, color.green, color.blue);
        return 1;
    }

private:
    int16_t code;
};

}  // namespace

KXExpression *KXDisplayColorFunctionCreate(int16_t code)
{
    switch (code) {
    case kFunctionColorNames:
    case kFunctionMouseColor: return new (std::nothrow) KXDisplayColorFunction(code);
    default: return nullptr;
    }
}
