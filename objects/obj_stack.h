// The stack object: the document that owns cards, controls, audio and
// video clips and (for a main stack) substacks, shown in one window. A
// stack's id is the counter from which its objects' ids are handed out.
//
// This file holds the stack's fields, construction, copying and
// destruction, its rings of contents, its step on the message path, its
// visit order and its record in a stack file (the stack body after the
// common record, then its objects). Windows, coordinates, lookups,
// properties and navigation join it from their own components.
#ifndef KX_OBJECTS_STACK_H
#define KX_OBJECTS_STACK_H

#include "foundation/fnd_color.h"
#include "graphics/library/gfx_foundation.h"
#include "objects/obj_idhash.h"
#include "objects/obj_object.h"
#include "objects/obj_stackmode.h"

#include <cstdint>
#include <string>

class KXCard;
class KXGroup;
class KXControl;
class KXExpression;
class KXField;
class KXDrawContext;
struct KXBitmap;

// Bits of a stack's flag word.
enum : uint32_t {
    KXstackflagstylemask = 0x07,
    KXstackflagfontindex = 0x08,
    KXstackflaglinkattrs = 0x20,
    KXstackflagold = 0x40,
    KXstackflagvisible = 0x800,
    KXstackflagcantdelete = 0x4000,
    KXstackflagalwaysbuffer = 0x8000,
    KXstackflagcantabort = 0x10000,
    KXstackflagmenubar = 0x20000,
    KXstackflagcantmodify = 0x40000,
    KXstackflagdynamicpaths = 0x80000,
    KXstackflagwmplace = 0x100000,
    KXstackflagdecorations = 0x200000,
    KXstackflaghcaddressing = 0x400000,
    KXstackflaghcstack = 0x800000,
    KXstackflagresizable = 0x1000000,
    KXstackflagtitle = 0x2000000,
    KXstackflagstartupiconic = 0x4000000,
    KXstackflagformatforprinting = 0x8000000,
    KXstackflagdestroywindow = 0x10000000,
    KXstackflagdestroystack = 0x20000000,
    KXstackflagunsaved = 0x40000000,
    KXstackflagstackfiles = 0x80000000u,
    KXstackflagsdefault = 0x1200840,
};

// Bits of the object state word that stacks use.
enum : uint32_t {
    KXstackstateactive = 0x10,
    KXstackstateselfmoved = 0x2000,
    KXstackstateopening = 0x8000,
    KXstackstatesuspended = 0x10000,
    KXstackstatemarkedonly = 0x20000,
    KXstackstateiconic = 0x40000,
    KXstackstateforeignwindow = 0x200000,
    KXstackstateclosing = 0x400000,
    KXstackstateredrawpending = 0x800000,
    KXstackstatebeingdestroyed = 0x1000000,
    KXstackstatesizingwindow = 0x2000000,
    KXstackstatetitlechanged = 0x4000000,
    KXstackstateeditmenus = 0x8000000,
    KXstackstatemacroman = 0x10000000,
    KXstackstateopengeometry = 0x40000000,
};

// Bits of the stack state word (never saved).
enum : uint32_t {
    KXstackignoremouse = 0x20000,
    KXstackmodifiedmark = 0x200000,
    KXstackpreparedsubstacks = 0x400000,
    KXstackholdsparentscripts = 0x800000,
    KXstackfullscreen = 0x1000000,
    KXstacknoteditable = 0x2000000,
};

// Stack kind bits.
enum : uint8_t {
    KXstackkindmenu = 0x01,
    KXstackkindscriptonly = 0x02,
};

// The scroll under way in a cut menu stack, and its geometry: the pointer
// scrolls within the top 8 pixels (above the window: fast) and the bottom
// 16 (below the window: fast); one step every 50 or 20 milliseconds; the
// bands with the arrows are 16 pixels high.
enum : uint8_t {
    KXmenuscrollnone = 0,
    KXmenuscrollup = 3,
    KXmenuscrolldown = 4,
    KXmenuscrollupfast = 5,
    KXmenuscrolldownfast = 6,
};
enum : uint32_t {
    KXmenuscrolltopzone = 8,
    KXmenuscrollband = 16,
    KXmenuscrollslowms = 50,
    KXmenuscrollfastms = 20,
};

// Tags of the records in a stack body.
enum : uint8_t {
    KXrecordtagend = 0,
    KXrecordtagstack = 3,
    KXrecordtagcard = 4,
    KXrecordtaggroup = 5,
    KXrecordtaggroupend = 6,
    KXrecordtagobjectref = 7,
    KXrecordtagbutton = 8,
    KXrecordtagfield = 10,
    KXrecordtagimage = 14,
    KXrecordtagscrollbar = 15,
    KXrecordtagmagnifier = 16,
    KXrecordtagcolorpalette = 17,
    KXrecordtaggraphic = 18,
    KXrecordtageps = 19,
    KXrecordtagaudioclip = 20,
    KXrecordtagvideoclip = 21,
    KXrecordtagplayer = 23,
    KXrecordtagpropertyset = 24,
    KXrecordtagstyledtext = 25,
};

// Execution error of deleting a stack that may not be deleted.
enum : uint16_t { KXerrorstackcantdelete = 347 };

// Property ids of the stack's externals: the stored list of libraries, and
// what its loaded table holds.
enum : uint32_t {
    KXpropertyexternals = 334,
    KXpropertyexternalpackages = 335,
    KXpropertyexternalcommands = 336,
    KXpropertyexternalfunctions = 337,
};

