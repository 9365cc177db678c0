#include "services/svc_process.h"

#include "commands/cmd_globalprops.h"
#include "foundation/fnd_memory.h"
#include "objects/runtime/rt_startup.h"
#include "platform/shim/shim_spawn.h"
#include "platform/windows/win_display.h"
#include "script/scr_errorlist.h"
#include "script/scr_variable.h"
#include "script/scr_workvalue.h"
#include "services/svc_elevatedhelper.h"
#include "services/svc_file.h"
#include "services/svc_notify.h"
#include "services/svc_openfile.h"
#include "services/svc_result.h"
#include "services/svc_stream.h"
#include "services/svc_system.h"

#include <atomic>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <unistd.h>
#include <vector>

KXProcessEntry *KXprocesses = nullptr;
uint16_t KXprocesscount = 0;

// The reader of the shell entry's output: a thread that drains the pipe
// into a buffer while the command runs, so a command with much output
// never blocks on a full pipe. The buffer is shared with the main thread
// only under the lock; everything else belongs to the main thread once the
// thread has been started.
struct KXProcessReader {
    std::mutex lock;
    std::string bytes;          // under the lock
    size_t consumed = 0;        // under the lock: bytes already read through the entry's stream
    pthread_t thread{};
    bool running = false;       // main thread: the thread was started and not yet joined
    int fd = -1;                // the read end of the child's output pipe
    int endfd = -1;             // readable once the child has ended; -1 when there is none
    int stop[2] = {-1, -1};     // written by the main thread to stop the thread early
    pid_t pid = 0;
    uint64_t serial = 0;        // names this reader in its end notification
    std::atomic<bool> drained{false};  // the thread has stopped reading
    bool finished = false;      // main thread: the end notification has arrived
};

namespace {

// The largest output kept from one shell command; more is read and dropped
// so the command never blocks on a full pipe.
constexpr size_t kShellOutputMaximum = size_t(1) << 30;
constexpr size_t kReadChunk = 65536;
constexpr uint32_t kArgumentsMaximum = 4096;

uint64_t s_readerserial = 0;

// ---- the reader thread ------------------------------------------------------------

// Runs on the main thread when a reader thread has stopped: marks its reader
// finished, when the reader still exists.
void ReaderEnded(void *user, int)
{
    uint64_t *serial = static_cast<uint64_t *>(user);
    for (uint16_t i = 0; i < KXprocesscount; i++) {
        KXProcessReader *reader = KXprocesses[i].reader;
        if (reader != nullptr && reader->serial == *serial)
            reader->finished = true;
    }
    delete serial;
}

// Appends what the pipe holds to the reader's buffer; false when the pipe
// failed or has no writers left.
bool ReaderTake(KXProcessReader *reader, size_t available)
{
    std::vector<char> chunk(available < kReadChunk ? available : kReadChunk);
    while (available > 0) {
        size_t want = available < chunk.size() ? available : chunk.size();
        ssize_t got = read(reader->fd, chunk.data(), want);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        std::lock_guard<std::mutex> guard(reader->lock);
        if (reader->bytes.size() + size_t(got) <= kShellOutputMaximum)
            reader->bytes.append(chunk.data(), size_t(got));
        available -= size_t(got);
    }
    return true;
}

void ReaderThread(KXProcessReader *reader)
{
    // Once the writers are gone only the end of the process is awaited, so
    // its exit code is known when the thread stops.
    bool writers = true;
    for (;;) {
        struct pollfd sources[3];
        nfds_t count = 0;
        int endslot = -1, pipeslot = -1;
        sources[count++] = {reader->stop[0], POLLIN, 0};
        if (reader->endfd >= 0) {
            endslot = int(count);
            sources[count++] = {reader->endfd, POLLIN, 0};
        }
        if (writers) {
            pipeslot = int(count);
            sources[count++] = {reader->fd, POLLIN, 0};
        }
        // Without an end descriptor the process is looked at every 100 ms.
        int ready = poll(sources, count, endslot >= 0 ? -1 : 100);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || sources[0].revents != 0)
            break;
        if (writers) {
            int available = KXPipeAvailable(reader->fd);
            if (available > 0) {
                if (!ReaderTake(reader, size_t(available)))
                    writers = false;
                continue;
            }
            if (available < 0 || (sources[pipeslot].revents & (POLLHUP | POLLERR)) != 0)
                writers = false;
        }
        // Nothing waiting: the process has ended (a program it left behind
        // may hold the pipe open for ever), or it runs on.
        bool ended = endslot >= 0 ? (sources[endslot].revents & POLLIN) != 0 : KXProcessHasEnded(reader->pid) != 0;
        if (ended)
            break;
    }
    reader->drained = true;
    uint64_t *serial = new (std::nothrow) uint64_t(reader->serial);
    if (serial != nullptr && !KXNotifyPost(ReaderEnded, serial, false, false))
        delete serial;
}

