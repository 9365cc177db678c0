// A small input method server for the X11 tests: it speaks the X input
// method protocol (through xcb-imdkit, as desktop input methods do) and
// composes in place: each letter typed joins the text being composed as
// a Greek letter (a gives alpha, b beta, and so on), BackSpace takes the
// last one back, space or Return finishes the composition (the text is
// committed), Escape drops it.
// Other keys go back to the program unchanged. It writes what it does to
// the log file named by its argument: "ready", "preedit TEXT CARET",
// "commit TEXT", "cancel", "reset" (the program dropped the composition),
// "context" for each input context a program makes, "focus" for each one
// that gets the focus, and "spot X Y" for each new place the program gives
// for the candidates.
// Usage: xim_server LOG (on $DISPLAY; programs reach it with
// XMODIFIERS=@im=kxtest)
#include <xcb-imdkit/encoding.h>
#include <xcb-imdkit/imdkit.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

FILE *s_log = nullptr;
xcb_key_symbols_t *s_symbols = nullptr;

struct Composition {
    std::u32string text;
    bool started = false;
    int spotX = -1, spotY = -1;
};
std::map<xcb_im_input_context_t *, Composition> s_compositions;

void Note(const std::string &line)
{
    fprintf(s_log, "%s\n", line.c_str());
    fflush(s_log);
}

