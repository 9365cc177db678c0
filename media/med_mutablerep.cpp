// The painting representation: its frames, the selection, undo and the
// routing of the pointer to the paint tools (media/med_painttools.cpp).
#include "media/med_mutablerep.h"

#include "graphics/draw/drw_context.h"
#include "graphics/library/gfx_image.h"
#include "graphics/pixels/pix_inkcombine.h"
#include "controls/ctl_scrollbar.h"
#include "media/med_image.h"
#include "media/med_rotate.h"
#include "objects/obj_accelerators.h"
#include "objects/obj_keys.h"
#include "objects/obj_mousestate.h"
#include "objects/obj_stack.h"
#include "objects/obj_tool.h"
#include "objects/obj_undo.h"
#include "objects/runtime/rt_names.h"
#include "platform/windows/win_display.h"
#include "script/scr_workvalue.h"

#include <algorithm>
#include <cstddef>
#include <cassert>
#include <cstring>
#include <new>

// These are shared by the painting representations of all images. The two image pointers are plain
// references, so the destructor resets them when they name its own image.
KXImage *KXpaintselectedimage = nullptr;
KXImage *KXpaintactiveimage = nullptr;
uint8_t KXpaintantsphase = 0;
bool KXpainterase = false;
// The tool to go back to once the selection is dropped, 0 for none. CommitSelection resets it, so
// code that sets it does so after committing, and code that needs it reads it before.
uint16_t KXpaintreturntool = 0;

namespace {

// Tools under which the image behaves as a control, not as a canvas.
bool KXPaintIgnoresRelease(uint16_t tool)
{
    return tool == KXtoolbrowse || tool == KXtoolhelp || tool == KXtoolimage || tool == KXtoolpointer;
}

bool SimulatingInput()
{
    // False without a display, so RenewUndo still records then; DrawSelection has to test for the
    // display itself.
    return KXdisplay != nullptr && KXdisplay->IsSimulatingInput();
}

// Makes a tool current the way the tool property does.
void ChooseTool(uint16_t tool)
{
    KXWorkValue value;
    KXToolSet(value, tool, 0, 0, nullptr);
}

}  // namespace

// Takes over the working bitmap, which must not be null and is freed by the destructor. The origin
// is a copy of the owner's rectangle, so it has to be refreshed when the image changes its place
// or size, as RotateSelection does.
KXMutableImageRep::KXMutableImageRep(KXImage *owner, KXBitmap *bitmap)
    : image(owner), origin(owner->rect), working(bitmap), floating(nullptr), undo(nullptr), undoSaved(nullptr), snapshot(nullptr),
      mask(nullptr), maskBytes(0), maskDirty{0, 0, 0, 0}, selection{0, 0, 0, 0}, state(0), pointerX(owner->pointerX), pointerY(owner->pointerY),
      previousX(owner->pointerX), previousY(owner->pointerY), startX(0), startY(0), shapeRect{0, 0, 0, 0},
      actionTool(0), lockedCopy(nullptr), shape(nullptr), shapeWidth(0), shapeHeight(0), shapeHotX(0),
      shapeHotY(0), points(nullptr), pointCount(0)
{
    assert(working != nullptr);
}

KXMutableImageRep::~KXMutableImageRep()
{
    if (KXpaintselectedimage == image)
        KXpaintselectedimage = nullptr;
    if (KXpaintactiveimage == image)
        KXpaintactiveimage = nullptr;
    KXBitmapDestroy(working);
    KXBitmapDestroy(floating);
    KXBitmapDestroy(undo);
    KXBitmapDestroy(snapshot);
    KXBitmapDestroy(lockedCopy);
    delete[] mask;
    delete[] undoSaved;
    delete[] shape;
    delete[] points;
}

// ---- frames ------------------------------------------------------------------------

bool KXMutableImageRep::LockBitmapFrame(uint32_t index, float, KXImageFrame **frame)
{
    if (index != 0)
        return false;
    KXImageFrame *made = new (std::nothrow) KXImageFrame{nullptr, 0, 1.0f, 1.0f};
    if (made == nullptr)
        return false;
    if (!KXBitmapCopy(working, &made->bitmap)) {
        delete made;
        return false;
    }
    // The working pixels are premultiplied while a KXImageFrame promises straight alpha, so the
    // conversion is done on the copy and the canvas keeps its form.
    KXBitmapUnpremultiply(made->bitmap);
    KXBitmapCheckTransparency(made->bitmap);
    *frame = made;
    Retain(this);
    return true;
}

