// The button control: push buttons in their styles, check boxes, radio
// buttons and menu buttons. This file holds its data model, construction,
// copying, destruction and its stack-file record; a button keeps its hilite
// per card in a ring of small records, the shown card's record in front.
#ifndef KX_CONTROLS_BUTTON_H
#define KX_CONTROLS_BUTTON_H

#include "objects/obj_control.h"
#include "objects/obj_stack.h"

#include <cstdint>
#include <string>
#include <vector>

class KXCardContent;
class KXField;
class KXStack;

// Menu modes (`KXMenuMode`): a menu's stack opens in the window mode of
// the same number.
enum KXMenuMode : uint8_t {
    KXmenumodenone = 0,
    KXmenumodetabbed = 1,
    KXmenumodepulldown = KXstackmodepulldown,
    KXmenumodepopup = KXstackmodepopup,
    KXmenumodeoption = KXstackmodeoption,
    KXmenumodecascade = KXstackmodecascade,
    KXmenumodecombobox = KXstackmodecombobox,
};

// Style numbers (`KXButtonStyle`), bits 0-2 of the flags word.
enum KXButtonStyle : uint8_t {
    KXbuttonstylestandard = 0,
    KXbuttonstyleroundrect = 1,
    KXbuttonstylecheckbox = 3,
    KXbuttonstyleradio = 4,
    KXbuttonstylemenu = 5,
    KXbuttonstyleoval = 6,
    KXbuttonstylerectangle = 7,
};

// Button bits of the object flags word.
enum : uint32_t {
    KXbuttonflagstylemask = 0x7,
    KXbuttonflagshowborder = 0x20,
    KXbuttonflagopaque = 0x40,
    KXbuttonflagshadow = 0x80,
    KXbuttonflagthreed = 0x100,
    KXbuttonflagstyleset = 0x200,
    KXbuttonflagtraversal = 0x2000,
    KXbuttonflagautoarm = 0x4000,
    KXbuttonflagautohilite = 0x8000,
    KXbuttonflagsharedhilite = 0x10000,
    KXbuttonflagshowicon = 0x20000,
    KXbuttonflagshowname = 0x40000,
    KXbuttonflagdefault = 0x80000,
    KXbuttonflagshowhilite = 0x100000,
    KXbuttonflaglabel = 0x200000,
    KXbuttonflagdefaultmargins = 0x400000,
    KXbuttonflagmenutext = 0x800000,
    KXbuttonflaglabelwidth = 0x1000000,
    KXbuttonflagiconrecord = 0x2000000,
    KXbuttonflagmenulines = 0x4000000,
    KXbuttonflagarmfill = 0x10000000,
    KXbuttonflagarmborder = 0x20000000,
    KXbuttonflaghilitefill = 0x40000000,
    KXbuttonflaghiliteborder = 0x80000000u,
};

// Button bits of the object state word.
enum : uint32_t {
    KXbuttonstatepressed = 0x20,
    KXbuttonstatehilited = 0x40,
    KXbuttonstatearmed = 0x2000,
    KXbuttonstatemenuopen = 0x4000,
    KXbuttonstatedrawndefault = 0x10000,
    KXbuttonstatemixed = 0x100000,
    KXbuttonstatevisited = 0x400000,
};

// Hilite values of a per-card record.
enum : uint8_t { KXhilitefalse = 0, KXhilitetrue = 1, KXhilitemixed = 2 };

// The icon record: the image opened for drawing and the six icon ids.
struct KXButtonIcons {
    KXObject *current;
    uint32_t armed;
    uint32_t disabled;
    uint32_t hilited;
    uint32_t icon;
    uint32_t visited;
    uint32_t hover;
};

// A line of the menu text: where it starts and its length in bytes.
struct KXMenuItemText {
    const char *bytes;
    uint32_t length;
};

class KXButton : public KXControl {
public:
    KXButton();
    KXButton(const KXButton &source);
    ~KXButton() override;

    uint32_t GetType() const override { return KXobjecttypebutton; }
    const char *GetTypeName() const override { return "button"; }
    int Save(KXStream *stream, uint32_t part, bool extended) override;
    int SaveExtended(KXObjectOutputStream &stream, uint32_t part) override;
    int Load(KXStream *stream, const char *version) override;
    int LoadExtended(KXObjectInputStream &stream, const char *version, uint32_t length) override;
    KXControl *Clone(bool attach, uint32_t mode, bool hidden) override;
    bool Visit(uint32_t mode, uint32_t part, KXObjectVisitor *visitor) override;

