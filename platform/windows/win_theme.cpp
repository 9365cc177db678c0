/*
 * Draws the engine's controls in the look of the desktop's toolkit and answers for their sizes,
 * parts and colours. KXTheme turns a widget description into toolkit elements: DrawWidget takes
 * composite controls apart, MapPartAndState names the toolkit widget and its state, and Hand gives
 * the element to the drawing context. KXThemeWidgetRender does the pixel work for such an element:
 * the module renders it into memory and the result is drawn on a library context. Widgets are
 * drawn only after Load has found the toolkit module, and KXThemeActivate puts a theme into
 * KXtheme only once it has loaded.
 */
#include "platform/windows/win_theme.h"

#include "controls/ctl_button.h"
#include "controls/ctl_buttondrawing.h"
#include "controls/ctl_scrollbar.h"
#include "foundation/fnd_color.h"
#include "foundation/fnd_memory.h"
#include "graphics/draw/drw_context.h"
#include "graphics/library/gfx_context.h"
#include "graphics/library/gfx_contextpaint.h"
#include "graphics/library/gfx_image.h"
#include "platform/shim/shim_registry.h"
#include "platform/windows/win_gtkmodule.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

// Set by KXThemeActivate, which deletes the theme it replaces, so a copy of this pointer must not
// be kept across an activation.
KXTheme *KXtheme = nullptr;

namespace {

// The largest element the renderer draws, in pixels along either side: a
// larger one is refused rather than allocated.
const int kKXThemeMaxSide = 8192;

// The toolkit's state bits of a description's: disabled, pressed, checked,
// hot and focused keep their places.
uint32_t KXThemeModuleState(uint32_t state, bool checkable)
{
    uint32_t bits = state & (KXGTK_STATE_DISABLED | KXGTK_STATE_PRESSED | KXGTK_STATE_HOT | KXGTK_STATE_FOCUSED);
    // Hilited is not among the bits that keep their places: it is moved to the toolkit's checked
    // bit, and dropped for a widget that cannot be checked.
    if (checkable && (state & KXwidgetstatehilited) != 0)
        bits |= KXGTK_STATE_CHECKED;
    return bits;
}

// Which of a description's state bits a toolkit widget takes.
enum class KXThemeStateRule {
    plain,          // disabled, pressed, hot and focused
    checkable,      // those, and checked for a hilited description
    disabledOnly,   // a part whose look follows another's, or that has no other state
    none,
};

// Reduces a description's state to the bits the rule lets through. The rule none leaves the switch
// and gives 0.
uint32_t KXThemeStateOf(uint32_t state, KXThemeStateRule rule)
{
    switch (rule) {
    case KXThemeStateRule::plain:
        return KXThemeModuleState(state, false);
    case KXThemeStateRule::checkable:
        return KXThemeModuleState(state, true);
    case KXThemeStateRule::disabledOnly:
        return state & KXGTK_STATE_DISABLED;
    case KXThemeStateRule::none:
        break;
    }
    return 0;
}

// The toolkit widget that draws each widget type of a description (the
// push buttons and the group boxes aside), and the state it takes.
struct KXThemePart {
    uint32_t type;
    uint32_t widget;
    KXThemeStateRule rule;
};

// Searched from the top by MapPartAndState, so the first row of a type counts. Composite types
// such as the scroll bar have no row, since DrawWidget splits them before it asks the table.
const KXThemePart kKXThemeParts[] = {
    {KXwidgetcheckbox, KXGTK_WIDGET_CHECK, KXThemeStateRule::checkable},
    {KXwidgetradiobutton, KXGTK_WIDGET_RADIO, KXThemeStateRule::checkable},
    {KXwidgetfieldframe, KXGTK_WIDGET_ENTRY, KXThemeStateRule::plain},
    {KXwidgetlistframe, KXGTK_WIDGET_ENTRY, KXThemeStateRule::plain},
    {KXwidgettabpane, KXGTK_WIDGET_TAB_PANE, KXThemeStateRule::disabledOnly},
    {KXwidgettabitem, KXGTK_WIDGET_TAB, KXThemeStateRule::checkable},
    {KXwidgettrackvertical, KXGTK_WIDGET_SCROLL_TROUGH_V, KXThemeStateRule::plain},
    {KXwidgettrackhorizontal, KXGTK_WIDGET_SCROLL_TROUGH_H, KXThemeStateRule::plain},
    {KXwidgetarrowup, KXGTK_WIDGET_SCROLL_ARROW_UP, KXThemeStateRule::plain},
    {KXwidgetarrowdown, KXGTK_WIDGET_SCROLL_ARROW_DOWN, KXThemeStateRule::plain},
    {KXwidgetarrowleft, KXGTK_WIDGET_SCROLL_ARROW_LEFT, KXThemeStateRule::plain},
    {KXwidgetarrowright, KXGTK_WIDGET_SCROLL_ARROW_RIGHT, KXThemeStateRule::plain},
    {KXwidgetthumbvertical, KXGTK_WIDGET_SCROLL_SLIDER_V, KXThemeStateRule::plain},
    {KXwidgetthumbhorizontal, KXGTK_WIDGET_SCROLL_SLIDER_H, KXThemeStateRule::plain},
    // The combo box's arrow: its look follows the combo box's body.
    {KXwidgetcombobutton, KXGTK_WIDGET_COMBO_ARROW, KXThemeStateRule::disabledOnly},
    {KXwidgetcombobody, KXGTK_WIDGET_COMBO_BUTTON, KXThemeStateRule::plain},
    {KXwidgetcomboeditbutton, KXGTK_WIDGET_COMBO_ENTRY_BUTTON, KXThemeStateRule::plain},
    {KXwidgetprogressbar, KXGTK_WIDGET_PROGRESS_TROUGH_H, KXThemeStateRule::disabledOnly},
    {KXwidgetprogressvertical, KXGTK_WIDGET_PROGRESS_TROUGH_V, KXThemeStateRule::disabledOnly},
    {KXwidgetprogresschunk, KXGTK_WIDGET_PROGRESS_FILL_H, KXThemeStateRule::disabledOnly},
    {KXwidgetprogresschunkvertical, KXGTK_WIDGET_PROGRESS_FILL_V, KXThemeStateRule::disabledOnly},
    {KXwidgetslidertrackvertical, KXGTK_WIDGET_SCALE_TROUGH_V, KXThemeStateRule::plain},
    {KXwidgetslidertrackhorizontal, KXGTK_WIDGET_SCALE_TROUGH_H, KXThemeStateRule::plain},
    {KXwidgetsliderthumbhorizontal, KXGTK_WIDGET_SCALE_SLIDER_H, KXThemeStateRule::plain},
    {KXwidgetsliderthumbvertical, KXGTK_WIDGET_SCALE_SLIDER_V, KXThemeStateRule::plain},
    {KXwidgettooltip, KXGTK_WIDGET_TOOLTIP, KXThemeStateRule::none},
};

// Where the user's menu colours are kept, by colour code, and the colour
// each code has when the user set none.
const char *const kKXMenuColorRoot = "HKEY_CURRENT_USER";
const char *const kKXMenuColorKey = "Control Panel\\Colors";
// Indexed by the colour code itself, so the rows must stay in the order of the codes.
const struct {
    const char *value;
    const char *fallback;
} kKXMenuColors[KXthemecolorcount] = {
    {"MenuText", "0,0,0"},
    {"MenuHilight", "255,0,0"},
    {"Menu", "255,255,255"},
    {"ButtonShadow", "155,155,155"},
};
// The longest colour text kept: anything longer is no colour.
const size_t kKXMenuColorMaxLength = 64;

// The menu colour the user set in the registry store, blanks turned into
// commas; empty when none is set.
std::string KXMenuColorOfUser(uint32_t code)
{
    uint32_t type = 0;
    std::string data;
    // A nonzero answer is taken as no setting.
    if (KXRegistryStoreQueryValue(kKXMenuColorRoot, kKXMenuColorKey, kKXMenuColors[code].value, &type, &data) != 0)
        return std::string();
    // A text value may carry its terminating NULs.
    while (!data.empty() && data.back() == '\0')
        data.pop_back();
    // An empty text, one that is too long and one with a NUL inside all count as not set, so that
    // the desktop's colour or the fallback takes their place.
    if (data.empty() || data.size() > kKXMenuColorMaxLength || data.find('\0') != std::string::npos)
        return std::string();
    // "255 0 0" becomes "255,0,0", the form the fallbacks have.
    std::replace(data.begin(), data.end(), ' ', ',');
    return data;
}

// The desktop theme's menu colour as "r,g,b"; empty when the theme has
// none. The module's colours stand in the order of the codes; the button
// shadow is the menu's border, the dark edge the desktop draws around it.
std::string KXMenuColorOfDesktop(const KXGtkInterface *module, uint32_t code)
{
    static_assert(int(KXthemecolormenutext) == int(KXGTK_MENU_TEXT) &&
                      int(KXthemecolormenuhilite) == int(KXGTK_MENU_HILITE) &&
                      int(KXthemecolormenuback) == int(KXGTK_MENU_BACK) &&
                      int(KXthemecolorbuttonshadow) == int(KXGTK_MENU_BORDER),
                  "the module's menu colours stand in the order of the codes");
    unsigned char rgb[3];
    // The module may come without this call. A missing call and an answer other than 1 both leave
    // the colour empty.
    if (module->menu_color == nullptr || module->menu_color(int(code), rgb) != 1)
        return std::string();
    return std::to_string(rgb[0]) + "," + std::to_string(rgb[1]) + "," + std::to_string(rgb[2]);
}

// The engine's colour record of a colour the module gives.
KXColor KXThemeColor(const unsigned char rgb[3])
{
    // The three bytes are packed into one pixel with full alpha: 255, 128, 0 gives 0xFFFF8000.
    KXColor color = KXColorFromPixel(0xFF000000u | uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2]);
    color.flags = 7;
    return color;
}