void KXMutableImageRep::UnlockBitmapFrame(uint32_t, KXImageFrame *frame)
{
    if (frame == nullptr)
        return;
    KXBitmapDestroy(frame->bitmap);
    delete frame;
    Release(this);
}

bool KXMutableImageRep::LockImageFrame(uint32_t index, float, KXGfxImageFrame *frame)
{
    if (index != 0)
        return false;
    KXGfxRaster raster;
    raster.format = kKXGfxRasterPremultiplied;
    raster.width = working->width;
    raster.height = working->height;
    raster.stride = working->stride;
    // Unlike LockBitmapFrame, this lends out the working pixels themselves. The Retain below keeps
    // this object, and the bitmap with it, until UnlockImageFrame gives the reference back.
    raster.pixels = working->pixels;
    KXGfxImage *made = nullptr;
    if (!KXGfxImageCreateWithRasterNoCopy(raster, &made))
        return false;
    *frame = KXGfxImageFrame{made, 0, 1.0f, 1.0f};
    Retain(this);
    return true;
}

void KXMutableImageRep::UnlockImageFrame(uint32_t, KXGfxImageFrame *frame)
{
    if (frame != nullptr && frame->image != nullptr) {
        KXGfxImageRelease(frame->image);
        frame->image = nullptr;
    }
    Release(this);
}

bool KXMutableImageRep::GetGeometry(uint32_t *width, uint32_t *height)
{
    *width = working->width;
    *height = working->height;
    return true;
}

// ---- undo --------------------------------------------------------------------------

void KXMutableImageRep::RenewUndo()
{
    if (SimulatingInput())
        return;
    // Emptying the list frees the undo bitmap through FreeUndo: it is held
    // aside to be reused.
    KXBitmap *previous = undo;
    undo = nullptr;
    KXundolist.Clear();
    undo = previous;
    KXUndoRecord *record = KXUndoRecordCreate(KXundopaint);
    if (record != nullptr)
        KXundolist.Add(image, record);
    // The undo bitmap is filled a tile at a time, just before a tile of
    // the working bitmap first changes (SaveForUndo); the bitmap of the
    // action before is reused when it has the size.
    if (undo == nullptr || undo->width != working->width || undo->height != working->height) {
        KXBitmapDestroy(undo);
        undo = nullptr;
        if (!KXBitmapCreate(working->width, working->height, &undo)) {
            undo = nullptr;
            return;
        }
    }
    // One flag a tile, rounded up so that a partial tile at the right or bottom edge has its own.
    // If kUndoTile were 64, an image 130 wide would need (130 + 63) / 64 = 3 columns.
    size_t tiles = size_t((working->width + kUndoTile - 1) / kUndoTile) * ((working->height + kUndoTile - 1) / kUndoTile);
    delete[] undoSaved;
    undoSaved = new (std::nothrow) uint8_t[tiles]();
    // Without the flags the undo bitmap is of no use, so both go. SaveForUndo and Undo then return
    // at once, and painting goes on without undo.
    if (undoSaved == nullptr) {
        KXBitmapDestroy(undo);
        undo = nullptr;
        return;
    }
    // SaveForUndo copies only pixels, so the alpha flags are carried over here, while working
    // still has its state from before the action.
    undo->has_transparency = working->has_transparency;
    undo->has_partial_alpha = working->has_partial_alpha;
}

