// The key-name table of menu items and shortcut properties: each name
// is the X keysym of the same name, except that "help" is the vendor help
// key; where two names share a code the first is the one given back.
#include "controls/ctl_menukeys.h"

#include <strings.h>

namespace {

// One key code and one lower-case spelling of it; a key with several spellings has a row for each.
struct KXMenuKeyRow {
    uint32_t key;
    const char *name;
};

// Row order matters where codes repeat. Both searches run from the top, so 0xFFC8 is read from
// "f11" or "l1" but named "f11", and 0xFFDE is named "r13" because that row stands before "f33".
// Moving a row within such a pair changes the name handed out, not the names accepted.
const KXMenuKeyRow KXmenukeyrows[] = {
    {0xFFBE, "f1"}, {0xFFBF, "f2"}, {0xFFC0, "f3"}, {0xFFC1, "f4"}, {0xFFC2, "f5"}, {0xFFC3, "f6"},
    {0xFFC4, "f7"}, {0xFFC5, "f8"}, {0xFFC6, "f9"}, {0xFFC7, "f10"}, {0xFFC8, "f11"}, {0xFFC8, "l1"},
    {0xFFC9, "f12"}, {0xFFC9, "l2"}, {0xFFCA, "f13"}, {0xFFCA, "l3"}, {0xFFCB, "f14"}, {0xFFCB, "l4"},
    {0xFFCC, "f15"}, {0xFFCC, "l5"}, {0xFFCD, "f16"}, {0xFFCD, "l6"}, {0xFFCE, "f17"}, {0xFFCE, "l7"},
    {0xFFCF, "f18"}, {0xFFCF, "l8"}, {0xFFD0, "f19"}, {0xFFD0, "l9"}, {0xFFD1, "f20"}, {0xFFD1, "l10"},
    {0xFFD2, "f21"}, {0xFFD2, "r1"}, {0xFFD3, "f22"}, {0xFFD3, "r2"}, {0xFFD4, "f23"}, {0xFFD4, "r3"},
    {0xFFD5, "f24"}, {0xFFD5, "r4"}, {0xFFD6, "f25"}, {0xFFD6, "r5"}, {0xFFD7, "f26"}, {0xFFD7, "r6"},
    {0xFFD8, "f27"}, {0xFFD8, "r7"}, {0xFFD9, "f28"}, {0xFFD9, "r8"}, {0xFFDA, "f29"}, {0xFFDA, "r9"},
    {0xFFDB, "f30"}, {0xFFDB, "r10"}, {0xFFDC, "f31"}, {0xFFDC, "r11"}, {0xFFDD, "f32"}, {0xFFDD, "r12"},
    {0xFFDE, "r13"}, {0xFFDE, "f33"}, {0xFFDF, "f34"}, {0xFFDF, "r14"}, {0xFFE0, "f35"}, {0xFFE0, "r15"},
    {0xFF08, "backspace"}, {0xFF09, "tab"}, {0xFF0A, "linefeed"}, {0xFF0B, "clear"}, {0xFF0D, "return"},
    {0xFF13, "pause"}, {0xFF14, "scroll_lock"}, {0xFF15, "sys_req"}, {0xFF1B, "escape"}, {0xFFFF, "delete"},
    {0xFF50, "home"}, {0xFF51, "left"}, {0xFF52, "up"}, {0xFF53, "right"}, {0xFF54, "down"}, {0xFF57, "end"},
    {0xFF55, "page_up"}, {0xFF55, "pgup"}, {0xFF56, "page_down"}, {0xFF56, "pgdown"}, {0xFF58, "begin"},
    {0xFF60, "select"}, {0xFF61, "print"}, {0xFF62, "execute"}, {0xFF63, "insert"}, {0xFF65, "undo"},
    {0xFF66, "redo"}, {0xFF67, "menu"}, {0xFF68, "find"}, {0xFF69, "cancel"}, {0xFF6B, "break"},
    {0xFF7E, "mode_switch"}, {0xFF7E, "script_switch"}, {0xFF7F, "num_lock"}, {0x1004FF6A, "help"},
    {0xFF80, "kp_space"}, {0xFF89, "kp_tab"}, {0xFF8D, "kp_enter"}, {0xFF8D, "enter"}, {0xFF91, "kp_f1"},
    {0xFF92, "kp_f2"}, {0xFF93, "kp_f3"}, {0xFF94, "kp_f4"}, {0xFF9D, "kp_begin"}, {0xFF95, "kp_home"},
    {0xFF96, "kp_left"}, {0xFF97, "kp_up"}, {0xFF98, "kp_right"}, {0xFF99, "kp_down"}, {0xFF9C, "kp_end"},
    {0xFF9E, "kp_insert"}, {0xFF9F, "kp_delete"}, {0xFF9A, "kp_page_up"}, {0xFF9B, "kp_page_down"},
    {0xFFBD, "kp_equal"}, {0xFFAA, "kp_multiply"}, {0xFFAB, "kp_add"}, {0xFFAC, "kp_separator"},
    {0xFFAD, "kp_subtract"}, {0xFFAE, "kp_decimal"}, {0xFFAF, "kp_divide"}, {0xFFB0, "kp_0"},
    {0xFFB1, "kp_1"}, {0xFFB2, "kp_2"}, {0xFFB3, "kp_3"}, {0xFFB4, "kp_4"}, {0xFFB5, "kp_5"},
    {0xFFB6, "kp_6"}, {0xFFB7, "kp_7"}, {0xFFB8, "kp_8"}, {0xFFB9, "kp_9"}, {0x20, "space"},
};

}  // namespace

// Linear search through the table. The name needs no terminating zero, since no more than length
// bytes of it are read; this lets the accelerator parser pass a pointer into the middle of its
// text.
uint32_t KXMenuKeyFromName(const char *name, uint32_t length)
{
    for (const KXMenuKeyRow &row : KXmenukeyrows) {
        uint32_t n = 0;
        while (row.name[n] != '\0')
            n++;
        // The lengths must agree before the bytes are compared. Otherwise "f1" would match the
        // first two bytes of "f10", and an empty name would match the first row.
        if (n == length && strncasecmp(row.name, name, length) == 0)
            return row.key;
    }
    // No row has code 0, so 0 can stand for an unknown name; the accelerator parser then drops the
    // modifiers too.
    return 0;
}

// The result points at a string literal of the table: it stays valid for the whole run and must
// not be freed.
const char *KXMenuKeyName(uint32_t key)
{
    for (const KXMenuKeyRow &row : KXmenukeyrows)
        if (row.key == key)
            return row.name;
    return nullptr;
}