// The left and top edges belong to the rectangle, the right and bottom ones do not: x 10 with
// width 5 holds 10 to 14. Two parts that touch therefore never claim the same point, and an empty
// part holds none.
bool KXRectangleHolds(const KXRectangle &r, int32_t x, int32_t y)
{
    return r.width > 0 && r.height > 0 && x >= r.x && y >= r.y && x < r.x + int32_t(r.width) &&
           y < r.y + int32_t(r.height);
}

}  // namespace

// ---- the operations --------------------------------------------------------------------------

bool KXTheme::Load()
{
    // A loaded theme does not read its colours again; a changed setting shows only after Unload
    // and another Load.
    if (m_loaded)
        return true;
    const KXGtkInterface *module = KXGtkModuleGet();
    // The colours are read even when there is no module, because GetColor answers without a loaded
    // theme too. A failed Load may simply be tried again.
    ReadMenuColors(module);
    m_loaded = module != nullptr;
    return m_loaded;
}

void KXTheme::Unload()
{
    // The module stays loaded for the dialogs: only this theme lets go.
    m_loaded = false;
    // With the texts empty, GetColor gives the fixed fallbacks until the next Load.
    for (std::string &color : m_menuColors)
        color.clear();
}

// Fills each colour from the user's setting, else from the desktop, else leaves it empty for
// GetColor to replace. One colour set by the user is enough to raise m_userMenuColors, and
// DrawTabPart then declines to draw.
void KXTheme::ReadMenuColors(const KXGtkInterface *module)
{
    m_userMenuColors = false;
    for (uint32_t code = 0; code < KXthemecolorcount; code++) {
        std::string &color = m_menuColors[code];
        color = KXMenuColorOfUser(code);
        // Noted before the desktop's colour fills the gap, or that colour would count as the
        // user's.
        m_userMenuColors = m_userMenuColors || !color.empty();
        if (color.empty() && module != nullptr)
            color = KXMenuColorOfDesktop(module, code);
    }
}

bool KXTheme::GetColor(const KXWidgetInfo &info, uint32_t code, std::string *text)
{
    // Only the menu type has colours here. The check on the code also guards the index into both
    // colour tables.
    if (info.type != KXwidgetmenu || code >= KXthemecolorcount || text == nullptr)
        return false;
    const std::string &color = m_menuColors[code];
    *text = color.empty() ? kKXMenuColors[code].fallback : color;
    return true;
}

uint32_t KXTheme::GetThemeId()
{
    // KXThemeActivate takes an id from 6 to 8 as the sign that a theme is in place. With a number
    // outside that range each activation would build a new theme and delete the last.
    return 6;
}

uint16_t KXTheme::GetLookAndFeel()
{
    return KXlookandfeelwindows95;
}

const char *KXTheme::GetName()
{
    return "Appearance Manager";
}

