/*
 * Keeps one process-wide table of fonts, each a name, style, size and Unicode mark, so that a font
 * can be referred to by a 16-bit index. The table is filled either by building it, when a visitor
 * walks an object and adds the fonts it meets, or by reading it from a stream in the order it was
 * written. Both begin by clearing the table, so indexes from before are no longer good. The table
 * holds a reference to each name it adds or reads, and clearing gives these back.
 */
#include "text/txt_fonttable.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_stream.h"
#include "objects/obj_object.h"
#include "text/model/txt_textrun.h"

#include <cstring>

namespace {

KXFontTableEntry *entries = nullptr;
uint32_t entrycount = 0;
uint32_t entrycapacity = 0;
// Set when an entry could not be appended since the last clear.
bool growthfailed = false;
// The name answered for an index outside the table.
KXName *defaultname = nullptr;

// The count is written and returned as 16 bits, so the table stops at 65535 entries and the casts
// of the count lose nothing.
const uint32_t kMaxEntries = 0xFFFF;
const char kUnicodeSuffix[] = ",unicode";

// Doubles the capacity from 32 up to 32768; the next step, 65536, is cut to 65535, and after that
// growth is refused.
bool Grow()
{
    if (entrycapacity >= kMaxEntries)
        return false;
    uint32_t wanted = entrycapacity == 0 ? 32 : entrycapacity * 2;
    if (wanted > kMaxEntries)
        wanted = kMaxEntries;
    // The resize works on copies, so a failure leaves the table's own pointer and capacity as they
    // were.
    void *block = entries;
    uint32_t count = entrycapacity;
    if (!KXMemoryResizeArray(wanted, sizeof(KXFontTableEntry), &block, &count))
        return false;
    entries = static_cast<KXFontTableEntry *>(block);
    entrycapacity = count;
    return true;
}

}  // namespace

void KXFontTableInitialize()
{
    KXFontTableClear();
}

void KXFontTableFinalize()
{
    KXFontTableClear();
    if (defaultname != nullptr)
        KXNameRelease(defaultname);
    defaultname = nullptr;
}

void KXFontTableClear()
{
    for (uint32_t i = 0; i < entrycount; i++)
        if (entries[i].name != nullptr)
            KXNameRelease(entries[i].name);
    KXMemoryDeleteArray(entries);
    entries = nullptr;
    entrycount = 0;
    entrycapacity = 0;
    growthfailed = false;
}

uint16_t KXFontTableGetCount()
{
    return uint16_t(entrycount);
}

// Names are compared by address, not by text. When nothing matches and nothing is added, the
// answer is the last entry's index, so a caller can't tell a miss from a match. In an empty table
// 0 - 1 becomes 0xFFFF, which KXFontTableGetEntry answers with the default font.
uint16_t KXFontTableFindOrAdd(KXName *name, uint16_t style, uint16_t size, bool unicode, bool add)
{
    // The Unicode mark shares the size word, so the same font with and without it takes two
    // entries.
    uint16_t sizeword = uint16_t((size & ~KXfonttableunicode) | (unicode ? KXfonttableunicode : 0));
    for (uint32_t i = 0; i < entrycount; i++)
        if (entries[i].name == name && entries[i].style == style && entries[i].size == sizeword)
            return uint16_t(i);
    if (!add)
        return uint16_t(entrycount - 1);
    if (entrycount == entrycapacity && !Grow()) {
        growthfailed = true;
        return uint16_t(entrycount - 1);
    }
    entries[entrycount].name = name != nullptr ? KXNameRetain(name) : nullptr;
    entries[entrycount].style = style;
    entries[entrycount].size = sizeword;
    return uint16_t(entrycount++);
}

uint16_t KXFontTableLookup(KXName *name, uint16_t style, uint16_t size, bool unicode)
{
    return KXFontTableFindOrAdd(name, style, size, unicode, false);
}

// The name handed out carries no added reference: it stays the table's.
void KXFontTableGetEntry(uint16_t index, KXName **name, uint16_t *style, uint16_t *size, bool *unicode)
{
    if (index >= entrycount) {
        // Made on first need and kept until the table is finalised; null
        // only when memory ran out.
        if (defaultname == nullptr && !KXNameCreate(KXfonttabledefaultname, &defaultname))
            defaultname = nullptr;
        *name = defaultname;
        *style = KXfonttabledefaultstyle;
        *size = KXfonttabledefaultsize;
        *unicode = false;
        return;
    }
    *name = entries[index].name;
    *style = entries[index].style;
    *size = uint16_t(entries[index].size & ~KXfonttableunicode);
    *unicode = (entries[index].size & KXfonttableunicode) != 0;
}

// The index must be below the count. Adding an entry can move the array and clearing frees it, so
// the pointer must not be kept across either.
KXFontTableEntry *KXFontTableGetEntryUnchecked(uint16_t index)
{
    return &entries[index];
}

// The name is stored as given: no reference is taken and the old name's is not released, yet
// clearing will release the new one.
void KXFontTableSetEntry(uint16_t index, KXName *name, uint16_t size, uint16_t style, bool unicode)
{
    entries[index].name = name;
    entries[index].style = style;
    entries[index].size = uint16_t((size & ~KXfonttableunicode) | (unicode ? KXfonttableunicode : 0));
}

size_t KXFontTableStoredNameLength(const char *text, bool *unicode)
{
    const char *comma = std::strchr(text, ',');
    *unicode = comma != nullptr;
    return comma != nullptr ? size_t(comma - text) : std::strlen(text);
}

