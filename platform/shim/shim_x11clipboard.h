// The clipboard as the engine's clipboard code expects of its system, over
// the selections of an X server: formats numbered as that system numbers
// them (standard ones and ones registered by name), a clipboard that is
// opened, emptied, given the data of each format and closed, and whose
// formats are listed and read from whichever program owns it.
//
// Underneath, the CLIPBOARD selection (or PRIMARY, the selection of the
// text last selected) is owned or asked for as the X conventions have it:
// the owner answers TARGETS, TIMESTAMP and each target it offers, and
// large data goes in pieces (INCR) both ways. Each format is offered as
// the targets other X programs ask for (UTF-8 text, HTML, RTF, PNG and the
// other picture files, URI lists for files) through one table, which the
// drag-and-drop code uses too.
//
// Whatever another program sends is untrusted: no transfer may exceed
// KXshimclipboardmaxbytes (checked before the bytes are taken), every wait
// for the owner ends after KXshimclipboardtimeout seconds or as soon as the
// owner goes, and bytes that are not what their target says are refused.
#ifndef KX_PLATFORM_SHIM_X11CLIPBOARD_H
#define KX_PLATFORM_SHIM_X11CLIPBOARD_H

#include <cstdint>
#include <string>
#include <vector>

class KXShimWindowSystem;
union _XEvent;
struct _XDisplay;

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

// ---- limits -------------------------------------------------------------------------------
// The most bytes one transfer from another program may bring.
const uint32_t KXshimclipboardmaxbytes = 64u << 20;
// The most seconds the engine waits for the owner at each step of a transfer.
const double KXshimclipboardtimeout = 3.0;
// The most targets of another program's list that are looked at.
const uint32_t KXshimclipboardmaxtargets = 1024;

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

// ---- the clipboard ----------------------------------------------------------------------------
enum KXShimSelection {
    KXshimselectionclipboard,  // CLIPBOARD: copy and paste
    KXshimselectionprimary,    // PRIMARY: the text last selected
};

class KXShimClipboard {
public:
    virtual ~KXShimClipboard() {}
    // Begins putting data there: what is put replaces, at Close, what the
    // clipboard held.
    virtual bool Open() = 0;
    virtual bool Empty() = 0;
    // The data of one format, replacing what the format held; false unless
    // open.
    virtual bool SetData(uint32_t format, const std::string &bytes) = 0;
    // Ends putting data there and takes the selection with it; false when
    // the server would not give it (nothing is then owned).
    virtual bool Close() = 0;
    // Whether the engine owns the selection now.
    virtual bool IsOwner() = 0;
    // The formats the selection's owner offers (the engine's own when it
    // owns it); false when nobody owns it or the owner does not answer.
    virtual bool EnumFormats(std::vector<uint32_t> *formats) = 0;
    // The bytes of one format from the owner; false when it is not there,
    // the owner refuses or does not answer, or the bytes are too many or
    // not what they claim to be.
    virtual bool GetData(uint32_t format, std::string *bytes) = 0;
};

// The clipboard of an X server's window system (owned by it: it ends with
// the connection); null for any other window system or a lost connection.
KXShimClipboard *KXShimX11ClipboardGet(KXShimWindowSystem *system, KXShimSelection selection);

// The connection of an X server's window system; null for any other.
// (The X window system defines it.)
_XDisplay *KXShimX11WindowsDisplay(KXShimWindowSystem *system);

// For the X window system's event loop: takes an event meant for the
// selections (requests, clears and the property changes of transfers in
// pieces) and answers true, or leaves it and answers false.
bool KXShimX11SelectionEvent(_XDisplay *display, _XEvent *event);

#endif
