/*
 * Builds, copies and frees a graphic control, and writes and reads its record in a stack file.
 * Save writes the object's own record first, then the fields of the current style, the dashes, the
 * label and the custom properties; Load reads them back in that same order through LoadShape,
 * LoadPoints and LoadDashes. Values that differ from their defaults, such as the miter limit,
 * gradients and margins, go into a separate extension block, where ExtensionParts yields the mask
 * that both its writer and its size depend on. The arrays, label, gradients and editor belong to
 * the object, and a copy that ran out of memory is marked through complete, which Clone checks.
 */
#include "controls/ctl_graphic.h"

#include "controls/ctl_graphiceditor.h"
#include "foundation/fnd_objectstream.h"
#include "foundation/fnd_stream.h"
#include "objects/obj_record.h"
#include "objects/obj_stack.h"

#include <cstring>
#include <new>

namespace {

// A new[] copy of count items; null for none. *ok is cleared when memory
// runs out.
template <typename T> T *CopyArray(const T *source, uint32_t count, bool *ok)
{
    // *ok is cleared on failure but not set on success, so one flag can gather the result of
    // several copies in a row. An empty source is no failure.
    if (source == nullptr || count == 0)
        return nullptr;
    T *copy = new (std::nothrow) T[count];
    if (copy == nullptr) {
        *ok = false;
        return nullptr;
    }
    // A bytewise copy, so T must be a plain type without ownership of its own, as the dash bytes
    // and points are.
    std::memcpy(copy, source, sizeof(T) * count);
    return copy;
}

// Bytes of the extension block's parts for the mask.
uint32_t MeasureParts(uint32_t parts, const KXGradientFill *fill, const KXGradientFill *stroke)
{
    // Must agree byte for byte with what SaveExtended writes, because this size goes into the tag
    // ahead of the data. A miter limit and margins without gradients give 4 + 8 = 12.
    uint32_t size = 0;
    if ((parts & KXgraphicextmiter) != 0)
        size += 4;
    if ((parts & KXgraphicextfill) != 0)
        size += KXGradientFillMeasure(fill);
    if ((parts & KXgraphicextstroke) != 0)
        size += KXGradientFillMeasure(stroke);
    if ((parts & KXgraphicextmargins) != 0)
        size += 8;
    return size;
}

}  // namespace

// The pointers start null and their counts at zero, so a new graphic can be destroyed or loaded
// into at once. The miter limit of 10 is the value ExtensionParts takes as default; change both
// together, or files without that part would load with another limit.
KXGraphic::KXGraphic()
    : lineSize(1), angle(0), startAngle(0), arcAngle(360), roundRadius(15), arrowSize(3), polySides(4),
      dashCount(0), outlineCount(0), pointCount(0), markerCount(0), markerLineSize(1), dashes(nullptr),
      outline(nullptr), points(nullptr), markerPoints(nullptr), relativePoints(nullptr), frame{0, 0, 0, 0},
      label(nullptr), labelLength(0), fillGradient(nullptr), strokeGradient(nullptr), editor(nullptr),
      miterLimit(10.0f), complete(true)
{
    // Works on the flags the base constructor has already set: bits named in neither line keep
    // their base value.
    flags |= KXgraphicflagroundcaps | KXgraphicflagcentered | KXgraphicflagantialiased | KXgraphicflagfillrulenone;
    flags &= ~(uint32_t(0x20) | KXgraphicflagfilled | KXobjectflagtraversal | 0x20000000u);
}

