// Stacks of the older card-stack format: the reader that takes such a file
// apart into a parse context (its blocks, records, pictures and resources)
// and the conversion of that context into a new engine stack.
//
// The file is untrusted: every size, count, offset and length it gives is
// checked against the bytes that remain before it is used, and a file that
// breaks the format fails the import without anything registered.
#ifndef KX_OBJECTS_OLDSTACK_H
#define KX_OBJECTS_OLDSTACK_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class KXStack;
class KXStream;

// Statuses of the reader and of its record parsers.
enum : int {
    KXoldstackdone = 0,
    KXoldstackfailed = 2,
};

// One style run of a part's text: where it starts and the style-table id.
struct KXOldStackRun {
    uint16_t position;
    uint16_t styleId;
};

// The text a card or background holds for one part.
struct KXOldStackContents {
    int16_t partId;  // negative: a part of the card itself
    std::string text;  // still in the older character set
    std::vector<KXOldStackRun> runs;
};

// A button or field record of a card or background.
struct KXOldStackPart {
    uint16_t id;
    uint8_t type;  // 1 button, 2 field
    uint8_t flags;
    uint8_t flags2;
    uint8_t style;
    int16_t top, left, bottom, right;
    uint16_t titleWidth;
    uint16_t iconId;  // also the popup's selected item
    uint8_t textAlign;
    uint16_t fontId;
    uint16_t textSize;
    uint16_t textStyle;  // raw, as stored
    uint16_t textHeight;
    std::string name;
    std::string script;
    // The contents records attached to the part: the card id (0 from the
    // background) and the contents.
    std::vector<std::pair<uint32_t, KXOldStackContents>> contents;
};

// A card or background record.
struct KXOldStackLayer {
    uint32_t id;
    uint32_t bitmapId;
    uint8_t flags;
    uint32_t backgroundId;  // cards only
    std::vector<KXOldStackPart> parts;
    std::vector<KXOldStackContents> contents;
    std::string name;
    std::string script;
};

// Flags of card and background records.
enum : uint8_t {
    KXoldstackcantdelete = 0x40,
    KXoldstackhidepicture = 0x20,
    KXoldstackdontsearch = 0x08,
};

// One decoded bit plane: rows of rowBytes bytes, 1 bits black.
struct KXOldStackPlane {
    int32_t left, top;
    uint32_t width, height;  // width a multiple of 32
    uint32_t rowBytes;
    std::vector<uint8_t> bits;  // height rows
};

// A picture: the BMAP of a card or background, an icon or a cursor.
struct KXOldStackBitmap {
    uint32_t id;
    std::string name;
    bool hasMask;
    KXOldStackPlane mask;
    KXOldStackPlane image;
    uint32_t shownWidth;  // the picture's width when narrower than its planes (cursors); else 0
    bool visible;
    bool taken;  // given to a background already
    int16_t hotX, hotY;  // cursors only
};

// A sampled sound of the resource fork.
struct KXOldStackSound {
    uint16_t id;
    std::string name;
    uint32_t rate;
    std::vector<int8_t> samples;
};

struct KXOldStackStyle {
    uint16_t id;
    uint16_t fontId;
    uint16_t textStyle;  // converted
    uint16_t textSize;
};

struct KXOldStackFont {
    uint16_t id;
    std::string name;
};

// The parse context of one import.
struct KXOldStack {
    std::string name;
    uint16_t cardWidth = 512;
    uint16_t cardHeight = 342;
    std::string script;
    uint8_t version = 0;  // 0 until the stack block was read
    std::vector<KXOldStackStyle> styles;
    std::vector<KXOldStackFont> fonts;
    uint16_t pageEntrySize = 0;
    std::vector<std::vector<uint8_t>> pages;  // whole blocks
    std::vector<KXOldStackLayer> cards;
    std::vector<KXOldStackLayer> backgrounds;
    std::vector<KXOldStackBitmap> bitmaps;
    std::vector<KXOldStackBitmap> icons;
    std::vector<KXOldStackBitmap> cursors;
    std::vector<KXOldStackSound> sounds;
    // Grid positions of the next icon and cursor.
    int32_t iconX = 0, iconY = 0, cursorX = 0, cursorY = 0;
};

// The highest id the last import saw: the new stack's ids follow it.
extern uint32_t KXoldstackhighestid;

// Largest picture plane the reader decodes, in bytes (rows of the height
// and the spare rows together).
const size_t KXoldstackmaxplane = size_t(16) << 20;
// Largest picture, in pixels, that the planes of a picture may span.
const uint64_t KXoldstackmaxpicture = uint64_t(16) << 20;

// Reads the file of the stream (path for the messages) and converts it:
// 0 with the new stack in *out, 2 on failure with nothing made.
int KXOldStackImport(const char *path, KXStream *stream, KXStack **out);

// Reads a whole file held in memory into the context: 0 or 2.
int KXOldStackReadBytes(KXOldStack &context, const uint8_t *bytes, size_t size);

// Walks the blocks of the stack's data fork: 0 or 2. With strict, a block
// of an unknown type fails the walk instead of being skipped.
int KXOldStackReadBlocks(KXOldStack &context, const uint8_t *data, size_t size, bool strict);

// Converts the resources of a resource fork (icons, cursors and sounds);
// types it does not convert add status lines. 0 or 2.
int KXOldStackReadResources(KXOldStack &context, const uint8_t *fork, size_t size);

// Decodes one bit plane of the picture compression into plane.bits
// (plane.width, height and rowBytes set by the caller): never reads past
// size bytes of data nor writes outside the plane and its spare rows.
void KXOldStackDecodeBitmap(const uint8_t *data, size_t size, KXOldStackPlane &plane);

// Resets the decoder's pattern memory to its starting pattern.
void KXOldStackResetPatterns();

// Text of the older character set in the native one: carriage returns
// become line feeds. Scripts also spell out the comparison signs.
std::string KXOldStackTextToNative(const std::string &text);
std::string KXOldStackScriptToNative(const std::string &text);

// The engine's text style for a stored style word.
uint16_t KXOldStackStyleToTextStyle(uint16_t style);

// The engine's icon id for a stored icon id (0: none).
uint32_t KXOldStackIconMap(const KXOldStack &context, uint16_t iconId);

// Builds the new stack from the context: 0, or 2 when memory runs out.
int KXOldStackBuild(KXOldStack &context, KXStack **out);

// Appends one line to the status text of the import (the global property
// "hcimportstat"), whose first line names the file.
void KXOldStackStatusAdd(const std::string &line);

#endif
