// The base class of every object a script can name: stacks, cards, groups,
// controls, clips and the home object. It holds what all of them share
// (identity, owner, name, flags, rectangle, colours and patterns, script and
// compiled handlers, text attributes, tooltip, behavior reference) and
// declares the virtual operations through which the engine drives objects.
// Subclasses override what they need; the base bodies here are what an
// object does when its class does not.
#ifndef KX_OBJECTS_OBJECT_H
#define KX_OBJECTS_OBJECT_H

#include "foundation/fnd_geometry.h"
#include "foundation/fnd_listnode.h"
#include "foundation/fnd_names.h"
#include "foundation/fnd_stream.h"
#include "objects/runtime/rt_globals.h"

#include <cstdint>

class KXStack;
class KXCard;
class KXHandlerList;
class KXHandler;
class KXCustomPropertySet;
class KXParentScriptUse;
class KXPatternCacheEntry;
struct KXPattern;
class KXDrawContext;
struct KXBitmapEffects;
class KXFont;
class KXTextAttrs;
class KXObjectHandle;
class KXObjectVisitor;
class KXObjectInputStream;
class KXObjectOutputStream;
class KXParameter;
class KXWorkValue;
class KXVariableValue;
struct KXDeletionPool;
struct KXUndoRecord;
struct KXShape;

// Run-time type numbers; comparisons on them serve as class tests.
enum KXObjectType : uint32_t {
    KXobjecttypebase = 0,
    KXobjecttypestack = 41,
    KXobjecttypeaudioclip = 42,
    KXobjecttypevideoclip = 43,
    KXobjecttypebackground = 44,
    KXobjecttypecard = 45,
    KXobjecttypegroup = 47,
    KXobjecttypecontrol = 48,
    KXobjecttypebutton = 49,
    KXobjecttypemenubutton = 50,
    KXobjecttypescrollbar = 51,
    KXobjecttypeplayer = 52,
    KXobjecttypeimage = 53,
    KXobjecttypegraphic = 54,
    KXobjecttypeeps = 55,
    KXobjecttypemagnifier = 56,
    KXobjecttypecolorpalette = 57,
    KXobjecttypefield = 58,
};

// Bits of the persistent flag word that the base reads.
enum : uint32_t {
    KXobjectflagscript = 0x10,
    KXobjectflagvisible = 0x800,
    KXobjectflagdisabled = 0x1000,
    KXobjectflagtraversal = 0x2000,
    KXobjectflagsdefault = 0x960,
};

// Run-time state bits that the base uses.
enum : uint32_t {
    KXobjectstatemessagesoff = 0x1,
    KXobjectstateselected = 0x8,
    KXobjectstatefocused = 0x10,
    KXobjectstatemenupress = 0x20,
    KXobjectstatemenuup = 0x80000000u,
};

// Bits of changeFlags.
enum : uint8_t {
    KXobjectchangetracked = 0x01,
    KXobjectchanged = 0x02,
    KXobjectchangeidhashed = 0x80,
};

// Bits of roleFlags and fontFlags the base reads.
enum : uint8_t {
    KXobjectroleparentscript = 0x02,
    KXobjectfontownmask = 0x07,
    KXobjectfontownfont = 0x01,
    KXobjectfontownstyle = 0x02,
    KXobjectfontownsize = 0x04,
    KXobjectfontunicodemark = 0x40,
    KXobjectfontunicode = 0x80,
};

// Property ids of the name and id forms.
enum : uint32_t {
    KXpropertyname = 214,
    KXpropertyshortname = 215,
    KXpropertyabbrevname = 216,
    KXpropertylongname = 217,
    KXpropertyid = 218,
    KXpropertyshortid = 219,
    KXpropertyabbrevid = 220,
    KXpropertylongid = 221,
    KXpropertycustompropertyset = 359,
};

// Execution errors of changing ids.
enum : uint16_t {
    KXerrorobjectidtaken = 257,
    KXerrorobjectideditinggroup = 710,
};

// A fill pattern the object sets itself: its image id and, while the object
// is open, the shared pattern acquired from the pattern cache (or none).
struct KXObjectPattern {
    uint32_t id;
    KXPattern *entry;
};
// The opaque flag and the hilited state bit the colour lookup reads (the
// controls, cards and groups that have them name them alike).
enum : uint32_t {
    KXobjectflagopaque = 0x40,
    KXobjectstatehilited = 0x40,
};