// The pointers start null and are filled in the body, so a failed allocation leaves null and not
// the source's pointer, which both destructors would then free. The editor, outline and
// relativePoints are not carried over; outlineCount is therefore 0 and not the source's count.
KXGraphic::KXGraphic(const KXGraphic &source)
    : KXControl(source), lineSize(source.lineSize), angle(source.angle), startAngle(source.startAngle),
      arcAngle(source.arcAngle), roundRadius(source.roundRadius), arrowSize(source.arrowSize),
      polySides(source.polySides), dashCount(source.dashCount), outlineCount(0), pointCount(source.pointCount),
      markerCount(source.markerCount), markerLineSize(source.markerLineSize), dashes(nullptr), outline(nullptr),
      points(nullptr), markerPoints(nullptr), relativePoints(nullptr), frame(source.frame), label(nullptr),
      labelLength(source.labelLength), fillGradient(nullptr), strokeGradient(nullptr), editor(nullptr),
      miterLimit(source.miterLimit), complete(true)
{
    dashes = CopyArray(source.dashes, source.dashCount, &complete);
    points = CopyArray(source.points, source.pointCount, &complete);
    markerPoints = CopyArray(source.markerPoints, source.markerCount, &complete);
    if (source.label != nullptr) {
        // Two zero bytes follow the text and labelLength counts neither, hence the + 2.
        label = new (std::nothrow) char[labelLength + 2];
        if (label != nullptr) {
            std::memcpy(label, source.label, labelLength);
            label[labelLength] = label[labelLength + 1] = '\0';
        } else {
            complete = false;
        }
    }
    // The gradient copies report with the opposite sense of complete, so they need a flag of their
    // own.
    bool failed = false;
    fillGradient = KXGradientFillCopy(source.fillGradient, &failed);
    strokeGradient = KXGradientFillCopy(source.strokeGradient, &failed);
    if (failed)
        complete = false;
}

KXGraphic::~KXGraphic()
{
    // Also runs on a copy that Clone gives up half built, so each pointer here must be either null
    // or owned by this object alone.
    delete editor;
    delete[] dashes;
    delete[] outline;
    delete[] points;
    delete[] markerPoints;
    delete[] relativePoints;
    delete[] label;
    KXGradientFillFree(fillGradient);
    KXGradientFillFree(strokeGradient);
}

KXControl *KXGraphic::Clone(bool, uint32_t, bool)
{
    // The copy constructor cannot return an error, so the result is checked through IsComplete.
    // The caller gets either a whole copy or null; the three arguments have no effect here.
    KXGraphic *copy = new (std::nothrow) KXGraphic(*this);
    if (copy != nullptr && !copy->IsComplete()) {
        delete copy;
        return nullptr;
    }
    return copy;
}

// ---- the record ----------------------------------------------------------------------------

uint32_t KXGraphic::ExtensionParts() const
{
    // Zero means that everything has its default and this class needs no extension block. A miter
    // limit of 4 with default margins and no gradients gives just KXgraphicextmiter.
    uint32_t parts = 0;
    if (miterLimit != 10.0f)
        parts |= KXgraphicextmiter;
    if (fillGradient != nullptr)
        parts |= KXgraphicextfill;
    if (strokeGradient != nullptr)
        parts |= KXgraphicextstroke;
    if (!MarginsAreDefault())
        parts |= KXgraphicextmargins;
    return parts;
}

int KXGraphic::SavePoints(KXStream *stream, const KXPoint *list, uint16_t count, bool offset)
{
    // The count comes first, then x and y as 16 bits each: three points take 2 + 3 * 4 = 14 bytes.
    // An empty list still writes its count, which LoadPoints expects.
    int status = KXStreamWriteUInt16(count, stream);
    for (uint16_t i = 0; status == KX_STREAM_DONE && i < count; i++) {
        // Moved in a copy, so saving leaves the graphic's own points alone. With offset set and a
        // save origin of 100,50, the point 10,20 is stored as 110,70.
        KXPoint p = list[i];
        // Break points keep their mark; others move with the rectangle.
        if (offset && p.x != KXgraphicbreak) {
            p.x = int16_t(p.x + KXsaveorigin.x);
            p.y = int16_t(p.y + KXsaveorigin.y);
        }
        status = KXStreamWriteInt16(p.x, stream);
        if (status == KX_STREAM_DONE)
            status = KXStreamWriteInt16(p.y, stream);
    }
    return status;
}