// Has to run before the pixels in the area change, with the area in bitmap coordinates. It copies
// whole tiles, so a small area can save more than it covers, and parts outside the bitmap are cut
// off first.
void KXMutableImageRep::SaveForUndo(const KXRectangle &area)
{
    if (undo == nullptr || undoSaved == nullptr)
        return;
    KXRectangle inside = KXRectangleIntersect(area, KXRectangle{0, 0, uint16_t(working->width), uint16_t(working->height)});
    if (inside.width == 0 || inside.height == 0)
        return;
    uint32_t across = (working->width + kUndoTile - 1) / kUndoTile;
    // The last column comes from the last pixel inside, not from the one after it. With tiles of
    // 64, x 60 and width 4 end at pixel 63 and touch column 0 alone; width 5 reaches column 1.
    uint32_t firstColumn = uint32_t(inside.x) / kUndoTile, lastColumn = (uint32_t(inside.x) + inside.width - 1) / kUndoTile;
    uint32_t firstRow = uint32_t(inside.y) / kUndoTile, lastRow = (uint32_t(inside.y) + inside.height - 1) / kUndoTile;
    for (uint32_t row = firstRow; row <= lastRow; row++) {
        for (uint32_t column = firstColumn; column <= lastColumn; column++) {
            uint8_t &saved = undoSaved[size_t(row) * across + column];
            // A tile is copied once an action. Copying it again would put pixels the action has
            // already painted over the ones undo must bring back.
            if (saved != 0)
                continue;
            saved = 1;
            uint32_t x = column * kUndoTile, width = std::min(kUndoTile, working->width - x);
            uint32_t yEnd = std::min(row * kUndoTile + kUndoTile, working->height);
            for (uint32_t y = row * kUndoTile; y < yEnd; y++)
                std::memcpy(KXBitmapRow(undo, y) + x, KXBitmapRow(working, y) + x, size_t(width) * 4);
        }
    }
}

// Leaves the mask all zero with one byte a pixel. Code that writes to the mask has to keep
// maskDirty around what it wrote, or old bytes survive into the next stroke. When memory runs out
// the mask is null and the result false; the next call tries again.
bool KXMutableImageRep::ClearMask()
{
    size_t bytes = size_t(working->width) * working->height;
    if (mask != nullptr && maskBytes == bytes) {
        // Only what the last stroke or fill covered needs clearing.
        KXRectangle dirty = KXRectangleIntersect(maskDirty, KXRectangle{0, 0, uint16_t(working->width), uint16_t(working->height)});
        for (uint32_t y = uint32_t(dirty.y); y < uint32_t(dirty.y) + dirty.height; y++)
            std::memset(mask + size_t(y) * working->width + uint32_t(dirty.x), 0, dirty.width);
        maskDirty = KXRectangle{0, 0, 0, 0};
        return true;
    }
    maskDirty = KXRectangle{0, 0, 0, 0};
    delete[] mask;
    mask = new (std::nothrow) uint8_t[bytes]();
    maskBytes = mask != nullptr ? bytes : 0;
    return mask != nullptr;
}

// Exchanges the two bitmaps instead of copying back, so a second call brings the painted state
// back: all tiles are flagged by then and SaveForUndo copies nothing. It does nothing while a tool
// action is running, since that action is still filling the undo tiles.
void KXMutableImageRep::Undo()
{
    if ((state & KXpaintaction) != 0 || undo == nullptr)
        return;
    // The tiles that never changed are the same in both.
    SaveForUndo(KXRectangle{0, 0, uint16_t(working->width), uint16_t(working->height)});
    // A size change (a turn of the whole image) is undone with its size.
    std::swap(working, undo);
    image->Redraw(image->rect);
}

void KXMutableImageRep::FreeUndo()
{
    KXBitmapDestroy(undo);
    undo = nullptr;
    delete[] undoSaved;
    undoSaved = nullptr;
}

// ---- the selection ---------------------------------------------------------------------

void KXMutableImageRep::RedrawImageRect(const KXRectangle &area)
{
    // The area is in bitmap coordinates; the origin moves it to those of the image's rectangle,
    // which Redraw takes.
    image->Redraw(KXRectangle{int16_t(area.x + origin.x), int16_t(area.y + origin.y), area.width, area.height});
}

void KXMutableImageRep::ScheduleAnts(uint32_t interval)
{
    if (KXdisplay != nullptr)
        KXdisplay->AddTimer(image, KXnameinternal, interval);
}

void KXMutableImageRep::SelectAll()
{
    // Read before ChooseTool, which changes the current tool.
    uint16_t previous = uint16_t(KXcurrenttool);
    ChooseTool(KXtoolselect);
    // One image holds the selection: another's pixels drop in first.
    if (KXpaintselectedimage != nullptr && KXpaintselectedimage != image) {
        KXpaintselectedimage->EndToolAction();
        KXpaintselectedimage->CommitSelection();
    }
    if (HasSelection())
        CommitSelection();
    // Stored only now because the CommitSelection calls above set the return tool to 0.
    if (previous != KXtoolselect)
        KXpaintreturntool = previous;
    state |= KXpaintselected | KXpaintmodified;
    selection = KXRectangle{0, 0, uint16_t(working->width), uint16_t(working->height)};
    ScheduleAnts(KXrepeatrate);
    KXpaintselectedimage = image;
    // The image is painted from here on, as at the start of an action.
    KXpaintactiveimage = image;
    RenewUndo();
    image->Redraw(image->rect);
}

