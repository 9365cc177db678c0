// The group: a control that owns other controls in a layered ring, bottom
// first. Groups nest; a group at the top of a card can be a background,
// shared by every card that refers to it.
#ifndef KX_OBJECTS_GROUP_H
#define KX_OBJECTS_GROUP_H

#include "objects/obj_control.h"

#include <cstdint>
#include <functional>
#include <vector>

// Group flags.
enum : uint32_t {
    KXgroupflagshowborder = 0x20,
    KXgroupflagopaque = 0x40,
    KXgroupflagradio = 0x4000,
    KXgroupflagtabgroup = 0x8000,
    KXgroupflagcantdelete = 0x10000,
    KXgroupflagdontsearch = 0x20000,
    KXgroupflagshowname = 0x40000,
    KXgroupflagmargins = 0x80000,
    KXgroupflaglabel = 0x200000,
    KXgroupflagnotbackground = 0x1000000,
    KXgroupflagboundingrect = 0x2000000,
    KXgroupflagnotselectgrouped = 0x4000000,
    KXgroupflagunboundedh = 0x10000000,
    KXgroupflagunboundedv = 0x20000000,
    KXgroupflagshared = 0x40000000,
};

// State bit of a group: its "resizeControl" handler is running.
enum : uint32_t { KXgroupstateresizing = 0x10000 };

// Group bits.
enum : uint8_t {
    KXgroupbitlockupdates = 0x01,
    KXgroupbitclipstorect = 0x02,
};

// The deepest nesting of groups a record may hold.
const uint32_t KXgroupmaxdepth = 64;

class KXCard;
class KXGroup;

// Groups emptied by ungrouping, newest first: each keeps its properties
// and script, belongs to its stack and waits to be given controls again.
extern KXGroup *KXungroupedgroups;
// The menu bar used when no stack in use names one (defaultMenubar); the
// group clears it when it is deleted.
extern KXGroup *KXdefaultmenubar;
// The menu bar group in use: the active stack's, as it last recomputed it
// (KXStack::UpdateMenuBar); the group clears it when it is deleted.
extern KXGroup *KXmenubar;
// Deletes the waiting groups of the stack (null: every one).
void KXUngroupedGroupsFree(const KXObject *stack);
// Takes the controls (all of the one owner, a card or a group, in the
// order they are to have) off that owner and groups them: in the newest
// waiting group, else in a copy of the group template, placed where the
// lowest of them was. Null when nothing could be grouped.
KXGroup *KXGroupControls(KXControl *const *controls, uint32_t count, KXObject *holder);
// The controls a card refers to or a group holds, bottom first.
std::vector<KXObject *> KXGroupHolderLayers(KXObject *holder);

class KXGroup : public KXControl {
public:
    KXGroup();
    // A copy of the group and its children; with keepIds the children keep
    // their ids. A child whose class cannot be copied is left out and
    // reported through IsComplete.
    KXGroup(const KXGroup &source, bool keepIds);
    ~KXGroup() override;

    uint32_t GetType() const override;
    const char *GetTypeName() const override;
    bool Visit(uint32_t mode, uint32_t part, KXObjectVisitor *visitor) override;
    int Save(KXStream *stream, uint32_t part, bool extended) override;
    int SaveExtended(KXObjectOutputStream &stream, uint32_t part) override;
    int Load(KXStream *stream, const char *version) override;
    int LoadExtended(KXObjectInputStream &stream, const char *version, uint32_t length) override;
    void Open() override;
    void Close() override;
    void Relayout() override;
    void RelayerControl(KXObject *control, KXObject *before) override;
    void RemoveControl(KXObject *control) override { RemoveChild(control); }
    void InsertControl(KXObject *control, KXObject *before) override;
    void ScheduleDelete(bool asPartOfOwner) override;
    // The group's font, then, when it changed, its open children's from it;
    // true as well when the group shows its name in that font.
    bool RecomputeFonts(KXFont *parentFont) override;

