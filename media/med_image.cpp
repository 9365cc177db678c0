/*
 * Builds, copies and destroys image controls and moves them to and from stack files. A picture
 * starts as a compressed record or a file name; SetCompressedData and SetFileName turn either into
 * a representation and hand it to SetRep. In a saved control record the colour fields carry the
 * picture's palette, so Save moves the object's own colours into swap for the extended block and
 * takes them back before writing the picture data. Load runs the other way: the base load comes
 * first, LoadData then uses the palette, and only afterwards does AdoptHeldColors replace it. The
 * flags word tells the reader which sections follow, so writing and reading must test the same
 * bits.
 */
#include "media/med_image.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_objectstream.h"
#include "foundation/fnd_stream.h"
#include "media/med_export.h"
#include "media/med_imagerep.h"
#include "media/med_imagerepresampled.h"
#include "objects/obj_record.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_names.h"
#include "platform/windows/win_display.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// The legacy ink byte of files before 2.7 that stands for blend ink 29.
const uint8_t kBlendInk = 29;

// Reads a 32-bit length and that many bytes into a malloc block; the
// length is refused before allocating when the stream cannot deliver it.
int ReadSizedBytes(KXStream *stream, uint8_t **bytes, uint32_t *size)
{
    char *read = nullptr;
    uint32_t length = 0;
    int status = KXStreamReadString(&read, &length, stream, 4, false, false);
    // A stream that ends inside a sized block becomes an error, because by then the record has
    // begun and cannot be complete. Other failures pass through unchanged.
    if (status != KX_STREAM_DONE)
        return status == KX_STREAM_SHORT ? KX_STREAM_ERROR : status;
    *bytes = reinterpret_cast<uint8_t *>(read);
    *size = read != nullptr ? length : 0;
    return KX_STREAM_DONE;
}

// Writes the form ReadSizedBytes reads. Without a pointer the length goes out as 0 whatever size
// says, so the reader does not wait for bytes that were not written.
int WriteSizedBytes(KXStream *stream, const uint8_t *bytes, uint32_t size)
{
    int status = KXStreamWriteUInt32(bytes != nullptr ? size : 0, stream);
    if (status == KX_STREAM_DONE && bytes != nullptr && size != 0)
        status = KXStreamWrite(bytes, 1, size, stream);
    return status;
}

// The names are strings of their own and go before the array that holds them. The patterns go as a
// plain array, since the held entries matter only for their ids.
void FreeHeld(KXImageColorSwap &held)
{
    for (uint16_t i = 0; held.colorNames != nullptr && i < held.colorCount; i++)
        KXCStringFree(held.colorNames[i]);
    KXMemoryDeleteArray(held.colorNames);
    KXMemoryDeleteArray(held.colors);
    KXMemoryDeleteArray(held.patterns);
    // Clearing the pointers and counts lets the destructor or a second LoadExtended call this
    // again without freeing anything twice.
    held = KXImageColorSwap{false, 0, 0, 0, nullptr, nullptr, nullptr};
}

uint32_t BitCount(uint32_t v)
{
    uint32_t n = 0;
    // Each round clears the lowest set bit, so the loop runs once per set bit: 1011 becomes 1010,
    // 1000, 0 and gives 3.
    for (; v != 0; v &= v - 1)
        n++;
    return n;
}

}  // namespace

// The x of -32768 in centreRect stands for no centre rectangle; Save and SaveExtended test that
// one field to decide whether to write it. The swap starts inactive with null arrays, which
// FreeHeld accepts.
KXImage::KXImage()
    : rep(nullptr), resampled(nullptr), lockedRep(nullptr), lockedFrame(nullptr), lockedImage(nullptr),
      lockedBitmap(nullptr), repOpenCount(0), transformed(0), transform{1, 0, 0, 1, 0, 0},
      centreRect{-32768, -32768, 65535, 65535}, flipFlags(0), dependents(nullptr),
      savedSourceWidth(0), savedSourceHeight(0), hotSpotX(1), hotSpotY(1), angle(0), currentFrame(0),
      repeatValue(0), repeatCounter(0), resizeQuality(0), fileName(nullptr), timerArmed(0), stored(nullptr),
      swap{false, 0, 0, 0, nullptr, nullptr, nullptr}, complete(true), backwards(false),
      animationPending(false), cropDragging(false)
{
    flags &= ~(uint32_t(0x20) | KXobjectflagtraversal);
}