class KXObject : public KXListNode {
public:
    KXObject();
    // Copies what a clone shares with its source; see the definition.
    KXObject(const KXObject &source);
    ~KXObject() override;
    KXObject &operator=(const KXObject &) = delete;

    // ---- virtual operations, in their fixed order
    virtual uint32_t GetType() const;
    virtual const char *GetTypeName() const;
    // Calls the visitor for this object; answers false when the walk stops.
    virtual bool Visit(uint32_t mode, uint32_t part, KXObjectVisitor *visitor);
    // Record readers and writers answer a stream status (KX_STREAM_DONE,
    // KX_STREAM_ERROR or KX_STREAM_SHORT).
    virtual int Save(KXStream *stream, uint32_t part, bool extended);
    virtual int SaveExtended(KXObjectOutputStream &stream, uint32_t part);
    // The version is the file's version text ("2.4", "2.7", "5.5" ...).
    virtual int Load(KXStream *stream, const char *version);
    virtual int LoadExtended(KXObjectInputStream &stream, const char *version, uint32_t length);
    virtual void Open();
    virtual void Close();
    virtual void KeyFocusIn();
    // Whether the object can take the keyboard focus; cards and groups move
    // it on among their controls (from the first with fromStart).
    virtual bool FocusNext(bool fromStart = false);
    virtual bool FocusPrevious(bool fromStart = false);
    virtual void KeyFocusOut();
    virtual bool KeyDown(const char *text, uint32_t key);
    virtual bool KeyUp(const char *text, uint32_t key);
    virtual bool MouseMove(int16_t x, int16_t y);
    virtual void SetMouseFocus(KXObject *control);
    virtual void MouseLeave();
    virtual void StartDrag();
    virtual bool MouseDown(uint16_t button);
    virtual bool MouseUp(uint16_t button);
    virtual bool DoubleDown(uint16_t button);
    virtual bool DoubleUp(uint16_t button);
    virtual void HandleTimer(KXName *message, KXParameter *parameters);
    virtual uint16_t GetOutset();
    virtual void SetRect(const KXRectangle &rectangle);
    // Property access: 1 done, 0 failed (an execution error was added).
    virtual int GetProp(uint32_t part, uint32_t property, KXWorkValue &value, bool effective);
    virtual int GetArrayProp(uint32_t part, uint32_t property, KXWorkValue &value, KXName *key,
                             bool effective);
    virtual int SetProp(uint32_t part, uint32_t property, KXWorkValue &value);
    virtual int SetArrayProp(uint32_t part, uint32_t property, KXWorkValue &value, KXName *key);
    virtual void Select();
    virtual void Deselect();
    virtual bool Delete();
    virtual void Paste();
    virtual void Undo(KXUndoRecord *record);
    virtual void FreeUndo(KXUndoRecord *record);
    virtual KXStack *GetStack();
    // One station of the message path: a status of message sending.
    virtual int HandleMessage(uint8_t kind, KXName *message, KXParameter *parameters,
                              KXObject *passing);
    virtual void CloseMenu(bool pick, bool second);
    virtual void Relayout();
    virtual bool GetShape(KXShape &shape);
    virtual void ReleaseShape(KXShape &shape);
    // Whether the two objects meet on screen: their rectangles for a
    // threshold of 0, their pixels of at least that opacity (1 to 255)
    // otherwise; never for 256 or more (objects/obj_objectintersect.cpp).
    bool Intersects(KXObject *other, uint32_t threshold);
    // Makes the font again after text attributes along the owners changed:
    // true when it changed; containers pass it on to what they hold.
    virtual bool RecomputeFonts(KXFont *parentFont);
    virtual void GetOuterRect(KXRectangle &out, bool withOutset);
    virtual void RelayerControl(KXObject *control, KXObject *before);
    virtual void RemoveControl(KXObject *control);
    virtual void InsertControl(KXObject *control, KXObject *before);
    virtual bool ResolveParentScript();
    virtual void ScheduleDelete(bool asPartOfOwner);
    virtual bool ImageChanged(KXObject *image, bool beingDeleted);

