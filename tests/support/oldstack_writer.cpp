// Test-side writer of stacks of the older card-stack format (see the
// header): every block laid out from the format's offsets, big-endian.
#include "tests/support/oldstack_writer.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace kxtest {

namespace {

// Stores the low 16 bits of v, high byte first, and zero-fills the vector up to at + 2 if it is
// shorter. With at equal to the size this appends, which Append16 and Append32 depend on.
void Put16(std::vector<uint8_t> &b, size_t at, uint32_t v)
{
    if (b.size() < at + 2)
        b.resize(at + 2);
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}

// High half first, so 0x00012345 becomes 00 01 23 45; each half grows the vector through Put16.
void Put32(std::vector<uint8_t> &b, size_t at, uint32_t v)
{
    Put16(b, at, v >> 16);
    Put16(b, at + 2, v & 0xFFFF);
}

void Append16(std::vector<uint8_t> &b, uint32_t v)
{
    Put16(b, b.size(), v);
}

void Append32(std::vector<uint8_t> &b, uint32_t v)
{
    Put32(b, b.size(), v);
}

// The bytes go in unconverted, so the caller supplies text already in the older character set. The
// closing zero marks the end, so a zero inside the text would cut it short.
void AppendText(std::vector<uint8_t> &b, const std::string &text)
{
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0);
}

// A block of the type and id around the body (which starts at offset 12).
std::vector<uint8_t> Block(const char *type, uint32_t id, std::vector<uint8_t> body)
{
    // The body carries its own room for the 12-byte header, so offsets used while building it are
    // offsets in the finished block. A shorter body is grown to make that room.
    if (body.size() < 12)
        body.resize(12);
    // The size counts the header too and is taken here, so whatever belongs to the block must be
    // in the body before this call.
    Put32(body, 0, uint32_t(body.size()));
    memcpy(&body[4], type, 4);
    Put32(body, 8, id);
    return body;
}

// The fixed part is 1536 bytes and the script starts right behind it, so the vector must have that
// full length before AppendText runs.
std::vector<uint8_t> StackBlock(const OldStackSpec &spec)
{
    std::vector<uint8_t> b(1536, 0);
    b[108] = spec.version;
    Put16(b, 440, spec.cardHeight);
    Put16(b, 442, spec.cardWidth);
    AppendText(b, spec.script);
    return Block("STAK", 1, b);
}

std::vector<uint8_t> StyleBlock(const OldStackSpec &spec)
{
    std::vector<uint8_t> b(24, 0);
    Put16(b, 18, uint32_t(spec.styles.size()));
    // Each style takes 24 bytes from offset 24 on, its id widened to 32 bits. Two styles make a
    // block of 24 + 48 = 72 bytes.
    for (const OldStyle &style : spec.styles) {
        size_t at = b.size();
        b.resize(at + 24, 0);
        Put32(b, at, style.id);
        Put16(b, at + 12, style.fontId);
        Put16(b, at + 14, style.style);
        Put16(b, at + 16, style.size);
    }
    return Block("STBL", 2, b);
}

std::vector<uint8_t> FontBlock(const OldStackSpec &spec)
{
    std::vector<uint8_t> b(24, 0);
    Put16(b, 18, uint32_t(spec.fonts.size()));
    for (const auto &font : spec.fonts) {
        size_t at = b.size();
        Append16(b, font.first);
        AppendText(b, font.second);
        // Entries vary in length and are padded to an even one: "Geneva" takes 2 + 7 = 9 bytes,
        // then one zero. As the first starts at 24, all of them start at even offsets.
        if ((b.size() - at) & 1)
            b.push_back(0);
    }
    return Block("FTBL", 3, b);
}

std::vector<uint8_t> ListBlock(const OldStackSpec &spec)
{
    std::vector<uint8_t> b(32, 0);
    // The entry size must be the one PageBlock uses to space its entries; both take it from
    // spec.pageEntrySize. Its offset depends on the version.
    Put16(b, spec.version == 2 ? 28 : 24, spec.pageEntrySize);
    return Block("LIST", 4, b);
}

