// The card: one page of a stack. Controls belong to the stack's control
// list; the card refers to those it shows through a ring of references,
// bottom layer first. Background groups are shared by many cards and get
// the messages a card passes.
#ifndef KX_OBJECTS_CARD_H
#define KX_OBJECTS_CARD_H

#include "objects/obj_object.h"
#include "objects/obj_objectref.h"

#include <cstdint>
#include <functional>

class KXCardContent;
class KXControl;
class KXStack;
struct KXTileCache;
class KXStream;
class KXWorkValue;

// When set, relayering a control onto a group's layer puts it into that
// group.
extern uint8_t KXrelayergroupedcontrols;

// Moves the per-card contents a control (and every control inside a
// group) keeps for one card id to another: field text and button hilites
// that are not shared by all cards.
void KXCardContentMove(KXControl *control, uint32_t from, uint32_t to);

// Card flags.
enum : uint32_t {
    KXcardflagshowborder = 0x20,
    KXcardflagopaque = 0x40,
    KXcardflagthreed = 0x100,
    KXcardflagcantdelete = 0x4000,
    KXcardflagmark = 0x8000,
    KXcardflagdontsearch = 0x10000,
};

// Card state: the references stay bound and owned while the card moves;
// a card read from an object block and not yet pasted owns its shared
// groups too, which belong to no stack before the paste.
enum : uint32_t { KXcardstatekeeprefs = 0x4000, KXcardstateownsshared = 0x10000 };
// Card state bits: a marquee is being dragged with the pointer tool.
enum : uint32_t { KXcardstatemarquee = 0xf00 };
// The marquee being dragged (card coordinates).
extern KXRectangle KXmarquee;

// Scopes of control lookups on a card.
enum : uint32_t {
    KXscopenone = 0,
    KXscopebackground = 44,
    KXscopecard = 45,
};

class KXDrawContext;
class KXCard : public KXObject {
public:
    KXCard();
    // A copy with references of the same ids, not yet resolved.
    KXCard(const KXCard &source);
    ~KXCard() override;

    uint32_t GetType() const override;
    const char *GetTypeName() const override;
    bool Visit(uint32_t mode, uint32_t part, KXObjectVisitor *visitor) override;
    int Save(KXStream *stream, uint32_t part, bool extended) override;
    int SaveExtended(KXObjectOutputStream &stream, uint32_t part) override;
    int Load(KXStream *stream, const char *version) override;
    int LoadExtended(KXObjectInputStream &stream, const char *version, uint32_t length) override;
    void Open() override;
    void Close() override;
    int HandleMessage(uint8_t kind, KXName *message, KXParameter *parameters, KXObject *passing) override;
    void Relayout() override;
    void RelayerControl(KXObject *control, KXObject *before) override;
    void RemoveControl(KXObject *control) override { RemoveChild(control); }
    void InsertControl(KXObject *control, KXObject *before) override;
    void ScheduleDelete(bool asPartOfOwner) override;
    // The card's font, then, when it changed, its open controls' from it.
    bool RecomputeFonts(KXFont *parentFont) override;
    // Properties of cards (objects/obj_cardprops.cpp); the rest as every
    // object.
    int GetProp(uint32_t part, uint32_t property, KXWorkValue &value, bool effective) override;
    int SetProp(uint32_t part, uint32_t property, KXWorkValue &value) override;
    // The union of the visible controls' rectangles; without any, an empty
    // rectangle at the card's centre.
    KXRectangle GetContentBounds();
    // A card is as large as its stack's card area. The current card of an
    // open stack follows its window; any other card takes the area here,
    // before its size is read.
    void TakeStackCardArea();
    // Draws the dirty area of the card: its background, then its controls
    // from the bottom up, then its border (objects/obj_carddraw.cpp).
    void Draw(KXDrawContext *context, const KXRectangle &dirty);
    // The back colour or pattern in effect over the dirty area; a pattern
    // that lets through what lies under it gets the stack's first.
    void DrawBackground(KXDrawContext *context, const KXRectangle &dirty);
    // The width of the border showBorder asks for: 0 without it, 3 for the
    // native frame of a menu-like window in the Macintosh look, else the
    // card's border width.
    uint16_t GetBorderWidth();
    // That border: a bevel with threeD, the native frame, else a plain
    // frame, drawn only where the dirty area reaches it.
    void DrawBorder(KXDrawContext *context, const KXRectangle &dirty);
    using KXObject::DrawBorder;
    // The pointer tool's marquee while it is dragged: dashes of 4, black
    // over white.
    void DrawMarquee(KXDrawContext *context);
    // Whether the pointer tool's marquee is being dragged on the card.
    bool IsDraggingMarquee() const { return (state & KXcardstatemarquee) != 0; }
    // Marks the outlines of the marquee's old and new rectangles for
    // update, in the marquee's layer of the tile cache too.
    void RedrawMarquee(const KXRectangle &old, const KXRectangle &now);
    // Records one frame of the card in its stack's tile cache: its border
    // and marquee in front, each control from the top down, then its
    // background (objects/obj_cardlayers.cpp).
    void RenderTileCacheLayers(KXTileCache *cache);
    // The tile cache told of a change of layering: a control's reference
    // just placed on the card (its new place in the order), and a control
    // about to leave its place (while it still shows there). The update
    // region gets the control's area either way; the cached tiles that
    // the change makes wrong go, and no others.
    void LayerInserted(KXObjectRef *ref);
    void LayerRemoved(KXControl *control);
    // A part of a control of the card that no frame has recorded yet (its
    // layer id is 0) changed: the cached runs of layers it now lies
    // between go over the rectangle (card coordinates).
    void InvalidateUnrecordedLayer(KXControl *control, const KXRectangle &r);

