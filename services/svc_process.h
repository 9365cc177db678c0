// The table of child processes: programs opened with pipes to their
// standard input and output, the shell function's command run through the
// command interpreter, documents handed to their application, reaping of
// ended processes, closing and killing. Main thread only, apart from the
// shell's reader thread, which shares only its own buffer under its lock.
#ifndef KX_SERVICES_PROCESS_H
#define KX_SERVICES_PROCESS_H

#include "services/svc_stream.h"

#include <cstdint>

class KXWorkValue;
struct KXProcessReader;

// Open modes of an entry (those the open file table shares keep its
// numbers): append and write give an input pipe, read an output pipe,
// update both, neither no pipe.
enum : int32_t {
    KX_PROCESS_APPEND = 0,
    KX_PROCESS_NEITHER = 1,
    KX_PROCESS_READ = 3,
    KX_PROCESS_WRITE = 4,
    KX_PROCESS_UPDATE = 5,
};

struct KXProcessEntry {
    char *name;               // owned: the name the script used; "shell" for the shell function
    int32_t mode;
    KXStream *output;         // over the read end of the child's standard output
    KXStream *input;          // over the write end of the child's standard input
    uint32_t id;              // the process id; 0 once reaped or killed
    int32_t handle;           // the process to wait on; 0 once reaped, killed or forgotten
    KXProcessReader *reader;  // the shell entry's reader thread, else null
    uint32_t exitcode;        // set when reaped
    uint8_t text;             // 1 text mode, 0 binary
};

extern KXProcessEntry *KXprocesses;
extern uint16_t KXprocesscount;

// Starts a program with the pipes its mode needs and appends its entry.
// The command line is split into words (blanks separate them, a word that
// begins with a double quote runs to the next one); a non-empty document
// becomes one more argument of its own. With the elevated flag the program
// is started through the elevated helper. Clears the result on success;
// "not opened" (or "access denied" for a refused elevation) on failure,
// which leaves no entry.
bool KXProcessOpen(const char *commandline, const char *document, int32_t mode, bool elevated);

// Runs the value's command through the shell command ("sh -c" form), waits
// for it while handling events and gives its whole output back in the value
// with line endings normalised; the result becomes its exit code, or empty
// for 0. Status 0 done; 2 failed (error 539 when it could not start, 538
// when the wait was interrupted, each with the command as text).
int KXShellRun(KXWorkValue &value);

// Reaps every ended process whose output has all been read.
void KXProcessesReap();
// Reaps, then removes the entries that have no process and no unread output.
void KXProcessTableSweep();
// Sweeps, then finds the newest entry of that name (case counting).
bool KXProcessLookup(const char *name, uint16_t *index);
// Stops the entry's reader and closes its pipes; the program runs on and
// its entry stays until it is reaped.
void KXProcessClose(uint16_t index);
// Ends the process with that id at once (its exit code becomes 0) and
// forgets it; nothing when no entry has the id. Any signal given is not
// used: the process is always ended outright.
void KXProcessKill(uint32_t id, int32_t signal);
// At shutdown: ends every process the engine holds a pipe to, forgets the
// others, which run on, and empties the table.
void KXProcessesKillAll();

// Hands a document or URL to the desktop's opener (xdg-open). Clears the
// result once it has been handed over; "can't open file", "no
// association", "request failed" or "no memory" otherwise.
void KXShellOpen(const char *document);
// Resolves the engine path, then opens it as KXShellOpen does.
void KXFileLaunch(const char *path);

// The engine's own process id.
uint32_t KXProcessGetId();

#endif
