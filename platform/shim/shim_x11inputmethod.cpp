// The input method of an X server: the user's own (named by $XMODIFIERS),
// else the built-in one for composed characters, taken anew when its
// server comes or goes. Each window has an input context; where the input
// method offers it, the text being composed is handed to the engine,
// which shows it in place (the composition messages), and the text
// finished is its result.
#include "platform/shim/shim_x11windows.h"

#include <algorithm>
#include <cassert>
#include <clocale>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The window system an input method's call is for: its client data.
KXShimX11Windows *KXX11WindowsOfCall(XPointer data)
{
    assert(data != nullptr);
    return reinterpret_cast<KXShimX11Windows *>(data);
}

// Code points to UTF-16 units.
void KXX11Utf16FromCodePoints(const std::u32string &text, size_t count, std::vector<uint16_t> *units)
{
    for (size_t i = 0; i < count && i < text.size(); i++) {
        uint32_t code = text[i];
        if (code >= 0x10000 && code <= 0x10FFFF) {
            code -= 0x10000;
            units->push_back(uint16_t(0xD800 + (code >> 10)));
            units->push_back(uint16_t(0xDC00 + (code & 0x3FF)));
        } else {
            units->push_back(uint16_t(code));
        }
    }
}

// The text of a preedit change as code points: wide characters, or the
// UTF-8 the input method speaks (it is opened in a UTF-8 locale).
std::u32string KXX11PreeditText(const XIMText *text)
{
    std::u32string out;
    if (text == nullptr)
        return out;
    if (text->encoding_is_wchar) {
        for (unsigned short i = 0; text->string.wide_char != nullptr && i < text->length; i++)
            out.push_back(char32_t(text->string.wide_char[i]));
        return out;
    }
    if (text->string.multi_byte == nullptr)
        return out;
    std::vector<uint16_t> units;
    KXX11Utf16(text->string.multi_byte, int(strlen(text->string.multi_byte)), &units);
    for (size_t i = 0; i < units.size(); i++) {
        uint32_t code = units[i];
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < units.size()) {
            code = 0x10000 + ((code - 0xD800) << 10) + (uint32_t(units[i + 1]) - 0xDC00);
            i++;
        }
        out.push_back(char32_t(code));
    }
    return out;
}

// Runs the call with LC_CTYPE set to a UTF-8 locale that Xlib supports
// and the locale modifiers set to these (before $XMODIFIERS), so that the
// input method it opens or watches for takes and gives any text; the
// program's own locale is put back after. False, without the call, when
// there is no such locale.
template <typename Call>
bool KXX11InUtf8Locale(const char *modifiers, Call call)
{
    const char *current = setlocale(LC_CTYPE, nullptr);
    std::string saved = current != nullptr ? current : "C";
    const char *const locales[] = {"C.UTF-8", "C.utf8", "en_US.UTF-8"};
    bool utf8 = false;
    for (const char *name : locales)
        if ((utf8 = setlocale(LC_CTYPE, name) != nullptr))
            break;
    utf8 = utf8 && XSupportsLocale();
    if (utf8) {
        XSetLocaleModifiers(modifiers);
        call();
    }
    setlocale(LC_CTYPE, saved.c_str());
    return utf8;
}

// Opens the input method the user chose ($XMODIFIERS) in a UTF-8 locale.
// The built-in one (composed characters only) when no server answers, and
// then *absent is set: the chosen one may still come. Null without either.
XIM KXX11OpenInputMethod(Display *display, bool *absent)
{
    XIM im = nullptr;
    *absent = false;
    bool utf8 = KXX11InUtf8Locale("", [&] { im = XOpenIM(display, nullptr, nullptr, nullptr); });
    if (utf8 && im == nullptr) {
        *absent = true;
        KXX11InUtf8Locale("@im=none", [&] { im = XOpenIM(display, nullptr, nullptr, nullptr); });
    }
    if (im == nullptr)
        im = XOpenIM(display, nullptr, nullptr, nullptr);
    return im;
}

}  // namespace

