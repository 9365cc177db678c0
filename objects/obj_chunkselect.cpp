// Selecting what a chunk names: a whole object joins the selection, a
// field gets a character range selected, a line of a button picks that
// menu item.
#include "objects/obj_object.h"
#include "objects/obj_properties.h"
#include "objects/obj_selection.h"
#include "script/scr_chunk.h"
#include "script/scr_errorlist.h"
#include "script/scr_workvalue.h"
#include "text/txt_field.h"

#include <cstring>

namespace {

// The property of a button's menu item picked by number.
const uint32_t kPropertyMenuHistory = 475;

}  // namespace

// Selects a character range of the field: the whole text with the text
// flag, else the chunk's characters, collapsed to one end before or after.
static int KXChunkSelectInField(KXChunk &chunk, KXWorkValue &w, KXField *field, uint32_t part, uint8_t position,
                                bool text)
{
    uint32_t start = 0, end = field->CountChars();
    if (!text && chunk.HasTextLevels()) {
        KXWorkValue current(w);
        if (field->GetProp(part, KXpropertytext, current, false) != 1) {
            KXExecutionErrorAdd(KXerrorchunknotext, chunk.line, chunk.column);
            return 0;
        }
        uint32_t first, last;
        if (chunk.GetRange(current, false, false, true, &first, &last) != 1) {
            KXExecutionErrorAdd(KXerrorchunkrange, chunk.line, chunk.column);
            return 0;
        }
        start = field->OffsetOfChar(first);
        end = field->OffsetOfChar(last);
    }
    if (position == KXchunkafter)
        start = end;
    else if (position == KXchunkbefore)
        end = start;
    field->SelectRange(start, end, true, true);
    return 1;
}

// Picks the menu item of the button on whose line the chunk starts.
static int KXChunkSelectInButton(KXChunk &chunk, KXWorkValue &w, KXObject *button, uint32_t part)
{
    KXWorkValue current(w);
    if (button->GetProp(part, KXpropertytext, current, false) != 1) {
        KXExecutionErrorAdd(KXerrorchunknotext, chunk.line, chunk.column);
        return 0;
    }
    uint32_t first, last;
    if (chunk.GetRange(current, true, true, false, &first, &last) != 1) {
        KXExecutionErrorAdd(KXerrorchunkrange, chunk.line, chunk.column);
        return 0;
    }
    KXStringRef menu = current.GetText();
    uint32_t item = 1;
    for (uint32_t i = 0; i < first && i < menu.length; i++)
        if (menu.data[i] == '\n')
            item++;
    KXWorkValue number(w);
    number.SetUnsigned(item);
    return button->SetProp(part, kPropertyMenuHistory, number) == 1 ? 1 : 0;
}

int KXChunk::Select(KXWorkValue &w, uint8_t position, bool text, bool replace)
{
    KXObject *found = nullptr;
    uint32_t part = 0;
    if (ResolveObject(w, &found, &part, true) != 1) {
        KXExecutionErrorAdd(KXerrorchunknoobject, line, column);
        return 0;
    }
    if (found->openCount == 0 && found->id != 0) {
        KXExecutionErrorAdd(KXerrorchunkselectclosed, line, column);
        return 0;
    }
    if (!text && position == KXchunkat && !HasTextLevels()) {
        if (replace)
            KXselection.Clear(false);
        KXselection.Add(found, true);
        return 1;
    }
    if (found->GetType() == KXobjecttypefield)
        return KXChunkSelectInField(*this, w, static_cast<KXField *>(found), part, position, text);
    if (found->GetType() == KXobjecttypebutton)
        return KXChunkSelectInButton(*this, w, found, part);
    KXExecutionErrorAdd(KXerrorchunknotext, line, column);
    return 0;
}
