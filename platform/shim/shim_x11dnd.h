// Drag and drop with other programs of an X server, over the XDND protocol
// (version 5): windows registered as drop targets are told of drags that
// enter, move over, leave and drop on them, whoever started the drag; a
// drag started from one of the windows runs in a modal loop until the
// button is released or Escape is pressed, talking XDND to the window
// under the pointer, or calling the drop target directly when the window
// is one of ours. The data of a drag travels through the XdndSelection,
// named by MIME types (and UTF8_STRING); the engine's own goes whole or in
// pieces, as the clipboard's does.
//
// Everything from the other program is untrusted: the types it offers and
// the data it sends are bounded in count and size before anything is
// allocated, and every wait for an answer has a time-out. The data is read
// by the same selection reader as the clipboard's (whole or in pieces,
// with its deadline and least rate; shim_x11clipboard.h).
#ifndef KX_PLATFORM_SHIM_X11DND_H
#define KX_PLATFORM_SHIM_X11DND_H

#include "platform/shim/shim_window.h"

#include <cstdint>
#include <string>
#include <vector>

// Drop effects: what a drag does with its data.
enum : uint32_t {
    KXDROPEFFECT_NONE = 0,
    KXDROPEFFECT_COPY = 1,
    KXDROPEFFECT_MOVE = 2,
    KXDROPEFFECT_LINK = 4,
};

// The key-state word of drag events.
enum : uint32_t {
    KXMK_LBUTTON = 0x01,
    KXMK_RBUTTON = 0x02,
    KXMK_SHIFT = 0x04,
    KXMK_CONTROL = 0x08,
    KXMK_MBUTTON = 0x10,
    KXMK_ALT = 0x20,
};

// How a drag the engine started ended.
enum KXShimDragResult {
    KXShimDragDropped,    // dropped on a target, with the effect it took
    KXShimDragCancelled,  // Escape, or released where nothing accepted it
    KXShimDragFailed,     // the drag could not start
};

// The largest item taken from another program, and the most types read
// from its list.
const uint32_t KXShimDragMaxBytes = 64u << 20;
const uint32_t KXShimDragMaxTypes = 64;

// The data of a drag: the types it is offered in (MIME names, or X
// target names such as UTF8_STRING) and the bytes of one type. Two kinds:
// what the engine offers (converted from its pasteboard when asked) and
// another program's drag (fetched from it while the drag lasts, each type
// once, and kept).
class KXShimDragData {
public:
    virtual ~KXShimDragData() {}
    // Reference counted: made with one reference, deleted by the last
    // Release.
    virtual void Retain() = 0;
    virtual void Release() = 0;
    // The types in the order offered; the list stays the data's.
    virtual const std::vector<std::string> &GetTypes() = 0;
    // False when the type is not offered or its bytes cannot be had (for
    // another program's drag also once the drag has ended, or after a read
    // from it failed).
    virtual bool GetData(const std::string &type, std::string *bytes) = 0;
};

// A window that takes drops. Points are on the screen; `allowed` and the
// answers are drop effects.
class KXShimDropTarget {
public:
    virtual ~KXShimDropTarget() {}
    virtual void DragEnter(KXShimDragData *data, uint32_t keys, int32_t x, int32_t y, uint32_t allowed) = 0;
    virtual uint32_t DragOver(uint32_t keys, int32_t x, int32_t y, uint32_t allowed) = 0;
    virtual void DragLeave() = 0;
    virtual uint32_t Drop(KXShimDragData *data, uint32_t keys, int32_t x, int32_t y, uint32_t allowed) = 0;
};

// What the modal loop of an outgoing drag asks of its caller between the
// events it handles: the messages the window system queued meanwhile are
// handled (paints) or kept for later (input).
class KXShimDragIdle {
public:
    virtual ~KXShimDragIdle() {}
    virtual void DragIdle() = 0;
};

// The image that follows the pointer during a drag: 0xAARRGGBB pixels
// with straight alpha, rows `width` words long, and the point of the image
// under the pointer.
struct KXShimDragImage {
    const uint32_t *pixels;
    int32_t width, height;
    int32_t offset_x, offset_y;
};

class KXShimX11DragDrop;

// The drag layer of an X window system; null when the window system has
// no X connection.
KXShimX11DragDrop *KXShimX11DragDropCreate(KXShimWindowSystem *system);
void KXShimX11DragDropFree(KXShimX11DragDrop *dnd);

// Makes the window a drop target (it announces XDND to other programs),
// or, with a null target, no longer one.
void KXShimX11DragDropRegister(KXShimX11DragDrop *dnd, uintptr_t window, KXShimDropTarget *target);

// Handles a KXWM_DRAGEVENT message: the registered target of the window is
// called and the other program is answered.
void KXShimX11DragDropHandle(KXShimX11DragDrop *dnd, const KXShimMessage &message);

// Runs a drag from the window while the left button is held, offering the
// data with the allowed effects and, when given, the image; answers how
// it ended and, when dropped, the effect the target took.
KXShimDragResult KXShimX11DoDragDrop(KXShimX11DragDrop *dnd, uintptr_t window, KXShimDragData *data,
                                     uint32_t allowed, const KXShimDragImage *image, KXShimDragIdle *idle,
                                     uint32_t *effect);

#endif