void KXMutableImageRep::Clear()
{
    // A click selects nothing: the rectangle it left behind is no
    // selection, and its pixels stay.
    if (!HasSelection() && floating == nullptr)
        return;
    SaveForUndo(selection);
    // A floating selection is emptied, not dropped: it stays selected and can still be moved, and
    // committing it later adds nothing to the picture.
    if (floating != nullptr)
        KXBitmapClear(floating);
    else
        KXBitmapClearRect(working, selection);
    state |= KXpaintmodified;
    image->Redraw(image->rect);
}

// Floating pixels come first, as they are not in the working bitmap yet; next comes the selected
// rectangle, and with no selection the whole picture. The caller owns the copy, which is straight
// alpha.
bool KXMutableImageRep::CopySelectionBitmap(KXBitmap **copy)
{
    bool ok;
    if (floating != nullptr)
        ok = KXBitmapCopy(floating, copy);
    else if (HasSelection())
        ok = KXBitmapCopyRect(working, selection, copy);
    else
        ok = KXBitmapCopy(working, copy);
    if (ok)
        KXBitmapUnpremultiply(*copy);
    return ok;
}

bool KXMutableImageRep::PasteBitmap(const KXBitmap *bitmap)
{
    KXBitmap *copy = nullptr;
    // Copied before anything else is touched, so a failure leaves the tool and the selection as
    // they were. The copy is premultiplied because the floating bitmap is held in the same form as
    // the working one.
    if (!KXBitmapCopy(bitmap, &copy))
        return false;
    KXBitmapPremultiply(copy);
    uint16_t previous = uint16_t(KXcurrenttool);
    ChooseTool(KXtoolselect);
    // The place is taken before CommitSelection, after which HasSelection no longer tells where
    // the old selection was. The pasted bitmap is centred on that rectangle, or on the whole
    // picture.
    KXRectangle around = HasSelection() ? selection
                                        : KXRectangle{0, 0, uint16_t(working->width), uint16_t(working->height)};
    if (HasSelection())
        CommitSelection();
    if (previous != KXtoolselect)
        KXpaintreturntool = previous;
    KXBitmapDestroy(floating);
    floating = copy;
    selection = KXRectangleCenterSize(around, uint16_t(copy->width), uint16_t(copy->height));
    state |= KXpaintselected | KXpaintfloating | KXpaintmodified;
    KXpaintselectedimage = image;
    KXpaintactiveimage = image;
    ScheduleAnts(KXmovespeed);
    image->Redraw(image->rect);
    return true;
}

void KXMutableImageRep::CompositeSelection()
{
    // The floating pixels go over the premultiplied working ones as a
    // straight-alpha source (converting the working pixels as if they were
    // straight would darken every partly transparent one).
    KXBitmap *straight = nullptr;
    if (!KXBitmapCopy(floating, &straight))
        return;
    KXBitmapUnpremultiply(straight);
    KXRectangle placed{selection.x, selection.y, uint16_t(straight->width), uint16_t(straight->height)};
    // The floating bitmap may hang over the edges, so both start addresses follow the clipped
    // rectangle. At selection x -5 and width 20, inside starts at 0 with width 15, and the source
    // is read from its column 5.
    KXRectangle inside =
        KXRectangleIntersect(placed, KXRectangle{0, 0, uint16_t(working->width), uint16_t(working->height)});
    if (inside.width != 0 && inside.height != 0) {
        // The old pixels are saved before the blend overwrites them. The floating bitmap itself is
        // left alone: CommitSelection and BeginDragSelection free it after this call.
        SaveForUndo(inside);
        uint32_t *out = KXBitmapRow(working, uint32_t(inside.y)) + inside.x;
        const uint32_t *in = KXBitmapRow(straight, uint32_t(inside.y - placed.y)) + (inside.x - placed.x);
        KXCombineSrcOverUnpremultiplied(out, int32_t(working->stride), in, int32_t(straight->stride), inside.width,
                                        inside.height, 255);
    }
    KXBitmapDestroy(straight);
    state |= KXpaintmodified;
}

