#include "services/svc_elevatedhelper.h"

#include "foundation/fnd_byteorder.h"
#include "foundation/fnd_memory.h"
#include "objects/runtime/rt_startup.h"
#include "platform/shim/shim_descriptor.h"
#include "platform/shim/shim_process.h"
#include "platform/shim/shim_spawn.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

constexpr size_t kPathSize = 4096;
// How many processes a launcher may put between the requester and helper.
constexpr int kLauncherLevels = 3;

// ---- messages on the channel ------------------------------------------------------

struct Message {
    uint32_t code;
    uint32_t wparam;
    uint32_t lparam;
};

// Sends a message with up to two descriptors attached.
bool MessageSend(int channel, const Message &message, const int *fds, int fdcount)
{
    struct iovec body = {const_cast<Message *>(&message), sizeof message};
    struct msghdr header = {};
    header.msg_iov = &body;
    header.msg_iovlen = 1;
    alignas(struct cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
    if (fdcount > 0) {
        header.msg_control = control;
        header.msg_controllen = CMSG_SPACE(size_t(fdcount) * sizeof(int));
        struct cmsghdr *item = CMSG_FIRSTHDR(&header);
        item->cmsg_level = SOL_SOCKET;
        item->cmsg_type = SCM_RIGHTS;
        item->cmsg_len = CMSG_LEN(size_t(fdcount) * sizeof(int));
        std::memcpy(CMSG_DATA(item), fds, size_t(fdcount) * sizeof(int));
    }
    ssize_t sent;
    do
        sent = sendmsg(channel, &header, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return sent == ssize_t(sizeof message);
}

// Waits for the next message and the descriptors that came with it (-1 for
// those that did not); false when the helper has gone or sent something
// malformed.
bool MessageReceive(int channel, Message *message, int fds[2])
{
    fds[0] = fds[1] = -1;
    struct iovec body = {message, sizeof *message};
    struct msghdr header = {};
    header.msg_iov = &body;
    header.msg_iovlen = 1;
    alignas(struct cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    ssize_t got;
    do
        got = recvmsg(channel, &header, MSG_CMSG_CLOEXEC | MSG_WAITALL);
    while (got < 0 && errno == EINTR);
    int held = 0;
    for (struct cmsghdr *item = CMSG_FIRSTHDR(&header); item != nullptr; item = CMSG_NXTHDR(&header, item)) {
        if (item->cmsg_level != SOL_SOCKET || item->cmsg_type != SCM_RIGHTS)
            continue;
        size_t count = (item->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; i++) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(item) + i * sizeof(int), sizeof fd);
            if (held < 2)
                fds[held++] = fd;
            else
                close(fd);
        }
    }
    bool ok = got == ssize_t(sizeof *message) && (header.msg_flags & MSG_CTRUNC) == 0;
    if (!ok) {
        for (int i = 0; i < 2; i++)
            if (fds[i] >= 0)
                close(fds[i]);
        fds[0] = fds[1] = -1;
        errno = EPROTO;
    }
    return ok;
}

bool ReadAll(int fd, void *buffer, size_t size)
{
    char *bytes = static_cast<char *>(buffer);
    size_t done = 0;
    while (done < size) {
        ssize_t got = read(fd, bytes + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += size_t(got);
    }
    return true;
}

// A block of NUL-terminated strings with one more NUL after the last, of
// the texts given; an empty list gives two NULs.
std::string BlockMake(char *const *strings)
{
    std::string block;
    for (char *const *p = strings; p != nullptr && *p != nullptr; p++) {
        block.append(*p);
        block.push_back('\0');
    }
    if (block.empty())
        block.push_back('\0');
    block.push_back('\0');
    return block;
}

// Splits a block made by BlockMake back into its strings (pointers into the
// block); false when it does not end in two NULs.
bool BlockSplit(char *block, uint32_t length, std::vector<char *> *strings)
{
    strings->clear();
    if (length < 2 || block[length - 1] != '\0' || block[length - 2] != '\0')
        return false;
    char *p = block;
    char *end = block + length - 1;
    while (p < end && *p != '\0') {
        strings->push_back(p);
        p += std::strlen(p) + 1;
    }
    strings->push_back(nullptr);
    return true;
}

void CloseAll(std::initializer_list<int *> fds)
{
    for (int *fd : fds) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
}

} // namespace

// ---- frames -----------------------------------------------------------------------------

bool KXFrameWrite(uint32_t length, const void *bytes, int fd)
{
    unsigned char prefix[4] = {uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), uint8_t(length >> 24)};
    return KXDescriptorWriteAll(fd, prefix, sizeof prefix) && KXDescriptorWriteAll(fd, bytes, length);
}

