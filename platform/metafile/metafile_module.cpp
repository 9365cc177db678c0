// The metafile module: placeable Windows metafiles are played by libwmf
// into pixels, and enhanced metafiles are read by libemf2svg into SVG,
// which librsvg draws; each over a background the caller chooses, in a
// child process of its own. It is built as a shared module of its own and
// loaded by the engine the first time it draws a picture. Its whole
// interface is the table of metafile_interface.h.
#include "foundation/fnd_byteorder.h"
#include "platform/metafile/metafile_interface.h"
#include "platform/shim/shim_clock.h"

#include <cairo.h>
#include <emf2svg.h>
#include <libwmf/api.h>
#include <libwmf/gd.h>
#include <libwmf/gd/gd.h>
#include <libwmf/ipa.h>
#include <librsvg/rsvg.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

void KXPut16(std::vector<unsigned char> &out, uint32_t value)
{
    out.push_back(static_cast<unsigned char>(value));
    out.push_back(static_cast<unsigned char>(value >> 8));
}

// A Windows metafile record: its size in words, its function and its
// parameters.
void KXPutRecord(std::vector<unsigned char> &out, uint16_t function, std::initializer_list<uint32_t> parameters)
{
    uint32_t words = uint32_t(3 + parameters.size());
    KXPut16(out, words & 0xFFFF);
    KXPut16(out, words >> 16);
    KXPut16(out, function);
    for (uint32_t word : parameters)
        KXPut16(out, word & 0xFFFF);
}

// The standard header that follows the placeable one: nine words, among
// them its own size in words, the file's size in words (32 bits), the
// number of objects and the largest record's size in words (32 bits).
const size_t kStandardHeaderSize = 18;
const size_t kHeaderWordsAt = 2;
const size_t kFileWordsAt = 6;
const size_t kObjectCountAt = 10;
const size_t kLargestRecordAt = 12;

// The placeable metafile with its box first filled with the background:
// records put in front of its own that save the device context, fill the
// box (as the window) with a solid brush and no pen, put the context back and delete both
// objects, so that the metafile's own objects take the slots they would
// have had. Empty when the header is not one this can extend.
std::vector<unsigned char> KXWithBackground(const unsigned char *data, size_t size, unsigned int background)
{
    const size_t placeable = KXMETAFILE_PLACEABLE_HEADER_SIZE;
    const size_t header = placeable + kStandardHeaderSize;
    const unsigned char *standard = data + placeable;
    if (size < header || KXReadLE16(standard + kHeaderWordsAt) != kStandardHeaderSize / 2)
        return {};
    uint32_t left = KXReadLE16(data + 6), top = KXReadLE16(data + 8);
    uint32_t right = KXReadLE16(data + 10), bottom = KXReadLE16(data + 12);
    // The brush's colour as the metafile gives it: red in the low byte.
    uint32_t ref = (background >> 16 & 0xFF) | (background & 0xFF00) | (background & 0xFF) << 16;
    std::vector<unsigned char> prologue;
    KXPutRecord(prologue, 0x001E, {});                                      // SaveDC
    KXPutRecord(prologue, 0x020B, {top, left});                             // SetWindowOrg
    KXPutRecord(prologue, 0x020C, {bottom - top, right - left});            // SetWindowExt
    KXPutRecord(prologue, 0x02FC, {0, ref & 0xFFFF, ref >> 16, 0});         // CreateBrushIndirect
    KXPutRecord(prologue, 0x012D, {0});                                     // SelectObject
    KXPutRecord(prologue, 0x02FA, {5, 0, 0, 0, 0});                         // CreatePenIndirect: none
    KXPutRecord(prologue, 0x012D, {1});                                     // SelectObject
    KXPutRecord(prologue, 0x041B, {bottom, right, top, left});              // Rectangle
    KXPutRecord(prologue, 0x0127, {0xFFFF});                                // RestoreDC -1
    KXPutRecord(prologue, 0x01F0, {0});                                     // DeleteObject
    KXPutRecord(prologue, 0x01F0, {1});                                     // DeleteObject
    // The header's size in words, object count and largest record grow.
    // The player sizes its record buffer by the largest record the header
    // claims: no record is larger than the metafile, so the claim is held
    // to that rather than believed.
    uint32_t objects = KXReadLE16(standard + kObjectCountAt) + 2;
    if (objects > 0xFFFF)
        return {};
    uint32_t words = KXReadLE32(standard + kFileWordsAt) + uint32_t(prologue.size() / 2);
    uint64_t whole = (uint64_t(size) - placeable + prologue.size()) / 2;
    uint32_t largest = KXReadLE32(standard + kLargestRecordAt);
    if (largest < 8)
        largest = 8;
    if (largest > whole)
        largest = uint32_t(whole);
    std::vector<unsigned char> out(data, data + header);
    unsigned char *grown = out.data() + placeable;
    for (int i = 0; i < 4; i++)
        grown[kFileWordsAt + i] = static_cast<unsigned char>(words >> (8 * i));
    grown[kObjectCountAt] = static_cast<unsigned char>(objects);
    grown[kObjectCountAt + 1] = static_cast<unsigned char>(objects >> 8);
    for (int i = 0; i < 4; i++)
        grown[kLargestRecordAt + i] = static_cast<unsigned char>(largest >> (8 * i));
    out.insert(out.end(), prologue.begin(), prologue.end());
    out.insert(out.end(), data + header, data + size);
    return out;
}

