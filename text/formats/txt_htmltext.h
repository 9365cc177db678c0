// HTML text of a field: a writer that turns a range of paragraphs into a
// compact HTML dialect (p paragraphs carrying the paragraph attributes,
// nested ul and ol lists, nested inline tags for the run styles) and a
// forgiving single-pass reader that builds paragraphs back from that
// dialect and from ordinary HTML.
#ifndef KX_TEXT_HTMLTEXT_H
#define KX_TEXT_HTMLTEXT_H

#include <cstdint>
#include <string>

class KXField;
class KXObject;
class KXParagraph;

// Escaping modes: inside attribute values, and in element text.
enum : uint8_t {
    KXhtmlescapeattribute = 1,
    KXhtmlescapetext = 2,
};

// Appends UTF-16 units escaped for HTML.
void KXHtmlWriteEntities(std::string &out, const uint16_t *units, uint32_t count, uint8_t mode);

// The HTML of the characters [start, end) of a paragraph ring (every
// paragraph break counting one). With effective, every paragraph and run
// attribute is written with the field's values where the text sets none.
// False when memory runs out.
bool KXHtmlTextFormat(KXField *field, KXParagraph *ring, uint32_t start, uint32_t end, bool effective,
                      std::string &out);

// A new ring (never empty) parented to parent, built from HTML text; null
// only when memory runs out. Nothing in the text makes it fail.
KXParagraph *KXHtmlTextParse(KXObject *parent, const char *data, uint32_t length);

#endif