uint32_t KXShimX11Windows::GetCompositionString(uintptr_t window, uint32_t kind, uint16_t *units, uint32_t capacity)
{
    KXX11Window *record = Find(window);
    if (record == nullptr)
        return 0;
    std::vector<uint16_t> text;
    if (kind == KXGCS_RESULTSTR)
        text = record->result;
    else if (kind == KXGCS_COMPSTR)
        KXX11Utf16FromCodePoints(record->preedit, record->preedit.size(), &text);
    if (units != nullptr)
        std::copy(text.begin(), text.begin() + std::min<size_t>(text.size(), capacity), units);
    return uint32_t(text.size());
}

uint32_t KXShimX11Windows::GetCompositionCursor(uintptr_t window)
{
    KXX11Window *record = Find(window);
    if (record == nullptr)
        return 0;
    // The input method's calls keep the cursor within the text composed.
    assert(record->caret <= record->preedit.size());
    std::vector<uint16_t> before;
    KXX11Utf16FromCodePoints(record->preedit, record->caret, &before);
    return uint32_t(before.size());
}

void KXShimX11Windows::SetCompositionSpot(uintptr_t window, int32_t x, int32_t y)
{
    KXX11Window *record = Find(window);
    if (record == nullptr || record->ic == nullptr || KXx11lost)
        return;
    XPoint spot{short(std::max(-32768, std::min(x, 32767))), short(std::max(-32768, std::min(y, 32767)))};
    XVaNestedList attributes = XVaCreateNestedList(0, XNSpotLocation, &spot, nullptr);
    if (attributes == nullptr)
        return;
    XSetICValues(record->ic, XNPreeditAttributes, attributes, nullptr);
    XFree(attributes);
}

void KXShimX11Windows::CancelComposition(uintptr_t window)
{
    KXX11Window *record = Find(window != 0 ? window : m_focus);
    if (record == nullptr || record->ic == nullptr || KXx11lost)
        return;
    // What the input method had composed is dropped, not handed over.
    char *left = Xutf8ResetIC(record->ic);
    if (left != nullptr)
        XFree(left);
    record->preedit.clear();
    record->caret = 0;
}

void KXShimX11Windows::TakeInputMethod()
{
    bool absent = false;
    m_im = KXX11OpenInputMethod(m_display, &absent);
    if (m_im != nullptr) {
        XIMCallback gone{reinterpret_cast<XPointer>(this), &KXShimX11Windows::InputMethodGone};
        if (XSetIMValues(m_im, XNDestroyCallback, &gone, nullptr) != nullptr)
            absent = true;  // its end would go unseen: only a server's method can end
    }
    ChooseInputStyle();
    WatchForInputMethod(absent);
}

void KXShimX11Windows::InputMethodGone(XIM, XPointer data, XPointer)
{
    KXShimX11Windows *self = KXX11WindowsOfCall(data);
    self->m_im = nullptr;
    for (auto &entry : self->m_windows)
        self->ForgetInputContext(entry.first, &entry.second);
    self->m_im_changed = true;
}

void KXShimX11Windows::InputMethodCame(Display *, XPointer data, XPointer)
{
    KXX11WindowsOfCall(data)->m_im_changed = true;
}

void KXShimX11Windows::ForgetInputContext(uintptr_t window, KXX11Window *record)
{
    assert(record != nullptr && record == Find(window));
    record->ic = nullptr;
    record->composesInPlace = false;
    if (!record->preedit.empty())
        Post(window, KXWM_IME_ENDCOMPOSITION, 0, 0);
    record->preedit.clear();
    record->caret = 0;
}