int32_t KXTheme::GetMetric(uint32_t code)
{
    switch (code) {
    case KXthememetrictaboverlap:
    case KXthememetricreserved:
        return -1;
    case KXthememetrictabpadafter:
        return 12;
    case KXthememetrictabpadbefore:
        return 11;
    case KXthememetrictabdrop:
    case KXthememetrictabinset:
        return 2;
    case KXthememetriccomboarrow:
        return 20;
    default:
        return 0;
    }
}

bool KXTheme::IsSupported(uint32_t type)
{
    if (!m_loaded)
        return false;
    KXWidgetInfo info{};
    info.type = type;
    uint32_t widget, state;
    // The composite types are listed by hand because MapPartAndState does not know them. A type
    // that gets its own case in DrawWidget's switch must be named here as well.
    return type == KXwidgetscrollbar || type == KXwidgetspin || type == KXwidgetcombo ||
           type == KXwidgetcomboeditable || type == KXwidgetprogress || type == KXwidgetslider ||
           MapPartAndState(info, &widget, &state);
}

int32_t KXTheme::ReservedQueryA(uint32_t, uint32_t)
{
    return 0;
}

bool KXTheme::GetBehavior(uint32_t code)
{
    return code == 0;
}

uint32_t KXTheme::GetWidgetInfoSize()
{
    // The size of the element that Hand fills in and passes to DrawTheme.
    return sizeof(KXThemeElement);
}

bool KXTheme::SetTooltipShape(uintptr_t)
{
    return false;
}

bool KXTheme::DrawTooltipBackground(KXDrawContext *context, const KXRectangle &rect)
{
    KXWidgetInfo info{};
    info.type = KXwidgettooltip;
    return DrawWidget(context, info, rect);
}

// Sets the context's foreground to the tooltip's text colour. On false the foreground is left as
// it was, so the caller's own colour stands.
bool KXTheme::SetTooltipTextColor(KXDrawContext *context)
{
    const KXGtkInterface *module = KXGtkModuleGet();
    unsigned char rgb[3];
    if (!m_loaded || context == nullptr || module == nullptr || module->text_color == nullptr ||
        module->text_color(KXGTK_WIDGET_TOOLTIP, 0, rgb) != 1)
        return false;
    context->SetForeground(KXThemeColor(rgb));
    return true;
}

uint32_t KXTheme::GetTooltipStyle()
{
    return KXthemetooltipstyle;
}

// Draws one item or separator of a menu and leaves the foreground at the colour for the item's
// text. It returns false with nothing drawn for a button of another role, for a theme that is not
// loaded, and when the user has set menu colours; the item is then left to the caller.
bool KXTheme::DrawTabPart(KXDrawContext *context, const KXRectangle &clip, KXButton *button)
{
    const KXGtkInterface *module = KXGtkModuleGet();
    if (!m_loaded || m_userMenuColors || context == nullptr || button == nullptr || module == nullptr ||
        (button->menuItemRole != KXbuttonroleitem && button->menuItemRole != KXbuttonroleseparator))
        return false;
    const KXRectangle &r = button->rect;
    bool disabled = (button->flags & KXobjectflagdisabled) != 0;
    // Disabled wins over armed, so a disabled item does not light up under the pointer.
    uint32_t state = disabled ? uint32_t(KXGTK_STATE_DISABLED)
                     : (button->state & KXbuttonstatearmed) != 0 ? uint32_t(KXGTK_STATE_HOT)
                                                                 : 0u;
    KXRectangle where = KXRectangleIntersect(clip, r);
    if (button->menuItemRole == KXbuttonroleseparator) {
        // A separator has no text, so the foreground is not set on this path.
        Hand(context, KXGTK_WIDGET_MENU_SEPARATOR, 0, r, where, nullptr);
        return true;
    }
    Hand(context, KXGTK_WIDGET_MENU_ITEM, state, r, where, nullptr);
    uint32_t style = button->flags & KXbuttonflagstylemask;
    // Only a hilited item gets its mark; one that is not chosen shows no empty box. The mark
    // stands in the first 22 pixels of the row, over the item's background drawn above.
    if ((style == KXbuttonstylecheckbox || style == KXbuttonstyleradio) &&
        (button->state & KXbuttonstatehilited) != 0)
        Hand(context, style == KXbuttonstylecheckbox ? KXGTK_WIDGET_MENU_CHECK : KXGTK_WIDGET_MENU_RADIO,
             state | KXGTK_STATE_CHECKED, KXRectangleClamped(r.x, r.y, 22, r.height), where, nullptr);
    // A submenu's arrow takes the last 17 pixels: in a row at x 0 that is 200 wide it starts at
    // 183.
    if (style == KXbuttonstylemenu && button->menuMode == KXmenumodecascade)
        Hand(context, KXGTK_WIDGET_MENU_ARROW, state,
             KXRectangleClamped(r.x + int32_t(r.width) - 17, r.y, 17, r.height), where, nullptr);
    unsigned char rgb[3];
    // Asked with the state the item was drawn in, so that the text suits the background behind it.
    // Without an answer the text is gray when disabled, else black.
    if (module->text_color != nullptr && module->text_color(KXGTK_WIDGET_MENU_ITEM, state, rgb) == 1) {
        context->SetForeground(KXThemeColor(rgb));
    } else {
        context->SetForeground(disabled ? context->GetGray() : context->GetBlack());
    }
    return true;
}

// Draws the background of the menu bar. When not active it is drawn in the toolkit's backdrop
// state, the look of a window that is not in front.
bool KXTheme::DrawFocusPart(KXDrawContext *context, const KXRectangle &clip, const KXRectangle &rect, bool active)
{
    if (!m_loaded || context == nullptr || KXGtkModuleGet() == nullptr)
        return false;
    Hand(context, KXGTK_WIDGET_MENUBAR, active ? 0u : uint32_t(KXGTK_STATE_BACKDROP), rect,
         KXRectangleIntersect(clip, rect), nullptr);
    return true;
}