// Reads of the shell entry's stream take from the reader's buffer.
int ReaderStreamRead(void *user, void *buffer, uint32_t count, uint32_t *got)
{
    KXProcessReader *reader = static_cast<KXProcessReader *>(user);
    std::lock_guard<std::mutex> guard(reader->lock);
    size_t waiting = reader->bytes.size() - reader->consumed;
    size_t take = waiting < count ? waiting : count;
    std::memcpy(buffer, reader->bytes.data() + reader->consumed, take);
    reader->consumed += take;
    // Consumed bytes are dropped once they are the larger part.
    if (reader->consumed > reader->bytes.size() / 2) {
        reader->bytes.erase(0, reader->consumed);
        reader->consumed = 0;
    }
    *got = uint32_t(take);
    return take < count ? KX_STREAM_SHORT : KX_STREAM_DONE;
}

const KXStreamCallbacks kReaderStream = {ReaderStreamRead, nullptr, nullptr, nullptr};

void CloseDescriptor(int *fd)
{
    if (*fd >= 0)
        close(*fd);
    *fd = -1;
}

// Makes a reader over the pipe for the process; null when the stop pipe
// cannot be had.
KXProcessReader *ReaderCreate(int fd, pid_t pid)
{
    KXProcessReader *reader = new (std::nothrow) KXProcessReader;
    if (reader == nullptr)
        return nullptr;
    if (!KXPipeCreate(reader->stop)) {
        delete reader;
        return nullptr;
    }
    reader->fd = fd;
    reader->pid = pid;
    reader->serial = ++s_readerserial;
    return reader;
}

// The reader thread's entry point.
void *ReaderThreadMain(void *user)
{
    ReaderThread(static_cast<KXProcessReader *>(user));
    return nullptr;
}

// False when the system cannot start the thread.
bool ReaderStart(KXProcessReader *reader)
{
    reader->endfd = KXProcessEndDescriptor(reader->pid);
    if (pthread_create(&reader->thread, nullptr, ReaderThreadMain, reader) != 0)
        return false;
    reader->running = true;
    return true;
}

// Waits for the started thread to return.
void ReaderJoin(KXProcessReader *reader)
{
    assert(reader->running);
    pthread_join(reader->thread, nullptr);
    reader->running = false;
}

// Stops the thread, when it runs, and waits for it to return.
void ReaderStop(KXProcessReader *reader)
{
    if (reader == nullptr || !reader->running)
        return;
    char one = 1;
    ssize_t written = write(reader->stop[1], &one, 1);
    (void)written; // a full stop pipe has been written already
    ReaderJoin(reader);
}

void ReaderDestroy(KXProcessReader **reader)
{
    if (*reader == nullptr)
        return;
    ReaderStop(*reader);
    CloseDescriptor(&(*reader)->fd);
    CloseDescriptor(&(*reader)->endfd);
    CloseDescriptor(&(*reader)->stop[0]);
    CloseDescriptor(&(*reader)->stop[1]);
    delete *reader;
    *reader = nullptr;
}

// ---- the table ----------------------------------------------------------------------

