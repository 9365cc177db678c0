// Styled text as a script array: one element per paragraph (keys 1 to n),
// each holding its paragraph style, metadata, hidden flag and runs (keys 1
// to m), each run its text or UTF-16 text, metadata and run style. The
// writer makes the array of a range of paragraphs, plain or formatted
// (wrapped lines end in a vertical tab), with what the text sets or with
// every value in force; the reader builds paragraphs back from any array
// of that shape, flattening nested lists and skipping what it cannot use.
#ifndef KX_TEXT_STYLEDARRAY_H
#define KX_TEXT_STYLEDARRAY_H

#include <cstdint>

class KXField;
class KXObject;
class KXParagraph;
class KXVariableValue;

// Makes value the array of the characters [start, end) of a paragraph
// ring (every paragraph break counting one). False when memory runs out.
bool KXStyledArrayFormat(KXField *field, KXParagraph *ring, uint32_t start, uint32_t end, bool formatted,
                         bool effective, KXVariableValue &value);

// The outcome of reading an array.
enum : uint8_t {
    KXstyledarraydone = 0,      // a ring was made
    KXstyledarraynotstyled = 1, // the value is no array with keys 1 to n
    KXstyledarraynomemory = 2,
};
// A new ring parented to parent, built from the array; never empty when
// done.
uint8_t KXStyledArrayParse(KXObject *parent, KXVariableValue &value, KXParagraph **ring);

#endif