// The player leaves the picture it drew to the caller: its record, row
// table and pixels, and what its drawing made on the way, all allocated by
// the player's drawing library with malloc.
void KXFreePicture(void *image)
{
    gdImagePtr picture = static_cast<gdImagePtr>(image);
    free(picture->polyInts);
    free(picture->style);
    if (picture->clip != nullptr) {
        free(picture->clip->list);
        free(picture->clip);
    }
    if (picture->pixels != nullptr) {
        for (int y = 0; y < picture->sy; y++)
            free(picture->pixels[y]);
        free(picture->pixels);
    }
    free(picture->tpixels);
    free(picture->_tpixels);
    free(picture);
}

// ---- ellipses, chords and rounded rectangles as polygons ------------------------------

// The player's drawing device fills neither ellipses nor chords with the
// brush (it draws their outline alone), draws a pie's outline off its fill
// (smaller by a twentieth) and rounded rectangles with square corners,
// while its polygons fill and draw their outline as the system does. These
// shapes are handed to it as the polygon of the same outline, in the
// device's own coordinates, so that they come out right at any size.
const int kArcPoints = 360;
void (*s_drawPolygon)(wmfAPI *, wmfPolyLine_t *) = nullptr;
void (*s_drawRectangle)(wmfAPI *, wmfDrawRectangle_t *) = nullptr;

void KXDrawPolygon(wmfAPI *api, wmfDC *dc, std::vector<wmfD_Coord> &points)
{
    wmfPolyLine_t polygon;
    polygon.dc = dc;
    polygon.pt = points.data();
    polygon.count = static_cast<U16>(points.size());
    s_drawPolygon(api, &polygon);
}

// The point at parameter t of the ellipse inscribed in the arc's box.
wmfD_Coord KXEllipsePoint(const wmfDrawArc_t &arc, double t)
{
    double cx = (double(arc.TL.x) + arc.BR.x) / 2, cy = (double(arc.TL.y) + arc.BR.y) / 2;
    double rx = (double(arc.BR.x) - arc.TL.x) / 2, ry = (double(arc.BR.y) - arc.TL.y) / 2;
    return wmfD_Coord{float(cx + rx * std::cos(t)), float(cy + ry * std::sin(t))};
}

// The parameter at which the ray from the box's centre through the point
// (given from the centre, as the device gives an arc's ends) meets the
// ellipse.
double KXEllipseParameter(const wmfDrawArc_t &arc, const wmfD_Coord &point)
{
    double rx = (double(arc.BR.x) - arc.TL.x) / 2, ry = (double(arc.BR.y) - arc.TL.y) / 2;
    return std::atan2(point.y / ry, point.x / rx);
}

