// Stacks of the older card-stack format: the bit-plane decoder, the text
// conversions, the reader of every form, and the conversion into a stack
// checked from scripts. The fixture stacks come from the test-side writer
// (tests/support/oldstack_writer), built from the format byte by byte.
#include "objects/obj_oldstack.h"

#include "commands/cmd_globalprops.h"
#include "media/med_image.h"
#include "tests/support/engine_stack.h"
#include "tests/support/oldstack_writer.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Decodes the data into a plane 32 pixels wide.
Bytes Decode(const Bytes &data, uint32_t height)
{
    // The decoder allocates the bits itself: the plane goes in with its geometry alone, 32 pixels
    // / 8 = 4 bytes to a row, and an empty bit buffer.
    KXOldStackPlane plane{};
    plane.width = 32;
    plane.rowBytes = 4;
    plane.height = height;
    KXOldStackDecodeBitmap(data.data(), data.size(), plane);
    // The decoded buffer is longer than the plane, since spare rows follow the last real one. Just
    // the first 4 * height bytes are compared, so what an overlong opcode leaves in the spare rows
    // doesn't matter here.
    return Bytes(plane.bits.begin(), plane.bits.begin() + 4 * height);
}

// One run of the decoder. The rows hold 4 * height bytes, top row first, and the name is printed
// when the comparison fails.
struct DecodeCase {
    const char *what;
    Bytes data;
    uint32_t height;
    Bytes rows;
};