// Draws one title of the menu bar and leaves the foreground at its text colour. Unlike DrawTabPart
// it does so also when the user has set menu colours.
bool KXTheme::DrawButtonPart(KXDrawContext *context, const KXRectangle &clip, KXButton *button)
{
    const KXGtkInterface *module = KXGtkModuleGet();
    if (!m_loaded || context == nullptr || button == nullptr || module == nullptr)
        return false;
    uint32_t state = 0;
    // A title that is hilited or has its menu open is hot and pressed together, an armed one only
    // hot. Disabled is added to either instead of replacing it.
    if ((button->state & (KXbuttonstatehilited | KXbuttonstatemenuopen)) != 0)
        state = KXGTK_STATE_HOT | KXGTK_STATE_PRESSED;
    else if ((button->state & KXbuttonstatearmed) != 0)
        state = KXGTK_STATE_HOT;
    if ((button->flags & KXobjectflagdisabled) != 0)
        state |= KXGTK_STATE_DISABLED;
    Hand(context, KXGTK_WIDGET_MENUBAR_ITEM, state, button->rect, KXRectangleIntersect(clip, button->rect),
         nullptr);
    unsigned char rgb[3];
    if (module->text_color != nullptr && module->text_color(KXGTK_WIDGET_MENUBAR_ITEM, state, rgb) == 1)
        context->SetForeground(KXThemeColor(rgb));
    else
        context->SetForeground((state & KXGTK_STATE_DISABLED) != 0 ? context->GetGray() : context->GetBlack());
    return true;
}

bool KXTheme::DrawFocusBorder(KXDrawContext *, const KXRectangle &, const KXRectangle &)
{
    return false;
}

bool KXTheme::DrawObjectBackground(KXDrawContext *, const KXRectangle &, const KXRectangle &, void *)
{
    return false;
}

// Finds the toolkit widget for a description and the state bits that widget takes. On false
// neither output is written, so a caller must not read them then.
bool KXTheme::MapPartAndState(const KXWidgetInfo &info, uint32_t *widget, uint32_t *state)
{
    uint32_t type = info.type;
    if (type == KXwidgetpushbutton || type == KXwidgetrectbutton) {
        // Being the default button chooses another widget and is not a state bit. Both button
        // types look alike here.
        bool isDefault = (info.state & KXwidgetstatedefault) != 0;
        *widget = isDefault ? KXGTK_WIDGET_DEFAULT_BUTTON : KXGTK_WIDGET_BUTTON;
        *state = KXThemeStateOf(info.state, KXThemeStateRule::plain);
        return true;
    }
    // The group boxes are a range of type codes, so each code between the two ends has to stay a
    // group box.
    if (type >= KXwidgetgroupbox && type <= KXwidgetgroupboxlast) {
        *widget = KXGTK_WIDGET_FRAME;
        *state = KXThemeStateOf(info.state, KXThemeStateRule::disabledOnly);
        return true;
    }
    for (const KXThemePart &part : kKXThemeParts) {
        if (part.type == type) {
            *widget = part.widget;
            *state = KXThemeStateOf(info.state, part.rule);
            return true;
        }
    }
    return false;
}

// ---- drawing -------------------------------------------------------------------------------

bool KXTheme::Hand(KXDrawContext *context, uint32_t widget, uint32_t state, const KXRectangle &rect,
                   const KXRectangle &clip, const KXRectangle *exclusion)
{
    // The rectangle is the full extent the look is made for, the clip the part of it that shows;
    // an item cut off at an edge thus keeps its true shape. The element lives only for this call,
    // so DrawTheme must not keep the pointer.
    KXThemeElement element{};
    element.widget = widget;
    element.state = state;
    element.rect = rect;
    element.clip = clip;
    element.exclude = exclusion != nullptr ? 1 : 0;
    if (exclusion != nullptr)
        element.exclusion = *exclusion;
    return context->DrawTheme(KXthemeelementwidget, &element);
}

// Draws a part with the state, flags and values of the whole. It goes back into DrawWidget, so the
// type given must not be the composite type being drawn, or the calls would not end.
void KXTheme::DrawPart(KXDrawContext *context, const KXWidgetInfo &info, uint32_t type, const KXRectangle &rect)
{
    KXWidgetInfo part = info;
    part.type = type;
    DrawWidget(context, part, rect);
}

bool KXTheme::DrawWidget(KXDrawContext *context, const KXWidgetInfo &info, const KXRectangle &rect)
{
    if (!m_loaded || context == nullptr)
        return false;
    switch (info.type) {
    case KXwidgetscrollbar:
    case KXwidgetspin:
        return DrawScrollbar(context, info, rect);
    case KXwidgetprogress:
        return DrawProgress(context, info, rect);
    case KXwidgetslider:
        return DrawSlider(context, info, rect);
    case KXwidgetcombo:
        // The body over the whole rectangle, its button's arrow at the
        // right end.
        DrawPart(context, info, KXwidgetcombobody, rect);
        // Drawn after the body, which would otherwise cover it. The arrow stops 2 pixels short of
        // the right edge: at x 10 with width 100 it runs from 93 up to 108, and the box ends at
        // 110.
        DrawPart(context, info, KXwidgetcombobutton,
                 KXRectangleClamped(rect.x + int32_t(rect.width) - 17, rect.y, 15, rect.height));
        return true;
    case KXwidgetcomboeditable: {
        // The button beside the field, then the field's frame; the field
        // and the button are linked into one box.
        KXWidgetInfo part = info;
        // The button's share runs from its left edge to the right end of the box. For a box of 100
        // by 22 at x 0 the button starts at 79, so side is 21, the field is 79 wide and the square
        // takes the 21 pixels after it.
        part.part = KXwidgetpartcombobutton;
        KXRectangle button = rect;
        GetWidgetRect(part, KXwidgetrectpart, rect, &button);
        int32_t side = int32_t(rect.x) + int32_t(rect.width) - button.x;
        KXRectangle field = KXRectangleClamped(rect.x, rect.y, int32_t(rect.width) - side, rect.height);
        KXRectangle square = KXRectangleClamped(field.x + int32_t(field.width), rect.y, side, rect.height);
        DrawPart(context, info, KXwidgetcomboeditbutton, square);
        DrawPart(context, info, KXwidgetcombobutton, square);
        KXRectangle inside = KXRectangleInset(field, 2);
        // The inside of the frame is excluded, so that the field's own content is not painted
        // over.
        Hand(context, KXGTK_WIDGET_COMBO_ENTRY, KXThemeModuleState(info.state, false), field, field, &inside);
        return true;
    }
    default:
        break;
    }
    uint32_t widget, state;
    // A type that no toolkit widget stands for is reported as not drawn.
    if (!MapPartAndState(info, &widget, &state))
        return false;
    if (info.type >= KXwidgetgroupbox && info.type <= KXwidgetgroupboxlast &&
        info.extraKind == KXwidgetvalueexclude && info.extraData != nullptr) {
        // The group box everywhere but where its title stands.
        Hand(context, widget, state, rect, rect, static_cast<const KXRectangle *>(info.extraData));
        return true;
    }
    if (info.type == KXwidgetfieldframe || info.type == KXwidgetlistframe) {
        // The frame only: what lies inside its two pixels is the field's.
        KXRectangle inside = KXRectangleInset(rect, 2);
        Hand(context, widget, state, rect, rect, &inside);
        return true;
    }
    KXRectangle clip = rect;
    // A tab that is not chosen loses its lowest row through the clip and not through its
    // rectangle: a tab 24 high is still shaped for 24 rows, but only 23 of them show.
    if (info.type == KXwidgettabitem && (info.state & KXwidgetstatehilited) == 0 && clip.height > 0)
        clip.height--;
    Hand(context, widget, state, rect, clip, nullptr);
    return true;
}