// Locks, open count, dependents and animation state belong to one object and start empty in the
// copy. A constructor cannot return a failure, so running out of memory clears complete, which
// Clone checks.
KXImage::KXImage(const KXImage &source)
    : KXControl(source), rep(nullptr), resampled(nullptr), lockedRep(nullptr), lockedFrame(nullptr),
      lockedImage(nullptr), lockedBitmap(nullptr), repOpenCount(0), transformed(0), transform{1, 0, 0, 1, 0, 0},
      centreRect(source.centreRect), flipFlags(source.flipFlags), dependents(nullptr),
      savedSourceWidth(0), savedSourceHeight(0), hotSpotX(source.hotSpotX), hotSpotY(source.hotSpotY),
      angle(source.angle), currentFrame(0), repeatValue(source.repeatValue), repeatCounter(0),
      resizeQuality(source.resizeQuality), fileName(nullptr), timerArmed(0), stored(nullptr),
      swap{false, 0, 0, 0, nullptr, nullptr, nullptr}, complete(true), backwards(false),
      animationPending(false), cropDragging(false)
{
    // Copies share the picture's representation, except the one an image
    // is painted through, which belongs to that image: the copy keeps what
    // was painted so far as data of its own.
    if (source.HasMutableRep()) {
        CopyPaintedPixels(source);
        return;
    }
    rep = KXImageRep::Retain(source.rep);
    if ((source.flags & KXimageflagfile) != 0 && source.fileName != nullptr) {
        size_t n = std::strlen(source.fileName);
        fileName = new (std::nothrow) char[n + 1];
        if (fileName != nullptr)
            std::memcpy(fileName, source.fileName, n + 1);
        else
            complete = false;
    }
    // The representation is shared by reference, but the stored record is duplicated because each
    // image destroys its own.
    if (source.stored != nullptr && !KXCompressedImageCopy(source.stored, &stored))
        complete = false;
}

// Turns the working bitmap into a compressed record for the new image. The result goes into
// complete, as this runs inside the copy constructor.
void KXImage::CopyPaintedPixels(const KXImage &source)
{
    KXImageFrame *frame = nullptr;
    KXCompressedImage *record = nullptr;
    // Each step runs only if the one before it succeeded. SetCompressedData takes the record over
    // even when it fails, so it is not destroyed here.
    complete = source.rep->LockBitmapFrame(0, 1.0f, &frame) &&
               KXImageCompressBitmap(frame->bitmap, (flags & KXimageflagdontdither) == 0, &record) &&
               SetCompressedData(record);
    // The frame can be held although compressing or storing failed, so the unlock depends on the
    // frame and not on complete.
    if (frame != nullptr)
        source.rep->UnlockBitmapFrame(0, frame);
    // The painted pixels already hold the picture as shown; keeping the angle or the flips copied
    // from the source would apply them a second time.
    angle = 0;
    flags &= ~KXimageflagangle;
    flipFlags = 0;
}

KXImage::~KXImage()
{
    // Magnification ends (the palette stays as it is), nested opens end,
    // and with them any animation step still queued for this image.
    EndMagnify(false);
    while (repOpenCount > 0)
        CloseRep();
    if (KXdisplay != nullptr)
        KXdisplay->CancelMessage(this, KXnameinternal);
    // Dependents are told while the representation still exists; it is released only after they
    // have had the chance to let go of this image.
    NotifyDependents(true);
    KXImageRep::Release(resampled);
    KXImageRep::Release(rep);
    delete[] fileName;
    KXCompressedImageDestroy(stored);
    FreeHeld(swap);
}

