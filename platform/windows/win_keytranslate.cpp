#include "platform/windows/win_keytranslate.h"

#include "objects/obj_accelerators.h"
#include "platform/shim/shim_window.h"
#include "platform/windows/win_display.h"

namespace {

// One row of the key table: a range of virtual keys and their codes
// unshifted and shifted (a shifted code of 0 repeats the unshifted one).
struct KXKeyRow {
    uint8_t first, last;
    uint32_t unshifted;  // code of `first`; the range counts up from it
    uint32_t shifted;
};

const KXKeyRow kKXKeyRows[] = {
    {0x08, 0x08, 0xFF08, 0}, {0x09, 0x09, 0xFF09, 0}, {0x0D, 0x0D, 0xFF0D, 0}, {0x1B, 0x1B, 0xFF1B, 0},
    {0x0C, 0x0C, 0xFFBD, 0xFFB5}, {0x10, 0x10, 0xFFE1, 0}, {0x11, 0x11, 0xFFE3, 0}, {0x12, 0x12, 0xFFE9, 0},
    {0x14, 0x14, 0xFFE5, 0}, {0x13, 0x13, 0xFF13, 0xFF6B}, {0x20, 0x20, 0x20, 0},
    {0x21, 0x21, 0xFF55, 0}, {0x22, 0x22, 0xFF56, 0}, {0x23, 0x23, 0xFF57, 0}, {0x24, 0x24, 0xFF50, 0},
    {0x25, 0x28, 0xFF51, 0}, {0x29, 0x29, 0xFF60, 0}, {0x2A, 0x2A, 0xFF61, 0}, {0x2B, 0x2B, 0xFF62, 0},
    {0x2C, 0x2C, 0xFF61, 0}, {0x2D, 0x2D, 0xFF63, 0}, {0x2E, 0x2E, 0xFFFF, 0}, {0x2F, 0x2F, 0xFF6A, 0},
    {0x5B, 0x5B, 0xFF6C, 0}, {0x5C, 0x5C, 0xFF6D, 0}, {0x5D, 0x5D, 0xFF67, 0},
    {0x6A, 0x6F, 0xFFAA, 0}, {0x70, 0x87, 0xFFBE, 0}, {0x90, 0x90, 0xFF7F, 0}, {0x91, 0x91, 0xFF14, 0xFF20},
};

const char kKXDigitsShifted[] = ")!@#$%^&*(";
const uint32_t kKXKeypadShifted[] = {0xFF9E, 0xFF9C, 0xFF99, 0xFF9B, 0xFF96,
                                     0xFF9D, 0xFF98, 0xFF95, 0xFF97, 0xFF9A};
const char kKXPunctuation[] = ";=,-./`";
const char kKXPunctuationShifted[] = ":+<_>?~";
const char kKXBrackets[] = "[\\]'";
const char kKXBracketsShifted[] = "{|}\"";

// The AltGr chord's two key messages as the window system sends them,
// by their lParam (a repeat count of 1 and the key's scan code from bit
// 16): the left Control, then the right Alt, an extended key sent with
// Alt down (bit 29).
const uint32_t kKXAltGrControlPress = 0x1Du << 16 | 1u;
const uint32_t kKXAltGrAltPress = 1u << 29 | KXKEY_EXTENDED | 0x38u << 16 | 1u;

// The AltGr detector: a Control press of the right kind followed by the
// right Alt puts it in its held state.
int KXaltgrstate = 0;

}  // namespace

uint32_t KXKeyTableCode(uint32_t key, bool shifted)
{
    if (key > 222)
        return key;
    if (key >= 0x30 && key <= 0x39)
        return shifted ? uint32_t(uint8_t(kKXDigitsShifted[key - 0x30])) : key;
    if (key >= 0x41 && key <= 0x5A)
        return shifted ? key : key + 0x20;
    if (key >= 0x60 && key <= 0x69)
        return shifted ? kKXKeypadShifted[key - 0x60] : 0xFFB0 + (key - 0x60);
    if (key >= 0xBA && key <= 0xC0)
        return uint8_t((shifted ? kKXPunctuationShifted : kKXPunctuation)[key - 0xBA]);
    if (key >= 0xDB && key <= 0xDE)
        return uint8_t((shifted ? kKXBracketsShifted : kKXBrackets)[key - 0xDB]);
    for (const KXKeyRow &row : kKXKeyRows) {
        if (key < row.first || key > row.last)
            continue;
        if (shifted && row.shifted != 0)
            return row.shifted + (key - row.first);
        return row.unshifted + (key - row.first);
    }
    return 0;
}

uint32_t KXKeyTranslate(uint32_t key, int64_t lparam, bool from_system)
{
    uint32_t bits = uint32_t(lparam);
    if (KXaltgrstate == 0 && bits == kKXAltGrControlPress)
        KXaltgrstate = 1;
    else if (KXaltgrstate == 1 && bits == kKXAltGrAltPress)
        KXaltgrstate = 2;
    else if (KXaltgrstate >= 2)
        KXaltgrstate = 3;
    else
        KXaltgrstate = 0;
    if (from_system && KXdisplay != nullptr)
        KXmodifiers = KXdisplay->QueryModifiers();
    uint16_t modifiers = KXmodifiers;
    if (KXaltgrstate == 3) {
        if ((modifiers & kKXKeyModifiersAltGr) == kKXKeyModifiersAltGr) {
            modifiers &= uint16_t(~kKXKeyModifiersAltGr);
            KXmodifiers = modifiers;
        } else {
            KXaltgrstate = 0;
        }
    }
    uint32_t code = KXKeyTableCode(key, KXKeyModifiersShifted(modifiers));
    if (key == KXVK_RETURN && (bits & KXKEY_EXTENDED) != 0)
        code = 0xFF8D;
    return code;
}
