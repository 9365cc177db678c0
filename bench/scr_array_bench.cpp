// Keyed arrays against std::unordered_map<std::string, ...>: inserting and
// looking up 1,000,000 keys, and text-number conversion of stored values.
#include "script/scr_hasharray.h"
#include "script/scr_variablevalue.h"
#include "script/scr_workvalue.h"

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace {

const int kKeys = 1000000;

// Decimal keys (the common script case) or word-like keys.
const std::vector<std::string> &Keys(bool numeric)
{
    // Each list is filled the first time its kind is asked for and then reused, so the benchmarks
    // share the strings and building them falls outside their timed loops.
    static std::vector<std::string> decimal, words;
    std::vector<std::string> &keys = numeric ? decimal : words;
    if (keys.empty()) {
        keys.reserve(kKeys);
        for (int i = 1; i <= kKeys; i++)
            keys.push_back(numeric ? std::to_string(i) : "name_" + std::to_string(i * 7919) + "_x");
    }
    return keys;
}

// The table is set up, filled and destroyed in each pass, so growth and teardown count in the
// time, as they do for the map below.
void BM_HashArrayInsert(benchmark::State &state)
{
    const std::vector<std::string> &keys = Keys(state.range(0) != 0);
    for (auto _ : state) {
        KXHashArray a;
        a.Init(KXHashArray::kDefaultBuckets);
        for (const std::string &k : keys) {
            // The last argument lets the lookup add a missing key. Null then means that there was
            // no memory for it.
            KXArrayElement *e = a.LookupElement(KXStringRef(k.data(), uint32_t(k.size())), false, true);
            if (e == nullptr) {
                state.SkipWithError("out of memory");
                // This leaves only the key loop. Destroy still runs for the partly filled table,
                // and the reported error ends the outer loop.
                break;
            }
            e->value.AssignNumber(1);
        }
        benchmark::DoNotOptimize(a.count);
        a.Destroy();
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_UnorderedMapInsert(benchmark::State &state)
{
    // The map is a local of the loop body, so its destructor is timed too, matching the explicit
    // Destroy of the keyed array.
    const std::vector<std::string> &keys = Keys(state.range(0) != 0);
    for (auto _ : state) {
        std::unordered_map<std::string, double> m;
        for (const std::string &k : keys)
            m[k] = 1;
        benchmark::DoNotOptimize(m.size());
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_HashArrayLookup(benchmark::State &state)
{
    const std::vector<std::string> &keys = Keys(state.range(0) != 0);
    // The array is filled once before timing starts. An early return has to call Destroy itself,
    // as the normal path does at the end.
    KXHashArray a;
    a.Init(KXHashArray::kDefaultBuckets);
    for (const std::string &k : keys) {
        KXArrayElement *e = a.LookupElement(KXStringRef(k.data(), uint32_t(k.size())), false, true);
        if (e == nullptr) {
            state.SkipWithError("out of memory");
            a.Destroy();
            return;
        }
        e->value.AssignNumber(1);
    }
    for (auto _ : state) {
        double sum = 0;
        // This lookup may not add keys. Its result is used without a null check because the loop
        // above stored each of these keys.
        for (const std::string &k : keys)
            sum += a.LookupElement(KXStringRef(k.data(), uint32_t(k.size())), false, false)->value.GetStoredNumber();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
    a.Destroy();
}

void BM_UnorderedMapLookup(benchmark::State &state)
{
    const std::vector<std::string> &keys = Keys(state.range(0) != 0);
    // Filled outside the timed loop for the same reason as the array, which also lets find() be
    // dereferenced directly.
    std::unordered_map<std::string, double> m;
    for (const std::string &k : keys)
        m[k] = 1;
    for (auto _ : state) {
        // Summing the values makes each lookup's result matter, so the compiler can't drop the
        // lookups.
        double sum = 0;
        for (const std::string &k : keys)
            sum += m.find(k)->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

// A value that holds a number is never parsed again; one that holds text
// is parsed once per working value.
void BM_NumberAlreadyHeld(benchmark::State &state)
{
    KXWorkValue w;
    w.SetStaticString(KXStringRef("12345.678", 9));
    // The text is converted once here, before timing, so the loop measures only the check that a
    // number is already there.
    w.EnsureNumber();
    for (auto _ : state) {
        benchmark::DoNotOptimize(w.EnsureNumber());
        benchmark::DoNotOptimize(w.number);
    }
}

void BM_TextParsedEachTime(benchmark::State &state)
{
    KXWorkValue w;
    for (auto _ : state) {
        // Setting the text again discards the number from the previous pass and forces a new
        // parse. The time therefore includes the cost of setting the string.
        w.SetStaticString(KXStringRef("12345.678", 9));
        benchmark::DoNotOptimize(w.EnsureNumber());
    }
}

void BM_StrtodReference(benchmark::State &state)
{
    // The same text goes through the C library, as a yardstick for the parse above.
    const char *text = "12345.678";
    for (auto _ : state) {
        char *end;
        benchmark::DoNotOptimize(strtod(text, &end));
    }
}

}  // namespace

// Argument 1: decimal keys "1".."1000000"; 0: word-like keys.
BENCHMARK(BM_HashArrayInsert)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedMapInsert)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashArrayLookup)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedMapLookup)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NumberAlreadyHeld);
BENCHMARK(BM_TextParsedEachTime);
BENCHMARK(BM_StrtodReference);

BENCHMARK_MAIN();