TEST(OldStackDecode, OpcodesGiveTheirRows)
{
    // Below 0x80 an opcode's low digit counts zero bytes and its high digit the data bytes after
    // them: 0x12, 7 gives 0, 0, 7. 0xA2 runs the next opcode twice. 0xC1 copies one group of eight
    // bytes, which fills two rows of four, and 0xE1 writes sixteen zeros, which fill four. After
    // 0x8F each byte is xored with the result to its left: 1, 2, 4, 8 become 1, 2^1=3, 4^3=7,
    // 8^7=15. After 0x8C the same runs over single bits, so 80 00 01 00 turns on at bit 0 and off
    // at bit 23.
    const DecodeCase cases[] = {
        {"zero then copy", {0x11, 0xAB, 0x20, 1, 2}, 1, {0, 0xAB, 1, 2}},
        {"copy alone", {0x10, 0xAB, 0x12, 7}, 1, {0xAB, 0, 0, 0x07}},
        {"zero byte skipped", {0x00, 0x40, 1, 2, 3, 4}, 1, {1, 2, 3, 4}},
        {"whole row", {0x80, 9, 8, 7, 6}, 1, {9, 8, 7, 6}},
        {"blank and black rows", {0x82, 0x81, 0x82}, 3, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"repeat of previous row", {0x80, 1, 2, 3, 4, 0xA2, 0x85}, 3, {1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4}},
        {"row two above", {0x80, 1, 1, 1, 1, 0x80, 2, 2, 2, 2, 0x86}, 3, {1, 1, 1, 1, 2, 2, 2, 2, 1, 1, 1, 1}},
        {"repeat count returns to 1", {0xA2, 0x82, 0x81}, 3, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
        {"groups of eight bytes", {0xC1, 1, 2, 3, 4, 5, 6, 7, 8}, 2, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"zero groups of sixteen", {0x82, 0x82, 0xE1}, 6, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                         0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"xor with the row above", {0x40, 0xF0, 0xF0, 0xF0, 0xF0, 0x8A, 0x40, 0x0F, 0x0F, 0x0F, 0x0F}, 2,
         {0xF0, 0xF0, 0xF0, 0xF0, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"xor with the row two above", {0x82, 0x81, 0x8B, 0x40, 0x0F, 0, 0, 0}, 3,
         {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0xF0, 0xFF, 0xFF, 0xFF}},
        {"bits xored from the left", {0x8C, 0x40, 0x80, 0x00, 0x01, 0x00}, 1, {0xFF, 0xFF, 0xFE, 0x00}},
        {"bits two apart", {0x8E, 0x40, 0x80, 0x00, 0x00, 0x00}, 1, {0xAA, 0xAA, 0xAA, 0xAA}},
        {"bytes two apart, not on the first row", {0x88, 0x40, 1, 2, 4, 8, 0x40, 1, 2, 4, 8}, 2,
         {1, 2, 4, 8, 1, 2, 5, 10}},
        {"byte to the left", {0x8F, 0x82, 0x40, 1, 2, 4, 8}, 2, {0xFF, 0xFF, 0xFF, 0xFF, 1, 3, 7, 15}},
        {"rows of whole-row opcodes not transformed", {0x8A, 0x82, 0x82}, 2,
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"pattern rows", {0x83, 0x11, 0xA2, 0x84}, 3, {0x11, 0x11, 0x11, 0x11, 0x55, 0x55, 0x55, 0x55,
                                                     0xAA, 0xAA, 0xAA, 0xAA}},
        {"data cut short", {0x70, 1, 2}, 2, {1, 2, 0, 0, 0, 0, 0, 0}},
    };
    for (const DecodeCase &c : cases) {
        // The row patterns outlive a decode, and opcode 0x83 changes them. Without the reset, the
        // 0x84 rows would depend on the cases that ran before.
        KXOldStackResetPatterns();
        EXPECT_EQ(Decode(c.data, c.height), c.rows) << c.what;
    }
}

TEST(OldStackDecode, ErrorsAddStatusLinesAndKeepWhatWasDecoded)
{
    KXhcimportstat.clear();
    // The first opcode and its four data bytes take offsets 0 to 4, so the unknown one is at
    // offset 5, and lines count from 0. Decoding stops there: the 0x82 after it would have made
    // the second row black, but the row stays zero.
    EXPECT_EQ(Decode({0x40, 1, 2, 3, 4, 0x87, 0x82}, 2), (Bytes{1, 2, 3, 4, 0, 0, 0, 0}));
    EXPECT_EQ(KXhcimportstat, "Unknown BMAP opcode 87 at offset 5, line 1\n");
    KXhcimportstat.clear();
    Decode({0x81, 0xA3, 0x82}, 2);
    EXPECT_EQ(KXhcimportstat, "Error: ran off end of image at offset 3 line 4\n");
}

TEST(OldStackDecode, NothingIsWrittenPastTheSpareRows)
{
    // Far more rows than the plane holds, written by every kind of opcode.
    Bytes data;
    // The low five bits are all set, so each opcode asks for its largest count: 31 black rows, 31
    // copies of the row above, 31 groups of sixteen zeros (496 bytes, or 124 rows), and 31 groups
    // of eight data bytes.
    for (int i = 0; i < 200; i++)
        data.insert(data.end(), {0xBF, 0x82, 0xBF, 0x85, 0xFF, 0xDF});
    KXOldStackPlane plane{};
    plane.width = 32;
    plane.rowBytes = 4;
    plane.height = 1;
    KXOldStackDecodeBitmap(data.data(), data.size(), plane);
    // One real row and 64 spare ones, at 4 bytes each, make 260 bytes. The buffer must keep that
    // size however many rows the data asks for.
    EXPECT_EQ(plane.bits.size(), 4u * 65);
}

TEST(OldStackText, ConversionsFromTheOlderCharacterSet)
{
    // Accented letters move to the engine's codes and a return becomes a line feed. The length
    // doesn't change, as each byte gives one byte.
    EXPECT_EQ(KXOldStackTextToNative("caf\x8E\rm\x87s\x9F"), "caf\xE9\nm\xE1s\xFC");
    // Scripts also have their one-character operators spelled out, so the result can be longer
    // than the source: the byte 0xAD becomes the two characters <>. The continuation character
    // 0xC2 becomes a backslash.
    EXPECT_EQ(KXOldStackScriptToNative("if a \xAD b and c \xB2 d or e \xB3 f then put \xC2 into \x8E\r"),
              "if a <> b and c <= d or e >= f then put \\ into \xE9\n");
    EXPECT_EQ(KXOldStackScriptToNative(""), "");
}

TEST(OldStackText, TextStyles)
{
    // Each known bit adds its own part to a base of 85, so 0x100, 0x200 and 0x400 together give 85
    // + 2 + 0x100 + 0x1000 = 87 + 0x1100. The four bits from 0x0800 to 0x4000 add nothing. 0xFFFF
    // is a case of its own and gives the plain base, not the sum of all its bits.
    const std::pair<uint16_t, uint16_t> cases[] = {
        {0xFFFF, 85}, {0, 85}, {0x100, 87}, {0x200, 85 + 0x100}, {0x400, 85 + 0x1000}, {0x8000, 85 + 0x4000},
        {0x0800 | 0x1000 | 0x2000 | 0x4000, 85}, {0x100 | 0x200 | 0x400, 87 + 0x1100},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KXOldStackStyleToTextStyle(c.first), c.second) << std::hex << c.first;
}

TEST(OldStackIcons, StoredIconsMapToTheEngines)
{
    // The context has no icons yet, so these ids go through the built-in mapping.
    KXOldStack context;
    KXOldStackBitmap own{};
    own.id = 1000;
    const std::pair<uint16_t, uint32_t> cases[] = {
        {0, 0}, {1000, 344}, {3071, 304}, {2103, 374}, {21576, 808}, {65535, 605}, {12345, 330},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KXOldStackIconMap(context, c.first), c.second) << c.first;
    // An icon the stack brings along wins over the mapping: with an icon 1000 in the context, id
    // 1000 stays 1000 and no longer becomes 344.
    context.icons.push_back(own);
    EXPECT_EQ(KXOldStackIconMap(context, 1000), 1000u);
}

// Reads the bytes into a context; the reader's status.
int Read(const Bytes &bytes, KXOldStack &context)
{
    // The status text, the highest id and the decoder's patterns are global. They are cleared here
    // so that a test can compare the complete status text and the highest id with what its own
    // read produced.
    KXhcimportstat.clear();
    KXoldstackhighestid = 0;
    KXOldStackResetPatterns();
    return KXOldStackReadBytes(context, bytes.data(), bytes.size());
}

TEST(OldStackReader, PicturesDecodeToThePixelsWritten)
{
    kxtest::OldStackSpec spec = kxtest::SampleOldStack();
    kxtest::OldBitmap masked;
    masked.id = 4002;
    masked.hasMask = true;
    // A plane is given as top, left, bottom, right. The image is 6 rows of 80 pixels and the mask
    // 8 rows of 80, and neither left edge (70 and 60) is a multiple of 32, so the test covers
    // planes that start in the middle of a word.
    masked.image = kxtest::OldPlane{3, 70, 9, 150, {}};
    masked.mask = kxtest::OldPlane{2, 60, 10, 140, {}};
    for (int i = 0; i < 6 * 80; i++)
        masked.image.pixels.push_back(uint8_t((i * 7 / 3) % 5 == 0));
    for (int i = 0; i < 8 * 80; i++)
        masked.mask.pixels.push_back(uint8_t(i % 80 > 10));
    // The sample has one bitmap already, so the masked one is at index 1 and two are expected
    // below.
    spec.bitmaps.push_back(masked);
    for (uint8_t version : {1, 2}) {
        spec.version = version;
        KXOldStack context;
        ASSERT_EQ(Read(kxtest::WriteOldStack(spec), context), KXoldstackdone);
        ASSERT_EQ(context.bitmaps.size(), 2u);
        for (size_t b = 0; b < 2; b++) {
            const kxtest::OldBitmap &written = spec.bitmaps[b];
            const KXOldStackBitmap &read = context.bitmaps[b];
            EXPECT_EQ(read.id, written.id);
            EXPECT_EQ(read.hasMask, written.hasMask);
            const kxtest::OldPlane *planes[2] = {&written.image, &written.mask};
            const KXOldStackPlane *decoded[2] = {&read.image, &read.mask};
            // The mask is compared only where one was written. For an unmasked bitmap the second
            // plane has nothing to check against.
            for (int p = 0; p < (written.hasMask ? 2 : 1); p++) {
                const kxtest::OldPlane &w = *planes[p];
                const KXOldStackPlane &r = *decoded[p];
                int width = w.right - w.left, height = w.bottom - w.top;
                ASSERT_EQ(r.top, w.top);
                // A decoded plane starts on a 32-pixel boundary at or before the written left
                // edge: 70 becomes 64, and 60 becomes 32.
                ASSERT_EQ(r.left, w.left & ~31);
                ASSERT_EQ(int(r.height), height);
                for (int y = 0; y < height; y++)
                    for (int x = 0; x < width; x++) {
                        // Written pixels count from the plane's own left edge, decoded bits from
                        // the rounded one. With a left edge of 70 the first pixel is bit 6 of its
                        // row.
                        int bit = x + (w.left - r.left);
                        // The leftmost pixel is the highest bit of its byte, so bit 6 is tested in
                        // byte 0 with 0x80 >> 6 = 0x02.
                        bool set = (r.bits[size_t(y) * r.rowBytes + size_t(bit >> 3)] & (0x80 >> (bit & 7))) != 0;
                        ASSERT_EQ(set, w.pixels[size_t(y * width + x)] != 0)
                            << "bitmap " << b << " plane " << p << " at " << x << "," << y;
                    }
            }
        }
        // Both formats must read without a single status line. A decoding error would leave one
        // even if the pixels happened to match.
        EXPECT_EQ(KXhcimportstat, "");
    }
}

TEST(OldStackReader, RecordsHoldWhatTheFileWrote)
{
    for (uint8_t version : {1, 2}) {
        kxtest::OldStackSpec spec = kxtest::SampleOldStack();
        spec.version = version;
        KXOldStack context;
        ASSERT_EQ(Read(kxtest::WriteOldStack(spec), context), KXoldstackdone);
        EXPECT_EQ(context.version, version);
        // The first format always has the classic card size.
        EXPECT_EQ(context.cardWidth, version == 1 ? 512 : 640);
        EXPECT_EQ(context.cardHeight, version == 1 ? 342 : 400);
        ASSERT_EQ(context.cards.size(), 3u);
        ASSERT_EQ(context.backgrounds.size(), 1u);
        const KXOldStackLayer &first = context.cards[0];
        EXPECT_EQ(first.id, 3001u);
        EXPECT_EQ(first.name, "First");
        EXPECT_EQ(first.bitmapId, 4001u);
        EXPECT_EQ(first.backgroundId, 2001u);
        ASSERT_EQ(first.parts.size(), 1u);
        EXPECT_EQ(first.parts[0].name, "Go next");
        EXPECT_EQ(first.parts[0].iconId, 1000u);
        ASSERT_EQ(first.contents.size(), 2u);
        // The reader keeps the text as stored, with returns between the lines. Turning them into
        // the engine's line ends belongs to the later conversion into a stack.
        EXPECT_EQ(first.contents[0].text, "Line one\rLine two is bold");
        // Style runs are stored only by the second format.
        EXPECT_EQ(first.contents[0].runs.size(), version == 2 ? 2u : 0u);
        // A negative part id means a part of the card itself, so -4 is the text of card part 4.
        EXPECT_EQ(context.cards[1].contents[0].partId, -4);
        EXPECT_EQ(context.backgrounds[0].parts.size(), 3u);
        EXPECT_EQ(context.fonts.size(), 2u);
        EXPECT_EQ(context.styles.size(), 2u);
        // The highest id covers every kind of record, not just cards. In the sample the bitmap's
        // 4001 is above the cards' ids, which start at 3001, and the background's 2001.
        EXPECT_EQ(KXoldstackhighestid, 4001u);
    }
}

TEST(OldStackReader, MalformedFilesFail)
{
    kxtest::OldStackSpec spec = kxtest::SampleOldStack();
    Bytes good = kxtest::WriteOldStack(spec);
    // One patch to a good file: the bytes are written over the file from the given offset, and its
    // length stays the same.
    struct Case {
        const char *what;
        size_t at;
        std::vector<uint8_t> bytes;
    };
    // Offsets in the first block (the stack block) and the list block.
    size_t list = 0;
    {
        // The writer reports where each block begins, and the list block is the fourth. Asking for
        // its offset keeps the patches below right if the blocks before it change size.
        std::vector<size_t> starts;
        kxtest::WriteOldStack(spec, &starts);
        list = starts[3];
    }
    // A block begins with a four-byte size, high byte first, and a four-byte type. A size of 8
    // therefore ends right after the type, and 0x7F in the first byte claims about two billion
    // bytes. The page entry size is a two-byte number in the list block, which is why {0, 4} means
    // 4.
    const Case cases[] = {
        {"format above 2", 12 + 96, {3}},
        {"block size below its header", 0, {0, 0, 0, 8}},
        {"block size past the file", 0, {0x7F, 0, 0, 0}},
        {"page entries shorter than 5 bytes", list + 28, {0, 4}},
        {"page entries of no size", list + 28, {0, 0}},
        {"first block not the stack's", 4, {'F', 'R', 'E', 'E'}},
    };
    for (const Case &c : cases) {
        // Each case patches a fresh copy, so a failure comes from that one change and not from an
        // earlier one.
        Bytes bad = good;
        std::copy(c.bytes.begin(), c.bytes.end(), bad.begin() + long(c.at));
        KXOldStack context;
        EXPECT_EQ(Read(bad, context), KXoldstackfailed) << c.what;
    }
    // The full file reads well and the minimum is 2048 bytes, so 2047 tests the limit from just
    // below.
    KXOldStack context;
    EXPECT_EQ(Read(Bytes(good.begin(), good.begin() + 2047), context), KXoldstackfailed) << "shorter than 2048";
}

// A block of an unknown type is skipped in the data fork and its MacBinary
// form, and fails the BinHex form.
TEST(OldStackReader, UnknownBlocks)
{
    // The list of starts ends with one more entry, the end of the file. The last block is
    // therefore second from the end, and the block before it third.
    std::vector<size_t> starts;
    Bytes data = kxtest::WriteOldStack(kxtest::SampleOldStack(), &starts);
    // The free block is the one before the last.
    size_t freeBlock = starts[starts.size() - 3];
    ASSERT_EQ(std::string(data.begin() + long(freeBlock) + 4, data.begin() + long(freeBlock) + 8), "FREE");
    // Only the type is replaced. The size before it stays valid, so the reader can still step over
    // the block to the next one.
    std::copy_n("ABCD", 4, data.begin() + long(freeBlock) + 4);
    Bytes fork = kxtest::WriteResourceFork({{"ICON", 1, "", Bytes(128, 0)}});
    const std::pair<Bytes, int> cases[] = {
        {data, KXoldstackdone},
        {kxtest::WrapMacBinary("S", data, fork), KXoldstackdone},
        {kxtest::WrapBinHex("S", data, fork), KXoldstackfailed},
    };
    for (const auto &c : cases) {
        KXOldStack context;
        EXPECT_EQ(Read(c.first, context), c.second);
        // The type is printed as hexadecimal bytes: A, B, C, D are 41, 42, 43, 44. The line is
        // added in all three forms, also where the read goes on and succeeds.
        EXPECT_EQ(KXhcimportstat, "Error: unknown section type -> 41424344\n");
    }
}

TEST(OldStackReader, UnknownPartTypesAndResourcesAddStatusLines)
{
    kxtest::OldStackSpec spec = kxtest::SampleOldStack();
    // No part has type 7. The reader leaves the part out with a status line and goes on, so the
    // first card, which had this one part, ends up with none.
    spec.cards[0].parts[0].type = 7;
    Bytes data = kxtest::WriteOldStack(spec);
    // An icon is 32 rows of 4 bytes, 128 in all. A cursor is a 16 by 16 image and its mask, 32
    // bytes each, and then the hot spot in the last four bytes.
    Bytes icon(128, 0x81), cursor(68, 0);
    // The hot spot is two big-endian 16-bit numbers, vertical first. The low bytes are at 65 and
    // 67, so 3 becomes hotY and 5 becomes hotX.
    cursor[64 + 1] = 3;
    cursor[66 + 1] = 5;
    Bytes fork = kxtest::WriteResourceFork({
        {"ICON", 501, "One", icon},
        {"ICON", 502, "", icon},
        {"CURS", 130, "Hand", cursor},
        {"snd ", 9000, "Beep", kxtest::WriteSoundResource(22050, 72, Bytes{0, 128, 255})},
        {"PICT", 300, "Picture", Bytes(16, 1)},
    });
    // Both wrappers carry the same two forks and must give the same result. The stack's name comes
    // from the wrapper, not from the stack data.
    for (bool binhex : {false, true}) {
        KXOldStack context;
        Bytes file = binhex ? kxtest::WrapBinHex("Wrapped", data, fork) : kxtest::WrapMacBinary("Wrapped", data, fork);
        ASSERT_EQ(Read(file, context), KXoldstackdone) << binhex;
        EXPECT_EQ(context.name, "Wrapped");
        // The whole text is compared, so the icons, the cursor and the sound must add no line of
        // their own. The unknown part's line comes before the one for the picture resource.
        EXPECT_EQ(KXhcimportstat, "Error: Unknown object type 7\nNot converting PICT id   300 \"Picture\"\n");
        EXPECT_TRUE(context.cards[0].parts.empty());
        ASSERT_EQ(context.icons.size(), 2u);
        // The second icon's image starts 32 pixels from the left, the width of one icon.
        EXPECT_EQ(context.icons[1].image.left, 32);
        EXPECT_EQ(context.icons[1].name, "");
        ASSERT_EQ(context.cursors.size(), 1u);
        EXPECT_EQ(context.cursors[0].hotX, 5);
        EXPECT_EQ(context.cursors[0].hotY, 3);
        ASSERT_EQ(context.sounds.size(), 1u);
        // A base note an octave up halves the rate.
        EXPECT_EQ(context.sounds[0].rate, 11025u);
        // Stored samples are unsigned with silence at 128, and the engine's are signed: 0, 128 and
        // 255 become -128, 0 and 127.
        EXPECT_EQ(context.sounds[0].samples, (std::vector<int8_t>{-128, 0, 127}));
    }
}

TEST(OldStackReader, SoundsAndResourcesBoundedByTheFork)
{
    Bytes data = kxtest::WriteOldStack(kxtest::SampleOldStack());
    Bytes sound = kxtest::WriteSoundResource(22050, 60, Bytes(10, 1));
    // This is the low byte of the sample count. The header now claims 200 samples where 10 follow,
    // and the reader must refuse it rather than read past the resource.
    sound[20 + 7] = 200;  // more samples than the resource holds
    KXOldStack context;
    EXPECT_EQ(Read(kxtest::WrapMacBinary("S", data, kxtest::WriteResourceFork({{"snd ", 1, "", sound}})), context),
              KXoldstackfailed);
    Bytes fork = kxtest::WriteResourceFork({{"ICON", 1, "", Bytes(128, 0)}});
    // The third number of a resource fork's header, at bytes 8 to 11, is the length of its data.
    // Setting its high byte makes it about two billion.
    fork[8] = 0x7F;  // data length past the fork
    KXOldStack other;
    EXPECT_EQ(Read(kxtest::WrapMacBinary("S", data, fork), other), KXoldstackfailed);
}

}  // namespace

namespace {

// An engine with an open stack, and a folder for the fixture files.
class OldStackImportTest : public kxtest::EngineStackTest {
protected:
    // The engine comes first, then the folder. An empty path means that the folder couldn't be
    // made, and the assertion then keeps the test body from running.
    void SetUp() override
    {
        EngineStackTest::SetUp();
        folder = kxtest::ScratchFolderMake("kxoldstack");
        ASSERT_FALSE(folder.empty());
    }
    // Reverse order of the setup: the engine and its stacks go first, while the files they were
    // loaded from still exist.
    void TearDown() override
    {
        EngineStackTest::TearDown();
        kxtest::ScratchFolderRemove(folder);
    }
    // The name matters as well as the contents: a stack read from a bare data fork is named after
    // its file, which the tests use to find it as "good.stk".
    std::string Write(const std::string &name, const Bytes &bytes)
    {
        std::string path = folder + "/" + name;
        kxtest::WriteFileBytes(path, bytes);
        return path;
    }
    // Runs the script's handler "check" with the path in gPath; gOut's
    // lines come back.
    std::string Run(const std::string &script, const std::string &path)
    {
        // Values pass through globals in both directions. gOut is not cleared here, so a handler
        // that appends to it has to empty it first, or a second run in the same test would add to
        // the first run's lines.
        GiveScript(script);
        SetGlobal("gPath", path);
        Call("check");
        return Global("gOut");
    }
    uint32_t CountStacks()
    {
        uint32_t n = 0;
        // The stacks form a ring, so the walk ends when it is back at the first one, not at a
        // null. The check before the loop handles an engine with no stacks. The fixture's own
        // stack counts too: 1 means that nothing was imported.
        KXStack *first = KXdispatcher->GetStacks(), *at = first;
        if (first != nullptr)
            do {
                n++;
                at = static_cast<KXStack *>(at->Next());
            } while (at != first);
        return n;
    }
    std::string folder;
};

// Naming the stack by its path makes the engine load it, and its short name serves from then on.
// Each group of lines starts with a label, so a mismatch shows which object it belongs to.
// Characters outside ASCII are also read through charToNum, which gives their codes independently
// of how the text is printed.
const char kInspect[] = R"(on check
  global gPath, gOut
  put empty into gOut
  put the short name of stack gPath into tStack
  put "cards" && the number of cards of stack tStack & return after gOut
  repeat with i = 1 to the number of cards of stack tStack
    put "card" && the short id of card i of stack tStack && the short name of card i of stack tStack && \
      the mark of card i of stack tStack && the cantDelete of card i of stack tStack && \
      the dontSearch of card i of stack tStack & return after gOut
  end repeat
  put "addressing" && the hcAddressing of stack tStack && the hcStack of stack tStack & return after gOut
  put "rect" && the rect of stack tStack & return after gOut
  put "stack script" && the script of stack tStack & return after gOut
  put "card script" && the script of card "First" of stack tStack & return after gOut
  put "bgs" && the number of bgs of stack tStack && the short name of bg 1 of stack tStack && \
    the short id of bg 1 of stack tStack && the cantDelete of bg 1 of stack tStack && \
    the script of bg 1 of stack tStack & return after gOut
  put "title" && the text of fld "Title" of card "First" of stack tStack && \
    charToNum(char 8 of fld "Title" of card "Second" of stack tStack) && \
    charToNum(char 10 of fld "Title" of card "Second" of stack tStack) && \
    the sharedText of fld "Title" of stack tStack && the lockText of fld "Title" of stack tStack && \
    the altId of fld "Title" of stack tStack & return after gOut
  put "notes first" && line 1 of fld "Notes" of card "First" of stack tStack & "/" & \
    line 2 of fld "Notes" of card "First" of stack tStack & return after gOut
  put "notes second" && fld "Notes" of card "Second" of stack tStack & return after gOut
  put "runs" && the textFont of char 1 of fld "Notes" of card "First" of stack tStack && \
    the textSize of char 1 of fld "Notes" of card "First" of stack tStack && \
    the textStyle of char 1 of fld "Notes" of card "First" of stack tStack && \
    the textFont of char 10 of fld "Notes" of card "First" of stack tStack && \
    the textSize of char 10 of fld "Notes" of card "First" of stack tStack && \
    the textStyle of char 10 of fld "Notes" of card "First" of stack tStack & return after gOut
  put "notes props" && the vScrollbar of fld "Notes" of stack tStack && the threeD of fld "Notes" of stack tStack \
    && the showBorder of fld "Notes" of stack tStack && the showLines of fld "Notes" of stack tStack \
    && the textFont of fld "Notes" of stack tStack && the margins of fld "Notes" of stack tStack & return after gOut
  put "done" && the style of bg btn "Done" of card "First" of stack tStack && \
    the hilite of bg btn "Done" of card "First" of stack tStack && \
    the hilite of bg btn "Done" of card "Second" of stack tStack && \
    the sharedHilite of bg btn "Done" of stack tStack && the showName of bg btn "Done" of stack tStack & return after gOut
  put "go" && the style of card btn "Go next" of card "First" of stack tStack && \
    the icon of card btn "Go next" of card "First" of stack tStack && \
    the showIcon of card btn "Go next" of card "First" of stack tStack && \
    the textFont of card btn "Go next" of card "First" of stack tStack && \
    the textSize of card btn "Go next" of card "First" of stack tStack && \
    the textAlign of card btn "Go next" of card "First" of stack tStack && \
    the autoHilite of card btn "Go next" of card "First" of stack tStack && \
    the sharedHilite of card btn "Go next" of card "First" of stack tStack && \
    the altId of card btn "Go next" of card "First" of stack tStack & return after gOut
  put "own" && the text of card fld "Own" of card "Second" of stack tStack && \
    the opaque of card fld "Own" of card "Second" of stack tStack && \
    the showBorder of card fld "Own" of card "Second" of stack tStack && \
    the shadow of card fld "Own" of card "Second" of stack tStack && \
    the margins of card fld "Own" of card "Second" of stack tStack & return after gOut
  put "picture" && the number of images of card "First" of stack tStack && \
    the rect of image 1 of card "First" of stack tStack && \
    the short id of image 1 of card "First" of stack tStack & return after gOut
end check
)";

// The sample has three card records but its pages name two, 3002 before 3001, so two cards come
// out in that order. In the title, characters 8 and 10 are \xE9 and \xC8, or 233 and 200, also
// when read from the second card, as the text is shared. The button's icon 1000 becomes 344,
// because a bare data fork brings no icons.
const char kExpected[] =
    "cards 2\n"
    "card 3002 Second true true true\n"
    "card 3001 First false false false\n"
    "addressing true true\n"
    "rect 0,0,640,400\n"
    "stack script on openStack\n  put 1 <> 2 into gX\nend openStack\n"
    "card script on openCard\n  if 1 <= 2 then put \\ into x\nend openCard\n"
    "bgs 1 Main bg 2001 true on mouseUp\n  beep\nend mouseUp\n"
    "title Shared \xE9t\xC8 233 200 true true 1\n"
    "notes first Line one/Line two is bold\n"
    "notes second Second notes\n"
    "runs Geneva 9 italic Times 18 bold\n"
    "notes props true true true false Geneva 8\n"
    "done checkbox true false false true\n"
    "go roundrect 344 true textfont 9 center true true 1\n"
    "own Card text true true true 14\n"
    "picture 1 32,300,96,308 4001\n";

TEST_F(OldStackImportTest, ConvertedStackHoldsWhatTheFileWrote)
{
    std::string path = Write("sample.stk", kxtest::WriteOldStack(kxtest::SampleOldStack()));
    EXPECT_EQ(Run(kInspect, path), kExpected);
    // The fixture's stack and the imported one. Addressing the same stack many times in the script
    // must not load it again.
    EXPECT_EQ(CountStacks(), 2u);
}

// Truncation at every block boundary, and every byte changed three ways:
// the reader and the conversion fail cleanly or give a stack.
TEST_F(OldStackImportTest, TruncatedAndChangedFilesFailCleanly)
{
    kxtest::OldStackSpec spec = kxtest::SampleOldStack();
    std::vector<size_t> starts;
    Bytes good = kxtest::WriteOldStack(spec, &starts);
    // The loop leaves out the first start, which would give an empty file, and the last entry,
    // which would give the whole one. Seven bytes past a block's start cuts the file before the
    // block's eight bytes of size and type are complete.
    for (size_t i = 1; i + 1 < starts.size(); i++) {
        KXOldStack context;
        Bytes cut(good.begin(), good.begin() + long(starts[i]));
        EXPECT_EQ(Read(cut, context), KXoldstackfailed) << "cut at " << starts[i];
        Bytes inside(good.begin(), good.begin() + long(starts[i] + 7));
        EXPECT_EQ(Read(inside, context), KXoldstackfailed) << "cut inside at " << starts[i] + 7;
    }
    // Offsets 0 to 108, 440 to 443 and from 1536 on are changed, one byte at a time. Nothing is
    // expected of the result itself: the test passes if no change makes the reader or the
    // conversion crash.
    for (size_t at = 0; at < good.size(); at++) {
        // The stack block's unused bytes are left alone.
        if ((at > 108 && at < 440) || (at > 443 && at < 1536))
            continue;
        // Zero and 0xFF give the smallest and largest byte, and flipping the top bit turns a small
        // number into a large or negative one: 0x08 becomes 0x88.
        for (uint8_t change : {uint8_t(0x00), uint8_t(0xFF), uint8_t(good[at] ^ 0x80)}) {
            Bytes bad = good;
            bad[at] = change;
            KXOldStack context;
            if (Read(bad, context) != KXoldstackdone)
                continue;
            // A finished stack belongs to the caller, which has to delete it. After a failed
            // conversion the pointer is not used.
            KXStack *stack = nullptr;
            if (KXOldStackBuild(context, &stack) == KXoldstackdone)
                delete stack;
        }
    }
}

}  // namespace