    // The hilite record of a card (card 0 with sharedHilite), made and
    // appended when missing and create is set; else null.
    KXCardContent *GetCardContent(uint32_t cardId, bool create);
    // The hilite stored for a card (the shared record with sharedHilite),
    // moving its record to the front; false when none is stored.
    bool FindHilite(uint32_t cardId, uint8_t *hilite);
    // Stores a hilite for a card; false when memory runs out.
    bool StoreHilite(uint32_t cardId, uint8_t hilite);
    // Stores a hilite for a card (for a group's radio behaviour) and,
    // when that card is the one shown, shows it: the hilited and mixed
    // bits, the icon and a redraw.
    bool SetHilite(uint32_t cardId, uint8_t hilite);
    // Hands out the record of a card: a copy when asked or for card 0,
    // else the record itself, removed; a new empty record when there is
    // none. Null only when memory runs out.
    KXCardContent *TakeCardContent(uint32_t cardId, bool copy) override;
    // Replaces the card's record by the first record of the list (taken
    // from it); nothing when the list is empty.
    void PutCardContent(KXCardContent **records, uint32_t cardId) override;
    // Deletes the records of cards that no longer show the button (all
    // but the shared record with sharedHilite).
    void PruneCardContent() override;
    // Keeps only the first record, for the current card (card 0 with
    // sharedHilite).
    void CollapseCardContent() override;
    // A bare icon button has the shape of its icon; every other button must
    // be drawn to be known (controls/ctl_buttonshape.cpp).
    bool GetShape(KXShape &shape) override;
    void ReleaseShape(KXShape &shape) override;
    // Whether only the icon shows: no name, border, fill, shadow, entry
    // field, nor a hilite, arm or focus border in effect.
    bool IsBareIcon() const;
    // Gives the record of card 0 the card's id (a record saved for one
    // card, pasted or loaded into one); nothing with sharedHilite.
    void BindCardContent(uint32_t cardId);
    // Moves the record of a card to the card's new id.
    void RenameCardContent(uint32_t oldId, uint32_t newId);
    // With an acceleratorKey, the button's entry in the accelerator table
    // for the stack.
    void AddAccelerators(KXStack *stack) override;
    void RemoveAccelerators(KXStack *stack) override;
    // Acts as if the button were chosen from the keyboard (a shortcut, a
    // mnemonic or the default button): an enabled button with autoHilite
    // takes the hilite a click leaves, then gets "mouseUp" with 1
    // (controls/ctl_buttonactivate.cpp).
    void Activate(uint16_t key);
    // The character of the shown text the mnemonic marks, registered with
    // the button's stack (and with the open-stack list when the button
    // carries a menu) while the button is open and enabled; refreshing
    // takes the old entries out first.
    void RegisterMnemonic();
    void UnregisterMnemonic();
    void RefreshMnemonic();
    // The icon record, made zeroed when missing; null when memory runs out.
    KXButtonIcons *EnsureIcons();
    // Frees the icon record when every id is 0.
    void DropIconsIfEmpty();
    bool TextsAreUnicode() const { return (fontFlags & KXobjectfontunicodemark) != 0; }
    // Replaces a text buffer with a copy of the bytes (none when empty).
    static bool SetText(char **text, uint16_t *length, const char *bytes, uint32_t n);

