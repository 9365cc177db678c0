// The named character entities of HTML text, both ways.
#ifndef KX_TEXT_HTMLENTITIES_H
#define KX_TEXT_HTMLENTITIES_H

#include <cstdint>

struct KXHtmlEntity {
    const char *name;
    uint32_t code;
};

// The name a UTF-16 unit is written with (160-255 and the symbols), or
// null when it has none.
const char *KXHtmlEntityName(uint32_t unit);
// The code point of a name of length bytes, compared with case.
bool KXHtmlEntityLookup(const char *name, uint32_t length, uint32_t *code);

#endif
