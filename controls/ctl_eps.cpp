/*
 * Keeps an EPS control's PostScript, prolog, scales, extents, page table and preview image, and
 * copies, saves and loads them. The control owns its buffers and its preview, so copying
 * duplicates each one and the destructor releases them. Save and Load walk the same sequence of
 * fields, some of them present only under a flag or a newer stream version, so a change to one
 * needs the same change in the other. Loaded blocks go through AdoptBlock, which turns stream
 * memory into the new[] memory the rest of the class expects. Stream failures travel back as a
 * status, copying failures through the complete flag.
 */
#include "controls/ctl_eps.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_number.h"
#include "foundation/fnd_stream.h"
#include "objects/obj_record.h"
#include "objects/obj_stack.h"

#include <cmath>
#include <cstring>
#include <new>

double KXepsfactorx = 0.75;
double KXepsfactory = 0.75;

namespace {

// A new[] copy of n bytes and a NUL; null for null.
char *CopyBytes(const char *text, size_t n, bool *ok)
{
    // A null text is not a failure: ok stays as it was, so callers can tell an absent text from a
    // failed allocation.
    if (text == nullptr)
        return nullptr;
    char *copy = new (std::nothrow) char[n + 1];
    if (copy == nullptr) {
        *ok = false;
        return nullptr;
    }
    std::memcpy(copy, text, n);
    // The text may contain NUL bytes itself, so its length is kept apart; the final NUL serves
    // readers such as strlen on the prolog.
    copy[n] = '\0';
    return copy;
}

// Takes a block read from a stream into a new[] buffer.
int AdoptBlock(char *read, uint32_t length, char **into)
{
    bool ok = true;
    char *copy = CopyBytes(read, length, &ok);
    // The stream's block has its own deallocator while the destructor uses delete[], so the bytes
    // are copied and the block is released here whether or not the copy succeeded.
    KXMemoryDeallocate(read);
    if (!ok)
        return KX_STREAM_ERROR;
    // The old buffer goes only once the copy exists; on failure the member still points to its
    // earlier text.
    delete[] *into;
    *into = copy;
    return KX_STREAM_DONE;
}

}  // namespace

KXEPS::KXEPS()
    : size(0), postScript(nullptr), prolog(nullptr), xScale(0.5), yScale(0.5), angle(0), xOffset(0), yOffset(0),
      xExtent(612), yExtent(792), currentPage(1), pageCount(0), pageOffsets(nullptr), previewImage(nullptr),
      complete(true)
{
    flags |= KXepsflagretainpostscript;
    FitRectToScale();
}

KXEPS::KXEPS(const KXEPS &source)
    : KXControl(source), size(source.size), postScript(nullptr), prolog(nullptr), xScale(source.xScale),
      yScale(source.yScale), angle(source.angle), xOffset(source.xOffset), yOffset(source.yOffset),
      xExtent(source.xExtent), yExtent(source.yExtent), currentPage(source.currentPage),
      pageCount(source.pageCount), pageOffsets(nullptr), previewImage(nullptr), complete(true)
{
    // The owned pointers start out null and are filled one by one. A failed allocation clears
    // complete and leaves its pointer null, so a partial copy can still be destroyed.
    postScript = CopyBytes(source.postScript, source.size, &complete);
    prolog = source.prolog != nullptr ? CopyBytes(source.prolog, std::strlen(source.prolog), &complete) : nullptr;
    if (source.pageOffsets != nullptr && pageCount != 0) {
        pageOffsets = new (std::nothrow) uint32_t[pageCount];
        if (pageOffsets != nullptr)
            std::memcpy(pageOffsets, source.pageOffsets, sizeof(uint32_t) * pageCount);
        else
            complete = false;
    }
    if (source.previewImage != nullptr) {
        previewImage = source.previewImage->Clone(false, 0, false);
        if (previewImage == nullptr)
            complete = false;
        else
            previewImage->owner = this;
    }
}

KXEPS::~KXEPS()
{
    delete[] postScript;
    delete[] prolog;
    delete[] pageOffsets;
    delete previewImage;
}

KXControl *KXEPS::Clone(bool, uint32_t, bool)
{
    KXEPS *copy = new (std::nothrow) KXEPS(*this);
    // A constructor cannot return a failure, so the flag is checked here and a partial copy is
    // deleted; the caller gets a whole control or null. The arguments are ignored.
    if (copy != nullptr && !copy->IsComplete()) {
        delete copy;
        return nullptr;
    }
    return copy;
}

int KXEPS::Save(KXStream *stream, uint32_t part, bool extended)
{
    // The tag comes before the object's record and Load does not read it: the caller must have
    // consumed it. From here on the first failing write stops all later ones, and its status is
    // returned.
    int status = KXStreamWriteUInt8(KXrecordtageps, stream);
    if (status == KX_STREAM_DONE)
        status = KXObject::Save(stream, part, extended);
    // Without PostScript the length written is 0, whatever size says, so the length always matches
    // the bytes that follow.
    if (status == KX_STREAM_DONE)
        status = KXStreamWriteUInt32(postScript != nullptr ? size : 0, stream);
    if (status == KX_STREAM_DONE && postScript != nullptr && size != 0)
        status = KXStreamWrite(postScript, 1, size, stream);
    if (status == KX_STREAM_DONE)
        status = KXStreamWriteCString(prolog, stream, 2);
    // Scales are stored as integers in units of 1/65535: a scale of 1.0 is written as 65535, and
    // Load divides by the same number.
    if (status == KX_STREAM_DONE)
        status = KXStreamWriteInt32(KXFractionToLong(xScale, 65535.0), stream);
    // Written only when the axes scale independently; otherwise Load gives both axes the one
    // stored value.
    if (status == KX_STREAM_DONE && (flags & KXepsflagscaleindependently) != 0)
        status = KXStreamWriteInt32(KXFractionToLong(yScale, 65535.0), stream);
    for (int16_t value : {angle, xOffset, yOffset})
        if (status == KX_STREAM_DONE)
            status = KXStreamWriteInt16(value, stream);
    for (uint16_t value : {xExtent, yExtent})
        if (status == KX_STREAM_DONE)
            status = KXStreamWriteUInt16(value, stream);
    if (status == KX_STREAM_DONE && (flags & KXepsflagretainimage) != 0 && previewImage != nullptr)
        status = previewImage->Save(stream, 0, false);
    if (status == KX_STREAM_DONE)
        status = KXStreamWriteUInt16(currentPage, stream);
    if (status == KX_STREAM_DONE)
        status = KXStreamWriteUInt16(pageCount, stream);
    for (uint16_t i = 0; status == KX_STREAM_DONE && i < pageCount; i++)
        status = KXStreamWriteUInt32(pageOffsets[i], stream);
    if (status == KX_STREAM_DONE)
        status = SaveCustomPropertySets(stream);
    return status;
}