// Draws the ellipse's points from parameter `from` through `sweep` (a
// whole turn for an ellipse), after the box's centre for a pie, as a
// closed polygon with the arc's pen and brush.
void KXDrawArcPolygon(wmfAPI *api, wmfDrawArc_t *arc, double from, double sweep, bool pie)
{
    std::vector<wmfD_Coord> points;
    if (pie)
        points.push_back(wmfD_Coord{float((double(arc->TL.x) + arc->BR.x) / 2),
                                    float((double(arc->TL.y) + arc->BR.y) / 2)});
    int steps = std::max(2, int(std::ceil(kArcPoints * sweep / (2 * M_PI))));
    for (int i = 0; i <= steps; i++)
        points.push_back(KXEllipsePoint(*arc, from + sweep * i / steps));
    KXDrawPolygon(api, arc->dc, points);
}

bool KXArcHasArea(const wmfDrawArc_t *arc)
{
    return arc->BR.x > arc->TL.x && arc->BR.y > arc->TL.y;
}

void KXDrawEllipse(wmfAPI *api, wmfDrawArc_t *arc)
{
    if (KXArcHasArea(arc))
        KXDrawArcPolygon(api, arc, 0, 2 * M_PI, false);
}

// The arc of a chord or a pie: from the start ray to the end ray, turning
// the way the device's own pies turn (the device has put the metafile's
// direction in the order of the ends); a whole turn when the two rays are
// one.
void KXArcSweep(const wmfDrawArc_t &arc, double *from, double *sweep)
{
    *from = KXEllipseParameter(arc, arc.start);
    *sweep = KXEllipseParameter(arc, arc.end) - *from;
    while (*sweep <= 0)
        *sweep += 2 * M_PI;
}

// A chord: its arc closed by the line between its ends.
void KXDrawChord(wmfAPI *api, wmfDrawArc_t *arc)
{
    double from, sweep;
    if (!KXArcHasArea(arc))
        return;
    KXArcSweep(*arc, &from, &sweep);
    KXDrawArcPolygon(api, arc, from, sweep, false);
}

// A pie: its arc closed through the centre.
void KXDrawPie(wmfAPI *api, wmfDrawArc_t *arc)
{
    double from, sweep;
    if (!KXArcHasArea(arc))
        return;
    KXArcSweep(*arc, &from, &sweep);
    KXDrawArcPolygon(api, arc, from, sweep, true);
}

// A rounded rectangle: a quarter of the corner ellipse (its axes held to
// the rectangle's sides) at each corner; a plain one is the device's own.
void KXDrawRectangle(wmfAPI *api, wmfDrawRectangle_t *rect)
{
    double w = double(rect->BR.x) - rect->TL.x, h = double(rect->BR.y) - rect->TL.y;
    if (!(rect->width > 0 && rect->height > 0 && w > 0 && h > 0)) {
        s_drawRectangle(api, rect);
        return;
    }
    double rx = std::min(double(rect->width), w) / 2, ry = std::min(double(rect->height), h) / 2;
    // The corners' centres, clockwise from the bottom right on the device.
    const double cx[4] = {rect->BR.x - rx, rect->TL.x + rx, rect->TL.x + rx, rect->BR.x - rx};
    const double cy[4] = {rect->BR.y - ry, rect->BR.y - ry, rect->TL.y + ry, rect->TL.y + ry};
    const int steps = kArcPoints / 4;
    std::vector<wmfD_Coord> points;
    for (int corner = 0; corner < 4; corner++)
        for (int i = 0; i <= steps; i++) {
            double t = M_PI / 2 * (corner + double(i) / steps);
            points.push_back(wmfD_Coord{float(cx[corner] + rx * std::cos(t)), float(cy[corner] + ry * std::sin(t))});
        }
    KXDrawPolygon(api, rect->dc, points);
}

