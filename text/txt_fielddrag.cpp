// Dragging a field's text: a locked field, or a press that landed on the
// selected text, asks to be dragged; unless its "dragStart" handler takes
// over, the selection goes on the drag as styled text that may be copied
// or moved.
#include "text/txt_field.h"

#include "media/med_imagedata.h"
#include "objects/obj_dragdrop.h"
#include "objects/obj_mousestate.h"
#include "objects/runtime/rt_names.h"
#include "platform/windows/win_transfer.h"
#include "platform/windows/win_transferstyles.h"
#include "script/scr_node.h"

void KXField::StartDrag()
{
    if ((state & (KXobjectstatehscrolldrag | KXobjectstatevscrolldrag)) != 0)
        return;
    bool onSelection = (state & KXfieldstatepressonselection) != 0;
    if ((flags & KXfieldflaglocktext) == 0 && !onSelection)
        return;
    int status = SendMessage(KXnamedragstart, nullptr, true, false, false);
    KXdragsource = this;
    if (status == KXstatusdone || !onSelection || KXdragdata == nullptr)
        return;
    uint32_t start = 0, end = 0;
    if (!GetSelectedRange(false, &start, &end, true))
        return;
    KXParagraph *ring = CopyRangeParagraphs(0, CharOfOffset(start), CharOfOffset(end));
    KXSharedBytes *styles = ring != nullptr ? KXTransferStylesFromRing(ring) : nullptr;
    if (styles != nullptr && KXdragdata->Store(KXtransferstyles, styles))
        KXallowabledragactions = KXdragactioncopy | KXdragactionmove;
    KXSharedBytesRelease(styles);
}
