// The engine's side of the paint benchmark: a bucket fill of a 4000 x 3000
// image walled into rooms, and a brush stroke of 1,000 segments over it,
// both driven through the pointer routes of a stack's window as a user's
// presses and moves are. Prints "work best-ms" lines for run_bench.sh, which
// sets them beside Pillow's floodfill and line on the same picture.
// Usage: med_paint_bench ROUNDS
#include "foundation/fnd_memory.h"
#include "foundation/fnd_names.h"
#include "media/med_image.h"
#include "media/med_mutablerep.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_startup.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const int kWidth = 4000, kHeight = 3000;

const char *const kScript =
    "on makeCanvas\n"
    "  create card\n"
    "  create image \"canvas\"\n"
    "  set the rect of image \"canvas\" to 0,0,4000,3000\n"
    "  go stack \"paintbench\"\n"
    "  go to last card\n"
    "  set the grid to false\n"
    "  set the brushColor to \"0,255,0\"\n"
    "end makeCanvas\n"
    "on useBucket\n  choose bucket tool\nend useBucket\n"
    "on useBrush\n  choose brush tool\nend useBrush\n";

// The rooms: white, with black walls every 100 pixels broken by doors, the
// same picture the Pillow side draws.
bool IsWall(int x, int y)
{
    return (x % 100 == 0 && y % 300 > 20) || (y % 100 == 0 && x % 300 > 20);
}

void Send(KXStack *stack, const char *message)
{
    KXName *name = nullptr;
    if (!KXNameCreate(message, &name))
        std::exit(1);
    stack->SendMessage(name, nullptr, true, true, false);
    KXNameRelease(name);
}

void PointerTo(KXStack *stack, int x, int y)
{
    uint32_t point = stack->StackToWindowPoint(KXPointPack(int16_t(x), int16_t(y)));
    KXdispatcher->WindowMouseMove(stack, KXPointPackedX(point), KXPointPackedY(point));
}

double Now()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The stroke's 1,001 points: a zig-zag across the picture.
std::vector<std::pair<int, int>> StrokePoints()
{
    std::vector<std::pair<int, int>> points;
    for (int i = 0; i <= 1000; i++)
        points.push_back({20 + i * 3960 / 1000, i % 2 == 0 ? 200 + (i * 7) % 2500 : 2800 - (i * 11) % 2500});
    return points;
}

}  // namespace

int main(int argc, char **argv)
{
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    char program[] = "paintbench";
    char noui[] = "-u";
    char *arguments[] = {program, noui, nullptr};
    char *environment[] = {nullptr};
    if (!KXRuntimeInitialize(2, arguments, environment))
        return 1;
    KXlockmessages = 0;
    KXStack *stack = new KXStack;
    stack->owner = KXdispatcher;
    KXdispatcher->AddMainStack(stack);
    KXdefaultstack = KXstaticdefaultstack = stack;
    stack->SetName("paintbench");
    stack->mode = KXstackmodetoplevel;
    if (!KXCStringClone(kScript, &stack->script) || !stack->ParseScript(false, true))
        return 1;
    Send(stack, "makeCanvas");
    KXImage *canvas = static_cast<KXImage *>(KXdispatcher->FindObjectByName(KXobjecttypeimage, "canvas"));
    if (canvas == nullptr || !canvas->ConvertToMutable())
        return 1;
    std::vector<uint32_t> rooms(size_t(kWidth) * kHeight);
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++)
            rooms[size_t(y) * kWidth + x] = IsWall(x, y) ? 0xFF000000u : 0xFFFFFFFFu;
    auto reset = [&]() {
        KXBitmap *working = canvas->GetMutableRep()->GetWorking();
        for (int y = 0; y < kHeight; y++)
            std::memcpy(KXBitmapRow(working, uint32_t(y)), &rooms[size_t(y) * kWidth], size_t(kWidth) * 4);
    };
    std::vector<std::pair<int, int>> points = StrokePoints();
    double bestFill = 1e300, bestStroke = 1e300;
    for (int round = 0; round < rounds; round++) {
        reset();
        Send(stack, "useBucket");
        PointerTo(stack, 50, 50);
        double start = Now();
        KXdispatcher->MouseDown(stack, 1);
        KXdispatcher->MouseUp(stack, 1);
        bestFill = std::min(bestFill, Now() - start);
        if (KXBitmapGetPixel(canvas->GetMutableRep()->GetWorking(), 50, 50) != 0xFF00FF00u)
            return 1;

        reset();
        Send(stack, "useBrush");
        PointerTo(stack, points[0].first, points[0].second);
        start = Now();
        KXdispatcher->MouseDown(stack, 1);
        for (size_t i = 1; i < points.size(); i++)
            PointerTo(stack, points[i].first, points[i].second);
        KXdispatcher->MouseUp(stack, 1);
        bestStroke = std::min(bestStroke, Now() - start);
    }
    std::printf("bucket-fill %.1f\n", bestFill);
    std::printf("brush-stroke %.1f\n", bestStroke);
    KXRuntimeClose();
    return 0;
}
