// The keyboard functions: whether each modifier key is down, as the
// display reports it (shiftKey, commandKey and controlKey, optionKey,
// capsLockKey), and the keys held down (keysDown).
#include "commands/cmd_catalogue.h"
#include "commands/cmd_function.h"

#include "platform/windows/win_display.h"
#include "script/scr_workvalue.h"

#include <new>

namespace {

enum : int16_t {
    kFunctionCapsLockKey = 19,
    kFunctionCommandKey = 35,
    kFunctionControlKey = 40,
    kFunctionKeysDown = 96,
    kFunctionOptionKey = 147,
    kFunctionShiftKey = 191,
};

// The display's modifier bit each key function reads; the command key is
// the control key.
struct ModifierKey {
    int16_t code;
    uint16_t bit;
};
const ModifierKey kModifierKeys[] = {
    {kFunctionShiftKey, 0x01},   {kFunctionCommandKey, 0x02}, {kFunctionControlKey, 0x02},
    {kFunctionOptionKey, 0x04},  {kFunctionCapsLockKey, 0x80},
};

const ModifierKey *FindModifierKey(int16_t code)
{
    for (const ModifierKey &key : kModifierKeys)
        if (key.code == code)
            return &key;
    return nullptr;
}

class KXKeyboardFunction : public KXExpression {
public:
    explicit KXKeyboardFunction(int16_t code) : code(code) {}
    int Parse(KXTokenizer &t, bool article) override { return KXNoArgumentFunctionParse(*this, t, article); }
    int Eval(KXWorkValue &w) override
    {
        w.Clear();
        if (code == kFunctionKeysDown) {
            if (KXdisplay != nullptr)
                KXdisplay->GetKeysDown(w);
            return 1;
        }
        const ModifierKey *key = FindModifierKey(code);
        bool down = key != nullptr && KXdisplay != nullptr && (KXdisplay->QueryModifiers() & key->bit) != 0;
        w.SetStaticCString(down ? "down" : "up");
        return 1;
    }

private:
    int16_t code;
};

}  // namespace

KXExpression *KXKeyboardFunctionCreate(int16_t code)
{
    if (code != kFunctionKeysDown && FindModifierKey(code) == nullptr)
        return nullptr;
    return new (std::nothrow) KXKeyboardFunction(code);
}
