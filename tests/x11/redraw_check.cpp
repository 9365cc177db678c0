// The window-pixel checker: drives the stack of redraw.kxs in its real
// window on an X server through script requests and real input (XTest),
// and after every step, once the engine has answered, compares the
// window's pixels read from the server with the engine's fresh picture of
// its card. A step passes when the window shows the picture within a few
// seconds (asking again for a picture when the caret blinked meanwhile).
//
//   redraw_check FOLDER OUTPUT random SEED STEPS
//       a seeded run of property changes and input of every kind;
//   redraw_check FOLDER OUTPUT replay STEPS-FILE
//       the steps a run printed (KX_REDRAW_VERBOSE=1), done again;
//   redraw_check FOLDER OUTPUT cases [GROUP]
//       the fixed cases, each a change the window once missed (only the
//       groups whose name holds GROUP: scroll, caret, select, move,
//       marquee, effect, resize, hover).
//
// FOLDER is the folder the stack reads its requests from; OUTPUT receives
// the pictures of each difference (N-window.png, N-card.png and
// N-difference.png, the differing pixels in magenta).
// On a difference it prints the seed, the step and the rectangle that
// differs, and the status is 1.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <png.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// ---- small things ---------------------------------------------------------------------------

void Sleep(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

double Now()
{
    using Clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool WriteFile(const std::string &path, const std::string &text)
{
    // Written beside and renamed, so the stack never reads half a request.
    std::string temporary = path + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out)
            return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

// A seeded generator that gives the same numbers on every machine.
class Random {
public:
    explicit Random(uint64_t seed) : state(seed) {}
    uint64_t Next()
    {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // A number from low to high, both included.
    int Between(int low, int high) { return high <= low ? low : low + int(Next() % uint64_t(high - low + 1)); }
    bool Chance(int percent) { return Between(1, 100) <= percent; }
    template <typename T> const T &Pick(const std::vector<T> &items) { return items[size_t(Between(0, int(items.size()) - 1))]; }

private:
    uint64_t state;
};

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool Empty() const { return width <= 0 || height <= 0; }
};

// ---- pictures -------------------------------------------------------------------------------

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// A picture read as the window shows it: a pixel that is not opaque (a
// card cleared there by an ink) shows its premultiplied colour, which is
// its colour over black. The engine writes a picture's colours divided by
// the alpha and truncated, so the colour times the alpha divided by 255,
// rounded up, is the premultiplied value again. (The PNG library's own
// removal of the alpha mixes in linear light: other values.)
bool ReadPng(const std::string &path, Picture *picture)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    picture->width = int(image.width);
    picture->height = int(image.height);
    picture->rgb.resize(rgba.size() / 4 * 3);
    for (size_t i = 0, o = 0; i + 3 < rgba.size(); i += 4, o += 3)
        for (size_t c = 0; c < 3; c++)
            picture->rgb[o + c] = uint8_t((rgba[i + c] * rgba[i + 3] + 254) / 255);
    return true;
}

bool WritePng(const std::string &path, const Picture &picture)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(picture.width);
    image.height = png_uint_32(picture.height);
    image.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&image, path.c_str(), 0, picture.rgb.data(), 0, nullptr) != 0;
}

// Where two pictures differ: the bounding rectangle and the pixel count
// (a count of -1 when their sizes differ).
struct Difference {
    Rect bounds;
    long pixels = 0;
};

Difference Compare(const Picture &a, const Picture &b)
{
    Difference difference;
    if (a.width != b.width || a.height != b.height) {
        difference.pixels = -1;
        return difference;
    }
    int left = a.width, top = a.height, right = -1, bottom = -1;
    for (int y = 0; y < a.height; y++)
        for (int x = 0; x < a.width; x++) {
            size_t at = (size_t(y) * size_t(a.width) + size_t(x)) * 3;
            if (std::memcmp(&a.rgb[at], &b.rgb[at], 3) == 0)
                continue;
            difference.pixels++;
            left = std::min(left, x);
            top = std::min(top, y);
            right = std::max(right, x);
            bottom = std::max(bottom, y);
        }
    if (difference.pixels > 0)
        difference.bounds = Rect{left, top, right - left + 1, bottom - top + 1};
    return difference;
}

// The pixels where the pictures differ in magenta over a faded copy of the
// first.
Picture DifferencePicture(const Picture &a, const Picture &b)
{
    Picture out = a;
    for (size_t at = 0; at + 2 < out.rgb.size() && at + 2 < b.rgb.size(); at += 3) {
        bool same = std::memcmp(&a.rgb[at], &b.rgb[at], 3) == 0;
        for (int c = 0; c < 3; c++)
            out.rgb[at + size_t(c)] = same ? uint8_t(192 + a.rgb[at + size_t(c)] / 4) : uint8_t(c == 1 ? 0 : 255);
    }
    return out;
}

// ---- the stack's answers --------------------------------------------------------------------

struct Control {
    std::string kind, name;
    Rect rect;
    bool visible = false;
    int scroll = 0;
    // The script's reference to it.
    std::string Ref() const { return kind + " \"" + name + "\""; }
};

struct Reply {
    unsigned long window = 0;
    std::string tool;
    int card = 0;
    std::vector<Control> controls;
    std::string focus;
    std::string error;
};

bool ParseRect(const std::string &text, Rect *rect)
{
    int left, top, right, bottom;
    if (std::sscanf(text.c_str(), "%d,%d,%d,%d", &left, &top, &right, &bottom) != 4)
        return false;
    *rect = Rect{left, top, right - left, bottom - top};
    return true;
}

Reply ParseReply(const std::string &text)
{
    Reply reply;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "window") {
            words >> reply.window;
        } else if (word == "tool") {
            words >> reply.tool;
        } else if (word == "card") {
            words >> reply.card;
        } else if (word == "control") {
            // control KIND "NAME" L,T,R,B VISIBLE VSCROLL
            Control control;
            words >> control.kind;
            size_t open = line.find('"'), close = line.find('"', open + 1);
            if (open == std::string::npos || close == std::string::npos)
                continue;
            control.name = line.substr(open + 1, close - open - 1);
            std::istringstream rest(line.substr(close + 1));
            std::string rect, visible;
            rest >> rect >> visible >> control.scroll;
            ParseRect(rect, &control.rect);
            control.visible = visible == "true";
            reply.controls.push_back(control);
        } else if (word == "focus") {
            reply.focus = line.size() > 6 ? line.substr(6) : "";
        } else if (word == "error") {
            reply.error = line;
        }
    }
    return reply;
}