void KXShimX11Windows::RetakeInputMethod()
{
    m_im_changed = false;
    if (m_im != nullptr) {
        for (auto &entry : m_windows) {
            if (entry.second.ic != nullptr)
                XDestroyIC(entry.second.ic);
            ForgetInputContext(entry.first, &entry.second);
        }
        XCloseIM(m_im);
        m_im = nullptr;
    }
    TakeInputMethod();
    for (auto &entry : m_windows)
        CreateInputContext(Window(entry.first), &entry.second);
    KXX11Window *focused = Find(m_focus);
    if (focused != nullptr && focused->ic != nullptr)
        XSetICFocus(focused->ic);
}

void KXShimX11Windows::WatchForInputMethod(bool on)
{
    if (on == m_im_watched)
        return;
    XPointer self = reinterpret_cast<XPointer>(this);
    KXX11InUtf8Locale("", [&] {
        if (on)
            m_im_watched = XRegisterIMInstantiateCallback(m_display, nullptr, nullptr, nullptr,
                                                          &KXShimX11Windows::InputMethodCame, self) == True;
        else
            m_im_watched = XUnregisterIMInstantiateCallback(m_display, nullptr, nullptr, nullptr,
                                                            &KXShimX11Windows::InputMethodCame, self) != True;
    });
}

void KXShimX11Windows::ChooseInputStyle()
{
    m_im_style = XIMPreeditNothing | XIMStatusNothing;
    XIMStyles *styles = nullptr;
    if (m_im == nullptr || XGetIMValues(m_im, XNQueryInputStyle, &styles, nullptr) != nullptr || styles == nullptr)
        return;
    XIMStyle fallback = 0;
    for (unsigned short i = 0; i < styles->count_styles; i++) {
        XIMStyle style = styles->supported_styles[i];
        bool quiet = (style & (XIMStatusNothing | XIMStatusNone)) != 0;
        if ((style & XIMPreeditCallbacks) != 0 && quiet) {
            m_im_style = style;
            fallback = 0;
            break;
        }
        if ((style & (XIMPreeditNothing | XIMPreeditNone)) != 0 && quiet && fallback == 0)
            fallback = style;
    }
    if (fallback != 0)
        m_im_style = fallback;
    XFree(styles);
}

void KXShimX11Windows::CreateInputContext(Window window, KXX11Window *record)
{
    // A window has no context yet: a new window, or every context was
    // destroyed or forgotten with the input method before it was retaken.
    assert(record != nullptr && record == Find(uintptr_t(window)) && record->ic == nullptr);
    if (m_im == nullptr)
        return;
    if ((m_im_style & XIMPreeditCallbacks) != 0) {
        m_preedit_callbacks[0].client_data = reinterpret_cast<XPointer>(this);
        m_preedit_callbacks[0].callback = &KXShimX11Windows::PreeditStarted;
        m_preedit_callbacks[1].client_data = reinterpret_cast<XPointer>(this);
        m_preedit_callbacks[1].callback = &KXShimX11Windows::PreeditDone;
        m_preedit_callbacks[2].client_data = reinterpret_cast<XPointer>(this);
        m_preedit_callbacks[2].callback = &KXShimX11Windows::PreeditDrawn;
        m_preedit_callbacks[3].client_data = reinterpret_cast<XPointer>(this);
        m_preedit_callbacks[3].callback = &KXShimX11Windows::PreeditCaretMoved;
        XVaNestedList preedit =
            XVaCreateNestedList(0, XNPreeditStartCallback, &m_preedit_callbacks[0], XNPreeditDoneCallback,
                                &m_preedit_callbacks[1], XNPreeditDrawCallback, &m_preedit_callbacks[2],
                                XNPreeditCaretCallback, &m_preedit_callbacks[3], nullptr);
        if (preedit != nullptr) {
            record->ic = XCreateIC(m_im, XNInputStyle, m_im_style, XNClientWindow, window, XNFocusWindow, window,
                                   XNPreeditAttributes, preedit, nullptr);
            XFree(preedit);
        }
        record->composesInPlace = record->ic != nullptr;
    }
    if (record->ic == nullptr)
        record->ic = XCreateIC(m_im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, window,
                               XNFocusWindow, window, nullptr);
    // The window also takes the events the input method reads.
    unsigned long filter = 0;
    XWindowAttributes attributes;
    if (record->ic != nullptr && XGetICValues(record->ic, XNFilterEvents, &filter, nullptr) == nullptr &&
        filter != 0 && XGetWindowAttributes(m_display, window, &attributes))
        XSelectInput(m_display, window, attributes.your_event_mask | long(filter));
}