// Painting is committed first so that the copy constructor finds stored data to duplicate. The
// arguments are not used, and the caller gets null both when allocation fails and when the copy is
// incomplete.
KXControl *KXImage::Clone(bool, uint32_t, bool)
{
    CommitPainting();
    KXImage *copy = new (std::nothrow) KXImage(*this);
    if (copy != nullptr && !copy->IsComplete()) {
        delete copy;
        return nullptr;
    }
    return copy;
}

// Owns the record from the call on: it is either kept in stored or destroyed, so a caller must not
// touch it after a false result. On failure the representation, the stored record and the flags
// from before are left as they were.
bool KXImage::SetCompressedData(KXCompressedImage *record)
{
    switch (record->kind) {
    case KXcompressionrle:
    case KXcompressiongif:
    case KXcompressionjpeg:
    case KXcompressionpng:
    case KXcompressionvector:
        break;
    default:
        KXCompressedImageDestroy(record);
        return false;
    }
    // The new representation is made before anything is replaced, which is what lets a failure
    // return without undoing any state.
    KXImageRep *made = nullptr;
    bool ok;
    if (record->kind == KXcompressionrle)
        ok = KXImageRepCreateRle(record, &made);
    else if (record->kind == KXcompressionvector)
        ok = KXImageRepCreateVector(record->data, record->size, &made);
    else
        ok = KXImageRepCreateEncoded(record->data, record->size, &made);
    if (!ok) {
        KXCompressedImageDestroy(record);
        return false;
    }
    SetRep(made);
    // SetRep has taken its own reference, so the one from creation is given back.
    KXImageRep::Release(made);
    KXCompressedImageDestroy(stored);
    stored = record;
    flags &= ~(KXimageflagkindmask | KXimageflagnocolortable | KXimageflaglegacypalette);
    flags |= record->kind;
    // LoadData takes no kind bits, no colours and this flag clear to mean that no data follows. A
    // run-length record without a palette therefore has to set it, or its data would not be read
    // back.
    if (record->kind == KXcompressionrle && record->color_count == 0)
        flags |= KXimageflagnocolortable;
    return true;
}

bool KXImage::SetFileName(const char *text, bool *found)
{
    if (found != nullptr)
        *found = false;
    // The old name is freed before text is read, so text must not point at this image's own
    // fileName.
    delete[] fileName;
    fileName = nullptr;
    KXCompressedImageDestroy(stored);
    stored = nullptr;
    // With the stored record gone, its kind and palette bits must go too, or a later save would
    // announce data that is not there.
    flags &= ~(KXimageflagfile | KXimageflagkindmask | KXimageflagnocolortable | KXimageflaglegacypalette);
    if (text == nullptr) {
        SetRep(nullptr);
        return true;
    }
    size_t n = std::strlen(text);
    fileName = new (std::nothrow) char[n + 1];
    if (fileName == nullptr) {
        SetRep(nullptr);
        return false;
    }
    std::memcpy(fileName, text, n + 1);
    flags |= KXimageflagfile;
    KXImageRep *made = nullptr;
    bool resolved = KXImageRepCreateForFileName(fileName, GetStack(), &made);
    SetRep(made);
    KXImageRep::Release(made);
    if (found != nullptr)
        *found = resolved;
    // A name that resolves to no picture still counts as success: the name and the file flag stay,
    // so the reference is saved again. Only found tells the difference.
    return true;
}

// ---- the record ----------------------------------------------------------------------------