    KXControl *Clone(bool attach, uint32_t mode, bool hidden) override;
    // Refused with error 347 under cantDelete or while a handler of the
    // group or of a control inside it runs (objects/obj_controledit.cpp).
    bool Delete() override;
    bool IsInUse() const override;
    // "openControl" (or "preOpenControl") to the group when it handles it;
    // the same to every nested group, each before its own nested groups;
    // "closeControl" to every nested group after its own nested groups.
    // False at the first failing send (objects/obj_cardedit.cpp).
    bool SendOpenControl(bool preOpen);
    bool SendOpenControls(bool preOpen);
    bool SendCloseControls();
    KXControl *FindByNumber(uint32_t type, uint16_t &count) override;
    KXControl *FindByName(uint32_t type, const char *text) override;
    KXControl *FindById(uint32_t type, uint32_t id, bool alt) override;
    bool CountUpTo(uint32_t type, const KXObject *stop, uint16_t &count) override;
    // A control among the children (nested groups included) by chunk kind
    // (ordinal, id, number or name) and type; the group itself is never
    // the answer. Null for none.
    KXControl *GetChild(uint32_t kind, const char *text, uint32_t type);
    // Menu accelerators of every child.
    void AddAccelerators(KXStack *stack) override;
    void RemoveAccelerators(KXStack *stack) override;
    // The children's per-card contents, one ring in child order.
    KXCardContent *TakeCardContent(uint32_t cardId, bool copy) override;
    void PutCardContent(KXCardContent **records, uint32_t cardId) override;
    void PruneCardContent() override;
    void CollapseCardContent() override;

    // ---- moving and scrolling (objects/obj_groupscroll.cpp)
    // Moving the group takes its children, bounds and scrollbars along and
    // keeps its scroll offsets; moving only the left or top edge (or any
    // edge while the pointer drags one) changes the offsets of a group with
    // a scrollbar instead. A change of size sends "resizeControl" when the
    // group handles it, never from within that handler.
    void SetRect(const KXRectangle &rectangle) override;
    // Scrolls by delta, clamped to the children's bounds unless the
    // direction is unbounded without a scrollbar; the children move and an
    // open group gets "scrollbarDrag" with the new offset.
    int HScroll(int32_t delta, bool redraw) override;
    int VScroll(int32_t delta, bool redraw) override;
    void ScrollFromScrollbars() override;
    void LayoutScrollbars() override;
    void UpdateScrollbars(bool thumbOnly) override;
    // The area the children show through: less the name line, the
    // scrollbars and the border.
    KXRectangle GetContentRect() const;
    // Moves every child and the bounds.
    void MoveChildren(int32_t dx, int32_t dy);

    // ---- drawing (objects/obj_groupdraw.cpp)
    // Isolated: drawn as its own layer (no ink, opacity or layer of its
    // own, no handles); sprite: the caller set the ink and opacity and the
    // dirty area is the layer's content.
    void Draw(KXDrawContext *context, const KXRectangle &dirty, bool isolated, bool sprite) override;
    // The border, or with a title the frame whose top line runs through
    // the title and leaves a gap for it, then the title.
    void DrawFrame(KXDrawContext *context, const KXRectangle &dirty);
    // The title shown with showName: the label, else the name; false when
    // there is none to show.
    bool GetTitle(const char **text, uint32_t *length, bool *unicode);
    // Whether the group is its stack's menu bar: its name is the stack's
    // menubar name, which is not empty.
    bool IsStackMenubar();

    // ---- properties and radio families (objects/obj_groupprops.cpp)
    int GetProp(uint32_t part, uint32_t property, KXWorkValue &value, bool effective) override;
    int SetProp(uint32_t part, uint32_t property, KXWorkValue &value) override;
    // The card id a property part names: 0 is the current card.
    uint32_t ResolveCardId(uint32_t cardId);
    // With radioBehavior, a radio button that is hilited on the card (or is
    // being pressed with the pointer in it) unhilites the group's other
    // radio buttons there.
    void RadioHilite(uint32_t cardId, KXControl *button);
    // The first button child hilited on the card, other than one being
    // pressed, and its number among the button children (0 for none).
    KXControl *GetHilitedButton(uint32_t cardId, uint32_t *number);
    // Hilites on the card exactly the button children the test picks (it
    // gets each button and its number among them) and unhilites the rest.
    void HiliteButtonsWhere(uint32_t cardId, const std::function<bool(KXControl *, uint32_t)> &wanted);
    // The cards of the stack that show the group.
    uint32_t CountCardsShowing();
    // Whether the group may become a background or shared: not nested and
    // no background being edited.
    bool MayBecomeBackground();
    // Sets the property on every child (and the scrollbars' flags).
    void SetChildrenProp(uint32_t part, uint32_t property, KXWorkValue &value);
    // hScroll, vScroll, hScrollbar, vScrollbar and scrollbarWidth.
    int SetScrollbarProp(uint32_t property, const KXStringRef &text);
    int SetSharing(uint32_t property, const KXStringRef &text);
    // Replaces the label with the text in the form given; empty drops it.
    bool SetLabel(const KXStringRef &text, bool unicode);
    // With a scrollbar and no fixed bounds, moves children left and up so
    // that their bounds start at the group's edges; the scrollbars follow.
    void ScrollContentIntoPlace();