uintptr_t KXShimX11Windows::WindowOfContext(XIC ic)
{
    for (auto &entry : m_windows)
        if (entry.second.ic == ic)
            return entry.first;
    return 0;
}

void KXShimX11Windows::PreeditBoundary(XIC ic, uint32_t message)
{
    uintptr_t window = WindowOfContext(ic);
    if (KXX11Window *record = Find(window)) {
        record->preedit.clear();
        record->caret = 0;
        Post(window, message, 0, 0);
    }
}

Bool KXShimX11Windows::PreeditStarted(XIC ic, XPointer data, XPointer)
{
    KXX11WindowsOfCall(data)->PreeditBoundary(ic, KXWM_IME_STARTCOMPOSITION);
    return -1;  // no limit on the length composed
}

Bool KXShimX11Windows::PreeditDone(XIC ic, XPointer data, XPointer)
{
    KXX11WindowsOfCall(data)->PreeditBoundary(ic, KXWM_IME_ENDCOMPOSITION);
    return False;
}

Bool KXShimX11Windows::PreeditDrawn(XIC ic, XPointer data, XPointer call)
{
    KXShimX11Windows *self = KXX11WindowsOfCall(data);
    const XIMPreeditDrawCallbackStruct *draw = reinterpret_cast<XIMPreeditDrawCallbackStruct *>(call);
    uintptr_t window = self->WindowOfContext(ic);
    KXX11Window *record = self->Find(window);
    if (record == nullptr || draw == nullptr)
        return False;
    // The characters [first, first + length) are replaced by the text
    // (none: deleted; a text without characters only restyles them).
    size_t size = record->preedit.size();
    size_t first = std::min<size_t>(size_t(std::max(draw->chg_first, 0)), size);
    size_t length = std::min<size_t>(size_t(std::max(draw->chg_length, 0)), size - first);
    bool restyled = draw->text != nullptr && draw->text->string.multi_byte == nullptr;
    if (!restyled)
        record->preedit.replace(first, length, KXX11PreeditText(draw->text));
    record->caret = uint32_t(std::min<size_t>(size_t(std::max(draw->caret, 0)), record->preedit.size()));
    self->Post(window, KXWM_IME_COMPOSITION, 0, KXGCS_COMPSTR | KXGCS_CURSORPOS);
    return False;
}

Bool KXShimX11Windows::PreeditCaretMoved(XIC ic, XPointer data, XPointer call)
{
    KXShimX11Windows *self = KXX11WindowsOfCall(data);
    XIMPreeditCaretCallbackStruct *caret = reinterpret_cast<XIMPreeditCaretCallbackStruct *>(call);
    uintptr_t window = self->WindowOfContext(ic);
    KXX11Window *record = self->Find(window);
    if (record == nullptr || caret == nullptr)
        return False;
    int64_t at = record->caret, size = int64_t(record->preedit.size());
    switch (caret->direction) {
    case XIMAbsolutePosition: at = caret->position; break;
    case XIMForwardChar: at++; break;
    case XIMBackwardChar: at--; break;
    case XIMLineStart: at = 0; break;
    case XIMLineEnd: at = size; break;
    default: break;
    }
    record->caret = uint32_t(std::max<int64_t>(0, std::min(at, size)));
    caret->position = int(record->caret);
    self->Post(window, KXWM_IME_COMPOSITION, 0, KXGCS_COMPSTR | KXGCS_CURSORPOS);
    return False;
}