void KXMutableImageRep::CommitSelection()
{
    if (floating != nullptr) {
        CompositeSelection();
        KXBitmapDestroy(floating);
        floating = nullptr;
    }
    // Only the state bits end the selection. The rectangle keeps its value, which the redraw below
    // needs and which a caller may still find there.
    state &= ~(KXpaintselected | KXpaintfloating | KXpaintdragging);
    if (KXpaintselectedimage == image)
        KXpaintselectedimage = nullptr;
    RedrawImageRect(selection);
    KXpaintreturntool = 0;
}

// Copies the selected pixels into a floating bitmap. With clearSource they are also taken out of
// the picture, which makes a move; without it they stay, which makes a copy. If the copy fails
// nothing has changed yet.
void KXMutableImageRep::LiftSelection(bool clearSource)
{
    KXBitmap *lifted = nullptr;
    if (!KXBitmapCopyRect(working, selection, &lifted))
        return;
    if (clearSource) {
        SaveForUndo(selection);
        if (floating != nullptr)
            KXBitmapClear(floating);
        else
            KXBitmapClearRect(working, selection);
    }
    KXBitmapDestroy(floating);
    floating = lifted;
    state |= KXpaintfloating;
}

// Makes sure there are floating pixels to drag. Without Control they are cut out of the picture on
// the first drag, and an already floating bitmap just moves on. With Control the picture keeps
// them: a fresh lift leaves its source, and a floating bitmap is first stamped down where it lies.
void KXMutableImageRep::BeginDragSelection()
{
    state |= KXpaintdragging;
    bool control = (KXmodifiers & KXkeymodifiercontrol) != 0;
    if (floating == nullptr) {
        LiftSelection(!control);
    } else if (control) {
        // A copy stays behind where the pixels were.
        KXBitmap *keep = nullptr;
        if (KXBitmapCopy(floating, &keep)) {
            CompositeSelection();
            KXBitmapDestroy(floating);
            floating = keep;
        }
    }
}

void KXMutableImageRep::DrawSelection(KXDrawContext *context)
{
    if (!HasSelection())
        return;
    KXRectangle placed{int16_t(selection.x + origin.x), int16_t(selection.y + origin.y), selection.width,
                       selection.height};
    // Floating pixels exist only in their own bitmap until they are committed, so they are drawn
    // over the picture here. They keep their own size, and the selection gives the corner.
    if (floating != nullptr) {
        KXGfxRaster raster{uint32_t(kKXGfxRasterPremultiplied), floating->width, floating->height, floating->stride,
                           floating->pixels};
        KXGfxImage *picture = nullptr;
        if (KXGfxImageCreateWithRasterNoCopy(raster, &picture)) {
            KXImageDescription description = {};
            description.image = picture;
            context->DrawImage(description, 0, 0, uint16_t(floating->width), uint16_t(floating->height), placed.x,
                               placed.y);
            KXGfxImageRelease(picture);
        }
    }
    if (SimulatingInput() || KXdisplay == nullptr)
        return;
    // The marching ants: a double-dashed outline by the current phase.
    static const uint8_t dashes[2] = {4, 4};
    context->SetLineAttributes(0, 2, 1, 2);
    context->SetForeground(KXdisplay->GetBlack());
    context->SetBackground(KXdisplay->GetWhite());
    // Four on and four off repeat every 8 pixels, and the phase shifts where the pattern starts,
    // so redrawing with a changed phase makes the outline walk. Black and white dashes together
    // stay visible on dark and light pictures.
    context->SetDashes(KXpaintantsphase, dashes, 2);
    context->DrawRect(placed, false);
    context->SetLineAttributes(0, 0, 1, 2);
    context->SetForeground(KXdisplay->GetBlack());
}