// ---- the window and the input ---------------------------------------------------------------

class Screen {
public:
    bool Open()
    {
        display = XOpenDisplay(nullptr);
        int event, error, major, minor;
        return display != nullptr && XTestQueryExtension(display, &event, &error, &major, &minor);
    }
    ~Screen()
    {
        if (display != nullptr)
            XCloseDisplay(display);
    }
    void SetWindow(unsigned long id) { window = Window(id); }

    // Waits until the window shows on the screen and gives it the keyboard
    // focus, as a window manager would; false when it never shows.
    bool FocusWindow()
    {
        for (int tries = 0; tries < 400; tries++) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable) {
                XSetInputFocus(display, window, RevertToParent, CurrentTime);
                XSync(display, False);
                return true;
            }
            Sleep(25);
        }
        return false;
    }

    // The window's origin on the screen.
    bool Origin(int *x, int *y)
    {
        Window child;
        return XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, x, y, &child) != 0;
    }

    bool Grab(Picture *picture)
    {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, window, &attributes))
            return false;
        XImage *image = XGetImage(display, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height),
                                  AllPlanes, ZPixmap);
        if (image == nullptr)
            return false;
        picture->width = attributes.width;
        picture->height = attributes.height;
        picture->rgb.resize(size_t(picture->width) * size_t(picture->height) * 3);
        for (int y = 0; y < picture->height; y++)
            for (int x = 0; x < picture->width; x++) {
                unsigned long pixel = XGetPixel(image, x, y);
                size_t at = (size_t(y) * size_t(picture->width) + size_t(x)) * 3;
                picture->rgb[at] = uint8_t((pixel & image->red_mask) >> 16);
                picture->rgb[at + 1] = uint8_t((pixel & image->green_mask) >> 8);
                picture->rgb[at + 2] = uint8_t(pixel & image->blue_mask);
            }
        XDestroyImage(image);
        return true;
    }

    // Pointer input at window coordinates.
    void MoveTo(int x, int y)
    {
        int ox = 0, oy = 0;
        Origin(&ox, &oy);
        XTestFakeMotionEvent(display, DefaultScreen(display), ox + x, oy + y, CurrentTime);
        XSync(display, False);
    }
    void Button(int button, bool down)
    {
        XTestFakeButtonEvent(display, unsigned(button), down ? True : False, CurrentTime);
        XSync(display, False);
    }
    void Click(int x, int y, int button = 1)
    {
        MoveTo(x, y);
        Button(button, true);
        Button(button, false);
    }
    // A press at one point, moves in steps to the other (each step a
    // little apart, as a hand moves), and the release unless held.
    void Drag(int x1, int y1, int x2, int y2, int steps, bool release = true)
    {
        MoveTo(x1, y1);
        Button(1, true);
        for (int i = 1; i <= steps; i++) {
            Sleep(8);
            MoveTo(x1 + (x2 - x1) * i / steps, y1 + (y2 - y1) * i / steps);
        }
        if (release) {
            Sleep(8);
            Button(1, false);
        }
    }
    // A key by its keysym, with the modifiers' keysyms held around it.
    void Key(KeySym key, const std::vector<KeySym> &modifiers = {})
    {
        for (KeySym modifier : modifiers)
            XTestFakeKeyEvent(display, XKeysymToKeycode(display, modifier), True, CurrentTime);
        KeyCode code = XKeysymToKeycode(display, key);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
            XTestFakeKeyEvent(display, XKeysymToKeycode(display, *it), False, CurrentTime);
        XSync(display, False);
    }
    // Lower-case letters, digits and spaces as typed.
    void Type(const std::string &text)
    {
        for (char c : text) {
            KeySym key = c == ' ' ? XK_space : KeySym(c);
            Key(key);
        }
    }

private:
    Display *display = nullptr;
    Window window = 0;
};

// ---- the checker ----------------------------------------------------------------------------

class Checker {
public:
    Checker(const std::string &folder, const std::string &output) : folder(folder), output(output) {}

    bool Start()
    {
        if (!screen.Open()) {
            std::printf("FAIL no X server with the XTEST extension\n");
            return false;
        }
        // The stack answers request 0 once it is open.
        if (!WaitReply(0, 60.0))
            return false;
        screen.SetWindow(state.window);
        if (state.window == 0 || !screen.FocusWindow()) {
            std::printf("FAIL the stack's window does not show\n");
            return false;
        }
        return true;
    }

    // Runs a request: the script (maybe empty) is run by the stack, which
    // then answers with its picture and its state. False when it never
    // answers.
    bool Request(const std::string &script)
    {
        int number = Send(script);
        if (number == 0)
            return false;
        // A key lost on a loaded machine is pressed again: the stack runs a
        // request once, however often it is asked.
        for (int again = 0; again < 3; again++) {
            if (WaitReply(number, 10.0, false))
                return true;
            screen.Key(XK_F12);
        }
        return WaitReply(number, 10.0);
    }

    // Sends a request without waiting for the answer; its number, 0 when
    // it could not be written.
    int Send(const std::string &script)
    {
        int number = ++requests;
        if (!WriteFile(folder + "/request", std::to_string(number) + "\n" + script)) {
            std::printf("FAIL cannot write the request\n");
            return 0;
        }
        screen.Key(XK_F12);
        return number;
    }

    // Whether the stack answered the request (taking its answer).
    bool Answered(int number) { return WaitReply(number, 0.0, false); }

    // Whether the window shows the card's picture: the window is read
    // again for a while as the engine may still be drawing; a new picture
    // is asked for too, as the caret may have blinked. On a difference the
    // pictures are written to the output folder and what differs is put in
    // *what.
    bool Matches(std::string *what)
    {
        Picture card, window;
        Difference difference;
        for (int round = 0; round < 2; round++) {
            if (round > 0 && !Request(""))
                return Failed("the stack did not answer", what);
            if (!ReadPng(folder + "/card.png", &card))
                return Failed("no picture of the card", what);
            double until = Now() + 2.5;
            do {
                if (!screen.Grab(&window))
                    return Failed("the window cannot be read", what);
                difference = Compare(window, card);
                if (difference.pixels == 0)
                    return true;
                Sleep(15);
            } while (Now() < until);
        }
        char text[160];
        if (difference.pixels < 0)
            std::snprintf(text, sizeof text, "the window is %dx%d, the card %dx%d", window.width, window.height,
                          card.width, card.height);
        else
            std::snprintf(text, sizeof text, "%ld pixels differ in %d,%d,%d,%d (left, top, right, bottom)",
                          difference.pixels, difference.bounds.x, difference.bounds.y,
                          difference.bounds.x + difference.bounds.width,
                          difference.bounds.y + difference.bounds.height);
        *what = text;
        // Each difference of a run in pictures of its own: 1-window.png,
        // 1-card.png, 1-difference.png, then 2-...
        std::string prefix = output + "/" + std::to_string(++differences) + "-";
        mkdir(output.c_str(), 0777);
        WritePng(prefix + "window.png", window);
        WritePng(prefix + "card.png", card);
        if (difference.pixels > 0)
            WritePng(prefix + "difference.png", DifferencePicture(window, card));
        *what += " (pictures " + prefix + "*.png)";
        return false;
    }

