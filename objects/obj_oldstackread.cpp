// The block walk of the older card-stack format: the stack, style, font,
// list and page blocks, and the card and background records with their
// parts and part contents. All numbers are big-endian; every read is
// checked against the end of its block.
#include "objects/obj_oldstack.h"

#include "objects/obj_oldstackbytes.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>

namespace {

// Walks the data fork block by block and gathers what it reads into one KXOldStack, which the
// import later hands to KXOldStackBuild. KXOldStackReadBlocks cuts out a view of each block and
// ReadBlock picks the reader by type; cards and backgrounds share ReadLayerBody for their parts,
// contents, name and script. The stack block has to come first, because it sets the version that
// selects field offsets later, and a list block has to precede the pages. Ids of cards,
// backgrounds and bitmaps also raise the global KXoldstackhighestid. A reader that fails ends the
// walk, and only a tail block ends it with success.
const uint32_t kTypeStack = 0x5354414B;  // STAK
const uint32_t kTypeStyles = 0x5354424C;  // STBL
const uint32_t kTypeFonts = 0x4654424C;  // FTBL
const uint32_t kTypeList = 0x4C495354;  // LIST
const uint32_t kTypePage = 0x50414745;  // PAGE
const uint32_t kTypeCard = 0x43415244;  // CARD
const uint32_t kTypeBackground = 0x424B4744;  // BKGD
const uint32_t kTypeBitmap = 0x424D4150;  // BMAP
const uint32_t kTypeTail = 0x5441494C;  // TAIL
// Types passed over without a status line; unlike unknown ones they do not fail a strict read.
const uint32_t kSkipped[] = {0x4D415354, 0x46524545, 0x50524E54, 0x50525354, 0x50524654};  // MAST FREE PRNT PRST PRFT
// Size, type and id, four bytes each. It is also the least size a block may state.
const uint32_t kBlockHeader = 12;
const uint32_t kPageEntriesStart = 24;
// Bytes of a part record before its name.
const uint32_t kPartFixedSize = 30;

// Keeps the running maximum; KXOldStackImport sets it to zero before reading.
void Raise(uint32_t id)
{
    if (id > KXoldstackhighestid)
        KXoldstackhighestid = id;
}

// The stack block: format, card size and the stack script.
int ReadStackBlock(KXOldStack &context, const KXOldStackBytes &block)
{
    uint8_t format;
    uint16_t height, width;
    if (!block.U8(108, &format) || !block.U16(440, &height) || !block.U16(442, &width))
        return KXoldstackfailed;
    if (format > 2)
        return KXoldstackfailed;
    // Format 0 is stored as 1, so that a version of 0 can only mean that no stack block has been
    // read yet.
    context.version = format == 0 ? 1 : format;
    // Version 1 gets 512 by 342 whatever the block holds. In version 2 a single zero dimension
    // replaces both.
    if (context.version == 1 || height == 0 || width == 0) {
        height = 342;
        width = 512;
    }
    context.cardHeight = height;
    context.cardWidth = width;
    // A block of 1536 bytes or fewer has no script, which is no error; a longer one must hold the
    // script's NUL.
    if (block.size > 1536) {
        size_t end;
        if (!block.CString(1536, &context.script, &end))
            return KXoldstackfailed;
    }
    return KXoldstackdone;
}

int ReadStyleBlock(KXOldStack &context, const KXOldStackBytes &block)
{
    uint16_t count;
    // The min keeps the subtraction from wrapping in a block shorter than 24 bytes: with 20 bytes
    // it gives 0, so only a count of 0 passes. A count of 3 needs 72 bytes after offset 24, a
    // block of at least 96.
    if (!block.U16(18, &count) || size_t(count) * 24 > block.size - std::min<size_t>(block.size, 24))
        return KXoldstackfailed;
    for (uint16_t i = 0; i < count; i++) {
        size_t at = 24 + size_t(i) * 24;
        uint32_t id;
        KXOldStackStyle style;
        uint16_t raw;
        if (!block.U32(at, &id) || !block.U16(at + 12, &style.fontId) || !block.U16(at + 14, &raw) ||
            !block.U16(at + 16, &style.textSize))
            return KXoldstackfailed;
        // Only the low half of the id is kept, the same width as the style id of a text run:
        // 0x00010005 becomes 5.
        style.id = uint16_t(id & 0xFFFF);
        // For example, raw 0x0300 becomes 87 + 0x100 = 343, and 0xFFFF becomes 85.
        style.textStyle = KXOldStackStyleToTextStyle(raw);
        context.styles.push_back(style);
    }
    return KXoldstackdone;
}

int ReadFontBlock(KXOldStack &context, const KXOldStackBytes &block)
{
    uint16_t count;
    if (!block.U16(18, &count))
        return KXoldstackfailed;
    // Entries vary in length, so each start follows from the end of the one before. An entry at 24
    // named "Geneva" has its name at 26 and ends at 33; its 9 bytes are padded to 10 and the next
    // starts at 34.
    size_t at = 24;
    for (uint16_t i = 0; i < count; i++) {
        KXOldStackFont font;
        size_t end;
        if (!block.U16(at, &font.id) || !block.CString(at + 2, &font.name, &end))
            return KXoldstackfailed;
        // The entry (id, name and its NUL) is padded to an even length.
        at = end + ((end - at) & 1);
        context.fonts.push_back(font);
    }
    return KXoldstackdone;
}

// Takes only the size of a page entry from the list; ReadPageBlock refuses pages until this is
// known.
int ReadListBlock(KXOldStack &context, const KXOldStackBytes &block)
{
    uint16_t entrySize;
    if (!block.U16(context.version == 2 ? 28 : 24, &entrySize))
        return KXoldstackfailed;
    // An entry holds at least the card id and its flag byte.
    if (entrySize < 5)
        return KXoldstackfailed;
    context.pageEntrySize = entrySize;
    return KXoldstackdone;
}

int ReadPageBlock(KXOldStack &context, const KXOldStackBytes &block)
{
    // ReadListBlock stores no size below 5, so 0 means that no list came before this page.
    if (context.pageEntrySize == 0 || block.size < kPageEntriesStart)
        return KXoldstackfailed;
    // The page is copied whole, header included, with its entries left undecoded. The copy must
    // outlive the source: the bytes decoded by ReadBinHex are gone before KXOldStackBuild runs.
    context.pages.emplace_back(block.data, block.data + block.size);
    return KXoldstackdone;
}

// One part record at offset at; its size in *size.
int ReadPart(const KXOldStackBytes &block, size_t at, KXOldStackPart &part, uint16_t *size)
{
    // The stated size covers the whole record, its own two bytes included. The least is 31: the
    // fixed bytes and the NUL of an empty name.
    if (!block.U16(at, size) || *size < kPartFixedSize + 1 || !block.Has(at, *size))
        return KXoldstackfailed;
    // The narrower view keeps a name or script without its NUL from running on into the next part.
    KXOldStackBytes record{block.data + at, *size};
    uint16_t top, left, bottom, right;
    if (!record.U16(2, &part.id) || !record.U8(4, &part.type) || !record.U8(5, &part.flags) ||
        !record.U16(6, &top) || !record.U16(8, &left) || !record.U16(10, &bottom) || !record.U16(12, &right) ||
        !record.U8(14, &part.flags2) || !record.U8(15, &part.style) || !record.U16(16, &part.titleWidth) ||
        !record.U16(18, &part.iconId) || !record.U8(21, &part.textAlign) || !record.U16(22, &part.fontId) ||
        !record.U16(24, &part.textSize) || !record.U16(26, &part.textStyle) || !record.U16(28, &part.textHeight))
        return KXoldstackfailed;
    // Edges are signed: 0xFFF6 is -10.
    part.top = int16_t(top);
    part.left = int16_t(left);
    part.bottom = int16_t(bottom);
    part.right = int16_t(right);
    size_t end;
    // An empty name ends at 31, so a script would start at 32; a record of exactly 32 bytes has
    // none.
    if (!record.CString(30, &part.name, &end))
        return KXoldstackfailed;
    // One byte lies between the name and the script; a record that ends
    // there has no script.
    if (end + 1 < record.size && !record.CString(end + 1, &part.script, &end))
        return KXoldstackfailed;
    return KXoldstackdone;
}

// One contents entry at offset at; the offset of the next in *next.
int ReadContents(const KXOldStackBytes &block, uint8_t version, size_t at, KXOldStackContents &contents,
                 size_t *next)
{
    uint16_t id;
    if (!block.U16(at, &id))
        return KXoldstackfailed;
    // Part ids are signed here: 0xFFFB becomes -5.
    contents.partId = int16_t(id);
    // Version 1 entries are just the id and a NUL-terminated text, with no length, runs or
    // padding.
    if (version == 1) {
        size_t end;
        if (!block.CString(at + 2, &contents.text, &end))
            return KXoldstackfailed;
        *next = end;
        return KXoldstackdone;
    }
    uint16_t length;
    uint8_t lead;
    // The length counts the lead byte, so 0 cannot be valid.
    if (!block.U16(at + 2, &length) || length == 0 || !block.Has(at + 4, length) || !block.U8(at + 4, &lead))
        return KXoldstackfailed;
    // Without runs, one lead byte precedes the text: a length of 6 means five characters.
    size_t textAt = at + 5, textLength = length - 1u;
    // With its high bit set, the lead byte is the upper half of a word whose low 15 bits give the
    // size of the run table, that word included.
    if ((lead & 0x80) != 0) {
        uint16_t word;
        if (!block.U16(at + 4, &word))
            return KXoldstackfailed;
        // Take a word of 0x800A and a length of 15: 10 bytes of table hold 4 words, so two runs,
        // and the text is the 5 bytes from at + 14. The next entry starts at at + 20, since the 15
        // bytes are padded to 16.
        uint16_t runBytes = word & 0x7FFF;
        if (runBytes < 2 || runBytes > length)
            return KXoldstackfailed;
        // (runBytes / 2 - 1) words of runs follow the length word in pairs.
        size_t words = runBytes / 2 - 1u;
        // The bound w + 1 < words drops a last word that has no partner; a table of 2 bytes gives
        // no runs.
        for (size_t w = 0; w + 1 < words; w += 2) {
            KXOldStackRun run;
            if (!block.U16(at + 6 + w * 2, &run.position) || !block.U16(at + 8 + w * 2, &run.styleId))
                return KXoldstackfailed;
            contents.runs.push_back(run);
        }
        textAt = at + 4 + runBytes;
        // The text may be empty, when the table fills the whole length.
        textLength = size_t(length) - runBytes;
    }
    contents.text.assign(reinterpret_cast<const char *>(block.data + textAt), textLength);
    *next = at + 4 + ((size_t(length) + 1) & ~size_t(1));
    return KXoldstackdone;
}

// The parts, part contents, name and script of a card or background from
// the offset of its first part.
int ReadLayerBody(const KXOldStack &context, const KXOldStackBytes &block, size_t at, uint16_t partCount,
                  uint16_t contentsCount, KXOldStackLayer &layer)
{
    for (uint16_t i = 0; i < partCount; i++) {
        KXOldStackPart part{};
        uint16_t size;
        if (ReadPart(block, at, part, &size) != KXoldstackdone)
            return KXoldstackfailed;
        // Moves on before the type is judged, so a part of unknown type is reported and left out
        // while the parts after it are still read.
        at += size;
        if (part.type != 1 && part.type != 2) {
            char line[64];
            snprintf(line, sizeof line, "Error: Unknown object type %x", unsigned(part.type));
            KXOldStackStatusAdd(line);
            continue;
        }
        layer.parts.push_back(std::move(part));
    }
    for (uint16_t i = 0; i < contentsCount; i++) {
        KXOldStackContents contents;
        size_t next;
        if (ReadContents(block, context.version, at, contents, &next) != KXoldstackdone)
            return KXoldstackfailed;
        // No offset table exists for the entries; a wrong step here would misplace the remaining
        // contents, the name and the script.
        at = next;
        layer.contents.push_back(std::move(contents));
    }
    size_t end;
    if (!block.CString(at, &layer.name, &end))
        return KXoldstackfailed;
    // The name is required, but a block that ends right after its NUL simply has no script.
    if (end < block.size && !block.CString(end, &layer.script, &end))
        return KXoldstackfailed;
    return KXoldstackdone;
}

int ReadCardBlock(KXOldStack &context, const KXOldStackBytes &block, uint32_t id)
{
    // Version 2 puts the fields read here four bytes later than version 1, except the flags, which
    // move by two.
    bool v2 = context.version == 2;
    KXOldStackLayer card{};
    card.id = id;
    uint16_t partCount, contentsCount;
    if (!block.U32(v2 ? 16 : 12, &card.bitmapId) || !block.U8(v2 ? 20 : 18, &card.flags) ||
        !block.U32(v2 ? 36 : 32, &card.backgroundId) || !block.U16(v2 ? 40 : 36, &partCount) ||
        !block.U16(v2 ? 48 : 44, &contentsCount))
        return KXoldstackfailed;
    // A card whose body fails is neither added nor counted among the ids.
    if (ReadLayerBody(context, block, v2 ? 54 : 50, partCount, contentsCount, card) != KXoldstackdone)
        return KXoldstackfailed;
    // The ids a card refers to stay clear of the new controls' ids, read
    // or not.
    Raise(id);
    Raise(card.backgroundId);
    Raise(card.bitmapId);
    context.cards.push_back(std::move(card));
    return KXoldstackdone;
}

// Works like ReadCardBlock, but there is no background id to read, so the counts and the first
// part lie four bytes earlier than in a card.
int ReadBackgroundBlock(KXOldStack &context, const KXOldStackBytes &block, uint32_t id)
{
    bool v2 = context.version == 2;
    KXOldStackLayer background{};
    background.id = id;
    uint16_t partCount, contentsCount;
    if (!block.U32(v2 ? 16 : 12, &background.bitmapId) || !block.U8(v2 ? 20 : 18, &background.flags) ||
        !block.U16(v2 ? 36 : 32, &partCount) || !block.U16(v2 ? 44 : 40, &contentsCount))
        return KXoldstackfailed;
    if (ReadLayerBody(context, block, v2 ? 50 : 46, partCount, contentsCount, background) != KXoldstackdone)
        return KXoldstackfailed;
    Raise(id);
    context.backgrounds.push_back(std::move(background));
    return KXoldstackdone;
}

// A rectangle of four 16-bit edges, the left edge rounded down and the
// width up to whole 32-pixel words; false when inverted or too large.
bool ReadPlaneRect(const KXOldStackBytes &block, size_t at, KXOldStackPlane &plane)
{
    uint16_t top, left, bottom, right;
    if (!block.U16(at, &top) || !block.U16(at + 2, &left) || !block.U16(at + 4, &bottom) ||
        !block.U16(at + 6, &right))
        return false;
    int32_t t = int16_t(top), l = int16_t(left), b = int16_t(bottom), r = int16_t(right);
    // Equal edges pass, so a plane may have no height.
    if (b < t || r < l)
        return false;
    // Masking rounds down for negative edges too: a left of -5 becomes -32. With a right of 40 the
    // width is then 72 rounded up to 96, or 12 bytes a row.
    plane.left = l & ~31;
    plane.top = t;
    plane.width = uint32_t((r - plane.left + 31) & ~31);
    plane.height = uint32_t(b - t);
    plane.rowBytes = plane.width / 8;
    // The limit is tested on the rows plus 64 more, before the decoder is given the plane.
    return size_t(plane.rowBytes) * (plane.height + 64) <= KXoldstackmaxplane;
}

int ReadBitmapBlock(KXOldStack &context, const KXOldStackBytes &block, uint32_t id)
{
    bool v2 = context.version == 2;
    KXOldStackBitmap bitmap{};
    bitmap.id = id;
    bitmap.visible = true;
    // Fixed starting values; nothing in the block sets them.
    bitmap.hotX = bitmap.hotY = 1;
    uint32_t maskSize, imageSize;
    if (!ReadPlaneRect(block, v2 ? 32 : 28, bitmap.mask) || !ReadPlaneRect(block, v2 ? 40 : 36, bitmap.image) ||
        !block.U32(v2 ? 56 : 52, &maskSize) || !block.U32(v2 ? 60 : 56, &imageSize))
        return KXoldstackfailed;
    // Planes cut short by the end of the block keep what their data gives.
    size_t dataAt = v2 ? 64 : 60;
    // Gives 0 instead of wrapping when the block ends before the plane data.
    size_t available = block.size > dataAt ? block.size - dataAt : 0;
    // The mask is served first and the image gets what remains. With 250 bytes available, a mask
    // of 100 and an image of 200 leave the image 150.
    size_t maskBytes = std::min<size_t>(maskSize, available);
    size_t imageBytes = std::min<size_t>(imageSize, available - maskBytes);
    // Follows the stated size, not the bytes found, so a mask cut to nothing still counts as
    // present.
    bitmap.hasMask = maskSize != 0;
    if (bitmap.hasMask)
        KXOldStackDecodeBitmap(block.data + dataAt, maskBytes, bitmap.mask);
    KXOldStackDecodeBitmap(block.data + dataAt + maskBytes, imageBytes, bitmap.image);
    Raise(id);
    context.bitmaps.push_back(std::move(bitmap));
    return KXoldstackdone;
}

bool IsSkipped(uint32_t type)
{
    for (uint32_t skipped : kSkipped)
        if (type == skipped)
            return true;
    return false;
}

// Reads one block of a known type: 0 or 2.
int ReadBlock(KXOldStack &context, uint32_t type, uint32_t id, const KXOldStackBytes &block)
{
    switch (type) {
    case kTypeStyles:
        return ReadStyleBlock(context, block);
    case kTypeFonts:
        return ReadFontBlock(context, block);
    case kTypeList:
        return ReadListBlock(context, block);
    case kTypePage:
        return ReadPageBlock(context, block);
    case kTypeCard:
        return ReadCardBlock(context, block, id);
    case kTypeBackground:
        return ReadBackgroundBlock(context, block, id);
    case kTypeBitmap:
        return ReadBitmapBlock(context, block, id);
    // Not reached from the walk, which handles stack and tail blocks itself and passes only the
    // types above.
    default:
        return KXoldstackdone;
    }
}

}  // namespace

