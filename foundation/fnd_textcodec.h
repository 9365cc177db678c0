// Byte-level text transformations: base64 (the RFC 4648 alphabet with "="
// padding and a line feed after every 72 characters), the engine's URL
// encoding, the position of a text among the words, lines or items of
// another, splitting text into line ranges, and appending lines or items
// to a heap string.
//
// Every transformation that makes new text writes into a caller's block
// whose size the matching Size function gives exactly; sizes are computed
// in 64 bits and answer false when the result would not fit 32 bits, so
// nothing a script decides can wrap into a short allocation.
#ifndef KX_FOUNDATION_TEXTCODEC_H
#define KX_FOUNDATION_TEXTCODEC_H

#include "foundation/fnd_memory.h"

#include <cstdint>

// ---- base64
// The exact length of the encoded form of n bytes; false when it exceeds
// 32 bits.
bool KXBase64EncodedSize(uint32_t n, uint32_t *size);
// Writes the encoded form of the bytes into out (KXBase64EncodedSize bytes).
void KXBase64EncodeTo(const KXStringRef &in, char *out);
// Decodes base64 text into out, which may be the input itself (the decoded
// form is never longer); answers the decoded length. Characters outside the
// alphabet are passed over; a "=" or NUL pads the rest of its group, and
// decoding stops after the first padded group.
uint32_t KXBase64DecodeTo(const KXStringRef &in, char *out);

// ---- URL encoding
// The exact length of the encoded form; false when it exceeds 32 bits.
bool KXURLEncodedSize(const KXStringRef &in, uint32_t *size);
// Letters, digits and "*-._" stay, the space becomes "+", the line feed
// "%0D%0A" and every other byte "%" and two upper-case hexadecimal digits.
void KXURLEncodeTo(const KXStringRef &in, char *out);
// Decodes into out, which may be the input itself; answers the length.
// "%" takes the next two bytes that are there (a missing or non-hex digit
// counts 0) and never reads past the end; "+" is a space; CR becomes LF
// and swallows an LF after it; a decoded CR is dropped.
uint32_t KXURLDecodeTo(const KXStringRef &in, char *out);

// ---- chunk offsets
// Selectors of KXTextChunkOffset.
enum : char {
    KXoffsetwords = '>',
    KXoffsetlines = '<',
    KXoffsetitems = ',',
};
// The number (from 1) of the word, line or item of container in which
// needle occurs, or 0. Words: with whole matches a word must equal the
// needle, else contain it. Lines and items are split at delimiter; with
// whole matches an occurrence counts only when bounded by the text's ends
// or delimiters.
uint32_t KXTextChunkOffset(const KXStringRef &needle, const KXStringRef &container, bool caseless, bool whole,
                           char selector, char delimiter);

// ---- URLs
// Whether the text looks like a URL: a letter first, then letters, digits,
// "+", "-" or "." up to a colon that follows at least two characters and
// is not the last; or at least two such characters and no colon at all.
bool KXTextIsURL(const KXStringRef &text);

// ---- line lists
struct KXLineRange {
    const char *start;
    uint16_t length;  // modulo 65536 for longer lines
};
// The most lines a range list holds; a longer text lists its first lines.
const uint32_t KXlinerangemaximum = 65535;
// Frees *list and makes a new one with one range per line of the text
// (bytes, or with wide 16-bit units; an odd last byte is dropped). A final
// line feed starts no empty line. A null text gives no list and 0 lines.
// False (and no list) when memory runs out.
bool KXTextSplitLines(const char *text, uint32_t length, KXLineRange **list, uint16_t *count, bool wide);
// Grows the heap string *s (new[] block, null for none) by text, after a
// line feed (or a comma) unless first is set. False, the string unchanged,
// when memory runs out or the length would exceed 32 bits.
bool KXStringAppendLine(char **s, const char *text, bool first);
bool KXStringAppendItem(char **s, const char *text, bool first);

#endif