    // The value of an expression as the stack works it out.
    std::string Value(const std::string &expression)
    {
        std::remove((folder + "/value").c_str());
        if (!Request("put " + expression + " into URL (\"binfile:" + folder + "/value\")"))
            return "(no answer)";
        return ReadFile(folder + "/value");
    }

    // The last picture of the card.
    bool CardPicture(Picture *picture) { return ReadPng(folder + "/card.png", picture); }

    const Control *Find(const std::string &name) const
    {
        for (const Control &control : state.controls)
            if (control.name == name)
                return &control;
        return nullptr;
    }

    Screen &Input() { return screen; }
    const Reply &State() const { return state; }
    const std::string &Folder() const { return folder; }
    int errors = 0;

private:
    bool Failed(const char *why, std::string *what)
    {
        *what = why;
        return false;
    }

    bool WaitReply(int number, double seconds, bool complain = true)
    {
        std::string end = "done " + std::to_string(number) + ".";
        double until = Now() + seconds;
        do {
            std::string text = ReadFile(folder + "/reply");
            if (text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0) {
                state = ParseReply(text);
                if (!state.error.empty()) {
                    errors++;
                    std::printf("note request %d: %s\n", number, state.error.c_str());
                }
                return true;
            }
            if (seconds > 0)
                Sleep(3);
        } while (Now() < until);
        if (complain)
            std::printf("FAIL the stack did not answer request %d\n", number);
        return false;
    }

    std::string folder, output;
    Screen screen;
    Reply state;
    int requests = 0;
    int differences = 0;
};

// ---- the random steps -----------------------------------------------------------------------

const std::vector<std::string> kColors = {"#FFFFFF", "#000000", "#D02020", "#20A040", "#2050D0", "#F0C040",
                                          "#808080", "#C0C0C0", "#60E0E0", "#E060C0", "#804020", "#FFE0A0"};
const std::vector<std::string> kColorProperties = {"backgroundColor", "foregroundColor", "borderColor",
                                                   "hiliteColor", "shadowColor", "topColor", "bottomColor"};
const std::vector<std::string> kWords = {"alpha", "beta", "gamma", "delta", "red", "green", "blue",
                                         "window", "card", "stack", "x", "quite a long line of words"};
const std::vector<std::string> kInks = {"srcCopy",      "srcCopy",      "blendMultiply", "blendScreen",
                                        "blendDarken",  "blendLighten", "addOver",       "blendDifference",
                                        "srcAnd",       "srcOr",        "blendSrcOver",  "notSrcCopy",
                                        "blendDodge",   "blendBurn",    "blendSoftLight", "blendSrcAtop",
                                        "blendDstAtop", "blendXor"};
const std::vector<std::string> kEffects = {
    "dissolve", "wipe left", "wipe right", "wipe up", "wipe down", "iris open", "iris close",
    "barn door open", "barn door close", "push left", "push down", "reveal right", "reveal up",
    "scroll left", "scroll down", "zoom open", "zoom close", "checkerboard", "venetian blinds",
    "shrink to top", "stretch from center", "plain"};

// The keys that edit or move the caret, by the names the steps print
// (Return thrice, so that fields grow past their bottom).
struct KeyChoice {
    const char *name;
    KeySym key;
    std::vector<KeySym> modifiers;
};
const std::vector<KeyChoice> kKeyChoices = {
    {"Return", XK_Return, {}}, {"Left", XK_Left, {}}, {"Right", XK_Right, {}},
    {"Up", XK_Up, {}}, {"Down", XK_Down, {}}, {"Home", XK_Home, {}}, {"End", XK_End, {}},
    {"Page Up", XK_Prior, {}}, {"Page Down", XK_Next, {}},
    {"ctrl+Home", XK_Home, {XK_Control_L}}, {"ctrl+End", XK_End, {XK_Control_L}},
    {"BackSpace", XK_BackSpace, {}}, {"Delete", XK_Delete, {}},
    {"shift+Right", XK_Right, {XK_Shift_L}}, {"shift+Down", XK_Down, {XK_Shift_L}},
    {"Return", XK_Return, {}}, {"Return", XK_Return, {}}};

// A script as one line of a step's description, and back.
std::string ScriptToLine(const std::string &script)
{
    std::string line;
    for (char c : script)
        line += c == '\n' ? std::string("\\n") : std::string(1, c);
    return line;
}

std::string LineToScript(const std::string &line)
{
    std::string script;
    for (size_t i = 0; i < line.size(); i++) {
        if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == 'n') {
            script += '\n';
            i++;
        } else {
            script += line[i];
        }
    }
    return script;
}

class Generator {
public:
    Generator(Checker &checker, uint64_t seed) : checker(checker), random(seed) {}

    // One step: a description of it, done. False when the stack stopped
    // answering.
    bool Step(std::string *description)
    {
        const Reply &state = checker.State();
        int roll = random.Between(1, 100);
        if (roll <= 45)
            return ScriptStep(state, description);
        return InputStep(state, description);
    }

    // Lets go of a button held by the step before, if any.
    void Release()
    {
        if (held) {
            checker.Input().Button(1, false);
            held = false;
        }
    }

private:
    // ---- changes by script ----
    bool ScriptStep(const Reply &state, std::string *description)
    {
        std::string script = ChangeScript(state);
        *description = "script: " + ScriptToLine(script);
        return checker.Request(script);
    }

    std::string Color() { return "\"" + random.Pick(kColors) + "\""; }
    std::string Words()
    {
        std::string text;
        int count = random.Between(1, 6);
        for (int i = 0; i < count; i++) {
            if (i > 0)
                text += random.Chance(25) ? "\" & cr & \"" : " ";
            text += random.Pick(kWords);
        }
        return "\"" + text + "\"";
    }