    // ---- copying, pasting and deleting (objects/obj_cardedit.cpp)
    // Takes the card out of its stack after "closeCard" and "deleteCard";
    // false after error 347 (no owner, a handler of it or of one of its
    // controls running, the stack cantModify or editing a background, the
    // card cantDelete). The caller schedules it.
    bool Delete() override;
    // Inserts a card read from a transfer into the default stack, with new
    // ids for it and its controls.
    void Paste() override;
    // A copy of the card for the default stack; with copyControls its
    // controls are copied too (shared groups stay shared within one
    // stack), with insert it gets an id and joins the stack after the
    // current card. Null when memory runs out.
    KXCard *Clone(bool insert, bool copyControls);
    // Moves a control of this open card to layer n (1 the bottom, counting
    // into groups); false when the card is not open, the control is on
    // another card, or it is grouped and relayerGroupedControls is off.
    bool RelayerTo(KXControl *control, uint32_t layer);
    // The per-card contents of the card's controls, one ring in reference
    // order: a copy of the saved contents when the card holds any (it was
    // deleted or copied), else a copy of each control's record for this
    // card. Null when no control keeps any.
    KXCardContent *CopyContents();
    // Hands the records (taken from the head of the ring, in reference
    // order) to the card's controls for this card; with collapse each
    // control then keeps only its current card's record. What is left of
    // the ring is deleted.
    void PutContents(KXCardContent **records, bool collapse);
    // Every control of the card registers (drops) its menu accelerators
    // for the stack.
    void AddAccelerators(KXStack *stack);
    void RemoveAccelerators(KXStack *stack);
    // Single-card records: each referenced control's record follows the
    // card's, in reference order (objects/obj_cardcontents.cpp).
    int SaveControls(KXStream *stream, uint32_t part);
    // Reads one control record per reference and binds the reference to
    // it; any tag that is no control class is KX_STREAM_ERROR.
    int LoadControls(KXStream *stream, const char *version);
    // Drops every reference to the control (bound to it or of its id).
    void DropRefsTo(const KXObject *control);
    // Whether a handler of a control the card shows is running.
    bool IsAnyControlInUse();
    // "closeControl" (and the nested ones) to the card's own groups, top
    // layer first; "openControl" or "preOpenControl" to them bottom first.
    bool SendCloseGroups();
    bool SendOpenGroups(bool preOpen);
    // The messages to the background groups that the other card (null:
    // none) does not show (objects/obj_stackgo.cpp): the message with each
    // group's id; "openBackground" (or "preOpenBackground") and the groups'
    // own open messages; their close messages and "closeBackground". False
    // at the first failure.
    bool SendToBackgrounds(KXName *message, const KXCard *other);
    bool SendOpenBackgrounds(bool preOpen, const KXCard *other);
    bool SendCloseBackgrounds(const KXCard *other);

    // Appends a reference bound to the control (the top layer).
    KXObjectRef *AddControl(KXControl *control);
    // Takes the control off the card; with forget the focus and mouse
    // references to it are cleared. False when the card does not show it.
    bool RemoveControl(KXObject *control, bool forget);
    // Drops the control's reference and takes it from the stack's list.
    void RemoveChild(KXObject *control);
    // Forgets every cached control, looks each up again and drops the
    // references whose control no longer exists.
    void PurgeRefs();
    void ClearCachedObjects();
    KXObjectRef *FindRef(const KXObject *control);
    bool HasControlId(uint32_t controlId) const;
    void ReplaceId(uint32_t oldId, uint32_t newId);
    // Whether the card passes a filter: marked only, and showing the group
    // with that id (0: any card).
    bool Matches(uint32_t groupId, bool markedOnly) const;
    void ForgetFocusOf(KXObject *control);
    void SetMark(bool on) { SetFlag(KXcardflagmark, on); }
    KXObjectRef *GetRefs() const { return refs; }

