// Objects through the clipboard: the selection copied or cut, the objects
// of a block pasted onto the current card (a stack as a new main stack),
// styled text copied from a field and pasted into the active field, and a
// picture pasted as a new image.
#include "objects/obj_objectblock.h"

#include "foundation/fnd_memory.h"
#include "media/med_image.h"
#include "media/med_imagedata.h"
#include "media/med_mutablerep.h"
#include "objects/obj_card.h"
#include "objects/obj_cardlist.h"
#include "objects/obj_control.h"
#include "objects/obj_deletion.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_selection.h"
#include "objects/obj_stack.h"
#include "objects/obj_templates.h"
#include "objects/obj_tool.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_names.h"
#include "platform/windows/win_transfer.h"
#include "platform/windows/win_transferstyles.h"
#include "services/svc_result.h"
#include "text/model/txt_paragraph.h"
#include "text/txt_field.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The card whose per-card contents travel with a selected object: the
// card itself, the card a control shows on, none for a stack or clip
// (whose records hold every card's).
uint32_t KXCopyPartOf(KXObject *object)
{
    uint32_t type = object->GetType();
    if (type < KXobjecttypecard)
        return 0;
    KXCard *card = object->GetCard(0);
    return card != nullptr ? card->id : 0;
}

// Pastes what the clipboard holds as paragraphs over the active field's
// selection, as typed text; false when it holds nothing for a field.
bool KXPasteParagraphs(KXField *field)
{
    KXParagraph *ring = KXclipboarddata->FetchStyledParagraphs(field);
    if (ring == nullptr)
        return false;
    field->PasteParagraphs(ring, true);
    field->SendTextChanged();
    return true;
}

// A new image, copied from the template image, showing the picture at the
// picture's own size (as setting its data does).
KXObject *KXImageFromClipboard()
{
    KXSharedBytes *bytes = KXclipboarddata->Fetch(KXtransferimage);
    if (bytes == nullptr || KXtemplateimage == nullptr) {
        KXSharedBytesRelease(bytes);
        return nullptr;
    }
    KXControl *image = KXtemplateimage->Clone(false, 0, false);
    if (image != nullptr && !static_cast<KXImage *>(image)->SetEncodedData(bytes->bytes, bytes->length)) {
        delete image;
        image = nullptr;
    }
    if (image != nullptr) {
        static_cast<KXImage *>(image)->Refresh();
        // Nowhere yet: pasting places it, or it is dropped.
        image->owner = nullptr;
    }
    KXSharedBytesRelease(bytes);
    return image;
}

// What the clipboard holds as new objects for the stack: the objects of a
// block, else a new image for a picture; null for nothing.
KXObject *KXObjectsFromClipboard(KXStack *stack)
{
    if (!KXclipboarddata->Lock())
        return nullptr;
    KXObject *ring = nullptr;
    if (KXclipboarddata->HasObjects()) {
        KXSharedBytes *block = KXclipboarddata->Fetch(KXtransferobjects);
        if (block != nullptr)
            ring = KXObjectDeserialize(block->bytes, block->length, stack);
        KXSharedBytesRelease(block);
    } else if (KXclipboarddata->HasImage()) {
        ring = KXImageFromClipboard();
    }
    KXclipboarddata->Unlock();
    return ring;
}

// "Copy of NAME", else "Copy (N) of NAME" with the first N from 2 on that
// names no stack the home object finds.
std::string KXStackCopyName(const char *name)
{
    const std::string shown = name[0] != '\0' ? name : "Unnamed";
    std::string candidate = "Copy of " + shown;
    for (uint32_t n = 2;; n++) {
        if (KXdispatcher->FindStack(KXStringRef(candidate.data(), uint32_t(candidate.size()))) == nullptr)
            return candidate;
        candidate = "Copy (" + std::to_string(n) + ") of " + shown;
    }
}

}  // namespace

KXSharedBytes *KXImageGetClipboardData(KXObject *object)
{
    if (object->GetType() != KXobjecttypeimage)
        return nullptr;
    return static_cast<KXImage *>(object)->GetClipboardData();
}

bool KXClipboardStoreObjects(const KXObjectCopySource *sources, uint32_t count)
{
    if (KXclipboarddata == nullptr || count == 0)
        return false;
    KXObjectWriter *writer = KXObjectWriterCreate(true);
    if (writer == nullptr)
        return false;
    for (uint32_t i = 0; i < count; i++)
        KXObjectWriteRecord(writer, sources[i].object, sources[i].part);
    bool failed = writer->failed != 0;
    KXSharedBytes *block = KXObjectWriterFinish(writer);
    // A block that is not whole would paste as less than was copied.
    if (failed || block == nullptr) {
        KXSharedBytesRelease(block);
        return false;
    }
    bool stored = KXclipboarddata->Open() != nullptr;
    stored = KXclipboarddata->Store(KXtransferobjects, block) && stored;
    if (count == 1 && sources[0].object->GetType() == KXobjecttypeimage) {
        KXSharedBytes *picture = KXImageGetClipboardData(sources[0].object);
        if (picture != nullptr)
            stored = KXclipboarddata->Store(KXtransferimage, picture) && stored;
        KXSharedBytesRelease(picture);
    }
    bool published = KXclipboarddata->Close();
    KXSharedBytesRelease(block);
    return stored && published;
}

