// The import and export commands, which move pictures, sounds and movies
// between files or containers and the stack: "import" reads a picture,
// clip or PostScript file into a new object, or captures the screen or an
// object as a new image; "export" writes an image, or a capture, in a
// picture format (with a palette, a mask and a density) to a file or a
// container.
#ifndef KX_COMMANDS_IMPORTEXPORT_H
#define KX_COMMANDS_IMPORTEXPORT_H

#include "foundation/fnd_geometry.h"
#include "script/scr_node.h"

#include <cstdint>
#include <string>

class KXChunk;
class KXImage;
class KXObject;
struct KXBitmap;
class KXStream;

// Statement codes.
const int16_t KXstatementexport = 39;
const int16_t KXstatementimport = 52;

// Errors.
enum : uint16_t {
    KXerrorexportpath = 102,
    KXerrorexportmaskpath = 103,
    KXerrorexportformat = 104,
    KXerrorexportcontainer = 105,
    KXerrorexportmaskformat = 106,
    KXerrorexportto = 107,
    KXerrorexportnothing = 108,
    KXerrorexportpalette = 482,
    KXerrorimportdestination = 65,
    KXerrorimportclause = 191,
    KXerrorimportmaskpath = 192,
    KXerrorimportformat = 193,
    KXerrorimportkind = 194,
    KXerrorimportfrom = 195,
    KXerrorimportmaskformat = 196,
    KXerrorimportnothing = 197,
    // execution
    KXerrorimportbaddestination = 131,
    KXerrorexportpatheval = 188,
    KXerrorexportopen = 189,
    KXerrorexportwrite = 190,
    KXerrorexportsnapshot = 191,
    KXerrorexportnoimage = 192,
    KXerrorimporteval = 261,
    KXerrorimportopen = 262,
    KXerrorimportread = 263,
    KXerrorimportcantmodify = 264,
    KXerrorexportobjectsnapshot = 635,
    KXerrorimportobjectsnapshot = 636,
    KXerrorexportpaletteeval = 705,
    KXerrorexportcolorcount = 706,
};

// Format codes of the media-format words, and the one the export parser
// makes for a raw export with a given palette.
enum : uint16_t {
    KXmediaaudioclip = 1,
    KXmediadisplay = 2,
    KXmediaeps = 3,
    KXmediagif = 4,
    KXmediajpeg = 5,
    KXmediappm = 6,
    KXmediapng = 7,
    KXmediasnapshot = 8,
    KXmediastack = 9,
    KXmediavideoclip = 10,
    KXmediaraw = 17,
    KXmediaargb = 18,
    KXmediabgra = 21,
    KXmediarawindexed = 26,
};

// Palette kinds of an export.
enum : uint8_t {
    KXpalettenone = 0,
    KXpalettestandard = 1,
    KXpaletteoptimized = 2,
    KXpalettegiven = 3,
};

// What a capture names: a rectangle, a window (with a display) or an
// object, and a size; shared by both commands.
struct KXSnapshotClause {
    KXExpression *rectangle = nullptr;
    KXExpression *window = nullptr;
    KXExpression *display = nullptr;
    KXChunk *object = nullptr;
    KXExpression *size = nullptr;
    bool effects = false;

    ~KXSnapshotClause();
    // ["from" [("rect" | "rectangle") rect ["of" | "on"]] (window-word
    // window ["of" | "on"] ["display" display] | object [("with" |
    // "without") "effects"])] ["at" "size" size]. The rectangle and the
    // display report rectangleCode, the rest 191. With metadata allowed,
    // "with" "metadata" is left for the caller.
    bool Parse(KXTokenizer &t, uint16_t rectangleCode, bool allowMetadata);
    // The captured pixels (straight alpha, transparency flags set), or null.
    // Failures add the error codes of the command: evalCode for a value
    // that does not evaluate or a bad rectangle, window or object,
    // sizeCode for a bad size, objectCode when an object gives no picture
    // and screenCode when the display gives none (0: no error, *failed
    // stays false).
    KXBitmap *Take(KXWorkValue &w, uint16_t line, uint16_t column, uint16_t evalCode, uint16_t sizeCode,
                   uint16_t objectCode, uint16_t screenCode, bool *failed);
};

class KXImport : public KXStatement {
public:
    ~KXImport() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

    uint16_t kind = 0;
    KXExpression *path = nullptr;
    KXExpression *maskPath = nullptr;
    KXChunk *destination = nullptr;
    KXSnapshotClause snapshot;

private:
    int ExecSnapshot(KXWorkValue &w);
    int ExecFile(KXWorkValue &w, const std::string &pathText, const std::string &maskText);
    // A new image from the files, placed on the destination.
    int ImportImage(KXWorkValue &w, const std::string &pathText, const std::string &maskText, KXStream *stream);
};

class KXExport : public KXStatement {
public:
    ~KXExport() override;
    int Parse(KXTokenizer &t) override;
    int Exec(KXWorkValue &w) override;

    uint16_t format = 0;
    uint16_t kind = 0;
    KXSnapshotClause snapshot;
    KXExpression *path = nullptr;
    KXExpression *maskPath = nullptr;
    uint8_t paletteKind = KXpalettenone;
    KXExpression *palette = nullptr;
    KXExpression *colorCount = nullptr;
    KXChunk *source = nullptr;
    KXChunk *destination = nullptr;
    KXExpression *metadata = nullptr;

private:
    int ParseOutput(KXTokenizer &t);
    int ParseFormat(KXTokenizer &t);
    int ParsePalette(KXTokenizer &t);
    // The pixels to write, straight alpha; *image is the image they were
    // locked from (null for a capture). Null after an error.
    KXBitmap *TakeSource(KXWorkValue &w, KXObject *named, KXImage **image);
    // Writes the bitmap to the streams; false after an error.
    bool Write(KXWorkValue &w, const KXBitmap *bitmap, bool dither, KXStream *stream, KXStream *mask,
               const std::string &pathText);
};

#endif