    // ---- the common object record (objects/obj_record.cpp)
    // An empty record header, then the base extension record.
    int SaveNoExtension(KXObjectOutputStream &stream, uint32_t part);
    // Skips one record, then reads the base extension record from the rest.
    int LoadNoExtension(KXObjectInputStream &stream, const char *version, uint32_t length);
    // A class record header with the flags and no body, then the base
    // extension record.
    int SaveClassHeader(KXObjectOutputStream &stream, uint32_t part, uint32_t classFlags);
    // Reads a class record's flags and skips its body, then the base
    // extension record from the rest; *classFlags is 0 when there is none.
    int LoadClassHeader(KXObjectInputStream &stream, const char *version, uint32_t length,
                        uint32_t *classFlags);
    // The layer mode a control's record keeps (0, none, for other objects)
    // and whether it carries bitmap effects.
    virtual uint8_t GetRecordLayerMode() const { return 0; }
    virtual void SetRecordLayerMode(uint8_t) {}
    virtual bool HasRecordEffects() const { return false; }
    // The slot of the object's bitmap effects record; null for objects that
    // carry none.
    virtual KXBitmapEffects **GetRecordEffects() { return nullptr; }
    // Own text attributes as the record carries them (objects/obj_record.cpp).
    bool HasFontAttrs();
    // The effective font name (not retained; null when no object sets
    // one), size and style: the owners' where the object sets none.
    void GetFontAttrs(KXName **font, uint16_t *size, uint16_t *style);
    // All three at once; an empty name or a zero value clears that one.
    bool SetTextAttrsAll(const char *font, uint16_t size, uint16_t style);
    // Takes the attributes fontFlags marks as own from a font-table entry.
    bool SetFontFromIndex(uint16_t index);
    // The index of the effective attributes in the font table, added when
    // missing; false when the table cannot hold it.
    bool GetFontIndex(uint16_t *index);

    // ---- colours, patterns and text attributes (objects/obj_colors.cpp)
    // Slots 0-7; a slot's entry lies at the count of set slots below it.
    bool FindColor(uint16_t slot, uint16_t *position) const;
    bool FindPattern(uint16_t slot, uint16_t *position) const;
    // Makes room for the slot's entry (a zeroed colour, a pattern of id 0)
    // and sets its mask bit; false when memory runs out.
    bool InsertColor(uint16_t slot, uint16_t *position);
    bool InsertPattern(uint16_t slot, uint16_t *position);
    void RemoveColor(uint16_t slot, uint16_t position);
    void RemovePattern(uint16_t slot, uint16_t position);
    // Colour or pattern text for a slot (empty removes it); a colour
    // replaces the slot's pattern and the reverse. False after execution
    // error 343, 344 or 359 with the text.
    bool SetColorProp(uint16_t slot, const KXStringRef &text);
    bool SetColorsProp(const KXStringRef &text);
    bool SetPatternProp(uint16_t slot, const KXStringRef &text);
    bool SetPatternsProp(const KXStringRef &text);
    // The pixel of the colour in effect: the object's, its owners' up to
    // the home object, else the display's default for the slot.
    uint32_t GetColorPixel(uint16_t slot);
    // Single effective text attributes; the height is the own text height,
    // else four thirds of the size.
    const char *GetTextFontText();
    uint16_t GetTextSize();
    uint16_t GetTextStyle();
    uint16_t GetTextHeight();
    // Sets (or with an empty name or zero value clears) each attribute of
    // the mask: 1 font, 2 style, 4 size. False when memory runs out.
    bool SetTextAttrs(uint8_t mask, const char *font, uint16_t style, uint16_t size);
    // The colour (true) or pattern (false) in effect for a slot on the
    // context: the object's own, its owners', else the engine default.
    // `first` picks the light forms of the bevel defaults; `area` lets an
    // opaque object answer white for its background. The pattern is not
    // retained for the caller; its origin is where its tiles start.
    bool GetEffectiveColor(uint16_t slot, bool first, bool area, KXColor *color, KXPattern **pattern,
                           int16_t *originX, int16_t *originY, KXDrawContext *context, KXObject *asking);
    // Makes the slot in effect the context's foreground or fill pattern;
    // reversed swaps back with hilite and top with bottom.
    void SetForeground(KXDrawContext *context, uint16_t slot, bool reversed, bool area);
    // Acquires the patterns of the set slots from the pattern cache, and
    // gives them back (on opening and closing the object).
    void AcquirePatterns();
    void ReleasePatterns();
    // Shadow strips in the shadow colour inside the rectangle: right and
    // bottom for a positive offset, left and top for a negative one.
    void DrawShadow(KXDrawContext *context, const KXRectangle &rect, int16_t offset);
    // A bevel of type 0-3 (2 and 3 pressed) of the width inside the
    // rectangle, drawn as the look and feel asks.
    void Draw3DBorder(KXDrawContext *context, const KXRectangle &rect, uint16_t type, uint16_t width);
    // The rectangle stroked inside its edges in the border colour.
    void DrawBorder(KXDrawContext *context, const KXRectangle &rect, uint16_t width);
    // After the look and feel changes: the look colours taken again from
    // the display's default colours and resolved (objects/obj_colors.cpp).
    static void RefreshColors();