    // ---- children
    // Appends a child and fits the group to its children.
    void AddControl(KXControl *control);
    bool RemoveControl(KXObject *control, bool forget);
    void RemoveChild(KXObject *control);
    // Clears every reference of the group (and up to its card) to a child.
    void ForgetChild(KXObject *control);
    // New ids for the children without one, nested groups included.
    void AssignMissingIds();
    // The group itself (47/48) or, searching nested groups, a child by id.
    KXControl *FindControlById(uint32_t type, uint32_t id);
    // The children's bounds from the margins' corner, visible children only.
    void ComputeBounds();
    // Fits the rectangle to the children unless locked; true when changed.
    bool FitToContents(bool force);
    // The content of a scrolling layer moved by (dx, dy) against its
    // bounds: its tiles follow without being drawn again.
    void ScrollLayer(int32_t dx, int32_t dy);
    // After a scroll: a scrolling layer only shows its tiles elsewhere,
    // any other group is drawn again.
    void RedrawScrolled();
    // Before a frame records a scrolling layer: when its rectangle moved
    // against its content (an opaque group's own rectangle holds the
    // content's corner back), the tiles stay with the content.
    void KeepLayerOnContent(bool hasTiles);
    bool IsComplete() const { return complete; }
    // The nesting depth below this group (1 for a group without groups).
    uint32_t GetDepth() const;
    KXControl *GetChildren() const { return children; }
    // Makes the ring of controls (taken off their owner, a card or a
    // group) the group's children and places the group in that owner
    // before the object given (at the top when none): a new id when the
    // group comes from another stack, attached as a new control. False
    // when it could not be placed.
    bool TakeControls(KXControl *ring, KXObject *holder, KXObject *before);

    // ---- keyboard focus and keys (objects/obj_groupkeys.cpp)
    // The remembered child, else the first child that takes it, gets the
    // focus; without one the card moves the focus on.
    void KeyFocusIn() override;
    // The focused child loses the focus and is remembered.
    void KeyFocusOut() override;
    // Moves the focus among the children; false when it leaves the group
    // (a tab group is one tab stop).
    bool FocusNext(bool fromStart = false) override;
    bool FocusPrevious(bool fromStart = false) override;
    // The focused child takes the key; in a tab group Tab leaves the group
    // and the arrows move the focus round its children.
    bool KeyDown(const char *text, uint32_t key) override;
    bool KeyUp(const char *text, uint32_t key) override;
    // Whether a child takes the focus meant for the object; it is
    // remembered.
    bool TakeFocusFor(KXObject *object) override;

    // ---- pointer events (objects/obj_groupmouse.cpp): passed to the child
    // under the pointer, unless the pointer tool acts on the whole group.
    bool MouseMove(int16_t x, int16_t y) override;
    void MouseLeave() override;
    bool MouseDown(uint16_t button) override;
    bool MouseUp(uint16_t button) override;
    bool DoubleDown(uint16_t button) override;
    bool DoubleUp(uint16_t button) override;
    void StartDrag() override;
    // Hit by a shown scrollbar or by a child; an empty group only outside
    // the browse tool.
    bool HitTestRect(const KXRectangle &r) override;
    // The top-most child at the point, else the group when opaque.
    KXControl *FindAtPoint(int16_t x, int16_t y) override;
    // Forgets the pointer without messages.
    void ForgetPointer();
    // Whether the pointer tool acts on the group rather than a child.
    bool IsSelectedAsWhole();

    // ---- fields, in their fixed order
    KXControl *children;
    KXControl *focusedChild;
    KXControl *rememberedChild;
    KXControl *keyChild;
    KXControl *mouseChild;
    KXControl *verticalScrollbar;
    KXControl *horizontalScrollbar;
    int32_t horizontalOffset;
    int32_t verticalOffset;
    uint16_t scrollbarWidth;
    uint16_t labelLength;
    char *label;
    KXRectangle bounds;
    int16_t layer;
    uint8_t mouseDown;
    uint8_t groupBits;
    // Where a scrolling layer's rectangle lay from its content's corner
    // at the last frame.
    int32_t layerShiftX = 0;
    int32_t layerShiftY = 0;

private:
    int LoadChildren(KXStream *stream, const char *version, bool *ended);
    int ScrollBy(bool horizontal, int32_t delta, bool redraw);
    int32_t GetNameAscent() const;
    int SaveLabel(KXStream *stream);
    int LoadLabel(KXStream *stream);
    bool complete;
};

#endif