// The default size: 32 grid steps of 8 pixels.
const uint16_t KXstackdefaultsize = 256;
// The smallest stack window either way.
extern uint16_t KXminstackwidth;
extern uint16_t KXminstackheight;
// A stored maximum of exactly this size means no limit.
const uint16_t KXstackoldmaxwidth = 1280;
const uint16_t KXstackoldmaxheight = 1024;

struct KXStackFileEntry {
    char *name;  // owned
    char *path;  // owned
};

// Colours of links in the stack's fields.
struct KXLinkAttrs {
    KXColor color;
    char *colorName;  // owned, or null
    KXColor hiliteColor;
    char *hiliteName;
    KXColor visitedColor;
    char *visitedName;
    uint8_t underline;
};

struct KXMnemonic {
    char key;  // lower case
    KXObject *object;
};

// How the stack's content is placed in its window: fullscreen and
// scaling, the rectangles asked for and given (screen coordinates), the
// part of the stack the window shows (stack coordinates) and the transform
// from stack to window coordinates.
class KXWindowSurface;
struct KXBitmap;
struct KXTileCache;
struct KXGfxRegion;
struct KXGfxContext;

struct KXStackView {
    bool fullscreen;
    uint8_t fullscreenMode;  // the mode's number less one
    double scaleFactor;
    KXRectangle requestedRect;
    KXRectangle windowRect;
    KXRectangle stackRect;
    KXRectangle viewRect;
    KXGfxTransform transform;
    float pixelScale;  // device pixels per window unit
    // The area of the window (window coordinates) waiting to be painted,
    // and whether it gained some since the last flush.
    KXGfxRegion *updateRegion;
    bool updatePending;
    // A move of the window deferred while the screen was locked.
    bool reshapePending;
    // The window's pixels, made when the stack first paints.
    KXWindowSurface *surface;
    // The rendered content kept as tiles, while a compositor is in use,
    // and the tile-cache layer of the black behind the card.
    KXTileCache *tileCache;
    uint32_t backgroundLayerId;
};

class KXExternalHandlerList;
class KXStack : public KXObject {
public:
    KXStack();
    // Copies a stack with its controls, cards and clips; see the definition.
    KXStack(const KXStack &source);
    ~KXStack() override;

    uint32_t GetType() const override;
    const char *GetTypeName() const override;
    bool Visit(uint32_t mode, uint32_t part, KXObjectVisitor *visitor) override;
    int Save(KXStream *stream, uint32_t part, bool extended) override;
    int SaveExtended(KXObjectOutputStream &stream, uint32_t part) override;
    int LoadExtended(KXObjectInputStream &stream, const char *version, uint32_t length) override;
    bool MouseDown(uint16_t button) override;
    // The stack's own properties (objects/obj_stackprops.cpp); the rest as
    // every object.
    int GetProp(uint32_t part, uint32_t property, KXWorkValue &value, bool effective) override;
    int SetProp(uint32_t part, uint32_t property, KXWorkValue &value) override;
    // The stack's own link attributes, else the defaults.
    const KXLinkAttrs *GetLinkAttrs() const;
    bool Delete() override;
    // A stack from the clipboard or a drop becomes a main stack, named as
    // a copy when its name is taken, centred over the default stack, and
    // opens (objects/obj_paste.cpp).
    void Paste() override;
    KXStack *GetStack() override;
    int HandleMessage(uint8_t kind, KXName *message, KXParameter *parameters, KXObject *passing) override;
    void Relayout() override;
    // A stack's pixels fill its window (objects/obj_shape.cpp).
    bool GetShape(KXShape &shape) override;
    void ReleaseShape(KXShape &shape) override;
    // The stack's font, then its open current card's and open substacks';
    // the home stack passes it on to the other open main stacks too.
    bool RecomputeFonts(KXFont *parentFont) override;
    // Takes the rectangle the view gives the window for the one asked for;
    // an open stack's window follows (once the screen is unlocked), and
    // "resizeStack" tells a new size (objects/obj_stackview.cpp).
    void SetRect(const KXRectangle &rectangle) override;

    // Reads the stack's record after its tag byte: the common record, the
    // stack body and its object records. Stops at the tag of the record
    // that follows (a substack's 3 or the end's 0), leaving it in tag.
    // The id counter ends at least at the largest id read, and groups not
    // on exactly one card are flagged shared.
    virtual int LoadStack(KXStream *stream, const char *version, uint8_t &tag);
    // Reads the substack records while tag is 3; tag ends as the end byte.
    virtual int LoadSubstacks(KXStream *stream, const char *version, uint8_t &tag);

    // Hands out the next id of the stack.
    uint32_t NewId();
    // Raises the id counter to at least the largest id within the object
    // (a card, a clip, or a control with the controls of nested groups).
    void RaiseIdCounter(KXObject *object);
    // Gives the shared flag to every group that is not exactly on one card.
    void FlagSharedGroups();