    // The menu text (one item a line) as scripts read and set it
    // (controls/ctl_buttontext.cpp).
    int GetProp(uint32_t part, uint32_t property, KXWorkValue &value, bool effective) override;
    int SetProp(uint32_t part, uint32_t property, KXWorkValue &value) override;
    // The shortcut properties accelKey, accelMods and mnemonic
    // (controls/ctl_buttonkeys.cpp): false for any other property, else
    // the status of the get or set in *status.
    bool GetKeyProp(uint32_t property, KXWorkValue &value, int *status);
    bool SetKeyProp(uint32_t property, KXWorkValue &value, int *status);
    // The menu text as UTF-16 units, whichever form it is kept in, and its
    // replacement; false when memory runs out or it is too long.
    void GetMenuUnits(std::u16string &units) const;
    bool SetMenuUnits(const std::u16string &units);
    // label and unicodeLabel (controls/ctl_buttontext.cpp): false for any
    // other property, else the status of the get or set in *status.
    bool GetLabelProp(uint32_t property, KXWorkValue &value, bool effective, int *status);
    bool SetLabelProp(uint32_t property, KXWorkValue &value, int *status);
    // accelText, and unicodeAcceleratorText to read
    // (controls/ctl_buttontext.cpp): false for any other property, else
    // the status of the get or set in *status.
    bool GetAccelTextProp(uint32_t property, KXWorkValue &value, int *status);
    bool SetAccelTextProp(uint32_t property, KXWorkValue &value, int *status);
    // The text the button shows: its label in the texts' form (*utf16),
    // else its name, native.
    void GetLabelText(std::string &text, bool *utf16) const;
    // The size the button's content needs: its shown text (or its tabs)
    // with the margins, a check box's mark, an option menu's arrow; 0 while
    // it is closed (controls/ctl_buttontext.cpp).
    int32_t GetFormattedWidth();
    int32_t GetFormattedHeight();
    // Turns the label, the menu text and the acceleratorText to UTF-16
    // (on) or to native text; all three or none change. False when one
    // would grow too long or memory runs out.
    bool SetTextsUnicode(bool on);
    // Makes UTF-16 texts native when each of the three has a native form
    // that converts back to the same units.
    void TryNativeTexts();
    // style, autoHilite, hilited and family (controls/ctl_buttonstyle.cpp): false
    // for any other property, else the status in *status. A hilite set for
    // a card shows at once when that card is on screen.
    bool GetStyleProp(uint32_t part, uint32_t property, KXWorkValue &value, int *status);
    bool SetStyleProp(uint32_t part, uint32_t property, KXWorkValue &value, int *status);
    void SetHiliteOn(uint32_t cardId, uint8_t hilite);
    // The flag and state properties (autoArm, the arm and hilite borders
    // and fills, showIcon, showName, showHilite, sharedHilite, armed,
    // default, visited), labelWidth and iconGravity
    // (controls/ctl_buttonstyle.cpp): false for any other property, else
    // the status in *status.
    bool GetFlagProp(uint32_t property, KXWorkValue &value, int *status);
    bool SetFlagProp(uint32_t property, KXWorkValue &value, int *status);
    // The six icon ids (controls/ctl_buttonstyle.cpp): false for any other
    // property, else the status in *status.
    bool GetIconProp(uint32_t property, KXWorkValue &value, int *status);
    bool SetIconProp(uint32_t property, KXWorkValue &value, int *status);

    // ---- the pointer (controls/ctl_buttonmouse.cpp): the press, the hilite
    // following the pointer while held, and the release inside ("mouseUp")
    // or outside ("mouseRelease").
    bool MouseMove(int16_t x, int16_t y) override;
    void MouseLeave() override;
    bool MouseDown(uint16_t button) override;
    bool MouseUp(uint16_t button) override;
    // Stores the hilite for the current card and shows it.
    // Takes the arming from the other armed items of the card (a menu's
    // item armed by the keys) when this one arms under the pointer.
    void DisarmOthers();
    void SetCardHilite(bool on);
    // Unhilites the other buttons of the button's family on the current
    // card that have the same owner (a background's family is its own).
    void UnhiliteFamily();