// Appends an entry; false when the table is full or memory runs out.
bool TableAppend(const KXProcessEntry &entry)
{
    if (KXprocesscount == UINT16_MAX)
        return false;
    uint32_t count = KXprocesscount;
    if (!KXMemoryResizeArray<KXProcessEntry>(count + 1, &KXprocesses, &count))
        return false;
    KXprocesses[KXprocesscount++] = entry;
    return true;
}

void EntryCloseStreams(KXProcessEntry &entry)
{
    ReaderStop(entry.reader);
    KXStreamClose(&entry.output);
    KXStreamClose(&entry.input);
    ReaderDestroy(&entry.reader);
}

void TableRemove(uint16_t index)
{
    KXProcessEntry &entry = KXprocesses[index];
    EntryCloseStreams(entry);
    KXCStringFree(entry.name);
    std::memmove(&KXprocesses[index], &KXprocesses[index + 1], sizeof(KXProcessEntry) * size_t(KXprocesscount - index - 1));
    KXprocesscount--;
    if (KXprocesscount == 0) {
        KXMemoryDeleteArray(KXprocesses);
        KXprocesses = nullptr;
    }
}

// Whether output of an ended process still waits to be read.
bool HasUnreadOutput(const KXProcessEntry &entry)
{
    if (entry.reader != nullptr)
        return !entry.reader->drained;
    // Without a reader thread the output is the pipe itself.
    KXFileStream *pipe = dynamic_cast<KXFileStream *>(entry.output);
    if (pipe == nullptr || pipe->handle < 0)
        return false;
    return pipe->lookahead >= 0 || KXPipeAvailable(pipe->handle) > 0;
}

// The entry whose reader carries the serial; false when it has gone.
bool FindBySerial(uint64_t serial, uint16_t *index)
{
    for (uint16_t i = 0; i < KXprocesscount; i++) {
        if (KXprocesses[i].reader != nullptr && KXprocesses[i].reader->serial == serial) {
            *index = i;
            return true;
        }
    }
    return false;
}

// Splits a command line into an argument vector over a copy of it, held by
// `storage`; the document, when given, is one more argument.
bool ArgumentsBuild(const char *commandline, const char *document, std::vector<char> *storage, std::vector<char *> *argv)
{
    storage->assign(commandline, commandline + std::strlen(commandline) + 1);
    argv->assign(kArgumentsMaximum + 2, nullptr);
    uint32_t count = KXArgumentsSplit(storage->data(), argv->data(), 0, kArgumentsMaximum);
    if (count == 0 || (*argv)[0] == nullptr || (*argv)[0][0] == '\0')
        return false;
    if (document != nullptr && *document != '\0')
        (*argv)[count++] = const_cast<char *>(document);
    argv->resize(count + 1);
    (*argv)[count] = nullptr;
    return true;
}

// The program and arguments of the shell command before "-c".
bool ShellArgumentsBuild(const char *command, std::vector<char> *storage, std::vector<char *> *argv)
{
    const char *shell = !KXshellcommand.empty() ? KXshellcommand.c_str() : KXShellCommand();
    if (!ArgumentsBuild(shell, nullptr, storage, argv))
        return false;
    argv->back() = const_cast<char *>("-c");
    argv->push_back(const_cast<char *>(command));
    argv->push_back(nullptr);
    return true;
}

// A child started with the engine's ends of its pipes: the read end of its
// output and the write end of its input, -1 where the mode has none.
struct Started {
    pid_t pid = 0;
    int output = -1;
    int input = -1;
};

// Starts the program with both pipes; the child's ends are closed in the
// engine whatever happens. False with errno set.
bool StartWithPipes(char *const *argv, Started *started)
{
    int out[2], in[2];
    if (!KXPipeCreate(out))
        return false;
    if (!KXPipeCreate(in)) {
        int saved = errno;
        close(out[0]);
        close(out[1]);
        errno = saved;
        return false;
    }
    KXSpawnRequest request;
    request.argv = argv;
    request.input = in[0];
    request.output = out[1];
    request.error = out[1];
    request.newsession = true;
    bool ok = KXProcessSpawn(request, &started->pid);
    int saved = errno;
    close(out[1]);
    close(in[0]);
    if (!ok) {
        close(out[0]);
        close(in[1]);
        errno = saved;
        return false;
    }
    started->output = out[0];
    started->input = in[1];
    return true;
}

