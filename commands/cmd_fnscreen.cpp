// The screen functions: screenRect and screenRects (one line per monitor),
// screenLoc (the first monitor's centre), screenDepth, screenColors,
// screenType, screenName and screenVendor, all answered by the display.
#include "commands/cmd_fnscreen.h"

#include "commands/cmd_catalogue.h"
#include "commands/cmd_function.h"

#include "platform/windows/win_display.h"
#include "script/scr_workvalue.h"

#include <cmath>
#include <new>

namespace {

// Answers argumentless script functions about the display. KXScreenFunctionCreate makes one kind
// of node for every code it accepts, and that node's Eval picks the answer from the stored code.
// The two rectangle codes go through KXScreenRectsGet, which other code can also call, and the
// rest read the shared KXdisplay directly. With no display the functions succeed with an empty
// value.
enum : int16_t {
    kFunctionScreenColors = 170,
    kFunctionScreenDepth = 171,
    kFunctionScreenLoc = 172,
    kFunctionScreenName = 173,
    kFunctionScreenRect = 174,
    kFunctionScreenRects = 175,
    kFunctionScreenType = 176,
    kFunctionScreenVendor = 177,
};

// The names of the display's visual classes, by class number.
const char *const kVisualClassNames[] = {"StaticGray",  "GrayScale", "StaticColor",
                                         "PseudoColor", "TrueColor", "DirectColor"};

// The first monitor record; none without a display or memory.
const KXDisplayInfo *FirstDisplay()
{
    const KXDisplayInfo *displays = nullptr;
    if (KXdisplay == nullptr || KXdisplay->GetCachedDisplays(&displays, false) == 0)
        return nullptr;
    return displays;
}

class KXScreenFunction : public KXExpression {
public:
    explicit KXScreenFunction(int16_t code) : code(code) {}
    int Parse(KXTokenizer &t, bool article) override { return KXNoArgumentFunctionParse(*this, t, article); }
    int Eval(KXWorkValue &w) override
    {
        w.Clear();
        // The rectangle codes are handled before the null test below because KXScreenRectsGet
        // makes its own, counting zero monitors.
        if (code == kFunctionScreenRect || code == kFunctionScreenRects)
            return KXScreenRectsGet(w, code == kFunctionScreenRects, false, false) ? 1 : 0;
        if (KXdisplay == nullptr)
            return 1;
        switch (code) {
        case kFunctionScreenDepth: w.SetNumber(KXdisplay->GetDepth()); return 1;
        // Two to the power of the depth, worked out as a double: a depth of 32 gives 4294967296,
        // one more than a 32-bit integer can hold.
        case kFunctionScreenColors: w.SetNumber(std::ldexp(1.0, KXdisplay->GetDepth())); return 1;
        case kFunctionScreenName: return w.CopyCString(KXdisplay->GetScreenName()) ? 1 : 0;
        case kFunctionScreenVendor: KXdisplay->GetScreenVendor(w); return 1;
        case kFunctionScreenType: {
            // The class number indexes kVisualClassNames, so it is checked first; a number above 5
            // leaves the value empty.
            uint16_t visual = KXdisplay->GetVisualClass();
            if (visual < sizeof kVisualClassNames / sizeof kVisualClassNames[0])
                w.SetStaticCString(kVisualClassNames[visual]);
            return 1;
        }
        // Only screenLoc gets here, as the factory admits just 170 to 177 and the other codes are
        // handled above.
        default: return EvalLoc(w);
        }
    }

private:
    // The centre of the first monitor, with integer halves.
    static int EvalLoc(KXWorkValue &w)
    {
        const KXDisplayInfo *first = FirstDisplay();
        if (first == nullptr)
            return 1;
        const KXRectangle &r = first->viewport;
        // Only the size is halved, then the origin added: x -1920 and width 1365 give -1920 + 682
        // = -1238.
        return w.Format("%d,%d", r.x + r.width / 2, r.y + r.height / 2) ? 1 : 0;
    }

    int16_t code;
};

}  // namespace

bool KXScreenRectsGet(KXWorkValue &w, bool plural, bool working, bool effective)
{
    w.Clear();
    const KXDisplayInfo *displays = nullptr;
    uint32_t count = KXdisplay != nullptr ? KXdisplay->GetCachedDisplays(&displays, effective) : 0;
    if (!plural && count > 1)
        count = 1;
    for (uint32_t i = 0; i < count; i++) {
        const KXRectangle &r = working ? displays[i].workarea : displays[i].viewport;
        // The line break leads each later line, so the text never ends with one. Right and bottom
        // are origin plus size.
        if (!w.AppendFormat(i == 0 ? "%d,%d,%d,%d" : "\n%d,%d,%d,%d", r.x, r.y, r.x + r.width, r.y + r.height))
            return false;
    }
    return true;
}

KXExpression *KXScreenFunctionCreate(int16_t code)
{
    // This range test relies on the codes being consecutive, with screenColors lowest and
    // screenVendor highest.
    if (code < kFunctionScreenColors || code > kFunctionScreenVendor)
        return nullptr;
    return new (std::nothrow) KXScreenFunction(code);
}