// Puts the polygon drawing in place of the device's ellipses, chords, pies
// and rounded rectangles.
void KXDrawShapesAsPolygons(wmfAPI *api)
{
    wmfFunctionReference *functions = static_cast<wmfFunctionReference *>(api->function_reference);
    if (functions == nullptr || functions->draw_polygon == nullptr || functions->draw_rectangle == nullptr)
        return;
    s_drawPolygon = functions->draw_polygon;
    s_drawRectangle = functions->draw_rectangle;
    functions->draw_ellipse = KXDrawEllipse;
    functions->draw_chord = KXDrawChord;
    functions->draw_pie = KXDrawPie;
    functions->draw_rectangle = KXDrawRectangle;
}

// The part of the picture's box the part of its pixels shows.
wmfD_Rect KXPartOfBox(const wmfD_Rect &box, const KXMetafilePart &part)
{
    double w = double(box.BR.x) - box.TL.x, h = double(box.BR.y) - box.TL.y;
    wmfD_Rect out;
    out.TL.x = float(box.TL.x + w * part.part_x / part.width);
    out.TL.y = float(box.TL.y + h * part.part_y / part.height);
    out.BR.x = float(box.TL.x + w * (part.part_x + part.part_width) / part.width);
    out.BR.y = float(box.TL.y + h * (part.part_y + part.part_height) / part.height);
    return out;
}

// Plays the part of a placeable Windows metafile over the background into
// the buffer; false when it cannot be read.
bool KXPlayPlaceable(const unsigned char *data, size_t size, const KXMetafilePart &part, unsigned char *pixels,
                     int stride, unsigned int background)
{
    std::vector<unsigned char> bytes = KXWithBackground(data, size, background);
    if (bytes.empty())
        return false;
    wmfAPI_Options options;
    memset(&options, 0, sizeof options);
    options.function = wmf_gd_function;
    wmfAPI *api = nullptr;
    const unsigned long flags = WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
    if (wmf_api_create(&api, flags, &options) != wmf_E_None) {
        if (api != nullptr)
            wmf_api_destroy(api);
        return false;
    }
    KXDrawShapesAsPolygons(api);
    bool played = false;
    wmfD_Rect box;
    // The player takes the bytes as its own to read from, not to change.
    if (wmf_mem_open(api, bytes.data(), long(bytes.size())) == wmf_E_None && wmf_scan(api, 0, &box) == wmf_E_None) {
        // The background fills the picture's box, so that what the scan
        // finds drawn is the whole picture. The device maps its box onto
        // its pixels: the part of the box the part shows, onto the part.
        wmf_gd_t *device = WMF_GD_GetData(api);
        device->type = wmf_gd_image;
        device->bbox = KXPartOfBox(box, part);
        device->width = unsigned(part.part_width);
        device->height = unsigned(part.part_height);
        const int width = part.part_width, height = part.part_height;
        if (wmf_play(api, 0, &box) == wmf_E_None && device->gd_image != nullptr) {
            // The player's true-colour pixels, row after row, with its own
            // alpha (0 opaque) in the top bits.
            const int *drawn = wmf_gd_image_pixels(device->gd_image);
            if (drawn != nullptr) {
                for (int y = 0; y < height; y++) {
                    uint32_t *row = reinterpret_cast<uint32_t *>(pixels + size_t(y) * size_t(stride));
                    for (int x = 0; x < width; x++)
                        row[x] = 0xFF000000u | (uint32_t(drawn[size_t(y) * size_t(width) + size_t(x)]) & 0xFFFFFFu);
                }
                played = true;
            }
        }
        if (device->gd_image != nullptr)
            KXFreePicture(device->gd_image);
        device->gd_image = nullptr;
    }
    wmf_api_destroy(api);
    return played;
}

// The SVG of an enhanced metafile; empty when it cannot be read.
std::string KXSvgOfEnhanced(const unsigned char *data, size_t size)
{
    generatorOptions options;
    memset(&options, 0, sizeof options);
    options.nameSpace = nullptr;
    options.emfplus = true;
    options.svgDelimiter = true;
    std::vector<char> copy(data, data + size);
    char *text = nullptr;
    size_t length = 0;
    int converted = emf2svg(copy.data(), copy.size(), &text, &length, &options);
    std::string svg;
    if (converted != 0 && text != nullptr)
        svg.assign(text, length);
    free(text);
    return svg;
}