std::vector<uint8_t> PageBlock(const OldStackSpec &spec, const std::vector<std::pair<uint32_t, uint8_t>> &entries,
                               uint32_t id)
{
    std::vector<uint8_t> b(24, 0);
    for (const auto &entry : entries) {
        size_t at = b.size();
        // An entry needs at least 5 bytes, four for the card id and one for the flags; a larger
        // pageEntrySize leaves zeros after them.
        b.resize(at + spec.pageEntrySize, 0);
        Put32(b, at, entry.first);
        b[at + 4] = entry.second;
    }
    return Block("PAGE", id, b);
}

std::vector<uint8_t> PartRecord(const OldPart &part)
{
    std::vector<uint8_t> b(30, 0);
    Put16(b, 2, part.id);
    b[4] = part.type;
    b[5] = part.flags;
    // The rectangle goes in as top, left, bottom, right. The casts keep the two's complement bits
    // of negative coordinates, so -4 is stored as 0xFFFC.
    Put16(b, 6, uint16_t(part.top));
    Put16(b, 8, uint16_t(part.left));
    Put16(b, 10, uint16_t(part.bottom));
    Put16(b, 12, uint16_t(part.right));
    b[14] = part.flags2;
    b[15] = part.style;
    Put16(b, 16, part.titleWidth);
    Put16(b, 18, part.iconId);
    b[21] = part.textAlign;
    Put16(b, 22, part.fontId);
    Put16(b, 24, part.textSize);
    Put16(b, 26, part.textStyle);
    Put16(b, 28, part.textHeight);
    AppendText(b, part.name);
    // A second zero follows the name's own terminator, so the script starts two bytes after the
    // last character of the name.
    b.push_back(0);
    AppendText(b, part.script);
    if (b.size() & 1)
        b.push_back(0);
    // Written last, so that the size covers name, script and padding. A part with neither name nor
    // script has 30 + 3 = 33 bytes, padded and recorded as 34.
    Put16(b, 0, uint32_t(b.size()));
    return b;
}