// Sets the object's colours and patterns aside for the extended block and
// puts a run-length palette (or nothing) in their place for the control
// record. False when that palette cannot be written there.
bool KXImage::SwapColorsOut()
{
    // A referenced file has no palette to lend, and encoded kinds do not use the control's
    // colours, so only a stored run-length record counts here.
    bool rle = (flags & KXimageflagfile) == 0 && stored != nullptr && stored->kind == KXcompressionrle;
    if (colorCount == 0 && patternCount == 0 && !rle)
        return true;
    uint32_t paletteCount = rle ? stored->color_count : 0;
    // The control record counts its colours in 16 bits.
    if (paletteCount > 0xFFFF) {
        fprintf(stderr, "Image: ERROR a palette of %u colours cannot be stored\n", paletteCount);
        return false;
    }
    KXColor *palette = nullptr;
    // The palette is copied before the object's fields are touched, so a failed allocation returns
    // with the colours still in place and swap inactive.
    if (paletteCount != 0) {
        if (!KXMemoryNewArray(paletteCount, &palette))
            return false;
        std::copy(stored->colors, stored->colors + paletteCount, palette);
    }
    swap = KXImageColorSwap{true, colorMask, colorCount, patternCount, colors, colorNames, patterns};
    colors = palette;
    colorNames = nullptr;
    patterns = nullptr;
    colorCount = uint16_t(paletteCount);
    patternCount = 0;
    // The mask is made from the count so that the two agree in the control record.
    colorMask = KXRecordPaletteMask(paletteCount);
    return true;
}

// Undoes SwapColorsOut and may run only while swap is active; otherwise it would delete the
// object's real colours and put nulls in their place.
void KXImage::SwapColorsBack()
{
    KXMemoryDeleteArray(colors);
    colors = swap.colors;
    colorNames = swap.colorNames;
    patterns = swap.patterns;
    colorCount = swap.colorCount;
    patternCount = swap.patternCount;
    colorMask = swap.colorMask;
    // Ownership has moved back to the object. Pointers left here would be freed again by FreeHeld
    // in the destructor.
    swap = KXImageColorSwap{false, 0, 0, 0, nullptr, nullptr, nullptr};
}

// Writes the section LoadData reads, in the same order: planes, or an optional repeat value and
// one data block, then the mask, then the natural size. A file reference writes its name and
// nothing more.
int KXImage::SaveData(KXStream *stream)
{
    if ((flags & KXimageflagfile) != 0)
        return KXStreamWriteCString(fileName, stream, 2);
    if (stored == nullptr)
        return KX_STREAM_DONE;
    // The reader takes planes exactly when a run-length record has one to
    // eight colours in the control record; otherwise a size (0 for no
    // bytes) always follows, so that every record reads back.
    int status = KX_STREAM_DONE;
    // For example, a record with planes and 4 colours writes four sized planes, while one with 16
    // colours writes a single sized block.
    bool planes = stored->kind == KXcompressionrle && stored->planes != nullptr &&
                  (flags & KXimageflagnocolortable) == 0 && stored->color_count >= 1 && stored->color_count <= 8;
    if (planes) {
        for (uint32_t i = 0; status == KX_STREAM_DONE && i < stored->color_count; i++)
            status = WriteSizedBytes(stream, stored->planes[i], stored->plane_sizes[i]);
    } else {
        if ((flags & KXimageflagrepeat) != 0)
            status = KXStreamWriteInt16(repeatValue, stream);
        if (status == KX_STREAM_DONE)
            status = WriteSizedBytes(stream, stored->data, stored->size);
    }
    // Kinds other than run-length write a mask length of 0, because the reader expects a mask
    // block after the data of every kind.
    if (status == KX_STREAM_DONE)
        status = WriteSizedBytes(stream, stored->kind == KXcompressionrle ? stored->mask : nullptr,
                                 stored->mask_size);
    if (status == KX_STREAM_DONE && (flags & KXimageflagnaturalsize) != 0) {
        // The flag alone decides whether two sizes follow, so an encoded picture that carries it
        // writes 0 by 0 to keep the fields after it aligned.
        bool rle = stored->kind == KXcompressionrle;
        status = KXStreamWriteUInt16(uint16_t(rle ? stored->width : 0), stream);
        if (status == KX_STREAM_DONE)
            status = KXStreamWriteUInt16(uint16_t(rle ? stored->height : 0), stream);
    }
    return status;
}