void KXMutableImageRep::FlipSelection(bool horizontal)
{
    KXBitmap *source = floating;
    KXBitmap *lifted = nullptr;
    KXRectangle area = HasSelection() ? selection
                                      : KXRectangle{0, 0, uint16_t(working->width), uint16_t(working->height)};
    if (source == nullptr) {
        if (!KXBitmapCopyRect(working, area, &lifted))
            return;
        source = lifted;
    }
    KXBitmap *flipped = nullptr;
    bool ok = horizontal ? KXBitmapFlipHorizontal(source, &flipped) : KXBitmapFlipVertical(source, &flipped);
    if (ok) {
        if (floating != nullptr) {
            KXBitmapDestroy(floating);
            floating = flipped;
            // The floating member owns the bitmap now; the null keeps the cleanup below, shared
            // with the other paths, from freeing it.
            flipped = nullptr;
        } else {
            SaveForUndo(area);
            KXBitmapBlit(flipped, working, 0, 0, area.x, area.y, flipped->width, flipped->height);
        }
        state |= KXpaintmodified;
    }
    KXBitmapDestroy(flipped);
    KXBitmapDestroy(lifted);
    image->Redraw(image->rect);
}

// Turns the selection, or the whole picture when nothing is selected. The pixels are copied out
// and their old place is cleared, the copy is turned and trimmed to its visible part, and the
// result is written back. A selection, or an image with a locked location, stays within the
// present size; an unlocked whole image takes the size of the result.
void KXMutableImageRep::RotateSelection(uint32_t degrees)
{
    uint16_t w = uint16_t(working->width), h = uint16_t(working->height);
    if (!HasSelection())
        selection = KXRectangle{0, 0, w, h};
    else if (floating == nullptr)
        LiftSelection(true);
    SaveForUndo(KXRectangle{0, 0, w, h});
    KXBitmap *pixels = nullptr;
    if (floating != nullptr) {
        if (!KXBitmapCopy(floating, &pixels))
            return;
        KXBitmapClear(floating);
    } else {
        if (!KXBitmapCopyRect(working, selection, &pixels))
            return;
        KXBitmapClearRect(working, selection);
    }
    // The working pixels are premultiplied already: they turn as they are.
    KXBitmap *turned = nullptr;
    bool ok = KXBitmapRotate(pixels, degrees, image->resizeQuality != 0, 0, &turned);
    KXBitmapDestroy(pixels);
    state |= KXpaintmodified;
    if (!ok) {
        image->Redraw(image->rect);
        return;
    }
    KXBitmapUnpremultiply(turned);
    // The turned bitmap can have empty corners, so only the part with visible pixels is placed.
    // The search is made on straight alpha, and the pixels are premultiplied again to match the
    // bitmaps they go into.
    KXRectangle visible = KXBitmapFindOpaqueBounds(turned, 0);
    KXBitmapPremultiply(turned);
    if (visible.width == 0 || visible.height == 0) {
        KXBitmapDestroy(turned);
        image->Redraw(image->rect);
        return;
    }
    bool locked = (image->flags & KXcontrolflaglockloc) != 0;
    if (locked || floating != nullptr) {
        // A result larger than the picture loses the same amount on both sides. With a picture 100
        // wide and visible pixels 140 wide, vw is 100 and visible.x moves 20 to the right.
        uint16_t vw = std::min<uint16_t>(visible.width, w), vh = std::min<uint16_t>(visible.height, h);
        visible.x = int16_t(visible.x + (visible.width - vw) / 2);
        visible.y = int16_t(visible.y + (visible.height - vh) / 2);
        visible.width = vw;
        visible.height = vh;
        // The result keeps the centre of the old selection unless that would push it out. In a
        // picture 100 wide, a selection at x 80 and 20 wide that turns 40 wide is centred at 70
        // and then pulled back to 60. The lower limit of 0 is applied below.
        int32_t x = std::min<int32_t>(w - vw, selection.x + (int32_t(selection.width) - vw) / 2);
        int32_t y = std::min<int32_t>(h - vh, selection.y + (int32_t(selection.height) - vh) / 2);
        selection = KXRectangle{int16_t(std::max(x, 0)), int16_t(std::max(y, 0)), vw, vh};
    } else {
        // Kept from before the resize, because a smaller image no longer covers all of its old
        // place and that has to be redrawn as well.
        KXRectangle old = image->rect;
        if (visible.width != w || visible.height != h) {
            KXBitmap *resized = nullptr;
            if (!KXBitmapCreate(visible.width, visible.height, &resized)) {
                KXBitmapDestroy(turned);
                return;
            }
            KXBitmapClear(resized);
            KXBitmapDestroy(working);
            working = resized;
            image->TakeSizeCentred(visible.width, visible.height);
            // ImageX, ImageY and the redraws work from the origin, so it follows the new rectangle
            // at once.
            origin = image->rect;
            RenewUndo();
        }
        selection = KXRectangle{0, 0, visible.width, visible.height};
        image->Redraw(old);
    }
    KXBitmap *target = working;
    if (floating != nullptr) {
        // The floating bitmap was cleared above and is reused if it is large enough in both
        // directions; otherwise an empty one of the new size takes its place.
        if (floating->width < selection.width || floating->height < selection.height) {
            KXBitmap *fresh = nullptr;
            if (KXBitmapCreate(selection.width, selection.height, &fresh)) {
                KXBitmapClear(fresh);
                KXBitmapDestroy(floating);
                floating = fresh;
            }
        }
        target = floating;
        KXBitmapBlit(turned, target, visible.x, visible.y, 0, 0, selection.width, selection.height);
    } else {
        SaveForUndo(selection);
        KXBitmapBlit(turned, target, visible.x, visible.y, selection.x, selection.y, selection.width,
                     selection.height);
    }
    KXBitmapDestroy(turned);
    image->Redraw(image->rect);
}

