// The desktop theme: controls that describe themselves as widgets
// (KXWidgetInfo) are drawn in the look of the running desktop theme. The
// theme chooses the toolkit widget and state for a description and hands
// each piece to the drawing context as a theme element
// (KXDrawContext::DrawTheme), whose renderer has the toolkit module draw
// it into pixels. Without the module or a display there is no theme
// object, and every control draws itself.
#ifndef KX_PLATFORM_WINDOWS_THEME_H
#define KX_PLATFORM_WINDOWS_THEME_H

#include "foundation/fnd_geometry.h"
#include "platform/windows/win_widgetinfo.h"

#include <cstdint>
#include <string>

class KXButton;
class KXDrawContext;
struct KXGfxContext;
struct KXGtkInterface;

// Widget types of the descriptions the controls fill.
enum : uint32_t {
    KXwidgetcheckbox = 2,
    KXwidgetpushbutton = 3,
    KXwidgetrectbutton = 4,
    KXwidgetradiobutton = 5,
    KXwidgetcombo = 6,            // an option menu: the body, then its button
    KXwidgetcombobutton = 7,
    KXwidgetcombobody = 8,
    KXwidgetcomboeditable = 9,    // a combo box with a field: its button, then the field
    KXwidgetcomboeditbutton = 10,
    KXwidgetfieldframe = 11,
    KXwidgetlistframe = 17,
    KXwidgettabpane = 14,
    KXwidgettabitem = 15,
    KXwidgetspin = 19,
    KXwidgetscrollbar = 24,
    KXwidgettrackvertical = 25,
    KXwidgettrackhorizontal = 26,
    KXwidgetarrowup = 27,
    KXwidgetarrowdown = 28,
    KXwidgetarrowleft = 29,
    KXwidgetarrowright = 30,
    KXwidgetthumbvertical = 31,
    KXwidgetthumbhorizontal = 32,
    KXwidgetprogress = 44,        // the bar and its chunk
    KXwidgetprogressbar = 45,
    KXwidgetprogressvertical = 46,
    KXwidgetprogresschunk = 47,
    KXwidgetprogresschunkvertical = 48,
    KXwidgetslider = 49,          // the track and the thumb
    KXwidgetslidertrackvertical = 50,
    KXwidgetslidertrackhorizontal = 51,
    KXwidgetsliderthumbhorizontal = 52,
    KXwidgetsliderthumbvertical = 53,
    KXwidgettooltip = 54,
    KXwidgetgroupbox = 56,        // 56 to 59: a group box's frame and background
    KXwidgetgroupboxlast = 59,
    KXwidgetmenu = 60,
};