    const Control *PickControl(const Reply &state, const std::string &kind = "")
    {
        std::vector<const Control *> found;
        for (const Control &control : state.controls)
            if (kind.empty() || control.kind == kind)
                found.push_back(&control);
        if (found.empty())
            return nullptr;
        return found[size_t(random.Between(0, int(found.size()) - 1))];
    }

    std::string NewRect(const Control &control)
    {
        int x, y, width, height;
        if (random.Chance(50)) {
            // A small move or resize.
            x = control.rect.x + random.Between(-30, 30);
            y = control.rect.y + random.Between(-30, 30);
            width = std::max(8, control.rect.width + random.Between(-20, 20));
            height = std::max(8, control.rect.height + random.Between(-20, 20));
        } else {
            width = random.Between(16, 170);
            height = random.Between(12, 130);
            x = random.Between(-10, 400 - width / 2);
            y = random.Between(-10, 320 - height / 2);
        }
        x = std::clamp(x, -20, 390);
        y = std::clamp(y, -20, 310);
        return std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(x + width) + "," +
               std::to_string(y + height);
    }

    std::string ChangeScript(const Reply &state)
    {
        const Control *control = PickControl(state);
        int roll = random.Between(1, 100);
        if (control == nullptr || roll <= 6)
            return CardScript(state);
        std::string ref = control->Ref();
        const std::string &kind = control->kind;
        if (roll <= 16)
            return "set the rect of " + ref + " to " + NewRect(*control);
        if (roll <= 28)
            return "set the " + random.Pick(kColorProperties) + " of " + ref + " to " + Color();
        if (roll <= 36) {
            if (kind == "field") {
                switch (random.Between(0, 3)) {
                case 0: return "put " + Words() + " into " + ref;
                case 1: return "put " + Words() + " after line " + std::to_string(random.Between(1, 4)) + " of " + ref;
                case 2: return "put empty into word 1 to 3 of " + ref;
                default:
                    return "set the textStyle of line " + std::to_string(random.Between(1, 6)) + " of " + ref + " to " +
                           random.Pick(std::vector<std::string>{"bold", "italic", "plain", "underline"});
                }
            }
            if (kind == "button" || kind == "graphic")
                return "set the label of " + ref + " to " + Words();
            return "set the " + random.Pick(kColorProperties) + " of " + ref + " to " + Color();
        }
        if (roll <= 46)
            return StyleScript(*control);
        if (roll <= 54)
            return "set the visible of " + ref + " to " + (control->visible ? "false" : "true");
        if (roll <= 60) {
            if (kind == "group" || control->name.rfind("Inner", 0) == 0)
                return "set the vScroll of group \"Group\" to " + std::to_string(random.Between(0, 60));
            return "set the layer of " + ref + " to " + std::to_string(random.Between(1, 12));
        }
        if (roll <= 70)
            return ScrollScript(state);
        if (roll <= 78)
            return HiliteScript(state);
        if (roll <= 90) {
            if (random.Chance(20))
                return "select empty";
            if (random.Chance(25)) {
                const Control *other = PickControl(state);
                if (other != nullptr && other != control)
                    return "select " + ref + " and " + other->Ref();
            }
            return "select " + ref;
        }
        return ToolScript();
    }

    std::string StyleScript(const Control &control)
    {
        std::string ref = control.Ref();
        const std::string &kind = control.kind;
        auto flag = [&](const char *name) {
            return std::string("set the ") + name + " of " + ref + " to " + (random.Chance(50) ? "true" : "false");
        };
        if (kind == "button" && random.Chance(50))
            return "set the style of " + ref + " to " +
                   random.Pick(std::vector<std::string>{"standard", "transparent", "opaque", "rectangle",
                                                        "roundrect", "shadow", "checkbox", "radioButton"});
        if (kind == "graphic" && random.Chance(50))
            return "set the style of " + ref + " to " +
                   random.Pick(std::vector<std::string>{"rectangle", "roundrect", "oval", "line", "polygon",
                                                        "regular"});
        if (kind == "scrollbar" && random.Chance(40))
            return "set the style of " + ref + " to " +
                   random.Pick(std::vector<std::string>{"scrollbar", "scale", "progress"});
        if (kind == "image" && random.Chance(40))
            return "flip " + ref + " " + (random.Chance(50) ? "horizontal" : "vertical");
        if (kind == "field" && random.Chance(40)) {
            switch (random.Between(0, 3)) {
            case 0: return "set the textAlign of " + ref + " to " +
                           random.Pick(std::vector<std::string>{"left", "center", "right"});
            case 1: return flag("showLines");
            case 2: return flag("hGrid");
            default: return flag("dontWrap");
            }
        }
        if (random.Chance(40)) {
            // How the control's pixels meet what lies under it: an ink, or a
            // level of opacity (a layer of its own when rendering is
            // accelerated).
            if (random.Chance(65))
                return "set the ink of " + ref + " to " + random.Pick(kInks);
            return "set the blendLevel of " + ref + " to " +
                   std::to_string(random.Pick(std::vector<int>{0, 0, 20, 50, 75}));
        }
        if (random.Chance(15)) {
            // How the stack's layers hold the control when rendering is
            // accelerated.
            std::vector<std::string> modes = {"static", "dynamic"};
            if (kind == "group")
                modes.push_back("scrolling");
            return "set the layerMode of " + ref + " to " + random.Pick(modes);
        }
        switch (random.Between(0, 6)) {
        case 0: return flag("showBorder");
        case 1: return flag("opaque");
        case 2: return flag("threeD");
        case 3: return "set the borderWidth of " + ref + " to " + std::to_string(random.Between(0, 4));
        case 4: return "set the textStyle of " + ref + " to " +
                       random.Pick(std::vector<std::string>{"bold", "italic", "plain"});
        case 5: return "set the textSize of " + ref + " to " + std::to_string(random.Between(9, 18));
        default: return flag("shadow");
        }
    }

    std::string ScrollScript(const Reply &state)
    {
        const Control *field = PickControl(state, "field");
        int roll = random.Between(1, 4);
        if (roll == 1 || field == nullptr) {
            const Control *bar = PickControl(state, "scrollbar");
            if (bar != nullptr)
                return "set the thumbPosition of " + bar->Ref() + " to " + std::to_string(random.Between(0, 100));
        }
        if (roll == 2 && PickControl(state, "group") != nullptr)
            return "set the vScroll of group \"Group\" to " + std::to_string(random.Between(0, 60));
        if (field == nullptr)
            return "select empty";
        return std::string("set the ") + (random.Chance(80) ? "vScroll" : "hScroll") + " of " + field->Ref() +
               " to " + std::to_string(random.Between(0, 300));
    }

