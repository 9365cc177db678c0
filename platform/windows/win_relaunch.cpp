#include "platform/windows/win_relaunch.h"

#include "foundation/fnd_byteorder.h"
#include "foundation/fnd_md5.h"
#include "objects/obj_dispatch.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_names.h"
#include "platform/shim/shim_instance.h"
#include "platform/windows/win_display.h"
#include "script/scr_call.h"
#include "script/scr_node.h"
#include "services/svc_clock.h"
#include "services/svc_notify.h"
#include "services/svc_resolve.h"
#include "services/svc_result.h"

#include <strings.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

const char KXrelaunchfolder[] = "._Quillmar_.";


namespace {

// How long a running instance has to take a request's bytes.
const double kAnswerSeconds = 10.0;
// How long a second start waits for the running instance's answer: the
// running instance may be busy for a long time, and it would act on the
// request once free, after the second start had run on its own. The
// wait ends at once when the running instance ends.
const double kHandOverSeconds = 0x40000000 / 1000.0;

// This instance's announcement: its pid file (held open and locked) and
// its socket.
int gPidFile = -1;
std::string gPidPath;
std::string gSocketPath;

std::string SocketName(uint32_t pid)
{
    char name[32];
    std::snprintf(name, sizeof name, "._%08x.sock", pid);
    return name;
}

// The exit routine: the announcement goes with the process.
void KXPidFileRemove()
{
    if (gPidFile < 0)
        return;
    unlink(gPidPath.c_str());
    unlink(gSocketPath.c_str());
    close(gPidFile);
    gPidFile = -1;
}

// The part of a pid file name that every instance of this executable and
// text shares.
std::string PidFilePrefix(const uint32_t record[12])
{
    char prefix[80];
    std::snprintf(prefix, sizeof prefix, "._%08x%08x%08x%08x%08x%08x%08x%08x_", record[0], record[1], record[2],
                  record[3], record[4], record[5], record[6], record[7]);
    return prefix;
}

// The records of the live instances of the same executable and text.
bool KXPidFileFindLive(const std::string &folder, const uint32_t record[12], std::vector<std::vector<uint32_t>> *live)
{
    DIR *listing = opendir(folder.c_str());
    if (listing == nullptr)
        return false;
    std::string prefix = PidFilePrefix(record);
    while (struct dirent *entry = readdir(listing)) {
        std::string name = entry->d_name;
        // The prefix, eight hex digits of the process id, ".pid".
        if (name.size() != prefix.size() + 12 || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - 4, 4, ".pid") != 0)
            continue;
        unsigned char bytes[48];
        if (!KXShimPidFileReadLive((folder + "/" + name).c_str(), bytes, sizeof bytes))
            continue;
        std::vector<uint32_t> found(12);
        for (int i = 0; i < 12; i++)
            found[i] = KXReadLE32(bytes + 4 * i);
        if (std::memcmp(found.data(), record, 32) != 0 || found[9] == uint32_t(getpid()) ||
            !KXShimProcessRuns(found[9]))
            continue;
        live->push_back(found);
    }
    closedir(listing);
    return true;
}

// One request taken from the socket, handled on the main thread.
struct KXRelaunchCall {
    int connection;
    uint32_t kind;
    std::string data;
    uint32_t answer;
};

void KXRelaunchCallRun(void *user)
{
    KXRelaunchCall *call = static_cast<KXRelaunchCall *>(user);
    // A start that gave up waiting (it was stopped) runs on its own or not
    // at all: its request is not acted on.
    if (KXShimInstanceRequesterGone(call->connection)) {
        call->answer = 0;
        return;
    }
    call->answer = KXRelaunchReceive(call->kind, call->data);
}

// Takes requests for as long as the process runs.
void KXRelaunchListen(int listener)
{
    for (;;) {
        KXRelaunchCall call{-1, 0, std::string(), 0};
        int connection = KXShimInstanceAccept(listener, kAnswerSeconds, &call.kind, &call.data);
        if (connection == -1) {
            // Deaf from now on: later starts are refused at once instead
            // of waiting for an answer that never comes.
            close(listener);
            return;
        }
        if (connection < 0)
            continue;
        call.connection = connection;
        if (!KXNotifyPost(KXRelaunchCallRun, &call, true, false))
            call.answer = 0;
        KXShimInstanceAnswer(connection, call.answer);
    }
}

// KXRelaunchListen as a thread's entry point: the listener travels in the
// pointer.
void KXRelaunchListenThread(void *listener)
{
    KXRelaunchListen(int(reinterpret_cast<intptr_t>(listener)));
}

// Writes this instance's pid file and opens its socket, taking requests
// on a thread of its own. False when the instance could not be announced,
// or when the thread could not start: the instance is then announced but
// deaf, its socket closed, so later starts are refused at once and pass it
// over.
bool KXPidFileWrite(const std::string &folder, const uint32_t record[12])
{
    unsigned char bytes[48];
    for (int i = 0; i < 12; i++)
        for (int b = 0; b < 4; b++)
            bytes[4 * i + b] = static_cast<unsigned char>(record[i] >> (8 * b));
    std::string socketPath = folder + "/" + SocketName(record[9]);
    int listener = KXShimInstanceListen(socketPath.c_str());
    if (listener < 0)
        return false;
    std::string pidPath = folder + "/" + KXPidFileName(record);
    int file = KXShimPidFileCreate(pidPath.c_str(), bytes, sizeof bytes);
    if (file < 0) {
        close(listener);
        unlink(socketPath.c_str());
        return false;
    }
    gPidFile = file;
    gPidPath = pidPath;
    gSocketPath = socketPath;
    std::atexit(KXPidFileRemove);
    if (!KXThreadStart(KXRelaunchListenThread, reinterpret_cast<void *>(intptr_t(listener)))) {
        close(listener);
        return false;
    }
    return true;
}

}  // namespace