// ---- the select tool -----------------------------------------------------------------------

void KXMutableImageRep::BeginSelect()
{
    int16_t x = ImageX(pointerX), y = ImageY(pointerY);
    // A press inside the selection drags it. The test uses the pointer before snapping, so the
    // grid cannot move a press across the selection's edge.
    if (HasSelection() && KXRectangleContainsPoint(selection, x, y)) {
        KXGridSnap(pointerX);
        KXGridSnap(pointerY);
        previousX = pointerX;
        previousY = pointerY;
        BeginDragSelection();
        return;
    }
    if (HasSelection()) {
        // Read before CommitSelection sets it to 0. With a tool to return to, a press outside only
        // drops the selection and restores that tool; otherwise the same press goes on to start a
        // new rectangle.
        uint16_t back = KXpaintreturntool;
        CommitSelection();
        if (back != 0) {
            ChooseTool(back);
            return;
        }
    }
    KXGridSnap(pointerX);
    KXGridSnap(pointerY);
    startX = previousX = pointerX;
    startY = previousY = pointerY;
    KXRectangle whole{0, 0, uint16_t(working->width), uint16_t(working->height)};
    // Start and previous points stay in pointer coordinates, while the selection is in bitmap
    // coordinates. It begins as one pixel, or as an empty rectangle when the press is outside the
    // bitmap.
    selection = KXRectangleIntersect(KXRectangle{ImageX(pointerX), ImageY(pointerY), 1, 1}, whole);
    state |= KXpaintaction | KXpaintselected;
    KXpaintselectedimage = image;
    ScheduleAnts(KXmovespeed);
}

KXRectangle KXMutableImageRep::ContinueSelect()
{
    KXRectangle old = selection;
    if ((state & KXpaintdragging) != 0) {
        KXGridSnap(pointerX);
        KXGridSnap(pointerY);
        KXRectangle moved = selection;
        moved.x = int16_t(moved.x + pointerX - previousX);
        moved.y = int16_t(moved.y + pointerY - previousY);
        moved = KXRectangleMoveInto(moved, 0, 0, int(working->width), int(working->height));
        // Advances by the distance the selection moved, not by that of the pointer. At x 90 and 10
        // wide in a picture 100 wide, a move to the right by 10 is held at 90 and previousX stays,
        // so the pointer has to come back the same way before the selection follows.
        previousX = int16_t(previousX + moved.x - selection.x);
        previousY = int16_t(previousY + moved.y - selection.y);
        selection = moved;
        return KXRectangleUnion(old, selection);
    }
    KXGridSnap(pointerX);
    KXGridSnap(pointerY);
    int32_t px = pointerX, py = pointerY;
    int32_t sx = startX, sy = startY;
    // Shift makes a square from the shorter side, keeping the direction of the drag. From (10, 10)
    // to (30, 16) the side is 6 and the corner becomes (16, 16).
    if ((KXmodifiers & KXkeymodifiershift) != 0) {
        int32_t side = std::min(std::abs(px - sx), std::abs(py - sy));
        px = sx + (px < sx ? -side : side);
        py = sy + (py < sy ? -side : side);
    }
    // The start point becomes the centre by mirroring the corner across it: with start 10 and
    // corner 16 the other edge is 2 * 10 - 16 = 4. This follows the Shift step, so a square stays
    // square.
    if (KXcentered != 0) {
        sx = 2 * sx - px;
        sy = 2 * sy - py;
    }
    int32_t left = std::min(sx, px) - origin.x, top = std::min(sy, py) - origin.y;
    // Both end pixels count: from 4 to 16 the width is 13.
    int32_t width = std::abs(px - sx) + 1, height = std::abs(py - sy) + 1;
    KXRectangle spanned{int16_t(left), int16_t(top), uint16_t(width), uint16_t(height)};
    selection = KXRectangleIntersect(spanned, KXRectangle{0, 0, uint16_t(working->width), uint16_t(working->height)});
    // The area covered before and after, so that the caller's redraw also removes the old outline.
    return KXRectangleUnion(old, selection);
}

