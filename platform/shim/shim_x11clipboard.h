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
// owner goes, a transfer fails once it has run KXshimselectiondeadline
// seconds in all or its pieces come slower than KXshimselectionminrate,
// and bytes that are not what their target says are refused. Every
// selection the engine reads (the clipboard's, and the data of another
// program's drag) is read by the one reader here, with these limits.
//
// Whatever another program asks of the engine is bounded too: the data of
// a target is made once and shared by every transfer in pieces that sends
// it, and a requestor that starts transfers and never takes their pieces
// holds at most KXshimselectionmostperrequestor of them (and
// KXshimselectionmostrequestorbytes); its oldest are dropped first, as
// are the oldest of all beyond KXshimselectionmostpending.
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
// The most seconds one transfer from another program may take in all.
const double KXshimselectiondeadline = 10.0;
// The least bytes a second that a transfer in pieces must average once it
// has run KXshimselectionrategrace seconds.
const double KXshimselectionminrate = 64.0 * 1024.0;
const double KXshimselectionrategrace = 2.0;
// Transfers in pieces the engine sends: the most kept for one requestor,
// the most bytes they may send to it, and the most kept in all.
const uint32_t KXshimselectionmostperrequestor = 4;
const uint64_t KXshimselectionmostrequestorbytes = 2ull * KXshimclipboardmaxbytes;
const uint32_t KXshimselectionmostpending = 32;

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
    // Gives the selection up when the engine owns it (another program's
    // is left alone).
    virtual void Release() = 0;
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

// How a read of a selection ended: with the bytes; refused (the owner has
// no such target); or failed (nobody owns the selection, or its owner did
// not answer in time, sent too slowly or too much, or went), when asking
// that owner for another target is no use.
enum KXShimSelectionReadStatus {
    KXshimselectionread,
    KXshimselectionrefused,
    KXshimselectionfailed,
};

// Reads one target of a selection from its owner now, whole or in pieces,
// within the limits above: the bytes (format-8 data as it is, 16- and
// 32-bit items as little-endian words), the name of their type and their
// format. `time` is the time stamp the conversion is asked with (0: the
// current time).
KXShimSelectionReadStatus KXShimX11SelectionRead(KXShimWindowSystem *system, const std::string &selection,
                                                 const std::string &target, unsigned long time, std::string *bytes,
                                                 std::string *type, int *format);

// Answers a requestor of a selection the caller owns (the data of a drag
// the engine started): puts the bytes on the requestor's property as the
// type (an atom), whole or in pieces as the clipboard sends, within the
// same bounds. The transfer in pieces goes on as the event loop hands
// the requestor's property changes over (below). False when the window
// system has no X selections.
bool KXShimX11SelectionSend(KXShimWindowSystem *system, unsigned long requestor, unsigned long property,
                            unsigned long type, std::string bytes);

// For the X window system's event loop: takes an event meant for the
// selections (requests, clears and the property changes of transfers in
// pieces) and answers true, or leaves it and answers false.
bool KXShimX11SelectionEvent(_XDisplay *display, _XEvent *event);

#endif
