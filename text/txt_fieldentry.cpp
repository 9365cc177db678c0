// A field serving as the editable entry of a combo box button: owned by the
// button, answering to its id and name, one line of text shared by every
// card, and the whole text selected when the keyboard brings the focus.
#include "text/txt_field.h"

#include "objects/obj_control.h"
#include "objects/obj_properties.h"
#include "objects/runtime/rt_globals.h"
#include "script/scr_workvalue.h"
#include "text/txt_font.h"

#include <cassert>

namespace {

// The flags an entry has, whatever its template had.
const uint32_t kEntryFlags = KXfieldflagsharedtext | KXfieldflagfixedlineheight | KXfieldflagdontwrap |
                             KXfieldflagautotab | KXobjectflagtraversal | KXobjectflagvisible | KXfieldflag3d |
                             KXfieldflagopaque | KXfieldflagshowborder;

}  // namespace

void KXField::SetupAsComboEntry(KXControl *button, const char *text, uint32_t length, bool utf16)
{
    assert(button != nullptr);
    owner = button;
    id = button->id;
    SetNameInterned(button->name);
    borderWidth = 0;
    if (KXlookandfeel == KXlookandfeelwindows95) {
        int32_t ascent = button->font != nullptr ? KXFontGetAscent(button->font) : 0;
        topMargin = ascent > 10 ? 5 : 9;
        leftMargin = 4;
    } else {
        topMargin = 6;
    }
    flags = kEntryFlags;
    SetEntryText(text, length, utf16);
}

bool KXField::SetEntryText(const char *text, uint32_t length, bool utf16)
{
    KXStringRef ref(text != nullptr ? text : "", text != nullptr ? length : 0);
    bool done = utf16 ? ReplaceUnicodeText(0, UINT32_MAX, 0, ref) : SetText(0, ref);
    layoutBits |= KXfieldlayoutpending;
    return done;
}

bool KXField::ExportEntryText(bool utf16, std::string &out)
{
    KXWorkValue value;
    if (!ExportPlainForm(0, utf16 ? KXpropertyunicodetext : KXpropertytext, value, 0, UINT32_MAX))
        return false;
    KXStringRef text = value.GetText();
    out.assign(text.data != nullptr ? text.data : "", text.length);
    return true;
}