// Keeps the pipe ends the mode needs as the entry's streams and closes the
// others; false when a stream cannot be made.
bool EntryTakePipes(KXProcessEntry &entry, Started &started)
{
    bool wantinput = entry.mode == KX_PROCESS_APPEND || entry.mode == KX_PROCESS_WRITE || entry.mode == KX_PROCESS_UPDATE;
    bool wantoutput = entry.mode == KX_PROCESS_READ || entry.mode == KX_PROCESS_UPDATE;
    if (wantinput && started.input >= 0) {
        entry.input = KXStreamCreateFile(started.input);
        if (entry.input == nullptr)
            return false;
        started.input = -1;
    }
    if (wantoutput && started.output >= 0) {
        entry.output = KXStreamCreateFile(started.output);
        if (entry.output == nullptr)
            return false;
        started.output = -1;
    }
    CloseDescriptor(&started.input);
    CloseDescriptor(&started.output);
    return true;
}

void ExitCodeResultSet(uint32_t code)
{
    if (code == 0) {
        KXServicesResultClear();
        return;
    }
    std::string text = std::to_string(code);
    KXStringRef ref(text.data(), uint32_t(text.size()));
    if (KXresult != nullptr)
        KXresult->AssignText(ref);
}

void ShellErrorAdd(uint16_t code, const char *command)
{
    if (KXexecutionerrors == nullptr)
        return;
    KXStringRef text;
    text.SetCString(command);
    KXexecutionerrors->AddText(code, 0, 0, text);
}

} // namespace

// ---- opening --------------------------------------------------------------------------

bool KXProcessOpen(const char *commandline, const char *document, int32_t mode, bool elevated)
{
    std::vector<char> storage;
    std::vector<char *> argv;
    KXProcessEntry entry = {};
    entry.mode = mode;
    entry.text = 1;
    if (commandline == nullptr || !ArgumentsBuild(commandline, document, &storage, &argv) ||
        !KXCStringClone(commandline, &entry.name)) {
        KXErrnoSet(ENOENT);
        KXServicesResultSet("not opened");
        return false;
    }
    KXBrokenPipeSignalIgnore();
    Started started;
    bool ok;
    bool declined = false;
    if (elevated)
        ok = KXElevatedProcessStart(argv.data(), &started.pid, &started.output, &started.input, &declined);
    else
        ok = StartWithPipes(argv.data(), &started);
    int saved = errno;
    if (ok) {
        entry.id = uint32_t(started.pid);
        entry.handle = started.pid;
        ok = EntryTakePipes(entry, started) && TableAppend(entry);
        saved = ok ? 0 : ENOMEM;
        if (!ok) {
            // The program never gets its entry: end it rather than lose it.
            KXProcessTerminate(started.pid);
        }
    }
    if (!ok) {
        CloseDescriptor(&started.output);
        CloseDescriptor(&started.input);
        KXStreamClose(&entry.output);
        KXStreamClose(&entry.input);
        KXCStringFree(entry.name);
        KXErrnoSet(saved);
        KXServicesResultSet(declined ? "access denied" : "not opened");
        return false;
    }
    KXServicesResultClear();
    return true;
}

// ---- the shell function ------------------------------------------------------------------