    // ---- lookups (objects/obj_cardlookup.cpp)
    // A control by chunk kind (ordinal, id, number or name), type and scope.
    KXControl *GetChild(uint32_t kind, const char *text, uint32_t type, uint32_t scope);
    // Counts controls of the type in the scope up to the stop object.
    bool CountControls(uint32_t type, uint32_t scope, const KXObject *stop, uint16_t &count, bool addressing);
    // The control at layer n (1-based, counting into groups).
    KXControl *GetRefAt(uint32_t n);
    KXCard *FindByName(uint32_t type, const char *text);
    KXCard *FindById(uint32_t type, uint32_t wanted, bool alt);
    // The hilited button of a radio family on this card: "card button N",
    // or with background set "bkgnd button N" among the background's
    // buttons; value is left empty when no button of the family is hilited.
    void GetSelectedButton(uint16_t family, bool background, KXWorkValue &value);

    // ---- keyboard focus and keys (objects/obj_cardkeys.cpp)
    // The control that had the focus gets it back, else the first that
    // takes it.
    void KeyFocusIn() override;
    // The focused control loses the focus and is remembered; without one
    // the card gets "focusOut".
    void KeyFocusOut() override;
    // Tab traversal: the next (previous) control in layer order that takes
    // the focus gets it; true when a control took or kept it.
    bool FocusNext(bool fromStart = false) override;
    bool FocusPrevious(bool fromStart = false) override;
    // The focused control takes the key in the browse tool, else the card.
    bool KeyDown(const char *text, uint32_t key) override;
    bool KeyUp(const char *text, uint32_t key) override;
    // Gives the focus to the control, or to the group holding it.
    void FocusControl(KXControl *control);
    // The control holding the focus: the top-level one, or descending into
    // groups to the group's focused child.
    KXControl *GetFocusedControl();
    KXControl *GetKeyboardFocus();

    // ---- pointer events (objects/obj_cardmouse.cpp): the control under the
    // pointer gets them, else the card itself.
    bool MouseMove(int16_t x, int16_t y) override;
    void SetMouseFocus(KXObject *control) override;
    void MouseLeave() override;
    bool MouseDown(uint16_t button) override;
    // A paint tool's press on a card without an image: a new image of the
    // card's size takes the press; false when the card has an image.
    bool CreatePaintImage(uint16_t button);
    // The dropper's press: the colour of the pixel at a card point, read
    // from the card's stack window, becomes the painting colour.
    void PickColorAt(int16_t x, int16_t y);
    bool MouseUp(uint16_t button) override;
    bool DoubleDown(uint16_t button) override;
    bool DoubleUp(uint16_t button) override;
    void StartDrag() override;
    // "idle": "mouseStillDown" while a press on the card itself is held,
    // and "idle" when the card asks for it.
    void HandleTimer(KXName *message, KXParameter *parameters) override;
    // A card's pixels fill its rectangle (objects/obj_shape.cpp).
    bool GetShape(KXShape &shape) override;
    void ReleaseShape(KXShape &shape) override;
    // The top-level control under the pointer, or null.
    KXControl *GetMouseRefControl();
    // The control under the pointer, descending into groups to the child
    // under it; null for none.
    KXControl *GetMouseFocus();
    // The control under the pointer on the current card of the stack under
    // the pointer; else the control under the pointer when it lies on that
    // card; else null.
    static KXControl *GetMouseControl();
    // The top-most control found at the point, else the card itself.
    KXObject *FindControlAt(int16_t x, int16_t y);
    // Spans the pointer tool's marquee from its anchor to the point and
    // adds to or removes from the selection what it now meets.
    void DragMarquee(int16_t x, int16_t y);
    void UpdateMarqueeSelection(KXControl *control, const KXRectangle &old, const KXRectangle &now);

    // ---- fields, in their fixed order
    KXObjectRef *refs;
    KXObjectRef *focusRef;
    KXObjectRef *previousFocusRef;
    KXObjectRef *mouseRef;
    KXObject *defaultButton;
    KXObject *declaredDefaultButton;
    uint8_t mouseDown;
    KXCardContent *savedContents;
    uint32_t backgroundLayerId;
    uint32_t marqueeLayerId;
    uint8_t notice;

private:
    // Whether a top-level control of the card passes the scope filter.
    bool PassesScope(const KXControl *control, uint32_t type, uint32_t scope) const;
    // The scope ("card" or "background") that HyperCard addressing counts
    // the object in.
    uint32_t HcScopeOf(const KXObject *object, uint32_t type) const;
    // Clears the focus, previous focus and mouse references to it.
    void ForgetRef(KXObjectRef *ref);
    void DeleteRef(KXObjectRef *ref);
    // Calls the routine for each control the card shows, bottom first.
    void EachResolvedControl(const std::function<void(KXControl *)> &routine);
    // Puts the reference before the other one (at the top when none).
    void PlaceRef(KXObjectRef *ref, KXObjectRef *other);
};

#endif
