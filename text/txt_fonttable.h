// The stack font table: the distinct fonts used by the objects and text runs
// of one stack, written once before the stack's object records so that each
// record stores a 16-bit index instead of a font name. One process-wide
// table lives for the duration of one stack write or read; the writer and
// the reader clear it before and after each stack.
//
// In the file: a big-endian u16 count, then per entry the size (u16, without
// the unicode bit), the style (u16) and the name as a string with a 2-byte
// length prefix that counts its NUL. A font used for UTF-16 text carries
// ",unicode" after its name; on reading, any comma marks the entry unicode
// and only the text before it is the name.
#ifndef KX_TEXT_FONTTABLE_H
#define KX_TEXT_FONTTABLE_H

#include "foundation/fnd_names.h"
#include "objects/obj_visitor.h"
#include "services/svc_stream.h"

#include <cstddef>
#include <cstdint>

class KXObject;

// Bit of an entry's size word that marks a font of UTF-16 text.
const uint16_t KXfonttableunicode = 0x8000;
// Answer of a lookup for an index outside the table.
const char *const KXfonttabledefaultname = "Helvetica";
const uint16_t KXfonttabledefaultstyle = 0x55;
const uint16_t KXfonttabledefaultsize = 14;

struct KXFontTableEntry {
    KXName *name;   // retained by the table, compared by identity
    uint16_t style;
    uint16_t size;  // bits 0-14 the size, bit 15 unicode
};

void KXFontTableInitialize();
void KXFontTableFinalize();
// Releases every name and frees the entries.
void KXFontTableClear();
uint16_t KXFontTableGetCount();

// The index of the entry equal in name, style, size and unicode bit. When
// none is equal: with add set, a new entry is appended (its name retained)
// and its index answered; with add clear, or when the table cannot grow,
// the answer is count - 1 (and a failed growth is remembered for the build).
uint16_t KXFontTableFindOrAdd(KXName *name, uint16_t style, uint16_t size, bool unicode, bool add);
// The same without adding; writers use it after the table was built.
uint16_t KXFontTableLookup(KXName *name, uint16_t style, uint16_t size, bool unicode);
// The entry's fields; for an index not below the count, "Helvetica", 0x55,
// 14, not unicode. The name is not retained for the caller.
void KXFontTableGetEntry(uint16_t index, KXName **name, uint16_t *style, uint16_t *size, bool *unicode);
// Unchecked access; the index must be below the capacity. SetEntry stores
// the name without taking a reference.
KXFontTableEntry *KXFontTableGetEntryUnchecked(uint16_t index);
void KXFontTableSetEntry(uint16_t index, KXName *name, uint16_t size, uint16_t style, bool unicode);

// How a font name stored in a file reads: the text before its first comma
// is the name, and a comma, whatever follows it, marks a font of UTF-16
// text. Answers the length of the name part of text (NUL-terminated) and
// sets *unicode when there is a comma. The table's entries and the inline
// names of older files read alike, so that a name read either way is
// written back as it was read.
size_t KXFontTableStoredNameLength(const char *text, bool *unicode);

// Stream status 0, 2 or 3; the first failure stops.
int KXFontTableWrite(KXStream *stream);
int KXFontTableRead(KXStream *stream);

// Clears the table and fills it from the stack's objects, visiting them in
// pre-order; answers the visit's result, false too when the table could
// not grow for an entry.
bool KXFontTableBuild(KXObject *stack, uint32_t part);

// Collects the fonts that objects and text runs set themselves into the
// table.
class KXFontTableVisitor : public KXObjectVisitor {
public:
    KXFontTableVisitor();
    ~KXFontTableVisitor() override;
    bool OnObject(KXObject *object) override;
    bool OnField(KXObject *field) override;
    bool OnParagraph(KXParagraph *paragraph) override;
    bool OnTextRun(KXTextRun *run) override;
    bool OnStyledText(KXObject *container) override;

private:
    // The font the runs that follow inherit: the last field's or
    // container's effective font.
    KXName *defaultName;
    uint16_t defaultSize;
    uint16_t defaultStyle;
    void SetDefault(KXObject *object);
};

#endif
