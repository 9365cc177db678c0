#include "platform/windows/win_theme.h"

#include "controls/ctl_scrollbar.h"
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
    if (checkable && (state & KXwidgetstatehilited) != 0)
        bits |= KXGTK_STATE_CHECKED;
    return bits;
}

// Where the user's menu colours are kept, by colour code, and the colour
// each code has when the user set none.
const char *const kKXMenuColorRoot = "HKEY_CURRENT_USER";
const char *const kKXMenuColorKey = "Control Panel\\Colors";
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
    if (KXRegistryStoreQueryValue(kKXMenuColorRoot, kKXMenuColorKey, kKXMenuColors[code].value, &type, &data) != 0)
        return std::string();
    // A text value may carry its terminating NULs.
    while (!data.empty() && data.back() == '\0')
        data.pop_back();
    if (data.empty() || data.size() > kKXMenuColorMaxLength || data.find('\0') != std::string::npos)
        return std::string();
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
    if (module->menu_color == nullptr || module->menu_color(int(code), rgb) != 1)
        return std::string();
    return std::to_string(rgb[0]) + "," + std::to_string(rgb[1]) + "," + std::to_string(rgb[2]);
}

bool KXRectangleHolds(const KXRectangle &r, int32_t x, int32_t y)
{
    return r.width > 0 && r.height > 0 && x >= r.x && y >= r.y && x < r.x + int32_t(r.width) &&
           y < r.y + int32_t(r.height);
}

}  // namespace

// ---- the operations --------------------------------------------------------------------------

bool KXTheme::Load()
{
    if (m_loaded)
        return true;
    const KXGtkInterface *module = KXGtkModuleGet();
    ReadMenuColors(module);
    m_loaded = module != nullptr;
    return m_loaded;
}

void KXTheme::Unload()
{
    // The module stays loaded for the dialogs: only this theme lets go.
    m_loaded = false;
    for (std::string &color : m_menuColors)
        color.clear();
}

void KXTheme::ReadMenuColors(const KXGtkInterface *module)
{
    for (uint32_t code = 0; code < KXthemecolorcount; code++) {
        std::string &color = m_menuColors[code];
        color = KXMenuColorOfUser(code);
        if (color.empty() && module != nullptr)
            color = KXMenuColorOfDesktop(module, code);
    }
}

bool KXTheme::GetColor(const KXWidgetInfo &info, uint32_t code, std::string *text)
{
    if (info.type != KXwidgetmenu || code >= KXthemecolorcount || text == nullptr)
        return false;
    const std::string &color = m_menuColors[code];
    *text = color.empty() ? kKXMenuColors[code].fallback : color;
    return true;
}

uint32_t KXTheme::GetThemeId()
{
    return 6;
}

uint16_t KXTheme::GetLookAndFeel()
{
    return 5;
}

const char *KXTheme::GetName()
{
    return "Appearance Manager";
}

