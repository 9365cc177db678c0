// The clipboard's formats as the engine's clipboard code numbers them
// (standard ones, and ones registered by name for the process's life),
// and the one table that says which X targets each is offered and read
// as: text as UTF-8 under its several names (and Latin-1 for old
// programs), rich text, HTML, the picture files, the bitmap as a BMP file
// and files as URI lists, and enhanced metafiles other programs offer are
// read; the engine's private formats travel under their own names, and
// what has no X form (the engine's metafiles, the locale, the version-5
// bitmap) is never offered. The clipboard and drag and drop both use it.
// Bytes read from a target are checked to be what the target says.
#ifndef KX_PLATFORM_SHIM_X11TARGETS_H
#define KX_PLATFORM_SHIM_X11TARGETS_H

#include <cstdint>
#include <string>
#include <vector>

// ---- formats --------------------------------------------------------------------------
enum : uint32_t {
    KXshimformattext = 1,          // native text, NUL ended, lines ending CR LF
    KXshimformatbitmap = 2,
    KXshimformatmetafilepict = 3,
    KXshimformatdib = 8,           // a bare device-independent bitmap
    KXshimformatunicodetext = 13,  // UTF-16 text, NUL ended, lines ending CR LF
    KXshimformatenhmetafile = 14,
    KXshimformathdrop = 15,        // a file-drop block
    KXshimformatlocale = 16,       // the 32-bit locale of the native text
    KXshimformatdibv5 = 17,
};
// Formats registered by name are numbered from here on, in the order they
// are first asked for, and keep their number for the process's life.
const uint32_t KXshimformatfirstregistered = 0xC000;
// The names of the registered formats that stand for X targets.
extern const char KXshimformatrtfname[];   // "Rich Text Format"
extern const char KXshimformatpngname[];   // "PNG"
extern const char KXshimformatjfifname[];  // "JFIF"
extern const char KXshimformatgifname[];   // "GIF"
extern const char KXshimformathtmlname[];  // "text/html": markup as ASCII, other characters as references

// The number of a named format (names compare without case); 0 when no
// more can be registered.
uint32_t KXShimRegisterClipboardFormat(const char *name);
// The name of a registered format; null for a standard or unknown number.
const char *KXShimClipboardFormatName(uint32_t format);

// ---- formats as X targets -------------------------------------------------------------------
// One format's data.
struct KXShimClipboardItem {
    uint32_t format;
    std::string bytes;
};

// The targets the items are offered as, best first (each once), without
// TARGETS and TIMESTAMP.
void KXShimTargetsOfFormats(const std::vector<KXShimClipboardItem> &items, std::vector<std::string> *targets);
// The bytes of a target made from the items, with the name of the type
// they are sent as; false when no item gives the target.
bool KXShimTargetRender(const std::vector<KXShimClipboardItem> &items, const std::string &target,
                        std::string *bytes, std::string *type);
// The formats targets offered by another program give, in the order of
// the table (each once). Targets that name a format registered by name
// give that format as they are.
void KXShimFormatsOfTargets(const std::vector<std::string> &targets, std::vector<uint32_t> *formats);
// The targets to ask for, best first, to read a format among those offered.
void KXShimTargetsForFormat(uint32_t format, const std::vector<std::string> &targets,
                            std::vector<std::string> *candidates);
// The format's bytes from a target's bytes; false when the bytes are not
// what the target says (or give nothing, as a URI list of no local file).
bool KXShimFormatFromTarget(uint32_t format, const std::string &target, const std::string &bytes,
                            std::string *out);
// Little-endian 32-bit words in byte strings: the clipboard's blocks, and
// the 32-bit items of X properties as this layer keeps them. The reader
// needs four bytes at `at`.
uint32_t KXShimGetU32(const std::string &in, size_t at);
void KXShimPutU32(std::string &out, uint32_t value);
// The names of a file-drop block as they stand: native bytes, or UTF-16
// units when *wide. The names start at the offset the header gives and
// end at an empty name or the end of the block; false when the block is
// shorter than its 20-byte header.
bool KXShimFileDropNames(const std::string &in, std::vector<std::string> *names, bool *wide);
// The UTF-8 path of a file URI of this machine (file:///path, or with
// localhost or this machine's name as host); false for other URIs, bad
// escapes, and paths holding a control character or bytes that are not
// UTF-8.
bool KXShimFileUriToPath(const std::string &uri, std::string *path);
// Appends the UTF-8 path as a file URI (no line end).
void KXShimAppendFileUri(const std::string &path, std::string *out);

#endif