int KXGraphic::Save(KXStream *stream, uint32_t part, bool extended)
{
    int status = KXStreamWriteUInt8(KXrecordtaggraphic, stream);
    if (status != KX_STREAM_DONE)
        return status;
    // Load reads a label only when this flag is set, so the flag is brought in line with the
    // pointer before the flags are saved.
    SetFlag(KXgraphicflaglabel, label != nullptr);
    // The antialias flag is masked only while the base writes the record for an older file format.
    // The flags are put back before status is looked at, so a failed write does not lose the
    // setting either.
    uint32_t saved = flags;
    if (KXstackfileversion < 2700)
        flags &= ~KXgraphicflagantialiased;
    // A value outside the defaults asks for the extended form even when the caller did not, as the
    // plain record has no place for it.
    status = KXObject::Save(stream, part, extended || ExtensionParts() != 0);
    flags = saved;
    if (status == KX_STREAM_DONE)
        status = KXStreamWriteUInt16(angle, stream);
    if (status == KX_STREAM_DONE)
        status = KXStreamWriteUInt16(lineSize, stream);
    if (status != KX_STREAM_DONE)
        return status;
    // LoadShape branches on the same style, so a field added, removed or moved in a case here must
    // change there too. Other styles have no fields of their own.
    switch (GetStyle()) {
    case KXgraphicstyleroundrect:
        status = KXStreamWriteUInt16(roundRadius, stream);
        break;
    case KXgraphicstylepolygon:
        // The marker's line size and points come ahead of the polygon's own points. Marker points
        // are written without the save origin, unlike the points below.
        status = KXStreamWriteUInt16(markerLineSize, stream);
        if (status == KX_STREAM_DONE)
            status = SavePoints(stream, markerPoints, markerCount, false);
        [[fallthrough]];  // then the fields of a curve
    case KXgraphicstylecurve:
    case KXgraphicstyleline:
        if (status == KX_STREAM_DONE)
            status = KXStreamWriteUInt16(arrowSize, stream);
        if (status == KX_STREAM_DONE)
            status = SavePoints(stream, points, pointCount, true);
        break;
    case KXgraphicstyleoval:
        status = KXStreamWriteUInt16(startAngle, stream);
        if (status == KX_STREAM_DONE)
            status = KXStreamWriteUInt16(arcAngle, stream);
        break;
    case KXgraphicstyleregular:
        status = KXStreamWriteUInt16(polySides, stream);
        break;
    default:
        break;
    }
    // The flag, not the count, decides whether the section is there: a flagged graphic without
    // dashes writes a count of 0, which LoadDashes accepts.
    if (status == KX_STREAM_DONE && (flags & KXgraphicflagdashes) != 0) {
        status = KXStreamWriteUInt16(dashCount, stream);
        if (status == KX_STREAM_DONE && dashCount != 0)
            status = KXStreamWrite(dashes, 1, dashCount, stream);
    }
    if (status == KX_STREAM_DONE && label != nullptr)
        status = SaveText(stream, label, labelLength);
    if (status == KX_STREAM_DONE)
        status = SaveCustomPropertySets(stream);
    return status;
}

int KXGraphic::SaveExtended(KXObjectOutputStream &stream, uint32_t part)
{
    // The parts follow the tag in a fixed order: miter limit, fill, stroke, margins. LoadExtended
    // relies on it, since the mask tells only which parts are present.
    uint32_t parts = ExtensionParts();
    int status = stream.WriteTag(parts, MeasureParts(parts, fillGradient, strokeGradient));
    if (status == KX_STREAM_DONE && (parts & KXgraphicextmiter) != 0)
        status = stream.WriteFloat32(miterLimit);
    if (status == KX_STREAM_DONE && (parts & KXgraphicextfill) != 0)
        status = KXGradientFillSave(fillGradient, stream);
    if (status == KX_STREAM_DONE && (parts & KXgraphicextstroke) != 0)
        status = KXGradientFillSave(strokeGradient, stream);
    if (status == KX_STREAM_DONE && (parts & KXgraphicextmargins) != 0) {
        // The cast keeps the 16 bits, so a margin of -1 is written as 65535 and ReadInt16 gives -1
        // again.
        for (int16_t margin : {leftMargin, topMargin, rightMargin, bottomMargin})
            if (status == KX_STREAM_DONE)
                status = stream.WriteUInt16(uint16_t(margin));
    }
    if (status == KX_STREAM_DONE)
        status = KXObject::SaveExtended(stream, part);
    return status;
}