    // ---- the object's font (objects/obj_objectfont.cpp)
    // Opens the font (nothing for images): the object's own when it sets
    // text attributes or is a stack laid out for printing, else its
    // owner's shared; an owner without a font lends one for the while.
    void OpenFont();
    void ReleaseFont();
    // The text's box in the object's font as 0, minus the ascent, the
    // width, ascent plus descent; a closed object opens its font for it.
    // With unicode the text is UTF-16, else native.
    KXRectangle MeasureText(const KXStringRef &text, bool unicode = false);

    // ---- generic properties (objects/obj_properties.cpp)
    // The rectangle properties; false after the property's error.
    bool GetRectProp(uint32_t property, KXWorkValue &value, bool effective);
    bool SetRectProp(uint32_t property, KXWorkValue &value, bool effective);
    bool SetVisible(uint32_t property, KXWorkValue &value);
    bool SetShowFocusBorder(KXWorkValue &value);
    // Replaces the script and compiles it; false with error 360 while one
    // of the object's handlers runs.
    bool SetScript(const KXStringRef &text);
    // Makes the button or stack the text names the object's behavior
    // (empty text removes it); false after error 673 (no such button or
    // stack) or 678 (the object would be on its own chain).
    bool SetBehavior(KXWorkValue &value);
    // The "properties" property (objects/obj_propertylist.cpp): an array of
    // the values of every property listed for the object's type. False,
    // and the value empty, when the array or one of its elements cannot be
    // made (memory ran out).
    bool GetProperties(uint32_t part, KXWorkValue &value);

