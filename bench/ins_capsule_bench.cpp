// The capsule reader over a 1 MB capsule (sections of stack-like data,
// compressing about 4:1), against the same raw deflate stream inflated
// with zlib alone into a 4 KiB buffer, and zlib plus an MD5 of the output.
#include "foundation/fnd_md5.h"
#include "foundation/fnd_stream.h"
#include "installer/ins_capsule.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <string>

namespace {

// Builds one compressed capsule in memory and times reading it through the engine's reader and
// through a bare zlib loop, with or without a digest. Compressed makes the input on first use and
// all the runs share it, so its cost falls in the set-up before the first timed loop. The engine's
// reader hands each section to Drain, which has to consume the section's whole length from the
// stream.
void Big32(std::string *out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out->push_back(char(v >> shift));
}

// Sections of text in which words repeat, about 1 MB in all.
const std::string &Compressed()
{
    static std::string compressed;
    // A filled string marks the work as done; later calls return the same bytes.
    if (!compressed.empty())
        return compressed;
    std::mt19937 random(7);
    const char *words[] = {"put", "into", "tResult", "pValue", "end", "on", "handler", "return", "&", "*"};
    std::string capsule;
    for (int s = 0; s < 4; s++) {
        std::string data;
        while (data.size() < 250000)
            data += std::string(words[random() % 10]) + std::to_string(random() % 100000) + " ";
        // The header word holds the section type in its top byte and the length in the lower 24
        // bits, so a section must stay under 16 MB. Type 3 with 250,000 bytes gives 0x0303D090.
        Big32(&capsule, uint32_t((s == 0 ? 3 : 6) << 24) | uint32_t(data.size()));
        capsule += data;
        // Pads the data to a multiple of four: 250,003 bytes get one zero, and the outer remainder
        // turns a pad of four into none. The header holds the unpadded length.
        capsule.append((4 - data.size() % 4) % 4, '\0');
    }
    z_stream z = {};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // Room for the worst case, so the single deflate call with Z_FINISH can complete; the string
    // is cut to the real size afterwards.
    compressed.assign(deflateBound(&z, uLong(capsule.size())), '\0');
    z.next_in = reinterpret_cast<Bytef *>(&capsule[0]);
    z.avail_in = uInt(capsule.size());
    z.next_out = reinterpret_cast<Bytef *>(&compressed[0]);
    z.avail_out = uInt(compressed.size());
    deflate(&z, Z_FINISH);
    compressed.resize(z.total_out);
    deflateEnd(&z);
    // Adds four zero bytes and then fills up to a multiple of four, so 250,001 becomes 250,008.
    // The plain zlib loop stops at the end of the stream and does not read them.
    compressed.append(4 + (4 - compressed.size() % 4) % 4, '\0');
    return compressed;
}

// Reads each section's data in 16 KiB pieces, as the stack reader does.
bool Drain(void *, const uint8_t *, uint32_t, uint32_t length, KXStream *stream)
{
    // The buffer is overwritten by each piece, as only the reading matters here. A section of
    // length zero succeeds without a read, and a failed read ends with false.
    static char piece[16384];
    while (length > 0) {
        uint32_t n = length < sizeof piece ? length : uint32_t(sizeof piece);
        if (KXStreamReadExact(piece, n, stream) != 0)
            return false;
        length -= n;
    }
    return true;
}

void CapsuleReader(benchmark::State &state)
{
    const std::string &input = Compressed();
    for (auto _ : state) {
        KXCapsuleReader *reader;
        KXCapsuleReaderCreate(Drain, nullptr, &reader);
        KXCapsuleReaderAddMemory(reader, input.data(), uint32_t(input.size()), true);
        if (!KXCapsuleReaderRun(reader))
            state.SkipWithError("the capsule did not read");
        KXCapsuleReaderDestroy(reader);
    }
    // A nominal million bytes of output per iteration, slightly under the real size. ZlibInflate
    // uses the same figure, so the rates stay comparable.
    state.SetBytesProcessed(int64_t(state.iterations()) * 1000000);
}

void ZlibInflate(benchmark::State &state, bool digest)
{
    const std::string &input = Compressed();
    for (auto _ : state) {
        z_stream z = {};
        inflateInit2(&z, -15);
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.data()));
        z.avail_in = uInt(input.size());
        KXMD5Context md5;
        KXMD5Init(&md5);
        unsigned char out[4096];
        int answer;
        // Each pass refills the same 4 KiB buffer, and only the bytes really produced are hashed,
        // which matters for the last, partly filled one. The loop ends at the end of the stream
        // and also on an error, as both differ from Z_OK.
        do {
            z.next_out = out;
            z.avail_out = sizeof out;
            answer = inflate(&z, Z_NO_FLUSH);
            if (digest)
                KXMD5Update(&md5, out, sizeof out - z.avail_out);
        } while (answer == Z_OK);
        inflateEnd(&z);
        benchmark::DoNotOptimize(md5);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 1000000);
}

}  // namespace

BENCHMARK(CapsuleReader)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ZlibInflate, alone, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ZlibInflate, with_md5, true)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