// Version 1 stores the part id and a zero-terminated text, and the style runs are dropped.
// Otherwise a byte count follows the id, and style data comes before the text.
void AppendContents(std::vector<uint8_t> &b, uint8_t version, const OldContents &contents)
{
    Append16(b, uint16_t(contents.partId));
    if (version == 1) {
        AppendText(b, contents.text);
        return;
    }
    std::vector<uint8_t> body;
    if (contents.runs.empty()) {
        body.push_back(0);
    } else {
        // The run table's length includes its own two bytes and has the top bit set: two runs give
        // 2 + 8 = 10, written as 0x800A. Without runs a single zero byte stands there, its top bit
        // clear.
        uint32_t runBytes = 2 + 4 * uint32_t(contents.runs.size());
        Append16(body, 0x8000 | runBytes);
        for (const auto &run : contents.runs) {
            Append16(body, run.first);
            Append16(body, run.second);
        }
    }
    body.insert(body.end(), contents.text.begin(), contents.text.end());
    // The count leaves out the padding byte added below, so whoever walks the records must round
    // an odd count up. The text has no terminator here; the count ends it.
    Append16(b, uint32_t(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() & 1)
        b.push_back(0);
}

// Builds both layer kinds. A card has a four-byte background id that a background lacks, which
// moves its later fields up by four. Version 2 moves fields up by four as well, except the flags,
// which move by two.
std::vector<uint8_t> LayerBlock(const OldStackSpec &spec, const OldLayer &layer, bool card)
{
    bool v2 = spec.version == 2;
    size_t partsAt = card ? (v2 ? 54 : 50) : (v2 ? 50 : 46);
    std::vector<uint8_t> b(partsAt, 0);
    Put32(b, v2 ? 16 : 12, layer.bitmapId);
    b[v2 ? 20 : 18] = layer.flags;
    if (card)
        Put32(b, v2 ? 36 : 32, layer.backgroundId);
    // The counts are needed to find the name and script: those follow the variable-length parts
    // and contents, and no offset to them is stored.
    Put16(b, card ? (v2 ? 40 : 36) : (v2 ? 36 : 32), uint32_t(layer.parts.size()));
    Put16(b, card ? (v2 ? 48 : 44) : (v2 ? 44 : 40), uint32_t(layer.contents.size()));
    for (const OldPart &part : layer.parts) {
        std::vector<uint8_t> record = PartRecord(part);
        b.insert(b.end(), record.begin(), record.end());
    }
    for (const OldContents &contents : layer.contents)
        AppendContents(b, spec.version, contents);
    AppendText(b, layer.name);
    AppendText(b, layer.script);
    return Block(card ? "CARD" : "BKGD", layer.id, b);
}

// Rounds down to a multiple of 32, for negative edges too: 40 gives 32, and -5 gives -32 in
// wrapped unsigned form. Differences taken from the result wrap back to the right small number.
uint32_t PlaneLeft(const OldPlane &plane)
{
    return uint32_t(plane.left) & ~31u;
}

// Whole 32-bit words from the rounded left edge. For left 40 and right 80 that is 80 - 32 = 48
// bits, rounded up to 64, so 8 bytes.
uint32_t PlaneRowBytes(const OldPlane &plane)
{
    uint32_t left = PlaneLeft(plane);
    return ((uint32_t(plane.right) - left + 31) & ~31u) / 8;
}

void PutRect(std::vector<uint8_t> &b, size_t at, const OldPlane &plane)
{
    Put16(b, at, uint16_t(plane.top));
    Put16(b, at + 2, uint16_t(plane.left));
    Put16(b, at + 4, uint16_t(plane.bottom));
    Put16(b, at + 6, uint16_t(plane.right));
}

std::vector<uint8_t> BitmapBlock(const OldStackSpec &spec, const OldBitmap &bitmap)
{
    bool v2 = spec.version == 2;
    size_t dataAt = v2 ? 64 : 60;
    std::vector<uint8_t> b(dataAt, 0);
    std::vector<uint8_t> mask = bitmap.hasMask ? EncodeOldPlane(bitmap.mask) : std::vector<uint8_t>();
    std::vector<uint8_t> image = EncodeOldPlane(bitmap.image);
    // Without a mask the first rectangle repeats the image's, and the mask size of 0 below tells
    // that no mask data is there.
    PutRect(b, v2 ? 32 : 28, bitmap.hasMask ? bitmap.mask : bitmap.image);
    PutRect(b, v2 ? 40 : 36, bitmap.image);
    Put32(b, v2 ? 56 : 52, uint32_t(mask.size()));
    Put32(b, v2 ? 60 : 56, uint32_t(image.size()));
    // The mask data must come before the image data, in the order of the two sizes; the image's
    // start follows from the mask size.
    b.insert(b.end(), mask.begin(), mask.end());
    b.insert(b.end(), image.begin(), image.end());
    return Block("BMAP", bitmap.id, b);
}

// Literal opcodes for one row of bytes: runs of 16 zero bytes, groups of
// eight bytes, and zero-then-copy pairs.
void EncodeRow(const uint8_t *row, size_t length, std::vector<uint8_t> &out)
{
    size_t i = 0;
    while (i < length) {
        size_t zeros = 0;
        while (i + zeros < length && row[i + zeros] == 0)
            zeros++;
        if (zeros >= 16) {
            // The group count sits in the low five bits of the opcode, hence the limit of 31.
            // Forty zeros give 0xE2 for 32 of them, and the other eight are left to the next turns
            // of the loop.
            size_t groups = std::min<size_t>(zeros / 16, 31);
            out.push_back(uint8_t(0xE0 | groups));
            i += groups * 16;
            continue;
        }
        // Reached when the next byte is not zero and at least eight remain. Zeros among the eight
        // are copied like the rest.
        if (zeros == 0 && length - i >= 8) {
            out.push_back(0xC1);
            out.insert(out.end(), row + i, row + i + 8);
            i += 8;
            continue;
        }
        // The copy count is in the high nibble and the zero count in the low one; at most 7 copies
        // keep the opcode below 0x80, apart from the row opcodes. One zero and then seven bytes
        // give 0x71 and those bytes. At least one of z and d is above zero, so the loop advances.
        size_t z = std::min<size_t>(zeros, 15);
        size_t d = std::min<size_t>(length - i - z, 7);
        out.push_back(uint8_t(d << 4 | z));
        out.insert(out.end(), row + i + z, row + i + z + d);
        i += z + d;
    }
}

void Put8(std::vector<uint8_t> &b, size_t at, uint8_t v)
{
    if (b.size() <= at)
        b.resize(at + 1);
    b[at] = v;
}

}  // namespace