namespace {

// Every button style of the format on one card, with the properties each
// gives.
TEST_F(OldStackImportTest, ButtonsOfEveryStyle)
{
    kxtest::OldStackSpec spec = kxtest::SampleOldStack();
    std::vector<kxtest::OldPart> &parts = spec.cards[0].parts;
    parts.clear();
    // Style n gets part id 10 + n and the name "bn". The popup, style 11, is therefore part 21,
    // and its menu items below are filed under -21.
    for (uint8_t style = 0; style <= 12; style++) {
        kxtest::OldPart part;
        part.id = uint16_t(10 + style);
        part.style = style;
        part.name = "b" + std::to_string(style);
        // Every button asks for right alignment. The expected rows show which styles override it:
        // the check box and the radio button come out left, the popup centred.
        part.textAlign = 255;
        part.titleWidth = 40;
        part.iconId = 2;  // the popup's chosen item
        // Own hilites, but the popup shares its menu text.
        part.flags2 = style == 11 ? 0 : 0x10;
        parts.push_back(part);
    }
    kxtest::OldContents items;
    items.partId = -21;
    items.text = "One\rTwo\rThree";
    // The card's former contents belonged to parts that were just removed, so they are replaced
    // and not added to.
    spec.cards[0].contents = {items};
    std::string path = Write("styles.stk", kxtest::WriteOldStack(spec));
    // The property names are in a variable, so each one is read by a statement put together as
    // text and run with "do". The button's reference is built with its quotes for the same reason.
    const char script[] = R"(on check
  global gPath, gOut
  put empty into gOut
  put the short name of stack gPath into tStack
  repeat with i = 0 to 12
    put "card btn" && quote & "b" & i & quote && "of card" && quote & "First" & quote && "of stack" && \
      quote & tStack & quote into tButton
    do "put the style of" && tButton && "into tStyle"
    put i && tStyle after gOut
    repeat for each item tProp in "opaque,showBorder,threeD,shadow,hiliteFill,hiliteBorder,armBorder,default,textAlign"
      do "put the" && tProp && "of" && tButton && "into tValue"
      put space & tValue after gOut
    end repeat
    put return after gOut
  end repeat
  put "popup" && the menuMode of card btn "b11" of card "First" of stack tStack && \
    the labelWidth of card btn "b11" of card "First" of stack tStack && \
    the menuHistory of card btn "b11" of card "First" of stack tStack && \
    the label of card btn "b11" of card "First" of stack tStack & return after gOut
end check
)";
    // After the style, each row gives the nine properties in the order of the script's list.
    // Styles 8 and 9 differ in the default alone. The popup's last line shows where its data went:
    // title width 40 to the label width, and icon id 2 to the menu's choice, whose item is "Two".
    EXPECT_EQ(Run(script, path),
              "0 rectangle false false true false false false false false right\n"
              "1 rectangle true false true false true false false false right\n"
              "2 rectangle true true true false true true true false right\n"
              "3 roundrect true true true false true false false false right\n"
              "4 rectangle true true true true true true false false right\n"
              "5 checkbox false false true false false false false false left\n"
              "6 radiobutton false false true false false false false false left\n"
              "7 transparent false false true false false false false false right\n"
              "8 standard true true true false true true true false right\n"
              "9 standard true true true false true true true true right\n"
              "10 oval false false true false true false false false right\n"
              "11 popup true true true false false false true false center\n"
              "12 transparent false false true false false false false false right\n"
              "popup option 40 2 Two\n");
}