    // ---- menus (controls/ctl_buttonmenu.cpp): the menu stack built from
    // the menu text or found by menuName, opened by a press or a key,
    // tracked while open, picked from ("menuPick") and closed.
    // Whether the button has a menu stack (tabbed: its items) afterwards.
    bool BuildMenu(bool flag = false);
    void OpenMenu(bool takePointer);
    void CloseMenu(bool deactivate, bool close) override;
    // Frees a closed menu: a named stack is let go, a built one deleted
    // (only with menu text or force).
    int FreeMenu(bool force);
    // A stack going away: a menu borrowed from it (menuName) closes and is
    // let go, to be found by name again when next asked for.
    void DropReference(void *object) override;
    void SendMenuPick(const std::string &text);
    bool SetMenuHistory(uint16_t n);
    // Stores n; answers whether the button tracks changes.
    bool SetMenuItemNumber(uint16_t n);
    void GetCurrentMenuItem(uint32_t *start, uint32_t *end);
    bool UpdateLabelFromMenu();
    // Sets the pick-by-name bit on every item of the menu stack and its
    // submenus.
    static void SetPickByName(KXStack *menu, bool on);
    bool KeyDown(const char *text, uint32_t key) override;
    // ---- the keyboard focus (controls/ctl_buttonfocus.cpp)
    // Taking the focus arms the button; a standard push button on a card
    // with a default button is drawn as the default while it has the
    // focus, and the card's own default again when it loses it.
    void KeyFocusIn() override;
    void KeyFocusOut() override;
    // The ring of a button drawn as the default: 4 pixels outside its
    // rectangle (1 in the Windows 95 look), and the focus border of the
    // Motif look beyond it.
    uint16_t GetOutset() override;
    // Shows or stops showing the button as the card's default.
    void SetDefaultState(bool on);
    // A shortcut or mnemonic of a button with a menu.
    bool ActivateMenu(uint16_t key);
    bool IsMenuOpen() const { return (state & KXbuttonstatemenuopen) != 0; }
    // The menu properties (menuHistory, menuLines, menuMode, menuName,
    // menuMouseButton): false for any other property, else the status of
    // the get or set in *status.
    bool GetMenuProp(uint32_t property, KXWorkValue &value, int *status);
    bool SetMenuProp(uint32_t property, KXWorkValue &value, int *status);
    // The menu text's lines as the menu items array; false when memory
    // runs out.
    bool SplitMenuItems();
    void FreeMenuItems();
    // After the menu text changed: the menu is let go and built again,
    // menuHistory is 1 and the label follows.
    void MenuTextChanged();
    // The text a pick gives for this item: its name with pick-by-name, else
    // its label.
    std::string GetPickText() const;
    // ---- drawing (controls/ctl_buttondraw.cpp): the face, frame, label,
    // icon and mark of every style in the current look, over the dirty
    // area (card coordinates).
    void Draw(KXDrawContext *context, const KXRectangle &dirty, bool isolated, bool sprite) override;
    // One line of the label at (x, y) with its accelerator text, underline,
    // strikeout and mnemonic underline; the line is `length` bytes.
    void DrawLabelLine(KXDrawContext *context, int32_t x, int32_t y, int32_t width, const KXRectangle &body,
                       const char *line, uint32_t length, uint32_t offset, bool utf16, uint16_t textStyle);
    // After a change of the hilite, arm or focus state: the button is drawn
    // again.
    void RedrawForState();
    // ---- decorations (controls/ctl_buttondecor.cpp): the parts of a
    // button that vary by style and menu mode.
    void DrawCheckBox(KXDrawContext *context, const KXRectangle &body, bool selectedLook);
    void DrawRadioButton(KXDrawContext *context, const KXRectangle &body, bool selectedLook);
    // The option menu's frame and indicator; *labelArea is where the label
    // is clipped and placed.
    void DrawOptionFrame(KXDrawContext *context, const KXRectangle &body, KXRectangle *labelArea);
    void DrawPulldownFrame(KXDrawContext *context, const KXRectangle &body);
    void DrawCascadeArrow(KXDrawContext *context, const KXRectangle &body);
    void DrawTabs(KXDrawContext *context, const KXRectangle &body);
    void DrawComboFrame(KXDrawContext *context, const KXRectangle &body);
    void DrawPushFace(KXDrawContext *context, const KXRectangle &body);
    // Widget `type` of the desktop theme over the rectangle, with more
    // state bits; false when no theme draws it.
    bool DrawThemed(KXDrawContext *context, uint32_t type, uint32_t extraState, const KXRectangle &where);
    // The button as the theme's widget of the type the caller set: its
    // state bits from its disabled, pressed, hilited, hover and focus
    // states.
    void GetThemeWidgetInfo(KXWidgetInfo &info) override;
    void DrawRoundOutline(KXDrawContext *context, const KXRectangle &r);
    void DrawRoundDefaultRing(KXDrawContext *context, const KXRectangle &r);
    void DrawStepperArrows(KXDrawContext *context, const KXRectangle &r);
    // Whether the button is an item of its stack's menu bar: a pulldown
    // menu in the group that is the stack's menu bar.
    bool IsMenubarItem();