    std::string HiliteScript(const Reply &state)
    {
        for (const Control &control : state.controls)
            if (control.name == "List" && random.Chance(40))
                return "set the hilitedLines of field \"List\" to " + std::to_string(random.Between(0, 7));
        const Control *button = PickControl(state, "button");
        if (button == nullptr)
            return "select empty";
        return "set the hilite of " + button->Ref() + " to " + (random.Chance(50) ? "true" : "false");
    }

    std::string ToolScript()
    {
        // Accelerated rendering (the stack's tile cache) is switched too
        // when asked: KX_REDRAW_ACCELERATED=1, either way on (accelerated
        // rendering, or the software compositor asked for by name).
        if (accelerated && random.Chance(20)) {
            if (random.Chance(35))
                return std::string("set the compositorType of this stack to ") +
                       (random.Chance(60) ? "\"software\"" : "empty");
            return std::string("set the acceleratedRendering of this stack to ") +
                   (random.Chance(50) ? "true" : "false");
        }
        return random.Chance(55) ? "choose browse tool" : "choose pointer tool";
    }

    std::string CardScript(const Reply &)
    {
        std::string target = random.Pick(std::vector<std::string>{"next card", "prev card", "card 1", "card 2",
                                                                  "card 3"});
        if (random.Chance(50))
            return "go " + target;
        std::string effect = random.Pick(kEffects);
        std::string speed = random.Pick(std::vector<std::string>{"very fast", "fast"});
        if (random.Chance(30))
            return "lock screen\ngo " + target + "\nunlock screen with visual effect " + effect + " " + speed;
        return "visual effect " + effect + " " + speed + "\ngo " + target;
    }

    // ---- real input ----
    // A point inside the control (or anywhere on the card).
    void PointIn(const Control *control, int *x, int *y)
    {
        if (control == nullptr || control->rect.Empty()) {
            *x = random.Between(2, 397);
            *y = random.Between(2, 317);
            return;
        }
        *x = std::clamp(control->rect.x + random.Between(1, std::max(1, control->rect.width - 2)), 1, 398);
        *y = std::clamp(control->rect.y + random.Between(1, std::max(1, control->rect.height - 2)), 1, 318);
    }

    const Control *ShownControl(const Reply &state, const std::string &kind = "")
    {
        std::vector<const Control *> found;
        for (const Control &control : state.controls)
            if (control.visible && (kind.empty() || control.kind == kind))
                found.push_back(&control);
        if (found.empty())
            return nullptr;
        return found[size_t(random.Between(0, int(found.size()) - 1))];
    }

    bool InputStep(const Reply &state, std::string *description)
    {
        Screen &input = checker.Input();
        int roll = random.Between(1, 100);
        int x, y;
        char text[200];
        bool browse = state.tool == "browse";
        bool typing = browse && state.focus.find("field") != std::string::npos;
        if (typing && roll <= 30) {
            if (random.Chance(45)) {
                std::string typed;
                int count = random.Between(1, 8);
                for (int i = 0; i < count; i++)
                    typed += random.Chance(15) ? ' ' : char('a' + random.Between(0, 25));
                input.Type(typed);
                *description = "typed \"" + typed + "\"";
            } else {
                const KeyChoice &choice = random.Pick(kKeyChoices);
                int times = random.Between(1, choice.key == XK_Return ? 12 : 4);
                for (int i = 0; i < times; i++)
                    input.Key(choice.key, choice.modifiers);
                std::snprintf(text, sizeof text, "key %s x%d", choice.name, times);
                *description = text;
            }
            return checker.Request("");
        }
        if (roll <= 45) {
            const Control *control = random.Chance(85) ? ShownControl(state) : nullptr;
            PointIn(control, &x, &y);
            input.Click(x, y);
            std::snprintf(text, sizeof text, "click at %d,%d (%s)", x, y,
                          control != nullptr ? control->name.c_str() : "card");
            *description = text;
            return checker.Request("");
        }
        if (roll <= 58) {
            const Control *field = ShownControl(state, "field");
            if (field == nullptr)
                field = ShownControl(state);
            PointIn(field, &x, &y);
            int button = random.Chance(55) ? 5 : 4;
            int notches = random.Between(1, 3);
            input.MoveTo(x, y);
            for (int i = 0; i < notches; i++)
                input.Click(x, y, button);
            std::snprintf(text, sizeof text, "wheel %s x%d at %d,%d (%s)", button == 5 ? "down" : "up", notches, x, y,
                          field != nullptr ? field->name.c_str() : "card");
            *description = text;
            return checker.Request("");
        }
        // Drags: from a control (or its corner or edge, where the pointer
        // tool's handles are) or the card, to anywhere; some stop with the
        // button held and are checked there.
        const Control *control = random.Chance(80) ? ShownControl(state) : nullptr;
        int x1, y1;
        PointIn(control, &x1, &y1);
        if (control != nullptr && !browse && random.Chance(40)) {
            // A handle: a corner or the middle of an edge.
            const Rect &r = control->rect;
            int column = random.Between(0, 2), row = random.Between(0, 2);
            if (column == 1 && row == 1)
                column = 2;
            x1 = column == 0 ? r.x + 1 : column == 1 ? r.x + r.width / 2 : r.x + r.width - 2;
            y1 = row == 0 ? r.y + 1 : row == 1 ? r.y + r.height / 2 : r.y + r.height - 2;
        }
        int x2 = std::clamp(x1 + random.Between(-160, 160), 0, 399);
        int y2 = std::clamp(y1 + random.Between(-120, 120), 0, 319);
        int steps = random.Chance(20) ? 1 : random.Between(2, 10);
        // Held with the pointer tool only: a press on selected text in the
        // browse tool may start dragging it to another place, whose loop
        // takes no requests until the drop.
        bool hold = !browse && random.Chance(25);
        input.Drag(x1, y1, x2, y2, steps, !hold);
        held = hold;
        std::snprintf(text, sizeof text, "drag from %d,%d to %d,%d in %d steps%s (%s)", x1, y1, x2, y2, steps,
                      hold ? ", held" : "", control != nullptr ? control->name.c_str() : "card");
        *description = text;
        return checker.Request("");
    }

    Checker &checker;
    Random random;
    bool held = false;
    bool accelerated = std::getenv("KX_REDRAW_ACCELERATED") != nullptr;
};

// ---- the fixed cases ------------------------------------------------------------------------

