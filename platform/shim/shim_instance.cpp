#include "platform/shim/shim_instance.h"

#include "foundation/fnd_byteorder.h"
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

int Milliseconds(double seconds)
{
    double ms = std::ceil(seconds * 1000.0);
    return ms <= 0 ? 0 : ms > 2147483647.0 ? 2147483647 : int(ms);
}

// Waits until the descriptor is ready for the events; false on time-out.
bool WaitFor(int fd, short events, int milliseconds)
{
    struct pollfd entry = {fd, events, 0};
    int ready;
    do
        ready = poll(&entry, 1, milliseconds);
    while (ready < 0 && errno == EINTR);
    return ready > 0;
}

// Reads exactly `length` bytes within the time-out.
bool ReadAll(int fd, void *bytes, size_t length, int milliseconds)
{
    char *at = static_cast<char *>(bytes);
    while (length > 0) {
        if (!WaitFor(fd, POLLIN, milliseconds))
            return false;
        ssize_t got = recv(fd, at, length, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        at += got;
        length -= size_t(got);
    }
    return true;
}

bool WriteAll(int fd, const void *bytes, size_t length, int milliseconds)
{
    const char *at = static_cast<const char *>(bytes);
    while (length > 0) {
        if (!WaitFor(fd, POLLOUT, milliseconds))
            return false;
        ssize_t put = send(fd, at, length, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        at += put;
        length -= size_t(put);
    }
    return true;
}

// Whether the process at the other end of a local socket runs as this user.
bool PeerIsSameUser(int fd)
{
    struct ucred credentials;
    socklen_t size = sizeof credentials;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && size == sizeof credentials &&
           credentials.uid == geteuid();
}

// Where a local socket is bound or reached. A path of up to 107 bytes fits
// the address whole; a longer one (a runtime folder that lies deep) is
// reached through a descriptor of its folder, as /proc/self/fd/<n>/<name>,
// which always fits: without it two instances there would never meet. The
// descriptor stays open until the bind or connect is done.
class SocketPlace {
public:
    SocketPlace() { std::memset(&m_address, 0, sizeof m_address); }
    ~SocketPlace()
    {
        if (m_folder >= 0)
            close(m_folder);
    }
    SocketPlace(const SocketPlace &) = delete;
    SocketPlace &operator=(const SocketPlace &) = delete;

    bool Open(const char *path)
    {
        m_address.sun_family = AF_UNIX;
        size_t length = std::strlen(path);
        if (length < sizeof m_address.sun_path) {
            std::memcpy(m_address.sun_path, path, length + 1);
            return true;
        }
        const char *slash = std::strrchr(path, '/');
        if (slash == nullptr || slash[1] == '\0')
            return false;
        std::string folder(path, slash == path ? 1 : size_t(slash - path));
        m_folder = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (m_folder < 0)
            return false;
        int written = std::snprintf(m_address.sun_path, sizeof m_address.sun_path, "/proc/self/fd/%d/%s", m_folder,
                                    slash + 1);
        return written > 0 && size_t(written) < sizeof m_address.sun_path;
    }
    const struct sockaddr *Address() const { return reinterpret_cast<const struct sockaddr *>(&m_address); }
    socklen_t Size() const { return sizeof m_address; }

private:
    struct sockaddr_un m_address;
    int m_folder = -1;
};

void PutWord(unsigned char *at, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace

KXShimFolderStatus KXShimFolderCheck(const char *path)
{
    struct stat info;
    if (lstat(path, &info) != 0)
        return kKXShimFolderMissing;
    if (!S_ISDIR(info.st_mode))
        return kKXShimFolderNotFolder;
    if (info.st_uid != geteuid())
        return kKXShimFolderWrongOwner;
    if ((info.st_mode & 077) != 0)
        return kKXShimFolderOpenToOthers;
    return kKXShimFolderUsable;
}

bool KXShimInstanceFolder(const char *leaf, std::string *path)
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') {
        *path = std::string(runtime) + "/" + leaf;
    } else {
        *path = std::string("/tmp/") + leaf + std::to_string(unsigned(geteuid()));
    }
    if (mkdir(path->c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    return KXShimFolderCheck(path->c_str()) == kKXShimFolderUsable;
}

int KXShimPidFileCreate(const char *path, const void *bytes, size_t length)
{
    // The file is written and locked under another name first: under its
    // own name, unlocked for a moment, a search would take it for stale.
    std::string fresh = std::string(path) + ".new";
    int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || write(fd, bytes, length) != ssize_t(length) ||
        rename(fresh.c_str(), path) != 0) {
        unlink(fresh.c_str());
        close(fd);
        return -1;
    }
    return fd;
}

bool KXShimPidFileReadLive(const char *path, void *bytes, size_t length)
{
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A file nobody holds locked belongs to an instance that has gone.
    if (flock(fd, LOCK_SH | LOCK_NB) == 0) {
        unlink(path);
        close(fd);
        return false;
    }
    ssize_t got = read(fd, bytes, length);
    close(fd);
    return got == ssize_t(length);
}

bool KXShimProcessRuns(uint32_t pid)
{
    return pid != 0 && pid <= 0x7fffffff && (kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

int KXShimInstanceListen(const char *path)
{
    SocketPlace place;
    if (!place.Open(path))
        return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    unlink(path);
    if (bind(fd, place.Address(), place.Size()) != 0 || chmod(path, 0600) != 0 ||
        listen(fd, 8) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int KXShimInstanceAccept(int listener, double seconds, uint32_t *kind, std::string *data)
{
    int fd;
    do
        fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    while (fd < 0 && (errno == EINTR || errno == ECONNABORTED));
    if (fd < 0)
        return -1;
    int wait = Milliseconds(seconds);
    unsigned char header[8];
    if (!PeerIsSameUser(fd) || !ReadAll(fd, header, sizeof header, wait)) {
        close(fd);
        return -2;
    }
    *kind = KXReadLE32(header);
    uint32_t length = KXReadLE32(header + 4);
    if (length > KXshiminstancerequestlimit) {
        close(fd);
        return -2;
    }
    data->assign(length, '\0');
    if (length > 0 && !ReadAll(fd, &(*data)[0], length, wait)) {
        close(fd);
        return -2;
    }
    return fd;
}

bool KXShimInstanceRequesterGone(int connection)
{
    // The sender writes nothing after its request: anything to read now,
    // an end of file included, or a hang-up means it has gone.
    struct pollfd entry = {connection, short(POLLIN | POLLRDHUP), 0};
    int ready;
    do
        ready = poll(&entry, 1, 0);
    while (ready < 0 && errno == EINTR);
    return ready != 0;
}

void KXShimInstanceAnswer(int connection, uint32_t answer)
{
    unsigned char bytes[4];
    PutWord(bytes, answer);
    WriteAll(connection, bytes, sizeof bytes, 1000);
    close(connection);
}

bool KXShimInstanceRequest(const char *path, uint32_t kind, const std::string &data, double seconds,
                           uint32_t *answer)
{
    SocketPlace place;
    if (data.size() > KXshiminstancerequestlimit || !place.Open(path))
        return false;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    int wait = Milliseconds(seconds);
    unsigned char header[8];
    PutWord(header, kind);
    PutWord(header + 4, uint32_t(data.size()));
    unsigned char reply[4];
    bool done = connect(fd, place.Address(), place.Size()) == 0 &&
                PeerIsSameUser(fd) && WriteAll(fd, header, sizeof header, wait) &&
                WriteAll(fd, data.data(), data.size(), wait) && ReadAll(fd, reply, sizeof reply, wait);
    close(fd);
    if (done)
        *answer = KXReadLE32(reply);
    return done;
}