// The size the theme gives a widget of this type and state. On false the outputs are untouched;
// that covers a missing module or call, a type without a widget, and a size below 0 or above the
// limit.
bool KXTheme::GetTrueSize(uint32_t type, uint32_t state, int32_t *width, int32_t *height)
{
    const KXGtkInterface *module = KXGtkModuleGet();
    KXWidgetInfo info{};
    info.type = type;
    info.state = state;
    uint32_t widget, widgetState;
    int w = 0, h = 0;
    if (module == nullptr || module->widget_size == nullptr || !MapPartAndState(info, &widget, &widgetState) ||
        module->widget_size(int(widget), widgetState, &w, &h) != 1 || w < 0 || h < 0 || w > kKXThemeMaxSide ||
        h > kKXThemeMaxSide)
        return false;
    *width = w;
    *height = h;
    return true;
}

// Lays out a slider: the thumb, and the track before and after it. The values behind extraData are
// the start, the present value and the end. DrawSlider, GetWidgetRect and HitTestWidget all take
// their parts from here, so they agree on where the thumb stands along the slider.
KXScrollbarParts KXTheme::ComputeSliderParts(const KXWidgetInfo &info, const KXRectangle &rect)
{
    KXScrollbarParts parts{};
    bool vertical = (info.flags & KXwidgetflagvertical) != 0;
    int32_t length = vertical ? rect.height : rect.width;
    int32_t thumbWidth = 0, thumbHeight = 0;
    if (!GetTrueSize(vertical ? KXwidgetsliderthumbvertical : KXwidgetsliderthumbhorizontal, 0, &thumbWidth,
                     &thumbHeight)) {
        // Without a size of the theme's the thumb is as thick as the bar.
        thumbWidth = thumbHeight = vertical ? rect.width : rect.height;
    }
    // The thumb's length along the slider, cut to the slider so that the way left for it, length -
    // g, does not go below 0.
    int32_t g = std::min(vertical ? thumbHeight : thumbWidth, length);
    const double *values = info.extraKind == KXwidgetvaluescroll ? static_cast<const double *>(info.extraData)
                                                                 : nullptr;
    // A piece between two points along the slider, across its full thickness. Points in the wrong
    // order give an empty piece rather than a negative size.
    auto span = [&](int32_t from, int32_t to) {
        to = std::max(to, from);
        return vertical ? KXRectangleClamped(rect.x, rect.y + from, rect.width, to - from)
                        : KXRectangleClamped(rect.x + from, rect.y, to - from, rect.height);
    };
    // Without values, or with start and end equal, which would divide by zero, the whole slider is
    // trackBefore and the thumb stays empty. DrawSlider reads the empty thumb as a sign to stop at
    // the track.
    if (values == nullptr || values[2] == values[0]) {
        parts.trackBefore = span(0, length);
        return parts;
    }
    // With length 200, a thumb of 20 and the value 50 between 0 and 100, this is 50 * 180 / 100 =
    // 90. The centre c is then 100 and the thumb covers 90 up to 110.
    double at = std::floor((values[1] - values[0]) * (length - g) / (values[2] - values[0]));
    // Tested before the clamp, which lets a NaN through; converting that to an integer would be
    // undefined.
    if (!std::isfinite(at))
        at = 0;
    int32_t c = int32_t(std::clamp(at, 0.0, double(std::max(length - g, 0)))) + g / 2;
    // The thumb at its own size against the slider's top (or left) edge.
    parts.thumb = vertical ? KXRectangleClamped(rect.x, rect.y + c - g / 2, thumbWidth, g)
                           : KXRectangleClamped(rect.x + c - g / 2, rect.y, g, thumbHeight);
    parts.trackBefore = span(0, c - g / 2);
    // g - g / 2 is the larger half of an odd thumb: with g 11 the thumb covers c - 5 up to c + 6,
    // and the track goes on from there without a gap.
    parts.trackAfter = span(c + g - g / 2, length);
    return parts;
}

// The part at the theme's true thickness across the middle of the
// rectangle, as long as it; the whole rectangle when the theme gives no
// thickness or a thicker one.
static KXRectangle KXThemeAcrossMiddle(const KXRectangle &rect, bool vertical, int32_t width, int32_t height)
{
    // A scale 6 pixels thick in a rectangle 30 wide starts 12 pixels in.
    if (vertical && width > 0 && width < rect.width)
        return KXRectangleClamped(rect.x + (int32_t(rect.width) - width) / 2, rect.y, width, rect.height);
    if (!vertical && height > 0 && height < rect.height)
        return KXRectangleClamped(rect.x, rect.y + (int32_t(rect.height) - height) / 2, rect.width, height);
    return rect;
}