int32_t KXTheme::GetMetric(uint32_t code)
{
    switch (code) {
    case 0:
    case 5:
        return -1;
    case 1:
        return 12;
    case 2:
        return 11;
    case 3:
    case 4:
        return 2;
    case 12:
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
    return type == KXwidgetscrollbar || type == KXwidgetspin || MapPartAndState(info, &widget, &state);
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
    return sizeof(KXThemeElement);
}

bool KXTheme::DrawFocusBorder(KXDrawContext *, const KXRectangle &, const KXRectangle &)
{
    return false;
}

bool KXTheme::DrawObjectBackground(KXDrawContext *, const KXRectangle &, const KXRectangle &, void *)
{
    return false;
}

bool KXTheme::MapPartAndState(const KXWidgetInfo &info, uint32_t *widget, uint32_t *state)
{
    uint32_t s = info.state;
    switch (info.type) {
    case KXwidgetcheckbox:
        *widget = KXGTK_WIDGET_CHECK;
        *state = KXThemeModuleState(s, true);
        return true;
    case KXwidgetradiobutton:
        *widget = KXGTK_WIDGET_RADIO;
        *state = KXThemeModuleState(s, true);
        return true;
    case KXwidgetpushbutton:
    case KXwidgetrectbutton:
        *widget = (s & KXwidgetstatedefault) != 0 ? KXGTK_WIDGET_DEFAULT_BUTTON : KXGTK_WIDGET_BUTTON;
        *state = KXThemeModuleState(s, false);
        return true;
    case KXwidgetfieldframe:
    case KXwidgetlistframe:
        *widget = KXGTK_WIDGET_ENTRY;
        *state = KXThemeModuleState(s, false);
        return true;
    case KXwidgettabpane:
        *widget = KXGTK_WIDGET_TAB_PANE;
        *state = s & KXGTK_STATE_DISABLED;
        return true;
    case KXwidgettabitem:
        *widget = KXGTK_WIDGET_TAB;
        *state = KXThemeModuleState(s, true);
        return true;
    case KXwidgettrackvertical:
    case KXwidgettrackhorizontal:
        *widget = info.type == KXwidgettrackvertical ? KXGTK_WIDGET_SCROLL_TROUGH_V : KXGTK_WIDGET_SCROLL_TROUGH_H;
        *state = KXThemeModuleState(s, false);
        return true;
    case KXwidgetarrowup:
    case KXwidgetarrowdown:
    case KXwidgetarrowleft:
    case KXwidgetarrowright:
        *widget = KXGTK_WIDGET_SCROLL_ARROW_UP + (info.type - KXwidgetarrowup);
        *state = KXThemeModuleState(s, false);
        return true;
    case KXwidgetthumbvertical:
    case KXwidgetthumbhorizontal:
        *widget = info.type == KXwidgetthumbvertical ? KXGTK_WIDGET_SCROLL_SLIDER_V : KXGTK_WIDGET_SCROLL_SLIDER_H;
        *state = KXThemeModuleState(s, false);
        return true;
    default:
        return false;
    }
}

// ---- drawing -------------------------------------------------------------------------------

bool KXTheme::Hand(KXDrawContext *context, uint32_t widget, uint32_t state, const KXRectangle &rect,
                   const KXRectangle &clip, const KXRectangle *exclusion)
{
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

bool KXTheme::DrawWidget(KXDrawContext *context, const KXWidgetInfo &info, const KXRectangle &rect)
{
    if (!m_loaded || context == nullptr)
        return false;
    if (info.type == KXwidgetscrollbar || info.type == KXwidgetspin)
        return DrawScrollbar(context, info, rect);
    uint32_t widget, state;
    if (!MapPartAndState(info, &widget, &state))
        return false;
    if (info.type == KXwidgetfieldframe || info.type == KXwidgetlistframe) {
        // The frame only: what lies inside its two pixels is the field's.
        KXRectangle inside = KXRectangleInset(rect, 2);
        Hand(context, widget, state, rect, rect, &inside);
        return true;
    }
    KXRectangle clip = rect;
    if (info.type == KXwidgettabitem && (info.state & KXwidgetstatehilited) == 0 && clip.height > 0)
        clip.height--;
    Hand(context, widget, state, rect, clip, nullptr);
    return true;
}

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
    bool thumbShown = values != nullptr && (info.state & KXwidgetstatedisabled) == 0 && values[2] != values[0];
    if (thumbShown) {
        double start = values[0], value = values[1], end = values[2], size = values[3];
        // The smallest thumb is as long as the bar is thick.
        int32_t least = std::min(a, track);
        double t = std::ceil(track * size / (end - start));
        double p;
        if (t >= least && KXproportionalthumbs != 0) {
            p = (value - start) * track / (end - start);
        } else {
            t = least;
            double span = (end - start) - (start > end ? -size : size);
            p = span != 0 ? (value - start) * (track - least) / span : 0;
        }
        p = std::floor(p);
        if (track < t || !std::isfinite(p)) {
            thumbShown = false;
        } else {
            thumb = int32_t(t);
            position = int32_t(std::clamp(p, 0.0, double(track - thumb)));
        }
    }
    if (!thumbShown) {
        position = track;
        thumb = 0;
    }
    parts.startArrow = piece(0, a);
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
    draw(track, KXwidgetpartnone, rect);
    draw(vertical ? KXwidgetarrowup : KXwidgetarrowleft, KXwidgetpartstartarrow, parts.startArrow);
    draw(vertical ? KXwidgetarrowdown : KXwidgetarrowright, KXwidgetpartendarrow, parts.endArrow);
    if (!parts.tooShort)
        draw(vertical ? KXwidgetthumbvertical : KXwidgetthumbhorizontal, KXwidgetpartthumb, parts.thumb);
    return true;
}

void KXTheme::GetWidgetRect(const KXWidgetInfo &info, uint32_t code, const KXRectangle &rect, KXRectangle *out)
{
    if (code != 10 || (info.type != KXwidgetscrollbar && info.type != KXwidgetspin))
        return;
    KXScrollbarParts parts = ComputeScrollbarParts(info, rect);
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

uint32_t KXTheme::HitTestWidget(const KXWidgetInfo &info, int32_t x, int32_t y, const KXRectangle &rect)
{
    if (info.type != KXwidgetscrollbar && info.type != KXwidgetspin)
        return KXRectangleHolds(rect, x, y) ? 1 : 0;
    KXScrollbarParts parts = ComputeScrollbarParts(info, rect);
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
    return 0;
}

// ---- creation and rendering ---------------------------------------------------------------------

KXTheme *KXThemeCreate()
{
    return new (std::nothrow) KXTheme;
}

bool KXThemeActivate()
{
    if (KXtheme != nullptr && KXtheme->GetThemeId() >= 6 && KXtheme->GetThemeId() <= 8)
        return true;
    KXTheme *theme = KXThemeCreate();
    if (theme == nullptr)
        return false;
    if (!theme->Load()) {
        delete theme;
        return false;
    }
    if (KXtheme != nullptr) {
        KXtheme->Unload();
        delete KXtheme;
    }
    KXtheme = theme;
    return true;
}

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
    KXGfxTransform t = KXGfxContextGetTransform(context);
    double sx = 1, sy = 1;
    if (t.b == 0 && t.c == 0 && t.a > 0 && t.d > 0) {
        sx = t.a;
        sy = t.d;
    }
    double w = std::ceil(r.width * sx), h = std::ceil(r.height * sy);
    if (w < 1 || h < 1 || w > kKXThemeMaxSide || h > kKXThemeMaxSide)
        return false;
    int width = int(w), height = int(h), stride = 4 * width;
    auto *pixels = static_cast<unsigned char *>(calloc(size_t(stride), size_t(height)));
    if (pixels == nullptr)
        return false;
    bool drawn = module->render_widget(int(element->widget), element->state, width, height, pixels, stride) == 1;
    if (drawn) {
        // What lies outside the clip, or inside the exclusion, is not drawn.
        auto inside = [&](const KXRectangle &area, int px, int py) {
            double ux = r.x + (px + 0.5) / sx, uy = r.y + (py + 0.5) / sy;
            return ux >= area.x && uy >= area.y && ux < area.x + int32_t(area.width) &&
                   uy < area.y + int32_t(area.height);
        };
        for (int py = 0; py < height; py++)
            for (int px = 0; px < width; px++)
                if (!inside(element->clip, px, py) || (element->exclude != 0 && inside(element->exclusion, px, py)))
                    *reinterpret_cast<uint32_t *>(pixels + size_t(py) * stride + 4 * size_t(px)) = 0;
        KXGfxRaster raster{kKXGfxRasterPremultiplied, uint32_t(width), uint32_t(height), uint32_t(stride), pixels};
        KXGfxRect destination{float(r.x), float(r.y), float(r.width), float(r.height)};
        drawn = KXGfxContextDrawRaster(context, raster, destination, 2);
    }
    free(pixels);
    return drawn;
}
