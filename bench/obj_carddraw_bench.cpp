// Drawing a 1280x800 card holding 300 controls through the card's own
// drawing, beside plain Cairo drawing the same rectangles, outlines,
// shapes and text runs into a surface of the same size. The controls sit
// in a grid of 20 by 15 cells: in every six, three graphics (the seven
// styles in turn, filled and stroked, some dashed, the lines with arrow
// heads), a button with its label, a scrollbar and a field filled with
// text. A second pair of cases draws the graphics alone, on a card that
// shows only them, beside Cairo drawing only their shapes. After the runs
// the ratios of each card drawing's CPU time to its Cairo reference's
// are printed.
//
// With --side card|cairo|card-graphics|cairo-graphics [--frames N]
// [--png FILE] the program instead draws N frames (100 by default) of that
// one case and exits, so that each side can be timed as a whole process,
// and writes the last frame to FILE when asked.
#include "bench/bench_cardgrid.h"
#include "controls/ctl_button.h"
#include "controls/ctl_graphic.h"
#include "controls/ctl_scrollbar.h"
#include "foundation/fnd_names.h"
#include "graphics/draw/drw_gfxcontext.h"
#include "graphics/library/gfx_foundation.h"
#include "objects/obj_card.h"
#include "objects/obj_deletion.h"
#include "objects/obj_properties.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_names.h"
#include "platform/windows/win_display.h"
#include "platform/windows/win_fonts.h"
#include "script/scr_errorlist.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"
#include "services/svc_runtime.h"
#include "text/txt_field.h"
#include "text/txt_font.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace kxbench;

// ---- the card's drawing --------------------------------------------------------------

void DrawCard(benchmark::State &state, bool graphicsOnly)
{
    Fixture &f = Setup();
    KXCard *card = graphicsOnly ? f.graphicsOnly : f.everything;
    KXGfxDrawContext context(uint32_t(kWidth), uint32_t(kHeight), true);
    context.SetFunction(3);
    context.SetOpacity(255);
    const KXRectangle whole = {0, 0, uint16_t(kWidth), uint16_t(kHeight)};
    for (auto _ : state)
        card->Draw(&context, whole);
    if (!KXGfxContextIsValid(context.GetLibraryContext()))
        state.SkipWithError("the drawing context failed");
}


void DrawCairo(benchmark::State &state, bool graphicsOnly)
{
    const std::vector<Item> &items = Setup().items;
    std::vector<uint32_t> pixels(size_t(kWidth) * kHeight, 0);
    cairo_surface_t *surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char *>(pixels.data()), CAIRO_FORMAT_ARGB32, kWidth, kHeight, kWidth * 4);
    cairo_t *cr = cairo_create(surface);
    cairo_select_font_face(cr, kFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, double(kTextSize));
    for (auto _ : state) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        for (const Item &item : items)
            if (!graphicsOnly || item.kind == kGraphic)
                CairoControlAsCard(cr, item);
    }
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS)
        state.SkipWithError("cairo failed");
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

// Draws `frames` frames of one side into pixels of the card's size and
// writes the last to a PNG file when `png` is not empty; false for an
// unknown side.
bool RunSide(const std::string &side, int frames, const std::string &png)
{
    bool graphicsOnly = side == "card-graphics" || side == "cairo-graphics";
    bool card = side == "card" || side == "card-graphics";
    if (!card && side != "cairo" && side != "cairo-graphics")
        return false;
    Fixture &f = Setup();
    std::vector<uint32_t> pixels(size_t(kWidth) * kHeight, 0);
    auto start = std::chrono::steady_clock::now();
    if (card) {
        KXGfxDrawContext context(uint32_t(kWidth), uint32_t(kHeight), uint32_t(kWidth * 4), pixels.data(), true);
        context.SetFunction(3);
        context.SetOpacity(255);
        const KXRectangle whole = {0, 0, uint16_t(kWidth), uint16_t(kHeight)};
        for (int frame = 0; frame < frames; frame++)
            (graphicsOnly ? f.graphicsOnly : f.everything)->Draw(&context, whole);
    } else {
        cairo_surface_t *surface = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char *>(pixels.data()), CAIRO_FORMAT_ARGB32, kWidth, kHeight, kWidth * 4);
        cairo_t *cr = cairo_create(surface);
        cairo_select_font_face(cr, kFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, double(kTextSize));
        for (int frame = 0; frame < frames; frame++) {
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_paint(cr);
            for (const Item &item : f.items)
                if (!graphicsOnly || item.kind == kGraphic)
                    CairoControlAsCard(cr, item);
        }
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s: %d frames, %.3f ms a frame\n", side.c_str(), frames, seconds * 1000 / frames);
    if (!png.empty()) {
        cairo_surface_t *surface = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char *>(pixels.data()), CAIRO_FORMAT_ARGB32, kWidth, kHeight, kWidth * 4);
        cairo_status_t status = cairo_surface_write_to_png(surface, png.c_str());
        cairo_surface_destroy(surface);
        if (status != CAIRO_STATUS_SUCCESS) {
            std::fprintf(stderr, "cannot write %s\n", png.c_str());
            return false;
        }
    }
    return true;
}

void BM_CardDraw300Controls(benchmark::State &s) { DrawCard(s, false); }
void BM_Cairo300Controls(benchmark::State &s) { DrawCairo(s, false); }
void BM_CardDrawGraphicsOnly(benchmark::State &s) { DrawCard(s, true); }
void BM_CairoGraphicsOnly(benchmark::State &s) { DrawCairo(s, true); }

BENCHMARK(BM_CardDraw300Controls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cairo300Controls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CardDrawGraphicsOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CairoGraphicsOnly)->Unit(benchmark::kMillisecond);

// The console report, and the CPU time per iteration of each case kept
// (steadier than the wall clock on a shared machine) for the ratios
// printed at the end: the median of repetitions when there are some, else
// the one run's.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            const std::string &name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians[name] = run.GetAdjustedCPUTime();
            else if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                singles[name] = run.GetAdjustedCPUTime();
        }
    }
    void PrintRatio(const char *what, const char *card, const char *cairo) const
    {
        double a = Time(card), b = Time(cairo);
        if (a <= 0 || b <= 0)
            return;
        std::printf("%s: card %.3f ms, Cairo %.3f ms of CPU time, ratio %.2f\n", what, a, b, a / b);
    }

private:
    double Time(const std::string &name) const
    {
        auto median = medians.find(name);
        if (median != medians.end())
            return median->second;
        auto single = singles.find(name);
        return single != singles.end() ? single->second : 0;
    }
    std::map<std::string, double> medians, singles;
};

}  // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--side") == 0) {
        int frames = 100;
        std::string png;
        for (int i = 3; i + 1 < argc; i += 2) {
            if (std::strcmp(argv[i], "--frames") == 0)
                frames = std::atoi(argv[i + 1]);
            else if (std::strcmp(argv[i], "--png") == 0)
                png = argv[i + 1];
        }
        if (frames <= 0 || !RunSide(argv[2], frames, png)) {
            std::fprintf(stderr, "usage: %s --side card|cairo|card-graphics|cairo-graphics [--frames N] [--png FILE]\n",
                         argv[0]);
            return 2;
        }
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("300 controls", "BM_CardDraw300Controls", "BM_Cairo300Controls");
    reporter.PrintRatio("graphics alone", "BM_CardDrawGraphicsOnly", "BM_CairoGraphicsOnly");
    return 0;
}
