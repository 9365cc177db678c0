// UTF-8 and UTF-16 conversion, the engine's character-set numbers and their
// names, text conversion by character set, and the Mac Roman translation of
// old stack files.
//
// Native text is Windows-1252 through the fixed tables of fnd_nativechars.h;
// nothing here follows the process locale. UTF-16 units are in host order.
#ifndef KX_FOUNDATION_UNICODE_H
#define KX_FOUNDATION_UNICODE_H

#include <cstddef>
#include <cstdint>

// ---- UTF-8 and UTF-16 ------------------------------------------------------

// Decodes UTF-8 into UTF-16. With a null output it only measures; with an
// output it stops before a unit that would not fit. Answers the output size
// in bytes. Malformed input is never an error: a byte that does not start a
// well-formed sequence is dropped. Overlong forms, encoded surrogates and
// code points above U+10FFFF are malformed, so a decoded path can never hide
// a "/", a "." or a NUL behind a longer form.
uint32_t KXUnicodeFromUTF8(const char *bytes, uint32_t count, uint16_t *out, uint32_t capacity);
// Encodes UTF-16 (count in bytes) into UTF-8: a high surrogate followed by
// a low one is one code point, any other unit (a lone surrogate too) stands
// for itself. Stops before a sequence that would not fit. Answers the output
// size in bytes; with a null output it only measures.
uint32_t KXUnicodeToUTF8(const uint16_t *units, uint32_t count, char *out, uint32_t capacity);

// New NUL-terminated copies (reporting family: release with
// KXMemoryDeallocate). On failure the outputs are left untouched.
// UTF-8 (null counts as empty) to UTF-16; *units is the count without NUL.
bool KXCStringToUnicode(const char *s, uint16_t **out, uint32_t *units);
// n UTF-16 units to UTF-8.
bool KXUnicodeToCString(const uint16_t *units, uint32_t n, char **out);
// A NUL-terminated UTF-16 string (null counts as empty) to UTF-8.
bool KXWideCStringToUTF8(const uint16_t *s, char **out);
// UTF-8 to Windows-1252: "?" for each character the code page lacks.
bool KXCStringToWindows1252(const char *s, char **out);
// n UTF-16 units to a new Windows-1252 string: "?" for each character the
// code page lacks (a surrogate pair is one character, a lone surrogate
// one too). A U+0000 unit ends the text.
bool KXUnicodeToWindows1252(const uint16_t *units, uint32_t n, char **out);
// Windows-1252 to UTF-8.
bool KXCStringFromWindows1252(const char *s, char **out);
// Wide system text to 8-bit text keeping the low byte of each unit (null
// gives an empty string), and back, widening each byte.
bool KXCStringFromBSTR(const uint16_t *s, char **out);
bool KXCStringToBSTR(const char *s, uint16_t **out);

// ---- character sets --------------------------------------------------------

enum : uint32_t {
    KXcharsetansi = 0,
    KXcharsetunicode = 17,
    KXcharsetutf8 = 18,
};

// The charset of the first name that begins with the given text, ignoring
// the case of A-Z; 0 when none does.
uint32_t KXCharsetFromName(const char *name);
// The first name of a charset; null when none.
const char *KXCharsetToName(uint32_t charset);
// Between engine charsets and the system's font character-set numbers; 0
// when there is no pair.
uint32_t KXCharsetFromWindowsCharset(uint32_t windowscharset);
uint32_t KXCharsetToWindowsCharset(uint32_t charset);

// Charset numbers and the language each converts with.
uint32_t KXLanguageFromCharset(uint32_t charset);
uint32_t KXCharsetFromLanguage(uint32_t language);
// The ANSI code page of a charset's language (1252 when it has none).
uint32_t KXCodePageFromCharset(uint32_t charset);
// Native text of a charset to UTF-16 (little-endian), and back, through the
// code page of its language. Each answers the byte count of its output;
// with a null output it only counts. A unit with no form in the code
// page becomes "?" on the way back, as the system conversion writes its
// default character.
size_t KXCharsetToUnicode(const char *text, size_t length, uint16_t *out, size_t outsize, size_t *outbytes,
                          uint32_t charset);
size_t KXCharsetFromUnicode(const uint16_t *text, size_t bytes, char *out, size_t outsize, size_t *outlength,
                            uint32_t charset);

// Text of a charset to UTF-16 and back (charset 18 is UTF-8, every other
// one goes through the code page of its language). Each stores its output
// size in bytes in *outlength; a null output only measures.
void KXTextToUnicode(const char *bytes, uint32_t count, uint16_t *out, uint32_t capacity, uint32_t *outlength,
                     uint32_t charset);
void KXTextFromUnicode(const uint16_t *units, uint32_t count, char *out, uint32_t capacity, uint32_t *outlength,
                       uint32_t charset);

// ---- Mac Roman -------------------------------------------------------------

// Translate n bytes in place. The tables are not inverses of each other:
// characters that one set lacks are parked on control codes.
void KXTextNativeToMacRoman(char *text, uint32_t n);
void KXTextMacRomanToNative(char *text, uint32_t n);

#endif
