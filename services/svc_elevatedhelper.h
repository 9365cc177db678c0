// The elevated helper: a second copy of the engine, started with
// administrator rights through a configurable launcher, that starts one
// program for the instance that asked and hands it over.
//
// The requester starts "<launcher> <engine> -elevated-slave<thread>" with a
// connected socket as the helper's standard input. The helper checks that
// the socket leads to the engine instance that started it, makes the
// program's two pipes, sends their far ends back (message 1034, first
// form), reads two frames from the program's input pipe (the argument
// vector and the environment block, each as NUL-terminated strings with one
// more NUL after the last), starts the program held until it is announced,
// sends its process id (message 1034, second form), lets it run and exits.
// Everything the requester writes after the frames reaches the program.
#ifndef KX_SERVICES_ELEVATEDHELPER_H
#define KX_SERVICES_ELEVATEDHELPER_H

#include <cstdint>
#include <sys/types.h>

// The message that carries descriptors and ids from the helper.
constexpr uint32_t kKXHelperMessage = 1034;
// The largest frames the helper accepts.
constexpr uint32_t kKXHelperArgumentsMaximum = 256 * 1024;
constexpr uint32_t kKXHelperEnvironmentMaximum = 1024 * 1024;

// A frame: the body length as 4 bytes little-endian, then the body. True
// only when everything was written.
bool KXFrameWrite(uint32_t length, const void *bytes, int fd);
// Reads one frame of at most `maximum` bytes into a new buffer (release
// with KXMemoryDeallocate); false when it is longer or does not arrive whole.
bool KXFrameRead(int fd, uint32_t maximum, char **bytes, uint32_t *length);

// Requester side: starts the program through the helper. The launcher is
// named by the environment variable KX_ELEVATE (words such as "pkexec" or
// "sudo -n"); without one, or when the launcher ends before the helper
// answered, the elevation counts as declined. On success the program runs
// as a child of the engine and the descriptors are the engine's ends of its
// output and input pipes. False with errno set; *declined tells a refused
// elevation from other failures.
bool KXElevatedProcessStart(char *const *argv, pid_t *pid, int *output, int *input, bool *declined);

// Helper side: the whole life of the helper process. Answers 0.
int KXElevatedHelperMain(const char *commandline);

#endif