// Running out of data before a tail block is a failure. With strict, which ReadBinHex asks for, an
// unknown block type fails the read; otherwise it only adds a status line.
int KXOldStackReadBlocks(KXOldStack &context, const uint8_t *data, size_t size, bool strict)
{
    KXOldStackBytes fork{data, size};
    size_t at = 0;
    for (;;) {
        uint32_t blockSize, type, id;
        if (!fork.U32(at, &blockSize) || !fork.U32(at + 4, &type) || !fork.U32(at + 8, &id))
            return KXoldstackfailed;
        // The stated size of this type is ignored. The block then goes the way of any unknown
        // type.
        if (type == 0xFFFF5354)
            blockSize = 512;
        // The lower bound also makes the loop end: each pass moves at least 12 bytes forward.
        if (blockSize < kBlockHeader || !fork.Has(at, blockSize))
            return KXoldstackfailed;
        // The view starts at the block's header, so the offsets in the readers count those 12
        // bytes.
        KXOldStackBytes block{data + at, blockSize};
        at += blockSize;
        // Every other block is read with the offsets of the stack's format.
        if (context.version == 0 && type != kTypeStack)
            return KXoldstackfailed;
        // Whatever follows the tail is not looked at.
        if (type == kTypeTail)
            return KXoldstackdone;
        int status = KXoldstackdone;
        // A second stack block fails, as the version is already set by then.
        if (type == kTypeStack)
            status = context.version == 0 ? ReadStackBlock(context, block) : KXoldstackfailed;
        else if (type == kTypeStyles || type == kTypeFonts || type == kTypeList || type == kTypePage ||
                 type == kTypeCard || type == kTypeBackground || type == kTypeBitmap)
            status = ReadBlock(context, type, id, block);
        else if (!IsSkipped(type)) {
            char line[64];
            snprintf(line, sizeof line, "Error: unknown section type -> %x", unsigned(type));
            KXOldStackStatusAdd(line);
            if (strict)
                return KXoldstackfailed;
        }
        if (status != KXoldstackdone)
            return status;
    }
}
