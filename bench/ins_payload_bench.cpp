// Extraction of a payload archive to files: a generated archive of about
// 200 MB in 24 entries (compressible text and random bytes, deflated) is
// extracted by a script running `_internal payload extract ... to ...` with
// every CRC-32 checked, against Python's zipfile (extractall, which checks
// CRCs too) and Info-ZIP's unzip in the same run. Then the peak memory of a
// fresh engine process extracting one entry of 200 MB to a file. Read the
// ratios, not the times.
//
//   ins_payload_bench [PYTHON]     (default /root/.pyenv/versions/3.11.7/bin/python3)
#include "foundation/fnd_memory.h"
#include "foundation/fnd_names.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_startup.h"
#include "script/scr_errorlist.h"
#include "script/scr_node.h"

#include "tests/support/zip_builder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

const int kEntries = 24;
const size_t kEntrySize = 200u << 20;

std::string Text(size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    static const char *const words[] = {"payload", "installer", "archive", "entry", "block", "deflate",
                                        "engine", "stack", "card", "field", "script", "message"};
    std::string s;
    s.reserve(n + 64);
    while (s.size() < n) {
        s += words[random() % 12];
        s += (random() % 9 == 0) ? '\n' : ' ';
    }
    s.resize(n);
    return s;
}

std::string Noise(size_t n, unsigned seed)
{
    std::mt19937_64 random(seed);
    std::string s(n, '\0');
    for (size_t i = 0; i + 8 <= n; i += 8) {
        uint64_t v = random();
        std::memcpy(&s[i], &v, 8);
    }
    return s;
}