// The order is the tag, the control record, the picture data, the hot spot, the angle if flagged
// and the property sets. Flags, ink and colours are changed only for the writing and put back
// afterwards.
int KXImage::Save(KXStream *stream, uint32_t part, bool extended)
{
    // What was painted is part of the picture written.
    CommitPainting();
    int status = KXStreamWriteUInt8(KXrecordtagimage, stream);
    if (status != KX_STREAM_DONE)
        return status;
    if (!SwapColorsOut())
        return KX_STREAM_ERROR;
    uint32_t savedFlags = flags;
    uint8_t savedInk = ink;
    // Older files pack the blend level into the ink byte. Level 70 gives 228 - 70 = 158, or 0x9E,
    // whose low seven bits are 30, and Load gets 100 - 30 = 70 back. Level 50 becomes ink 18,
    // which lacks the high bit, so Load leaves it as ink 18.
    if (KXstackfileversion < 2700 && ink == kBlendInk)
        ink = blendLevel == 50 ? 18 : uint8_t(0x80 | (228 - blendLevel));
    if ((flags & KXimageflagfile) != 0)
        flags &= ~(KXimageflagkindmask | KXimageflagnocolortable | KXimageflaglegacypalette);
    bool rle = (flags & KXimageflagfile) == 0 && stored != nullptr && stored->kind == KXcompressionrle;
    // The control record holds only the control's rectangle, so a scaled picture must record its
    // own width and height or its run-length data would be decoded at the wrong size.
    if (rle && (stored->width != rect.width || stored->height != rect.height))
        flags |= KXimageflagnaturalsize;
    bool needExtension = resizeQuality != 0 || centreRect.x != -32768 || swap.active;
    status = KXObject::Save(stream, part, extended || needExtension);
    uint32_t written = flags;
    ink = savedInk;
    // The colours come back whether or not the control record could be written; the status is
    // looked at only afterwards.
    if (swap.active)
        SwapColorsBack();
    // The data section follows the flags as written.
    flags = written;
    if (status == KX_STREAM_DONE)
        status = SaveData(stream);
    flags = savedFlags;
    if (status == KX_STREAM_DONE)
        status = KXStreamWriteInt16(hotSpotX, stream);
    if (status == KX_STREAM_DONE)
        status = KXStreamWriteInt16(hotSpotY, stream);
    if (status == KX_STREAM_DONE && (flags & KXimageflagangle) != 0)
        status = KXStreamWriteUInt16(angle, stream);
    if (status == KX_STREAM_DONE)
        status = SaveCustomPropertySets(stream);
    return status;
}

// Writes the quality byte, then a tag with the parts and their total length, the parts themselves,
// and last the base class's block. The length is worked out beforehand because it precedes the
// data.
int KXImage::SaveExtended(KXObjectOutputStream &stream, uint32_t part)
{
    int status = stream.WriteUInt8(resizeQuality);
    uint32_t parts = 0;
    uint64_t length = 0;
    if (swap.active) {
        parts |= KXimageextcolors;
        // Two colours, one named "sky" and one unnamed, with one pattern take 4 + 12 + 2 + 4
        // bytes, plus 4 and 1 for the names with their terminators: 27. A change to what is
        // written below must be matched here, as the reader uses this length to find the end.
        length += 4 + 6 * uint64_t(swap.colorCount) + 2 + 4 * uint64_t(swap.patternCount);
        for (uint16_t i = 0; i < swap.colorCount; i++) {
            const char *name = swap.colorNames != nullptr ? swap.colorNames[i] : nullptr;
            length += (name != nullptr ? std::strlen(name) : 0) + 1;
        }
    }
    if (centreRect.x != -32768) {
        parts |= KXimageextcentre;
        length += 8;
    }
    if (length >= 0x80000000u)
        return KX_STREAM_ERROR;
    if (status == KX_STREAM_DONE)
        status = stream.WriteTag(parts, uint32_t(length));
    if (status == KX_STREAM_DONE && swap.active) {
        status = stream.WriteUInt16(swap.colorCount);
        if (status == KX_STREAM_DONE)
            status = stream.WriteUInt16(swap.colorMask);
        for (uint16_t i = 0; status == KX_STREAM_DONE && i < swap.colorCount; i++)
            status = stream.WriteColor(swap.colors[i]);
        for (uint16_t i = 0; status == KX_STREAM_DONE && i < swap.colorCount; i++) {
            // A missing name still writes its terminator, since the reader expects one string for
            // each colour.
            const char *name = swap.colorNames != nullptr ? swap.colorNames[i] : nullptr;
            status = stream.Write(name != nullptr ? name : "", (name != nullptr ? std::strlen(name) : 0) + 1);
        }
        if (status == KX_STREAM_DONE)
            status = stream.WriteUInt16(swap.patternCount);
        for (uint16_t i = 0; status == KX_STREAM_DONE && i < swap.patternCount; i++)
            status = stream.WriteUInt32(swap.patterns[i].id);
    }
    if (status == KX_STREAM_DONE && (parts & KXimageextcentre) != 0) {
        status = stream.WriteUInt16(uint16_t(centreRect.x));
        if (status == KX_STREAM_DONE)
            status = stream.WriteUInt16(uint16_t(centreRect.y));
        if (status == KX_STREAM_DONE)
            status = stream.WriteUInt16(centreRect.width);
        if (status == KX_STREAM_DONE)
            status = stream.WriteUInt16(centreRect.height);
    }
    if (status == KX_STREAM_DONE)
        status = KXObject::SaveExtended(stream, part);
    return status;
}