void KXMutableImageRep::EndSelect()
{
    // The end of a drag leaves the pixels floating and selected; they go into the picture when the
    // selection is committed. Without this return the lines below would throw them away.
    if ((state & KXpaintdragging) != 0) {
        state &= ~KXpaintdragging;
        return;
    }
    KXBitmapDestroy(floating);
    floating = nullptr;
    state &= ~KXpaintfloating;
    // A rectangle under 3 pixels in either direction is taken for a click. Nothing floats any
    // more, so the commit paints nothing and only ends the selection.
    if (selection.width < 3 || selection.height < 3)
        CommitSelection();
}

// ---- pointer routing ----------------------------------------------------------------------

bool KXMutableImageRep::MouseDown(uint16_t button)
{
    if (button != 1 && button != 3)
        return false;
    if ((state & KXpaintaction) == 0) {
        // Set at the press that starts an action and kept until it ends; button 3 paints as an
        // eraser. The tool is fixed in actionTool at the same moment for the steps that follow.
        KXpainterase = button == 3;
        actionTool = KXToolInEffect(image);
        // The polygon takes its vertices press by press: the pointer stays
        // with the image's window until the polygon ends.
        KXStack *stack = image->GetStack();
        void *shown = stack != nullptr ? stack->GetWindow() : nullptr;
        if (actionTool == KXtoolpolygon && shown != nullptr && KXdisplay != nullptr)
            KXdisplay->GrabPointer(KXWindowRef{0, reinterpret_cast<uintptr_t>(shown)});
        BeginToolAction();
        return true;
    }
    // A press while an action is still running is taken as a further polygon vertex, since MouseUp
    // does not end the polygon.
    PolygonPress(button);
    return true;
}

bool KXMutableImageRep::MouseMove(int16_t x, int16_t y)
{
    pointerX = x;
    pointerY = y;
    // Dragging a selection sets its own bit without KXpaintaction, so both are tested. The pointer
    // is stored first because the tool code reads it from the members.
    if ((state & (KXpaintaction | KXpaintdragging)) != 0) {
        KXRectangle damage = ContinueToolAction();
        if (damage.width != 0 && damage.height != 0)
            RedrawImageRect(damage);
        return true;
    }
    // The tool may have been changed since the selection was made. The first move under another
    // tool puts the floating pixels down before that tool can paint.
    if (HasSelection() && KXToolInEffect(image) != KXtoolselect)
        CommitSelection();
    return false;
}

bool KXMutableImageRep::MouseUp()
{
    uint16_t tool = KXToolInEffect(image);
    if (KXPaintIgnoresRelease(tool))
        return false;
    // The polygon outlives its releases and keeps the erase mode with them; DoubleUp ends both.
    if (tool != KXtoolpolygon && (state & (KXpaintaction | KXpaintdragging)) != 0)
        EndToolAction();
    if (tool != KXtoolpolygon)
        KXpainterase = false;
    return true;
}

bool KXMutableImageRep::DoubleDown(uint16_t button)
{
    // Claims the second press of a double click only when it belongs to a running polygon: button
    // 1, or button 3 if the polygon was begun as an eraser. The polygon itself is finished in
    // DoubleUp, which makes the same test.
    return actionTool == KXtoolpolygon && (state & KXpaintaction) != 0 &&
           (button == 1 || (button == 3 && KXpainterase));
}

bool KXMutableImageRep::DoubleUp(uint16_t button)
{
    if (actionTool == KXtoolpolygon && (state & KXpaintaction) != 0 && (button == 1 || (button == 3 && KXpainterase))) {
        EndToolAction();
        KXpainterase = false;
        return true;
    }
    return false;
}
