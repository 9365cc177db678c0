// Names the engine matches objects and tools by: the tool names in tool
// number order, the type words that begin an object reference ("card",
// "button" ...) and the test whether a reference text names an object.
#ifndef KX_FOUNDATION_OBJECTNAMES_H
#define KX_FOUNDATION_OBJECTNAMES_H

#include <cstdint>

// Number of tools, "undefined" (0) to "text" (26).
const uint32_t KXtoolcount = 27;

// The tool's name; null for a number outside the table.
const char *KXToolNameGet(uint32_t tool);
// The first tool, in table order, whose name begins with the same three
// letters as the text (ignoring case); false when the text is shorter than
// three characters or no tool matches.
bool KXToolNameFind(const char *text, uint32_t *tool);

// The word that names objects of a type in references; the empty word for
// a type without one.
const char *KXObjectTypeWordGet(uint32_t type);

// Whether a reference text names the object: the text is its name
// (ignoring case), or the object's type word followed, anywhere later, by
// the name in double quotes.
bool KXObjectNameMatches(const char *text, uint32_t type, const char *name);

#endif
