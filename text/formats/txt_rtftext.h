// RTF text of a field: a writer that turns a range of paragraphs into
// 7-bit RTF (font, colour and list tables, character formatting written as
// differences, links and metadata as fields, lists with their labels) and
// a one-pass reader that builds paragraphs back from RTF, understanding the
// formatting fields can show and skipping everything else.
#ifndef KX_TEXT_RTFTEXT_H
#define KX_TEXT_RTFTEXT_H

#include <cstdint>
#include <string>

class KXField;
class KXObject;
class KXParagraph;

// Appends native text escaped for RTF: printable ASCII other than the
// backslash and braces as it is, a vertical tab as a line break, every
// other byte as a hexadecimal escape.
void KXRtfWriteText(std::string &out, const char *bytes, uint32_t length);

// The RTF of the characters [start, end) of a paragraph ring (every
// paragraph break counting one). Runs take the field's font, size, style
// and colour where they set none (no field: no font, size 12, plain,
// black). False when memory runs out.
bool KXRtfTextFormat(KXField *field, KXParagraph *ring, uint32_t start, uint32_t end, std::string &out);

// A new ring (never empty) parented to parent, built from RTF text; null
// only when memory runs out. Malformed RTF (a backslash at the end, a bad
// hexadecimal escape, an over-long control word or number, a group end
// without a group) stops the reading: what was read before it is kept and
// *wellFormed (when given) is false.
KXParagraph *KXRtfTextParse(KXObject *parent, const char *data, uint32_t length, bool *wellFormed);

// The label of a numbered list item ("3.", "c.", "iii."): decimal, lower
// and upper latin (bijective base 26), lower and upper roman (numbers
// above 4000 count as 4000); empty for the other styles.
std::string KXRtfListLabel(uint32_t style, uint32_t number);

#endif
