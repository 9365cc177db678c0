// The base class of every control (groups, buttons, fields, images,
// graphics, scrollbars, players ...): the pointer position last seen, the
// four margins, the bitmap effects, the tile-cache layer and its mode, and
// the operations by which cards and groups count, name and find controls.
#ifndef KX_OBJECTS_CONTROL_H
#define KX_OBJECTS_CONTROL_H

#include "foundation/fnd_color.h"
#include "objects/obj_object.h"

#include <cstdint>

// Requested layer modes (bits 0-2 of the layer mode word).
enum : uint8_t {
    KXlayermodestatic = 0,
    KXlayermodedynamic = 1,
    KXlayermodescrolling = 2,
    KXlayermodecontainer = 3,
    KXlayermodemask = 0x07,
};

// State bits: the attached horizontal (vertical) scrollbar is being
// dragged.
enum : uint32_t {
    KXobjectstatehscrolldrag = 0x4000,
    KXobjectstatevscrolldrag = 0x8000,
};

// Bit of the layer change byte: the layer attributes must be recomputed.
enum : uint8_t { KXlayerchanged = 0x01 };
// Bits of the layer cache byte: the layer is opaque; it is a sprite.
enum : uint8_t { KXlayercacheopaque = 0x02, KXlayercachesprite = 0x10 };

// Control flags besides the base's.
enum : uint32_t {
    KXcontrolflag3d = 0x100,
    KXcontrolflaghscrollbar = 0x400000,
    KXcontrolflagvscrollbar = 0x800000,
    KXcontrolflaglockloc = 0x8000000,
};

extern int16_t KXdefaultmargin;
extern uint16_t KXminimumsize;
extern uint16_t KXfocusborderwidth;
extern uint16_t KXlookandfeel;
// The looks the controls draw in (KXlookandfeel, the lookAndFeel
// property); the numbers between them name no look of their own.
enum KXLookAndFeel : uint16_t {
    KXlookandfeelmotif = 2,
    KXlookandfeelmacintosh = 4,
    KXlookandfeelwindows95 = 5,
};
// Directions of the face of an arrow button (KXControl::DrawArrow).
enum : uint8_t {
    KXarrowup = 0,
    KXarrowdown = 1,
    KXarrowleft = 2,
    KXarrowright = 3,
};
// Execution error of a deletion that is refused.
enum : uint16_t { KXerrorobjectcantdelete = 347 };

// Placement modes of a new or pasted control.
enum : uint32_t {
    KXattachkeep = 0,
    KXattachcentre = 3,
    KXattachoffset = 11,
};
// How far a duplicated control moves right and down.
extern int16_t KXduplicateoffset;

class KXCard;
class KXCardContent;
class KXDrawContext;

// How many times a control drew itself into a card's area so far: the
// measure of the drawing that redraws cost.
extern uint64_t KXcontroldrawcount;
class KXControl;
class KXStack;
struct KXWidgetInfo;
// The control under the mouse, or null.
extern KXControl *KXmousecontrol;

class KXControl : public KXObject {
public:
    KXControl();
    KXControl(const KXControl &source);
    ~KXControl() override;

    uint8_t GetRecordLayerMode() const override { return uint8_t(layerMode & KXlayermodemask); }
    void SetRecordLayerMode(uint8_t mode) override;
    bool HasRecordEffects() const override { return effects != nullptr; }
    KXBitmapEffects **GetRecordEffects() override { return &effects; }
    // Tooltips, margins and the layer mode (objects/obj_controlprops.cpp);
    // the rest as every object.
    int GetProp(uint32_t part, uint32_t property, KXWorkValue &value, bool effective) override;
    int SetProp(uint32_t part, uint32_t property, KXWorkValue &value) override;
    // The bitmap effects, as whole arrays or key by key; the rest as every
    // object.
    int GetArrayProp(uint32_t part, uint32_t property, KXWorkValue &value, KXName *key, bool effective) override;
    int SetArrayProp(uint32_t part, uint32_t property, KXWorkValue &value, KXName *key) override;
    // Takes the control off its card or group and out of its stack after
    // its delete message; false after error 347 (no owner, a handler of
    // it running, the stack cantModify). The caller schedules it.
    bool Delete() override;
    // Places the control on the current card of the default stack, with a
    // new id, when that stack is open for editing.
    void Paste() override;
    // Selected: the focus goes and the layer is recomputed; deselected:
    // the pointer-tool state bits go too (objects/obj_selection.cpp).
    void Select() override;
    void Deselect() override;
    // Moves, resizes, deletions and their reversal (objects/obj_undo.cpp).
    void Undo(KXUndoRecord *record) override;