bool KXFrameRead(int fd, uint32_t maximum, char **bytes, uint32_t *length)
{
    *bytes = nullptr;
    *length = 0;
    unsigned char prefix[4];
    if (!ReadAll(fd, prefix, sizeof prefix))
        return false;
    uint32_t n = KXReadLE32(prefix);
    if (n > maximum)
        return false;
    void *block;
    if (!KXMemoryAllocate(n > 0 ? n : 1, &block))
        return false;
    if (!ReadAll(fd, block, n)) {
        KXMemoryDeallocate(block);
        return false;
    }
    *bytes = static_cast<char *>(block);
    *length = n;
    return true;
}

// ---- the requesting side ---------------------------------------------------------------

namespace {

// Starts the launcher with the helper command line and the far end of the
// channel as its standard input and output; false with errno set.
bool LauncherStart(const char *launcher, int channel, pid_t *pid)
{
    char modulepath[kPathSize];
    if (KXModulePathGet(modulepath, sizeof modulepath) == 0) {
        errno = ENOENT;
        return false;
    }
    char parameters[24];
    std::snprintf(parameters, sizeof parameters, "-elevated-slave%08x", unsigned(syscall(SYS_gettid)));
    std::vector<char> words(launcher, launcher + std::strlen(launcher) + 1);
    std::vector<char *> argv(64 + 3, nullptr);
    uint32_t count = KXArgumentsSplit(words.data(), argv.data(), 0, 64);
    if (count == 0 || argv[0][0] == '\0') {
        errno = ENOENT;
        return false;
    }
    argv[count++] = modulepath;
    argv[count++] = parameters;
    argv[count] = nullptr;
    KXSpawnRequest request;
    request.argv = argv.data();
    request.input = channel;
    request.output = channel;
    request.error = STDERR_FILENO;
    return KXProcessSpawn(request, pid);
}

// The far ends of the program's pipes, then its process id.
bool HelperConverse(int channel, char *const *argv, pid_t *program, int *output, int *input)
{
    Message message;
    int fds[2];
    if (!MessageReceive(channel, &message, fds))
        return false;
    if (message.code != kKXHelperMessage || fds[0] < 0 || fds[1] < 0) {
        CloseAll({&fds[0], &fds[1]});
        errno = EPROTO;
        return false;
    }
    *output = fds[0];
    *input = fds[1];
    std::string arguments = BlockMake(argv);
    std::string environment = BlockMake(environ);
    if (!KXFrameWrite(uint32_t(arguments.size()), arguments.data(), *input) ||
        !KXFrameWrite(uint32_t(environment.size()), environment.data(), *input))
        return false;
    int none[2];
    if (!MessageReceive(channel, &message, none))
        return false;
    CloseAll({&none[0], &none[1]});
    if (message.code != kKXHelperMessage || message.lparam == 0 || message.wparam == 0) {
        errno = EPROTO;
        return false;
    }
    *program = pid_t(message.wparam);
    return true;
}

} // namespace