    // ---- message sending (objects/obj_message.cpp)
    // Sends a command message along the whole path: locks, front scripts,
    // the object, its behaviors and its owners. setDefault: the object's
    // stack is the default stack and the object the target meanwhile;
    // quiet: no error report and the result left alone; force: sent even
    // to a disabled object under the browse tool.
    int SendMessage(KXName *message, KXParameter *parameters, bool setDefault, bool quiet, bool force);
    // SendMessage with set default, reporting, not forced, of texts, names
    // passed as their text, or integers passed as numbers.
    int SendMessageText1(KXName *message, const KXStringRef &a);
    int SendMessageText2(KXName *message, const KXStringRef &a, const KXStringRef &b);
    int SendMessageText3(KXName *message, const KXStringRef &a, const KXStringRef &b, const KXStringRef &c);
    int SendMessageText4(KXName *message, const KXStringRef &a, const KXStringRef &b, const KXStringRef &c,
                         const KXStringRef &d);
    int SendMessageName1(KXName *message, const KXName *a);
    int SendMessageName2(KXName *message, const KXName *a, const KXName *b);
    int SendMessageInt1(KXName *message, int32_t a);
    int SendMessageInt2(KXName *message, int32_t a, int32_t b);
    int SendMessageInt3(KXName *message, int32_t a, int32_t b, int32_t c);
    int SendMessageInt4(KXName *message, int32_t a, int32_t b, int32_t c, int32_t d);
    // Sends only when the object or a behavior of it answers the message
    // that the scriptFlags bit stands for: 1 when none does.
    int SendIfHandled(uint8_t bit, KXName *message);
    // Front scripts and the object's own path, no lock tested and nothing
    // reported (the plug-in interface).
    int SendMessageDirect(uint8_t kind, KXName *message, KXParameter *parameters);
    // The object's own handlers and behaviors, without owners.
    int HandleOwnMessage(uint8_t kind, KXName *message, KXParameter *parameters);
    // A call made by this object's own script, sent along the path from
    // this object: as HandleMessage(kind, message, parameters, this), but
    // the handler of the own script that answers it is looked up once and
    // kept in the route while nothing that decides it changes.
    int HandleCall(uint8_t kind, KXName *message, KXParameter *parameters, struct KXCallRoute *route);
    // Calls that bind their own frame: the handler the route names while
    // it holds and the object takes routed calls (else null); running a
    // handler of the own script on the bound frame (taken over); and the
    // rest of the path after the own handler answered status (parameters:
    // the values as sent).
    inline KXHandler *GetRoutedHandler(const struct KXCallRoute &route);
    int ExecuteHandlerOnFrame(KXHandler *handler, struct KXCallFrame &frame);
    int HandleCallAfterOwn(uint8_t kind, KXName *message, KXParameter *parameters, int status);
    // Whether no behavior, dynamic path or closed card decides the route;
    // card tells whether the object is a card (its route learnt it once).
    inline bool TakesRoutedCalls(bool card);
    // The handler of that kind and name along the behavior chain.
    int HandleParentScriptMessage(uint8_t kind, KXName *message, KXParameter *parameters);
    // Runs one handler of this object's script with the object as me.
    int ExecuteHandler(KXHandler *handler, KXParameter *parameters);
    // Runs a handler of a behavior's script with this object as me and the
    // use's copies of the behavior's script locals.
    int ExecuteParentScriptHandler(KXHandler *handler, KXParameter *parameters, KXParentScriptUse *use);
    // Whether the object or its behavior chain answers the message.
    bool HasHandlerFor(KXName *message);
    // Queues "errorDialog" for the failure just reported by a handler.
    void ReportScriptError();
    // Sends "messageHandled" or "messageNotHandled" about a handler run.
    void ReportMessageHandled(uint8_t kind, const KXName *message, bool handled);
    // Runs script text in the object's context; true when it ran to its
    // end. Errors are cleared, never reported.
    bool ExecuteScriptText(const KXStringRef &text);
    // Evaluates an expression in the object's context into w.
    bool EvalText(const KXStringRef &expression, KXWorkValue &w);
    // Asks for the script to be edited: "editScript" with the long id (and
    // the position when not empty) to the current card of the object's
    // stack.
    void EditScript(const KXStringRef &position);
    // The image of that id or name as seen from the object: the stacks of
    // the behaviors of the object and its owners (up to its stack) first,
    // then the object's own stack. Null when there is none.
    KXObject *ResolveImage(uint32_t imageId, const char *name);
    KXObject *ResolveImageById(uint32_t imageId) { return ResolveImage(imageId, nullptr); }
    KXObject *ResolveImageByName(const char *name) { return ResolveImage(0, name); }
    // Compiles the script when needed; false when it does not compile.
    bool ParseScript(bool report, bool force);
    // The handler of that kind and name (compiled on demand), or null.
    KXHandler *FindHandler(uint8_t kind, const KXName *message);
    bool HasHandler(uint8_t kind, const KXName *message);

    // ---- custom property sets (objects/obj_propset.cpp)
    // The current set's name; the empty name without sets.
    const KXName *GetCustomPropertySet() const;
    // With currentAllowed and the empty name the current set, else the set
    // of that name (the empty name: the default set). Find answers whether
    // it exists; Ensure creates what is missing and fails only when memory
    // runs out.
    bool FindCustomPropertySet(const KXName *setName, bool currentAllowed, KXVariableValue **value);
    bool EnsureCustomPropertySet(const KXName *setName, bool currentAllowed, KXVariableValue **value);
    bool SetCurrentCustomPropertySet(const KXName *setName);
    // The names of the sets other than the default set, one per line.
    bool ListCustomPropertySets(KXWorkValue &value);
    bool SetCustomPropertySets(KXWorkValue &value);
    void FreeCustomPropertySets();
    // getprop and setprop handlers first, then the set itself: a status of
    // message sending (1 done, 0 error).
    int SendGetProp(KXWorkValue &value, const KXName *setName, const KXName *key);
    int SendSetProp(KXWorkValue &value, const KXName *setName, const KXName *key);
    int GetCustomProperty(KXWorkValue &value, const KXName *setName, const KXName *key);
    int SetCustomProperty(KXWorkValue &value, const KXName *setName, const KXName *key);
    // Stored forms; every one answers a stream status (KX_STREAM_*).
    int SaveDefaultCustomProperties(KXStream *stream);
    int SaveCustomPropertySets(KXStream *stream);
    int LoadDefaultCustomProperties(KXStream *stream);
    int LoadCustomPropertySets(KXStream *stream);
    // The size of the nested-array record; whether there is one to write.
    uint64_t MeasureCustomProperties() const;
    bool HasNestedCustomArrays() const;
    int SaveNestedCustomProperties(KXObjectOutputStream &stream) const;
    int LoadNestedCustomProperties(KXObjectInputStream &stream);

