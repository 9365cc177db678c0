// Test-side writer of stack-file bytes. It knows the file format only from
// its tables (header forms, the common object record, the stack body, the
// font table) and shares no code with the engine's writer, so fixtures made
// with it check the engine against the format rather than against itself.
#ifndef KX_TESTS_SUPPORT_STACKFILE_BUILDER_H
#define KX_TESTS_SUPPORT_STACKFILE_BUILDER_H

#include <cstdint>
#include <string>
#include <vector>

namespace kxtest {

// A growing big-endian byte string.
class Bytes {
public:
    Bytes &U8(uint32_t v);
    Bytes &U16(uint32_t v);
    Bytes &U32(uint32_t v);
    Bytes &Raw(const std::string &s);
    Bytes &Raw(const std::vector<uint8_t> &b);
    // Length-prefixed string that counts its NUL; the null form (absent
    // string) is a zero length.
    Bytes &Str16(const std::string &s);
    Bytes &Str32(const std::string &s);
    Bytes &NoStr16() { return U16(0); }
    // Tagged record header of an object stream (short form only).
    Bytes &Tag(uint32_t tag, uint32_t length);
    size_t Size() const { return data.size(); }
    std::vector<uint8_t> data;
};

// The stack-file header: "SABR5500", "SABR2700" or the 255-byte prologue
// (format below 2700), then the charset byte, the byte 2 and an empty
// string.
std::vector<uint8_t> Header(uint32_t format, uint8_t charset = 0);

struct Colour {
    uint16_t red, green, blue;
    std::string name;  // empty: absent
};

// The fields of the common object record as the table lists them. Fields
// left at their defaults are not written unless the pattern word asks.
struct Record {
    uint32_t id = 0;
    std::string name;
    uint32_t flags = 0;
    bool fontIndexPresent = false;  // flags 0x08 is then set
    uint16_t fontIndex = 0;
    uint16_t textHeight = 0;
    std::string script;             // with flags 0x10, short form
    uint16_t colorMask = 0;
    std::vector<Colour> colours;
    uint16_t patternFeatures = 0;   // pattern word bits above the count
    std::vector<uint32_t> patterns;
    int16_t left = 0, top = 0;
    uint16_t width = 0, height = 0;
    uint8_t borderWidth = 2;
    int8_t shadowOffset = 4;
    std::string toolTip;
    uint16_t altId = 0;
    uint8_t ink = 3;
    // The extension section's bytes after the script (the class record and
    // the base record), written when patternFeatures has 0x0010.
    std::vector<uint8_t> extensionBody;
    std::string extensionScript;
    uint8_t terminator = 0;
    std::string longScript;         // 0x0100 without 0x0010
    uint8_t blendLevel = 100;       // with 0x0020
    // Overrides for malformed records.
    int colourCountOverride = -1;
    int patternCountOverride = -1;
    int64_t extensionLengthOverride = -1;
};

// The common record written as a reader of the given format expects it
// ("2.4" has no check byte, "2.7" and "5.5" do).
std::vector<uint8_t> CommonRecord(const Record &r, uint32_t format);

// The check byte this engine writes: the bits 0x2D5A4B96 of id XOR flags,
// folded into one byte by XOR.
uint8_t CheckByte(uint32_t id, uint32_t flagword);

struct FontEntry {
    std::string name;
    uint16_t size;
    uint16_t style;
};

std::vector<uint8_t> FontTable(const std::vector<FontEntry> &entries);

// The stack body fields after the common record and the 4 zero bytes.
struct StackBody {
    uint32_t icon = 0;
    std::string title;              // with flag 0x2000000
    uint16_t decorations = 0x21F;   // with flag 0x200000
    uint32_t windowShape = 0;
    uint16_t minWidth = 32, minHeight = 32, maxWidth = 65535, maxHeight = 65535;  // flag 0x1000000
    std::string externals;
    std::vector<FontEntry> fonts;   // from "1.3" on
    std::string stackFiles;         // flag 0x80000000
    std::string menubar;            // flag 0x20000
};

// A whole stack record: tag 3, common record (with an empty stack
// extension from 2700 on, followed by the record's extension body as the
// base record), zero word, body. The record's flags decide which
// body fields appear.
std::vector<uint8_t> StackRecord(const Record &r, const StackBody &body, uint32_t format);

// A card record: tag 4, the common record (with an empty class record in
// its extension when the record has one), then a tag 7 and the id of each
// control the card shows, bottom first.
std::vector<uint8_t> CardRecord(const Record &r, const std::vector<uint32_t> &controlIds, uint32_t format);

// A group record and the records of its children.
struct Group {
    Record r;
    std::string label;  // with flag 0x200000; written native
    bool margins = false;
    int16_t left = 4, right = 4, top = 4, bottom = 4;
    bool bounds = false;
    int16_t bx = 0, by = 0;
    uint16_t bw = 0, bh = 0;
    bool clipsToRect = false;
    uint8_t layerMode = 0;
    std::vector<std::vector<uint8_t>> children;
    bool endTag = true;
};
// Tag 5, the common record (flags for the label, margins and bounds set
// from the fields; from 2700 on, or with clipsToRect or a layer mode, the
// extension with the group's class record and the base record), label,
// margins, bounds, children and the end tag 6.
std::vector<uint8_t> GroupRecord(const Group &g, uint32_t format);

// A whole file: header, the main stack record, the object records, the
// substack records and the end byte.
std::vector<uint8_t> StackFile(uint32_t format, const std::vector<uint8_t> &stackRecord,
                               const std::vector<std::vector<uint8_t>> &objects,
                               const std::vector<std::vector<uint8_t>> &substacks = {});

// A generated file: cards x groups per card (each card's own groups,
// referenced by it alone) and one background group shared by all cards.
std::vector<uint8_t> GeneratedStackFile(uint32_t format, uint32_t cards, uint32_t groupsPerCard);


// ---- field records ---------------------------------------------------------------
// Written from the field, per-card content, paragraph, paragraph attribute
// and text run tables; flags are given as the file holds them.

// A text run record (tag 13, or 27 when extended).
struct TextRun {
    bool extended = false;
    uint32_t flags = 0;             // as in the file: font bits set = inherited
    uint16_t fontIndex = 0;         // with 0x8
    bool inlineFont = false;        // "1.3" and older: name, size, style inline
    std::string fontName;
    uint16_t fontSize = 0, fontStyle = 0;
    Colour textColor{0, 0, 0, ""};  // with 0x4000; name with 0x40000
    Colour backColor{0, 0, 0, ""};  // with 0x20000; name with 0x100000 or old
    bool backColorName = false;     // write the background colour's name
    int16_t shift = 0;              // with 0x10000
    std::string link, image, metadata;
    std::vector<uint8_t> trailing;  // unknown attribute bytes of a tag 27
    int64_t sizeOverride = -1;
    uint16_t start = 0, length = 0;
};
std::vector<uint8_t> TextRunRecord(const TextRun &r);

// The attribute record of a tag 26 paragraph. Fields are written for the
// flag bits set (extended bits 16-18 in extFlags).
struct ParagraphAttrs {
    uint16_t flags = 0;
    uint16_t packed = 0;            // with flags & 0x5803
    uint8_t borderWidth = 0;
    int16_t indent = 0, leftIndent = 0, rightIndent = 0, spaceAbove = 0, spaceBelow = 0;
    std::vector<uint16_t> tabs;
    int64_t tabCountOverride = -1;
    uint32_t backColor = 0, borderColor = 0;
    uint8_t padding = 0;
    uint16_t extFlags = 0;          // written when non-zero
    std::string metadata;           // with extFlags 2
    uint16_t listIndex = 0;         // with extFlags 4
    std::vector<uint8_t> trailing;  // bytes a later writer added
    int64_t sizeOverride = -1;
};
std::vector<uint8_t> ParagraphAttrsRecord(const ParagraphAttrs &a);

// A paragraph record: tag 12, or 26 with attributes; the text bytes as the
// file holds them (UTF-16 big-endian).
struct Paragraph {
    std::string text;
    bool withAttrs = false;
    ParagraphAttrs attrs;
    std::vector<TextRun> runs;
};
std::vector<uint8_t> ParagraphRecord(const Paragraph &p);

// A per-card content record of a field (tag 11): the card id word, then an
// unsplit string (bit 31) or paragraph records.
struct CardText {
    uint32_t cardWord = 0;
    std::string unsplit;            // with bit 31 of the card word
    std::vector<Paragraph> paragraphs;
};
std::vector<uint8_t> CardTextRecord(const CardText &c);

struct Field {
    Record r;
    int16_t left = 8, right = 8, top = 8, bottom = 8;
    int16_t firstIndent = 0;
    std::vector<uint16_t> tabs;     // sets flag 0x4000000 when not empty
    std::vector<CardText> contents;
    std::vector<std::vector<uint8_t>> trailing;  // scrollbar records
};
// Tag 10, the common record, margins, firstIndent, tab stops, content
// records and the trailing records.
std::vector<uint8_t> FieldRecord(const Field &f, uint32_t format);


// ---- control records (buttons, scrollbars, graphics, EPS, palettes,
// magnifiers, players, clips and images)

// Moves the record's script into the extension section and puts the class
// record's bytes there, ahead of an empty base record.
void PutClassExtension(Record &r, const std::vector<uint8_t> &classBytes);

struct Button {
    Record r;                     // its flags say which fields appear
    bool iconRecord = false;      // flag 0x2000000
    uint32_t armedIcon = 0, disabledIcon = 0, hilitedIcon = 0, icon = 0, visitedIcon = 0;
    std::string label;            // flag 0x200000, native
    uint16_t labelWidth = 0;      // flag 0x1000000
    bool margins = false;         // flag 0x400000 clear
    int16_t left = 4, right = 4, top = 4, bottom = 4;
    std::string menuName;
    std::string menuText;         // flag 0x800000
    uint8_t family = 0, menuMouseButton = 1;
    uint8_t storedMenuMode = 0;   // as stored: 7..11 are written as 6..10
    uint16_t menuHistory = 1;     // written for option and tabbed menus with text or name
    bool menuLinesPresent = false;  // flag 0x4000000
    uint16_t menuLines = 5;
    std::string acceleratorText;
    uint16_t acceleratorKey = 0;
    uint8_t acceleratorModifiers = 0, mnemonic = 0;
    struct Hilite {
        uint32_t cardId;
        uint8_t value;
    };
    std::vector<Hilite> hilites;
    // The extension's button part, written when either is set.
    uint32_t hoverIcon = 0;
    int32_t iconGravity = 0;
    bool oldIcons = false;        // format up to "2.3": one or two icon words
};
// Tag 8, the common record, then the fields by the flags; with "2.3" icons
// (oldIcons) the icon word and, with the icon-record flag, the hilited one.
std::vector<uint8_t> ButtonRecord(const Button &b, uint32_t format);

struct Scrollbar {
    Record r;                      // flag 0x4000: values, 0x10000: custom range
    uint16_t position = 0, size = 8192, line = 512, page = 8192;  // as stored (scaled)
    std::string startText, endText;
    uint16_t formatWidth = 0, formatMax = 0, formatMin = 0;
};
std::vector<uint8_t> ScrollbarRecord(const Scrollbar &s, uint32_t format);

struct Gradient {
    uint8_t kind = 3, quality = 0;
    bool mirror = false, wrap = false;
    uint8_t repeat = 1;
    int16_t ox = 0, oy = 0, px = 0, py = 0, sx = 0, sy = 0;
    struct Stop {
        uint16_t offset;
        uint32_t color;
    };
    std::vector<Stop> stops;
    int countOverride = -1;
};
// The 15 + 6N byte block of a gradient.
std::vector<uint8_t> GradientBlock(const Gradient &g);

struct Point {
    int16_t x, y;
};
struct Graphic {
    Record r;                    // style in flags bits 0-2; 0x100000 dashes
    uint16_t angle = 0, lineSize = 1;
    uint16_t roundRadius = 15;   // roundrect
    uint16_t markerLineSize = 1; // polygon
    std::vector<Point> markers;  // polygon
    uint16_t arrowSize = 3;      // polygon, curve, line
    std::vector<Point> points;
    uint16_t startAngle = 0, arcAngle = 360;  // oval
    uint16_t polySides = 4;      // regular polygon
    std::vector<uint8_t> dashes;  // written with flag 0x100000
    std::string label;           // flag 0x2000000, native
    // Extension parts: miter limit (when set), gradients, margins.
    bool miter = false;
    float miterLimit = 10.0f;
    bool fill = false, stroke = false;
    Gradient fillGradient, strokeGradient;
    bool margins = false;
    int16_t left = 4, top = 4, right = 4, bottom = 4;
    bool zeroLengthHeader = false;  // the header's length left 0
};
std::vector<uint8_t> GraphicRecord(const Graphic &g, uint32_t format);

struct Eps {
    Record r;                    // 0x4000 retainImage, 0x10000 scaleIndependently
    std::string postScript;      // stored as it is, its size first
    std::string prolog;
    int32_t xScale = 32767, yScale = 32767;  // fractions of 65535
    int16_t angle = 0, xOffset = 0, yOffset = 0;
    uint16_t xExtent = 612, yExtent = 792;
    std::vector<uint8_t> image;  // the retained image's record, with retainImage
    bool pages = true;           // files after "1.3"
    uint16_t currentPage = 1;
    std::vector<uint32_t> pageOffsets;
};
std::vector<uint8_t> EpsRecord(const Eps &e, uint32_t format);

// Colour palette (tag 17, with custom property sets) and magnifier (tag
// 16): the common record alone.
std::vector<uint8_t> PaletteRecord(const Record &r, uint32_t format);
std::vector<uint8_t> MagnifierRecord(const Record &r, uint32_t format);

struct Player {
    Record r;
    std::string fileName;
    int32_t startTime = -1, endTime = -1;
    int32_t playRate = 214748364;  // the rate / 10 x 2147483647
    std::string callbacks;
};
std::vector<uint8_t> PlayerRecord(const Player &p, uint32_t format);

struct AudioClip {
    Record r;                    // 0x4000: playLoudness follows
    std::string data;
    uint16_t format = 0, channels = 1, sampleSize = 1, rate = 8000;
    uint16_t playLoudness = 100;
};
std::vector<uint8_t> AudioClipRecord(const AudioClip &a, uint32_t format);

struct VideoClip {
    Record r;                    // 0x4000 frame rate, 0x8000 scale
    std::string data;
    uint16_t frameRate = 0;
    int32_t scale = 65535;       // scale x 65535
};
std::vector<uint8_t> VideoClipRecord(const VideoClip &v, uint32_t format);

struct Image {
    Record r;                     // its flags and colours (the run-length palette) decide the data section
    std::string fileName;         // 0x10000
    std::vector<std::string> planes;  // run-length planes, one per palette colour
    int16_t repeat = 0;           // 0x100000
    bool data = false;            // a size and bytes (not for planes)
    std::string bytes;
    std::string mask;             // size and bytes after the data, when any data section
    uint16_t naturalWidth = 0, naturalHeight = 0;  // 0x800000
    int16_t hotX = 1, hotY = 1;
    uint16_t angle = 0;           // 0x4000000
    // The extended block: written when any of these is set.
    uint8_t resizeQuality = 0;
    bool held = false;            // colours and patterns held aside
    uint16_t heldMask = 0;
    std::vector<Colour> heldColours;
    std::vector<uint32_t> heldPatterns;
    bool centre = false;
    int16_t cx = 0, cy = 0;
    uint16_t cw = 0, ch = 0;
};
std::vector<uint8_t> ImageRecord(const Image &i, uint32_t format);

// A bitmap effect as stored: colour, the stored packed word (blend mode in
// bits 28-31, filter 25-27, size 17-24, spread 9-16, then angle 0-8 for a
// shadow or range 1-8 and source 0 for a glow), distance and knockout.
struct Effect {
    uint32_t color = 0xBF000000u;
    uint32_t word = 0;
    uint16_t distance = 0;
    bool knockout = false;
    uint8_t overlayBlend = 0;  // the colour overlay's blend mode
};
// The block of the present effects (kinds 0 drop shadow, 1 inner shadow, 2
// outer glow, 3 inner glow, 4 colour overlay), stored in the order drop
// shadow, outer glow, inner shadow, inner glow, colour overlay; extra
// bytes counted by the size word follow the items.
std::vector<uint8_t> EffectsBlock(const std::vector<std::pair<uint32_t, Effect>> &effects, uint32_t extra = 0);

}  // namespace kxtest

#endif