    // ---- operations every control adds
    // A copy of the control for the group and clone commands; null when
    // the class cannot be copied.
    virtual KXControl *Clone(bool attach, uint32_t mode, bool hidden);
    // The control that is number count (from 0) among the controls of the
    // type here, counting down count as controls are passed.
    virtual KXControl *FindByNumber(uint32_t type, uint16_t &count);
    virtual KXControl *FindByName(uint32_t type, const char *text);
    // By id, or with alt by the alternate id.
    virtual KXControl *FindById(uint32_t type, uint32_t id, bool alt);
    // Counts the controls of the type up to the stop object (saturating at
    // 65535); true once the stop object was counted.
    virtual bool CountUpTo(uint32_t type, const KXObject *stop, uint16_t &count);
    // Registers (drops) the control's menu accelerators for the stack;
    // controls without any do nothing.
    virtual void AddAccelerators(KXStack *) {}
    virtual void RemoveAccelerators(KXStack *) {}
    // Per-card contents (field text, button hilites) handed to and from
    // cards: the record (or, for a group, the ring of its children's
    // records) of a card, copied or taken out; null for a control that
    // keeps none. Put takes records from the head of the ring in the same
    // order.
    virtual KXCardContent *TakeCardContent(uint32_t, bool) { return nullptr; }
    virtual void PutCardContent(KXCardContent **, uint32_t) {}
    virtual void PruneCardContent() {}
    virtual void CollapseCardContent() {}
    // Scrolls the content by delta pixels; a control without scrolled
    // content answers done.
    virtual int HScroll(int32_t, bool) { return 1; }
    virtual int VScroll(int32_t, bool) { return 1; }
    // The attached scrollbars: scroll to their thumbs, place them, and set
    // their values from the content.
    virtual void ScrollFromScrollbars() {}
    virtual void LayoutScrollbars() {}
    virtual void UpdateScrollbars(bool) {}

    // ---- placing and deleting (objects/obj_controledit.cpp)
    // Places a new or copied control: the mode's position, an id (and ids
    // for a group's children), hidden when asked, into its group or onto
    // its card (0 or the owner card) and the stack's list; then the "new"
    // message. False when it has no card to go on.
    bool AttachNew(uint32_t mode, bool hidden);
    // "new" with the type name ("newButton" ...); a group also gets
    // "newBackground".
    void SendNewMessage();
    // The delete message of the control's class, if it has one.
    void SendDeleteMessage();
    // Whether a handler of the control (or of a control inside it) runs.
    virtual bool IsInUse() const { return handlerDepth != 0; }
    // Draws the control's look over the dirty area (card coordinates).
    // Isolated: no layer, ink or opacity of its own; sprite: the caller has
    // set the ink and opacity. Each class draws itself; the base draws
    // nothing.
    virtual void Draw(KXDrawContext *, const KXRectangle &, bool, bool) {}
    // Draws the open, shown control clipped to where the dirty area meets
    // its effective rectangle, with opacity 255 and ink srcCopy to start
    // from; the context's state is kept.
    void DrawClipped(KXDrawContext *context, const KXRectangle &dirty);
    // The rectangle grown by the outset and by the bitmap effects (and by
    // whatever else a class draws outside its rectangle).
    virtual KXRectangle GetEffectiveRect();