    // ---- names
    bool HasName(const KXName *other) const;
    void SetNameInterned(KXName *newName);
    bool SetName(const char *text);
    bool SetNameText(const KXStringRef &text);
    const KXName *GetName() const { return name; }

    // ---- flags: each answers the bits now set of those asked about
    uint32_t SetFlag(uint32_t bits, bool on);
    uint32_t SetState(uint32_t bits, bool on);
    uint8_t SetExtraFlag(uint8_t bits, bool on);
    void SetMessagesEnabled(bool enabled);
    bool GetFlag(uint32_t bits) const { return (flags & bits) != 0; }
    bool GetState(uint32_t bits) const { return (state & bits) != 0; }

    KXRectangle *GetRect() { return &rect; }
    KXCard *GetCard(uint32_t cardId);
    void *GetStackWindow();
    KXObject *GetParentScript();
    bool IsVisible();
    // Whether the pointer tool may select the object: with onlySelf by its
    // own cantSelect, else by no cantSelect on it or an owner below the
    // stack.
    bool IsSelectable(bool onlySelf);
    bool ResizeParent();
    void MarkChanged(uint32_t property);
    void AlignRect(const KXRectangle &r, uint32_t horizontal, uint32_t vertical);
    // The name and id properties; false for any other property.
    bool GetNameProperty(uint32_t property, KXWorkValue &value, uint32_t part);
    int SetPropText(uint32_t property, const char *text);
    // Gives the object a new id within its stack.
    bool SetId(uint32_t newId);
    // The object's weak handle with one more reference; null when it
    // cannot be made.
    KXObjectHandle *GetHandle();

    // ---- fields, in their fixed order
    uint32_t id;
    KXObject *owner;
    KXName *name;
    uint32_t flags;
    KXRectangle rect;
    KXColor *colors;
    char **colorNames;
    KXObjectPattern *patterns;
    char *script;
    KXHandlerList *handlers;
    KXCustomPropertySet *propertySets;
    uint32_t state;
    uint16_t textHeight;
    uint16_t colorMask;
    uint16_t colorCount;
    uint16_t patternCount;
    uint16_t altId;
    uint8_t scriptFlags;
    uint8_t handlerDepth;
    uint8_t borderWidth;
    int8_t shadowOffset;
    uint8_t ink;
    uint8_t extraFlags;
    uint8_t blendLevel;
    uint8_t fontFlags;
    uint8_t changeFlags;
    uint8_t roleFlags;
    char *toolTip;
    KXParentScriptUse *parentScript;
    KXObjectHandle *handle;
    uint32_t openCount;
    KXFont *font;
    KXTextAttrs *textAttrs;
    KXDeletionPool *deletionPool;

private:
    // The type word of the name forms: the type name, "bkgnd" for a group
    // owned by a stack in the long forms.
    const char *GetTypeWord(bool longForm);
    // Clears references to this object held in lists and globals.
    void DetachFromRuntime();
    void LeaveIdHash();
    void ReleaseOwnData();
};

// Set by MarkChanged: some object of an open stack changed.
extern uint8_t KXobjectschanged;
// When set, compiled scripts are freed as their objects close.
extern uint8_t KXfreescriptsonclose;
// When set, invisible objects count as visible for the keyboard focus.
extern uint8_t KXshowinvisibles;

// The L-shaped strip of the thickness along the rectangle's top and left
// edges (and, negative, its bottom and right edges), as six points.
void KXShadowPolygon(uint16_t thickness, const KXRectangle &rect, KXPoint points[6]);
void KXShadowPolygonNegative(uint16_t thickness, const KXRectangle &rect, KXPoint points[6]);

// Kept inline: every call of the own script asks it.
inline bool KXObject::TakesRoutedCalls(bool card)
{
    // The route holds while no behavior, dynamic path or handler change
    // can decide otherwise; a closed card purges its references at every
    // message, so it takes the whole path.
    return parentScript == nullptr && KXpathobject == nullptr && owner != nullptr && (openCount != 0 || !card);
}

#endif
