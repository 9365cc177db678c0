// Loading and saving a stack of 1,000 cards with 20 controls each, beside
// plain reads and writes of the same bytes through read() and write().
// Every control type appears on every card (two of each of buttons,
// fields, scrollbars, graphics, EPS objects, colour palettes, magnifiers,
// players, images and groups), with a background group shared by all
// cards. A second, text-heavy stack (the Text cases) has 2,000 cards of
// 10 fields, each field four paragraphs of about 206 characters, the last
// of them in two style runs (a coloured opening, then plain text). The file is put together by the test-side stack-file builder,
// then loaded once: the stack it gives is what the save cases write, and
// the bytes they write are what the load cases read. The allocator keeps
// freed memory between rounds (see Setup): the figures are those of a
// process that has loaded before, not of the first load, whose page faults
// come on top.
#include "foundation/fnd_names.h"
#include "objects/obj_deletion.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_stack.h"
#include "objects/obj_stackfile.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_names.h"
#include "script/scr_errorlist.h"
#include "script/scr_variable.h"
#include "services/svc_file.h"
#include "services/svc_runtime.h"
#include "services/svc_stream.h"
#include "tests/support/stackfile_builder.h"
#include "text/txt_fonttable.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <malloc.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const int kCards = 1000;
const int kControlsPerCard = 20;
const int kTextCards = 2000;
const int kTextFieldsPerCard = 10;
const int kTextParagraphsPerField = 4;
const size_t kTextParagraphLength = 206;
const uint16_t kTextColouredLength = 20;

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

using Bytes = std::vector<uint8_t>;

kxtest::Record Common(uint32_t id, const std::string &name, uint32_t flags, int control)
{
    kxtest::Record r;
    r.id = id;
    r.name = name;
    r.flags = 0x800 | 0x1000000 | flags;  // visible, one card's
    r.left = int16_t(control % 5 * 120);
    r.top = int16_t(control / 5 * 40);
    r.width = 110;
    r.height = 32;
    r.script = "on mouseUp\n  put the long id of me into msg\nend mouseUp\n";
    r.flags |= 0x10;
    return r;
}

// The record of control number `control` of a card: the type goes round
// the ten control types.
Bytes ControlRecord(uint32_t id, uint32_t cardId, int control)
{
    const uint32_t format = 5500;
    std::string name = "control " + std::to_string(id);
    switch (control % 10) {
    case 0: {
        kxtest::Button b;
        b.r = Common(id, name, 0x200000, control);
        b.label = "Button " + std::to_string(id);
        b.hilites = {{cardId, 1}};
        return kxtest::ButtonRecord(b, format);
    }
    case 1: {
        kxtest::Field f;
        f.r = Common(id, name, 0, control);
        kxtest::CardText text;
        text.cardWord = cardId;
        for (int line = 0; line < 3; line++) {
            kxtest::Paragraph p;
            p.text = "Line " + std::to_string(line) + " of the field on card " + std::to_string(cardId);
            text.paragraphs.push_back(p);
        }
        f.contents = {text};
        return kxtest::FieldRecord(f, format);
    }
    case 2: {
        kxtest::Scrollbar bar;
        bar.r = Common(id, name, 0x4000 | 0x10000, control);
        bar.position = uint16_t(cardId % 8192);
        bar.startText = "0";
        bar.endText = "1000";
        return kxtest::ScrollbarRecord(bar, format);
    }
    case 3: {
        kxtest::Graphic g;
        g.r = Common(id, name, 6, control);  // a polygon
        for (int16_t i = 0; i < 12; i++)
            g.points.push_back({int16_t(i * 10), int16_t(i * i % 40)});
        return kxtest::GraphicRecord(g, format);
    }
    case 4: {
        kxtest::Eps e;
        e.r = Common(id, name, 0, control);
        e.postScript = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 50\n%%Pages: 1\n%%EndComments\n"
                       "%%Page: 1 1\nnewpath 0 0 moveto 100 50 lineto stroke\nshowpage\n";
        e.pageOffsets = {70};
        return kxtest::EpsRecord(e, format);
    }
    case 5:
        return kxtest::PaletteRecord(Common(id, name, 0, control), format);
    case 6:
        return kxtest::MagnifierRecord(Common(id, name, 0, control), format);
    case 7: {
        kxtest::Player p;
        p.r = Common(id, name, 0, control);
        p.fileName = "movies/clip" + std::to_string(id) + ".mov";
        p.callbacks = "100,tick\n200,tock";
        return kxtest::PlayerRecord(p, format);
    }
    case 8: {
        kxtest::Image i;
        i.r = Common(id, name, 0x60000, control);
        i.data = true;
        i.bytes = std::string(400, char(id % 251));
        return kxtest::ImageRecord(i, format);
    }
    default: {
        kxtest::Group g;
        g.r = Common(id, name, 0x6000, control);
        return kxtest::GroupRecord(g, format);
    }
    }
}