// A page ends at a zero id; cards no page names are dropped.
TEST_F(OldStackImportTest, PagesGiveTheCardOrder)
{
    // The entries are 8 bytes long, above the minimum of 5, so the reader has to step by the
    // stored size. 3003 comes first, 3001 is marked by its flag 0x10, and the zero id ends the
    // page before 3002 is reached. Two cards remain: the one named "Stray", which the sample's own
    // pages leave out, and "First".
    kxtest::OldStackSpec spec = kxtest::SampleOldStack();
    spec.pageEntrySize = 8;
    spec.pages = {{{3003, 0}, {3001, 0x10}, {0, 0}, {3002, 0}}};
    std::string path = Write("pages.stk", kxtest::WriteOldStack(spec));
    const char script[] = R"(on check
  global gPath, gOut
  put the short name of stack gPath into tStack
  put the number of cards of stack tStack && the short name of card 1 of stack tStack && \
    the short name of card 2 of stack tStack && the mark of card 2 of stack tStack into gOut
end check
)";
    EXPECT_EQ(Run(script, path), "2 Stray First true");
}

// Names are in the older character set like the texts: a card's, a
// background's and a part's name come out in the engine's own.
TEST_F(OldStackImportTest, NamesComeInTheEnginesCharacterSet)
{
    kxtest::OldStackSpec spec = kxtest::SampleOldStack();
    spec.cards[0].name = "Caf\x8E";             // e acute
    spec.backgrounds[0].name = "\xA5 Dots";      // bullet
    spec.cards[0].parts[0].name = "Na\x8Ave";    // a umlaut
    std::string path = Write("names.stk", kxtest::WriteOldStack(spec));
    const char script[] = R"(on check
  global gPath, gOut
  put the short name of stack gPath into tStack
  put "Caf" & numToChar(233) into tCard
  put the short name of bg 1 of stack tStack into tBackground
  put the short name of card btn 1 of card tCard of stack tStack into tButton
  put (the number of card tCard of stack tStack > 0) && charToNum(char 1 of tBackground) && \
    charToNum(char 3 of tButton) into gOut
end check
)";
    // The first value shows that the card can be found by its converted name. The bullet goes from
    // 0xA5 to 149 and the a umlaut from 0x8A to 228, so neither byte could pass unconverted.
    EXPECT_EQ(Run(script, path), "true 149 228");
}