std::vector<uint8_t> EncodeOldPlane(const OldPlane &plane)
{
    // The rectangle must not be inverted, or the unsigned sizes wrap to huge values. Too few
    // pixels for it make pixels.at throw.
    uint32_t width = uint32_t(plane.right - plane.left);
    uint32_t height = uint32_t(plane.bottom - plane.top);
    uint32_t rowBytes = PlaneRowBytes(plane);
    // Number of bits between the word boundary and the first pixel. With left 40 it is 8, so pixel
    // 0 lands in the top bit of byte 1 and byte 0 stays zero.
    uint32_t shift = uint32_t(plane.left) - PlaneLeft(plane);
    std::vector<std::vector<uint8_t>> rows(height, std::vector<uint8_t>(rowBytes, 0));
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++)
            if (plane.pixels.at(size_t(y) * width + x) != 0)
                rows[y][(x + shift) >> 3] |= uint8_t(0x80 >> ((x + shift) & 7));
    // The rows are written as differences from the row above (mode 0x8A),
    // whole blank, black and repeated rows with their own opcodes.
    std::vector<uint8_t> out{0x8A};
    std::vector<uint8_t> previous(rowBytes, 0);
    for (uint32_t y = 0; y < height; y++) {
        const std::vector<uint8_t> &row = rows[y];
        bool blank = std::all_of(row.begin(), row.end(), [](uint8_t b) { return b == 0; });
        // Padding bits outside the rectangle are zero and count here, so a row of black pixels
        // takes this path just when the rectangle fills its words on both sides.
        bool black = std::all_of(row.begin(), row.end(), [](uint8_t b) { return b == 0xFF; });
        if (blank) {
            out.push_back(0x81);
        } else if (black) {
            out.push_back(0x82);
        } else if (y > 0 && row == previous) {
            out.push_back(0x85);
        } else {
            // The row is stored XORed with the one above, the first row as it is. Equal rows were
            // taken out before, so this difference has some nonzero byte.
            std::vector<uint8_t> delta(rowBytes);
            for (uint32_t i = 0; i < rowBytes; i++)
                delta[i] = uint8_t(row[i] ^ (y > 0 ? previous[i] : 0));
            EncodeRow(delta.data(), delta.size(), out);
        }
        // Kept for the rows with their own opcodes as well, since the next difference is against
        // the plain row above, however that one was written.
        previous = row;
    }
    return out;
}

std::vector<uint8_t> WriteOldStack(const OldStackSpec &spec, std::vector<size_t> *blockStarts)
{
    std::vector<std::vector<uint8_t>> blocks;
    blocks.push_back(StackBlock(spec));
    blocks.push_back(StyleBlock(spec));
    blocks.push_back(FontBlock(spec));
    blocks.push_back(ListBlock(spec));
    // Page blocks get ids 100, 101 and so on in the order of spec.pages.
    uint32_t pageId = 100;
    for (const auto &page : spec.pages)
        blocks.push_back(PageBlock(spec, page, pageId++));
    for (const OldLayer &background : spec.backgrounds)
        blocks.push_back(LayerBlock(spec, background, false));
    for (const OldBitmap &bitmap : spec.bitmaps)
        blocks.push_back(BitmapBlock(spec, bitmap));
    for (const OldLayer &card : spec.cards)
        blocks.push_back(LayerBlock(spec, card, true));
    // A free block brings the file past the 2048 bytes a reader takes first.
    size_t written = 0;
    for (const auto &block : blocks)
        written += block.size();
    // The length given is that of the whole block, as the header is written into it. With 1700
    // bytes before it the block has 400 and ends at 2100; a remainder below 12 is raised to 12 by
    // Block.
    blocks.push_back(Block("FREE", 0, std::vector<uint8_t>(written < 2100 ? 2100 - written : 64, 0)));
    blocks.push_back(Block("TAIL", 0, std::vector<uint8_t>(32, 0)));
    std::vector<uint8_t> out;
    for (const auto &block : blocks) {
        // Offsets are added behind whatever the vector already holds, one for each block and a
        // last one for the end of the data.
        if (blockStarts != nullptr)
            blockStarts->push_back(out.size());
        out.insert(out.end(), block.begin(), block.end());
    }
    if (blockStarts != nullptr)
        blockStarts->push_back(out.size());
    return out;
}