int KXGraphic::LoadExtended(KXObjectInputStream &stream, const char *version, uint32_t length)
{
    if (length == 0)
        return KX_STREAM_DONE;
    uint32_t parts, size, headersize;
    int status = KXRecordSectionOpen(stream, length, &parts, &size, &headersize);
    if (status != KX_STREAM_DONE)
        return status;
    // Counts the bytes of the parts read here, to work out how much of length is left for the base
    // class.
    uint32_t used = 0;
    if ((parts & KXgraphicextmiter) != 0) {
        float limit;
        status = stream.ReadFloat32(&limit);
        if (status != KX_STREAM_DONE)
            return status;
        miterLimit = limit;
        used += 4;
    }
    for (uint32_t bit : {uint32_t(KXgraphicextfill), uint32_t(KXgraphicextstroke)}) {
        if ((parts & bit) == 0)
            continue;
        KXGradientFill *&slot = bit == KXgraphicextfill ? fillGradient : strokeGradient;
        // The slot is cleared right after the free, so that if no new gradient can be made the
        // destructor does not free the old one twice.
        KXGradientFillFree(slot);
        slot = nullptr;
        if (!KXGradientFillEnsure(&slot, rect.x, rect.y, rect.width, rect.height))
            return KX_STREAM_ERROR;
        status = KXGradientFillLoad(slot, stream);
        if (status != KX_STREAM_DONE)
            return status;
        used += KXGradientFillMeasure(slot);
    }
    if ((parts & KXgraphicextmargins) != 0) {
        for (int16_t *margin : {&leftMargin, &topMargin, &rightMargin, &bottomMargin})
            if (status == KX_STREAM_DONE)
                status = stream.ReadInt16(margin);
        if (status != KX_STREAM_DONE)
            return status;
        used += 8;
    }
    // When the section states its size, the stream moves to its end and that size replaces the
    // sum, so data after the parts read here is stepped over. With length 40, headersize 8 and
    // size 20, the base class gets 12.
    if (size != 0) {
        status = stream.SkipToRecordEnd(size);
        if (status != KX_STREAM_DONE)
            return status;
        used = size;
    }
    // Added in 64 bits so that the sum cannot wrap. Without this check the unsigned subtraction
    // below could turn a short record into a huge remaining length.
    if (uint64_t(used) + headersize > length)
        return KX_STREAM_ERROR;
    return KXObject::LoadExtended(stream, version, length - headersize - used);
}

int KXGraphic::LoadPoints(KXStream *stream, KXPoint **list, uint16_t *count)
{
    uint16_t n;
    int status = KXStreamReadUInt16(&n, stream);
    if (status != KX_STREAM_DONE)
        return status;
    // The old list goes before the new one is read, and pointer and count are set together only
    // after the last point. A failed read thus leaves an empty list, not a count without points.
    delete[] *list;
    *list = nullptr;
    *count = 0;
    if (n == 0)
        return KX_STREAM_DONE;
    // The count is only a claim: the points are read one by one, so a cut
    // record fails before a large block is filled from nothing.
    KXPoint *read = new (std::nothrow) KXPoint[n];
    if (read == nullptr)
        return KX_STREAM_ERROR;
    for (uint16_t i = 0; status == KX_STREAM_DONE && i < n; i++) {
        status = KXStreamReadInt16(&read[i].x, stream);
        if (status == KX_STREAM_DONE)
            status = KXStreamReadInt16(&read[i].y, stream);
    }
    if (status != KX_STREAM_DONE) {
        delete[] read;
        return status;
    }
    *list = read;
    *count = n;
    return KX_STREAM_DONE;
}

