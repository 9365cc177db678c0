// Text to number and number to text, and the small numeric helpers shared
// by the script core and the objects: true/false words, the wrap operator,
// 16-bit fractions, 80-bit extended floats and the statistics step.
//
// Script values are text until used as numbers, so every arithmetic
// operation and comparison goes through the scanners here, and every number
// shown to a script goes through KXNumberFormat. Nothing here depends on the
// process locale: the decimal point is always ".".
#ifndef KX_FOUNDATION_NUMBER_H
#define KX_FOUNDATION_NUMBER_H

#include "foundation/fnd_memory.h"

#include <cstdint>
#include <string>


// ---- scanning ------------------------------------------------------------

// Space, tab, line feed, vertical tab, form feed and carriage return.
inline bool KXCharIsSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Scans one integer at the cursor: optional blanks and sign, decimal digits
// or "0x" hex (or octal after a leading 0 when convertOctals is set), then a
// blank run, the delimiter (0 for none) or the end. A fraction is rounded
// half up with rounding set; without it only zeros may follow the point.
// True with *value set and the cursor after what was used (trailing blanks
// and one delimiter included); false when the text is no integer or does
// not fit in 32 bits (the cursor then stands where the scan stopped).
bool KXNumberParseInteger(KXTextCursor &cursor, char delimiter, bool rounding, bool convertOctals,
                          int32_t *value);

// True when the whole text (trailing blanks allowed) is a number; *value is
// set whenever a number could be read from the start of the text.
bool KXTextToDouble(const KXStringRef &text, bool convertOctals, double *value);

// Reads a number at the cursor and advances past it, trailing blanks and one
// delimiter.
bool KXTextScanDouble(KXTextCursor &cursor, char delimiter, bool convertOctals, double *value);

// Whole-text integer conversions. The 16-bit forms round and keep the low
// 16 bits of the scanned value; the 32-bit forms refuse a fraction other than
// zeros. None of them treats a leading 0 as octal.
bool KXTextToInt16(const KXStringRef &text, int16_t *value);
bool KXTextToUInt16(const KXStringRef &text, uint16_t *value);
bool KXTextToInt32(const KXStringRef &text, int32_t *value);
bool KXTextToUInt32(const KXStringRef &text, uint32_t *value);

// "a,b": exactly two integers.
bool KXTextToInt16Pair(const KXStringRef &text, int16_t *a, int16_t *b);
// "a,b...": two integers, whatever follows the second.
bool KXTextScanInt16Pair(const KXStringRef &text, int16_t *a, int16_t *b);
// "a,b": exactly two 32-bit integers.
bool KXTextToInt32Pair(const KXStringRef &text, int32_t *a, int32_t *b);
// "a,b,c,d": exactly four integers.
bool KXTextToInt32Quad(const KXStringRef &text, int32_t *a, int32_t *b, int32_t *c, int32_t *d);
// "left,top,right,bottom" as four 16-bit edges.
bool KXTextToRectangleEdges(const KXStringRef &text, int16_t *left, int16_t *top, int16_t *right,
                            int16_t *bottom);

// True when the text is "true" or "false" (any case); *value receives it.
bool KXTextToBool(const KXStringRef &text, bool *value);
// "true" sets the mask bits of *flags, "false" clears them. Returns whether
// the text was a boolean; *changed tells whether *flags changed.
bool KXTextToFlag(const KXStringRef &text, uint32_t *flags, uint32_t mask, bool *changed);
// "down" for true, "up" for false.
const char *KXUpDownText(bool down);

// ---- formatting ------------------------------------------------------------

// The number format of a handler: the picture 0.###### is width 8, at most
// 6 decimals, at least 0.
struct KXNumberFormatRecord {
    uint16_t width = 8;
    uint16_t maximumDecimals = 6;
    uint16_t requiredDecimals = 0;
};

// The smallest buffer the formatter works in.
const uint32_t KXnumberbuffersize = 384;

