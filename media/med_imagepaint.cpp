// The image's side of painting: entering painting mode, storing what was
// painted, the selection commands and undo of painting.
#include "media/med_image.h"

#include "foundation/fnd_memory.h"
#include "media/med_export.h"
#include "media/med_imagerep.h"
#include "media/med_imagedata.h"
#include "media/med_mutablerep.h"
#include "objects/obj_objectblock.h"
#include "objects/obj_undo.h"
#include "platform/windows/win_transfer.h"

// Takes an image into painting mode and back, and routes selection, clipboard and undo commands to
// the painting representation. ConvertToMutable replaces the representation with an editable
// bitmap of the picture as shown, and Recompress turns that bitmap back into stored data. Commands
// that need pixels to edit convert first, while those that only finish or undo painting do nothing
// outside painting mode. Pointers from GetMutableRep should not be kept across a change of
// representation.
bool KXImage::HasMutableRep() const
{
    return rep != nullptr && rep->GetType() == KXimagerepmutable;
}

KXMutableImageRep *KXImage::GetMutableRep() const
{
    return HasMutableRep() ? static_cast<KXMutableImageRep *>(rep) : nullptr;
}

bool KXImage::ConvertToMutable()
{
    if (ShowsFile())
        return false;
    // Already painting counts as success, so commands can call this each time without losing
    // strokes.
    if (HasMutableRep())
        return true;
    if (rect.width == 0 || rect.height == 0)
        return false;
    KXBitmap *bitmap = nullptr;
    if (rep != nullptr) {
        // The picture as it is shown: scaled, flipped and turned.
        if (!CopyBitmap(&bitmap))
            return false;
        // The painting representation is given premultiplied pixels here; a cleared bitmap is the
        // same in either form, so the other branch needs no such step.
        KXBitmapPremultiply(bitmap);
    } else {
        if (!KXBitmapCreate(rect.width, rect.height, &bitmap))
            return false;
        KXBitmapClear(bitmap);
    }
    KXMutableImageRep *painting = new (std::nothrow) KXMutableImageRep(this, bitmap);
    // The bitmap passes to the new representation, and is destroyed here only when there is none
    // to take it.
    if (painting == nullptr) {
        KXBitmapDestroy(bitmap);
        return false;
    }
    SetRep(painting);
    // Rotation and flips are already in the copied pixels and would be applied a second time if
    // kept. The transform is recomputed last, since SetRep discarded it and it must reflect the
    // cleared values.
    angle = 0;
    flags &= ~KXimageflagangle;
    flipFlags = 0;
    RecomputeTransform();
    return true;
}

void KXImage::Recompress()
{
    KXMutableImageRep *painting = GetMutableRep();
    if (painting == nullptr)
        return;
    // What floats in the selection is part of the picture.
    painting->EndToolAction();
    painting->CommitSelection();
    // The shared pointers must stop naming this image before its painting representation is
    // replaced.
    if (KXpaintactiveimage == this)
        KXpaintactiveimage = nullptr;
    if (KXpaintselectedimage == this)
        KXpaintselectedimage = nullptr;
    KXImageFrame *frame = nullptr;
    // If the frame cannot be locked the image stays in painting mode, with its pixels still in the
    // bitmap.
    if (!painting->LockBitmapFrame(0, 1.0f, &frame))
        return;
    KXCompressedImage *record = nullptr;
    if (KXImageCompressBitmap(frame->bitmap, (flags & KXimageflagdontdither) == 0, &record) &&
        SetCompressedData(record)) {
        // Reset only once the new data was accepted, since the stored pixels are then already
        // turned.
        angle = 0;
        flags &= ~KXimageflagangle;
    }
    painting->UnlockBitmapFrame(0, frame);
}

void KXImage::CommitPainting()
{
    // A closed image is painted too (the flip command selects and flips an
    // image on a card that is not shown): its pixels must reach its data.
    if (!HasMutableRep())
        return;
    Recompress();
    cropDragging = false;
    flags &= ~KXimageflaglegacypalette;
}

bool KXImage::BeginPaint(uint16_t button)
{
    if (!ConvertToMutable())
        return false;
    KXMutableImageRep *painting = GetMutableRep();
    // The press carries no position, so the tool learns it from the move sent first. That move is
    // in card coordinates, which the origin lets the representation relate to the image.
    painting->SetOrigin(rect);
    painting->MouseMove(pointerX, pointerY);
    return painting->MouseDown(button);
}

void KXImage::EndToolAction()
{
    if (KXMutableImageRep *painting = GetMutableRep())
        painting->EndToolAction();
}

void KXImage::CommitSelection()
{
    if (KXMutableImageRep *painting = GetMutableRep())
        painting->CommitSelection();
}

bool KXImage::SelectAll()
{
    if (!ConvertToMutable())
        return false;
    // Fetched after the conversion, which is what creates it.
    GetMutableRep()->SelectAll();
    return true;
}

void KXImage::DeleteSelection()
{
    if (ConvertToMutable())
        GetMutableRep()->Clear();
}