    // ---- marking and sorting cards (objects/obj_stackcards.cpp)
    // Sets or clears the mark of every card, or of the cards where the
    // condition is true (each made current while it is evaluated, errors
    // not recorded). Answers 1.
    int MarkCards(KXWorkValue &value, KXExpression *condition, bool mark);
    // Sorts the card ring stably by the key evaluated on each card (sort
    // kinds and directions of the sort statement), then shows the first
    // card; with markedOnly, unmarked cards take the lowest key. 0, doing
    // nothing, without a key.
    int SortCards(KXWorkValue &value, int32_t direction, int32_t kind, KXExpression *key, bool markedOnly);
    // The find command: from the current card round the ring, the first
    // card whose fields (or the one field given) hold the text by the mode
    // shows it as found; the result is "not found" when none does. A
    // search goes on after the text found before.
    int FindText(KXWorkValue &value, uint16_t mode, const KXStringRef &text, KXField *field);
    // Marks (or unmarks) every card on which the text is found.
    int MarkCardsByFind(KXWorkValue &value, uint16_t mode, const KXStringRef &text, KXField *field, bool mark);
    // Makes the card current (objects/obj_stackgo.cpp): 0 when a card
    // message failed while the card concerned stayed current, else 1.
    int GoToCard(KXCard *card, bool addToRecent, bool keepDynamicPath);
    // Goes through count cards from the current one (only marked cards
    // while the stack is restricted to them): 1, or 0 after error 488 when
    // the user aborted.
    int ShowCards(uint16_t count);
    // Background editing (objects/obj_stackbgedit.cpp): the group's
    // controls become the stack's controls, shown on a card of their own,
    // until editing stops and they go back into the group.
    void StartEditing(KXObject *group);
    void StopEditing();
    // Puts the group's controls on the current card in its place and
    // selects them; the emptied group waits in the ring of ungrouped
    // groups. False, changing nothing, when the current card does not show
    // the group.
    bool Ungroup(KXGroup *group);
    // Background editing stops and every control of the stack and of its
    // substacks keeps only the per-card contents it still needs.
    void Compact();

    // ---- lookups (objects/obj_stacklookup.cpp)
    void IdHashAdd(KXObject *object);
    KXObject *IdHashFind(uint32_t objectId);
    // Objects of a type counted up to and including the given one.
    uint16_t CountObjects(uint32_t type, const KXObject *upTo);
    // A card by chunk kind (ordinal, id, number or name); null for none. A
    // stack without cards is first given one (EnsureCard).
    KXCard *GetCard(uint32_t kind, const char *text);
    // Gives a stack without cards its first card, made from the card
    // template, as its current card; false when none can be made.
    bool EnsureCard();
    // A background group by chunk kind.
    KXObject *GetBackground(uint32_t kind, const char *text);
    KXCard *FindCardById(uint32_t cardId);
    // A control of the type (48: any) by id; with descend inside groups.
    KXObject *FindControlById(uint32_t type, uint32_t controlId, bool descend);
    void HashControlsOf(KXObject *ring, bool descend);
    KXObject *FindControlByName(uint32_t type, const char *text);
    bool MatchesName(uint32_t type, const char *text);
    // An audio (42) or video (43) clip by chunk kind (ordinal, number, id
    // or name); null for none.
    KXObject *GetClip(uint32_t type, uint32_t kind, const char *text);
    // A card by id over the cards in view (the set-aside ring while the
    // background is edited).
    KXCard *FindCardByIdInView(uint32_t cardId);
    // Whether the card of that id (0: the current card) shows the object.
    bool IsObjectOnCard(uint32_t cardId, KXObject *object);
    // Whether a stack lookup by id (with alternate, by alt id too) names
    // this stack.
    bool MatchesId(uint32_t type, uint32_t objectId, bool alternate) const;
    // An audio (42) or video (43) clip by id or by name.
    KXObject *FindClipById(uint32_t type, uint32_t clipId);
    KXObject *FindClipByName(uint32_t type, const char *text);
    // An object of the type by id: this stack, its family, then every
    // stack the home object holds. Null for id 0.
    KXObject *FindObjectById(uint32_t type, uint32_t objectId);
    // An object by id (a whole number) or name, searched as by id.
    KXObject *FindObject(uint32_t type, const char *text);
    // The same searches over this stack's family only (the main stack and
    // its substacks), never asking the home object.
    KXObject *FindObjectByIdInFamily(uint32_t type, uint32_t objectId);
    KXObject *FindObjectByNameInFamily(uint32_t type, const char *text);
    // The main stack of the family: the owner of a substack, else this.
    KXStack *GetMainStack();
    // This stack when the text names it, else a substack of its main stack
    // by number (from 1) or name.
    KXStack *FindSubstackByName(const KXStringRef &text);
    KXStack *FindSubstackByAltId(uint16_t alternateId);
    // The family first, then every stack the home object finds.
    KXStack *FindStack(const KXStringRef &text);
    KXStack *FindStackByAltId(uint16_t alternateId);
    // The stack or a substack of its family whose window has that id (the
    // display's handle of the window); null for 0 or none.
    KXStack *FindStackByWindowId(uint32_t windowId);
    // The id by which the display knows the stack's window; 0 while it has
    // none (closed, iconified, or no window system).
    uint32_t GetWindowId() const;
    // A packed point of this stack's coordinates in the other stack's,
    // through the screen.
    uint32_t MapPointToStack(KXStack *other, uint32_t point) const;
    // The path the stackFiles entry gives the name, or null.
    const char *LookupStackFile(const KXStringRef &text);
    // Reads the file of the stackFiles entry for the name; its substack of
    // that name, else the stack read; null when none loads.
    KXStack *FindStackByFile(const KXStringRef &text);
    // The substacks property: one name per line, in order. A name that is
    // no substack copies the stack it finds; substacks not named are
    // deleted. False with error 559 when a name finds nothing.
    bool SetSubstacks(const KXStringRef &text);
    // Keyboard mnemonics of the stack's objects (kept in lower case).
    bool AddMnemonic(KXObject *object, char key);
    void RemoveMnemonic(KXObject *object);
    KXObject *FindMnemonic(char key);
    // Every control of this menu stack's current card registers (drops)
    // its accelerator for the stack given.
    void AddMenuAccelerators(KXStack *stack);
    void RemoveMenuAccelerators(KXStack *stack);
    // Buttons showing this stack as their menu.
    bool AddMenuButton(KXObject *button);
    void RemoveMenuButton(KXObject *button);
    // Opens the stack once so that its objects get ids and colours, marking
    // its substacks prepared (a stack read with substacks).
    void Preopen();
    // Binds the behaviors that the stack's objects and its substacks' name.
    void ResolveParentScripts();
    // Makes the text (the stack takes it) the stack's script and compiles
    // it; false, with the reason on the standard error stream, when it does
    // not compile or holds no handler.
    bool SetStartupScript(char *text);

