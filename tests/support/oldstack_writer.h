// Test-side writer of stacks of the older card-stack format, built byte by
// byte from the format: the stack, style, font, list and page blocks, card
// and background blocks with their parts and part contents, pictures in
// the bit-plane compression, and the MacBinary and BinHex wrappings with a
// resource fork of icons, cursors, sounds and other resources.
#ifndef KX_TESTS_SUPPORT_OLDSTACK_WRITER_H
#define KX_TESTS_SUPPORT_OLDSTACK_WRITER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kxtest {

struct OldPart {
    uint16_t id = 1;
    uint8_t type = 1;  // 1 button, 2 field
    uint8_t flags = 0;
    uint8_t flags2 = 0;
    uint8_t style = 0;
    int16_t top = 10, left = 10, bottom = 39, right = 109;
    uint16_t titleWidth = 0;
    uint16_t iconId = 0;
    uint8_t textAlign = 0;
    uint16_t fontId = 3;
    uint16_t textSize = 12;
    uint16_t textStyle = 0;
    uint16_t textHeight = 16;
    std::string name;
    std::string script;  // in the older character set
};

struct OldContents {
    int16_t partId = 1;  // negative: a part of the card itself
    std::string text;    // in the older character set, returns as 13
    std::vector<std::pair<uint16_t, uint16_t>> runs;  // position, style id
};

struct OldLayer {
    uint32_t id = 0;
    uint32_t bitmapId = 0;
    uint8_t flags = 0;
    uint32_t backgroundId = 0;  // cards
    std::vector<OldPart> parts;
    std::vector<OldContents> contents;
    std::string name;
    std::string script;
};

// A picture: one byte a pixel (1 black), rows of the rectangle's width.
struct OldPlane {
    int16_t top = 0, left = 0, bottom = 0, right = 0;
    std::vector<uint8_t> pixels;
};

struct OldBitmap {
    uint32_t id = 0;
    OldPlane image;
    bool hasMask = false;
    OldPlane mask;
};

struct OldStyle {
    uint16_t id;
    uint16_t fontId;
    uint16_t style;
    uint16_t size;
};

struct OldStackSpec {
    uint8_t version = 2;
    uint16_t cardWidth = 640;
    uint16_t cardHeight = 400;
    std::string script;
    std::vector<OldStyle> styles;
    std::vector<std::pair<uint16_t, std::string>> fonts;
    uint16_t pageEntrySize = 5;
    // Each page: card ids with their flag bytes.
    std::vector<std::vector<std::pair<uint32_t, uint8_t>>> pages;
    std::vector<OldLayer> backgrounds;
    std::vector<OldLayer> cards;
    std::vector<OldBitmap> bitmaps;
};

// The data fork; the offset of every block's start (and of the end) goes
// into *blockStarts when given.
std::vector<uint8_t> WriteOldStack(const OldStackSpec &spec, std::vector<size_t> *blockStarts = nullptr);

// The bit plane of the pixels in the picture compression (rows rounded
// out to 32-pixel words from the left edge rounded down).
std::vector<uint8_t> EncodeOldPlane(const OldPlane &plane);

struct OldResource {
    std::string type;  // four characters
    uint16_t id;
    std::string name;
    std::vector<uint8_t> bytes;
};

// A resource fork holding the resources, each type's in one run.
std::vector<uint8_t> WriteResourceFork(const std::vector<OldResource> &resources);
// A format-1 sound resource of unsigned 8-bit samples.
std::vector<uint8_t> WriteSoundResource(uint16_t rate, uint8_t baseNote, const std::vector<uint8_t> &samples);

std::vector<uint8_t> WrapMacBinary(const std::string &name, const std::vector<uint8_t> &data,
                                   const std::vector<uint8_t> &fork);
std::vector<uint8_t> WrapBinHex(const std::string &name, const std::vector<uint8_t> &data,
                                const std::vector<uint8_t> &fork);

// A small stack with one background and its fields and buttons, two cards
// of their own parts and texts, and a card picture.
OldStackSpec SampleOldStack();

void WriteFileBytes(const std::string &path, const std::vector<uint8_t> &bytes);

}  // namespace kxtest

#endif