// length counts the bytes left in the extended block and shrinks as parts are consumed; what
// remains at the end belongs to KXObject::LoadExtended.
int KXImage::LoadExtended(KXObjectInputStream &stream, const char *version, uint32_t length)
{
    if (length == 0)
        return KX_STREAM_DONE;
    int status = stream.ReadUInt8(&resizeQuality);
    // The quality byte is taken off the length here. A block of exactly one byte holds nothing
    // else and ends the reading.
    if (status != KX_STREAM_DONE || --length == 0)
        return status;
    uint32_t parts, size, headersize;
    status = KXRecordSectionOpen(stream, length, &parts, &size, &headersize);
    if (status != KX_STREAM_DONE)
        return status;
    // Colours held from an earlier block are dropped before new arrays replace them.
    FreeHeld(swap);
    if ((parts & KXimageextcolors) != 0) {
        // The low byte of the mask marks colour slots and the high byte pattern slots: 0x0103
        // needs a count of 2 colours and 1 pattern.
        uint16_t count, mask, patterns;
        status = stream.ReadUInt16(&count);
        if (status == KX_STREAM_DONE)
            status = stream.ReadUInt16(&mask);
        if (status != KX_STREAM_DONE)
            return status;
        // The slots the mask sets must match the counts, as in the control
        // record, so that no slot lookup reads past the arrays.
        if (count != BitCount(mask & 0xFFu))
            return KX_STREAM_ERROR;
        if (count != 0 && (!KXMemoryNewArray(count, &swap.colors) || !KXMemoryNewArray(count, &swap.colorNames)))
            return KX_STREAM_ERROR;
        swap.colorCount = count;
        // The names are cleared before any is read, so that FreeHeld meets nulls and not stray
        // pointers if the stream fails halfway.
        for (uint16_t i = 0; i < count; i++)
            swap.colorNames[i] = nullptr;
        for (uint16_t i = 0; status == KX_STREAM_DONE && i < count; i++)
            status = stream.ReadColor(&swap.colors[i]);
        for (uint16_t i = 0; status == KX_STREAM_DONE && i < count; i++) {
            status = stream.ReadCString(&swap.colorNames[i]);
        }
        if (status == KX_STREAM_DONE)
            status = stream.ReadUInt16(&patterns);
        if (status != KX_STREAM_DONE)
            return status;
        if (patterns != BitCount(uint32_t(mask) >> 8))
            return KX_STREAM_ERROR;
        if (patterns != 0 && !KXMemoryNewArray(patterns, &swap.patterns))
            return KX_STREAM_ERROR;
        swap.patternCount = patterns;
        for (uint16_t i = 0; status == KX_STREAM_DONE && i < patterns; i++) {
            swap.patterns[i] = KXObjectPattern{0, nullptr};
            status = stream.ReadUInt32(&swap.patterns[i].id);
        }
        if (status != KX_STREAM_DONE)
            return status;
        swap.colorMask = mask;
        // Set only once everything has been read. Arrays from a failed read are then freed with
        // the image but never adopted as its colours.
        swap.active = true;
    }
    if ((parts & KXimageextcentre) != 0) {
        uint16_t x, y;
        status = stream.ReadUInt16(&x);
        if (status == KX_STREAM_DONE)
            status = stream.ReadUInt16(&y);
        if (status == KX_STREAM_DONE)
            status = stream.ReadUInt16(&centreRect.width);
        if (status == KX_STREAM_DONE)
            status = stream.ReadUInt16(&centreRect.height);
        if (status != KX_STREAM_DONE)
            return status;
        // The coordinates travel as unsigned 16-bit values and regain their sign here: -5 is
        // stored as 65531.
        centreRect.x = int16_t(x);
        centreRect.y = int16_t(y);
    }
    status = stream.SkipToRecordEnd(size);
    if (status != KX_STREAM_DONE)
        return status;
    // With 50 bytes left after the quality byte, a header of 5 and a section of 30, the base class
    // gets 15.
    return KXObject::LoadExtended(stream, version, length - headersize - size);
}