    // ---- paths relative to the stack's file (new strings, or null)
    // The name in the folder of the stack's (else its main stack's) file.
    char *ResolveRelativePath(const char *fileName);
    // That path when it names an existing file, else a copy of the name.
    char *ResolveFilePath(const char *fileName);
    // The name in the current folder.
    static char *JoinCurrentFolder(const char *fileName);
    void AddAudioClip(KXObject *clip);
    void AddVideoClip(KXObject *clip);
    void RemoveAudioClip(KXObject *clip);
    void RemoveVideoClip(KXObject *clip);
    void AddControl(KXObject *control);
    void RemoveStackControl(KXObject *control);
    // ---- cards and controls coming and going (objects/obj_stackedit.cpp)
    // Drops every card's reference to a control that is being deleted and
    // takes it (with a group's children) out of the id hash.
    void ForgetControl(KXObject *control);
    // Takes the objects out of the id hash, a group's children too.
    void IdHashForget(KXObject *object);
    // Gives a card or control of the stack a new id: refused while a group
    // is being edited or when a card or control has the id already; moves
    // what cards keep under the old id (per-card contents, card
    // references) to the new one. The caller stores the id.
    bool ChangeObjectId(KXObject *object, uint32_t newId);
    // Takes a card out of the card ring; when it was current the next card
    // (the previous at the end) becomes current and takes over its opens.
    // A stack left without cards gets a copy of the card template.
    void DeleteCard(KXCard *card);
    // Puts a card into the ring after the current card (the only card of
    // an empty stack), makes it current, handing over the current card's
    // opens, and sends it "newCard".
    void InsertCard(KXCard *card);
    // Moves a card to a position (from 1; past the end: the end).
    void MoveCard(KXCard *card, uint32_t position);
    // Copies the source's controls (groups with their children), cards
    // and clips into this new stack, every one keeping its id, the cards
    // referring to the copied controls; the first card becomes current.
    // False when one of them could not be copied.
    bool CopyObjectsFrom(const KXStack &source);
    // Makes the stack a substack of this main stack.
    void AddSubstack(KXStack *substack);
    void RemoveSubstack(KXStack *substack);
    bool HasSubstack(const KXStack *stack) const;

    uint32_t GetMode() const;
    // Opening a stack shows it: its window in its own style at its own
    // rectangle, with the opening messages (obj_stackwindow.cpp). Opening
    // only its objects (ids and colours) is KXObject::Open.
    void Open() override;
    // Closing the last open sends the close messages and leaves the
    // open-stack list (obj_stackwindow.cpp).
    void Close() override;
    // Sets compositorType, compositorCacheLimit, compositorTileSize or
    // acceleratedRendering (obj_stackcompositor.cpp): 1, or 0 with the error.
    int SetCompositorProp(uint32_t property, const KXStringRef &text);
    void GetCompositorProp(uint32_t property, KXWorkValue &value) const;
    // Keeps, for placing an option menu, the vertical centre of the
    // current card's button of that number (from 1), else the default.
    void SetMenuHistoryOffset(uint32_t item, int32_t fallback);
    int32_t GetMenuHistoryOffset() const { return menuHistoryOffset; }
    uint32_t GetStyle() const { return flags & KXstackflagstylemask; }
    bool IsHcAddressing() const { return (flags & KXstackflaghcaddressing) != 0; }
    bool IsHcStack() const { return (flags & KXstackflaghcstack) != 0; }
    bool IsCantModify() const { return (flags & KXstackflagcantmodify) != 0; }
    bool IsIconic() const { return (state & KXstackstateiconic) != 0; }
    bool IsEditingBackground() const { return editingGroup != nullptr; }
    void *GetWindow() const;
    // Loads the libraries the externals text names into the stack's
    // handler table, when it has none yet (the window's creation does
    // this); then forgets the table again (window destroyed, stack gone).
    void LoadExternals();
    void UnloadExternals();
    // Destroys the window of an open stack and makes it again for the
    // stack's style, decorations, shape and full-screen state, the mode
    // following the style (objects/obj_stackrecreate.cpp).
    void RecreateWindow();