// A whole file: the stack, `cards` cards (ids 3 on) of `perCard` controls
// each made by `record` (id, card id, place on the card), the background
// and the controls, in the order the engine writes them.
Bytes MakeStackFile(int cards, int perCard, Bytes (*record)(uint32_t, uint32_t, int), const char *name)
{
    const uint32_t format = 5500;
    const uint32_t background = 2;
    uint32_t next = 3 + uint32_t(cards);
    std::vector<Bytes> controls;
    std::vector<Bytes> objects;
    for (int c = 0; c < cards; c++) {
        uint32_t cardId = uint32_t(3 + c);
        std::vector<uint32_t> refs = {background};
        for (int g = 0; g < perCard; g++) {
            refs.push_back(next);
            controls.push_back(record(next++, cardId, g));
        }
        kxtest::Record card;
        card.id = cardId;
        card.name = "card " + std::to_string(c + 1);
        card.flags = 0x800;
        card.width = 640;
        card.height = 480;
        objects.push_back(kxtest::CardRecord(card, refs, format));
    }
    kxtest::Group shared;
    shared.r.id = background;
    shared.r.name = "background";
    shared.r.flags = 0x800 | 0x6000;
    shared.r.width = 640;
    shared.r.height = 40;
    objects.push_back(kxtest::GroupRecord(shared, format));
    for (Bytes &control : controls)
        objects.push_back(std::move(control));
    kxtest::Record stack;
    stack.id = next;
    stack.name = name;
    stack.flags = 0x1200840;
    stack.width = 640;
    stack.height = 480;
    return kxtest::StackFile(format, kxtest::StackRecord(stack, kxtest::StackBody(), format), objects);
}

// The text of paragraph `paragraph` of field `field` on card `card`: its
// place, then a fixed sentence cut to kTextParagraphLength characters
// (bench/stackfile/stack_pickle.py makes the same texts).
std::string TextParagraph(int paragraph, uint32_t field, uint32_t card)
{
    static const std::string filler =
        "The quick brown fox jumps over the lazy dog while the field keeps every line of its text in order, "
        "and the reader turns the cards one after another to find the paragraph it was looking for; "
        "nothing here is more than plain words set down in a row, the way a long note reads.";
    std::string text = "Paragraph " + std::to_string(paragraph) + " of field " + std::to_string(field) +
                       " on card " + std::to_string(card) + ". ";
    text += filler.substr(0, kTextParagraphLength - text.size());
    return text;
}

