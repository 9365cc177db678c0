// The engine's entry point and its two ends: start-up, which reads the
// command line and creates every runtime global, and shutdown, which frees
// them again in reverse order.
#ifndef KX_OBJECTS_RUNTIME_STARTUP_H
#define KX_OBJECTS_RUNTIME_STARTUP_H

#include <cstdint>
#include <string>

// At most this many entries, argv[0] included, come out of the command line.
const uint32_t kKXArgumentsMaximum = 256;

// Whether the runtime's open ends by starting the project carried in the
// executable: set by the engine's own entry point; programs that link the
// runtime for their own use (the script runner, tests) leave it clear.
extern uint8_t KXprojectstartup;

// The whole life of the engine process, given the command line that follows
// the program name; answers the process exit status.
int KXEngineMain(const char *commandline);

// Joins argv[1..] into one command line: arguments with white space, or
// empty ones, are put in double quotes, so splitting gives them back.
std::string KXCommandLineBuild(int argc, char **argv);
// Whether the command line asks the process to be the elevated helper:
// exactly 23 characters that begin with "-elevated-slave".
bool KXCommandLineIsElevatedHelper(const char *commandline);
// Splits a command line in place into argv[first..]: white space separates
// tokens; a token opened by a double quote runs to the next one. At most
// `capacity` entries in all; answers the entry count (first included).
uint32_t KXArgumentsSplit(char *line, char **argv, uint32_t first, uint32_t capacity);

// Start-up on the start-up fiber: reads the options and opens the runtime.
bool KXRuntimeInitialize(int argc, char **argv, char **envp);
// Reads the options of argv[1..]; false (with the reason on standard error)
// for a bad option. Positional arguments go to KXArgumentAdd.
bool KXOptionsRead(int argc, char **argv);
// Creates every runtime global in its order; false when one cannot exist.
bool KXRuntimeOpen(int argc, char **argv, char **envp);
// What closing the runtime leaves: everything freed, for a caller that
// goes on (a test opening the runtime again, a benchmark), or, when the
// process ends next, all that the system does not end with it (windows,
// child processes, sockets, print jobs, externals, files) closed and the
// memory left to the system: freeing a loaded stack's many small blocks
// one by one took a third of a run that loads a stack and quits. The
// sanitizer build frees everything either way, so that the leak checker
// still sees what the engine lost.
enum KXRuntimeEnding : uint8_t { KXruntimeendingfree, KXruntimeendingexit };

// Closes the globals in reverse order; answers KXexitcode.
int KXRuntimeClose(KXRuntimeEnding ending = KXruntimeendingfree);
// Reports the failed start-up and ends the process.
[[noreturn]] void KXStartupFail();

// Makes the next argument variable ("$0", "$1" ...) holding the text.
bool KXArgumentAdd(const char *text);
// Sets "$#".
bool KXArgumentCountSet(uint32_t count);
// The variable name an environment entry "NAME=value" makes ("$NAME"),
// or false when the entry makes none (its name must begin with A-Z).
bool KXEnvironmentEntryName(const char *entry, std::string *variable, const char **value);

#endif
