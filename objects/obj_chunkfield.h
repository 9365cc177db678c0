// Properties of text chunks: the text properties of a range of a field's
// characters ("the textFont of word 2 of field 1") and the flags of a
// button's menu items ("set the enabled of menuItem 3 of button 1").
#ifndef KX_OBJECTS_CHUNKFIELD_H
#define KX_OBJECTS_CHUNKFIELD_H

#include "foundation/fnd_names.h"

#include <cstdint>

class KXChunk;
class KXField;
class KXObject;
class KXWorkValue;

// Execution errors of chunk properties.
enum : uint16_t {
    KXerrorchunkfieldget = 78,
    KXerrorchunkfieldset = 84,
    KXerrorchunkflagvalue = 352,
    KXerrorchunkflagtarget = 145,  // disable, enable, hilite: no such object or range
};

// Reads (into w) or sets (from w) a property of the text a chunk with
// text levels names: 1, or 0 after the error.
int KXChunkTextPropertyAccess(KXChunk &chunk, KXWorkValue &w, uint32_t property, KXName *key, bool effective,
                              bool set);
// The character range [start, end) the chunk's text levels (or its found
// function) name in the field's text on the card: 1, or 0 after the
// failing level's error.
int KXChunkFieldRange(KXChunk &chunk, KXWorkValue &w, KXField *field, uint32_t part, uint32_t *start,
                      uint32_t *end);

// Sets or clears the flag (disabled, enabled, hilite or checkmark, w
// holding "true" or "false") of the menu item that the chunk's line names
// in the button's text; a line the text does not hold changes nothing.
// 1, or 0 after error 352, 65, 83 or 85.
class KXButton;
int KXChunkMenuItemFlag(KXChunk &chunk, KXWorkValue &w, KXButton *button, uint32_t part, uint32_t property);

// Stores an object's new text after a chunk of it changed: a field
// replaces only the characters between the longest common start and end
// of its old and new text, so the styles of the rest stay; other objects
// set their text. 1 or 0.
int KXChunkObjectStoreText(KXObject *object, uint32_t part, KXWorkValue &text);
// "put unicode" into, before or after a chunk of a field: the UTF-16 text
// replaces or joins the chunk's characters, one paragraph a line, kept
// native where every character has a native byte. 1, or 0 after the error.
int KXChunkFieldPutUnicode(KXChunk &chunk, KXWorkValue &w, KXObject *field, uint32_t part, uint8_t preposition);

#endif