// Needs the flags, rectangle and colours that KXObject::Load has just read; at this point colors
// is the picture's palette, not the object's own colours.
int KXImage::LoadData(KXStream *stream, const char *version)
{
    if ((flags & KXimageflagfile) != 0) {
        char *read = nullptr;
        int status = KXStreamReadCString(&read, stream, 2);
        if (status != KX_STREAM_DONE)
            return status;
        bool ok = SetFileName(read);
        KXMemoryDeallocate(read);
        // An empty name still stands for a file reference.
        flags |= KXimageflagfile;
        return ok ? KX_STREAM_DONE : KX_STREAM_ERROR;
    }
    if (colorCount == 0 && (flags & (KXimageflagkindmask | KXimageflagnocolortable)) == 0)
        return KX_STREAM_DONE;
    KXCompressedImage *record;
    if (!KXCompressedImageCreate(flags & KXimageflagkindmask, &record))
        return KX_STREAM_ERROR;
    int status = KX_STREAM_DONE;
    // Has to match the choice SaveData makes. If one side took planes and the other a single
    // block, every later field would be read from the wrong place.
    bool planes = colorCount >= 1 && colorCount <= 8 &&
                  (flags & (KXimageflagkindmask | KXimageflagnocolortable)) == 0;
    uint16_t tableCount = colorCount;
    if (planes) {
        void *list, *sizes;
        if (!KXMemoryNew(sizeof(uint8_t *) * colorCount, &list) ||
            !KXMemoryNew(sizeof(uint32_t) * colorCount, &sizes)) {
            KXCompressedImageDestroy(record);
            return KX_STREAM_ERROR;
        }
        record->planes = static_cast<uint8_t **>(list);
        record->plane_sizes = static_cast<uint32_t *>(sizes);
        record->color_count = colorCount;
        for (uint16_t i = 0; status == KX_STREAM_DONE && i < colorCount; i++)
            status = ReadSizedBytes(stream, &record->planes[i], &record->plane_sizes[i]);
    } else {
        // Without a stored repeat value the animation runs without end, which a negative count
        // means.
        repeatValue = -1;
        if ((flags & KXimageflagrepeat) != 0)
            status = KXStreamReadInt16(&repeatValue, stream);
        if (status == KX_STREAM_DONE)
            status = ReadSizedBytes(stream, &record->data, &record->size);
        if (status == KX_STREAM_DONE && std::strncmp(version, "1.4", 3) == 0) {
            bool black = false;
            for (uint16_t i = 0; i < colorCount; i++)
                black = black || (colors[i].red == 0 && colors[i].green == 0 && colors[i].blue == 0);
            // Only palettes of exactly 16 or 256 colours that contain no black get the legacy
            // flag.
            if ((colorCount == 16 || colorCount == 256) && !black)
                flags |= KXimageflaglegacypalette;
            // Such files count one more palette entry, of pixel 0.
            tableCount = uint16_t(colorCount + 1);
        }
    }
    // Only run-length data needs the control's colours as its palette. They are copied, because
    // AdoptHeldColors releases the originals later.
    if (status == KX_STREAM_DONE && record->kind == KXcompressionrle && colorCount != 0 &&
        (flags & KXimageflagnocolortable) == 0) {
        void *table;
        if (!KXMemoryNew(sizeof(KXColor) * tableCount, &table)) {
            status = KX_STREAM_ERROR;
        } else {
            record->colors = static_cast<KXColor *>(table);
            std::copy(colors, colors + colorCount, record->colors);
            if (!planes)
                record->color_count = tableCount;
        }
    }
    if (status == KX_STREAM_DONE)
        status = ReadSizedBytes(stream, &record->mask, &record->mask_size);
    // The control's size is the default; the stored natural size replaces it when flagged, as for
    // a 64 by 48 picture shown at 128 by 96.
    record->width = rect.width;
    record->height = rect.height;
    if (status == KX_STREAM_DONE && (flags & KXimageflagnaturalsize) != 0) {
        uint16_t width = 0, height = 0;
        status = KXStreamReadUInt16(&width, stream);
        if (status == KX_STREAM_DONE)
            status = KXStreamReadUInt16(&height, stream);
        record->width = width;
        record->height = height;
    }
    // The record still belongs to this function here. Once SetCompressedData has been called it
    // must not be destroyed here.
    if (status != KX_STREAM_DONE) {
        KXCompressedImageDestroy(record);
        return status;
    }
    // SetCompressedData clears these two bits and cannot recover the legacy one from the record,
    // so the values read from the stream are kept and put back.
    uint32_t keep = flags & (KXimageflagnocolortable | KXimageflaglegacypalette);
    // A kind the engine does not know, or data it cannot read, leaves the
    // image without a picture; its flags then announce no data either, so
    // that what is written of it reads back.
    if (SetCompressedData(record))
        flags |= keep;
    else
        flags &= ~(KXimageflagkindmask | KXimageflagnocolortable | KXimageflaglegacypalette);
    return KX_STREAM_DONE;
}