class Cases {
public:
    explicit Cases(Checker &checker) : checker(checker), input(checker.Input()) {}

    // Runs the cases whose group name holds the filter (all for an empty
    // filter).
    int RunGroups(const std::string &filter)
    {
        const std::vector<std::pair<const char *, std::function<void()>>> groups = {
            {"scroll", [this] { FieldScrolledByTheUser(); }},
            {"caret", [this] { FieldFollowsTheCaret(); }},
            {"select", [this] { SelectionShows(); }},
            {"move", [this] { PointerDragMoves(); }},
            {"marquee", [this] { MarqueeShows(); }},
            {"effect", [this] { EffectFramesShow(false); }},
            {"effect accelerated", [this] { EffectFramesShow(true); }},
            {"resize", [this] { ResizeTurnsOver(); }},
            {"hover", [this] { HoverIconShows(); }},
        };
        for (const auto &group : groups)
            if (std::string(group.first).find(filter) != std::string::npos)
                group.second();
        std::printf("%s %d cases failed\n", failures == 0 ? "ok  " : "FAIL", failures);
        return failures == 0 ? 0 : 1;
    }

private:
    void Result(const std::string &name, bool ok, const std::string &detail = "")
    {
        if (ok) {
            std::printf("ok   %s\n", name.c_str());
            return;
        }
        failures++;
        std::printf("FAIL %s%s%s\n", name.c_str(), detail.empty() ? "" : ": ", detail.c_str());
    }
    // The window shows the card once the stack answered the request.
    void Shows(const std::string &name)
    {
        std::string what;
        Result(name, checker.Matches(&what), what);
    }
    void Run(const std::string &script)
    {
        if (!checker.Request(script) || !checker.State().error.empty())
            Result("the request " + script, false, checker.State().error);
    }
    Rect RectOf(const std::string &name)
    {
        const Control *control = checker.Find(name);
        return control != nullptr ? control->rect : Rect{};
    }
    int ScrollOf(const std::string &name)
    {
        const Control *control = checker.Find(name);
        return control != nullptr ? control->scroll : -1;
    }
    static std::string Text(const Rect &r)
    {
        return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.x + r.width) + "," +
               std::to_string(r.y + r.height);
    }

    // The wheel, the scrollbar's arrow and thumb, and a selection dragged
    // past the edge scroll the field's lines in the window.
    void FieldScrolledByTheUser()
    {
        Run("choose browse tool\ngo card 1\nset the vScroll of field \"Text\" to 0");
        Shows("a long field at its top");
        Rect r = RectOf("Text");
        input.MoveTo(r.x + 40, r.y + 40);
        input.Click(r.x + 40, r.y + 40, 5);
        input.Click(r.x + 40, r.y + 40, 5);
        Run("");
        Result("the wheel scrolls the field", ScrollOf("Text") > 0);
        Shows("the wheel's scroll shows in the window");
        int before = ScrollOf("Text");
        for (int i = 0; i < 3; i++)
            input.Click(r.x + r.width - 8, r.y + r.height - 8);
        Run("");
        Result("the scrollbar's arrow scrolls the field", ScrollOf("Text") > before);
        Shows("the arrow's scroll shows in the window");
        Run("set the vScroll of field \"Text\" to 0");
        input.Drag(r.x + r.width - 8, r.y + 22, r.x + r.width - 8, r.y + 52, 5);
        Run("");
        Result("dragging the thumb scrolls the field", ScrollOf("Text") > 0);
        Shows("the thumb's scroll shows in the window");
        Run("set the vScroll of field \"Text\" to 0");
        input.Drag(r.x + 30, r.y + 20, r.x + 30, r.y + r.height + 20, 4, false);
        Sleep(700);
        input.Button(1, false);
        Run("");
        Result("a selection dragged past the bottom scrolls the field", ScrollOf("Text") > 0);
        Shows("the selection's scroll shows in the window");
    }

    // Keys that move the caret, and Returns typed at the bottom, bring
    // the caret into view.
    void FieldFollowsTheCaret()
    {
        Run("choose browse tool\ngo card 1\nset the vScroll of field \"Text\" to 0");
        Rect r = RectOf("Text");
        input.Click(r.x + 30, r.y + 10);
        input.Key(XK_End, {XK_Control_L});
        Run("");
        Result("control-End scrolls to the end of the text", ScrollOf("Text") > 0);
        Shows("the end of the text shows in the window");
        input.Key(XK_Home, {XK_Control_L});
        Run("");
        Result("control-Home scrolls back to the start", ScrollOf("Text") == 0);
        Shows("the start of the text shows in the window");
        input.Key(XK_Next);
        Run("");
        Result("Page Down scrolls a page", ScrollOf("Text") > 0);
        Shows("the next page shows in the window");
        Run("set the vScroll of field \"Text\" to 0");
        input.Click(r.x + 30, r.y + r.height - 14);
        input.Key(XK_End);
        for (int i = 0; i < 6; i++)
            input.Key(XK_Return);
        Run("");
        Result("Returns typed at the bottom scroll the field", ScrollOf("Text") > 0);
        Shows("the new lines show in the window");
        Run("put empty into line 2 to 30 of field \"Text\"");
    }

    // Selecting and deselecting, by script and by a click of the pointer
    // tool, show and take away the handles at once.
    void SelectionShows()
    {
        Run("go card 1\nselect empty\nchoose pointer tool");
        Picture plain, selected;
        checker.CardPicture(&plain);
        Run("select button \"Push\"");
        checker.CardPicture(&selected);
        Result("a selected control has handles", Compare(plain, selected).pixels > 0);
        Shows("selecting by script shows the handles");
        Run("select empty");
        Shows("deselecting by script takes them away");
        Rect round = RectOf("Round");
        input.Click(round.x + round.width / 2, round.y + round.height / 2);
        Run("");
        Shows("a click of the pointer tool shows the handles");
        input.Click(390, 300);
        Run("");
        Shows("a click beside it takes them away");
    }

    // A control dragged with the pointer tool moves in the window too.
    void PointerDragMoves()
    {
        Run("go card 1\nselect empty\nchoose pointer tool\nset the rect of button \"Round\" to 140,20,230,50");
        Rect r = RectOf("Round");
        input.Drag(r.x + 20, r.y + 10, r.x + 60, r.y + 70, 6);
        Run("");
        Rect moved = RectOf("Round");
        Result("the drag moves the control", moved.x == r.x + 40 && moved.y == r.y + 60, Text(moved));
        Shows("the moved control shows at its new place");
        Run("select empty\nset the rect of button \"Round\" to 140,20,230,50");
    }

    // Dragging out a selection shows the marquee, and its end takes it away.
    void MarqueeShows()
    {
        Run("go card 1\nselect empty\nchoose pointer tool");
        input.Drag(330, 255, 390, 305, 4, false);
        Run("");
        Picture card;
        checker.CardPicture(&card);
        int dark = 0;
        for (int x = 330; x <= 390 && card.width > 390; x++) {
            const uint8_t *p = &card.rgb[(size_t(255) * size_t(card.width) + size_t(x)) * 3];
            dark += p[0] < 64 && p[1] < 64 && p[2] < 64;
        }
        Result("the card shows a marquee while it is dragged", dark >= 16, std::to_string(dark) + " dark pixels");
        Shows("the window shows the marquee");
        input.Button(1, false);
        Run("");
        Shows("the marquee goes when the drag ends");
        Run("choose browse tool");
    }

    // The frames of a visual effect reach the window: while a wipe plays,
    // the window shows the new card on the left and the old one on the
    // right at some moment.
    void EffectFramesShow(bool accelerated)
    {
        std::string name = std::string("the frames of an effect show in the window") +
                           (accelerated ? " (accelerated rendering)" : "");
        Run("choose browse tool\ngo card 1\nset the acceleratedRendering of this stack to " +
            std::string(accelerated ? "true" : "false"));
        Picture first;
        checker.CardPicture(&first);
        Run("go card 2");
        Picture second;
        checker.CardPicture(&second);
        Run("go card 1");
        Shows(name + ": the first card before");
        // The effect runs while the stack handles the request; the window
        // is read meanwhile.
        bool mixed = false, answered = false;
        int number = checker.Send("set the effectRate to 4000\nvisual effect wipe right slow\ngo card 2\n"
                                  "set the effectRate to 300");
        double until = Now() + 20.0;
        Picture window;
        int y = 315;
        while (number != 0 && Now() < until && !answered) {
            answered = checker.Answered(number);
            if (!mixed && checker.Input().Grab(&window) && window.width == first.width &&
                window.height == first.height) {
                auto at = [&](const Picture &p, int x) { return &p.rgb[(size_t(y) * size_t(p.width) + size_t(x)) * 3]; };
                bool leftNew = std::memcmp(at(window, 2), at(second, 2), 3) == 0;
                bool rightOld = std::memcmp(at(window, window.width - 3), at(first, first.width - 3), 3) == 0;
                bool cardsDiffer = std::memcmp(at(first, 2), at(second, 2), 3) != 0;
                mixed = leftNew && rightOld && cardsDiffer;
            }
            Sleep(20);
        }
        Result(name, mixed);
        Shows(name + ": the second card after");
        Run("set the acceleratedRendering of this stack to false\ngo card 1");
    }

    // A handle dragged across the opposite edge in one move turns the
    // control over as the same drag in small steps does.
    void ResizeTurnsOver()
    {
        Run("go card 3\nselect empty\nchoose pointer tool\n"
            "if there is not a button \"One\" then create button \"One\"\n"
            "if there is not a graphic \"Turn\" then create graphic \"Turn\"\n"
            "set the style of graphic \"Turn\" to polygon\n"
            "set the rect of graphic \"Turn\" to 240,160,320,240\n"
            "set the points of graphic \"Turn\" to \"240,160\" & cr & \"320,200\" & cr & \"250,240\"");
        const char *place = "set the rect of button \"One\" to 100,100,180,160\n"
                            "set the rect of graphic \"Turn\" to 240,160,320,240\n"
                            "set the points of graphic \"Turn\" to \"240,160\" & cr & \"320,200\" & cr & \"250,240\"";
        std::string result[2];
        for (int steps : {1, 12}) {
            Run(std::string("select empty\n") + place);
            input.Drag(178, 130, 28, 130, steps);
            input.Drag(318, 200, 168, 200, steps);
            result[steps == 1 ? 0 : 1] = checker.Value("the rect of button \"One\" & \"/\" & the rect of graphic "
                                                       "\"Turn\" & \"/\" & the points of graphic \"Turn\"");
            Shows(std::string("the turned controls show in the window (") + (steps == 1 ? "one move" : "small steps") +
                  ")");
        }
        Result("one move across the left edge turns the controls over as small steps do", result[0] == result[1],
               "one move [" + result[0] + "], small steps [" + result[1] + "]");
        Run("select empty\nchoose browse tool\ngo card 1");
    }

    // The pixels inside the rectangle that have the colour (0xRRGGBB).
    static int CountColour(const Picture &picture, const Rect &r, uint32_t colour)
    {
        int count = 0;
        for (int y = std::max(r.y, 0); y < std::min(r.y + r.height, picture.height); y++)
            for (int x = std::max(r.x, 0); x < std::min(r.x + r.width, picture.width); x++) {
                const uint8_t *p = &picture.rgb[(size_t(y) * size_t(picture.width) + size_t(x)) * 3];
                count += (uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]) == colour;
            }
        return count;
    }

    // The real pointer over a button with an icon and a hoverIcon shows
    // the hover icon, and the icon again once it left: in the card's
    // picture (the button's icon is a square of one colour, its hover icon
    // one of another) and in the window, which shows the card each time.
    void HoverIconShows()
    {
        const uint32_t plain = 0xD02020, lit = 0x2050D0;
        Run("go card 3\nselect empty\nchoose browse tool\n"
            "if there is not a button \"Hover\" then\n"
            "  repeat for each item tName in \"Plain,Lit\"\n"
            "    create image (\"Icon\" & tName)\n"
            "    set the rect of image (\"Icon\" & tName) to 0,0,24,24\n"
            "    set the visible of image (\"Icon\" & tName) to false\n"
            "  end repeat\n"
            "  put numToChar(255) & numToChar(208) & numToChar(32) & numToChar(32) into tPlain\n"
            "  put numToChar(255) & numToChar(32) & numToChar(80) & numToChar(208) into tLit\n"
            "  put empty into tPlainData\n"
            "  put empty into tLitData\n"
            "  repeat 24 * 24 times\n"
            "    put tPlain after tPlainData\n"
            "    put tLit after tLitData\n"
            "  end repeat\n"
            "  set the imageData of image \"IconPlain\" to tPlainData\n"
            "  set the imageData of image \"IconLit\" to tLitData\n"
            "  create button \"Hover\"\n"
            "  set the rect of button \"Hover\" to 260,250,340,306\n"
            "  set the showName of button \"Hover\" to false\n"
            "  set the icon of button \"Hover\" to the id of image \"IconPlain\"\n"
            "  set the hoverIcon of button \"Hover\" to the id of image \"IconLit\"\n"
            "end if");
        Rect button = RectOf("Hover");
        const int square = 24 * 24;
        // Each place of the pointer: the colour the button's icon then
        // shows, and the other, which it must not.
        struct Place {
            const char *name;
            int x, y;
            uint32_t shown, hidden;
        };
        const Place places[] = {
            {"away from the button", 380, 300, plain, lit},
            {"over the button", button.x + button.width / 2, button.y + button.height / 2, lit, plain},
            {"moved within the button", button.x + 10, button.y + 8, lit, plain},
            {"gone from the button", button.x + button.width + 30, button.y + 10, plain, lit},
        };
        for (const Place &place : places) {
            input.MoveTo(place.x, place.y);
            Run("");
            Picture card;
            checker.CardPicture(&card);
            int shown = CountColour(card, button, place.shown), hidden = CountColour(card, button, place.hidden);
            Result(std::string("the pointer ") + place.name + ": the button shows " +
                       (place.shown == lit ? "its hover icon" : "its icon"),
                   shown == square && hidden == 0,
                   std::to_string(shown) + " pixels of the icon wanted, " + std::to_string(hidden) +
                       " of the other");
            Shows(std::string("the pointer ") + place.name + ": the window shows the card");
        }
        Run("go card 1");
    }

    Checker &checker;
    Screen &input;
    int failures = 0;
};