namespace {

// Stores copies of paragraphs on the clipboard as styled text (the ring
// is taken).
bool KXClipboardStoreRing(KXParagraph *ring)
{
    if (ring == nullptr)
        return false;
    if (KXclipboarddata == nullptr) {
        KXParagraphRingDelete(ring);
        return false;
    }
    KXSharedBytes *styles = KXTransferStylesFromRing(ring);
    bool stored = styles != nullptr && KXclipboarddata->Store(KXtransferstyles, styles);
    KXSharedBytesRelease(styles);
    return stored;
}

}  // namespace

bool KXClipboardStoreFieldText(KXField *field, uint32_t part, uint32_t start, uint32_t end)
{
    return KXclipboarddata != nullptr && KXClipboardStoreRing(field->CopyRangeParagraphs(part, start, end));
}

bool KXFieldCopySelection(KXField *field, bool cut)
{
    uint32_t start = 0, end = 0;
    if (!field->GetSelectedRange(false, &start, &end, false))
        return true;
    // A list field copies its hilited lines, adjacent or not.
    if ((field->flags & KXfieldflaglistbehavior) != 0)
        return KXClipboardStoreRing(field->CopyHilitedParagraphs());
    if (!KXClipboardStoreFieldText(field, 0, field->CharOfOffset(start), field->CharOfOffset(end)))
        return false;
    // The cut text is deleted as the field's own editing deletes it, so
    // that undo puts it back.
    if (cut && start != end && field->DeleteSelection(false))
        field->SendTextChanged();
    return true;
}

// ---- the selection -----------------------------------------------------------------------

bool KXSelectionList::CopyOrCut(bool cut)
{
    if (nodes == nullptr)
        return false;
    std::vector<KXObjectCopySource> sources;
    KXListNodeEach(nodes, [&](KXSelectionNode *node) {
        sources.push_back(KXObjectCopySource{node->object, KXCopyPartOf(node->object)});
    });
    if (!KXClipboardStoreObjects(sources.data(), uint32_t(sources.size()))) {
        KXServicesResultSet("can't write to clipboard");
        return true;
    }
    if (!cut)
        return true;
    cursor = nullptr;
    KXStack *stack = nodes->object->GetStack();
    KXObjectHandle *stackHandle = stack != nullptr ? stack->GetHandle() : nullptr;
    while (nodes != nullptr) {
        KXSelectionNode *node = nodes->RemoveFrom(&nodes);
        KXObject *object = node->object;
        if (object->Delete()) {
            node->object = nullptr;
            object->ScheduleDelete(false);
        }
        delete node;
    }
    if (stackHandle != nullptr) {
        if (stackHandle->Exists())
            stackHandle->Get()->SendMessage(KXnameselectedobjectchanged, nullptr, true, false, false);
        stackHandle->Release();
    }
    return true;
}

// ---- pasting -----------------------------------------------------------------------------

void KXStack::Paste()
{
    if (KXdispatcher == nullptr)
        return;
    const char *current = KXNameGetCString(GetName());
    if (KXdispatcher->FindStack(KXStringRef(current, uint32_t(std::strlen(current)))) != nullptr &&
        !SetName(KXStackCopyName(current).c_str()))
        return;
    owner = KXdispatcher;
    KXdispatcher->AddMainStack(this);
    if (KXdefaultstack != nullptr && KXdefaultstack != this) {
        const KXRectangle &over = KXdefaultstack->rect;
        rect.x = int16_t(over.x + (int32_t(over.width) - int32_t(rect.width)) / 2);
        rect.y = int16_t(over.y + (int32_t(over.height) - int32_t(rect.height)) / 2);
    }
    KXStackOpenOwnStyle(this);
}

bool KXDispatch::Paste(KXObject **out, bool force)
{
    *out = nullptr;
    if (KXclipboarddata == nullptr)
        return false;
    if (KXactivefield != nullptr && KXPasteParagraphs(KXactivefield))
        return true;
    // A picture floats into the image being painted.
    if (KXpaintactiveimage != nullptr && KXpaintactiveimage->PasteFromClipboard())
        return true;
    KXStack *stack = KXdefaultstack;
    if (!force && (stack == nullptr || stack->GetTool(stack) != KXtoolpointer))
        return false;
    if (stack == nullptr)
        return false;
    KXObject *ring = KXObjectsFromClipboard(stack);
    if (ring == nullptr)
        return false;
    KXselection.DeselectAll();
    bool wasLocked = KXselection.IsLocked();
    KXselection.SetLocked(true);
    // An object that found no place (a control while the default stack is
    // not open for editing, a card under cantModify) is dropped, and the
    // paste is not whole: it fails, so that the caller can say so.
    bool whole = true;
    while (ring != nullptr) {
        KXObject *object = ring->RemoveFrom(&ring);
        object->Paste();
        object->ResolveParentScript();
        if (object->owner != nullptr) {
            *out = object;
        } else {
            delete object;
            whole = false;
        }
    }
    KXselection.SetLocked(wasLocked);
    return whole;
}
