// The resource fork of a stack of the older card-stack format: icons and
// cursors become pictures on a grid, sampled sounds are parsed, and every
// other resource type is named in the status text. The fork's map and
// each resource are checked against the end of the fork.
#include "objects/obj_oldstack.h"

#include "objects/obj_oldstackbytes.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Walks a resource fork from its header to the map behind the data, then through the type list and
// the references, and hands each resource to a converter chosen by its type. Converters get a view
// into the fork and append their result to the context, whose grid counters carry on from one
// picture to the next. Reads go through a bounds-checking byte view, and a failed read stops the
// walk. What earlier resources added then stays in the context.
const uint32_t kTypeIcon = 0x49434F4E;  // ICON
const uint32_t kTypeCursor = 0x43555253;  // CURS
const uint32_t kTypeSound = 0x736E6420;  // "snd "
const int32_t kGridWidth = 512;
// Of these twelve bytes the walk uses 0-1 (id), 2-3 (name offset) and 5-7 (data offset).
const size_t kReferenceSize = 12;

// One resource: its type, id, name and bytes.
struct Resource {
    uint32_t type;
    uint16_t id;
    std::string name;
    // Points into the fork and owns nothing, so a Resource must not outlive the fork's bytes.
    const uint8_t *bytes;
    size_t size;
};

void Raise(uint32_t id)
{
    // Icons and cursors raise this mark; sounds do not.
    if (id > KXoldstackhighestid)
        KXoldstackhighestid = id;
}

// A plane of 32-pixel rows filled from raw rows of rowBytes bytes.
void FillPlane(KXOldStackPlane &plane, int32_t x, int32_t y, uint32_t height, const uint8_t *rows,
               uint32_t rowBytes)
{
    plane.left = x;
    plane.top = y;
    plane.width = 32;
    plane.height = height;
    plane.rowBytes = 4;
    // Clearing first matters for 2-byte rows: they fill the left 16 pixels and the right 16 stay
    // zero. rowBytes must not exceed 4, or the last row would be written past the end.
    plane.bits.assign(size_t(plane.rowBytes) * height, 0);
    for (uint32_t r = 0; r < height; r++)
        memcpy(&plane.bits[r * plane.rowBytes], rows + r * rowBytes, rowBytes);
}

// The next grid position of a picture of the size; rows of 512 pixels.
void Place(int32_t *x, int32_t *y, int32_t step, int32_t *atX, int32_t *atY)
{
    *atX = *x;
    *atY = *y;
    *x += step;
    // With step 32 the sixteenth icon sits at x 480; x then reaches 512 and the next icon starts a
    // new row at x 0. Step 16 gives 32 cursors a row.
    if (*x >= kGridWidth) {
        *x = 0;
        *y += step;
    }
}

int ReadIcon(KXOldStack &context, const Resource &resource)
{
    // 32 rows of 4 bytes; further bytes are ignored. The test comes before Place, so a short icon
    // uses up no grid position.
    if (resource.size < 128)
        return KXoldstackfailed;
    KXOldStackBitmap icon{};
    icon.id = resource.id;
    icon.name = resource.name;
    icon.visible = true;
    icon.hotX = icon.hotY = 1;
    int32_t x, y;
    Place(&context.iconX, &context.iconY, 32, &x, &y);
    FillPlane(icon.image, x, y, 32, resource.bytes, 4);
    Raise(resource.id);
    context.icons.push_back(std::move(icon));
    return KXoldstackdone;
}

int ReadCursor(KXOldStack &context, const Resource &resource)
{
    KXOldStackBytes bytes{resource.bytes, resource.size};
    uint16_t vertical, horizontal;
    // The hot spot follows 32 bytes of image and 32 of mask, vertical first. Reading it also
    // proves that both planes are present for the copies below.
    if (!bytes.U16(64, &vertical) || !bytes.U16(66, &horizontal))
        return KXoldstackfailed;
    KXOldStackBitmap cursor{};
    cursor.id = resource.id;
    cursor.name = resource.name;
    cursor.visible = true;
    cursor.hasMask = true;
    // The plane is 32 pixels wide, but only its left half holds the cursor.
    cursor.shownWidth = 16;
    cursor.hotX = int16_t(horizontal);
    cursor.hotY = int16_t(vertical);
    int32_t x, y;
    // One position serves both planes, so image and mask stay aligned.
    Place(&context.cursorX, &context.cursorY, 16, &x, &y);
    FillPlane(cursor.image, x, y, 16, resource.bytes, 2);
    FillPlane(cursor.mask, x, y, 16, resource.bytes + 32, 2);
    Raise(resource.id);
    context.cursors.push_back(std::move(cursor));
    return KXoldstackdone;
}