bool KXPidRecordMake(uint32_t record[12], const char *text)
{
    std::memset(record, 0, 12 * sizeof(uint32_t));
    struct stat executable;
    if (stat("/proc/self/exe", &executable) == 0) {
        uint64_t inode = uint64_t(executable.st_ino);
        record[0] = uint32_t(executable.st_dev);
        record[1] = uint32_t(inode >> 32);
        record[2] = uint32_t(inode);
    } else {
        char path[4096];
        ssize_t length = readlink("/proc/self/exe", path, sizeof path);
        if (length < 0 || size_t(length) >= sizeof path)
            return false;
        uint8_t digest[16];
        KXMD5Digest(path, length, digest);
        std::memcpy(record, digest, 16);
    }
    uint8_t digest[16];
    KXMD5Digest(text, int64_t(std::strlen(text)), digest);
    for (int i = 0; i < 4; i++)
        record[4 + i] = KXReadLE32(digest + 4 * i);
    record[8] = uint32_t(KXTimeNow() * 1000.0);
    record[9] = uint32_t(getpid());
    return true;
}

std::string KXPidFileName(const uint32_t record[12])
{
    char pid[16];
    std::snprintf(pid, sizeof pid, "%08x.pid", record[9]);
    return PidFilePrefix(record) + pid;
}

bool KXSingleInstanceRelaunch(const char *text)
{
    std::string folder;
    if (!KXShimInstanceFolder(KXrelaunchfolder, &folder))
        return false;
    uint32_t record[12];
    if (!KXPidRecordMake(record, text))
        return false;
    std::vector<std::vector<uint32_t>> live;
    if (!KXPidFileFindLive(folder, record, &live))
        return false;
    std::string line = KXcommandline != nullptr ? KXcommandline : "";
    for (const std::vector<uint32_t> &other : live) {
        uint32_t answer = 0;
        std::string socketPath = folder + "/" + SocketName(other[9]);
        if (KXShimInstanceRequest(socketPath.c_str(), KXrelaunchrequest, line, kHandOverSeconds, &answer) &&
            answer != 0)
            return true;
    }
    // This start runs on its own; one that could not announce itself (or
    // take requests) does so all the same, so the answer changes nothing.
    KXPidFileWrite(folder, record);
    return false;
}

std::vector<std::string> KXRelaunchArguments(const std::string &text)
{
    std::vector<std::string> arguments;
    const char *blanks = " \t\n\v\f\r";
    size_t at = 0;
    while (at < text.size()) {
        if (std::strchr(blanks, text[at]) != nullptr && text[at] != '\0') {
            at++;
            continue;
        }
        size_t end;
        std::string argument;
        if (text[at] == '"') {
            end = text.find('"', at + 1);
            argument = text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
            end = end == std::string::npos ? text.size() : end + 1;
        } else {
            end = text.find_first_of(std::string(blanks, 6), at);
            if (end == std::string::npos)
                end = text.size();
            argument = text.substr(at, end - at);
        }
        if (!argument.empty())
            arguments.push_back(argument);
        at = end;
    }
    return arguments;
}

uint32_t KXRelaunchReceive(uint32_t kind, const std::string &data)
{
    if (kind != KXrelaunchrequest || KXdispatcher == nullptr)
        return 0;
    KXServicesResultClear();
    std::string text = data.substr(0, data.find('\0'));
    for (char &c : text)
        if (c == '\\')
            c = '/';
    std::vector<std::string> arguments = KXRelaunchArguments(text);
    std::vector<KXStringRef> texts(arguments.size());
    for (size_t i = 0; i < arguments.size(); i++)
        texts[i] = KXStringRef(arguments[i].data(), uint32_t(arguments[i].size()));
    KXParameter *parameters = KXParametersFromTexts(texts.data(), int(texts.size()));
    KXStack *first = KXdispatcher->GetStacks();
    uint32_t answer = 0;
    if (first != nullptr && (parameters != nullptr || texts.empty()) &&
        first->SendMessage(KXnamerelaunch, parameters, true, false, false) == KXstatusdone) {
        std::string result = KXServicesResultGet();
        void *window = KXdefaultstack != nullptr ? KXdefaultstack->GetWindow() : nullptr;
        if (strcasecmp(result.c_str(), "background") == 0 || window == nullptr || KXdisplay == nullptr)
            answer = 1;
        else
            answer = uint32_t(KXdisplay->GetNativeWindowHandle(KXWindowRef{0, reinterpret_cast<uintptr_t>(window)}));
        if (answer == 0)
            answer = 1;
    }
    KXParameter::DeleteChain(parameters);
    KXServicesResultClear();
    return answer;
}
