// Converting a stack of the older card-stack format of 2,000 cards, beside
// loading the converted stack from the engine's own stack-file format. The
// older stack comes from the test-side writer: one background with two
// fields and a check box, and on every card a button, a field with styled
// text, the texts the card holds for the background's parts and a small
// card picture. The conversion is run once first: the stack it gives is
// written in the engine's format, and those bytes are what the load case
// reads. Both cases start from bytes in memory.
#include "foundation/fnd_memory.h"
#include "foundation/fnd_names.h"
#include "objects/obj_deletion.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_oldstack.h"
#include "objects/obj_stack.h"
#include "objects/obj_stackfile.h"
#include "objects/obj_templates.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_names.h"
#include "script/scr_errorlist.h"
#include "script/scr_variable.h"
#include "services/svc_runtime.h"
#include "services/svc_stream.h"
#include "tests/support/oldstack_writer.h"
#include "text/txt_fonttable.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <malloc.h>
#include <string>
#include <vector>

namespace {

const int kCards = 2000;

struct Fixture {
    std::vector<uint8_t> old;
    std::string converted;
};

// The older stack: the sample's background and styles, 2,000 cards.
kxtest::OldStackSpec MakeSpec()
{
    kxtest::OldStackSpec spec = kxtest::SampleOldStack();
    kxtest::OldLayer model = spec.cards[0];
    spec.cards.clear();
    spec.bitmaps.clear();
    spec.pages.assign(1, {});
    for (int c = 0; c < kCards; c++) {
        kxtest::OldLayer card = model;
        card.id = uint32_t(10000 + c);
        card.name = "card " + std::to_string(c + 1);
        card.bitmapId = uint32_t(20000 + c);
        kxtest::OldPart field;
        field.id = 7;
        field.type = 2;
        field.style = 2;
        field.name = "Note";
        field.top = 240;
        field.bottom = 300;
        card.parts.push_back(field);
        kxtest::OldContents note;
        note.partId = -7;
        note.text = "Card " + std::to_string(c + 1) + "\rsecond line of this card's own field";
        note.runs = {{0, 1}, {5, 2}};
        card.contents.push_back(note);
        spec.cards.push_back(card);
        spec.pages[0].emplace_back(card.id, 0);
        kxtest::OldBitmap picture;
        picture.id = card.bitmapId;
        picture.image = kxtest::OldPlane{310, 20, 342, 84, {}};
        for (int i = 0; i < 32 * 64; i++)
            picture.image.pixels.push_back(uint8_t((i / 64 + i % 64 + c) % 4 == 0));
        spec.bitmaps.push_back(picture);
    }
    return spec;
}

Fixture &Setup()
{
    static Fixture fixture = [] {
        // Freed memory stays with the process between rounds.
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
        Fixture f;
        if (!KXNameTableInitialize() || !KXNamesInitialize() || !KXErrorListsCreate() ||
            !KXResultVariablesCreate() || !KXDeletionPoolInitialize())
            std::abort();
        KXFontTableInitialize();
        KXServicesSetNoUserInterface(true);
        KXdispatcher = new KXDispatch;
        f.old = kxtest::WriteOldStack(MakeSpec());
        KXOldStack context;
        KXStack *stack = nullptr;
        if (KXOldStackReadBytes(context, f.old.data(), f.old.size()) != KXoldstackdone ||
            KXOldStackBuild(context, &stack) != KXoldstackdone)
            std::abort();
        KXStream *stream = KXStreamCreateMemoryWriter();
        if (KXStackFileWrite(stream, stack) != 0)
            std::abort();
        char *data = nullptr;
        uint32_t length = 0;
        KXStreamCloseTakeData(&stream, &data, &length);
        f.converted.assign(data, length);
        KXMemoryDeallocate(data);
        delete stack;
        return f;
    }();
    return fixture;
}

void ConvertOldStack(benchmark::State &state)
{
    Fixture &f = Setup();
    for (auto _ : state) {
        KXStream *stream =
            KXStreamOpenMemory(KXStringRef(reinterpret_cast<const char *>(f.old.data()), uint32_t(f.old.size())));
        KXStack *stack = nullptr;
        if (KXOldStackImport("bench.stk", stream, &stack) != KXoldstackdone)
            state.SkipWithError("conversion failed");
        KXStreamClose(&stream);
        delete stack;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.old.size()));
}
BENCHMARK(ConvertOldStack)->Unit(benchmark::kMillisecond);

void LoadConverted(benchmark::State &state)
{
    Fixture &f = Setup();
    for (auto _ : state) {
        KXStream *stream = KXStreamOpenMemory(KXStringRef(f.converted.data(), uint32_t(f.converted.size())));
        KXStack *stack = nullptr;
        if (KXStackFileRead(stream, &stack) != 0)
            state.SkipWithError("load failed");
        KXStreamClose(&stream);
        delete stack;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.converted.size()));
}
BENCHMARK(LoadConverted)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