int ReadSound(KXOldStack &context, const Resource &resource)
{
    KXOldStackBytes bytes{resource.bytes, resource.size};
    uint16_t format, header;
    // The sound header's offset from the start of the resource lies at byte 18 in format 1 and is
    // read at byte 12 for any other format.
    if (!bytes.U16(0, &format) || !bytes.U16(format == 1 ? 18 : 12, &header))
        return KXoldstackfailed;
    uint8_t encoding, baseNote;
    uint16_t rate;
    uint32_t count;
    if (!bytes.U8(size_t(header) + 20, &encoding) || !bytes.U16(size_t(header) + 8, &rate) ||
        !bytes.U32(size_t(header) + 4, &count) || !bytes.U8(size_t(header) + 21, &baseNote))
        return KXoldstackfailed;
    // Compressed sounds are not converted.
    if (encoding != 0)
        return KXoldstackdone;
    // The count is checked against the resource before it sizes the sample buffer, so a false
    // length fails here and not in the allocation or the copy.
    if (!bytes.Has(size_t(header) + 22, count))
        return KXoldstackfailed;
    KXOldStackSound sound;
    sound.id = resource.id;
    sound.name = resource.name;
    // The divisor is the twelfth root of two, one semitone, raised to the distance from note 60.
    // Note 60 keeps the rate; note 72 turns 22050 into about 11025.
    double shifted = rate / std::pow(1.05946309434, double(int8_t(baseNote)) - 60.0);
    // A double outside the range of uint32_t has no defined conversion, so such a rate becomes 0.
    sound.rate = shifted > 0 && shifted < 4294967295.0 ? uint32_t(shifted) : 0;
    const uint8_t *samples = resource.bytes + header + 22;
    sound.samples.resize(count);
    // Unsigned samples centre on 128 and become signed: 0 gives -128, 128 gives 0, 255 gives 127.
    for (uint32_t i = 0; i < count; i++)
        sound.samples[i] = int8_t(int(samples[i]) - 128);
    context.sounds.push_back(std::move(sound));
    return KXoldstackdone;
}

int ConvertResource(KXOldStack &context, const Resource &resource)
{
    switch (resource.type) {
    case kTypeIcon:
        return ReadIcon(context, resource);
    case kTypeCursor:
        return ReadCursor(context, resource);
    case kTypeSound:
        return ReadSound(context, resource);
    default: {
        // The high byte comes first, so 0x49434F4E reads "ICON".
        char type[5] = {char(resource.type >> 24), char(resource.type >> 16), char(resource.type >> 8),
                        char(resource.type), 0};
        char line[400];
        snprintf(line, sizeof line, "Not converting %4.4s id %5d \"%s\"", type, int(resource.id),
                 resource.name.c_str());
        KXOldStackStatusAdd(line);
        // An unknown type counts as done, so it does not end the walk.
        return KXoldstackdone;
    }
    }
}

// The resource's name from the name list; empty for none.
std::string ReadName(const KXOldStackBytes &fork, size_t names, uint16_t offset)
{
    if (offset == 0xFFFF)
        return std::string();
    uint8_t length;
    size_t at = names + offset;
    // A name that runs past the fork is treated as no name, and its resource is still converted.
    if (!fork.U8(at, &length) || !fork.Has(at + 1, length))
        return std::string();
    return std::string(reinterpret_cast<const char *>(fork.data + at + 1), length);
}

}  // namespace

int KXOldStackReadResources(KXOldStack &context, const uint8_t *bytes, size_t size)
{
    KXOldStackBytes fork{bytes, size};
    uint32_t dataAt, dataLength;
    uint16_t namesOffset, typesLess;
    if (!fork.U32(0, &dataAt) || !fork.U32(8, &dataLength) || !fork.Has(dataAt, dataLength))
        return KXoldstackfailed;
    // The map is taken to begin right where the data ends; the header's own map offset is not
    // read.
    size_t map = size_t(dataAt) + dataLength;
    if (!fork.U16(map + 26, &namesOffset) || !fork.U16(map + 28, &typesLess))
        return KXoldstackfailed;
    size_t names = map + namesOffset;
    // Counts are stored less one, here and for each type: a stored 0 means one entry.
    size_t typeCount = size_t(typesLess) + 1;
    // References start behind the 8-byte type entries: with 3 types, at map + 54.
    size_t reference = map + 30 + typeCount * 8;
    for (size_t t = 0; t < typeCount; t++) {
        uint32_t type;
        uint16_t countLess;
        if (!fork.U32(map + 30 + t * 8, &type) || !fork.U16(map + 34 + t * 8, &countLess))
            return KXoldstackfailed;
        // The reference position runs on across types, so the lists must lie one after another in
        // the order of the type list.
        for (size_t r = 0; r <= countLess; r++, reference += kReferenceSize) {
            uint16_t id, nameOffset;
            uint32_t offset, length;
            if (!fork.Has(reference, kReferenceSize) || !fork.U16(reference, &id) ||
                !fork.U16(reference + 2, &nameOffset) || !fork.U24(reference + 5, &offset))
                return KXoldstackfailed;
            size_t at = size_t(dataAt) + offset;
            // Each resource starts with its 4-byte length, and its end must not reach into the
            // map.
            if (!fork.U32(at, &length) || !fork.Has(at + 4, length) || at + 4 + length > map)
                return KXoldstackfailed;
            Resource resource{type, id, ReadName(fork, names, nameOffset), bytes + at + 4, length};
            if (ConvertResource(context, resource) != KXoldstackdone)
                return KXoldstackfailed;
        }
    }
    return KXoldstackdone;
}