// Layout: a header padded to 256 bytes, the data, then the map with type list, references and
// names. The sections are built apart and joined at the end, as their offsets depend on each
// other's sizes.
std::vector<uint8_t> WriteResourceFork(const std::vector<OldResource> &resources)
{
    const uint32_t dataAt = 256;
    std::vector<uint8_t> data;
    std::vector<uint8_t> names;
    std::vector<std::string> types;
    for (const OldResource &r : resources)
        if (std::find(types.begin(), types.end(), r.type) == types.end())
            types.push_back(r.type);
    std::vector<uint8_t> typeList, references;
    // Counts are stored less one, here and for each type below, so a single type is written as 0.
    Append16(typeList, uint32_t(types.size() - 1));
    // Counted from the start of the type list, past its count and 8 bytes a type. With two types
    // the first references are at 18; three of them, at 12 bytes each, put the second type's at
    // 54.
    size_t referencesAt = 2 + 8 * types.size();
    for (const std::string &type : types) {
        uint32_t count = 0;
        for (const OldResource &r : resources)
            if (r.type == type) {
                Append16(references, r.id);
                // The offset into the name list must be taken before the name is added; 0xFFFF
                // stands for no name. The length byte limits a name to 255 characters.
                Append16(references, r.name.empty() ? 0xFFFF : uint32_t(names.size()));
                if (!r.name.empty()) {
                    names.push_back(uint8_t(r.name.size()));
                    names.insert(names.end(), r.name.begin(), r.name.end());
                }
                references.push_back(0);
                // Points at the length word written below, ahead of the bytes. It is stored in 24
                // bits, so the data before a resource must stay under 16 MiB.
                uint32_t offset = uint32_t(data.size());
                references.push_back(uint8_t(offset >> 16));
                Append16(references, offset & 0xFFFF);
                Append32(references, 0);
                Append32(data, uint32_t(r.bytes.size()));
                data.insert(data.end(), r.bytes.begin(), r.bytes.end());
                count++;
            }
        // The type must have at least four characters, as four are copied without a check.
        typeList.insert(typeList.end(), type.begin(), type.begin() + 4);
        Append16(typeList, count - 1);
        Append16(typeList, uint32_t(referencesAt));
        referencesAt += 12 * count;
    }
    std::vector<uint8_t> map(28, 0);
    Put16(map, 24, 28);
    map.insert(map.end(), typeList.begin(), typeList.end());
    map.insert(map.end(), references.begin(), references.end());
    // The name list starts where the references end, so this is set between the two inserts. One
    // type with one resource gives 28 + 10 + 12 = 50.
    Put16(map, 26, uint32_t(map.size()));
    map.insert(map.end(), names.begin(), names.end());
    std::vector<uint8_t> fork(dataAt, 0);
    Put32(fork, 0, dataAt);
    Put32(fork, 4, dataAt + uint32_t(data.size()));
    Put32(fork, 8, uint32_t(data.size()));
    Put32(fork, 12, uint32_t(map.size()));
    fork.insert(fork.end(), data.begin(), data.end());
    fork.insert(fork.end(), map.begin(), map.end());
    return fork;
}

std::vector<uint8_t> WriteSoundResource(uint16_t rate, uint8_t baseNote, const std::vector<uint8_t> &samples)
{
    std::vector<uint8_t> b(20, 0);
    Put16(b, 0, 1);
    Put16(b, 2, 1);
    Put16(b, 4, 5);
    Put16(b, 10, 1);
    Put16(b, 12, 0x8051);
    // Offset of the sample header, which is appended right after these 20 bytes; a longer front
    // part needs a new value here. The samples then start at 20 + 22 = 42.
    Put32(b, 16, 20);
    std::vector<uint8_t> header(22, 0);
    Put32(header, 4, uint32_t(samples.size()));
    // The rate is 16.16 fixed point with no fraction: 22050 becomes 0x56220000.
    Put32(header, 8, uint32_t(rate) << 16);
    Put8(header, 20, 0);
    Put8(header, 21, baseNote);
    b.insert(b.end(), header.begin(), header.end());
    b.insert(b.end(), samples.begin(), samples.end());
    return b;
}