// Draws the trough, then a filled chunk whose length follows the value. The chunk is measured
// against the inside of the trough, so that it does not cover the trough's border.
bool KXTheme::DrawProgress(KXDrawContext *context, const KXWidgetInfo &info, const KXRectangle &rect)
{
    bool vertical = (info.flags & KXwidgetflagvertical) != 0;
    KXWidgetInfo bar = info;
    bar.type = vertical ? KXwidgetprogressvertical : KXwidgetprogressbar;
    bar.state = info.state & KXwidgetstatedisabled;
    // The desktop's bar is a trough of its own thickness across the
    // middle of the control.
    int32_t w = 0, h = 0;
    KXRectangle trough = rect;
    if (GetTrueSize(bar.type, bar.state, &w, &h))
        trough = KXThemeAcrossMiddle(rect, vertical, w, h);
    DrawWidget(context, bar, trough);
    // Starts as the whole trough, because GetWidgetRect leaves its output alone when the theme
    // gives no insets.
    KXRectangle content = trough;
    GetWidgetRect(bar, KXwidgetrectcontent, trough, &content);
    const double *values = info.extraKind == KXwidgetvaluescroll ? static_cast<const double *>(info.extraData)
                                                                 : nullptr;
    // Without room inside, without values, or with start and end equal, which would divide by
    // zero, the bar is the bare trough. That still counts as drawn.
    if (content.width == 0 || content.height == 0 || values == nullptr || values[2] == values[0])
        return true;
    // The value 30 between 0 and 120 gives 0.25, which fills 50 pixels of an inside 200 long.
    // Values beyond the ends are held at an empty or a full bar.
    double f = std::clamp((values[1] - values[0]) / (values[2] - values[0]), 0.0, 1.0);
    KXWidgetInfo chunk = bar;
    if (vertical) {
        // A vertical bar fills from the bottom up: 50 of 200 rows start 150 below the top of the
        // inside.
        int32_t c = int32_t(f * content.height);
        chunk.type = KXwidgetprogresschunkvertical;
        if (c > 0)
            DrawWidget(context, chunk,
                       KXRectangleClamped(content.x, content.y + int32_t(content.height) - c, content.width, c));
    } else {
        int32_t c = int32_t(f * content.width);
        chunk.type = KXwidgetprogresschunk;
        if (c > 0)
            DrawWidget(context, chunk, KXRectangleClamped(content.x, content.y, c, content.height));
    }
    return true;
}

// Paints from the back to the front: the track, the marked stretch up to the thumb, then the thumb
// over both. Another order would let the track cover the rest.
bool KXTheme::DrawSlider(KXDrawContext *context, const KXWidgetInfo &info, const KXRectangle &rect)
{
    bool vertical = (info.flags & KXwidgetflagvertical) != 0;
    uint32_t trackType = vertical ? KXwidgetslidertrackvertical : KXwidgetslidertrackhorizontal;
    // The track at its true thickness, across the middle of the slider,
    // as long as the slider.
    int32_t w = 0, h = 0;
    KXRectangle track = rect;
    if (GetTrueSize(trackType, 0, &w, &h))
        track = KXThemeAcrossMiddle(rect, vertical, w, h);
    KXWidgetInfo piece = info;
    piece.type = trackType;
    // Hot and pressed belong to the one part the description names. When that is neither side of
    // the track, the track keeps only the disabled bit; the thumb below goes by the same rule.
    if (info.part != KXwidgetparttrackbefore && info.part != KXwidgetparttrackafter)
        piece.state = info.state & KXwidgetstatedisabled;
    DrawWidget(context, piece, track);
    KXScrollbarParts parts = ComputeSliderParts(info, rect);
    // The desktop marks the track from its start to the thumb.
    KXRectangle before = KXRectangleIntersect(track, parts.trackBefore);
    // The test for a thumb matters: without values trackBefore is the whole slider, and the full
    // track would be marked.
    if (parts.thumb.width != 0 && !KXRectangleIsEmpty(before)) {
        // Handed over directly, since no widget type of a description stands for this stretch.
        Hand(context, vertical ? KXGTK_WIDGET_SCALE_HIGHLIGHT_V : KXGTK_WIDGET_SCALE_HIGHLIGHT_H,
             (info.state & KXwidgetstatedisabled) != 0 ? uint32_t(KXGTK_STATE_DISABLED) : 0u, before, before,
             nullptr);
    }
    if (parts.thumb.width == 0 || parts.thumb.height == 0)
        return true;
    // The thumb lies across the track's middle.
    KXRectangle thumb = parts.thumb;
    // ComputeSliderParts leaves the thumb at the slider's edge. A thumb 20 wide in a slider 30
    // wide moves 5 pixels in.
    if (vertical)
        thumb.x = KXCoordinateClamp(rect.x + (int32_t(rect.width) - int32_t(thumb.width)) / 2);
    else
        thumb.y = KXCoordinateClamp(rect.y + (int32_t(rect.height) - int32_t(thumb.height)) / 2);
    piece = info;
    piece.type = vertical ? KXwidgetsliderthumbvertical : KXwidgetsliderthumbhorizontal;
    if (info.part != KXwidgetpartthumb)
        piece.state = info.state & KXwidgetstatedisabled;
    DrawWidget(context, piece, thumb);
    return true;
}

// Lays out a scroll bar or spin control from end to end: arrow, track, thumb, track, arrow. The
// values behind extraData are the start, the present value, the end and the visible size.
// DrawScrollbar, GetWidgetRect and HitTestWidget all use this layout, so what is drawn is also
// what is hit.
KXScrollbarParts KXTheme::ComputeScrollbarParts(const KXWidgetInfo &info, const KXRectangle &rect)
{
    KXScrollbarParts parts{};
    bool vertical = (info.flags & KXwidgetflagvertical) != 0;
    int32_t a = vertical ? rect.width : rect.height, length = vertical ? rect.height : rect.width;
    // A piece of the bar from `from` along it, `size` long, across the whole
    // bar.
    auto piece = [&](int32_t from, int32_t size) {
        size = std::max(size, 0);
        return vertical ? KXRectangleClamped(rect.x, rect.y + from, rect.width, size)
                        : KXRectangleClamped(rect.x + from, rect.y, size, rect.height);
    };
    // Each arrow is as long as the bar is thick. A bar 20 thick must be at least 41 long to leave
    // any track; below that the arrows share the length and there is neither track nor thumb.
    if (2 * a >= length) {
        parts.tooShort = true;
        parts.startArrow = piece(0, length / 2);
        // The last row (or column) of an odd length is in neither half.
        parts.endArrow = piece(length / 2, length / 2);
        return parts;
    }
    int32_t track = length - 2 * a, position = 0, thumb = 0;
    const double *values = info.extraKind == KXwidgetvaluescroll ? static_cast<const double *>(info.extraData)
                                                                 : nullptr;
    // A disabled bar shows no thumb, and start and end must differ because their distance divides
    // below.
    bool thumbShown = values != nullptr && (info.state & KXwidgetstatedisabled) == 0 && values[2] != values[0];
    if (thumbShown) {
        double start = values[0], value = values[1], end = values[2], size = values[3];
        // The smallest thumb is as long as the bar is thick.
        int32_t least = std::min(a, track);
        // The thumb takes the share of the track that the visible size has of the range. On a
        // track of 200, with range 0 to 100 and size 25, it is 50 long; value 50 puts it at 100,
        // and value 75, the last that fills the view, at 150, flush with the end. A range that
        // runs backwards makes this negative and so takes the smallest thumb below.
        double t = std::ceil(track * size / (end - start));
        double p;
        if (t >= least && KXproportionalthumbs != 0) {
            p = (value - start) * track / (end - start);
        } else {
            t = least;
            // A thumb of fixed length has track - least pixels to travel while the value covers
            // the range less the visible size. On a track of 200 with a thumb of 16, range 0 to
            // 1000 and size 10, the value 495 gives 495 * 184 / 990 = 92, and 990 gives 184, flush
            // with the end. In a backwards range the size is taken off the other way round.
            double span = (end - start) - (start > end ? -size : size);
            p = span != 0 ? (value - start) * (track - least) / span : 0;
        }
        p = std::floor(p);
        // A visible size above the range leaves nothing to scroll: size 120 in a range of 100 asks
        // for a thumb of 240 on a track of 200, and none is shown. The finite test also keeps a
        // NaN from the conversion to an integer.
        if (track < t || !std::isfinite(p)) {
            thumbShown = false;
        } else {
            thumb = int32_t(t);
            position = int32_t(std::clamp(p, 0.0, double(track - thumb)));
        }
    }
    // The whole track becomes trackBefore, and the thumb and trackAfter are empty.
    if (!thumbShown) {
        position = track;
        thumb = 0;
    }
    parts.startArrow = piece(0, a);
    // Each piece starts where the one before it ends, and together they fill the length exactly; a
    // change to one must be made good in its neighbour.
    parts.trackBefore = piece(a, position);
    parts.thumb = piece(a + position, thumb);
    parts.trackAfter = piece(a + position + thumb, track - position - thumb);
    parts.endArrow = piece(length - a, a);
    return parts;
}