void WriteFile(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs a shell command; its wall time in seconds, or -1 when it failed.
double TimeCommand(const std::string &command)
{
    auto start = std::chrono::steady_clock::now();
    int status = std::system(command.c_str());
    double elapsed = Seconds(start);
    return status == 0 ? elapsed : -1;
}

// The engine's runtime with a stack whose script extracts entries.
class Engine {
public:
    Engine(char *argv0)
    {
        KXMemoryInstallExhaustionHandler();
        char noui[] = "-u";
        char *arguments[] = {argv0, noui, nullptr};
        ok = KXRuntimeInitialize(2, arguments, environ);
        char base;
        KXstackbase = &base;
        stack = new KXStack;
        stack->owner = KXdispatcher;
        KXdispatcher->AddMainStack(stack);
        KXdefaultstack = KXstaticdefaultstack = stack;
        stack->SetName("bench");
    }
    ~Engine() { KXRuntimeClose(); }

    // Runs the handler "run" of the script; false on any error.
    bool Run(const std::string &script)
    {
        KXCStringFree(stack->script);
        stack->script = nullptr;
        if (!KXCStringClone(script.c_str(), &stack->script) || !stack->ParseScript(false, true))
            return false;
        KXName *run;
        KXNameCreate("run", &run);
        KXexecutionerrors->Clear();
        int status = stack->SendMessage(run, nullptr, true, true, false);
        KXNameRelease(run);
        return status == KXstatusdone;
    }

    bool ok;
    KXStack *stack;
};

std::string ExtractScript(const std::string &zip, const std::string &folder, const std::vector<std::string> &names)
{
    std::string script = "on run\n  _internal payload open \"" + zip + "\"\n";
    for (const std::string &name : names)
        script += "  _internal payload extract \"" + name + "\" to \"" + folder + "/" + name + "\"\n";
    script += "  _internal payload close\nend run\n";
    return script;
}

// The child's part: extract one entry to a file in a fresh process and
// print the peak resident size in kB.
int PeakChild(char *argv0, const char *zip, const char *name, const char *out)
{
    Engine engine(argv0);
    if (!engine.ok || !engine.Run(ExtractScript(zip, out, {name})))
        return 1;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0 || line.rfind("RssAnon:", 0) == 0 || line.rfind("RssFile:", 0) == 0)
            std::printf("%s\n", line.c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--peak") == 0)
        return PeakChild(argv[0], argv[2], argv[3], argv[4]);
    std::string python = argc > 1 ? argv[1] : "/root/.pyenv/versions/3.11.7/bin/python3";
    char folderPattern[] = "/tmp/kxpayloadbenchXXXXXX";
    std::string folder = mkdtemp(folderPattern);
    std::string zip = folder + "/payload.zip";

    // 24 entries of about 8.3 MB: two of three text, one of three noise.
    std::vector<kxtest::ZipEntry> entries;
    std::vector<std::string> names;
    size_t total = 0;
    for (int i = 0; i < kEntries; i++) {
        size_t size = (kEntrySize / kEntries) + size_t(i) * 4096;
        std::string name = "entry" + std::to_string(i) + (i % 3 == 2 ? ".bin" : ".txt");
        entries.push_back({name, i % 3 == 2 ? Noise(size, unsigned(i)) : Text(size, unsigned(i))});
        names.push_back(name);
        total += size;
    }
    WriteFile(zip, kxtest::ZipBuild(entries));
    entries.clear();
    std::printf("payload: %d entries, %.1f MB uncompressed\n", kEntries, double(total) / 1e6);

    double best[3] = {1e9, 1e9, 1e9};
    {
        Engine engine(argv[0]);
        if (!engine.ok) {
            std::fprintf(stderr, "the runtime did not start\n");
            return 1;
        }
        for (int round = 0; round < 3; round++) {
            std::string out[3] = {folder + "/engine", folder + "/zipfile", folder + "/unzip"};
            for (const std::string &o : out)
                std::system(("rm -rf '" + o + "' && mkdir '" + o + "'").c_str());
            auto start = std::chrono::steady_clock::now();
            if (!engine.Run(ExtractScript(zip, out[0], names))) {
                std::fprintf(stderr, "the engine's extraction failed\n");
                return 1;
            }
            best[0] = std::min(best[0], Seconds(start));
            double t = TimeCommand(python + " -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' '" +
                                   zip + "' '" + out[1] + "'");
            best[1] = std::min(best[1], t < 0 ? 1e9 : t);
            t = TimeCommand("unzip -q -o -d '" + out[2] + "' '" + zip + "'");
            best[2] = std::min(best[2], t < 0 ? 1e9 : t);
        }
        // The three extractions agree, file for file.
        for (const std::string &name : names) {
            std::string a = folder + "/engine/" + name, b = folder + "/zipfile/" + name, c = folder + "/unzip/" + name;
            if (std::system(("cmp -s '" + a + "' '" + b + "' && cmp -s '" + a + "' '" + c + "'").c_str()) != 0)
                std::fprintf(stderr, "%s: the extracted files differ\n", name.c_str());
        }
    }
    std::printf("best of 3: engine %.3f s (%.0f MB/s), zipfile %.3f s, unzip %.3f s\n", best[0],
                double(total) / 1e6 / best[0], best[1], best[2]);
    std::printf("ratios: engine/zipfile %.2f (goal <= 1.1), engine/unzip %.2f (goal <= 0.7)\n", best[0] / best[1],
                best[0] / best[2]);

    // Peak memory extracting one 200 MB entry (mixed text and noise).
    std::string big = folder + "/big.zip";
    WriteFile(big, kxtest::ZipBuild({{"big.dat", Text(kEntrySize / 2, 99) + Noise(kEntrySize / 2, 98)}}));
    std::system(("rm -rf '" + folder + "/engine' '" + folder + "/zipfile' '" + folder + "/unzip' && mkdir '" +
                 folder + "/peak'")
                    .c_str());
    std::fflush(stdout);
    std::string command = std::string("'") + argv[0] + "' --peak '" + big + "' big.dat '" + folder + "/peak'";
    std::printf("peak memory extracting a 200 MB entry to a file (goal under 64 MB):\n");
    std::fflush(stdout);
    int status = std::system(command.c_str());
    std::system(("rm -rf '" + folder + "'").c_str());
    return status == 0 ? 0 : 1;
}