    // ---- coordinates, tool and cursor (objects/obj_stackcoords.cpp)
    int32_t GetScroll() const { return verticalScroll; }
    // The card area: the stack's width, its height with the scroll.
    KXRectangle GetCardRect() const;
    void UpdateCardRect();
    // A resizable stack's rectangle no larger than its maximum size.
    KXRectangle ClampToMaxSize(const KXRectangle &r) const;
    // A packed width and height within the minimum and maximum sizes; the
    // minimum wins where it exceeds the maximum.
    uint32_t ConstrainSize(uint32_t packed) const;
    // The tool in effect for one of the stack's objects.
    uint32_t GetTool(KXObject *object);
    // The standard cursor of the tool in effect.
    uint32_t GetToolCursor();
    // Makes the cursor the stack's own (the watch while busy, a script's
    // cursor when set); the window takes it when it changed or forced.
    void SetCursor(uint32_t cursorNumber, bool force);
    void ResetCursor(bool force);
    // An editable text under the pointer holds the text cursor.
    void HoldCursor();
    void UpdateCursor();
    uint32_t GetCursorNumber() const { return cursorNumber; }
    // When the stack shows one of the standard cursors, forgets it (the
    // standard cursors are being made again).
    void ForgetStandardCursor();
    // Translation by minus the vertical scroll.
    KXGfxTransform GetScrollTransform() const;
    // Stack coordinates to window coordinates (scroll, then the view).
    KXGfxTransform GetViewTransform() const;
    // Stack coordinates to device pixels.
    KXGfxTransform GetDeviceTransform() const;
    // The larger of the device transform's two scales.
    float GetDeviceScale() const;
    // The view transform followed by the window's origin on the screen.
    KXGfxTransform GetStackToScreenTransform() const;
    // Packed points (x low, y high) between stack, window and screen.
    uint32_t WindowToStackPoint(uint32_t point) const;
    uint32_t StackToWindowPoint(uint32_t point) const;
    uint32_t ScreenToStackPoint(uint32_t point) const;
    uint32_t StackToScreenPoint(uint32_t point) const;
    KXRectangle StackRectToWindow(const KXRectangle &r) const;
    KXRectangle WindowRectToStack(const KXRectangle &r) const;
    static KXRectangle ScaleRect(const KXRectangle &r, float factor);
    // The part of the card the window shows, in card coordinates.
    KXRectangle GetVisibleCardRect() const;
    // The window's content in unscaled screen units; the stack's rectangle
    // while it has no window.
    KXRectangle GetContentRect();

    // ---- view (objects/obj_stackview.cpp)
    KXGfxTransform GetBaseViewTransform() const { return view.transform; }
    // Translation by the origin of the stack's rectangle on the screen.
    KXGfxTransform GetWindowOriginTransform() const;
    KXRectangle GetStackRect() const { return view.stackRect; }
    KXRectangle GetViewWindowRect() const { return view.windowRect; }
    KXRectangle GetViewRect() const { return view.viewRect; }
    // The window waits for the next flush to take the stack rectangle.
    bool IsReshapePending() const { return view.reshapePending; }
    float GetPixelScale() const { return view.pixelScale; }
    double GetScaleFactor() const { return view.scaleFactor; }
    uint32_t GetFullscreenMode() const { return uint32_t(view.fullscreenMode) + 1; }
    bool IsEffectiveFullscreen() const;
    // The window rectangle, the rectangle the window's content takes on
    // the screen and the view transform for a requested rectangle.
    void ComputeViewTransform(const KXRectangle &requested, KXRectangle *windowRect, KXRectangle *stackRect,
                              KXGfxTransform *transform) const;
    // Computes the view again from the requested rectangle; with constrain
    // the stack's rectangle is moved onto its display.
    void UpdateView(bool constrain);
    // Records the rectangle asked for and answers the window rectangle.
    KXRectangle RequestWindowRect(const KXRectangle &r);
    void SetScaleFactor(double factor);
    // Stores the fullscreen flag; a stack that comes into or out of full
    // screen gets its window made again (objects/obj_stackrecreate.cpp).
    void SetFullscreen(bool on);
    void SetFullscreenMode(uint32_t mode);
    void SetPixelScale(float scale);
    void SetStackRect(const KXRectangle &r);

    // ---- geometry (objects/obj_stackgeometry.cpp)
    // Applies the stack's rectangle to its view again and takes the result
    // as its rectangle; "resizeStack" follows when the size changed. Clears
    // the redraw-pending bit. An open stack whose window is still to come
    // only has its card take the stack's size. Nothing without windows or
    // while the stack is closed.
    void UpdateWindowGeometry();
    // A move of the window that waited for the screen: the geometry is
    // brought up to date and the wait ends.
    void ApplyPendingReshape();

    // ---- update region and painting (objects/obj_stackredraw.cpp)
    // Marks a rectangle in stack coordinates for update (an open, visible
    // stack with a current card only).
    void InvalidateRect(const KXRectangle &r);
    // Adds a rectangle in window coordinates to the update region and asks
    // for a redraw; a rectangle wholly outside the stack asks nothing.
    void AddUpdateRect(const KXRectangle &r);
    // Marks the whole stack for update and lets its layers start afresh.
    void AddUpdateAll();
    void RedrawAll();
    void ClearUpdateRegion();
    // Run by the redraw pass: the title, the pending move and the update
    // region reach the window.
    void SyncWindow();
    void FlushPendingUpdates();
    // Paints the region (window coordinates) of the window from the stack.
    void RedrawWindow(const KXGfxRegion *region);
    // Paints the region (device pixels) of the stack's surface: through the
    // tile cache when it holds the frame, else by drawing the stack. A
    // window system shows the same region of the surface afterwards.
    void RedrawSurface(const KXGfxRegion *region);
    // Draws the window rectangle (window coordinates) of the stack into a
    // library context set for window coordinates.
    void RenderView(KXGfxContext *context, const KXRectangle &windowRect);
    // Draws the card area r (stack coordinates) into the drawing context.
    void Render(KXDrawContext *context, const KXRectangle &r);
    // The window's pixels (made at the stack's device size when needed);
    // null when memory runs out.
    KXWindowSurface *GetWindowSurface();
    // The window's pixels as they are, without making them; null before
    // the stack first paints.
    const KXWindowSurface *PeekWindowSurface() const { return view.surface; }
    // Draws the whole card area into an image of the stack's device size,
    // the way the window shows it, without touching the window; the
    // caller destroys it. Null when memory runs out.
    KXBitmap *RenderToBitmap();
    // Copies the bitmap (device pixels) onto the window at (x, y) and has
    // the window show it; the update region is left as it is.
    bool PutBitmapOnSurface(const KXBitmap *bitmap, int32_t x, int32_t y);
    // The stack's device size: its window size by the pixel scale.
    uint32_t GetDeviceWidth() const;
    uint32_t GetDeviceHeight() const;

