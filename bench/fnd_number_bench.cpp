// Number formatting and text-to-number, each beside the C library call it
// stands in for (snprintf "%.*f" and strtod), on the same inputs.
#include "foundation/fnd_number.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// A mix of what scripts compute: whole numbers, money-like values and
// arbitrary fractions over several magnitudes.
const std::vector<double> &Values()
{
    static std::vector<double> values = [] {
        std::vector<double> v;
        // The fixed seed gives the same values on every run with the same standard library, so
        // results can be compared.
        std::mt19937_64 random(7);
        std::uniform_real_distribution<double> unit(-1, 1);
        std::uniform_int_distribution<int> whole(-100000, 100000);
        // The count is a power of two so that the loops below can wrap their index with "& 1023"
        // instead of a division.
        for (int i = 0; i < 1024; i++) {
            // The four sorts take turns, 256 of each, so neighbouring iterations meet different
            // magnitudes.
            switch (i % 4) {
            case 0:
                v.push_back(whole(random));
                break;
            case 1:
                v.push_back(whole(random) / 100.0);
                break;
            case 2:
                v.push_back(unit(random));
                break;
            default:
                v.push_back(unit(random) * 1e9);
                break;
            }
        }
        return v;
    }();
    return values;
}

const std::vector<std::string> &Texts()
{
    static std::vector<std::string> texts = [] {
        std::vector<std::string> t;
        // The largest magnitude is about 1e9, so sign, digits, point and six decimals fit easily.
        char buffer[64];
        for (double x : Values()) {
            std::snprintf(buffer, sizeof buffer, "%.*f", 6, x);
            // Trimmed as scripts see numbers.
            std::string s = buffer;
            // Six decimals are always printed, so the point stops this loop before it can reach
            // zeros of the whole part: "1500.000000" becomes "1500." and then "1500".
            while (s.back() == '0')
                s.pop_back();
            if (s.back() == '.')
                s.pop_back();
            t.push_back(s);
        }
        return t;
    }();
    return texts;
}

// The buffer starts as null with no capacity and both are passed by address, so the formatter can
// provide the storage. It is kept across iterations, so later calls can reuse it, and is freed
// with delete[] once timing ends.
void FormatEngine(benchmark::State &state)
{
    const std::vector<double> &values = Values();
    char *buffer = nullptr;
    uint32_t capacity = 0;
    size_t i = 0;
    for (auto _ : state) {
        uint32_t n = KXNumberFormat(&buffer, &capacity, values[i++ & 1023], 8, 6, 0);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(buffer);
    }
    delete[] buffer;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(FormatEngine);

void FormatReferenceSnprintf(benchmark::State &state)
{
    const std::vector<double> &values = Values();
    char buffer[384];
    size_t i = 0;
    for (auto _ : state) {
        int n = std::snprintf(buffer, sizeof buffer, "%.*f", 6, values[i++ & 1023]);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(buffer);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(FormatReferenceSnprintf);

// The text is passed with its length, while the strtod run below relies on the terminating zero.
// Both walk the same strings in the same order.
void TextToNumberEngine(benchmark::State &state)
{
    const std::vector<std::string> &texts = Texts();
    size_t i = 0;
    for (auto _ : state) {
        const std::string &s = texts[i++ & 1023];
        // Reset on each pass, so a result from the previous text cannot carry over.
        double value = 0;
        bool number = KXTextToDouble(KXStringRef(s.data(), uint32_t(s.size())), false, &value);
        benchmark::DoNotOptimize(number);
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(TextToNumberEngine);

void TextToNumberReferenceStrtod(benchmark::State &state)
{
    const std::vector<std::string> &texts = Texts();
    size_t i = 0;
    for (auto _ : state) {
        const std::string &s = texts[i++ & 1023];
        char *end = nullptr;
        double value = std::strtod(s.c_str(), &end);
        benchmark::DoNotOptimize(value);
        benchmark::DoNotOptimize(end);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(TextToNumberReferenceStrtod);

} // namespace

BENCHMARK_MAIN();
