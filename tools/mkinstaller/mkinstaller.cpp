// Builds an installer: a copy of the engine carrying a project (its main
// stack, auxiliary stacks and start-up script in the ".project" section)
// and, optionally, the files it lays down (a zip archive in the ".payload"
// section).
//
//   mkinstaller --engine PATH --main-stack FILE [--aux-stack FILE]...
//               [--startup-script FILE] [--payload DIR|ZIP] [--split]
//               --output PATH
//
// Stacks may be stack files or script-only stacks; a script-only stack is
// written in the stack-file form by the engine's own writer. With --split
// the capsule's middle goes to PATH.dat beside the installer. The sections
// are added with objcopy.
#include "foundation/fnd_memory.h"
#include "objects/obj_stack.h"
#include "objects/obj_stackfile.h"
#include "objects/runtime/rt_startup.h"
#include "services/svc_stream.h"
#include "tools/mkinstaller/mki_capsule.h"
#include "tools/mkinstaller/mki_zip.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char **environ;

namespace {

// Capsule section types.
const uint32_t kPrologue = 1, kMainStack = 3, kAuxStack = 6, kScript = 8, kEnd = 0;

struct Options {
    std::string engine, mainStack, startupScript, payload, output;
    std::vector<std::string> auxStacks;
    bool split = false;
};

const char kUsage[] =
    "usage: mkinstaller --engine PATH --main-stack FILE [--aux-stack FILE]...\n"
    "                   [--startup-script FILE] [--payload DIR|ZIP] [--split] --output PATH\n";

bool Fail(const std::string &message)
{
    std::fprintf(stderr, "mkinstaller: %s\n", message.c_str());
    return false;
}

bool OptionsRead(int argc, char **argv, Options *options)
{
    for (int i = 1; i < argc; i++) {
        std::string option = argv[i];
        if (option == "--split") {
            options->split = true;
            continue;
        }
        if (i + 1 >= argc)
            return false;
        std::string value = argv[++i];
        if (option == "--engine")
            options->engine = value;
        else if (option == "--main-stack")
            options->mainStack = value;
        else if (option == "--aux-stack")
            options->auxStacks.push_back(value);
        else if (option == "--startup-script")
            options->startupScript = value;
        else if (option == "--payload")
            options->payload = value;
        else if (option == "--output")
            options->output = value;
        else
            return false;
    }
    return !options->engine.empty() && !options->mainStack.empty() && !options->output.empty();
}

bool FileRead(const std::string &path, std::string *bytes)
{
    FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    bytes->clear();
    char piece[65536];
    size_t got;
    while ((got = std::fread(piece, 1, sizeof piece, file)) > 0)
        bytes->append(piece, got);
    bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

bool FileWrite(const std::string &path, const std::string &bytes)
{
    FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

// A stack in the stack-file form: a stack file is checked with the engine's
// reader and kept as it is; a script-only stack is read and written again.
bool StackBytes(const std::string &path, std::string *bytes)
{
    std::string text;
    if (!FileRead(path, &text))
        return Fail("cannot read " + path);
    if (text.size() > 0x7FFFFFFF)
        return Fail("too large: " + path);
    KXStream *stream = KXStreamOpenMemory(KXStringRef(text.data(), uint32_t(text.size())));
    KXStack *stack = nullptr;
    int status = stream != nullptr ? KXStackFileRead(stream, &stack) : KX_STREAM_ERROR;
    KXStreamClose(&stream);
    if (status == KX_STREAM_DONE && stack != nullptr) {
        delete stack;
        *bytes = text;
        return true;
    }
    delete stack;
    stack = nullptr;
    if (KXStackFileReadScriptOnly(text.data(), uint32_t(text.size()), &stack) != KX_STREAM_DONE || stack == nullptr)
        return Fail("not a stack file or script-only stack: " + path);
    KXStream *writer = KXStreamCreateMemoryWriter();
    status = writer != nullptr ? KXStackFileWrite(writer, stack) : KX_STREAM_ERROR;
    delete stack;
    char *data = nullptr;
    uint32_t length = 0;
    if (writer != nullptr && KXStreamCloseTakeData(&writer, &data, &length) != KX_STREAM_DONE)
        status = KX_STREAM_ERROR;
    if (status == KX_STREAM_DONE)
        bytes->assign(data != nullptr ? data : "", length);
    KXMemoryDeallocate(data);
    return status == KX_STREAM_DONE || Fail("cannot write " + path + " as a stack file");
}

bool CapsuleBuild(const Options &options, std::string *capsule)
{
    KXCapsuleWriter writer;
    writer.AddSection(kPrologue, std::string(1, '\0'));
    std::string bytes;
    if (!StackBytes(options.mainStack, &bytes))
        return false;
    writer.AddSection(kMainStack, bytes);
    for (const std::string &path : options.auxStacks) {
        if (!StackBytes(path, &bytes))
            return false;
        writer.AddSection(kAuxStack, bytes);
    }
    if (!options.startupScript.empty()) {
        if (!FileRead(options.startupScript, &bytes))
            return Fail("cannot read " + options.startupScript);
        if (bytes.find('\0') != std::string::npos)
            return Fail("the start-up script holds a NUL byte: " + options.startupScript);
        writer.AddSection(kScript, bytes + '\0');
    }
    writer.AddChecksum();
    writer.AddSection(kEnd, std::string());
    *capsule = writer.GetBytes();
    return true;
}

bool IsFolder(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The ".payload" section: a little-endian length word counting itself,
// then the zip archive (built from a folder, or a zip file taken whole).
bool PayloadWrite(const std::string &payload, const std::string &path)
{
    FILE *out = std::fopen(path.c_str(), "w+b");
    if (out == nullptr)
        return Fail("cannot write " + path);
    std::string error;
    bool ok = std::fwrite("\0\0\0\0", 1, 4, out) == 4;
    if (ok && IsFolder(payload)) {
        ok = KXZipWriteFolder(payload, out, &error);
    } else if (ok) {
        // A zip file is taken as it is once the installer's reader accepts
        // it and every entry name is safe to lay down.
        std::string zip;
        if (!FileRead(payload, &zip)) {
            ok = false;
            error = "cannot read " + payload;
        } else if (!KXZipCheckArchive(zip, &error)) {
            ok = false;
        } else if (std::fwrite(zip.data(), 1, zip.size(), out) != zip.size()) {
            ok = false;
            error = "cannot write " + path;
        }
    }
    long size = ok ? std::ftell(out) : -1;
    if (ok && (size < 0 || uint64_t(size) > 0x7FFFFFFF)) {
        ok = false;
        error = "the payload passes 2 GiB";
    }
    if (ok) {
        uint32_t word = uint32_t(size);
        unsigned char bytes[4] = {uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24)};
        ok = std::fseek(out, 0, SEEK_SET) == 0 && std::fwrite(bytes, 1, 4, out) == 4;
        if (!ok)
            error = "cannot write " + path;
    }
    if (std::fclose(out) != 0 && ok) {
        ok = false;
        error = "cannot write " + path;
    }
    return ok || Fail(error);
}

// Runs objcopy on the engine, replacing any sections of the same names.
bool SectionsAdd(const Options &options, const std::string &project, const std::string &payload)
{
    std::vector<std::string> words = {"objcopy", "--remove-section=.project", "--remove-section=.payload",
                                      "--add-section", ".project=" + project};
    if (!payload.empty()) {
        words.push_back("--add-section");
        words.push_back(".payload=" + payload);
    }
    words.push_back(options.engine);
    words.push_back(options.output);
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);
    pid_t child;
    if (posix_spawnp(&child, "objcopy", nullptr, nullptr, argv.data(), environ) != 0)
        return Fail("cannot run objcopy");
    int status;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return Fail("cannot run objcopy");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return Fail("objcopy failed on " + options.engine);
    return true;
}

bool Build(const Options &options, const std::string &scratch)
{
    std::string capsule, compressed, section, dat;
    if (!CapsuleBuild(options, &capsule))
        return false;
    if (!KXCapsuleCompress(capsule, options.split ? KXcapsulesplitminimum : 0, &compressed))
        return Fail("cannot compress the project");
    bool made = options.split ? KXCapsuleSectionSplit(compressed, &section, &dat)
                              : KXCapsuleSectionPlain(compressed, &section);
    if (!made)
        return Fail("the project is too large");
    std::string project = scratch + "/project";
    if (!FileWrite(project, section))
        return Fail("cannot write " + project);
    std::string payload;
    if (!options.payload.empty()) {
        payload = scratch + "/payload";
        if (!PayloadWrite(options.payload, payload))
            return false;
    }
    if (options.split && !FileWrite(options.output + ".dat", dat))
        return Fail("cannot write " + options.output + ".dat");
    return SectionsAdd(options, project, payload);
}

// Removes the scratch folder and what it holds.
void ScratchRemove(const std::string &scratch)
{
    for (const char *name : {"project", "payload"})
        unlink((scratch + "/" + name).c_str());
    rmdir(scratch.c_str());
}

}  // namespace

int main(int argc, char **argv)
{
    Options options;
    if (!OptionsRead(argc, argv, &options)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    KXMemoryInstallExhaustionHandler();
    // The engine's runtime, without a user interface, for its stack reader
    // and writer.
    char noui[] = "-u";
    char *runtimeArguments[] = {argv[0], noui, nullptr};
    if (!KXRuntimeInitialize(2, runtimeArguments, environ)) {
        std::fprintf(stderr, "mkinstaller: the engine's runtime did not start\n");
        return 1;
    }
    const char *temporary = std::getenv("TMPDIR");
    std::string pattern = std::string(temporary != nullptr && *temporary != '\0' ? temporary : "/tmp") +
                          "/mkinstaller.XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    bool ok = mkdtemp(name.data()) != nullptr;
    if (!ok)
        Fail("cannot make a scratch folder");
    std::string scratch = name.data();
    ok = ok && Build(options, scratch);
    if (!scratch.empty())
        ScratchRemove(scratch);
    KXRuntimeClose(KXruntimeendingexit);
    return ok ? 0 : 1;
}
