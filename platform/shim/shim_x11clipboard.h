// The clipboard as the engine's clipboard code expects of its system, over
// the selections of an X server: formats numbered as that system numbers
// them (standard ones and ones registered by name), a clipboard that is
// opened, emptied, given the data of each format and closed, and whose
// formats are listed and read from whichever program owns it.
//
// Underneath, the CLIPBOARD selection (or PRIMARY, the selection of the
// text last selected) is owned or asked for as the X conventions have it:
// the owner answers TARGETS, TIMESTAMP and each target it offers, and
// large data goes in pieces (INCR) both ways. Each format is offered and
// read as the targets other X programs ask for, by the table of
// shim_x11targets.h.
//
// Whatever another program sends is untrusted: no transfer may exceed
// KXshimclipboardmaxbytes (checked before the bytes are taken), every wait
// for the owner ends after KXshimclipboardtimeout seconds or as soon as the
// owner goes, and bytes that are not what their target says are refused.
#ifndef KX_PLATFORM_SHIM_X11CLIPBOARD_H
#define KX_PLATFORM_SHIM_X11CLIPBOARD_H

#include "platform/shim/shim_x11targets.h"

#include <cstdint>
#include <string>
#include <vector>

class KXShimWindowSystem;
union _XEvent;
struct _XDisplay;

// ---- limits -------------------------------------------------------------------------------
// The most bytes one transfer from another program may bring.
const uint32_t KXshimclipboardmaxbytes = 64u << 20;
// The most seconds the engine waits for the owner at each step of a transfer.
const double KXshimclipboardtimeout = 3.0;
// The most targets of another program's list that are looked at.
const uint32_t KXshimclipboardmaxtargets = 1024;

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