bool KXTheme::DrawScrollbar(KXDrawContext *context, const KXWidgetInfo &info, const KXRectangle &rect)
{
    KXScrollbarParts parts = ComputeScrollbarParts(info, rect);
    bool vertical = (info.flags & KXwidgetflagvertical) != 0;
    // A part takes the whole state when the description names it, else
    // only the disabled bit.
    auto draw = [&](uint32_t type, uint32_t part, const KXRectangle &where) {
        // A part without area, such as the thumb of a disabled bar, is passed over.
        if (where.width == 0 || where.height == 0)
            return;
        KXWidgetInfo piece = info;
        piece.type = type;
        if (info.part != part)
            piece.state = info.state & KXwidgetstatedisabled;
        uint32_t widget, state;
        if (MapPartAndState(piece, &widget, &state))
            Hand(context, widget, state, where, where, nullptr);
    };
    uint32_t track = vertical ? KXwidgettrackvertical : KXwidgettrackhorizontal;
    // One trough lies under the whole bar, so it has to come first. The track's two pieces are not
    // drawn apart.
    draw(track, KXwidgetpartnone, rect);
    draw(vertical ? KXwidgetarrowup : KXwidgetarrowleft, KXwidgetpartstartarrow, parts.startArrow);
    draw(vertical ? KXwidgetarrowdown : KXwidgetarrowright, KXwidgetpartendarrow, parts.endArrow);
    if (!parts.tooShort)
        draw(vertical ? KXwidgetthumbvertical : KXwidgetthumbhorizontal, KXwidgetpartthumb, parts.thumb);
    return true;
}

// Gives a part's place, the room inside a widget's borders, or the theme's own size at the same
// corner. Where there is no answer *out is not written, so callers put a usable rectangle there
// first, as DrawProgress and DrawWidget do.
void KXTheme::GetWidgetRect(const KXWidgetInfo &info, uint32_t code, const KXRectangle &rect, KXRectangle *out)
{
    if ((code == KXwidgetrectpart || code == KXwidgetrectcontent) &&
        (info.type == KXwidgetcomboeditable || info.type == KXwidgetfieldframe) &&
        (info.part == KXwidgetpartcombobutton || info.part == KXwidgetpartcombofield)) {
        // The button is a square inside the right end; the field is the
        // whole box, or what the button leaves inside its frame.
        int32_t d = std::max(int32_t(rect.height) - 2, 0);
        // In a box of 100 by 22 at 0,0 d is 20, and the button is a square of 20 at 79,1, with one
        // pixel of the box around it.
        if (info.part == KXwidgetpartcombobutton && code == KXwidgetrectpart)
            *out = KXRectangleClamped(rect.x + int32_t(rect.width) - d - 1, rect.y + 1, d, d);
        else if (info.part == KXwidgetpartcombofield && code == KXwidgetrectpart)
            *out = rect;
        else if (info.part == KXwidgetpartcombofield) {
            // In the same box the inside is 98 wide from x 1; less the 20 of the button it is 78
            // wide and ends at 79, where the button starts.
            KXRectangle inside = KXRectangleInset(rect, 1);
            *out = KXRectangleClamped(inside.x, inside.y, int32_t(inside.width) - d, inside.height);
        }
        return;
    }
    if (code == KXwidgetrectcontent) {
        // A part's content: the part less the theme's borders and padding.
        uint32_t widget, state;
        const KXGtkInterface *module = KXGtkModuleGet();
        // Read only after the module has answered 1, as they hold nothing before that.
        int left, top, right, bottom;
        if (module != nullptr && module->widget_insets != nullptr && MapPartAndState(info, &widget, &state) &&
            module->widget_insets(int(widget), state, &left, &top, &right, &bottom) == 1)
            *out = KXRectangleClamped(rect.x + left, rect.y + top, int32_t(rect.width) - left - right,
                                      int32_t(rect.height) - top - bottom);
        return;
    }
    if (code == KXwidgetrectsize) {
        int32_t width, height;
        if (GetTrueSize(info.type, info.state, &width, &height))
            *out = KXRectangleClamped(rect.x, rect.y, width, height);
        return;
    }
    if (code != KXwidgetrectpart ||
        (info.type != KXwidgetscrollbar && info.type != KXwidgetspin && info.type != KXwidgetslider))
        return;
    // Worked out afresh from the description on each call; nothing is kept between calls, so the
    // description must carry the values of the moment.
    KXScrollbarParts parts =
        info.type == KXwidgetslider ? ComputeSliderParts(info, rect) : ComputeScrollbarParts(info, rect);
    switch (info.part) {
    case KXwidgetpartstartarrow:
        *out = parts.startArrow;
        break;
    case KXwidgetpartendarrow:
        *out = parts.endArrow;
        break;
    case KXwidgetparttrackbefore:
        *out = parts.trackBefore;
        break;
    case KXwidgetparttrackafter:
        *out = parts.trackAfter;
        break;
    case KXwidgetpartthumb:
        *out = parts.thumb;
        break;
    default:
        break;
    }
}