// Formats x as printf "%0*.*f" (width, maximum decimals) in the "C" locale,
// trims trailing zeros down to the required decimals, turns tiny negative
// values into 0 and drops the sign of a result that shows as zero. The
// buffer is a plain-family block (new[]/delete[]) of *capacity bytes owned
// by the caller; it is replaced by one of at least 384 bytes, or larger when
// the text needs it, and always ends in NUL. Returns the text's length.
uint32_t KXNumberFormat(char **buffer, uint32_t *capacity, double x, uint16_t width,
                        uint16_t maximumDecimals, uint16_t requiredDecimals);
uint32_t KXNumberFormat(char **buffer, uint32_t *capacity, double x, const KXNumberFormatRecord &format);

// The common case of KXNumberFormat without a buffer of its own: an
// integral x below 10^15 in magnitude whose text shows no padding and no
// decimals is written, NUL-terminated, into out (KXnumberintegersize bytes
// at least). Returns the length, or 0 when x or the format does not allow
// it (and out is then untouched).
const uint32_t KXnumberintegersize = 24;
uint32_t KXNumberFormatInteger(char *out, double x, uint16_t width, uint16_t maximumDecimals,
                               uint16_t requiredDecimals);

// Removes trailing zeros of a formatted number while they lie beyond the
// required decimals (and a bare trailing point); with a precision of 0 it
// removes nothing. Writes a NUL at the new end and returns the new length.
uint32_t KXNumberTrimZeros(char *text, uint32_t length, uint16_t precision, uint16_t requiredDecimals);

// Reads a picture such as "0.00##" into its three fields.
void KXNumberFormatParse(const KXStringRef &picture, uint16_t *width, uint16_t *maximumDecimals,
                         uint16_t *requiredDecimals);
void KXNumberFormatParse(const KXStringRef &picture, KXNumberFormatRecord *format);

// Writes the picture of the three fields.
void KXNumberFormatToText(uint16_t width, uint16_t maximumDecimals, uint16_t requiredDecimals,
                          std::string *picture);

// ---- helpers ---------------------------------------------------------------

// The wrap operator: 1..|b| for positive a, -1..-|b| for negative a.
double KXNumberWrap(double a, double b);

// A stored 16-bit fraction and back (values outside 0..1 are clamped).
double KXWordToFraction(uint16_t word);
uint16_t KXFractionToWord(double fraction);
// value x unit truncated to a signed 32-bit word, clamped to the word's
// range (NaN gives 0), so a value beyond the field reloads as the largest
// it can hold. A value read from a stored word as word / unit gives that
// word again, even where the product falls just short of it.
int32_t KXFractionToLong(double value, double unit);

// A 10-byte big-endian IEEE 754 extended-precision number (AIFF sample
// rates) as a double.
double KXExtendedFloatDecode(const uint8_t bytes[10]);

// Function codes of the statistics functions.
enum KXStatisticsCode {
    KXstatisticscount = 0,
    KXstatisticsaverage = 6,
    KXstatisticsavgdeviation = 10,
    KXstatisticsgeometricmean = 80,
    KXstatisticsharmonicmean = 83,
    KXstatisticsmax = 113,
    KXstatisticsmedian = 117,
    KXstatisticsmin = 122,
    KXstatisticspopstddev = 155,
    KXstatisticspopvariance = 156,
    KXstatisticsstddev = 194,
    KXstatisticsvariance = 195,
    KXstatisticssum = 202,
};

// Folds x into the count and running value of a statistics function. p is
// the mean for the deviation and variance codes and the number of values
// for the geometric mean. The median (code 117) stores x instead, in the
// number field of record number *count of the caller's sort records, which
// the caller has sized; KXStatisticsStep does every other code.
void KXStatisticsStep(int code, uint32_t *count, double *running, double x, double p);

template <typename SortRecord>
void KXStatisticsAccumulate(int code, uint32_t *count, double *running, double x, double p,
                            SortRecord *median)
{
    if (code == KXstatisticsmedian) {
        median[*count].number = x;
        (*count)++;
        return;
    }
    KXStatisticsStep(code, count, running, x, p);
}

#endif