// Draws the part of the SVG stretched over the part's whole size into the
// buffer, filled with the background first; false when it cannot be read.
bool KXDrawSvg(const std::string &svg, const KXMetafilePart &part, unsigned char *pixels, int stride,
               unsigned int background)
{
    GError *error = nullptr;
    RsvgHandle *handle =
        rsvg_handle_new_from_data(reinterpret_cast<const guint8 *>(svg.data()), gsize(svg.size()), &error);
    if (handle == nullptr) {
        g_clear_error(&error);
        return false;
    }
    gdouble natural_width = 0, natural_height = 0;
    bool drawn = false;
    if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &natural_width, &natural_height) && natural_width > 0 &&
        natural_height > 0) {
        cairo_surface_t *surface =
            cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, part.part_width, part.part_height, stride);
        cairo_t *cr = cairo_create(surface);
        cairo_set_source_rgb(cr, (background >> 16 & 0xFF) / 255.0, (background >> 8 & 0xFF) / 255.0,
                             (background & 0xFF) / 255.0);
        cairo_paint(cr);
        cairo_translate(cr, -part.part_x, -part.part_y);
        cairo_scale(cr, part.width / natural_width, part.height / natural_height);
        RsvgRectangle viewport = {0, 0, natural_width, natural_height};
        drawn = rsvg_handle_render_document(handle, cr, &viewport, &error) && cairo_status(cr) == CAIRO_STATUS_SUCCESS;
        g_clear_error(&error);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        cairo_surface_destroy(surface);
    }
    g_object_unref(handle);
    return drawn;
}

// Plays the part of the metafile in this process: 1 when it was played.
int KXMetafilePlay(const unsigned char *data, size_t size, const KXMetafilePart &part, unsigned char *pixels,
                   int stride, unsigned int background)
{
    if (size >= KXMETAFILE_PLACEABLE_HEADER_SIZE && KXReadLE32(data) == KXMETAFILE_PLACEABLE_KEY)
        return KXPlayPlaceable(data, size, part, pixels, stride, background) ? 1 : 0;
    if (size < KXMETAFILE_ENHANCED_HEADER_LEAST || memcmp(data + KXMETAFILE_ENHANCED_SIGNATURE_AT, KXMETAFILE_ENHANCED_SIGNATURE, 4) != 0)
        return 0;
    std::string svg = KXSvgOfEnhanced(data, size);
    return !svg.empty() && KXDrawSvg(svg, part, pixels, stride, background) ? 1 : 0;
}

// ---- playing in a process of its own ---------------------------------------------------

// The players read their bytes without checking them the way a reader of
// files from anywhere must (division by sizes that are 0, records read
// past their end, allocations of whatever a header claims): each picture
// is played in a child process of its own, so that a picture they cannot
// play safely only ends that child, within a time and memory of its own.
const int kPlayingSeconds = 3;
// How long the engine waits for a child: its processor time and more, so
// that a busy machine does not end a sound picture, while a child that
// waits for ever (a lock held across the fork) is ended all the same.
const int kWaitingSeconds = 10;
const rlim_t kPlayingMemory = rlim_t(1) << 30;

#ifdef KX_SANITIZE
// The sanitizer's own interface, where its run-time library is there.
extern "C" {
void __sanitizer_set_report_fd(void *fd) __attribute__((weak));
void __asan_set_error_report_callback(void (*callback)(const char *)) __attribute__((weak));
}

// A sanitizer takes an allocation beyond the child's bound for a fault of
// the whole program, reports it and ends it through its death callbacks
// (in a fuzzer's build, those of the fuzzer, which keeps the input as a
// finding). In the child the bound is the player's own: such a report
// ends the child quietly, and the picture is refused. Any other report is
// written where reports go and ends the child as the sanitizer ends a
// program.
void KXPlayerReport(const char *report)
{
    for (const char *kind : {"out-of-memory", "allocation-size-too-big", "calloc-overflow",
                             "reallocarray-overflow"})
        if (strstr(report, kind) != nullptr)
            _exit(1);
    size_t length = strlen(report);
    while (length > 0) {
        ssize_t written = write(2, report, length);
        if (written <= 0)
            break;
        report += written;
        length -= size_t(written);
    }
}

