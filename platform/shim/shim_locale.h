// The user's locale information, in place of the system's locale-information
// call: day and month names and the date and time pictures, in the system
// picture language ("dd/MM/yyyy", "h:mm:ss tt": runs of d, M, y, h, H, m, s
// and t, literal text in single quotes), read from the user's time locale
// (LC_TIME) of the environment.
#ifndef KX_PLATFORM_SHIM_LOCALE_H
#define KX_PLATFORM_SHIM_LOCALE_H

#include <cstdint>
#include <string>

// Locale items, numbered as the system's locale-information call numbers
// them.
enum : uint32_t {
    KXlocaleinfoshortdate = 0x1F,
    KXlocaleinfolongdate = 0x20,
    KXlocaleinfoam = 0x28,
    KXlocaleinfopm = 0x29,
    KXlocaleinfodayname1 = 0x2A,        // Monday; 0x30 is Sunday
    KXlocaleinfoabbrevdayname1 = 0x31,  // Mon; 0x37 is Sun
    KXlocaleinfomonthname1 = 0x38,      // January .. 0x43 December
    KXlocaleinfoabbrevmonthname1 = 0x44,
    KXlocaleinfoshorttime = 0x79,
    KXlocaleinfotimeformat = 0x1003,
};

// The item's text in the native character set (Windows-1252); false, and
// out empty, for an item the system does not supply.
bool KXLocaleInfoGet(uint32_t item, std::string &out);

// A strftime picture of the C library as a system picture: %d "dd", %e
// "d", %m "MM", %b/%h "MMM", %B "MMMM", %a "ddd", %A "dddd", %y "yy", %Y
// "yyyy", %H "HH", %k "H", %I "hh", %l "h", %M "mm", %S "ss", %p "tt";
// composites (%D, %T, %R, %r, %F) are expanded; other fields are dropped,
// with the blanks and punctuation that only joined them; letters that
// would read as picture letters are quoted.
std::string KXLocalePictureFromStrftime(const char *picture, bool dateOnly, bool timeOnly);

#endif
