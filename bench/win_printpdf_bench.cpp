// Printing 100 cards of the drawing benchmark's card (a 1280x800 card of
// 300 controls: graphics, buttons, scrollbars and fields with text) into a
// PDF through the printer's recording context and page device, beside
// Cairo drawing the same page onto 100 pages of a PDF surface: the same
// bevels, scrollbar tracks and arrows, labels and wrapped field lines, as
// the card drawing benchmark's Cairo side draws them. Both write their file to the temporary
// folder. After the runs the ratio of the printing's CPU time to Cairo's
// is printed. With --once, one side runs once as a process of its own.
#include "bench/bench_cardgrid.h"
#include "controls/ctl_button.h"
#include "controls/ctl_graphic.h"
#include "controls/ctl_scrollbar.h"
#include "foundation/fnd_names.h"
#include "graphics/library/gfx_document.h"
#include "graphics/library/gfx_foundation.h"
#include "objects/obj_card.h"
#include "objects/obj_deletion.h"
#include "objects/obj_properties.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_names.h"
#include "platform/windows/win_display.h"
#include "platform/windows/win_fonts.h"
#include "platform/windows/win_pagedevice.h"
#include "script/scr_errorlist.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"
#include "services/svc_runtime.h"
#include "text/txt_field.h"
#include "text/txt_font.h"

#include <benchmark/benchmark.h>
#include <cairo-pdf.h>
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

// ---- printing the card ------------------------------------------------------------------

const int kCards = 100, kMargin = 72;

std::string OutputPath(const char *name)
{
    const char *folder = std::getenv("TMPDIR");
    return std::string(folder != nullptr && *folder != 0 ? folder : "/tmp") + "/" + name;
}

// Prints the card kCards times into a PDF at the path; false on failure.
bool PrintOnce(const std::string &path)
{
    Fixture &f = Setup();
    const KXPrinterArea source = {0, 0, double(kWidth), double(kHeight)};
    const KXPrinterArea page = {double(kMargin), double(kMargin), double(kMargin + kWidth), double(kMargin + kHeight)};
    const KXRectangle whole = {0, 0, uint16_t(kWidth), uint16_t(kHeight)};
    KXGfxDocument *document = nullptr;
    if (!KXGfxDocumentCreate(kKXGfxDocumentPDF, path.c_str(), "bench", &document))
        return false;
    KXPageDevice device(document, kWidth + 2 * kMargin, kHeight + 2 * kMargin, 1.0);
    for (int i = 0; i < kCards; i++) {
        KXRecordingContext *context = nullptr;
        if (device.Begin(source, page, &context) != kKXPrinterDeviceDone || context == nullptr)
            return false;
        context->ClipToRect(whole);
        f.everything->Draw(context, whole);
        if (device.End(context) != kKXPrinterDeviceDone || device.Show() != kKXPrinterDeviceDone)
            return false;
    }
    return device.EndDocument() == kKXPrinterDeviceDone;
}

// Cairo drawing the same pages into a PDF at the path; false on failure.
bool CairoOnce(const std::string &path, const std::vector<Item> &items)
{
    cairo_surface_t *surface = cairo_pdf_surface_create(path.c_str(), kWidth + 2 * kMargin, kHeight + 2 * kMargin);
    cairo_t *cr = cairo_create(surface);
    cairo_select_font_face(cr, kFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, double(kTextSize));
    for (int i = 0; i < kCards; i++) {
        cairo_save(cr);
        cairo_translate(cr, kMargin, kMargin);
        cairo_rectangle(cr, 0, 0, kWidth, kHeight);
        cairo_clip(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        for (const Item &item : items)
            CairoControlAsCard(cr, item);
        cairo_restore(cr);
        cairo_show_page(cr);
    }
    bool sound = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    sound = sound && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return sound;
}

void PrintCards(benchmark::State &state)
{
    std::string path = OutputPath("kx_print_bench_cards.pdf");
    for (auto _ : state) {
        if (!PrintOnce(path)) {
            state.SkipWithError("printing failed");
            break;
        }
    }
    std::remove(path.c_str());
}

void CairoPages(benchmark::State &state)
{
    const std::vector<Item> &items = Items();
    std::string path = OutputPath("kx_print_bench_cairo.pdf");
    for (auto _ : state) {
        if (!CairoOnce(path, items)) {
            state.SkipWithError("cairo failed");
            break;
        }
    }
    std::remove(path.c_str());
}

void BM_Print100Cards(benchmark::State &s) { PrintCards(s); }
void BM_Cairo100Pages(benchmark::State &s) { CairoPages(s); }

BENCHMARK(BM_Print100Cards)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cairo100Pages)->Unit(benchmark::kMillisecond);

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
        std::printf("%s: printing %.3f ms, Cairo %.3f ms of CPU time, ratio %.2f\n", what, a, b, a / b);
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

// "--once print FILE" or "--once cairo FILE" writes the one document
// once and ends, so that each side can be timed as a whole process (the
// Cairo side builds no engine card); status 1 when it failed.
int RunOnce(const char *side, const char *path)
{
    if (std::strcmp(side, "print") == 0)
        return PrintOnce(path) ? 0 : 1;
    if (std::strcmp(side, "cairo") == 0)
        return CairoOnce(path, Items()) ? 0 : 1;
    std::fprintf(stderr, "--once takes print or cairo\n");
    return 2;
}

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--once") == 0)
        return RunOnce(argv[2], argv[3]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio("100 cards to PDF", "BM_Print100Cards", "BM_Cairo100Pages");
    return 0;
}
