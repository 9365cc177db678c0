#include "graphics/gfx_gradientfill.h"

#include "foundation/fnd_objectstream.h"

#include <algorithm>
#include <cstring>
#include <new>

bool KXGradientFillEnsure(KXGradientFill **slot, int16_t x, int16_t y, uint16_t width, uint16_t height)
{
    KXGradientFill *record = new (std::nothrow) KXGradientFill;
    KXGradientStop *ramp = new (std::nothrow) KXGradientStop[2];
    if (record == nullptr || ramp == nullptr) {
        delete record;
        delete[] ramp;
        return false;
    }
    record->flags = KXgradientkindlinear;
    record->repeat = 1;
    record->stopCount = 2;
    // Halves and eighths in unsigned 16-bit arithmetic; the sums wrap.
    uint16_t halfWidth = uint16_t(width >> 1), halfHeight = uint16_t(height >> 1);
    record->origin = KXPoint{int16_t(uint16_t(x + halfWidth)), int16_t(uint16_t(y + halfHeight))};
    record->primary = KXPoint{int16_t(uint16_t(x + (7u * width) / 8)), int16_t(uint16_t(y + halfHeight))};
    record->secondary = KXPoint{int16_t(uint16_t(x + halfWidth)), int16_t(uint16_t(y + (7u * height) / 8))};
    for (KXPoint &p : record->relative)
        p = KXPoint{KXgradientnorelative, KXgradientnorelative};
    record->frame = KXRectangle{0, 0, 0, 0};
    ramp[0] = KXGradientStop{0, 0xFF000000u, 0xFF000000u, 0};
    ramp[1] = KXGradientStop{65535, 0xFFFFFFFFu, 0xFFFFFFFFu, 0};
    KXGradientRampComputeSteps(ramp, 2);
    record->ramp = ramp;
    *slot = record;
    return true;
}

KXGradientFill *KXGradientFillCopy(const KXGradientFill *record, bool *failed)
{
    if (record == nullptr)
        return nullptr;
    KXGradientFill *copy = new (std::nothrow) KXGradientFill(*record);
    KXGradientStop *ramp = record->stopCount != 0 ? new (std::nothrow) KXGradientStop[record->stopCount] : nullptr;
    if (copy == nullptr || (record->stopCount != 0 && ramp == nullptr)) {
        delete copy;
        delete[] ramp;
        if (failed != nullptr)
            *failed = true;
        return nullptr;
    }
    if (ramp != nullptr)
        std::memcpy(ramp, record->ramp, sizeof(KXGradientStop) * record->stopCount);
    copy->ramp = ramp;
    for (KXPoint &p : copy->relative)
        p = KXPoint{KXgradientnorelative, KXgradientnorelative};
    return copy;
}

void KXGradientFillFree(KXGradientFill *record)
{
    if (record == nullptr)
        return;
    delete[] record->ramp;
    delete record;
}

uint32_t KXGradientFillMeasure(const KXGradientFill *record)
{
    return 15 + 6 * uint32_t(record->stopCount);
}

void KXGradientRampComputeSteps(KXGradientStop *stops, uint32_t count)
{
    for (uint32_t i = 0; i + 1 < count; i++) {
        uint32_t difference = stops[i + 1].offset - stops[i].offset;
        stops[i].step = difference != 0 ? 0xFF000000u / difference : 0;
    }
}

int KXGradientStopCompare(const KXGradientStop &a, const KXGradientStop &b)
{
    return int32_t(a.offset) - int32_t(b.offset);
}

int KXGradientFillSave(const KXGradientFill *record, KXObjectOutputStream &stream)
{
    uint32_t kind = record->flags & KXgradientkindmask;
    uint32_t quality = (record->flags & KXgradientqualitymask) >> KXgradientqualityshift;
    uint8_t packed = uint8_t(kind << 4 | quality << 2 | ((record->flags & KXgradientmirror) != 0 ? 2 : 0) |
                             ((record->flags & KXgradientwrap) != 0 ? 1 : 0));
    int status = stream.WriteUInt8(packed);
    if (status == 0)
        status = stream.WriteUInt8(record->repeat);
    if (status == 0)
        status = stream.WriteUInt8(record->stopCount);
    for (const KXPoint &p : {record->origin, record->primary, record->secondary}) {
        if (status == 0)
            status = stream.WriteUInt16(uint16_t(p.x));
        if (status == 0)
            status = stream.WriteUInt16(uint16_t(p.y));
    }
    for (uint32_t i = 0; status == 0 && i < record->stopCount; i++) {
        status = stream.WriteUInt16(uint16_t(record->ramp[i].offset));
        if (status == 0)
            status = stream.WriteUInt32(record->ramp[i].color);
    }
    return status;
}

int KXGradientFillLoad(KXGradientFill *record, KXObjectInputStream &stream)
{
    uint8_t packed, repeat, count;
    int status = stream.ReadUInt8(&packed);
    if (status == 0)
        status = stream.ReadUInt8(&repeat);
    if (status == 0)
        status = stream.ReadUInt8(&count);
    if (status != 0)
        return status;
    record->repeat = repeat;
    for (KXPoint *p : {&record->origin, &record->primary, &record->secondary}) {
        if (status == 0)
            status = stream.ReadInt16(&p->x);
        if (status == 0)
            status = stream.ReadInt16(&p->y);
    }
    if (status != 0)
        return status;
    delete[] record->ramp;
    record->ramp = nullptr;
    record->stopCount = 0;
    if (count != 0) {
        record->ramp = new (std::nothrow) KXGradientStop[count];
        if (record->ramp == nullptr)
            return 2;
    }
    // The count says only what the record claims: the stops that arrived
    // are the ramp.
    for (uint32_t i = 0; i < count; i++) {
        uint16_t offset;
        uint32_t color;
        status = stream.ReadUInt16(&offset);
        if (status == 0)
            status = stream.ReadUInt32(&color);
        if (status != 0)
            break;
        record->ramp[i] = KXGradientStop{offset, color, color, 0};
        record->stopCount = uint8_t(i + 1);
    }
    record->flags = (packed >> 4) | uint32_t((packed >> 2) & 3) << KXgradientqualityshift |
                    ((packed & 2) != 0 ? uint32_t(KXgradientmirror) : 0u) |
                    ((packed & 1) != 0 ? uint32_t(KXgradientwrap) : 0u);
    // Stored ramps are held to the same order as ramps set as text.
    std::stable_sort(record->ramp, record->ramp + record->stopCount,
                     [](const KXGradientStop &a, const KXGradientStop &b) { return KXGradientStopCompare(a, b) < 0; });
    KXGradientRampComputeSteps(record->ramp, record->stopCount);
    return status;
}
