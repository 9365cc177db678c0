// What running instances of one program need to find and reach each
// other, on one user's account only: a private folder of the user's, pid
// files locked by their owner for as long as it runs, and a local socket
// per instance over which a request and its answer pass. The peer of every
// connection must run as the same user; anything else is turned away.
#ifndef KX_PLATFORM_SHIM_INSTANCE_H
#define KX_PLATFORM_SHIM_INSTANCE_H

#include <cstddef>
#include <cstdint>
#include <string>

// What the check of an existing folder found.
enum KXShimFolderStatus {
    kKXShimFolderUsable = 0,  // a real folder of this user, open to no one else
    kKXShimFolderMissing,
    kKXShimFolderNotFolder,   // a file, a symbolic link or something else
    kKXShimFolderWrongOwner,
    kKXShimFolderOpenToOthers // group or others have some access
};

// Checks a folder without following a symbolic link at its last level.
KXShimFolderStatus KXShimFolderCheck(const char *path);

// The folder for this user's instances, made (mode 0700) when missing:
// the leaf under $XDG_RUNTIME_DIR when that is an absolute path, else
// under /tmp with the user id appended to the leaf. False when it cannot
// be made or the folder there is not usable (see KXShimFolderCheck).
bool KXShimInstanceFolder(const char *leaf, std::string *path);

// Creates (or truncates) the file, locks it for this process's lifetime
// and writes the bytes; the descriptor stays open (-1 on failure, nothing
// left locked).
int KXShimPidFileCreate(const char *path, const void *bytes, size_t length);
// Reads a pid file that no running process holds locked: such a file is
// stale and is removed (answer false). A held file's first `length` bytes
// are read; true when exactly that many were.
bool KXShimPidFileReadLive(const char *path, void *bytes, size_t length);
// Whether a process of the id runs.
bool KXShimProcessRuns(uint32_t pid);

// Largest request accepted over an instance socket.
constexpr uint32_t KXshiminstancerequestlimit = 64u << 10;

// Listens on a local socket at the path (a stale one there is replaced);
// the descriptor, or -1. Paths of any length serve, here and in
// KXShimInstanceRequest: one too long for a socket address is reached
// through its folder's descriptor (which needs /proc).
int KXShimInstanceListen(const char *path);
// Takes one request from a listening socket: waits for a connection, turns
// away peers of another user, reads the request (a kind word, a length and
// at most KXshiminstancerequestlimit bytes) within the time-out. The
// connection's descriptor, or -1 when the listening socket failed; a peer
// turned away or a malformed request gives -2 and nothing to answer.
int KXShimInstanceAccept(int listener, double seconds, uint32_t *kind, std::string *data);
// Whether the peer of a connection taken by KXShimInstanceAccept has gone
// (closed its end, or died) and so no longer waits for the answer: a
// request whose sender gave up is not acted on.
bool KXShimInstanceRequesterGone(int connection);
// Answers a connection taken by KXShimInstanceAccept, and closes it.
void KXShimInstanceAnswer(int connection, uint32_t answer);
// Sends a request to the instance listening at the path and waits for its
// answer up to the time-out; false when it cannot be reached, runs as
// another user or does not answer in time.
bool KXShimInstanceRequest(const char *path, uint32_t kind, const std::string &data, double seconds,
                           uint32_t *answer);

#endif
