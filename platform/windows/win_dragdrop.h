// Drag and drop between the engine and other programs: the drop target
// each stack window registers (it turns the drag layer's calls into the
// home object's drag operations), the pasteboard over another program's
// drag data, the data the engine offers from its outgoing pasteboard, and
// the engine's outgoing drag.
//
// Transfer types travel as these MIME and X target names:
//   text   UTF8_STRING, text/plain;charset=utf-8, text/plain (UTF-8 both
//          ways) and STRING (Latin-1, read only)
//   files  text/uri-list (file URIs, percent-encoded UTF-8)
//   image  image/png, image/gif, image/jpeg (the file bytes as they are)
#ifndef KX_PLATFORM_WINDOWS_DRAGDROP_H
#define KX_PLATFORM_WINDOWS_DRAGDROP_H

#include "platform/shim/shim_x11dnd.h"

#include <cstdint>
#include <string>

struct KXBitmap;
struct KXPasteboard;
struct KXPoint;
class KXStack;
class KXWindowDisplay;

// The drop target of one stack window.
class KXDropTarget : public KXShimDropTarget {
public:
    KXDropTarget(KXWindowDisplay *display, KXStack *stack, uintptr_t window)
        : display(display), stack(stack), window(window)
    {
    }
    void DragEnter(KXShimDragData *data, uint32_t keys, int32_t x, int32_t y, uint32_t allowed) override;
    uint32_t DragOver(uint32_t keys, int32_t x, int32_t y, uint32_t allowed) override;
    void DragLeave() override;
    uint32_t Drop(KXShimDragData *data, uint32_t keys, int32_t x, int32_t y, uint32_t allowed) override;

private:
    // The stack while it is still open, else null.
    KXStack *Served() const;
    // A screen point as a point of the window.
    void ToWindow(int32_t *x, int32_t *y) const;

    KXWindowDisplay *display;
    KXStack *stack;
    uintptr_t window;
};

// The engine's modifier bits (1 Shift, 2 Control, 4 Alt) of a key-state word.
uint16_t KXDragModifiersOfKeys(uint32_t keys);
// An engine drag action (1 move, 2 copy, 4 link) as a drop effect and back.
uint32_t KXDragEffectOfAction(uint32_t action);
uint32_t KXDragActionOfEffect(uint32_t effect);
// The engine actions (bits) of a set of drop effects.
uint32_t KXDragActionsOfEffects(uint32_t effects);

// A new pasteboard (one reference) over another program's drag data.
KXPasteboard *KXDragPasteboardCreate(KXShimDragData *data);
// The data the engine offers from the pasteboard (one reference); null
// when it holds nothing another program can take.
KXShimDragData *KXDragSourceDataCreate(KXPasteboard *pasteboard);

// File URIs (text/uri-list) as native paths one per line, and back;
// false when no line is a local file.
bool KXDragPathsFromUris(const std::string &uris, std::string *paths);
void KXDragUrisFromPaths(const std::string &paths, std::string *uris);

// Runs the engine's drag from the window: answers the action taken
// (engine codes), 0 when none.
uint32_t KXDragDropRun(KXShimX11DragDrop *dnd, uintptr_t window, KXPasteboard *pasteboard, uint32_t actions,
                       const KXBitmap *image, int32_t offset_x, int32_t offset_y, KXShimDragIdle *idle);

#endif