void KXQuietPlayerMemoryReports()
{
    if (__sanitizer_set_report_fd == nullptr || __asan_set_error_report_callback == nullptr)
        return;
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0)
        return;
    __sanitizer_set_report_fd(reinterpret_cast<void *>(intptr_t(null)));
    __asan_set_error_report_callback(KXPlayerReport);
}
#endif

// What the child may use: processor time, and address space beyond what
// the process already holds (which, in a sanitizer's build, counts the
// shadow memory the sanitizer reserved), so that what a picture's claims
// would allocate fails within the child.
void KXLimitPlayer()
{
    struct rlimit cpu = {rlim_t(kPlayingSeconds), rlim_t(kPlayingSeconds) + 1};
    setrlimit(RLIMIT_CPU, &cpu);
    unsigned long pages = 0;
    FILE *statm = fopen("/proc/self/statm", "r");
    if (statm != nullptr) {
        // The first field: the whole address space, in pages.
        if (fscanf(statm, "%lu", &pages) == 1 && pages > 0) {
            struct rlimit memory;
            memory.rlim_cur = memory.rlim_max = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + kPlayingMemory;
            setrlimit(RLIMIT_AS, &memory);
        }
        fclose(statm);
    }
#ifdef KX_SANITIZE
    KXQuietPlayerMemoryReports();
#endif
    // A signal that ends the child ends it plainly, whatever handlers the
    // engine set.
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGXCPU})
        ::signal(signal, SIG_DFL);
}

// Waits for the child within the waiting time; true when it ended with
// status 0. A child still running then is killed.
bool KXPlayerSucceeded(pid_t child)
{
    double start = KXShimClockSeconds();
    long pause = 20000;  // nanoseconds, doubling to 5 ms
    for (;;) {
        int status = 0;
        pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (ended < 0 && errno != EINTR)
            return false;
        if (KXShimClockSeconds() - start >= kWaitingSeconds) {
            kill(child, SIGKILL);
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            return false;
        }
        struct timespec wait = {0, pause};
        nanosleep(&wait, nullptr);
        pause = pause < 5000000 ? pause * 2 : pause;
    }
}

bool KXPartIsSound(const KXMetafilePart &part, int stride)
{
    return part.width > 0 && part.height > 0 && part.part_x >= 0 && part.part_y >= 0 && part.part_width > 0 &&
           part.part_height > 0 && part.part_width <= part.width - part.part_x &&
           part.part_height <= part.height - part.part_y && stride / 4 >= part.part_width;
}

int KXMetafileRender(const unsigned char *data, size_t size, const KXMetafilePart *part, unsigned char *pixels,
                     int stride, unsigned int background)
{
    if (data == nullptr || pixels == nullptr || part == nullptr || !KXPartIsSound(*part, stride))
        return 0;
    // The child draws into memory both processes share.
    size_t bytes = size_t(stride) * size_t(part->part_height);
    void *shared = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED)
        return 0;
    pid_t child = fork();
    if (child == 0) {
        KXLimitPlayer();
        int played = KXMetafilePlay(data, size, *part, static_cast<unsigned char *>(shared), stride, background);
        // Nothing of the engine's runs in the child on its way out.
        _exit(played == 1 ? 0 : 1);
    }
    bool played = child > 0 && KXPlayerSucceeded(child);
    if (played)
        memcpy(pixels, shared, bytes);
    munmap(shared, bytes);
    return played ? 1 : 0;
}

const KXMetafileInterface s_interface = {KXMETAFILE_INTERFACE_VERSION, KXMetafileRender};

}  // namespace

extern "C" __attribute__((visibility("default"))) const KXMetafileInterface *kxmetafile_interface(void)
{
    return &s_interface;
}