namespace {

// Starts the command with its output going to a new reader; the entry is
// appended. False (nothing appended, errno set) when it cannot start.
bool ShellStart(const char *command, uint64_t *serial)
{
    std::vector<char> storage;
    std::vector<char *> argv;
    if (!ShellArgumentsBuild(command, &storage, &argv)) {
        errno = ENOENT;
        return false;
    }
    int out[2];
    if (!KXPipeCreate(out))
        return false;
    KXSpawnRequest request;
    request.argv = argv.data();
    request.output = out[1];
    request.error = out[1];
    request.newsession = true;
    pid_t pid;
    bool ok = KXProcessSpawn(request, &pid);
    int saved = errno;
    close(out[1]);
    if (!ok) {
        close(out[0]);
        errno = saved;
        return false;
    }
    KXProcessEntry entry = {};
    entry.mode = KX_PROCESS_NEITHER;
    entry.text = 1;
    entry.id = uint32_t(pid);
    entry.handle = pid;
    entry.reader = ReaderCreate(out[0], pid);
    if (entry.reader == nullptr)
        close(out[0]);
    else
        entry.output = KXStreamCreateCallbacks(&kReaderStream, entry.reader);
    if (entry.output == nullptr || !KXCStringClone("shell", &entry.name) || !ReaderStart(entry.reader) ||
        !TableAppend(entry)) {
        KXProcessTerminate(pid);
        EntryCloseStreams(entry);
        KXCStringFree(entry.name);
        errno = ENOMEM;
        return false;
    }
    *serial = entry.reader->serial;
    return true;
}

// Waits, handling events, until the reader's end notification arrives;
// false when the wait was interrupted or the entry went away meanwhile.
bool ShellWait(uint64_t serial)
{
    for (;;) {
        uint16_t index;
        if (!FindBySerial(serial, &index))
            return false;
        KXProcessReader *reader = KXprocesses[index].reader;
        if (reader->finished)
            return true;
        if (KXdisplay == nullptr) {
            // Nothing else can run meanwhile: wait for the thread itself.
            if (reader->running)
                ReaderJoin(reader);
            reader->finished = true;
            continue;
        }
        if (KXdisplay->Wait(0.25, true, true))
            return false;
    }
}

} // namespace

int KXShellRun(KXWorkValue &value)
{
    KXProcessTableSweep();
    std::string command = KXServicesValueText(value);
    uint64_t serial = 0;
    if (!ShellStart(command.c_str(), &serial)) {
        KXErrnoSet(errno);
        ShellErrorAdd(539, command.c_str());
        return 2;
    }
    bool finished = ShellWait(serial);
    uint16_t index;
    bool present = FindBySerial(serial, &index);
    if (!finished || !present) {
        ShellErrorAdd(538, command.c_str());
        if (present) {
            KXProcessEntry &entry = KXprocesses[index];
            ReaderStop(entry.reader);
            if (entry.handle != 0)
                KXProcessTerminate(entry.handle);
            entry.id = 0;
            entry.handle = 0;
            EntryCloseStreams(entry);
        }
        KXProcessTableSweep();
        return 2;
    }
    // Reaping moves no entry, so the index found after the wait holds.
    KXProcessesReap();
    // A command that closed its output and runs on keeps its entry until it
    // is reaped; its exit code is not known yet.
    KXProcessEntry &entry = KXprocesses[index];
    ExitCodeResultSet(entry.handle == 0 ? entry.exitcode : 0);
    {
        std::lock_guard<std::mutex> guard(entry.reader->lock);
        const std::string &bytes = entry.reader->bytes;
        size_t length = bytes.size() - entry.reader->consumed;
        if (length > UINT32_MAX)
            length = UINT32_MAX;
        value.CopyText(bytes.data() + entry.reader->consumed, uint32_t(length));
    }
    value.NormalizeLineEndings();
    EntryCloseStreams(entry);
    KXProcessTableSweep();
    return 0;
}

// ---- reaping, closing, killing ---------------------------------------------------------------

void KXProcessesReap()
{
    for (uint16_t i = 0; i < KXprocesscount; i++) {
        KXProcessEntry &entry = KXprocesses[i];
        if (entry.handle == 0)
            continue;
        int ended = KXProcessHasEnded(entry.handle);
        if (ended == 0)
            continue;
        // Output still to be read holds the entry, and this pass, here.
        if (HasUnreadOutput(entry))
            return;
        if (entry.output != nullptr)
            entry.output->flags |= KX_STREAM_AT_END;
        if (ended == 1)
            KXProcessCollect(entry.handle, &entry.exitcode);
        entry.id = 0;
        entry.handle = 0;
        ReaderStop(entry.reader);
    }
}

