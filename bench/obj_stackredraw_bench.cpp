// What a change costs to reach the window of an open stack, beside what
// drawing the whole card costs, in the same run. The card is the one of
// the card-drawing benchmark's size: 1280x800 with 300 controls in a grid
// of 20 by 15 (graphics, buttons, scrollbars and fields with text), plus a
// group of 200 buttons whose layerMode is scrolling. Cases:
// - MoveOneButton: one small button moves by a pixel and the redraw pass
//   paints what changed; its reference, WholeCard, marks the whole stack
//   and paints it.
// - ScrollGroup/Tiles and ScrollGroup/Direct: the group scrolls by a pixel
//   and the pass paints it, through the software compositor's tile cache
//   (where the group's content is one layer that moves as a whole; the
//   cache may hold 16 MiB, since the 4 MiB a compositor type starts with
//   is less than this window's layers need) and without one.
// After the runs the ratios of the CPU times are printed.
#include "graphics/library/gfx_tilecache.h"
#include "objects/obj_card.h"
#include "objects/obj_control.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_objectref.h"
#include "objects/obj_screen.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_mainloop.h"
#include "objects/runtime/rt_startup.h"
#include "script/scr_errorlist.h"
#include "script/scr_node.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

const char *const kScript =
    "on makeCard\n"
    "  set the rect of this stack to 0,0,1280,800\n"
    "  create card\n"
    "  repeat with i = 0 to 299\n"
    "    put (i mod 20) * 64 + 2 into x\n"
    "    put (i div 20) * 53 + 2 into y\n"
    "    switch i mod 6\n"
    "    case 0\n    case 1\n    case 2\n"
    "      create graphic\n"
    "      set the style of it to item (i mod 3) + 1 of \"rectangle,oval,roundrect\"\n"
    "      set the filled of it to true\n"
    "      set the backColor of it to \"240,180,60\"\n"
    "      break\n"
    "    case 3\n      create button (\"Button \" & i)\n      break\n"
    "    case 4\n      create scrollbar\n      break\n"
    "    default\n"
    "      create field (\"f\" & i)\n"
    "      put \"text \" & i & \" line 1\" & return & \"line 2\" & return & \"line 3\" into field (\"f\" & i)\n"
    "    end switch\n"
    "    set the rect of it to x, y, x + 60, y + 49\n"
    "  end repeat\n"
    "  create button \"small\"\n"
    "  set the rect of button \"small\" to 600,300,620,312\n"
    "  create group \"list\"\n"
    "  repeat with i = 1 to 200\n"
    "    create button (\"item\" & i) in group \"list\"\n"
    "    set the rect of it to 900, 100 + i * 22, 1100, 120 + i * 22\n"
    "  end repeat\n"
    "  set the lockLoc of group \"list\" to true\n"
    "  set the rect of group \"list\" to 890,100,1130,700\n"
    "  set the layerMode of group \"list\" to \"scrolling\"\n"
    "  go stack \"redrawbench\"\n"
    "  go to last card\n"
    "end makeCard\n"
    "on software\n"
    "  set the compositorType of this stack to \"software\"\n"
    "  set the compositorCacheLimit of this stack to 16777216\n"
    "end software\n"
    "on direct\n  set the compositorType of this stack to empty\nend direct\n"
    "on scrollIt\n"
    "  set the vScroll of group \"list\" to (the vScroll of group \"list\" + 1) mod 400\n"
    "end scrollIt\n"
    "on moveIt\n"
    "  set the left of button \"small\" to 600 + (the left of button \"small\" + 1) mod 40\n"
    "end moveIt\n";

KXStack *gStack = nullptr;

void Abort(const char *what)
{
    std::fprintf(stderr, "set-up failed: %s\n", what);
    std::abort();
}

void Call(const char *message)
{
    KXName *name = nullptr;
    if (!KXNameCreate(message, &name))
        Abort("name");
    int status = gStack->SendMessage(name, nullptr, true, true, false);
    KXNameRelease(name);
    if (status == KXstatuserror || status == KXstatusnothandled) {
        KXStringRef text = KXexecutionerrors->GetText();
        std::fprintf(stderr, "%.*s\n", int(text.length), text.data);
        Abort(message);
    }
}

// What the main loop does after each wait.
void RedrawPass()
{
    KXLockStateReset(true);
    if ((KXpendingwork & kKXPendingRedraw) != 0)
        KXDeferredWorkRun(kKXPendingRedraw);
}

KXStack *Setup()
{
    if (gStack != nullptr)
        return gStack;
    char program[] = "redrawbench";
    char noui[] = "-u";
    char *arguments[] = {program, noui, nullptr};
    char *environment[] = {nullptr};
    if (!KXRuntimeInitialize(2, arguments, environment))
        Abort("runtime");
    KXlockmessages = 0;
    gStack = new KXStack;
    gStack->owner = KXdispatcher;
    KXdispatcher->AddMainStack(gStack);
    KXdefaultstack = KXstaticdefaultstack = gStack;
    gStack->SetName("redrawbench");
    if (KXCStringClone(kScript, &gStack->script) == false || !gStack->ParseScript(false, true))
        Abort("script");
    Call("makeCard");
    RedrawPass();
    return gStack;
}

void MoveOneButton(benchmark::State &state)
{
    Setup();
    Call("direct");
    RedrawPass();
    for (auto _ : state) {
        // The handler's statement runs the pass that paints the change.
        Call("moveIt");
        RedrawPass();
    }
}
BENCHMARK(MoveOneButton)->Unit(benchmark::kMicrosecond);

void WholeCard(benchmark::State &state)
{
    KXStack *stack = Setup();
    Call("direct");
    RedrawPass();
    for (auto _ : state) {
        stack->AddUpdateAll();
        RedrawPass();
    }
}
BENCHMARK(WholeCard)->Unit(benchmark::kMicrosecond);

void ScrollGroup(benchmark::State &state)
{
    KXStack *stack = Setup();
    Call(state.range(0) != 0 ? "software" : "direct");
    RedrawPass();
    uint64_t draws = KXcontroldrawcount;
    for (auto _ : state) {
        Call("scrollIt");
        RedrawPass();
    }
    // What each scroll drew: controls, and tiles when the cache is on.
    state.counters["draws"] = double(KXcontroldrawcount - draws) / double(state.iterations());
    if (stack->GetTileCache() != nullptr)
        state.counters["tiles"] =
            double(KXTileCacheGetTilesRendered(stack->GetTileCache())) / double(state.iterations());
}
BENCHMARK(ScrollGroup)->ArgName("tiles")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// Keeps each run's CPU time per iteration by name for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            times[run.benchmark_name()] = run.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto &t = reporter.times;
    if (t.count("MoveOneButton") && t.count("WholeCard"))
        std::printf("move one button / whole card: %.3f\n", t["MoveOneButton"] / t["WholeCard"]);
    if (t.count("ScrollGroup/tiles:1") && t.count("ScrollGroup/tiles:0"))
        std::printf("scroll with tiles / without: %.3f\n", t["ScrollGroup/tiles:1"] / t["ScrollGroup/tiles:0"]);
    return 0;
}