Bytes TextFieldRecord(uint32_t id, uint32_t cardId, int field)
{
    kxtest::Field f;
    f.r = Common(id, "field " + std::to_string(id), 0, field);
    f.r.script.clear();
    f.r.flags &= ~0x10u;  // no script
    f.r.height = 120;
    kxtest::CardText text;
    text.cardWord = cardId;
    for (int p = 0; p < kTextParagraphsPerField; p++) {
        kxtest::Paragraph paragraph;
        paragraph.text = TextParagraph(p, id, cardId);
        if (p == kTextParagraphsPerField - 1) {
            kxtest::TextRun coloured;
            coloured.flags = 0x7000000 | 0x4000;  // the field's font, a text colour
            coloured.textColor = {0xFFFF, 0, 0, ""};
            coloured.start = 0;
            coloured.length = kTextColouredLength;
            kxtest::TextRun plain;
            plain.flags = 0x7000000;
            plain.start = kTextColouredLength;
            plain.length = uint16_t(paragraph.text.size() - kTextColouredLength);
            paragraph.runs = {coloured, plain};
        }
        text.paragraphs.push_back(paragraph);
    }
    f.contents = {text};
    return kxtest::FieldRecord(f, 5500);
}

// The engine once, for every fixture.
void InitializeEngine()
{
    static bool done = [] {
        // Freed memory stays with the process between rounds, as the plain
        // read's buffer does. Left to itself, whether the allocator hands a
        // round's 14 MB back to the kernel (so that the next round faults
        // every page in afresh) turns on which block happens to sit at the
        // top of the heap, and the load figures swing several-fold between
        // builds of the same code.
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
        if (!KXNameTableInitialize() || !KXNamesInitialize() || !KXErrorListsCreate() ||
            !KXResultVariablesCreate() || !KXDeletionPoolInitialize())
            std::abort();
        KXFontTableInitialize();
        KXServicesSetNoUserInterface(true);
        KXdispatcher = new KXDispatch;
        return true;
    }();
    (void)done;
}

// Loads the built file, saves it again (the bytes the load cases read)
// into a scratch folder, and where the environment names keepVariable,
// to that path too (the file for the whole-process comparison,
// bench/stackfile/).
void MakeFixture(Fixture &f, const Bytes &built, const char *keepVariable)
{
    InitializeEngine();
    KXStream *builtStream =
        KXStreamOpenMemory(KXStringRef(reinterpret_cast<const char *>(built.data()), uint32_t(built.size())));
    if (KXStackFileRead(builtStream, &f.stack) != 0)
        std::abort();
    KXStreamClose(&builtStream);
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
    const char *keep = getenv(keepVariable);
    if (keep != nullptr && KXdispatcher->SaveStack(f.stack, keep) != 0)
        std::abort();
}

Fixture &Setup()
{
    static Fixture fixture;
    static bool made = (MakeFixture(fixture, MakeStackFile(kCards, kControlsPerCard, ControlRecord, "Bench"),
                                    "KXBENCH_STACK_FILE"),
                        true);
    (void)made;
    return fixture;
}

Fixture &SetupText()
{
    static Fixture fixture;
    static bool made = (MakeFixture(fixture, MakeStackFile(kTextCards, kTextFieldsPerCard, TextFieldRecord, "Text"),
                                    "KXBENCH_TEXT_STACK_FILE"),
                        true);
    (void)made;
    return fixture;
}

// Loads the fixture's file from its bytes in memory, once an iteration.
void LoadBytes(benchmark::State &state, const Fixture &f)
{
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

void LoadFromMemory(benchmark::State &state)
{
    LoadBytes(state, Setup());
}
BENCHMARK(LoadFromMemory)->Unit(benchmark::kMillisecond);

void TextLoadFromMemory(benchmark::State &state)
{
    LoadBytes(state, SetupText());
}
BENCHMARK(TextLoadFromMemory)->Unit(benchmark::kMillisecond);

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

void TextSave(benchmark::State &state)
{
    Fixture &f = SetupText();
    for (auto _ : state)
        if (KXdispatcher->SaveStack(f.stack, f.path.c_str()) != 0)
            state.SkipWithError("save failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.bytes.size()));
}
BENCHMARK(TextSave)->Unit(benchmark::kMillisecond);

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