    // ---- redraw requests (objects/obj_controlredraw.cpp)
    // A control opening on a shown card appears; closing, it goes.
    void Open() override;
    // Whether the control shows: open and visible (or invisibles shown).
    bool IsShownForRedraw();
    // Marks the control's effective rectangle for update.
    void Redraw();
    // Marks part of the control (card coordinates), grown by its effects.
    void RedrawRect(const KXRectangle &r);
    // After the control's area changed: old is the effective rectangle it
    // had (empty when it was not shown); old and new are marked.
    void RedrawFromEffectiveRect(const KXRectangle &old);
    // Takes the rectangle (through SetRect) and marks where the control was
    // and where it is now.
    void SetRectRedraw(const KXRectangle &r);
    // The area the control covers on its card: the effective rectangle
    // when shown, else empty.
    KXRectangle GetShownRect();
    // Marks a rectangle of the control's card area: cut to each group it
    // lies in, dropped from the tile cache and, when asked, added to the
    // stack's update region.
    void InvalidateRect(const KXRectangle &r, bool alsoStack);
    // After the effective rectangle changed from old.
    void UpdateLayerRect(const KXRectangle &old, bool resized, bool alsoStack);
    // Whether the tile cache keeps the control as a sprite, and whether
    // as a group whose content scrolls inside its sprite.
    bool IsSpriteLayer() const { return (layerCache & KXlayercachesprite) != 0; }
    bool IsScrollingLayer() const;
    // The rectangle the control's layer covers (card coordinates): a
    // scrolling layer's content (with an opaque group's own rectangle),
    // else the effective rectangle.
    KXRectangle GetLayerRect();
    // Drops the tiles of a scrolling layer's content under a rectangle of
    // the card, and when asked marks the part inside the group.
    void InvalidateInScrollingLayer(const KXRectangle &r, bool alsoStack);

    // ---- drawing helpers (objects/obj_controldraw.cpp)
    // The room a focus border takes outside the control: the focus border
    // width while focused in the Motif look (unless suppressed), else 0.
    uint16_t GetOutset() override;
    // The focus frame: the rectangle grown by the focus border width (one
    // pixel less in the Macintosh look) stroked inside in the focus colour;
    // nothing in the Windows look or when the control suppresses it. The
    // clip is what a theme would be offered.
    void DrawFocusBorder(KXDrawContext *context, const KXRectangle &clip);
    // The face of an arrow button of the square (x, y, size): direction 0
    // up, 1 down, 2 left, 3 right; pressed; with the background, the square
    // is filled and framed too. A scrollbar of a field takes the field's
    // colours.
    void DrawArrow(KXDrawContext *context, int16_t x, int16_t y, uint16_t size, uint8_t direction, bool pressed,
                   bool drawBackground);
    // The state a theme would draw the control in: disabled; pressed with
    // the pointer inside (not while selected); else none. The control's own
    // classes add their own states.
    virtual void GetThemeWidgetInfo(KXWidgetInfo &info);
    // The layer mode the redraw code uses for the control (bits 3-5 of the
    // layer mode word): worked out from the requested mode, the ink and how
    // the control covers what is under it when the layer changed; with
    // commit it is stored with the layer's sprite and opaque flags.
    uint8_t ComputeLayerMode(bool commit);
    // Whether a drawing of the control (not its own layer's: sprite false)
    // puts its parts together in a group before they meet what lies under
    // them, as the layer of its own it has when the stack's tiles are
    // cached (layerMode dynamic or scrolling) puts them together: so the
    // card drawn in one piece shows what the card composed of its layers
    // shows, to the rounding of each pixel.
    bool DrawsInOwnGroup(bool sprite) const;

    // Whether the control answers for a type asked (48: any control).
    bool IsOfType(uint32_t type) const;
    // Marks the layer attributes for recomputation.
    void ResetLayerCache();
    // Whether all four margins equal the default margin.
    bool MarginsAreDefault() const;
    // A label-like text of the record (2-byte length): UTF-16 when the
    // reader will take it so, whatever form it is held in.
    int SaveText(KXStream *stream, const char *text, uint16_t length);
    // Reads such a text into a new[] buffer ending in two NUL bytes (null
    // when empty); the old buffer is released only on success.
    int LoadText(KXStream *stream, char **text, uint16_t *length);