void KXProcessTableSweep()
{
    KXProcessesReap();
    for (uint16_t i = KXprocesscount; i-- > 0;) {
        const KXProcessEntry &entry = KXprocesses[i];
        if (entry.id == 0 && (entry.output == nullptr || KXStreamAtEnd(entry.output)))
            TableRemove(i);
    }
}

bool KXProcessLookup(const char *name, uint16_t *index)
{
    KXProcessTableSweep();
    return KXOpenFileTableFind(KXprocesses, KXprocesscount, name, index);
}

void KXProcessClose(uint16_t index)
{
    if (index >= KXprocesscount)
        return;
    KXProcessEntry &entry = KXprocesses[index];
    EntryCloseStreams(entry);
    entry.mode = KX_PROCESS_NEITHER;
}

void KXProcessKill(uint32_t id, int32_t)
{
    if (id == 0)
        return;
    for (uint16_t i = 0; i < KXprocesscount; i++) {
        KXProcessEntry &entry = KXprocesses[i];
        if (entry.id != id)
            continue;
        ReaderStop(entry.reader);
        // A process the engine may not signal (one started elevated) stays
        // in the table until it ends by itself.
        if (entry.handle != 0 && !KXProcessTerminate(entry.handle)) {
            KXErrnoSet(errno);
            return;
        }
        entry.exitcode = 0;
        entry.id = 0;
        entry.handle = 0;
        return;
    }
}

void KXProcessesKillAll()
{
    for (uint16_t i = 0; i < KXprocesscount; i++) {
        KXProcessEntry &entry = KXprocesses[i];
        ReaderStop(entry.reader);
        if (entry.handle != 0 && (entry.output != nullptr || entry.input != nullptr))
            KXProcessTerminate(entry.handle);
        entry.handle = 0;
    }
    while (KXprocesscount > 0)
        TableRemove(uint16_t(KXprocesscount - 1));
}

// ---- documents ------------------------------------------------------------------------------

namespace {

// Whether the text names something by a scheme ("https:", "mailto:") rather
// than a file.
bool HasScheme(const char *text)
{
    const char *p = text;
    if (!((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z')))
        return false;
    while ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || *p == '+' ||
           *p == '-' || *p == '.')
        p++;
    return *p == ':' && p - text > 1;
}

} // namespace

void KXShellOpen(const char *document)
{
    if (document == nullptr || *document == '\0' || (!HasScheme(document) && access(document, F_OK) != 0)) {
        KXErrnoSet(ENOENT);
        KXServicesResultSet("can't open file");
        return;
    }
    std::string opener;
    if (!KXProgramFind("xdg-open", &opener)) {
        KXErrnoSet(ENOENT);
        KXServicesResultSet("no association");
        return;
    }
    char *argv[] = {const_cast<char *>(opener.c_str()), const_cast<char *>(document), nullptr};
    KXSpawnRequest request;
    request.argv = argv;
    request.newsession = true;
    pid_t pid;
    if (!KXProcessSpawn(request, &pid)) {
        KXErrnoSet(errno);
        KXServicesResultSet(errno == ENOMEM ? "no memory" : "no association");
        return;
    }
    // The opener hands the document on and ends; its status says how it went.
    uint32_t code = 0;
    if (!KXProcessCollect(pid, &code)) {
        KXServicesResultSet("request failed");
        return;
    }
    switch (code) {
    case 0:
        KXServicesResultClear();
        break;
    case 2:
        KXServicesResultSet("can't open file");
        break;
    case 3:
        KXServicesResultSet("no association");
        break;
    case 1:
    case 4:
        KXServicesResultSet("request failed");
        break;
    default:
        break;
    }
}

void KXFileLaunch(const char *path)
{
    std::string native;
    if (path == nullptr || !KXPathResolveNative(path, &native)) {
        KXServicesResultSet("can't open file");
        return;
    }
    KXShellOpen(native.c_str());
}

uint32_t KXProcessGetId()
{
    return uint32_t(getpid());
}
