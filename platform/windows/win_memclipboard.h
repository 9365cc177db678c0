// The clipboard's formats: what each transfer type is written as, and the
// pasteboard that reads the formats a clipboard holds, decides once which
// transfer types they offer and converts a format's bytes to the engine's
// on demand. The display without a window system keeps them in an
// in-memory store, filled and read as the system clipboard is; tests put
// formats there as another program would.
#ifndef KX_PLATFORM_WINDOWS_MEMCLIPBOARD_H
#define KX_PLATFORM_WINDOWS_MEMCLIPBOARD_H

#include "platform/shim/shim_x11targets.h"

#include <cstdint>
#include <string>
#include <vector>

struct KXPasteboard;
struct KXSharedBytes;

// Standard clipboard formats.
enum : uint32_t {
    KXclipboardformattext = 1,
    KXclipboardformatbitmap = 2,
    KXclipboardformatmetafilepict = 3,
    KXclipboardformatdib = 8,
    KXclipboardformatunicodetext = 13,
    KXclipboardformatenhmetafile = 14,
    KXclipboardformathdrop = 15,
    KXclipboardformatlocale = 16,
    KXclipboardformatdibv5 = 17,
};
// Formats registered by name are numbered from here on, in the order they
// are first asked for, and keep their number for the process's life.
const uint32_t KXclipboardformatfirstregistered = 0xC000;
extern const char KXclipboardformatrtfname[];
extern const char KXclipboardformatpngname[];
extern const char KXclipboardformatjfifname[];
extern const char KXclipboardformatgifname[];
extern const char KXclipboardformatobjectsname[];
extern const char KXclipboardformatstyledname[];
// Markup as ASCII (other characters as references): the form HTML takes
// on a clipboard whose programs exchange it.
extern const char *const KXclipboardformathtmlname;
// The number of a named format; 0 when no more can be registered.
uint32_t KXClipboardFormatRegister(const char *name);

// The first frame of image file bytes as a bare 24-bit bottom-up DIB
// composited over white, and as a 32-bit bottom-up DIB behind a version-5
// header that keeps its alpha; false when the bytes do not decode.
bool KXClipboardImageToDib(const KXSharedBytes *image, std::string *out);
bool KXClipboardImageToDibV5(const KXSharedBytes *image, std::string *out);

// The formats the pasteboard's types are written as, type by type in the
// pasteboard's order; false when a type cannot be written.
bool KXClipboardFormatsOfPasteboard(KXPasteboard *pasteboard, std::vector<KXShimClipboardItem> *items);

// Where a pasteboard of formats reads from: the formats held and the bytes
// of each. The in-memory store's source is a copy taken when it is read;
// the window system's asks the selection's owner at each call, so a format
// listed may be gone when it is read.
class KXClipboardFormatSource {
public:
    virtual ~KXClipboardFormatSource() {}
    // False when the formats cannot be listed.
    virtual bool ListFormats(std::vector<uint32_t> *formats) = 0;
    // The bytes of one format; false when it is not there or cannot be had.
    virtual bool ReadFormat(uint32_t format, std::string *bytes) = 0;
};
// A pasteboard over the source's formats (the source taken): it decides
// once which transfer types they offer (objects first, then text over a
// picture, then files) and reads and converts a format's bytes the first
// time its type is fetched. Null when the source cannot list its formats.
KXPasteboard *KXClipboardPasteboardCreate(KXClipboardFormatSource *source);

// Replaces what the store holds by the pasteboard's types written as
// formats; false (the store left empty) when a type cannot be written.
// The engine owns the store until something else is put there.
bool KXMemoryClipboardPublish(KXPasteboard *pasteboard);
// Puts one format's bytes there as another program would: the first item
// put after an empty or engine-owned store starts a new set.
bool KXMemoryClipboardPut(uint32_t format, const void *bytes, uint32_t length);
// The bytes of one format held, as another program reads them; false when
// the format is not there.
bool KXMemoryClipboardGetFormat(uint32_t format, std::string *bytes);
// What the store offers, as a new pasteboard; null when it holds nothing.
KXPasteboard *KXMemoryClipboardRead();
// Whether the engine published what the store holds.
bool KXMemoryClipboardIsOwned();
void KXMemoryClipboardEmpty();

#endif