// The retained image is written as a whole record, tag first; records
// written without the tag are read too. An image record's id starting with
// the byte 14 would be taken for the tag, so such ids are not expected.
int KXEPS::LoadPreviewImage(KXStream *stream, const char *version)
{
    uint8_t first;
    int status = KXStreamReadUInt8(&first, stream);
    if (status != KX_STREAM_DONE)
        return status;
    if (first != KXrecordtagimage) {
        // The byte already belongs to an untagged record, so it is put back and the image's Load
        // starts at the record's first byte.
        status = KXStreamUngetByte(first, stream);
        if (status != KX_STREAM_DONE)
            return status;
    }
    KXControl *image = KXControlCreateForTag(KXrecordtagimage);
    if (image == nullptr)
        return KX_STREAM_ERROR;
    image->owner = this;
    status = image->Load(stream, version);
    if (status != KX_STREAM_DONE) {
        delete image;
        return status;
    }
    // The earlier preview is replaced only after the new one has loaded completely; a failed load
    // deletes the new image and keeps the old.
    delete previewImage;
    previewImage = image;
    return KX_STREAM_DONE;
}

int KXEPS::Load(KXStream *stream, const char *version)
{
    int status = KXObject::Load(stream, version);
    if (status != KX_STREAM_DONE)
        return status;
    // The size is only a claim: the reader refuses it before allocating
    // when the stream cannot deliver that many bytes.
    char *read = nullptr;
    uint32_t length = 0;
    // The length field is 4 bytes wide, matching the 32-bit size in Save; the prolog below uses a
    // 2-byte one.
    status = KXStreamReadString(&read, &length, stream, 4, false, false);
    if (status == KX_STREAM_DONE)
        status = AdoptBlock(read, length, &postScript);
    if (status != KX_STREAM_DONE)
        return status;
    // Taken from the buffer that was actually stored, so size is 0 whenever there is no
    // PostScript.
    size = postScript != nullptr ? length : 0;
    status = KXStreamReadString(&read, &length, stream, 2, true, true);
    if (status == KX_STREAM_DONE)
        status = AdoptBlock(read, length, &prolog);
    int32_t fixed = 0;
    if (status == KX_STREAM_DONE)
        status = KXStreamReadInt32(&fixed, stream);
    if (status != KX_STREAM_DONE)
        return status;
    // Both axes take the first value, for example 65535 becomes 1.0; the second is read only under
    // the flag, as Save writes it.
    xScale = yScale = fixed / 65535.0;
    if ((flags & KXepsflagscaleindependently) != 0) {
        status = KXStreamReadInt32(&fixed, stream);
        if (status != KX_STREAM_DONE)
            return status;
        yScale = fixed / 65535.0;
    }
    for (int16_t *value : {&angle, &xOffset, &yOffset})
        if (status == KX_STREAM_DONE)
            status = KXStreamReadInt16(value, stream);
    for (uint16_t *value : {&xExtent, &yExtent})
        if (status == KX_STREAM_DONE)
            status = KXStreamReadUInt16(value, stream);
    if (status == KX_STREAM_DONE && (flags & KXepsflagretainimage) != 0)
        status = LoadPreviewImage(stream, version);
    // For version 1.3 and older no page fields are read, and the control keeps the page values it
    // had, in a new control page 1 and no offsets.
    if (status == KX_STREAM_DONE && KXVersionCompare(version, "1.3") > 0) {
        uint16_t count = 0;
        status = KXStreamReadUInt16(&currentPage, stream);
        if (status == KX_STREAM_DONE)
            status = KXStreamReadUInt16(&count, stream);
        if (status != KX_STREAM_DONE)
            return status;
        // Table and count are cleared together, so a failure below leaves an empty table rather
        // than a count without offsets.
        delete[] pageOffsets;
        pageOffsets = nullptr;
        pageCount = 0;
        if (count != 0) {
            uint32_t *offsets = new (std::nothrow) uint32_t[count];
            if (offsets == nullptr)
                return KX_STREAM_ERROR;
            for (uint16_t i = 0; status == KX_STREAM_DONE && i < count; i++)
                status = KXStreamReadUInt32(&offsets[i], stream);
            if (status != KX_STREAM_DONE) {
                delete[] offsets;
                return status;
            }
            // The table is attached with its count only after every offset was read, since Save
            // indexes it up to pageCount.
            pageOffsets = offsets;
            pageCount = count;
        }
    }
    // Custom property sets close the record, as in Save, and are read only if everything before
    // them succeeded.
    if (status == KX_STREAM_DONE)
        status = LoadCustomPropertySets(stream);
    return status;
}