    // ---- keyboard focus and keys (objects/obj_controlkeys.cpp)
    // With traversalOn: focused, then "focusIn".
    void KeyFocusIn() override;
    // When focused: unfocused, then "focusOut".
    void KeyFocusOut() override;
    // The key messages; Space, Return and keypad Enter that nothing took
    // send "mouseUp" 1 and count as handled.
    bool KeyDown(const char *text, uint32_t key) override;
    // Whether the control takes the focus meant for the object: itself.
    virtual bool TakeFocusFor(KXObject *object) { return object == this; }

    // ---- pointer tracking (objects/obj_controlmouse.cpp)
    // A control closing for the last time stops being the control under
    // the pointer.
    void Close() override;
    // Sends "mouseMove" while the control is under the pointer or pressed;
    // true when the control takes the move (by the tool in effect).
    bool MouseMove(int16_t x, int16_t y) override;
    // A control under the pointer that is left while pressed gets a last
    // move and "mouseRelease", otherwise "mouseLeave".
    void MouseLeave() override;
    // "mouseDoubleDown" and "mouseDoubleUp" with the button number.
    bool DoubleDown(uint16_t button) override;
    bool DoubleUp(uint16_t button) override;
    // "idle": "mouseWithin" and "mouseStillDown" to the control under the
    // pointer, and "idle" when it asks for it.
    void HandleTimer(KXName *message, KXParameter *parameters) override;
    // The control becomes the control under the pointer ("mouseEnter").
    void MouseEnter();
    // The control under the pointer stops being it ("mouseLeave"); the
    // status of the send.
    static int SendMouseLeave();
    // Whether the control is shown (or shown as invisible) and meets the
    // rectangle.
    virtual bool HitTestRect(const KXRectangle &r);
    // The control answering for the point, or null.
    virtual KXControl *FindAtPoint(int16_t x, int16_t y);
    // Visible, or shown while invisible objects are shown.
    bool IsShown() const;
    // Pointer events for the attached scrollbars of a field or group:
    // true when a scrollbar took them.
    bool ScrollbarsMouseMove(int16_t x, int16_t y, KXControl *horizontal, KXControl *vertical);
    bool ScrollbarsMouseDown(uint16_t button, KXControl *horizontal, KXControl *vertical, bool twice);
    bool ScrollbarsMouseUp(uint16_t button, KXControl *horizontal, KXControl *vertical, bool twice);

    // ---- editing with the pointer tool (objects/obj_pointeredit.cpp)
    // The eight handle squares: the top row left to right, the middle
    // row's left and right, the bottom row left to right.
    void GetHandleRects(KXRectangle handles[8]);
    void DrawHandles(KXDrawContext *context);
    // What marks the control as edited, drawn over it once its layer has
    // ended: the selection handles when selected (a graphic adds its
    // editor's handles); and whether there is any.
    virtual void DrawEditMarks(KXDrawContext *context);
    virtual bool HasEditMarks() const;
    // The edge bits of the handle under the last pointer position (0 when
    // none or lockLoc is set); the drag offsets are set for that handle.
    uint32_t HitHandle();
    // A press of the pointer (or a control) tool: "mouseDown", then the
    // selection, and with startDrag a move or resize begins.
    void SelectOnMouseDown(bool startDrag);
    // One step of a resize to the point.
    void DragResize(int16_t x, int16_t y);
    // A new control dragged out from the point by its bottom-right corner.
    void BeginCreate(int16_t x, int16_t y);
    // Ends a move, resize or creation with its message; with sendMouseUp
    // "mouseRelease" (release) or "mouseUp" follows.
    void EndPointerDrag(bool sendMouseUp, bool release);
    bool CanMove() const { return (flags & KXcontrolflaglockloc) == 0; }
    // Makes a pressed control follow the pointer; false when not pressed.
    bool Grab();
    // Ends a grab with "mouseUp" and the button number.
    void SendMouseUp(uint16_t button);
    // Mirrors the control's content after a resize turned it over; most
    // controls have nothing to mirror.
    virtual void FlipHorizontal() {}
    virtual void FlipVertical() {}
    // The press and release of the editing tools for controls that keep no
    // press of their own; other tools are not taken.
    bool MouseDown(uint16_t button) override;
    bool MouseUp(uint16_t button) override;
    // Whether a press or release of the button belongs to that editing (the
    // first button under the pointer tool or a tool that makes controls, or
    // a grab, move, resize or creation under way): controls with a press of
    // their own hand such a press to the editing above.
    bool IsPointerEditing(uint16_t button);
    // The common start of a press and of a release of a control with a press
    // of its own: the editing tools' press, a press while pressed (a release
    // while not) and a press into an open menu are answered in *taken and
    // false returned; otherwise the pressed state is set (cleared) and true
    // returned, the rest being the control's own.
    bool OwnPressStart(uint16_t button, bool *taken);
    bool OwnReleaseStart(uint16_t button, bool *taken);
    // A pointer move while grabbed, moving the selection or resizing: the
    // control follows and gets "mouseMove"; false when none of them is
    // under way.
    bool PointerEditMove(int16_t x, int16_t y);
    // Whether the control is selected and a handle lies under the point.
    bool OnSelectionHandle(int16_t x, int16_t y);