// The MacBinary and BinHex forms bring icons, cursors and sounds; what
// is not converted is named in hcImportStat.
TEST_F(OldStackImportTest, ResourcesBecomeImagesAndClips)
{
    kxtest::OldStackSpec spec = kxtest::SampleOldStack();
    // The fork below brings an icon 501, so the button must keep that id and not go through the
    // mapping for built-in icons.
    spec.cards[0].parts[0].iconId = 501;
    Bytes data = kxtest::WriteOldStack(spec);
    Bytes cursor(68, 0);
    cursor[65] = 3;
    cursor[67] = 5;
    Bytes fork = kxtest::WriteResourceFork({
        {"ICON", 501, "Star", Bytes(128, 0xF0)},
        {"CURS", 130, "Hand", cursor},
        {"snd ", 9000, "Beep", kxtest::WriteSoundResource(11025, 60, Bytes(100, 0x80))},
        {"PICT", 300, "Picture", Bytes(16, 1)},
    });
    const char script[] = R"(on check
  global gPath, gOut
  put empty into gOut
  put the short name of stack gPath into tStack
  put the short name of stack tStack & return after gOut
  put the icon of card btn "Go next" of card "First" of stack tStack & return after gOut
  put the short name of audioclip 1 of stack tStack && the size of audioclip 1 of stack tStack & return after gOut
  put line 2 of the hcImportStat & return after gOut
end check
)";
    const char expected[] = "Sample\n501\nBeep 100\n"
                            "Not converting PICT id   300 \"Picture\"\n";
    EXPECT_EQ(Run(script, Write("mac.bin", kxtest::WrapMacBinary("Sample", data, fork))), expected);
    // The import adds its stack to the ring after the fixture's own, so it is the one next to the
    // first.
    KXStack *first = KXdispatcher->GetStacks();
    KXStack *imported = static_cast<KXStack *>(first->Next());
    // The icons and cursors wait in groups of their own, on no card.
    KXObject *icon = imported->FindControlById(KXobjecttypeimage, 501, true);
    KXObject *hand = imported->FindControlById(KXobjecttypeimage, 130, true);
    ASSERT_TRUE(icon != nullptr && hand != nullptr);
    EXPECT_STREQ(KXNameGetCString(icon->owner->GetName()), "Imported icons");
    EXPECT_STREQ(KXNameGetCString(hand->owner->GetName()), "Imported cursors");
    // The widths show that each resource was read as its own kind, 32 pixels for an icon and 16
    // for a cursor.
    EXPECT_EQ(icon->rect.width, 32);
    EXPECT_EQ(hand->rect.width, 16);
    EXPECT_EQ(static_cast<KXImage *>(hand)->hotSpotX, 5);
    EXPECT_EQ(static_cast<KXImage *>(hand)->hotSpotY, 3);
    // Both files give a stack named "Sample". The first has to go before the second is loaded, or
    // the script could find the old stack by that name and test it again. The image pointers taken
    // above are not valid after this.
    KXdispatcher->DestroyStack(static_cast<KXStack *>(first->Next()), true);
    EXPECT_EQ(Run(script, Write("text.hqx", kxtest::WrapBinHex("Sample", data, fork))), expected);
}