std::string Utf8(const std::u32string &text)
{
    std::string out;
    for (char32_t c : text) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Sends the whole text being composed, the caret at its end.
void Draw(xcb_im_t *im, xcb_im_input_context_t *ic, Composition &composition, uint32_t replaced)
{
    std::string utf8 = Utf8(composition.text);
    size_t length = 0;
    char *compound = xcb_utf8_to_compound_text(utf8.data(), utf8.size(), &length);
    xcb_im_preedit_draw_fr_t frame;
    memset(&frame, 0, sizeof frame);
    frame.caret = uint32_t(composition.text.size());
    frame.chg_first = 0;
    frame.chg_length = replaced;
    std::vector<uint32_t> feedback(composition.text.size(), 1);  // XIMReverse: the whole text is one clause
    if (composition.text.empty()) {
        frame.status = 1 | 2;  // no string, no feedback: the text is deleted
    } else {
        frame.length_of_preedit_string = uint16_t(length);
        frame.preedit_string = reinterpret_cast<uint8_t *>(compound);
        frame.feedback_array.size = uint32_t(feedback.size());
        frame.feedback_array.items = feedback.data();
    }
    xcb_im_preedit_draw_callback(im, ic, &frame);
    free(compound);
    Note("preedit " + (utf8.empty() ? std::string("-") : utf8) + " " + std::to_string(frame.caret));
}

// The text being composed is gone: deleted from the program's view and
// the composition ended.
void Finish(xcb_im_t *im, xcb_im_input_context_t *ic, Composition &composition)
{
    uint32_t size = uint32_t(composition.text.size());
    composition.text.clear();
    Draw(im, ic, composition, size);
    xcb_im_preedit_done_callback(im, ic);
    composition.started = false;
}

void Key(xcb_im_t *im, xcb_im_input_context_t *ic, xcb_key_press_event_t *event)
{
    Composition &composition = s_compositions[ic];
    bool press = (event->response_type & 0x7F) == XCB_KEY_PRESS;
    xcb_keysym_t sym = xcb_key_symbols_get_keysym(s_symbols, event->detail, 0);
    bool letter = sym >= 'a' && sym <= 'z' && (event->state & (XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1)) == 0;
    bool composing = !composition.text.empty();
    bool handled = letter || (composing && (sym == 0xFF08 || sym == 0x20 || sym == 0xFF0D || sym == 0xFF1B));
    if (!handled) {
        xcb_im_forward_event(im, ic, event);
        return;
    }
    if (!press)
        return;
    uint32_t before = uint32_t(composition.text.size());
    if (letter) {
        if (!composition.started) {
            xcb_im_preedit_start_callback(im, ic);
            composition.started = true;
        }
        composition.text.push_back(char32_t(0x3B1 + (sym - 'a')));
        Draw(im, ic, composition, before);
    } else if (sym == 0xFF08) {
        composition.text.pop_back();
        if (composition.text.empty())
            Finish(im, ic, composition);
        else
            Draw(im, ic, composition, before);
    } else if (sym == 0xFF1B) {
        Finish(im, ic, composition);
        Note("cancel");
    } else {
        std::string utf8 = Utf8(composition.text);
        Finish(im, ic, composition);
        size_t length = 0;
        char *compound = xcb_utf8_to_compound_text(utf8.data(), utf8.size(), &length);
        xcb_im_commit_string(im, ic, XCB_XIM_LOOKUP_CHARS, compound, uint32_t(length), 0);
        free(compound);
        Note("commit " + utf8);
    }
}

void Spot(xcb_im_input_context_t *ic)
{
    if ((xcb_im_input_context_get_preedit_attr_mask(ic) & XCB_XIM_XNSpotLocation_MASK) == 0)
        return;
    const xcb_im_preedit_attr_t *attributes = xcb_im_input_context_get_preedit_attr(ic);
    Composition &composition = s_compositions[ic];
    if (attributes->spot_location.x == composition.spotX && attributes->spot_location.y == composition.spotY)
        return;
    composition.spotX = attributes->spot_location.x;
    composition.spotY = attributes->spot_location.y;
    Note("spot " + std::to_string(composition.spotX) + " " + std::to_string(composition.spotY));
}

void Callback(xcb_im_t *im, xcb_im_client_t *, xcb_im_input_context_t *ic, const xcb_im_packet_header_fr_t *header,
              void *, void *argument, void *)
{
    switch (header->major_opcode) {
    case XCB_XIM_FORWARD_EVENT:
        Key(im, ic, static_cast<xcb_key_press_event_t *>(argument));
        break;
    case XCB_XIM_CREATE_IC:
        Note("context");
        if (ic != nullptr)
            Spot(ic);
        break;
    case XCB_XIM_SET_IC_VALUES:
        if (ic != nullptr)
            Spot(ic);
        break;
    case XCB_XIM_SET_IC_FOCUS:
        Note("focus");
        break;
    case XCB_XIM_RESET_IC:
        // The program dropped the composition: it ends here too.
        if (ic != nullptr && s_compositions[ic].started) {
            s_compositions[ic].text.clear();
            s_compositions[ic].started = false;
            xcb_im_preedit_done_callback(im, ic);
            Note("reset");
        }
        break;
    case XCB_XIM_DESTROY_IC:
        s_compositions.erase(ic);
        break;
    default:
        break;
    }
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: xim_server LOG\n");
        return 2;
    }
    s_log = fopen(argv[1], "a");
    int screen = 0;
    xcb_connection_t *connection = xcb_connect(nullptr, &screen);
    if (s_log == nullptr || xcb_connection_has_error(connection)) {
        fprintf(stderr, "xim_server: no log file or no X server\n");
        return 1;
    }
    xcb_compound_text_init();
    s_symbols = xcb_key_symbols_alloc(connection);
    const xcb_setup_t *setup = xcb_get_setup(connection);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screen; i++)
        xcb_screen_next(&it);
    xcb_window_t window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, it.data->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    uint32_t styleList[] = {0x0002 | 0x0400,   // XIMPreeditCallbacks | XIMStatusNothing
                            0x0008 | 0x0400};  // XIMPreeditNothing | XIMStatusNothing
    xcb_im_styles_t styles = {2, styleList};
    char compoundText[] = "COMPOUND_TEXT";
    xcb_im_encoding_t encodingList[] = {compoundText};
    xcb_im_encodings_t encodings = {1, encodingList};
    xcb_im_trigger_keys_t keys = {0, nullptr};
    xcb_im_t *im = xcb_im_create(connection, screen, window, "kxtest", XCB_IM_ALL_LOCALES, &styles, &keys, &keys,
                                 &encodings, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE, Callback, nullptr);
    if (im == nullptr || !xcb_im_open_im(im)) {
        fprintf(stderr, "xim_server: the input method could not start\n");
        return 1;
    }
    Note("ready");
    while (xcb_generic_event_t *event = xcb_wait_for_event(connection)) {
        xcb_im_filter_event(im, event);
        free(event);
    }
    xcb_im_close_im(im);
    xcb_im_destroy(im);
    xcb_key_symbols_free(s_symbols);
    xcb_disconnect(connection);
    return 0;
}