    // ---- tile cache (objects/obj_stackcompositor.cpp)
    bool HasTileCache() const { return view.tileCache != nullptr; }
    KXTileCache *GetTileCache() const { return view.tileCache; }
    void SetAcceleratedRendering(bool on);
    void SetCompositorType(uint32_t type);
    void SetCompositorTileSize(uint32_t size);
    void SetCompositorCacheLimit(uint32_t limit);
    void FlushTileCache();
    // A rectangle in stack coordinates as the tile cache's device pixels.
    KXGfxIntRect GetTileCacheRect(const KXRectangle &r) const;
    void UpdateTileCacheViewport();
    // One frame of the tile cache: the card records its layers and the
    // black behind it, and the tiles the frame lacks are rendered. False
    // without a valid tile cache.
    bool RenderTileCacheFrame();
    // Makes the text the stack's script and marks it script-only.
    bool InitScriptOnly(const char *text);
    // The unnamed copy's name: "Stack %d", then "Stack %d.%d" with 2, 3 ...
    // within the same second.
    static bool MakeCopyName(char **out);

    // View record (fullscreen and scaling) defaults, copy and release.
    void InitView();
    void CopyView(const KXStack &source);
    void FinalizeView();
    void IdHashDestroy();

    // ---- keyboard focus and keys (objects/obj_stackkeys.cpp)
    // The stack becomes (stops being) the active stack; its current card
    // takes (gives up) the keyboard focus.
    void KeyFocusIn() override;
    void KeyFocusOut() override;
    // Tab traversal on the current card of an open, modifiable stack in the
    // browse tool.
    bool FocusNext(bool fromStart = false) override;
    bool FocusPrevious(bool fromStart = false) override;
    // The current card's key path first; then the keys that edit the
    // selection, undo, activate the default button, move between cards and
    // choose mnemonics.
    bool KeyDown(const char *text, uint32_t key) override;
    bool KeyUp(const char *text, uint32_t key) override;
    // Moves the keyboard focus to the control (null: only the active text
    // field's focus is settled).
    void FocusControl(KXControl *control);
    bool IsOpenForEvents() const;

    // ---- pointer events (objects/obj_stackmouse.cpp): an open stack that
    // is not closing passes them to its current card.
    bool MouseMove(int16_t x, int16_t y) override;
    bool MouseUp(uint16_t button) override;
    bool DoubleDown(uint16_t button) override;
    bool DoubleUp(uint16_t button) override;
    void SetMouseFocus(KXObject *control) override;
    void StartDrag() override;
    // The pointer left the stack, which stops being the stack under it.
    void MouseLeave() override;

    // ---- the window's state (objects/obj_stackwindowstate.cpp)
    // The iconic bit, with the count of iconic stacks.
    void SetIconicFlag(bool iconic);
    // The window was minimised ("iconifyStack") or restored
    // ("uniconifyStack").
    void Iconify();
    void Uniconify();
    // Takes the rectangle the window was given: a new size sends
    // "resizeStack", a new place "moveStack" when asked to. Nothing while
    // the screen is locked or the stack is placing its own window.
    void SyncRectFromWindow(const KXRectangle &given, bool sendMove);
    // "resizeStack" with the new size (the height with the scroll) and the old.
    void SendResizeStack(uint16_t oldWidth, uint16_t oldHeight);
    // The pointer entered the window: the cursor, then "mouseEnter".
    void EnterWindow();
    // Brings the stack to the front of the open stacks and its window in
    // front of the others.
    void RaiseWindow();

    // ---- opening and closing windows (objects/obj_stackwindow.cpp)
    // Opens the stack in a window mode (16: its current mode when open,
    // else its style's) placed against the reference rectangle, with the
    // parent a sheet or drawer belongs to and the drawer's edge and
    // alignment; a modal stack returns only once it has closed. 1, or 0
    // when an opening message failed on the card opening began with.
    int OpenAs(const KXRectangle &reference, uint32_t mode, KXObject *parent, uint32_t edge, uint32_t alignment);
    // After the stack closed: its main stack, when it is set to be
    // destroyed on closing and neither it nor a substack of it is open
    // (and it is not the home stack), joins the end of the closing list,
    // which the main loop destroys.
    void DestroyIfUnused();
    // Shows the stack in the window of the other, open stack: the other's
    // card gets its closing messages, and this stack takes over its window,
    // rectangle, decorations and size limits. The caller opens this stack
    // in the other's mode, sends "resizeStack" when the size changed and
    // closes the other silently.
    void TakeWindowFrom(KXStack *other);
    // The window title for the mode, the card and background editing,
    // kept in windowTitle.
    void UpdateWindowTitle();