    // ---- the entry of a combo box (controls/ctl_buttoncombo.cpp)
    // Whether the button is a combo box: style menu, menuMode combobox.
    bool IsComboBox() const;
    // Makes, opens and places the entry field of an open combo box that
    // has none, showing the label; nothing for any other button.
    void CreateComboEntry();
    // The entry's text becomes the label; the field is closed and deleted.
    void DestroyComboEntry();
    // The entry's plain text replaces the label (has-label set).
    void TakeEntryText();
    // The entry shows the label.
    void ShowInEntry();
    // The entry takes the button's enabled state and font after a change.
    void FollowInEntry();
    // The entry lies inside the border, left of the arrow.
    void PlaceComboEntry();
    bool PointInEntry(int32_t x, int32_t y) const;
    // The entry moves with the rectangle.
    void SetRect(const KXRectangle &rectangle) override;
    // The focus given to the entry is the button's.
    bool TakeFocusFor(KXObject *object) override;
    // Double presses and key releases over the entry are its own.
    bool DoubleDown(uint16_t button) override;
    bool DoubleUp(uint16_t button) override;
    bool KeyUp(const char *text, uint32_t key) override;

    // ---- the list menu of a combo box, or of an option menu in the
    // Windows 95 look (controls/ctl_buttonlistmenu.cpp)
    // Whether the button's menu is a scrolling list rather than items.
    bool UsesListMenu() const;
    // Builds the menu stack of one list field holding the menu's lines,
    // menuLines of them shown at a time; false when that fails.
    bool BuildListMenu();
    // The list field of a built list menu, or null.
    KXField *GetListMenuField() const;
    // The open list shows line menuHistory hilited, scrolled into view.
    void ShowListMenuCurrent();
    // The selection of the button: its menu's current item (a combo box's
    // shown text), as text, as a line chunk or as a char chunk.
    void GetSelectedText(KXWorkValue &value);
    void GetSelectedLine(KXWorkValue &value);
    void GetSelectedChunk(KXWorkValue &value);

    // ---- icons (controls/ctl_buttonicon.cpp)
    // The first open chooses the icon to show; the last close lets it go.
    void Open() override;
    void Close() override;
    // Makes the icon the state asks for (disabled, armed, hilited,
    // hovering, visited, else icon) the current image, opened and told
    // that the button shows it.
    void UpdateIcon();
    // The current icon image, or null.
    KXObject *GetCurrentIcon() const { return icons != nullptr ? icons->current : nullptr; }
    // The current icon changed (redraw) or goes away (forgotten).
    bool ImageChanged(KXObject *image, bool beingDeleted) override;

    uint32_t menuStateBits = 0;

    KXCardContent *hilites;
    KXButtonIcons *icons;
    char *label;
    uint16_t labelLength;
    uint16_t menuTextLength;
    char *menuName;
    char *menuText;
    KXField *entry;
    KXStack *menuStack;
    char *acceleratorText;
    uint16_t acceleratorTextLength;
    KXMenuItemText *menuItems;
    uint16_t menuItemCount;
    uint16_t menuHistory;
    uint16_t menuLines;
    uint16_t acceleratorKey;
    uint16_t labelWidth;
    uint16_t family;
    uint8_t menuSequence;
    uint8_t menuMouseButton;
    uint8_t menuMode;
    uint8_t acceleratorModifiers;
    uint8_t mnemonic;
    uint8_t menuItemRole;
    int8_t iconGravity;  // signed 5-bit value
    bool pickByName;
    uint8_t mouseOver;

private:
    int LoadIcons(KXStream *stream, const char *version);
    void ApplyOldVersionRules();
};

// The four built-in radio images of the Macintosh look, hidden images of
// the home object: made when the look becomes Macintosh (again, or without
// a home object: nothing to do), freed when the runtime closes.
void KXButtonCreateBuiltinIcons();
void KXButtonFreeBuiltinIcons();

// The number of icon gravities: values outside 0 to this minus 1 read as 0.
const int8_t KXbuttongravitycount = 13;

#endif
