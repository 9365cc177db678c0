// A button's keyboard shortcut as scripts read and set it: the key (one
// character or a key name) and the modifier keys that go with it; and the
// mnemonic, the character of its label that Alt (or, when nothing else
// takes the key, the key alone) chooses it by.
#include "controls/ctl_button.h"

#include "controls/ctl_menukeys.h"
#include "objects/obj_accelerators.h"
#include "objects/obj_keys.h"
#include "objects/obj_properties.h"
#include "objects/obj_stack.h"
#include "objects/obj_stacklist.h"
#include "objects/runtime/rt_globals.h"
#include "script/scr_workvalue.h"

#include <cctype>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

enum : uint32_t {
    KXpropertyaccelkey = 481,
    KXpropertyaccelmods = 482,
    KXpropertymnemonic = 483,
};

// Execution errors of a modifier word that names no modifier key, and of
// a mnemonic that is not a position.
enum : uint16_t { KXerrorbuttonaccelmods = 52, KXerrorbuttonmnemonic = 57 };

// The modifier bit of a word; 0 for none.
uint8_t KXAccelModifierBit(const char *word, size_t length)
{
    static const struct {
        const char *word;
        uint8_t bit;
    } words[] = {{"shift", KXkeymodifiershift}, {"command", KXkeymodifiercontrol}, {"control", KXkeymodifiercontrol},
                 {"alt", KXkeymodifieroption},  {"option", KXkeymodifieroption}};
    for (const auto &entry : words)
        if (strlen(entry.word) == length && strncasecmp(entry.word, word, length) == 0)
            return entry.bit;
    return 0;
}

// Reads comma-separated modifier words, white space skipped before each;
// false at a word that is none.
bool KXAccelModifiersParse(const KXStringRef &text, uint8_t *bits)
{
    *bits = 0;
    if (text.length == 0)
        return true;
    size_t at = 0;
    while (at <= text.length) {
        while (at < text.length && std::isspace(uint8_t(text.data[at])))
            at++;
        size_t end = at;
        while (end < text.length && text.data[end] != ',')
            end++;
        uint8_t bit = KXAccelModifierBit(text.data + at, end - at);
        if (bit == 0)
            return false;
        *bits |= bit;
        at = end + 1;
    }
    return true;
}

}  // namespace

bool KXButton::GetKeyProp(uint32_t property, KXWorkValue &value, int *status)
{
    if (property == KXpropertymnemonic) {
        value.SetInteger(mnemonic);
        *status = 1;
        return true;
    }
    std::string text;
    if (property == KXpropertyaccelkey) {
        if (acceleratorKey != 0 && acceleratorKey < 256) {
            text.assign(1, char(acceleratorKey));
        } else if (acceleratorKey != 0) {
            const char *name = KXMenuKeyName(acceleratorKey);
            text = name != nullptr ? name : "";
        }
    } else if (property == KXpropertyaccelmods) {
        static const char *const words[] = {"shift", "control", "alt"};
        for (int bit = 0; bit < 3; bit++)
            if ((acceleratorModifiers & (1 << bit)) != 0)
                text += (text.empty() ? "" : ",") + std::string(words[bit]);
    } else {
        return false;
    }
    *status = value.CopyText(text.data(), uint32_t(text.size())) ? 1 : 0;
    return true;
}

bool KXButton::SetKeyProp(uint32_t property, KXWorkValue &value, int *status)
{
    if (property != KXpropertyaccelkey && property != KXpropertyaccelmods && property != KXpropertymnemonic)
        return false;
    value.EnsureText();
    KXStringRef text = value.GetText();
    if (property == KXpropertymnemonic) {
        // The position of the underlined character of the shown text; the
        // record keeps it in a byte, so a larger number is refused rather
        // than stored as another one.
        uint32_t position = 0;
        if (!KXPropertyWholeUnsigned(text, 0xFF, &position)) {
            *status = KXPropertyFail(KXerrorbuttonmnemonic, text) ? 1 : 0;
            return true;
        }
        UnregisterMnemonic();
        mnemonic = uint8_t(position);
        RegisterMnemonic();
        if (openCount != 0)
            KXpendingwork |= kKXPendingRedraw;
        *status = 1;
        return true;
    }
    if (property == KXpropertyaccelkey) {
        uint32_t key = text.length == 0 ? 0 : uint8_t(text.data[0]);
        if (text.length > 1) {
            // The key field holds 16 bits: a name of a wider code (the
            // vendor help key) is taken as its first character.
            uint32_t named = KXMenuKeyFromName(text.data, text.length);
            if (named != 0 && named <= 0xFFFF)
                key = named;
        }
        acceleratorKey = uint16_t(key);
    } else {
        uint8_t bits;
        if (!KXAccelModifiersParse(text, &bits)) {
            *status = KXPropertyFail(KXerrorbuttonaccelmods, text) ? 1 : 0;
            return true;
        }
        acceleratorModifiers = bits;
    }
    // An open button's entries follow at once; a closed one registers as
    // it opens.
    if (openCount != 0) {
        if (acceleratorKey == 0)
            KXaccelerators.Remove(this, nullptr);
        else
            KXaccelerators.Set(this, acceleratorKey, acceleratorModifiers);
    }
    *status = 1;
    return true;
}

void KXButton::RegisterMnemonic()
{
    if (openCount == 0 || mnemonic == 0 || (flags & KXobjectflagdisabled) != 0)
        return;
    std::string shown;
    bool utf16 = false;
    GetLabelText(shown, &utf16);
    if (shown.size() < mnemonic)
        return;
    char key = shown[mnemonic - 1];
    KXStack *stack = GetStack();
    if (stack == nullptr || !stack->AddMnemonic(this, key))
        return;
    if (menuText != nullptr || menuName != nullptr)
        KXstacklist.AddMnemonic(this, key);
}

void KXButton::UnregisterMnemonic()
{
    if (mnemonic == 0)
        return;
    KXStack *stack = GetStack();
    if (stack != nullptr)
        stack->RemoveMnemonic(this);
    KXstacklist.RemoveMnemonic(this);
}

void KXButton::RefreshMnemonic()
{
    UnregisterMnemonic();
    RegisterMnemonic();
}