// The code of the part under a point, or 0 for none. Widgets without parts answer 1 anywhere
// inside their rectangle.
uint32_t KXTheme::HitTestWidget(const KXWidgetInfo &info, int32_t x, int32_t y, const KXRectangle &rect)
{
    if (info.type != KXwidgetscrollbar && info.type != KXwidgetspin && info.type != KXwidgetslider)
        return KXRectangleHolds(rect, x, y) ? 1 : 0;
    KXScrollbarParts parts =
        info.type == KXwidgetslider ? ComputeSliderParts(info, rect) : ComputeScrollbarParts(info, rect);
    // Only the two halves can be hit in a bar that is too short; the odd last row belongs to
    // neither and gives 0.
    if (parts.tooShort)
        return KXRectangleHolds(parts.startArrow, x, y) ? 2 : KXRectangleHolds(parts.endArrow, x, y) ? 3 : 0;
    if (KXRectangleHolds(parts.endArrow, x, y))
        return KXwidgetpartendarrow;
    if (KXRectangleHolds(parts.trackAfter, x, y))
        return KXwidgetparttrackafter;
    if (KXRectangleHolds(parts.thumb, x, y))
        return KXwidgetpartthumb;
    if (KXRectangleHolds(parts.trackBefore, x, y))
        return KXwidgetparttrackbefore;
    if (KXRectangleHolds(parts.startArrow, x, y))
        return KXwidgetpartstartarrow;
    // A point inside the rectangle can still end here, for instance beside a slider's thumb that
    // is thinner than the slider.
    return 0;
}

// ---- creation and rendering ---------------------------------------------------------------------

KXTheme *KXThemeCreate()
{
    // Gives null instead of throwing when memory runs out; KXThemeActivate tests for it.
    return new (std::nothrow) KXTheme;
}

bool KXThemeActivate()
{
    // A theme already in place is kept as it is, so a second call is cheap and does not read the
    // colours again.
    if (KXtheme != nullptr && KXtheme->GetThemeId() >= 6 && KXtheme->GetThemeId() <= 8)
        return true;
    KXTheme *theme = KXThemeCreate();
    if (theme == nullptr)
        return false;
    // The new theme is loaded before the present one is touched, so a failure leaves that one in
    // use.
    if (!theme->Load()) {
        delete theme;
        return false;
    }
    // Unloaded and deleted only now that its successor is ready. KXtheme points to a deleted theme
    // until the assignment below, so nothing that uses it may come in between.
    if (KXtheme != nullptr) {
        KXtheme->Unload();
        delete KXtheme;
    }
    KXtheme = theme;
    return true;
}

// Renders one element into memory and draws it on the context. It returns false for an element
// without area or beyond the size limit, when memory runs out, and when the module or the context
// does not draw. Both kinds of element go the same way.
bool KXThemeWidgetRender(KXGfxContext *context, uint32_t kind, const KXThemeElement *element)
{
    const KXGtkInterface *module = KXGtkModuleGet();
    if (module == nullptr || context == nullptr || element == nullptr ||
        (kind != KXthemeelementwidget && kind != KXthemeelementmenu))
        return false;
    const KXRectangle &r = element->rect;
    if (r.width == 0 || r.height == 0)
        return false;
    // Drawn at the device's size when the transform only scales and moves,
    // so that the theme's lines stay sharp; else at the element's own size.
    double sx, sy;
    KXGfxContextGetDeviceScale(context, &sx, &sy);
    // Rounded up so that a broken last pixel is not lost: 15 units at a scale of 1.5 are 22.5 and
    // become 23 pixels.
    double w = std::ceil(r.width * sx), h = std::ceil(r.height * sy);
    // Compared while still floating point, since a huge value would not survive the conversion to
    // int. The limit also bounds the buffer at 8192 * 8192 * 4 bytes, which is 256 MB.
    if (w < 1 || h < 1 || w > kKXThemeMaxSide || h > kKXThemeMaxSide)
        return false;
    int width = int(w), height = int(h), stride = 4 * width;
    unsigned char *pixels;
    if (!KXMemoryNewArray(size_t(stride) * size_t(height), &pixels))
        return false;
    bool drawn = module->render_widget(int(element->widget), element->state, width, height, pixels, stride) == 1;
    if (drawn) {
        // What lies outside the clip, or inside the exclusion, is not drawn.
        auto inside = [&](const KXRectangle &area, int px, int py) {
            // The centre of the pixel is taken back to the element's units: with r.x 10 and a
            // scale of 2, pixel 3 stands at 10 + 3.5 / 2 = 11.75. Since an area's right and bottom
            // edges are not part of it, a pixel falls into only one of two areas that touch.
            double ux = r.x + (px + 0.5) / sx, uy = r.y + (py + 0.5) / sy;
            return ux >= area.x && uy >= area.y && ux < area.x + int32_t(area.width) &&
                   uy < area.y + int32_t(area.height);
        };
        // Clearing happens after rendering, so the widget keeps its full shape. Zero is wholly
        // transparent in the premultiplied form, and what was on the context before shows through
        // there.
        for (int py = 0; py < height; py++)
            for (int px = 0; px < width; px++)
                if (!inside(element->clip, px, py) || (element->exclude != 0 && inside(element->exclusion, px, py)))
                    *reinterpret_cast<uint32_t *>(pixels + size_t(py) * stride + 4 * size_t(px)) = 0;
        KXGfxRaster raster{kKXGfxRasterPremultiplied, uint32_t(width), uint32_t(height), uint32_t(stride), pixels};
        // The destination is in the element's own units, and the context's scale brings the raster
        // back to the device size it was rendered at.
        KXGfxRect destination{float(r.x), float(r.y), float(r.width), float(r.height)};
        drawn = KXGfxContextDrawRaster(context, raster, destination, 2);
    }
    // The raster only points at these pixels, so they are freed after the draw, and also when the
    // module drew nothing.
    KXMemoryDeleteArray(pixels);
    return drawn;
}