int KXGraphic::LoadShape(KXStream *stream, const char *version)
{
    int status = KX_STREAM_DONE;
    switch (GetStyle()) {
    case KXgraphicstyleroundrect:
        return KXStreamReadUInt16(&roundRadius, stream);
    case KXgraphicstylepolygon:
        status = KXStreamReadUInt16(&markerLineSize, stream);
        if (status == KX_STREAM_DONE)
            status = LoadPoints(stream, &markerPoints, &markerCount);
        [[fallthrough]];  // then the fields of a curve
    case KXgraphicstylecurve:
    case KXgraphicstyleline:
        if (status == KX_STREAM_DONE)
            status = KXStreamReadUInt16(&arrowSize, stream);
        if (status == KX_STREAM_DONE)
            status = LoadPoints(stream, &points, &pointCount);
        // The stored arrow size is replaced by 3 for files up to "1.4", but it still has to be
        // read, because the points come after it.
        if (status == KX_STREAM_DONE && KXVersionCompare(version, "1.4") <= 0)
            arrowSize = 3;
        return status;
    case KXgraphicstyleoval:
        status = KXStreamReadUInt16(&startAngle, stream);
        if (status == KX_STREAM_DONE)
            status = KXStreamReadUInt16(&arcAngle, stream);
        return status;
    case KXgraphicstyleregular:
        status = KXStreamReadUInt16(&polySides, stream);
        // A polygon needs three sides.
        if (status == KX_STREAM_DONE && polySides < 3)
            polySides = 3;
        return status;
    default:
        return KX_STREAM_DONE;
    }
}

int KXGraphic::LoadDashes(KXStream *stream)
{
    uint16_t n;
    int status = KXStreamReadUInt16(&n, stream);
    if (status != KX_STREAM_DONE)
        return status;
    delete[] dashes;
    dashes = nullptr;
    dashCount = 0;
    if (n == 0)
        return KX_STREAM_DONE;
    // Set here because the oldest files can carry this section without the flag; Save would
    // otherwise leave the dashes out.
    flags |= KXgraphicflagdashes;
    uint8_t *read = new (std::nothrow) uint8_t[n];
    if (read == nullptr)
        return KX_STREAM_ERROR;
    status = KXStreamReadExact(read, n, stream);
    if (status != KX_STREAM_DONE) {
        delete[] read;
        return status;
    }
    bool allZero = true;
    for (uint16_t i = 0; i < n; i++)
        allZero = allZero && read[i] == 0;
    // A pattern of zeros only, such as 0,0, is read to move the stream past it but not kept:
    // dashes stays null and dashCount 0.
    if (allZero) {
        delete[] read;
        return KX_STREAM_DONE;
    }
    dashes = read;
    dashCount = n;
    return KX_STREAM_DONE;
}

int KXGraphic::Load(KXStream *stream, const char *version)
{
    // The base record comes first: the flags tested below decide which sections follow.
    int status = KXObject::Load(stream, version);
    if (status != KX_STREAM_DONE)
        return status;
    // The counterpart of the mask in Save: a file older than "2.7" loads without antialiasing,
    // whatever its flags say, instead of with the constructor's default.
    if (KXVersionCompare(version, "2.7") < 0)
        flags &= ~KXgraphicflagantialiased;
    if ((fontFlags & KXobjectfontunicode) != 0)
        fontFlags |= KXobjectfontunicodemark;
    status = KXStreamReadUInt16(&angle, stream);
    if (status == KX_STREAM_DONE)
        status = KXStreamReadUInt16(&lineSize, stream);
    if (status == KX_STREAM_DONE)
        status = LoadShape(stream, version);
    if (status != KX_STREAM_DONE)
        return status;
    uint8_t style = GetStyle();
    bool pointStyle =
        style == KXgraphicstylepolygon || style == KXgraphicstylecurve || style == KXgraphicstyleline;
    // Files before "1.4" always carried the dash section of these styles.
    if ((flags & KXgraphicflagdashes) != 0 || (pointStyle && KXVersionCompare(version, "1.4") < 0))
        status = LoadDashes(stream);
    if (status == KX_STREAM_DONE && (flags & KXgraphicflaglabel) != 0)
        status = LoadText(stream, &label, &labelLength);
    if (status == KX_STREAM_DONE)
        status = LoadCustomPropertySets(stream);
    return status;
}