// More state bits: read-only (edit widgets), pointer over the control
// (scrollbar parts).
enum : uint32_t { KXwidgetstateextra = 0x40 };
// Attribute bit of a vertical bar.
enum : uint32_t { KXwidgetflagvertical = 0x4000 };
// Attribute bits of a tab: the selected one, the one just before it, the
// first and the last of the strip.
enum : uint32_t {
    KXwidgetflagtabselected = 0x2000,
    KXwidgetflagtabbeforeselected = 0x4000,
    KXwidgetflagtabfirst = 0x208000,
    KXwidgetflagtablast = 0x400000,
};
// Value kinds of a description: scroll values, the gap of a tab pane (two
// int32_t, the selected tab's x from the pane's left and its width), a
// rectangle to leave out.
enum : uint32_t { KXwidgetvaluescroll = 1, KXwidgetvaluetabgap = 2, KXwidgetvalueexclude = 4 };
// Sub-parts of a combo box: its button and its field.
enum : uint32_t { KXwidgetpartcombobutton = 7, KXwidgetpartcombofield = 8 };
// GetWidgetRect codes: a part's content, a part's place in the widget, a
// part's true size.
enum : uint32_t { KXwidgetrectcontent = 9, KXwidgetrectpart = 10, KXwidgetrectsize = 7 };
// Scrollbar parts.
enum : uint32_t {
    KXwidgetpartnone = 0,
    KXwidgetpartstartarrow = 2,
    KXwidgetpartendarrow = 3,
    KXwidgetparttrackbefore = 4,
    KXwidgetparttrackafter = 5,
    KXwidgetpartthumb = 6,
};
// The menu colours a KXwidgetmenu description asks for (GetColor).
enum : uint32_t {
    KXthemecolormenutext = 0,
    KXthemecolormenuhilite = 1,
    KXthemecolormenuback = 2,
    KXthemecolorbuttonshadow = 3,
    KXthemecolorcount = 4,
};
// The sizes GetMetric answers, in pixels. A tab is its text's width plus
// the padding before and after it; each next tab starts its width less the
// overlap further on (a negative overlap leaves a gap).
enum : uint32_t {
    KXthememetrictaboverlap = 0,
    KXthememetrictabpadafter = 1,     // after the text
    KXthememetrictabpadbefore = 2,    // before the text, where it starts
    KXthememetrictabdrop = 3,         // how much lower an unselected tab stands
    KXthememetrictabinset = 4,        // the first tab's start from the button's left
    KXthememetricreserved = 5,        // asked by no control: answers as the overlap does
    KXthememetriccomboarrow = 12,     // the width of an option menu's button
};
// The theme's tooltips take this style: their lines are this much taller.
enum : uint32_t { KXthemetooltipstyle = 3 };
// Element kinds handed to KXDrawContext::DrawTheme.
enum : uint32_t { KXthemeelementwidget = 9, KXthemeelementmenu = 10 };

// One piece to draw: the toolkit widget and its state, where, the clip,
// and a rectangle left out when the exclusion flag is set.
struct KXThemeElement {
    uint32_t widget;
    uint32_t state;
    KXRectangle rect;
    KXRectangle clip;
    uint8_t exclude;
    KXRectangle exclusion;
};

// The parts of a scrollbar along its length: arrows, the track before and
// after the thumb and the thumb. A bar too short for arrows and track has
// only the two halves (as start and end arrow). A slider has no arrows.
struct KXScrollbarParts {
    bool tooShort;
    KXRectangle startArrow, trackBefore, thumb, trackAfter, endArrow;
};

class KXTheme {
public:
    virtual bool Load();
    virtual void Unload();
    virtual uint32_t GetThemeId();
    virtual uint16_t GetLookAndFeel();
    virtual const char *GetName();
    // The size of a KXthememetric code; 0 for a code it does not know.
    virtual int32_t GetMetric(uint32_t code);
    virtual bool IsSupported(uint32_t type);
    virtual int32_t ReservedQueryA(uint32_t, uint32_t);
    // The rectangle of a part (code 10: the part named by the sub-part of a
    // scrollbar); the output stays as it was for what the theme does not
    // know.
    virtual void GetWidgetRect(const KXWidgetInfo &info, uint32_t code, const KXRectangle &rect, KXRectangle *out);
    virtual bool DrawWidget(KXDrawContext *context, const KXWidgetInfo &info, const KXRectangle &rect);
    virtual uint32_t HitTestWidget(const KXWidgetInfo &info, int32_t x, int32_t y, const KXRectangle &rect);
    virtual bool GetBehavior(uint32_t code);
    // The desktop's menu colour of the code as a colour text ("r,g,b")
    // for a description of type KXwidgetmenu: the one the user set, else
    // the default. False, with the text untouched, for other types or
    // codes.
    virtual bool GetColor(const KXWidgetInfo &info, uint32_t code, std::string *text);
    virtual uint32_t GetWidgetInfoSize();
    // The tooltip's window takes no shape of the theme's here: false.
    virtual bool SetTooltipShape(uintptr_t window);
    // The theme's tooltip background over the rectangle; true when drawn.
    virtual bool DrawTooltipBackground(KXDrawContext *context, const KXRectangle &rect);
    // The theme's tooltip text colour becomes the context's foreground.
    virtual bool SetTooltipTextColor(KXDrawContext *context);
    // The extra height the tooltip's lines take, by the theme's look.
    virtual uint32_t GetTooltipStyle();
    // Draws a button shown as an item of a popup menu as the desktop's
    // menu item (lit while the pointer is on it) or separator, with the
    // check or radio mark of a hilited choice and the arrow of a cascade
    // item, and makes the item's text colour the context's foreground.
    // False, drawing nothing, when the user set menu colours of their own:
    // the engine's menus then show those.
    virtual bool DrawTabPart(KXDrawContext *context, const KXRectangle &clip, KXButton *button);
    // Draws the background of a stack's menu bar as the desktop's menu
    // bar, as in an inactive window unless the bar is the one in use.
    virtual bool DrawFocusPart(KXDrawContext *context, const KXRectangle &clip, const KXRectangle &rect,
                               bool active);
    // Draws a pulldown button of the menu bar as the desktop's menu-bar
    // item (lit while its menu is open or the pointer arms it) and makes
    // the item's text colour the context's foreground.
    virtual bool DrawButtonPart(KXDrawContext *context, const KXRectangle &clip, KXButton *button);
    virtual bool DrawFocusBorder(KXDrawContext *context, const KXRectangle &clip, const KXRectangle &rect);
    virtual bool DrawObjectBackground(KXDrawContext *context, const KXRectangle &clip, const KXRectangle &rect,
                                      void *object);

