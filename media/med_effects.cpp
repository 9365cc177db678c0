#include "media/med_effects.h"

#include "foundation/fnd_objectstream.h"

#include <new>

namespace {

// The order of the stored items, which is not the kind order.
const uint32_t kStoredOrder[] = {KXeffectdropshadow, KXeffectouterglow, KXeffectinnershadow, KXeffectinnerglow,
                                 KXeffectcoloroverlay};

bool IsShadow(uint32_t kind)
{
    return kind == KXeffectdropshadow || kind == KXeffectinnershadow;
}

uint32_t StoredSize(uint32_t kind)
{
    return kind == KXeffectcoloroverlay ? 5 : IsShadow(kind) ? 10 : 8;
}

// Memory packed word to stored packed word and back: both keep blend mode,
// filter, size and spread; shadows then the angle, glows range and source.
uint32_t PackForStorage(const KXBitmapEffect &e, uint32_t kind)
{
    uint32_t word = KXBitmapEffectBlend(e) << 28 | KXBitmapEffectFilter(e) << 25 | KXBitmapEffectSize(e) << 17 |
                    KXBitmapEffectSpread(e) << 9;
    if (IsShadow(kind))
        return word | KXBitmapEffectAngle(e);
    return word | KXBitmapEffectRange(e) << 1 | KXBitmapEffectSource(e);
}

uint32_t UnpackFromStorage(uint32_t word, uint32_t kind)
{
    uint32_t packed = (word >> 28 & 0xF) | (word >> 25 & 0x7) << 4 | (word >> 17 & 0xFF) << 7 |
                      (word >> 9 & 0xFF) << 15;
    if (IsShadow(kind))
        return packed | (word & 0x1FF) << 23;
    return packed | (word >> 1 & 0xFF) << 23 | (word & 1) << 31;
}

}  // namespace

void KXBitmapEffectsInitialize(KXBitmapEffects **pointer)
{
    *pointer = nullptr;
}

void KXBitmapEffectsFinalize(KXBitmapEffects *record)
{
    delete record;
}

void KXBitmapEffectsClear(KXBitmapEffects **pointer)
{
    delete *pointer;
    *pointer = nullptr;
}

bool KXBitmapEffectsAssign(KXBitmapEffects **pointer, const KXBitmapEffects *source)
{
    KXBitmapEffects *copy = nullptr;
    if (source != nullptr) {
        copy = new (std::nothrow) KXBitmapEffects(*source);
        if (copy == nullptr)
            return false;
    }
    delete *pointer;
    *pointer = copy;
    return true;
}

bool KXBitmapEffectsStayInside(const KXBitmapEffects *record)
{
    return record == nullptr ||
           (record->mask & (1u << KXeffectdropshadow | 1u << KXeffectouterglow)) == 0;
}

void KXBitmapEffectSetDefaults(KXBitmapEffect &effect, uint32_t kind)
{
    effect = KXBitmapEffect{0xBF000000u, 0, 0, 0};
    if (kind == KXeffectcoloroverlay)
        return;
    // Filter box3pass, size 5, spread 0.
    effect.packed = 3u << 4 | 5u << 7;
    if (IsShadow(kind)) {
        effect.packed |= 60u << 23;
        effect.distance = 5;
        effect.knockout = 1;
    } else {
        // Range 255, source edge.
        effect.packed |= 255u << 23;
    }
}

uint32_t KXBitmapEffectsGetPickledSize(const KXBitmapEffects *record)
{
    uint32_t size = 4;
    for (uint32_t kind : kStoredOrder)
        if ((record->mask & (1u << kind)) != 0)
            size += StoredSize(kind);
    return size;
}

int KXBitmapEffectsPickle(const KXBitmapEffects *record, KXObjectOutputStream &stream)
{
    int status = stream.WriteUInt16(uint16_t(KXBitmapEffectsGetPickledSize(record)));
    if (status == 0)
        status = stream.WriteUInt16(uint16_t(record->mask));
    for (uint32_t kind : kStoredOrder) {
        if (status != 0 || (record->mask & (1u << kind)) == 0)
            continue;
        const KXBitmapEffect &e = record->effects[kind];
        status = stream.WriteUInt32(e.color);
        if (status != 0)
            break;
        if (kind == KXeffectcoloroverlay) {
            status = stream.WriteUInt8(uint8_t(KXBitmapEffectBlend(e) << 4));
            continue;
        }
        status = stream.WriteUInt32(PackForStorage(e, kind));
        if (status == 0 && IsShadow(kind))
            status = stream.WriteUInt16(uint16_t((e.distance & 0x7FFF) << 1 | (e.knockout & 1)));
    }
    return status;
}

int KXBitmapEffectsUnpickle(KXBitmapEffects **pointer, KXObjectInputStream &stream)
{
    uint16_t size, mask;
    int status = stream.ReadUInt16(&size);
    if (status == 0)
        status = stream.ReadUInt16(&mask);
    if (status != 0)
        return status;
    KXBitmapEffects work{};
    work.mask = mask & ((1u << KXeffectkindcount) - 1);
    uint32_t used = 4;
    for (uint32_t kind : kStoredOrder) {
        if ((work.mask & (1u << kind)) == 0)
            continue;
        KXBitmapEffect &e = work.effects[kind];
        KXBitmapEffectSetDefaults(e, kind);
        status = stream.ReadUInt32(&e.color);
        if (status != 0)
            return status;
        if (kind == KXeffectcoloroverlay) {
            uint8_t blend;
            status = stream.ReadUInt8(&blend);
            if (status != 0)
                return status;
            e.packed = blend >> 4;
        } else {
            uint32_t word;
            status = stream.ReadUInt32(&word);
            if (status != 0)
                return status;
            e.packed = UnpackFromStorage(word, kind);
            if (IsShadow(kind)) {
                uint16_t distance;
                status = stream.ReadUInt16(&distance);
                if (status != 0)
                    return status;
                e.distance = distance >> 1;
                e.knockout = distance & 1;
            }
        }
        used += StoredSize(kind);
    }
    // Bytes the size counts beyond the known items are skipped; a size
    // short of the items is a damaged block.
    if (size < used)
        return 2;
    if (size > used) {
        status = stream.Read(nullptr, size - used);
        if (status != 0)
            return status;
    }
    return KXBitmapEffectsAssign(pointer, work.mask != 0 ? &work : nullptr) ? 0 : 2;
}