bool KXElevatedProcessStart(char *const *argv, pid_t *pid, int *output, int *input, bool *declined)
{
    *declined = false;
    *output = *input = -1;
    const char *launcher = std::getenv("KX_ELEVATE");
    if (launcher == nullptr || *launcher == '\0') {
        *declined = true;
        errno = EACCES;
        return false;
    }
    int channel[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0)
        return false;
    // The program is the helper's child; once the helper ends it becomes
    // the engine's, which can then wait for it like any other.
    int wasreaper = 0;
    prctl(PR_GET_CHILD_SUBREAPER, &wasreaper);
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    pid_t launched;
    bool ok = LauncherStart(launcher, channel[1], &launched);
    close(channel[1]);
    bool conversed = false;
    if (ok) {
        conversed = HelperConverse(channel[0], argv, pid, output, input);
        int saved = errno;
        bool answered = *output >= 0;
        // A helper left halfway sees its pipes and channel end, and ends too.
        if (!conversed)
            CloseAll({output, input});
        close(channel[0]);
        uint32_t code = 0;
        bool collected = KXProcessCollect(launched, &code);
        // A launcher that ended with a failure before the helper answered
        // refused the elevation.
        if (!conversed && !answered && collected && code != 0)
            *declined = true;
        errno = saved;
        ok = conversed;
    } else {
        close(channel[0]);
    }
    prctl(PR_SET_CHILD_SUBREAPER, wasreaper);
    if (!ok)
        errno = *declined ? EACCES : errno != 0 ? errno : EPROTO;
    return ok;
}

// ---- the helper side -------------------------------------------------------------------

namespace {

// The thread id of the helper command line: exactly eight hexadecimal digits.
bool ThreadIdParse(const char *commandline, pid_t *thread)
{
    if (std::strlen(commandline) != 23 || std::strncmp(commandline, "-elevated-slave", 15) != 0)
        return false;
    uint32_t id = 0;
    for (const char *p = commandline + 15; *p != '\0'; p++) {
        int digit;
        if (*p >= '0' && *p <= '9')
            digit = *p - '0';
        else if (*p >= 'a' && *p <= 'f')
            digit = *p - 'a' + 10;
        else if (*p >= 'A' && *p <= 'F')
            digit = *p - 'A' + 10;
        else
            return false;
        id = id << 4 | uint32_t(digit);
    }
    *thread = pid_t(id);
    return id != 0;
}

// The parent of a process, from its status file; 0 when unknown.
pid_t ParentOf(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    FILE *file = std::fopen(path, "r");
    if (file == nullptr)
        return 0;
    char buffer[1024];
    size_t got = std::fread(buffer, 1, sizeof buffer - 1, file);
    std::fclose(file);
    buffer[got] = '\0';
    // The command name in parentheses may hold anything; the fields after
    // the last ")" are the state and the parent.
    const char *close = std::strrchr(buffer, ')');
    int parent = 0;
    char state;
    if (close == nullptr || std::sscanf(close + 1, " %c %d", &state, &parent) != 2)
        return 0;
    return pid_t(parent);
}

bool SameFile(const char *a, const char *b)
{
    struct stat one, two;
    return stat(a, &one) == 0 && stat(b, &two) == 0 && one.st_dev == two.st_dev && one.st_ino == two.st_ino;
}

// The user a launcher ran the helper for, from what it leaves in the
// environment; -1 when it left nothing.
long LauncherUser()
{
    for (const char *name : {"PKEXEC_UID", "SUDO_UID"}) {
        const char *text = std::getenv(name);
        char *end;
        if (text != nullptr && *text != '\0') {
            long uid = std::strtol(text, &end, 10);
            if (*end == '\0' && uid >= 0)
                return uid;
        }
    }
    return -1;
}

// Whether the channel leads to the instance that started this helper: the
// same user, the same executable, the thread of the command line, and an
// ancestor of this helper within the launcher's reach.
bool RequesterCheck(int channel, pid_t thread)
{
    struct ucred peer;
    socklen_t size = sizeof peer;
    if (getsockopt(channel, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.pid <= 0)
        return false;
    uid_t self = getuid();
    bool sameuser = peer.uid == self || (self == 0 && (peer.uid == 0 || long(peer.uid) == LauncherUser()));
    if (!sameuser)
        return false;
    // A launcher may keep a process or two between (sudo with a terminal
    // of its own does).
    pid_t ancestor = getppid();
    for (int level = 0; level < kLauncherLevels && ancestor > 1 && ancestor != peer.pid; level++)
        ancestor = ParentOf(ancestor);
    if (ancestor != peer.pid)
        return false;
    char path[64], task[96];
    std::snprintf(path, sizeof path, "/proc/%d/exe", int(peer.pid));
    if (!SameFile(path, "/proc/self/exe"))
        return false;
    std::snprintf(task, sizeof task, "/proc/%d/task/%d", int(peer.pid), int(thread));
    return access(task, F_OK) == 0;
}

// Reads the two frames: the program's arguments and its environment.
bool FramesRead(int fd, char **arguments, uint32_t *argumentslength, char **environment, uint32_t *environmentlength)
{
    *environment = nullptr;
    if (!KXFrameRead(fd, kKXHelperArgumentsMaximum, arguments, argumentslength))
        return false;
    return KXFrameRead(fd, kKXHelperEnvironmentMaximum, environment, environmentlength);
}

// Starts the program held back until `go` is written (or closed, which
// makes it end without running); its standard handles are the pipes.
bool ProgramStartHeld(char *const *argv, char *const *envp, int input, int output, int go, pid_t *pid)
{
    pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        char byte;
        ssize_t got;
        do
            got = read(go, &byte, 1);
        while (got < 0 && errno == EINTR);
        if (got != 1)
            _exit(127);
        setsid();
        if (dup2(input, STDIN_FILENO) < 0 || dup2(output, STDOUT_FILENO) < 0 || dup2(output, STDERR_FILENO) < 0)
            _exit(127);
        signal(SIGPIPE, SIG_DFL);
        signal(SIGXFSZ, SIG_DFL);
        execvpe(argv[0], argv, envp);
        _exit(127);
    }
    *pid = child;
    return true;
}

} // namespace

