// Loading and saving a stack of 1,000 cards with 20 controls each, beside
// plain reads and writes of the same bytes through read() and write().
// Controls are groups (the control class built so far), each card its own
// twenty plus a background shared by all cards.
#include "foundation/fnd_names.h"
#include "objects/obj_card.h"
#include "objects/obj_deletion.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_group.h"
#include "objects/obj_record.h"
#include "objects/obj_stack.h"
#include "objects/obj_stackfile.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_names.h"
#include "script/scr_errorlist.h"
#include "script/scr_variable.h"
#include "services/svc_file.h"
#include "services/svc_runtime.h"
#include "services/svc_stream.h"
#include "text/txt_fonttable.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const int kCards = 1000;
const int kControlsPerCard = 20;

struct Fixture {
    KXStack *stack = nullptr;
    std::string bytes;
    std::string folder;
    std::string path;
    // The scratch files go with the run.
    ~Fixture()
    {
        if (folder.empty())
            return;
        unlink(path.c_str());
        unlink((folder + "/plain.kx").c_str());
        rmdir(folder.c_str());
    }
};

KXStack *MakeStack()
{
    KXStack *stack = new KXStack;
    stack->SetName("Bench");
    KXGroup *background = new KXGroup;
    background->id = stack->NewId();
    background->SetName("background");
    background->flags &= ~KXgroupflagnotbackground;
    background->flags |= KXgroupflagshared;
    background->owner = stack;
    stack->AddControl(background);
    for (int c = 0; c < kCards; c++) {
        KXCard *card = new KXCard;
        card->id = stack->NewId();
        card->SetName(("card " + std::to_string(c + 1)).c_str());
        card->owner = stack;
        card->AppendTo(&stack->cards);
        card->AddControl(background);
        for (int g = 0; g < kControlsPerCard; g++) {
            KXGroup *group = new KXGroup;
            group->id = stack->NewId();
            group->SetName(("control " + std::to_string(group->id)).c_str());
            group->rect = KXRectangle{int16_t(g * 20), int16_t(c % 400), 120, 24};
            KXCStringClone("on mouseUp\n  put the long id of me into msg\nend mouseUp\n", &group->script);
            group->flags |= KXobjectflagscript;
            group->owner = stack;
            stack->AddControl(group);
            card->AddControl(group);
        }
    }
    stack->currentCard = stack->cards;
    return stack;
}

Fixture &Setup()
{
    static Fixture fixture = [] {
        Fixture f;
        if (!KXNameTableInitialize() || !KXNamesInitialize() || !KXErrorListsCreate() ||
            !KXResultVariablesCreate() || !KXDeletionPoolInitialize())
            std::abort();
        KXFontTableInitialize();
        KXServicesSetNoUserInterface(true);
        KXdispatcher = new KXDispatch;
        f.stack = MakeStack();
        KXStream *stream = KXStreamCreateMemoryWriter();
        if (KXStackFileWrite(stream, f.stack) != 0)
            std::abort();
        char *data = nullptr;
        uint32_t length = 0;
        KXStreamCloseTakeData(&stream, &data, &length);
        f.bytes.assign(data, length);
        KXMemoryDeallocate(data);
        char pattern[] = "/tmp/kxbenchXXXXXX";
        if (mkdtemp(pattern) == nullptr)
            std::abort();
        f.folder = pattern;
        f.path = f.folder + "/bench.kx";
        if (KXdispatcher->SaveStack(f.stack, f.path.c_str()) != 0)
            std::abort();
        return f;
    }();
    return fixture;
}

void LoadFromMemory(benchmark::State &state)
{
    Fixture &f = Setup();
    for (auto _ : state) {
        KXStream *stream = KXStreamOpenMemory(KXStringRef(f.bytes.data(), uint32_t(f.bytes.size())));
        KXStack *stack = nullptr;
        if (KXStackFileRead(stream, &stack) != 0)
            state.SkipWithError("load failed");
        KXStreamClose(&stream);
        delete stack;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.bytes.size()));
}
BENCHMARK(LoadFromMemory)->Unit(benchmark::kMillisecond);

void LoadFromFile(benchmark::State &state)
{
    Fixture &f = Setup();
    for (auto _ : state) {
        KXStream *stream = KXFileOpen(f.path.c_str(), "rb", true, 0, 0);
        KXStack *stack = nullptr;
        if (stream == nullptr || KXStackFileRead(stream, &stack) != 0)
            state.SkipWithError("load failed");
        KXStreamClose(&stream);
        delete stack;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.bytes.size()));
}
BENCHMARK(LoadFromFile)->Unit(benchmark::kMillisecond);

void PlainRead(benchmark::State &state)
{
    Fixture &f = Setup();
    std::vector<char> buffer(f.bytes.size());
    for (auto _ : state) {
        int fd = open(f.path.c_str(), O_RDONLY);
        size_t got = 0;
        while (got < buffer.size()) {
            ssize_t n = read(fd, buffer.data() + got, buffer.size() - got);
            if (n <= 0)
                break;
            got += size_t(n);
        }
        close(fd);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.bytes.size()));
}
BENCHMARK(PlainRead)->Unit(benchmark::kMillisecond);

void Save(benchmark::State &state)
{
    Fixture &f = Setup();
    for (auto _ : state)
        if (KXdispatcher->SaveStack(f.stack, f.path.c_str()) != 0)
            state.SkipWithError("save failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.bytes.size()));
}
BENCHMARK(Save)->Unit(benchmark::kMillisecond);

// The same bytes written plainly, then as a save makes them durable:
// temporary file, fsync, rename.
void PlainWrite(benchmark::State &state)
{
    Fixture &f = Setup();
    std::string target = f.folder + "/plain.kx";
    std::string temporary = target + ".tmp";
    bool durable = state.range(0) != 0;
    for (auto _ : state) {
        int fd = open((durable ? temporary : target).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        size_t put = 0;
        while (put < f.bytes.size()) {
            ssize_t n = write(fd, f.bytes.data() + put, f.bytes.size() - put);
            if (n <= 0)
                break;
            put += size_t(n);
        }
        if (durable)
            fsync(fd);
        close(fd);
        if (durable)
            rename(temporary.c_str(), target.c_str());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.bytes.size()));
}
BENCHMARK(PlainWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