    // ---- fields, in their fixed order
    void *window;
    void *cursor;
    KXStack *substacks;
    KXObject *cards;
    KXObject *currentCard;
    KXObject *controls;
    KXObject *editingGroup;
    KXObject *savedCards;
    KXObject *savedControls;
    KXObject *audioClips;
    KXObject *videoClips;
    uint32_t backgroundFilter;
    uint32_t mode;
    uint32_t placementHints[2];
    KXMnemonic *mnemonics;
    uint16_t mnemonicCount;
    KXObject **menuButtons;
    uint16_t menuButtonCount;
    char *title;
    char *windowTitle;
    uint32_t icon;
    uint32_t windowShape;
    uint16_t minWidth;
    uint16_t minHeight;
    uint16_t maxWidth;
    uint16_t maxHeight;
    uint16_t decorations;
    // A menu stack cut to fit its screen: the offset its items are moved
    // by (0 or negative), its full height (0 while it was never cut) and
    // the scroll under way (a KXmenuscroll value).
    int16_t menuScroll;
    uint16_t menuHeight;
    uint8_t menuScrollState;
    uint16_t stackFileCount;
    KXStackFileEntry *stackFiles;
    uint8_t windowBlendLevel;
    KXLinkAttrs *linkAttrs;
    char *externals;
    char *fileName;
    KXName *menubar;
    uint32_t stackState;
    KXObjectHandle *parentWindow;
    KXExternalHandlerList *externalHandlers;
    // An external's idle function, called on each idle tick of the stack.
    void (*externalIdle)() = nullptr;
    int32_t verticalScroll;
    void *effectSnapshot;
    void *windowShapeMask;
    bool deferScreenUpdates;
    KXRectangle savedRect;
    KXStackView view;
    uint8_t kindBits;
    KXIdHash idHash;
    uint32_t cursorNumber;
    // The pointer lies on the selected text of a field that holds the text
    // cursor: the browse cursor is then the arrow.
    bool pointerOverSelection = false;
    // Set by the visual-effect player while it runs: animated images keep
    // their frame meanwhile.
    bool effectInProgress = false;
    // ---- visual effects (objects/obj_effectplay.cpp)
    // Keeps what the window shows over the area (stack coordinates, joined
    // with the card area) as the effect snapshot, dropping the one before;
    // a stack that is not shown keeps none.
    void TakeEffectSnapshot(const KXRectangle &area);
    // Plays the queued visual effects over the rectangle (stack
    // coordinates), starting from the effect snapshot, and empties the
    // queue; aborted tells whether a wait was interrupted. Without a
    // snapshot or a window the queue is dropped.
    void PlayVisualEffects(const KXRectangle &rect, bool *aborted);
    // The offset an option menu is placed by (SetMenuHistoryOffset).
    int32_t menuHistoryOffset = 0;
    // ---- menu stacks (objects/obj_stackmenus.cpp)
    // Makes this new stack a menu stack showing the ring of controls on a
    // card of its own, width by height; false when no card can be made.
    bool SetupMenuStack(KXControl *const *controls, uint32_t count, uint16_t width, uint16_t height);
    // The item picked by a release or a key: the text it gives and its
    // number on the card; false when none is under the pointer.
    bool MenuMouseUp(uint16_t button, std::string *text, uint16_t *number);
    bool MenuKeyDown(const char *text, uint32_t key, std::string *pick, uint16_t *number);
    // The item whose accelerator is the key with the modifiers, through
    // the submenus too: its path of texts joined by "|"; null for none.
    KXObject *FindMenuAccelerator(uint16_t key, uint8_t modifiers, std::string *path);
    // The item whose mnemonic character is the key's.
    KXObject *FindMenuMnemonic(char key);
    // Opens a menu stack in a window mode against the reference (screen
    // coordinates), as OpenAs does, and closes it, forgetting its item.
    void OpenMenuStack(const KXRectangle &where, uint32_t windowMode);
    void CloseMenuStack();
    // ---- scrolling menus (objects/obj_stackmenuscroll.cpp)
    // Whether this menu stack shows less than its full height.
    bool IsMenuCut() const;
    // Moves every control of the stack down by the amount (up when
    // negative), keeping the offset; redraws the stack when asked.
    void ScrollMenu(int32_t amount, bool redraw);
    // After tab traversal: scrolls the focused item of a cut menu just
    // into the part the scroll bands leave visible.
    void ScrollFocusIntoView();
    // The pointer at (x, y) of a cut menu: starts, speeds up or stops the
    // scrolling; true while it lies in a scroll zone.
    bool MenuScrollMouseMove(int16_t x, int16_t y);
    // One step of the scroll under way, and the next one scheduled.
    void StepMenuScroll();
    // The bands with the arrows at the cut edges of the menu, over the
    // card, inside the dirty rectangle r.
    void DrawMenuScrollArrows(KXDrawContext *context, const KXRectangle &r);
    // An open menu stack that closes is scrolled back and takes its full
    // height again (also as its minimum and maximum).
    void RestoreMenuHeight();
    // The menu bar group of this open, active stack (none while its menus
    // are being edited) becomes the one in use, and the display is asked
    // to show it.
    void UpdateMenuBar();
    // "internal" steps a scrolling menu; the rest as for every object.
    void HandleTimer(KXName *message, KXParameter *parameters) override;
    // The button that built or borrows this menu stack, and whether it was
    // built from menu text.
    KXObject *menuOwnerButton = nullptr;
    uint8_t builtMenu = 0;

private:
    // What deleting does once the stack left its ring: the default stacks
    // move off it, behaviors forget it, it leaves the id hash.
    bool Discard();
    // The stack body: icon, title, decorations, sizes, externals, font
    // table, stack files, menubar, link attributes, property sets.
    int SaveBody(KXStream *stream);
    int LoadBody(KXStream *stream, const char *version);
    int LoadObjects(KXStream *stream, const char *version, uint8_t &tag);
    void FreeStackFiles();
    // The groups of stack properties SetProp sets (obj_stackprops.cpp),
    // each answering 1, or 0 with the error: a flag bit, one decoration, the
    // name, the id, externals, fileName and stackFiles, the true-or-false
    // switches, bits of the other state words, the link attributes, the
    // full-screen state, the size limits, the stack's family (substacks,
    // mainStack, currentCard), the window's title, menubar, icon and shape,
    // and its style and decorations.
    int SetFlagProp(uint32_t property, uint32_t bits, const KXStringRef &text);
    int SetDecorationBitProp(uint32_t property, uint16_t bit, const KXStringRef &text);
    int SetNameProp(uint32_t part, uint32_t property, KXWorkValue &value, const KXStringRef &text);
    int SetIdProp(const KXStringRef &text);
    int SetFileProp(uint32_t property, const KXStringRef &text);
    int SetSwitchProp(uint32_t property, const KXStringRef &text);
    int SetStateBitProp(uint32_t property, const KXStringRef &text);
    int SetLinkProp(uint32_t property, const KXStringRef &text);
    int SetFullscreenProp(uint32_t property, const KXStringRef &text);
    int SetSizeLimitProp(uint32_t property, const KXStringRef &text);
    int SetFamilyProp(uint32_t property, const KXStringRef &text);
    int SetWindowProp(uint32_t property, KXWorkValue &value, const KXStringRef &text);
    int SetWindowStyleProp(uint32_t property, const KXStringRef &text);
    // The groups GetProp reads the same way: a flag bit or decoration (false
    // for another property); the view's mode, scale, size limits and
    // compositor; the true-or-false switches and state bits; the file's
    // size and charset, externals, fileName and stackFiles; the long name
    // and id; the link attributes; the stack's family and its lists of
    // cards and groups; the window; its style and decorations.
    bool GetFlagProp(uint32_t property, KXWorkValue &value) const;
    void GetViewProp(uint32_t property, KXWorkValue &value) const;
    bool GetSwitch(uint32_t property, bool effective) const;
    int GetFileProp(uint32_t property, KXWorkValue &value, bool effective);
    int GetLongNameProp(uint32_t part, KXWorkValue &value, bool effective);
    int GetLinkProp(uint32_t property, KXWorkValue &value, bool effective);
    int GetFamilyProp(uint32_t property, KXWorkValue &value);
    int GetWindowProp(uint32_t property, KXWorkValue &value);
    int GetWindowStyleProp(uint32_t property, KXWorkValue &value);
};