// A file that is no stack of any form is refused and registers nothing;
// the import command converts a file and refuses one that is no stack.
TEST_F(OldStackImportTest, LoaderAndImportCommand)
{
    // The same byte as in the reader's test of a format above 2, so the file is refused right at
    // its stack block.
    Bytes bad = kxtest::WriteOldStack(kxtest::SampleOldStack());
    bad[108] = 3;
    std::string badPath = Write("bad.stk", bad);
    std::string goodPath = Write("good.stk", kxtest::WriteOldStack(kxtest::SampleOldStack()));
    // The two ways in fail differently. Going to the stack leaves its message in the result, which
    // is read after the try, while the import command throws an error whose first item is the
    // code. The good file comes last, to show that the refusals don't hinder a later import.
    const char script[] = R"(on check
  global gPath, gOut, gGood
  put empty into gOut
  try
    go stack gPath
  catch tError
  end try
  put the result & return after gOut
  try
    import stack from file gPath
  catch tError
    put item 1 of tError & return after gOut
  end try
  import stack from file gGood
  put (there is a stack "good.stk") && the number of cards of stack "good.stk" & return after gOut
end check
)";
    SetGlobal("gGood", goodPath);
    EXPECT_EQ(Run(script, badPath), "file is not a stack\n263\ntrue 2\n");
    // The fixture's stack and good.stk. The bad file was tried twice and left nothing behind.
    EXPECT_EQ(CountStacks(), 2u);
}

}  // namespace