std::vector<uint8_t> WrapMacBinary(const std::string &name, const std::vector<uint8_t> &data,
                                   const std::vector<uint8_t> &fork)
{
    std::vector<uint8_t> out(128, 0);
    // At most 63 characters fit between offset 2 and the type at 65; a longer name is cut.
    out[1] = uint8_t(std::min<size_t>(name.size(), 63));
    memcpy(&out[2], name.data(), out[1]);
    memcpy(&out[65], "STAK", 4);
    memcpy(&out[69], "TEST", 4);
    Put32(out, 83, uint32_t(data.size()));
    Put32(out, 87, uint32_t(fork.size()));
    out.insert(out.end(), data.begin(), data.end());
    // Pads the data to a multiple of 128 and includes the header in the sum: 300 bytes of data
    // give 512, which is 128 + 384. The header holds the unpadded sizes.
    out.resize((data.size() + 255) & ~size_t(127), 0);
    out.insert(out.end(), fork.begin(), fork.end());
    out.resize((out.size() + 127) & ~size_t(127), 0);
    return out;
}

std::vector<uint8_t> WrapBinHex(const std::string &name, const std::vector<uint8_t> &data,
                                const std::vector<uint8_t> &fork)
{
    std::vector<uint8_t> raw;
    raw.push_back(uint8_t(name.size()));
    raw.insert(raw.end(), name.begin(), name.end());
    raw.push_back(0);
    raw.insert(raw.end(), {'S', 'T', 'A', 'K', 'T', 'E', 'S', 'T', 0, 0});
    Append32(raw, uint32_t(data.size()));
    Append32(raw, uint32_t(fork.size()));
    // This zero word and those after the data and the fork stand in the places of BinHex's
    // checksums; none is computed.
    Append16(raw, 0);
    raw.insert(raw.end(), data.begin(), data.end());
    Append16(raw, 0);
    raw.insert(raw.end(), fork.begin(), fork.end());
    Append16(raw, 0);
    // Run-length coding: runs of three or more as byte, 0x90, count.
    std::vector<uint8_t> packed;
    for (size_t i = 0; i < raw.size();) {
        size_t run = 1;
        while (i + run < raw.size() && raw[i + run] == raw[i] && run < 255)
            run++;
        // 0x90 introduces a count, so the byte itself is written as 0x90, 0 and is not packed into
        // runs, even when several follow each other.
        if (raw[i] == 0x90) {
            packed.push_back(0x90);
            packed.push_back(0);
            i++;
            continue;
        }
        packed.push_back(raw[i]);
        if (run >= 3) {
            packed.push_back(0x90);
            // The count includes the byte already written: five times 0x41 becomes 41 90 05. It
            // must fit a byte, so a run of 300 is split into 255 and 45.
            packed.push_back(uint8_t(run));
            i += run;
        } else {
            i++;
        }
    }
    static const char alphabet[] = "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";
    std::string text = "(This file must be converted with BinHex 4.0)\r\n\r\n:";
    uint32_t bits = 0;
    int count = 0;
    size_t column = 1;
    auto emit = [&](uint32_t value) {
        text += alphabet[value & 63];
        if (++column == 64) {
            text += "\r\n";
            column = 0;
        }
    };
    for (uint8_t byte : packed) {
        // At most four bits are left over from the byte before, so the value stays within 12 bits.
        // Three bytes come out as four characters.
        bits = bits << 8 | byte;
        count += 8;
        while (count >= 6) {
            count -= 6;
            emit(bits >> count);
        }
        bits &= (1u << count) - 1;
    }
    // The last two or four bits are moved to the top of a six-bit group, with zeros below.
    if (count > 0)
        emit(bits << (6 - count));
    text += ":\r\n";
    // Text after the closing colon is not read; it keeps the file past
    // the 2048 bytes a reader takes first.
    while (text.size() < 2100)
        text += "\r\n";
    return std::vector<uint8_t>(text.begin(), text.end());
}