// Does again the steps of a run's printed lines ("ok   step N: STEP", or
// the steps alone), checking the window after each: a failing run cut
// down by hand to the steps that matter.
int RunReplay(Checker &checker, const std::string &path)
{
    std::istringstream lines(ReadFile(path));
    std::string line;
    Screen &input = checker.Input();
    int step = 0;
    while (std::getline(lines, line)) {
        size_t at = line.find(": ");
        if (line.rfind("ok   step ", 0) == 0 && at != std::string::npos)
            line = line.substr(at + 2);
        if (line.empty() || line[0] == '#')
            continue;
        step++;
        int x1, y1, x2, y2, n;
        char word[32];
        bool ok = true;
        if (line.rfind("script: ", 0) == 0) {
            ok = checker.Request(LineToScript(line.substr(8)));
        } else {
            if (std::sscanf(line.c_str(), "click at %d,%d", &x1, &y1) == 2) {
                input.Click(x1, y1);
            } else if (std::sscanf(line.c_str(), "drag from %d,%d to %d,%d in %d steps", &x1, &y1, &x2, &y2, &n) == 5) {
                bool held = line.find(", held") != std::string::npos;
                input.Drag(x1, y1, x2, y2, n, !held);
            } else if (std::sscanf(line.c_str(), "wheel %31s x%d at %d,%d", word, &n, &x1, &y1) == 4) {
                input.MoveTo(x1, y1);
                for (int i = 0; i < n; i++)
                    input.Click(x1, y1, std::string(word) == "down" ? 5 : 4);
            } else if (line.rfind("typed \"", 0) == 0 && line.size() >= 8) {
                input.Type(line.substr(7, line.size() - 8));
            } else if (line.rfind("key ", 0) == 0) {
                size_t times = line.rfind(" x");
                std::string name = line.substr(4, times - 4);
                n = std::atoi(line.c_str() + times + 2);
                for (const KeyChoice &choice : kKeyChoices)
                    if (name == choice.name) {
                        for (int i = 0; i < n; i++)
                            input.Key(choice.key, choice.modifiers);
                        break;
                    }
            } else {
                std::printf("FAIL step %d: cannot read \"%s\"\n", step, line.c_str());
                return 2;
            }
            ok = checker.Request("");
        }
        std::string what;
        if (!ok || !checker.Matches(&what)) {
            std::printf("FAIL replayed step %d (%s): %s\n", step, line.c_str(), ok ? what.c_str() : "no answer");
            return 1;
        }
        // A held drag lets go before the next step.
        if (line.find(", held") != std::string::npos)
            input.Button(1, false);
        std::printf("ok   step %d: %s\n", step, line.c_str());
    }
    return 0;
}