// The object's colours become those held aside in the extended block, or
// none.
void KXImage::AdoptHeldColors()
{
    // Frees the palette the control record brought in, so this may run only after LoadData has
    // copied it.
    KXRecordColorsRelease(this);
    if (!swap.active)
        return;
    colors = swap.colors;
    colorNames = swap.colorNames;
    patterns = swap.patterns;
    colorCount = swap.colorCount;
    patternCount = swap.patternCount;
    colorMask = swap.colorMask;
    // The arrays now belong to the object; the swap forgets them so that they are not freed twice.
    swap = KXImageColorSwap{false, 0, 0, 0, nullptr, nullptr, nullptr};
}

int KXImage::Load(KXStream *stream, const char *version)
{
    // A record without an extended block says nothing about quality, so the default is set before
    // the base load, which may overwrite it.
    resizeQuality = 0;
    int status = KXObject::Load(stream, version);
    if (status != KX_STREAM_DONE)
        return status;
    if ((ink & 0x80) != 0 && KXVersionCompare(version, "2.7") < 0) {
        blendLevel = uint8_t(100 - (ink & 0x7F));
        ink = kBlendInk;
    }
    status = LoadData(stream, version);
    if (status == KX_STREAM_DONE)
        status = KXStreamReadInt16(&hotSpotX, stream);
    if (status == KX_STREAM_DONE)
        status = KXStreamReadInt16(&hotSpotY, stream);
    if (status == KX_STREAM_DONE && (flags & KXimageflagangle) != 0)
        status = KXStreamReadUInt16(&angle, stream);
    if (status != KX_STREAM_DONE)
        return status;
    // LoadExtended left the object's own colours in swap. They take over only now that the picture
    // data no longer needs the palette in colors.
    AdoptHeldColors();
    return LoadCustomPropertySets(stream);
}