namespace {

// The converted images hold the pixels the planes encoded: black where
// the picture is set, white where only the mask is, transparent elsewhere
// (without a mask the black pixels alone are opaque).
TEST_F(OldStackImportTest, ImagesHoldThePicturesPixels)
{
    kxtest::OldStackSpec spec = kxtest::SampleOldStack();
    kxtest::OldBitmap masked;
    masked.id = 4002;
    masked.hasMask = true;
    // The mask reaches two rows above and two below the image, from 18 to 32 around 20 to 30, so
    // there are rows where the mask alone decides.
    masked.image = kxtest::OldPlane{20, 64, 30, 96, {}};
    masked.mask = kxtest::OldPlane{18, 64, 32, 96, {}};
    for (int i = 0; i < 10 * 32; i++)
        masked.image.pixels.push_back(uint8_t(i % 3 == 0));
    // The mask covers the left 16 columns, while the image has every third pixel set. Pixel 18 of
    // the first row is black but outside the mask, which tests that black is opaque even there.
    for (int i = 0; i < 14 * 32; i++)
        masked.mask.pixels.push_back(uint8_t(i % 32 < 16));
    spec.bitmaps.push_back(masked);
    KXOldStack context;
    ASSERT_EQ(Read(kxtest::WriteOldStack(spec), context), KXoldstackdone);
    KXStack *stack = nullptr;
    ASSERT_EQ(KXOldStackBuild(context, &stack), KXoldstackdone);
    for (const kxtest::OldBitmap &written : spec.bitmaps) {
        auto *image = static_cast<KXImage *>(stack->FindControlById(KXobjecttypeimage, written.id, true));
        ASSERT_NE(image, nullptr);
        // Where there is a mask it encloses the image, so the converted picture takes the mask's
        // frame. Without one the image's own frame applies.
        const kxtest::OldPlane &frame = written.hasMask ? written.mask : written.image;
        int left = frame.left & ~31;
        EXPECT_EQ(image->rect.x, left);
        EXPECT_EQ(image->rect.y, frame.top);
        KXBitmap *pixels = nullptr;
        ASSERT_TRUE(image->LockBitmap(&pixels));
        for (int y = 0; y < int(pixels->height); y++)
            for (int x = 0; x < int(pixels->width); x++) {
                // Converts a position in the picture to one in the given plane. Outside the plane
                // the bit counts as unset: picture row 0 is row 18 on the card, which is row -2 of
                // the image.
                auto bit = [&](const kxtest::OldPlane &plane) {
                    int px = x + left - plane.left, py = y + frame.top - plane.top;
                    int width = plane.right - plane.left, height = plane.bottom - plane.top;
                    return px >= 0 && py >= 0 && px < width && py < height &&
                           plane.pixels[size_t(py * width + px)] != 0;
                };
                bool black = bit(written.image);
                bool opaque = black || (written.hasMask && bit(written.mask));
                // Black wins over the mask's white, and a pixel in neither plane is 0, with no
                // alpha at all.
                uint32_t expected = !opaque ? 0 : black ? 0xFF000000u : 0xFFFFFFFFu;
                uint32_t got = KXBitmapRow(pixels, uint32_t(y))[x];
                ASSERT_EQ(got == 0 ? 0u : got, expected) << written.id << " at " << x << "," << y;
            }
        image->UnlockBitmap(pixels);
    }
    // The stack was built directly and not through the loader, so the test owns it. It goes after
    // the loop, as the images belong to it.
    delete stack;
}

}  // namespace

