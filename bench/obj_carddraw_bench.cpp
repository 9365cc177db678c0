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
                CairoControl(cr, item);
    }
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS)
        state.SkipWithError("cairo failed");
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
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
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("300 controls", "BM_CardDraw300Controls", "BM_Cairo300Controls");
    reporter.PrintRatio("graphics alone", "BM_CardDrawGraphicsOnly", "BM_CairoGraphicsOnly");
    return 0;
}