    // The scrollbar's parts for its rectangle and scroll values {start,
    // value, end, thumb size}.
    KXScrollbarParts ComputeScrollbarParts(const KXWidgetInfo &info, const KXRectangle &rect);
    // The slider's track before and after its thumb and the thumb, for its
    // rectangle and values; the thumb at its true size.
    KXScrollbarParts ComputeSliderParts(const KXWidgetInfo &info, const KXRectangle &rect);

    virtual ~KXTheme() = default;

private:
    // The toolkit widget and state of a description; false for a type the
    // theme does not draw.
    bool MapPartAndState(const KXWidgetInfo &info, uint32_t *widget, uint32_t *state);
    bool DrawScrollbar(KXDrawContext *context, const KXWidgetInfo &info, const KXRectangle &rect);
    bool DrawProgress(KXDrawContext *context, const KXWidgetInfo &info, const KXRectangle &rect);
    bool DrawSlider(KXDrawContext *context, const KXWidgetInfo &info, const KXRectangle &rect);
    // Draws a part of a composite widget as a widget of its own.
    void DrawPart(KXDrawContext *context, const KXWidgetInfo &info, uint32_t type, const KXRectangle &rect);
    // The true size of a widget type in the state; false when the theme
    // gives none.
    bool GetTrueSize(uint32_t type, uint32_t state, int32_t *width, int32_t *height);
    bool Hand(KXDrawContext *context, uint32_t widget, uint32_t state, const KXRectangle &rect,
              const KXRectangle &clip, const KXRectangle *exclusion);

    // Reads the user's menu colours: each one set in the registry store as
    // a colour text, blanks turned into commas; else, from the desktop
    // toolkit's module when there is one, its theme's menu colour.
    void ReadMenuColors(const KXGtkInterface *module);

    bool m_loaded = false;
    // Whether the user set any of the menu colours.
    bool m_userMenuColors = false;
    // The user's menu colours by code, empty for one neither the user nor
    // the desktop theme sets.
    std::string m_menuColors[KXthemecolorcount];
};

// The loaded theme, null when none.
extern KXTheme *KXtheme;

// A theme, not loaded yet.
KXTheme *KXThemeCreate();
// Makes the desktop theme the current one when it can load (the engine
// must run on a display with the toolkit module); false leaves the theme
// as it was.
bool KXThemeActivate();

// Draws the element through the graphics-library context; false when
// nothing was drawn.
bool KXThemeWidgetRender(KXGfxContext *context, uint32_t kind, const KXThemeElement *element);

#endif
