/*
 * Starts child processes with chosen standard handles, watches them and collects their exit codes,
 * and supplies the pipes and program search that go with this. A child from KXProcessSpawn stays
 * in the process table until KXProcessCollect or KXProcessTerminate waits for it, and its pid must
 * not be used after that, since the system may give the number to another process.
 * KXProcessHasEnded and KXProcessEndDescriptor observe the child without collecting it.
 */
#include "platform/shim/shim_spawn.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

bool KXPipeCreate(int ends[2])
{
    // Both ends close on exec; a write end inherited by an unrelated child would keep the reader
    // from ever seeing the end of the data.
    return pipe2(ends, O_CLOEXEC) == 0;
}

int KXPipeAvailable(int fd)
{
    int available = 0;
    if (ioctl(fd, FIONREAD, &available) != 0)
        return -1;
    return available;
}

namespace {

// Makes a child's standard handle from a descriptor; -1 gives /dev/null.
int StandardHandle(posix_spawn_file_actions_t *actions, int fd, int target, int mode)
{
    if (fd < 0)
        return posix_spawn_file_actions_addopen(actions, target, "/dev/null", mode, 0);
    // dup2 onto itself would keep the close-on-exec flag.
    if (fd == target) {
        // The copy made by dup2 lacks the flag, so going from 1 to 100 and back to 1 leaves the
        // child an open handle, and closing 100 drops the spare.
        int status = posix_spawn_file_actions_adddup2(actions, fd, 100);
        if (status == 0)
            status = posix_spawn_file_actions_adddup2(actions, 100, target);
        if (status == 0)
            status = posix_spawn_file_actions_addclose(actions, 100);
        return status;
    }
    return posix_spawn_file_actions_adddup2(actions, fd, target);
}

} // namespace

bool KXProcessSpawn(const KXSpawnRequest &request, pid_t *pid)
{
    if (request.argv == nullptr || request.argv[0] == nullptr || request.argv[0][0] == '\0') {
        errno = ENOENT;
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return false;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return false;
    }
    int status = StandardHandle(&actions, request.input, STDIN_FILENO, O_RDONLY);
    if (status == 0)
        status = StandardHandle(&actions, request.output, STDOUT_FILENO, O_WRONLY);
    if (status == 0)
        status = StandardHandle(&actions, request.error, STDERR_FILENO, O_WRONLY);
    // The child starts with the default dispositions and nothing blocked,
    // whatever the engine ignores (a broken pipe, for one).
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // Exec resets caught signals by itself but keeps ignored ones ignored, so these three are
    // named explicitly.
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    sigaddset(&defaults, SIGXFSZ);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (request.newsession)
        flags |= POSIX_SPAWN_SETSID;
    if (status == 0)
        status = posix_spawnattr_setsigmask(&attributes, &none);
    if (status == 0)
        status = posix_spawnattr_setsigdefault(&attributes, &defaults);
    if (status == 0)
        status = posix_spawnattr_setflags(&attributes, flags);
    // The spawn calls return their error number instead of setting errno, so status carries the
    // first failure past the remaining steps to the shared cleanup.
    if (status == 0)
        status = posix_spawnp(pid, request.argv[0], &actions, &attributes, request.argv,
                              request.envp != nullptr ? request.envp : environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (status != 0) {
        errno = status;
        return false;
    }
    return true;
}

int KXProcessHasEnded(pid_t pid)
{
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    // WNOWAIT leaves the exit status for KXProcessCollect. While the child runs, the call succeeds
    // with si_pid still 0; an interrupted call also counts as running, so a poller just asks
    // again.
    if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return errno == EINTR ? 0 : -1;
    return info.si_pid == pid ? 1 : 0;
}

bool KXProcessCollect(pid_t pid, uint32_t *exitcode)
{
    int status = 0;
    pid_t got;
    do
        got = waitpid(pid, &status, 0);
    while (got < 0 && errno == EINTR);
    if (got != pid)
        return false;
    // A normal exit with 3 gives 3; death by SIGKILL, signal 9, gives 137.
    if (WIFEXITED(status))
        *exitcode = uint32_t(WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
        *exitcode = uint32_t(128 + WTERMSIG(status));
    else
        *exitcode = 0;
    return true;
}

bool KXProcessTerminate(pid_t pid)
{
    // An ended child that was not yet collected still accepts the signal, so it is collected here
    // as well.
    if (kill(pid, SIGKILL) != 0)
        return false;
    uint32_t code;
    KXProcessCollect(pid, &code);
    return true;
}

int KXProcessEndDescriptor(pid_t pid)
{
#ifdef SYS_pidfd_open
    // The descriptor polls as readable once the process ends, and the caller must close it. Where
    // the system has no such call the result is -1.
    long fd = syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) {
        fcntl(int(fd), F_SETFD, FD_CLOEXEC);
        return int(fd);
    }
#else
    (void)pid;
#endif
    return -1;
}

void KXBrokenPipeSignalIgnore()
{
    signal(SIGPIPE, SIG_IGN);
}

bool KXProgramFind(const char *name, std::string *path)
{
    if (name == nullptr || *name == '\0')
        return false;
    if (std::strchr(name, '/') != nullptr) {
        *path = name;
        return access(name, X_OK) == 0;
    }
    const char *search = std::getenv("PATH");
    std::string folders = search != nullptr ? search : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    // The bound includes the size so that an empty last entry counts: "/bin:" yields /bin, then at
    // start 5 an empty folder, searched as the current one.
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        std::string folder = folders.substr(start, end - start);
        std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) {
            *path = candidate;
            return true;
        }
        start = end + 1;
    }
    return false;
}
