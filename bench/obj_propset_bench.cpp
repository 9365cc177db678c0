// Stack files saved to and loaded from a file, for three shapes of custom
// properties: millions of small ones (8-byte keys, 12-byte values), a few
// large ones (64 KB values) and small ones each holding a nested array. The
// references, in the same run, are the same number of bytes written with
// one fwrite and read with one fread, and for the small properties the
// file's records read into a std::unordered_map: compare bytes per second.
#include "foundation/fnd_names.h"
#include "objects/obj_deletion.h"
#include "objects/obj_record.h"
#include "objects/obj_stack.h"
#include "objects/obj_stackfile.h"
#include "script/scr_errorlist.h"
#include "script/scr_variablevalue.h"
#include "script/scr_workvalue.h"
#include "services/svc_file.h"
#include "services/svc_stream.h"
#include "text/txt_fonttable.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <unistd.h>
#include <vector>

namespace {

enum Shape { kSmall, kLarge, kNested };

struct Fixture {
    KXStack *stack = nullptr;
    std::string path;
    uint64_t size = 0;
};

std::string Scratch(const char *name)
{
    const char *tmp = std::getenv("TMPDIR");
    return std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/kxbench-" + std::to_string(getpid()) +
           "-" + name + ".kx";
}

void Initialize()
{
    static bool done = false;
    if (done)
        return;
    done = KXNameTableInitialize() && KXErrorListsCreate() && KXDeletionPoolInitialize();
    KXFontTableInitialize();
    KXstackfileversion = 5500;
}

std::string Padded(uint64_t n, size_t width)
{
    std::string digits = std::to_string(n);
    return std::string(width > digits.size() ? width - digits.size() : 0, '0') + digits;
}

KXStack *MakeStack(Shape shape)
{
    KXStack *stack = new KXStack;
    stack->SetName("Bench");
    KXVariableValue *set;
    if (!stack->EnsureCustomPropertySet(KXNameEmpty(), false, &set))
        std::abort();
    KXWorkValue context(stack, nullptr, nullptr);
    uint32_t count = shape == kSmall ? 2000000 : shape == kLarge ? 1000 : 200000;
    std::string large(65536, 'x');
    for (uint32_t i = 0; i < count; i++) {
        std::string key = "k" + Padded(i, 7);
        KXVariableValue *value = set->EnsureElement(context, KXStringRef(key.data(), uint32_t(key.size())));
        if (value != nullptr && shape == kNested)
            value = value->EnsureElement(context, KXStringRef("a", 1));
        if (value == nullptr)
            std::abort();
        std::string text = shape == kLarge ? large : "value-" + Padded(i, 6);
        value->AssignText(KXStringRef(text.data(), uint32_t(text.size())));
    }
    return stack;
}

int Save(KXStack *stack, const std::string &path)
{
    KXStream *stream = KXFileOpen(path.c_str(), "wb", false, 0, 0);
    if (stream == nullptr)
        return 2;
    int status = KXStackFileWrite(stream, stack);
    int closed = KXStreamClose(&stream);
    return status != 0 ? status : closed;
}

Fixture &Get(Shape shape)
{
    static Fixture fixtures[3];
    Fixture &f = fixtures[shape];
    if (f.stack == nullptr) {
        Initialize();
        const char *names[] = {"small", "large", "nested"};
        f.stack = MakeStack(shape);
        f.path = Scratch(names[shape]);
        if (Save(f.stack, f.path) != 0)
            std::abort();
        FILE *file = std::fopen(f.path.c_str(), "rb");
        std::fseek(file, 0, SEEK_END);
        f.size = uint64_t(std::ftell(file));
        std::fclose(file);
    }
    return f;
}

void BM_StackFileSave(benchmark::State &state)
{
    Fixture &f = Get(Shape(state.range(0)));
    for (auto _ : state) {
        if (Save(f.stack, f.path) != 0)
            state.SkipWithError("save failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations() * f.size));
}

void BM_StackFileLoad(benchmark::State &state)
{
    Fixture &f = Get(Shape(state.range(0)));
    for (auto _ : state) {
        KXStream *stream = KXFileOpen(f.path.c_str(), "rb", true, 0, 0);
        KXStack *read = nullptr;
        if (stream == nullptr || KXStackFileRead(stream, &read) != 0)
            state.SkipWithError("load failed");
        KXStreamClose(&stream);
        delete read;
        KXFontTableClear();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * f.size));
}

// The reference: the file's bytes in one write and one read.
void BM_ReferenceWrite(benchmark::State &state)
{
    Fixture &f = Get(Shape(state.range(0)));
    std::vector<char> bytes(f.size, 'x');
    std::string path = f.path + ".ref";
    for (auto _ : state) {
        FILE *file = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(int64_t(state.iterations() * f.size));
}

void BM_ReferenceRead(benchmark::State &state)
{
    Fixture &f = Get(Shape(state.range(0)));
    std::vector<char> bytes(f.size);
    for (auto _ : state) {
        FILE *file = std::fopen(f.path.c_str(), "rb");
        benchmark::DoNotOptimize(std::fread(bytes.data(), 1, bytes.size(), file));
        std::fclose(file);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * f.size));
}

// The like-for-like reference for loading the small properties: the
// stored records of the file read into a std::unordered_map of strings.
void BM_ReferenceParse(benchmark::State &state)
{
    Fixture &f = Get(kSmall);
    std::vector<char> bytes(f.size);
    for (auto _ : state) {
        FILE *file = std::fopen(f.path.c_str(), "rb");
        size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
        // The records follow the one count word that ends in the record
        // size's mark; find the first key of length 8 with its NUL.
        size_t at = 0;
        while (at + 10 < got && !(bytes[at] == 9 && bytes[at + 1] == 'k' && bytes[at + 9] == 0))
            at++;
        std::unordered_map<std::string, std::string> map;
        map.reserve(2000000);
        while (at + 12 <= got && bytes[at] == 9 && bytes[at + 9] == 0) {
            std::string key(&bytes[at + 1], 8);
            size_t length = size_t(uint8_t(bytes[at + 10])) << 8 | uint8_t(bytes[at + 11]);
            if (at + 12 + length > got)
                break;
            map.emplace(std::move(key), std::string(&bytes[at + 12], length));
            at += 12 + length;
        }
        if (map.size() != 2000000)
            state.SkipWithError("reference parse lost records");
    }
    state.SetBytesProcessed(int64_t(state.iterations() * f.size));
}

}  // namespace

// Every case first runs for a second unmeasured: what is measured is the
// steady state of repeated loads and saves, not the first touch of fresh
// memory pages, whose cost varies with the machine (on a virtual machine
// it can be tens of microseconds a page).
const double kWarmUp = 1.0;
BENCHMARK(BM_ReferenceParse)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(kWarmUp);
// 0: 2,000,000 small properties; 1: 1,000 of 64 KB; 2: 200,000 nested.
BENCHMARK(BM_StackFileSave)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(kWarmUp);
BENCHMARK(BM_ReferenceWrite)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(kWarmUp);
BENCHMARK(BM_StackFileLoad)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(kWarmUp);
BENCHMARK(BM_ReferenceRead)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime()->MinWarmUpTime(kWarmUp);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    for (const char *name : {"small", "large", "nested"})
        std::remove(Scratch(name).c_str());
    return 0;
}