OldStackSpec SampleOldStack()
{
    OldStackSpec spec;
    spec.script = "on openStack\r  put 1 \xAD 2 into gX\rend openStack";
    spec.fonts = {{3, "Geneva"}, {20, "Times"}};
    // Id, font id, style, size: style 1 uses font 20, "Times", at 18. The runs in the card texts
    // refer to these ids.
    spec.styles = {{1, 20, 0x100, 18}, {2, 3, 0x200, 9}};
    OldLayer background;
    background.id = 2001;
    background.name = "Main bg";
    background.script = "on mouseUp\r  beep\rend mouseUp";
    background.flags = 0x40;
    OldPart shared;
    shared.id = 1;
    shared.type = 2;
    shared.flags = 0x09;  // sharedText, lockText
    shared.flags2 = 0x00;
    shared.style = 2;
    shared.name = "Title";
    shared.top = 5;
    shared.left = 5;
    shared.bottom = 30;
    shared.right = 300;
    // Copied once the shared field is filled in, so it takes over type, left and right edges.
    OldPart perCard = shared;
    perCard.id = 2;
    perCard.flags = 0;
    perCard.style = 7;
    perCard.name = "Notes";
    perCard.top = 40;
    perCard.bottom = 140;
    OldPart check;
    check.id = 3;
    check.type = 1;
    check.style = 5;
    check.flags2 = 0x10 | 0x80;  // own hilites, show name
    check.name = "Done";
    check.top = 150;
    check.bottom = 170;
    background.parts = {shared, perCard, check};
    OldContents sharedText;
    sharedText.partId = 1;
    sharedText.text = "Shared \x8E" "t\xE9";
    background.contents = {sharedText};
    spec.backgrounds = {background};

    OldLayer first;
    first.id = 3001;
    first.backgroundId = 2001;
    first.name = "First";
    first.script = "on openCard\r  if 1 \xB2 2 then put \xC2 into x\rend openCard";
    // Must match the id of the picture built below.
    first.bitmapId = 4001;
    OldPart go;
    go.id = 1;
    go.type = 1;
    go.style = 3;
    go.flags2 = 0x80 | 0x20;
    go.name = "Go next";
    go.script = "on mouseUp\r  go next\rend mouseUp";
    go.top = 200;
    go.bottom = 220;
    go.iconId = 1000;
    go.textAlign = 1;
    first.parts = {go};
    OldContents notes;
    notes.partId = 2;
    notes.text = "Line one\rLine two is bold";
    // Position 9 is the start of "Line two", after eight characters and the return. Style 2 covers
    // the first line and style 1 the rest.
    notes.runs = {{0, 2}, {9, 1}};
    OldContents checked;
    checked.partId = 3;
    checked.text = "1";
    first.contents = {notes, checked};

    OldLayer second;
    second.id = 3002;
    second.backgroundId = 2001;
    second.name = "Second";
    second.flags = 0x40 | 0x08;
    OldPart field;
    field.id = 4;
    field.type = 2;
    field.style = 4;
    field.flags2 = 0x20;  // wide margins
    field.name = "Own";
    field.top = 250;
    field.bottom = 280;
    second.parts = {field};
    OldContents own;
    // Negative for the card's own part with id 4, while the 2 below means the background's "Notes"
    // field.
    own.partId = -4;
    own.text = "Card text";
    OldContents notes2;
    notes2.partId = 2;
    notes2.text = "Second notes";
    second.contents = {own, notes2};
    // A card that no page names.
    OldLayer stray;
    stray.id = 3003;
    stray.backgroundId = 2001;
    stray.name = "Stray";
    spec.cards = {first, second, stray};
    // The page lists the second card before the first, unlike the card blocks, so following the
    // page gives a different order from following the blocks.
    spec.pages = {{{3002, 0x10}, {3001, 0}}};

    OldBitmap picture;
    picture.id = 4001;
    picture.image.top = 300;
    // Not a multiple of 32, so the encoder has to shift the pixels by 8 bits.
    picture.image.left = 40;
    picture.image.bottom = 308;
    picture.image.right = 80;
    // Fills 8 rows of 40, the size of the rectangle. No row is blank or equal to the one above,
    // and the black row 4 has zero padding, so all eight are written as differences.
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 40; x++)
            picture.image.pixels.push_back(uint8_t((x + y) % 3 == 0 || y == 4 ? 1 : 0));
    spec.bitmaps = {picture};
    return spec;
}

void WriteFileBytes(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    // One check covers a failed open too, since writing to an unopened stream sets its error
    // state.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

}  // namespace kxtest