// Execution error of a substacks list naming no stack.
enum : uint16_t { KXerrorsubstacksnostack = 559 };

// Execution errors of the stack properties.
enum : uint16_t {
    KXerrorstackdecoration = 556,
    KXerrorstackid = 557,
    KXerrorstackimageid = 561,
    KXerrorstacksize = 563,
    KXerrorstacknotmain = 566,
    KXerrorstackfullscreenmode = 800,
    KXerrorstackscalefactor = 802,
};

// The link colours of stacks that keep no record of their own.
extern KXLinkAttrs KXdefaultlinkattrs;

// Chunk kinds of object specifiers.
enum : uint32_t {
    KXchunkthis = 10,
    KXchunkfirst = 11,
    KXchunktenth = 20,
    KXchunklast = 21,
    KXchunknext = 22,
    KXchunkprevious = 23,
    KXchunkmiddle = 24,
    KXchunkany = 25,
    KXchunkid = 27,
    KXchunknumberorname = 28,
};

// The position (from 0) an ordinal chunk kind picks among count objects;
// false when count is 0 or the kind is no ordinal.
bool KXChunkOrdinalIndex(uint32_t kind, uint32_t count, uint32_t *index);
// A whole unsigned number no larger than the limit, digits only.
bool KXChunkWholeNumber(const char *text, uint64_t limit, uint32_t *out);

// Standard cursor numbers.
enum : uint32_t {
    KXcursorarrow = 1,
    KXcursorbrush = 2,
    KXcursorspray = 3,
    KXcursoreraser = 4,
    KXcursorbucket = 5,
    KXcursorhand = 8,
    KXcursoribeam = 9,
    KXcursorpencil = 11,
    KXcursordropper = 12,
    KXcursorplus = 13,
    KXcursorwatch = 14,
    KXcursorhelp = 15,
};
// Held while an editable text lies under the pointer.
extern uint16_t KXtextcursorholds;
// The defaultCursor property: 0 for none.
extern uint32_t KXdefaultcursor;

// A rectangle mapped through a transform: the whole-pixel bounds of the
// result, cut to the 16-bit coordinate range.
KXRectangle KXRectangleTransform(const KXRectangle &r, const KXGfxTransform &t);
// Each edge rounded to the nearest pixel (halves up).
KXRectangle KXRectangleFromGfxRect(const KXGfxRect &r);
// A packed point through a transform, truncated toward zero.
uint32_t KXPointTransform(uint32_t point, const KXGfxTransform &t);

// Frees a link-attribute record and its names.
void KXLinkAttrsFree(KXLinkAttrs *attrs);
bool KXLinkAttrsCopy(const KXLinkAttrs *source, KXLinkAttrs **copy);

// Splits "name,path" lines into stack-file entries and joins them back.
bool KXStackFilesParse(const char *text, KXStackFileEntry **entries, uint16_t *count);
bool KXStackFilesFormat(const KXStackFileEntry *entries, uint16_t count, char **text);

#endif
