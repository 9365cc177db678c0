// Where a line of field text may be broken: the blanks, the scripts that
// break between any two characters (Thai, Lao, Myanmar, Khmer, CJK, Hangul,
// kana, Yi, fullwidth forms) and the characters that may not begin or end
// a line.
#ifndef KX_TEXT_LAYOUT_BREAKRULES_H
#define KX_TEXT_LAYOUT_BREAKRULES_H

#include <cstdint>

// No break before the character, no break after it.
enum : uint32_t {
    KXbreakflagnobefore = 0x1,
    KXbreakflagnoafter = 0x2,
};

// Tab, line feed, vertical tab, form feed, return and space (never the
// no-break space).
bool KXUnicodeIsBlank(int32_t character);
// Whether a line may break between any two characters of this script.
bool KXUnicodeInBreakRanges(int32_t character);
// The no-break flags of a character (0 for characters without any).
uint32_t KXUnicodeGetBreakFlags(int32_t character);
// Whether a line may break between previous and next: never between two
// blanks, always before a blank that follows a non-blank, else only where
// one of them breaks anywhere and neither forbids it.
bool KXUnicodeCanBreakLine(int32_t next, int32_t previous);

// Word classes: 0 other, 1 Katakana, 2 letter, 3 mid-letter, 4 mid-number,
// 5 mid-number-or-letter, 6 digit, 7 connector.
uint32_t KXUnicodeGetWordClass(int32_t character);
// Whether a word boundary lies between previous and next, given the
// characters around them (-1 beyond the text).
bool KXUnicodeIsWordBoundary(int32_t beforePrevious, int32_t previous, int32_t next, int32_t afterNext);

#endif