bool KXImage::PasteImage(KXImage *other)
{
    // The source must be another image, because the conversion replaces this one's representation.
    if (other == nullptr || other == this || !ConvertToMutable())
        return false;
    KXBitmap *bitmap = nullptr;
    if (!other->LockBitmap(&bitmap))
        return false;
    bool ok = GetMutableRep()->PasteBitmap(bitmap);
    // The bitmap is only borrowed from the other image, so the paste has to finish before the
    // unlock.
    other->UnlockBitmap(bitmap);
    return ok;
}

bool KXImage::CopySelectionBitmap(KXBitmap **copy)
{
    // Outside painting mode there is no selection and the whole picture is copied. Either way the
    // caller destroys the copy.
    if (KXMutableImageRep *painting = GetMutableRep())
        return painting->CopySelectionBitmap(copy);
    return CopyBitmap(copy);
}

KXSharedBytes *KXImage::GetClipboardData()
{
    // Painted pixels must be in the stored data before it is read, so this call takes the image
    // out of painting mode.
    CommitPainting();
    if (rep == nullptr)
        return nullptr;
    // Pixels in the engine's own forms travel as a PNG file of the current
    // frame; pictures kept as their file travel as that file.
    if (rep->GetCompression() == KXcompressionrle) {
        KXBitmap *bitmap = nullptr;
        if (!LockBitmap(&bitmap))
            return nullptr;
        KXSharedBytes *encoded = nullptr;
        bool ok = KXImageEncodeAsPng(bitmap, &encoded);
        UnlockBitmap(bitmap);
        return ok ? encoded : nullptr;
    }
    uint32_t type = rep->GetType();
    if ((type != KXimagerepencoded && type != KXimagerepvector) || stored == nullptr || stored->data == nullptr ||
        stored->size == 0)
        return nullptr;
    void *copy = nullptr;
    // The bytes are duplicated so the result does not depend on the image keeping its own data.
    if (!KXMemoryAllocateCopy(stored->data, stored->size, &copy))
        return nullptr;
    return KXSharedBytesCreateAdopting(static_cast<uint8_t *>(copy), stored->size);
}

bool KXImage::CopySelection()
{
    if (KXclipboarddata == nullptr)
        return false;
    KXSharedBytes *data = nullptr;
    // In painting mode the selection is encoded directly, because GetClipboardData would commit it
    // and end painting.
    if (HasMutableRep()) {
        KXBitmap *copy = nullptr;
        if (!CopySelectionBitmap(&copy))
            return false;
        bool encoded = KXImageEncodeAsPng(copy, &data);
        KXBitmapDestroy(copy);
        if (!encoded)
            return false;
    } else {
        data = GetClipboardData();
    }
    bool stored = data != nullptr && KXclipboarddata->Store(KXtransferimage, data);
    KXSharedBytesRelease(data);
    return stored;
}

bool KXImage::CutSelection()
{
    // Nothing is deleted unless the clipboard took the copy, so a failed cut loses no pixels.
    if (!CopySelection())
        return false;
    DeleteSelection();
    return true;
}

bool KXImage::PasteFromClipboard()
{
    if (KXclipboarddata == nullptr || !KXclipboarddata->HasImage())
        return false;
    KXSharedBytes *data = KXclipboarddata->Fetch(KXtransferimage);
    if (data == nullptr)
        return false;
    // A passing image over the clipboard's picture lends its pixels.
    KXImage *passing = new (std::nothrow) KXImage;
    bool pasted = false;
    if (passing != nullptr && passing->SetEncodedData(data->bytes, data->length)) {
        uint32_t w = 0, h = 0;
        if (passing->GetRepGeometry(&w, &h) && w != 0 && h != 0) {
            // The passing image gets the picture's natural size, so its pixels are lent unscaled.
            // An empty size is refused above.
            passing->rect = KXRectangle{0, 0, uint16_t(w), uint16_t(h)};
            passing->flags |= KXcontrolflaglockloc;
            // Held open around the paste, and closed again before the image is deleted.
            passing->OpenRep();
            pasted = PasteImage(passing);
            passing->CloseRep();
        }
    }
    delete passing;
    KXSharedBytesRelease(data);
    return pasted;
}

bool KXImage::DoubleDown(uint16_t button)
{
    KXMutableImageRep *painting = GetMutableRep();
    // The running tool has first call on a double press, and the control sees only what the tool
    // declines.
    if (painting != nullptr && painting->DoubleDown(button))
        return true;
    return KXControl::DoubleDown(button);
}

bool KXImage::DoubleUp(uint16_t button)
{
    KXMutableImageRep *painting = GetMutableRep();
    if (painting != nullptr && painting->DoubleUp(button))
        return true;
    return KXControl::DoubleUp(button);
}

void KXImage::Undo(KXUndoRecord *record)
{
    if (record != nullptr && record->kind == KXundopaint) {
        // A paint record never reaches KXControl. If painting mode has ended since it was made,
        // the undo does nothing.
        if (KXMutableImageRep *painting = GetMutableRep())
            painting->Undo();
        return;
    }
    KXControl::Undo(record);
}

void KXImage::FreeUndo(KXUndoRecord *record)
{
    // Split by kind as in Undo; for a paint record outside painting mode nothing is freed here.
    if (record != nullptr && record->kind == KXundopaint) {
        if (KXMutableImageRep *painting = GetMutableRep())
            painting->FreeUndo();
        return;
    }
    KXControl::FreeUndo(record);
}