namespace {

// A picture whose mask lies far from its image would span more than any
// card: the import fails instead of allocating it.
TEST_F(OldStackImportTest, PlanesFarApartFail)
{
    kxtest::OldStackSpec spec = kxtest::SampleOldStack();
    kxtest::OldBitmap &picture = spec.bitmaps[0];
    picture.hasMask = true;
    // Each plane is a single row of 32 pixels and valid by itself. A picture holding both would
    // reach from -30000 to 30001, or 60001 rows, and across more than 60000 columns, which makes
    // over three billion pixels.
    picture.mask = kxtest::OldPlane{-30000, -30000, -29999, -29968, std::vector<uint8_t>(32, 1)};
    picture.image = kxtest::OldPlane{30000, 30000, 30001, 30032, std::vector<uint8_t>(32, 1)};
    std::string path = Write("apart.stk", kxtest::WriteOldStack(spec));
    const char script[] = R"(on check
  global gPath, gOut
  try
    go stack gPath
  catch tError
  end try
  put the result into gOut
end check
)";
    EXPECT_EQ(Run(script, path), "file is not a stack");
    // Just the fixture's own stack is left: the failed import must not leave a half-built one
    // registered.
    EXPECT_EQ(CountStacks(), 1u);
}

}  // namespace

namespace {

// A plane whose rectangle has no width (its edges meet on a word's
// boundary) holds no bits: the picture is built from its other plane, or
// as an empty image, and nothing is read from the missing bits.
TEST_F(OldStackImportTest, APlaneWithNoWidthPlacesNothing)
{
    // The rectangle has 32 rows, but its left and right edges are both 32. As that is a multiple
    // of 32, rounding to whole words adds no width either, and the rows take 0 bytes.
    const kxtest::OldPlane none{64, 32, 96, 32, {}};
    kxtest::OldPlane full{64, 32, 96, 64, {}};
    // Every second pixel is set, which gives 32 * 16 = 512 black ones. A mask with no width adds
    // no white, so the second case expects exactly these to be opaque.
    for (int i = 0; i < 32 * 32; i++)
        full.pixels.push_back(uint8_t(i % 2));
    // The planes to write and what the converted image should be: its width, and how many of its
    // pixels are opaque.
    struct Case {
        const char *what;
        kxtest::OldPlane image, mask;
        bool hasMask;
        uint16_t width;       // the image's
        uint32_t opaque;      // its opaque pixels
    } cases[] = {
        {"an image with no width and no mask", none, {}, false, 0, 0},
        {"a mask with no width", full, none, true, 32, 32 * 16},
        {"an image and a mask with no width", none, none, true, 0, 0},
    };
    for (const Case &c : cases) {
        kxtest::OldStackSpec spec = kxtest::SampleOldStack();
        kxtest::OldBitmap picture;
        picture.id = 4003;
        picture.image = c.image;
        picture.hasMask = c.hasMask;
        picture.mask = c.mask;
        spec.bitmaps.push_back(picture);
        KXOldStack context;
        ASSERT_EQ(Read(kxtest::WriteOldStack(spec), context), KXoldstackdone) << c.what;
        KXStack *stack = nullptr;
        ASSERT_EQ(KXOldStackBuild(context, &stack), KXoldstackdone) << c.what;
        auto *image = static_cast<KXImage *>(stack->FindControlById(KXobjecttypeimage, picture.id, true));
        ASSERT_NE(image, nullptr) << c.what;
        EXPECT_EQ(image->rect.width, c.width) << c.what;
        uint32_t opaque = 0;
        KXBitmap *pixels = nullptr;
        // An image with no width has no pixels to look at, so it isn't locked and the count stays
        // 0, as those cases expect.
        if (c.width != 0 && image->LockBitmap(&pixels)) {
            // The top byte of a pixel is its alpha. Black and white pixels count alike, so a stray
            // white one from the missing mask would raise the sum above 512.
            for (uint32_t y = 0; y < pixels->height; y++)
                for (uint32_t x = 0; x < pixels->width; x++)
                    opaque += KXBitmapRow(pixels, y)[x] >> 24 == 0xFF;
            image->UnlockBitmap(pixels);
        }
        EXPECT_EQ(opaque, c.opaque) << c.what;
        delete stack;
    }
}

}  // namespace
