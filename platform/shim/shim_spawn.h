// Child processes and anonymous pipes, in place of the system's process
// creation, pipe, wait and termination calls. A process is named by its
// process id, which also serves as the handle to wait on.
#ifndef KX_PLATFORM_SHIM_SPAWN_H
#define KX_PLATFORM_SHIM_SPAWN_H

#include <cstdint>
#include <string>
#include <sys/types.h>

// Makes a pipe whose two ends are closed in every program the engine
// starts unless handed to it as a standard handle. False with errno set.
bool KXPipeCreate(int ends[2]);

// Bytes waiting in a pipe; -1 when the query fails.
int KXPipeAvailable(int fd);

// What a new process gets: its argument vector (argv[0] is the program,
// looked up along PATH when it has no "/"), its environment (null: the
// engine's own), its three standard handles, and whether it starts a
// session of its own, apart from the engine's terminal.
struct KXSpawnRequest {
    char *const *argv = nullptr;
    char *const *envp = nullptr;
    int input = -1;
    int output = -1;
    int error = -1;
    bool newsession = false;
};

// Starts the program; false with errno set when it could not be started
// (a program that does not exist or may not be run included).
bool KXProcessSpawn(const KXSpawnRequest &request, pid_t *pid);

// Whether a child has ended, without collecting it: 0 still running, 1
// ended, -1 the query failed (no such child).
int KXProcessHasEnded(pid_t pid);
// Collects an ended child (waiting for it when it has not ended yet) and
// gives its exit code: the status it exited with, or 128 + the signal that
// ended it. False when it is not a child of the engine.
bool KXProcessCollect(pid_t pid, uint32_t *exitcode);
// Ends a child at once and collects it. False when it could not be
// signalled.
bool KXProcessTerminate(pid_t pid);
// A descriptor that polls readable once the child has ended; -1 when the
// system cannot give one (then callers look again from time to time).
int KXProcessEndDescriptor(pid_t pid);

// Writing to a pipe whose reader has gone fails with EPIPE instead of
// ending the engine.
void KXBrokenPipeSignalIgnore();

// Searches PATH for a program that may be run; false when none.
bool KXProgramFind(const char *name, std::string *path);

#endif