// Each entry goes out as size, style and name. The size is written without its Unicode mark, which
// travels as a suffix on the name instead.
int KXFontTableWrite(KXStream *stream)
{
    int status = KXStreamWriteUInt16(uint16_t(entrycount), stream);
    for (uint32_t i = 0; status == KX_STREAM_DONE && i < entrycount; i++) {
        const KXFontTableEntry &entry = entries[i];
        status = KXStreamWriteUInt16(uint16_t(entry.size & ~KXfonttableunicode), stream);
        if (status == KX_STREAM_DONE)
            status = KXStreamWriteUInt16(entry.style, stream);
        if (status != KX_STREAM_DONE)
            break;
        const char *text = entry.name != nullptr ? KXNameGetCString(entry.name) : "";
        if ((entry.size & KXfonttableunicode) == 0) {
            status = KXStreamWriteCString(text, stream, 2);
        } else {
            char *marked = nullptr;
            if (!KXCStringFormat(&marked, "%s%s", text, kUnicodeSuffix))
                return KX_STREAM_ERROR;
            status = KXStreamWriteCString(marked, stream, 2);
            KXCStringFree(marked);
        }
    }
    return status;
}

int KXFontTableRead(KXStream *stream)
{
    KXFontTableClear();
    uint16_t count;
    int status = KXStreamReadUInt16(&count, stream);
    if (status != KX_STREAM_DONE)
        return status;
    if (count == 0)
        return KX_STREAM_DONE;
    KXFontTableEntry *made;
    if (!KXMemoryNewArray(count, &made))
        return KX_STREAM_ERROR;
    // The table owns the array from here on, so after a failed read the next clear frees it.
    entries = made;
    entrycapacity = count;
    for (uint16_t i = 0; i < count; i++) {
        uint16_t size, style;
        status = KXStreamReadUInt16(&size, stream);
        if (status == KX_STREAM_DONE)
            status = KXStreamReadUInt16(&style, stream);
        char *text = nullptr;
        uint32_t length = 0;
        if (status == KX_STREAM_DONE)
            status = KXStreamReadString(&text, &length, stream, 2, true, true);
        if (status != KX_STREAM_DONE)
            return status;
        bool unicode = false;
        // Cuts the name at its first comma: "Sans,unicode" gives length 4 and sets the mark,
        // whatever follows the comma.
        if (text != nullptr)
            text[KXFontTableStoredNameLength(text, &unicode)] = '\0';
        KXName *name;
        bool named = KXNameCreate(text != nullptr ? text : "", &name);
        KXMemoryDeallocate(text);
        if (!named)
            return KX_STREAM_ERROR;
        entries[i].name = name;
        entries[i].style = style;
        entries[i].size = uint16_t((size & ~KXfonttableunicode) | (unicode ? KXfonttableunicode : 0));
        // Counted only once the entry is whole, so after an early return clearing never touches an
        // unfilled one.
        entrycount = uint32_t(i) + 1;
    }
    return KX_STREAM_DONE;
}

// Adding reports no failure to the visitor, which goes on regardless; the flag, reset by the
// clear, is what tells that a font was left out.
bool KXFontTableBuild(KXObject *stack, uint32_t part)
{
    KXFontTableClear();
    KXFontTableVisitor visitor;
    bool visited = stack->Visit(KXvisitpreorder, part, &visitor);
    return visited && !growthfailed;
}

// ---- the visitor ----------------------------------------------------------------

KXFontTableVisitor::KXFontTableVisitor() : defaultName(nullptr), defaultSize(0), defaultStyle(0)
{
}

KXFontTableVisitor::~KXFontTableVisitor()
{
}

bool KXFontTableVisitor::OnObject(KXObject *object)
{
    if (!object->HasFontAttrs())
        return true;
    KXName *name;
    uint16_t size, style;
    object->GetFontAttrs(&name, &size, &style);
    KXFontTableFindOrAdd(name, style, size, (object->fontFlags & KXobjectfontunicodemark) != 0, true);
    return true;
}

// Remembers the font of the field or container visited last, for the runs that follow it.
void KXFontTableVisitor::SetDefault(KXObject *object)
{
    object->GetFontAttrs(&defaultName, &defaultSize, &defaultStyle);
}

bool KXFontTableVisitor::OnField(KXObject *field)
{
    SetDefault(field);
    return OnObject(field);
}

bool KXFontTableVisitor::OnParagraph(KXParagraph *)
{
    return true;
}

// A container only sets the defaults; unlike a field it adds no entry here.
bool KXFontTableVisitor::OnStyledText(KXObject *container)
{
    SetDefault(container);
    return true;
}

bool KXFontTableVisitor::OnTextRun(KXTextRun *run)
{
    // A run without font attributes of its own adds nothing unless it is Unicode, since the mark
    // calls for a separate entry even when the font is inherited.
    if (!run->HasFontAttrs() && !run->IsUnicode())
        return true;
    KXName *fontName = defaultName;
    uint16_t size = defaultSize, style = defaultStyle;
    // The run's writer looks up the font the run answers through its
    // paragraph's parent: a paragraph parented elsewhere than the object
    // visited (a field's paragraphs held by a styled-text container) would
    // otherwise miss the table and be written in another entry's font.
    if (run->paragraph != nullptr) {
        run->GetFontAttrs(&fontName, &size, &style);
    } else {
        run->GetTextFont(&fontName);
        run->GetTextSize(&size);
        run->GetTextStyle(&style);
    }
    KXFontTableFindOrAdd(fontName, style, size, run->IsUnicode(), true);
    return true;
}