int RunRandom(Checker &checker, uint64_t seed, int steps)
{
    Generator generator(checker, seed);
    // An accelerated run starts with the tile cache on; its steps switch
    // it off and on again now and then.
    if (std::getenv("KX_REDRAW_ACCELERATED") != nullptr &&
        !checker.Request("set the acceleratedRendering of this stack to true")) {
        std::printf("FAIL seed %" PRIu64 ": the stack did not answer\n", seed);
        return 1;
    }
    for (int step = 1; step <= steps; step++) {
        std::string description, what;
        if (!generator.Step(&description)) {
            std::printf("FAIL seed %" PRIu64 " step %d (%s): the stack stopped answering\n", seed, step,
                        description.c_str());
            return 1;
        }
        if (!checker.Matches(&what)) {
            std::printf("FAIL seed %" PRIu64 " step %d (%s): %s\n", seed, step, description.c_str(), what.c_str());
            std::printf("the card then:\n%s\n", checker.Value("cardState()").c_str());
            return 1;
        }
        generator.Release();
        if (std::getenv("KX_REDRAW_VERBOSE") != nullptr)
            std::printf("ok   step %d: %s\n", step, description.c_str());
    }
    std::printf("ok   seed %" PRIu64 ": %d steps, the window showed the card after each (%d script errors)\n", seed,
                steps, checker.errors);
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: redraw_check FOLDER OUTPUT random SEED STEPS | replay STEPS-FILE | cases [GROUP]\n");
        return 2;
    }
    Checker checker(argv[1], argv[2]);
    std::string mode = argv[3];
    if (mode == "random" && argc == 6) {
        if (!checker.Start())
            return 1;
        return RunRandom(checker, std::strtoull(argv[4], nullptr, 10), std::atoi(argv[5]));
    }
    if (mode == "replay" && argc == 5) {
        if (!checker.Start())
            return 1;
        return RunReplay(checker, argv[4]);
    }
    if (mode == "cases" && argc <= 5) {
        if (!checker.Start())
            return 1;
        return Cases(checker).RunGroups(argc == 5 ? argv[4] : "");
    }
    std::fprintf(stderr, "usage: redraw_check FOLDER OUTPUT random SEED STEPS | replay STEPS-FILE | cases [GROUP]\n");
    return 2;
}