int KXElevatedHelperMain(const char *commandline)
{
    const int channel = STDIN_FILENO;
    pid_t thread;
    if (commandline == nullptr || !ThreadIdParse(commandline, &thread) || !RequesterCheck(channel, thread))
        return 0;
    int in[2] = {-1, -1}, out[2] = {-1, -1}, go[2] = {-1, -1};
    if (!KXPipeCreate(in) || !KXPipeCreate(out) || !KXPipeCreate(go)) {
        CloseAll({&in[0], &in[1], &out[0], &out[1], &go[0], &go[1]});
        return 0;
    }
    // The requester gets the read end of the output and the write end of
    // the input; the helper keeps the program's ends.
    int far[2] = {out[0], in[1]};
    bool ok = MessageSend(channel, Message{kKXHelperMessage, 0, 0}, far, 2);
    CloseAll({&out[0], &in[1]});
    char *arguments = nullptr, *environment = nullptr;
    uint32_t argumentslength = 0, environmentlength = 0;
    std::vector<char *> argv, envp;
    std::string program;
    ok = ok && FramesRead(in[0], &arguments, &argumentslength, &environment, &environmentlength) &&
         BlockSplit(arguments, argumentslength, &argv) && argv.size() > 1 &&
         BlockSplit(environment, environmentlength, &envp) && KXProgramFind(argv[0], &program);
    pid_t pid = 0;
    ok = ok && ProgramStartHeld(argv.data(), envp.data(), in[0], out[1], go[0], &pid);
    close(go[0]);
    if (ok) {
        if (MessageSend(channel, Message{kKXHelperMessage, uint32_t(pid), 1}, nullptr, 0)) {
            char byte = 1;
            ok = write(go[1], &byte, 1) == 1;
        } else {
            ok = false;
        }
        if (!ok) {
            // Never announced, so it never runs.
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    KXMemoryDeallocate(arguments);
    KXMemoryDeallocate(environment);
    CloseAll({&go[1], &in[0], &out[1]});
    return 0;
}