    // ---- fields, in their fixed order
    int16_t pointerX;
    int16_t pointerY;
    int16_t leftMargin;
    int16_t rightMargin;
    int16_t topMargin;
    int16_t bottomMargin;
    KXBitmapEffects *effects;
    uint32_t layerId;
    uint8_t layerChange;
    uint32_t layerMode;
    uint8_t layerCache;
    // The tile cache's id of the layer its edit marks have of their own
    // (obj_layerhandles.h), 0 when none.
    uint32_t marksLayerId;

private:
    // The arrow face of the Motif look: a two-tone bevelled triangle.
    void DrawMotifArrow(KXDrawContext *context, KXObject *colours, const KXRectangle &square, uint8_t direction,
                        bool pressed, bool drawBackground);
};

// The class of a control record tag in a stack file, card or group: a new
// control ready to load, or null when the tag names no control class here.
KXControl *KXControlCreateForTag(uint8_t tag);
// Hands the head records of the ring to the control for the card, a
// group's children in turn. A record of the wrong kind (text for a button,
// a hilite for a field) means the ring no longer lines up with the
// controls: the rest of it is dropped.
void KXControlPutCardContent(KXControl *control, KXCardContent **records, uint32_t cardId);
// Pointer-tool editing: state bits of a control, the handle size and the
// resize about the centre.
enum : uint32_t {
    KXcontrolstatecreating = 0x4,
    KXcontrolstatemoving = 0x80,
    KXcontrolstateleft = 0x100,
    KXcontrolstateright = 0x200,
    KXcontrolstatetop = 0x400,
    KXcontrolstatebottom = 0x800,
    KXcontrolstateedges = 0xf00,
};
extern uint16_t KXhandlesize;
extern uint8_t KXcentered;
// The colour the selection handles are drawn in.
extern KXColor KXselectionhandlecolor;
// How a marquee drawn with the pointer tool picks controls: those it
// touches (intersect, the default) or those wholly inside it (surround).
enum : uint8_t {
    KXselectionsurround = 0,
    KXselectionintersect = 1,
};
extern uint8_t KXselectionmode;
// Moves the control's top-left to the point, with all that its class
// keeps in card coordinates (a group's children, a graphic's points).
void KXControlMoveTo(KXControl *control, int32_t x, int32_t y);
// The new control a press of a control tool on the card makes from the
// tool's template, on the card and in the stack; null for other tools.
KXControl *KXControlCreateForTool(uint16_t tool, KXCard *card);

// A copy of the control made by its class, placed as AttachNew places it;
// null when it cannot be copied or placed.
KXControl *KXControlCloneAttached(KXControl *source, uint32_t mode, bool hidden);

#endif
