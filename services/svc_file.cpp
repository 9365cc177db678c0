#include "services/svc_file.h"

#include "foundation/fnd_memory.h"
#include "platform/shim/shim_descriptor.h"
#include "platform/shim/shim_environment.h"
#include "platform/shim/shim_process.h"
#include "platform/shim/shim_selfsection.h"
#include "platform/shim/shim_serial.h"
#include "services/svc_result.h"
#include "services/svc_runtime.h"
#include "services/svc_system.h"
#include "script/scr_workvalue.h"
#include "services/svc_stream.h"

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

// ---- paths -----------------------------------------------------------------

bool CurrentFolder(std::string *folder)
{
    std::vector<char> buffer(512);
    for (;;) {
        if (getcwd(buffer.data(), buffer.size()) != nullptr) {
            *folder = buffer.data();
            return true;
        }
        if (errno != ERANGE || buffer.size() > (1u << 20))
            return false;
        buffer.resize(buffer.size() * 2);
    }
}

// The folder part of a path (up to its last "/"), "/" for a top-level name.
std::string FolderOf(const std::string &path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// Resolves a path, putting "can't open file"-style failures to the caller.
bool Resolve(const char *path, std::string *resolved)
{
    return KXPathResolve(path, resolved);
}

// Resolves a path and runs one system call on it: false when the path does
// not resolve, or when the call fails (its errno kept for the script).
bool ResolvedCall(const char *path, int (*call)(const char *))
{
    std::string resolved;
    if (!Resolve(path, &resolved))
        return false;
    if (call(resolved.c_str()) != 0) {
        KXErrnoSet(errno);
        return false;
    }
    return true;
}

// ---- URL encoding of listed names ------------------------------------------

void URLEncodeAppend(const std::string &text, std::string *out)
{
    static const char hex[] = "0123456789ABCDEF";
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
            c == '-' || c == '.' || c == '_') {
            out->push_back(char(c));
        } else if (c == ' ') {
            out->push_back('+');
        } else if (c == '\n') {
            out->append("%0D%0A");
        } else {
            out->push_back('%');
            out->push_back(hex[c >> 4]);
            out->push_back(hex[c & 15]);
        }
    }
}

// ---- line endings ------------------------------------------------------------

// CR LF and lone CR become LF, NUL becomes a space; in place, as the text
// only shrinks. Answers the new size.
size_t NormalizeLineEndings(char *text, size_t size)
{
    size_t out = 0;
    for (size_t i = 0; i < size; i++) {
        char c = text[i];
        if (c == '\r') {
            if (i + 1 < size && text[i + 1] == '\n')
                i++;
            c = '\n';
        } else if (c == '\0') {
            c = ' ';
        }
        text[out++] = c;
    }
    return out;
}

std::string ExpandLineEndings(const std::string &text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n')
            out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

// ---- whole-file helpers -------------------------------------------------------

// The mode a newly created file gets: 0666 less the process's mask.
mode_t NewFileMode()
{
    mode_t mask = umask(0);
    umask(mask);
    return mode_t(0666) & ~mask;
}

// ---- special folders ------------------------------------------------------------

std::string HomeFolder()
{
    const char *home = KXEnvironmentGet("HOME");
    return home != nullptr ? home : "";
}

// An XDG base folder: the variable when it is set to an absolute path, else
// the default under the home folder.
std::string XDGBase(const char *variable, const char *fallback)
{
    const char *value = KXEnvironmentGet(variable);
    if (value != nullptr && value[0] == '/')
        return value;
    return HomeFolder() + "/" + fallback;
}

// A user folder ("DESKTOP", "DOCUMENTS") from the environment or the user's
// folder list ($XDG_CONFIG_HOME/user-dirs.dirs), else its default name.
std::string XDGUserFolder(const char *which, const char *fallback)
{
    std::string variable = std::string("XDG_") + which + "_DIR";
    const char *value = KXEnvironmentGet(variable.c_str());
    if (value != nullptr && value[0] == '/')
        return value;
    std::string list = XDGBase("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs";
    FILE *file = std::fopen(list.c_str(), "r");
    if (file != nullptr) {
        char line[1024];
        std::string prefix = variable + "=\"";
        std::string found;
        while (std::fgets(line, sizeof line, file) != nullptr) {
            std::string text = line;
            if (text.compare(0, prefix.size(), prefix) != 0)
                continue;
            size_t close = text.find('"', prefix.size());
            if (close == std::string::npos)
                continue;
            found = text.substr(prefix.size(), close - prefix.size());
        }
        std::fclose(file);
        if (found.compare(0, 6, "$HOME/") == 0)
            found = HomeFolder() + found.substr(5);
        else if (found == "$HOME")
            found = HomeFolder();
        if (!found.empty() && found[0] == '/')
            return found;
    }
    return HomeFolder() + "/" + fallback;
}

// The folder of a shell folder number that has a meaning here.
bool ShellFolder(long number, std::string *folder)
{
    switch (number) {
    case 0: *folder = XDGUserFolder("DESKTOP", "Desktop"); return true;
    case 5: *folder = XDGUserFolder("DOCUMENTS", "Documents"); return true;
    case 11: *folder = XDGBase("XDG_DATA_HOME", ".local/share") + "/applications"; return true;
    case 20: *folder = XDGBase("XDG_DATA_HOME", ".local/share") + "/fonts"; return true;
    case 26: *folder = XDGBase("XDG_DATA_HOME", ".local/share"); return true;
    case 40: *folder = HomeFolder(); return true;
    default: return false;
    }
}

bool IsFolder(const std::string &path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::string TemporaryFolder()
{
    const char *tmp = KXEnvironmentGet("TMPDIR");
    std::string folder = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

std::string s_tempname;

} // namespace

// ---- paths --------------------------------------------------------------------------

void KXPathNormalizeText(std::string *path)
{
    const std::string &text = *path;
    std::string lead;
    size_t at = 0;
    if (text.compare(0, 2, "//") == 0 && text.compare(0, 3, "///") != 0) {
        lead = "//";
        at = 2;
    } else if (!text.empty() && text[0] == '/') {
        lead = "/";
        at = 1;
    }
    std::vector<std::string> parts;
    size_t fixed = 0; // leading ".." of a relative path that cannot be removed
    while (at <= text.size()) {
        size_t slash = text.find('/', at);
        if (slash == std::string::npos)
            slash = text.size();
        std::string part = text.substr(at, slash - at);
        at = slash + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (parts.size() > fixed)
                parts.pop_back();
            else if (lead.empty()) {
                parts.push_back(part);
                fixed++;
            }
            continue;
        }
        parts.push_back(part);
    }
    std::string out = lead;
    for (size_t i = 0; i < parts.size(); i++) {
        if (i > 0)
            out.push_back('/');
        out += parts[i];
    }
    bool trailing = text.size() > lead.size() && text.back() == '/' && !parts.empty();
    if (trailing)
        out.push_back('/');
    if (out.empty())
        out = ".";
    path->swap(out);
}

bool KXPathResolve(const char *path, std::string *resolved)
{
    if (path == nullptr)
        return false;
    std::string result;
    if (path[0] == '/') {
        result = path;
    } else {
        if (!CurrentFolder(&result))
            return false;
        while (result.size() > 1 && result.back() == '/')
            result.pop_back();
        if (path[0] != '\0') {
            if (result != "/")
                result.push_back('/');
            result += path;
        }
    }
    KXPathNormalizeText(&result);
    *resolved = result;
    return true;
}

bool KXPathResolveNative(const char *path, std::string *resolved)
{
    return KXPathResolve(path, resolved);
}

bool KXFolderGetCurrent(std::string *folder)
{
    return CurrentFolder(folder);
}

bool KXFolderSetCurrent(const char *path)
{
    return ResolvedCall(path, chdir);
}

bool KXFolderCreate(const char *path)
{
    return ResolvedCall(path, [](const char *folder) { return mkdir(folder, 0777); });
}

bool KXFolderDelete(const char *path)
{
    return ResolvedCall(path, rmdir);
}

bool KXFileRename(const char *from, const char *to)
{
    std::string source, target;
    if (!Resolve(from, &source) || !Resolve(to, &target))
        return false;
    if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) {
        KXErrnoSet(errno);
        return false;
    }
    // A file system without the no-replace form: test, then move.
    struct stat status;
    if (lstat(target.c_str(), &status) == 0) {
        KXErrnoSet(EEXIST);
        return false;
    }
    if (rename(source.c_str(), target.c_str()) != 0) {
        KXErrnoSet(errno);
        return false;
    }
    return true;
}

bool KXFileDelete(const char *path)
{
    return ResolvedCall(path, unlink);
}

bool KXPathExists(const char *path, bool wantfile)
{
    if (path == nullptr || path[0] == '\0')
        return false;
    std::string resolved;
    if (!Resolve(path, &resolved))
        return false;
    if (resolved.size() > 1 && resolved.back() == '/')
        resolved.pop_back();
    struct stat status;
    if (stat(resolved.c_str(), &status) != 0)
        return false;
    return wantfile ? !S_ISDIR(status.st_mode) : S_ISDIR(status.st_mode);
}

bool KXPathIsReadOnly(const char *path)
{
    std::string resolved;
    if (!Resolve(path, &resolved))
        return false;
    struct stat status;
    if (stat(resolved.c_str(), &status) != 0)
        return false;
    return S_ISDIR(status.st_mode) || (status.st_mode & S_IWUSR) == 0;
}

int KXFileChmod(const char *path, uint32_t mode)
{
    struct stat status;
    if (path == nullptr || stat(path, &status) != 0) {
        KXErrnoSet(errno);
        return 2;
    }
    mode_t bits = status.st_mode & 07777;
    if ((mode & 0200) != 0)
        bits |= S_IWUSR;
    else
        bits &= ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH);
    if (chmod(path, bits) != 0) {
        KXErrnoSet(errno);
        return 2;
    }
    return 0;
}

uint32_t KXUmaskSet(uint32_t mask)
{
    return uint32_t(umask(mode_t(mask & 0777)));
}

// ---- opening files ---------------------------------------------------------------

namespace {

// A stream over an open descriptor; the descriptor is closed when no stream
// can be made.
KXStream *StreamOver(int fd)
{
    KXStream *stream = KXStreamCreateFile(fd);
    if (stream == nullptr)
        close(fd);
    return stream;
}

KXStream *OpenSerial(const std::string &name)
{
    std::string device;
    if (!KXSerialDevicePath(name.c_str(), &device)) {
        KXErrnoSet(ENOENT);
        return nullptr;
    }
    int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        KXErrnoSet(errno);
        return nullptr;
    }
    std::string control = KXServicesSerialControlString();
    KXSerialStatus status = KXSerialConfigure(fd, control.c_str());
    if (status != KX_SERIAL_OK) {
        KXErrnoSet(errno);
        KXServicesResultSet(status == KX_SERIAL_TIMEOUTS_ERROR ? "SetCommTimeouts error" : "SetCommState error");
        close(fd);
        return nullptr;
    }
    KXStream *stream = StreamOver(fd);
    if (stream == nullptr)
        return nullptr;
    KXFileStream *port = static_cast<KXFileStream *>(stream);
    port->pipe = false;
    port->serial = true;
    return stream;
}

} // namespace

KXStream *KXFileOpen(const char *path, const char *mode, bool maymap, int ignored, int64_t start)
{
    (void)ignored;
    if (path == nullptr || mode == nullptr)
        return nullptr;
    std::string name = path;
    bool device = !name.empty() && name.back() == ':';
    if (device && strncasecmp(name.c_str(), "COM", 3) == 0) {
        name.pop_back();
        return OpenSerial(name);
    }
    std::string resolved;
    if (!Resolve(path, &resolved))
        return nullptr;
    int flags;
    bool append = false;
    bool readonly = false;
    if (std::strcmp(mode, "rb") == 0) {
        flags = O_RDONLY;
        readonly = true;
    } else if (std::strcmp(mode, "wb") == 0) {
        flags = O_WRONLY | O_CREAT | O_TRUNC;
    } else if (std::strcmp(mode, "r+b") == 0) {
        flags = O_RDWR | O_CREAT;
    } else if (std::strcmp(mode, "ab") == 0) {
        flags = O_WRONLY | O_CREAT;
        append = true;
    } else {
        return nullptr;
    }
    if (device)
        flags &= ~(O_CREAT | O_TRUNC);
    int fd = open(resolved.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) {
        KXErrnoSet(errno);
        return nullptr;
    }
    // A folder is never opened as a file.
    struct stat status;
    if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        KXErrnoSet(S_ISDIR(status.st_mode) ? EISDIR : errno);
        close(fd);
        return nullptr;
    }
    if (append && lseek(fd, 0, SEEK_END) < 0) {
        KXErrnoSet(errno);
        close(fd);
        return nullptr;
    }
    if (maymap && readonly && !device && KXServicesMappingEnabled()) {
        // The view outlives the descriptor.
        KXStream *mapped = KXStreamCreateMapped(fd);
        if (mapped != nullptr) {
            close(fd);
            KXStreamSeekAbsolute(mapped, start);
            mapped->flags &= uint16_t(~KX_STREAM_REPOSITIONED);
            return mapped;
        }
    }
    KXStream *stream = StreamOver(fd);
    if (stream == nullptr)
        return nullptr;
    if (start != 0 && lseek(fd, off_t(start), SEEK_SET) < 0) {
        KXErrnoSet(errno);
        KXStreamClose(&stream);
        return nullptr;
    }
    return stream;
}

// ---- listing ------------------------------------------------------------------------

namespace {

// Creation time where the file system keeps one, else the status-change time.
long CreationTime(const char *path, const struct stat &status)
{
    struct statx extended;
    if (statx(AT_FDCWD, path, 0, STATX_BTIME, &extended) == 0 && (extended.stx_mask & STATX_BTIME) != 0)
        return long(extended.stx_btime.tv_sec);
    return long(status.st_ctime);
}

} // namespace

void KXFolderList(std::string *value, bool files, bool detailed)
{
    value->clear();
    DIR *folder = opendir(".");
    if (folder == nullptr) {
        KXErrnoSet(errno);
        return;
    }
    std::vector<std::string> names;
    while (struct dirent *entry = readdir(folder)) {
        if (std::strcmp(entry->d_name, ".") != 0)
            names.push_back(entry->d_name);
    }
    closedir(folder);
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
        struct stat status;
        // A link counts as what it points at; a dangling one as a file.
        if (stat(name.c_str(), &status) != 0 && lstat(name.c_str(), &status) != 0)
            continue;
        if (S_ISDIR(status.st_mode) == files)
            continue;
        if (!detailed) {
            *value += name;
        } else {
            URLEncodeAppend(name, value);
            char fields[160];
            std::snprintf(fields, sizeof fields, ",%lld,,%ld,%ld,%ld,,,,%03o,", (long long)status.st_size,
                          CreationTime(name.c_str(), status), long(status.st_mtime), long(status.st_atime),
                          unsigned(status.st_mode & 0777));
            *value += fields;
        }
        value->push_back('\n');
    }
    if (!value->empty())
        value->pop_back();
}

// ---- whole files --------------------------------------------------------------------

namespace {

// Opens the file a whole-file read takes and answers its size; false (the
// result and the error number set) when it cannot be opened, is a folder,
// or holds more than a value can.
bool WholeFileOpen(const std::string &path, int *fd, uint64_t *size)
{
    std::string resolved;
    if (!KXServicesCanAccessDisk() || !Resolve(path.c_str(), &resolved)) {
        KXServicesResultSet("can't open file");
        return false;
    }
    *fd = open(resolved.c_str(), O_RDONLY | O_CLOEXEC);
    if (*fd < 0) {
        KXErrnoSet(errno);
        KXServicesResultSet("can't open file");
        return false;
    }
    struct stat status;
    int error = 0;
    if (fstat(*fd, &status) != 0)
        error = errno;
    else if (S_ISDIR(status.st_mode))
        error = EISDIR;
    else if (uint64_t(status.st_size) > KXfilereadlimit)
        error = EFBIG;
    if (error != 0) {
        close(*fd);
        KXErrnoSet(error);
        KXServicesResultSet("error reading file");
        return false;
    }
    *size = uint64_t(status.st_size);
    return true;
}

// Reads exactly size bytes into the block; false (errno set) on a failed
// or short read.
bool ReadExactly(int fd, char *block, size_t size)
{
    size_t done = 0;
    while (done < size) {
        ssize_t got = read(fd, block + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            if (got == 0)
                errno = EIO;
            return false;
        }
        done += size_t(got);
    }
    return true;
}

// Ends a whole-file read that failed after the open.
bool WholeFileFail(int fd)
{
    KXErrnoSet(errno != 0 ? errno : EIO);
    close(fd);
    KXServicesResultSet("error reading file");
    return false;
}

} // namespace

bool KXFileReadAll(const std::string &path, char **bytes, uint32_t *length, bool binary)
{
    int fd;
    uint64_t size;
    if (!WholeFileOpen(path, &fd, &size))
        return false;
    static_assert(KXfilereadlimit <= UINT32_MAX, "the length is 32 bits");
    void *block;
    if (!KXMemoryAllocate(size_t(size), &block)) {
        errno = ENOMEM;
        return WholeFileFail(fd);
    }
    char *text = static_cast<char *>(block);
    if (!ReadExactly(fd, text, size_t(size))) {
        KXMemoryDeallocate(text);
        return WholeFileFail(fd);
    }
    close(fd);
    *bytes = text;
    *length = uint32_t(binary ? size : NormalizeLineEndings(text, size_t(size)));
    KXServicesResultClear();
    return true;
}

bool KXFileWriteAll(const char *path, const std::string &data, bool binary)
{
    std::string resolved;
    if (!KXServicesCanAccessDisk() || path == nullptr || !Resolve(path, &resolved)) {
        KXServicesResultSet("can't open file");
        return false;
    }
    std::string text = binary ? data : ExpandLineEndings(data);
    // Through a link the file it names is replaced, not the link.
    struct stat status;
    bool exists = stat(resolved.c_str(), &status) == 0;
    if (exists) {
        char *real = realpath(resolved.c_str(), nullptr);
        if (real != nullptr) {
            resolved = real;
            std::free(real);
        }
    }
    if (exists && !S_ISREG(status.st_mode)) {
        // A device or pipe is written in place: there is nothing to replace.
        int fd = open(resolved.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) {
            KXErrnoSet(errno);
            KXServicesResultSet("can't open file");
            return false;
        }
        bool written = KXDescriptorWriteAll(fd, text.data(), text.size());
        int error = errno;
        close(fd);
        if (!written) {
            KXErrnoSet(error);
            KXServicesResultSet("error writing file");
            return false;
        }
        KXServicesResultClear();
        return true;
    }
    mode_t mode = exists ? (status.st_mode & 07777) : NewFileMode();
    int failure = KXFileReplaceAtomically(resolved.c_str(), text.data(), text.size(), mode);
    if (failure != KXfilereplaceok) {
        KXServicesResultSet(failure == KXfilereplacecantcreate ? "can't open file" : "error writing file");
        return false;
    }
    KXServicesResultClear();
    return true;
}

int KXFileReplaceAtomically(const char *path, const char *data, size_t length, mode_t mode)
{
    KXFileReplacement replacement;
    if (!KXFileReplacementCreate(path, mode, &replacement))
        return KXfilereplacecantcreate;
    if (!KXFileReplacementWrite(&replacement, data, length) || !KXFileReplacementCommit(&replacement, true))
        return KXfilereplacewritefailed;
    return KXfilereplaceok;
}

namespace {

// The engine's temporary files for replacing a file are named
// ".<name>.save-<process id>.XXXXXX" beside it: one left behind by a
// process that was killed while writing is told from the user's files by
// its name, and from a write still under way by its process being gone.
// The name keeps within the longest name a folder takes.
std::string ReplacementPrefix(const std::string &target)
{
    return "." + target.substr(target.find_last_of('/') + 1).substr(0, 200) + ".save-";
}

// Whether a folder entry is a temporary of the prefix left by a process
// that no longer runs.
bool IsStaleReplacement(const char *entry, const std::string &prefix)
{
    if (std::strncmp(entry, prefix.c_str(), prefix.size()) != 0)
        return false;
    const char *digits = entry + prefix.size();
    char *end = nullptr;
    errno = 0;
    long owner = std::strtol(digits, &end, 10);
    if (end == digits || !std::isdigit(static_cast<unsigned char>(*digits)) || errno != 0 || owner <= 0 ||
        owner > INT32_MAX || *end != '.' || std::strlen(end + 1) != 6)
        return false;
    if (pid_t(owner) == getpid())
        return false;
    return kill(pid_t(owner), 0) != 0 && errno == ESRCH;
}

// A folder's stale temporaries, of every file there, as one look at the
// folder found them. Writing many files into one folder (an installer
// extracting its payload) then costs one listing of the folder instead of
// one per file. The look is taken again once it is older than
// kStaleScanLife, so that a process running for long still tidies up after
// processes killed since; those killed in between leave their temporaries
// to that later look.
struct StaleScan {
    std::vector<std::string> names;
    std::chrono::steady_clock::time_point taken;
};
const std::chrono::seconds kStaleScanLife(10);
// Folders noted at most, so that a process writing into ever new folders
// does not keep a note of each.
const size_t kStaleScanFolders = 256;

// The part of a temporary's name before its process id (".<name>.save-"),
// empty when the name is not one of a process that no longer runs.
std::string StalePrefixOf(const char *entry)
{
    const char *mark = std::strstr(entry, ".save-");
    for (const char *next = mark; next != nullptr; next = std::strstr(next + 1, ".save-"))
        mark = next;
    if (entry[0] != '.' || mark == nullptr || mark == entry)
        return std::string();
    std::string prefix(entry, size_t(mark - entry) + 6);
    return IsStaleReplacement(entry, prefix) ? prefix : std::string();
}

StaleScan &StaleScanOf(const std::string &folder)
{
    static std::unordered_map<std::string, StaleScan> scans;
    auto now = std::chrono::steady_clock::now();
    auto found = scans.find(folder);
    if (found != scans.end() && now - found->second.taken < kStaleScanLife)
        return found->second;
    if (found == scans.end() && scans.size() >= kStaleScanFolders)
        scans.clear();
    StaleScan &scan = scans[folder];
    scan.names.clear();
    scan.taken = now;
    if (DIR *dir = opendir(folder.c_str())) {
        while (struct dirent *entry = readdir(dir))
            if (!StalePrefixOf(entry->d_name).empty())
                scan.names.push_back(entry->d_name);
        closedir(dir);
    }
    return scan;
}

// Removes the stale temporaries of the file in its folder: regular files
// only, never followed through a link, each checked again as it goes.
void StaleReplacementsClear(const std::string &folder, const std::string &prefix)
{
    StaleScan &scan = StaleScanOf(folder);
    for (size_t i = 0; i < scan.names.size();) {
        const std::string &name = scan.names[i];
        if (name.compare(0, prefix.size(), prefix) != 0) {
            i++;
            continue;
        }
        std::string path = (folder == "/" ? "" : folder) + "/" + name;
        struct stat status;
        if (IsStaleReplacement(name.c_str(), prefix) &&
            fstatat(AT_FDCWD, path.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode))
            unlink(path.c_str());
        scan.names.erase(scan.names.begin() + std::ptrdiff_t(i));
    }
}

} // namespace

bool KXFileReplacementCreate(const char *path, mode_t mode, KXFileReplacement *replacement)
{
    replacement->target = path;
    replacement->mode = mode;
    std::string prefix = ReplacementPrefix(replacement->target);
    std::string folder = FolderOf(replacement->target);
    StaleReplacementsClear(folder, prefix);
    std::string temporary = (folder == "/" ? "" : folder) + "/" + prefix + std::to_string(getpid()) + ".XXXXXX";
    std::vector<char> pattern(temporary.begin(), temporary.end());
    pattern.push_back('\0');
    replacement->fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (replacement->fd < 0) {
        KXErrnoSet(errno);
        return false;
    }
    replacement->temporary = pattern.data();
    return true;
}

bool KXFileReplacementBegin(const char *path, KXFileReplacement *replacement)
{
    std::string resolved;
    if (path == nullptr || !Resolve(path, &resolved))
        return false;
    // Through a link the file it names is replaced, not the link; only a
    // regular file can be replaced.
    struct stat status;
    bool exists = stat(resolved.c_str(), &status) == 0;
    if (exists) {
        // As opening it for writing would, a file this user may not write
        // is refused.
        if (!S_ISREG(status.st_mode) || access(resolved.c_str(), W_OK) != 0)
            return false;
        char *real = realpath(resolved.c_str(), nullptr);
        if (real != nullptr) {
            resolved = real;
            std::free(real);
        }
    }
    return KXFileReplacementCreate(resolved.c_str(), exists ? (status.st_mode & 07777) : NewFileMode(), replacement);
}

bool KXFileReplacementWrite(KXFileReplacement *replacement, const void *data, size_t length)
{
    if (KXDescriptorWriteAll(replacement->fd, data, length))
        return true;
    KXErrnoSet(errno);
    KXFileReplacementAbort(replacement);
    return false;
}

bool KXFileReplacementCommit(KXFileReplacement *replacement, bool durable)
{
    if (replacement->fd < 0)
        return false;
    bool ok = fchmod(replacement->fd, replacement->mode) == 0 && (!durable || fsync(replacement->fd) == 0);
    int error = errno;
    if (close(replacement->fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    replacement->fd = -1;
    if (ok && rename(replacement->temporary.c_str(), replacement->target.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        unlink(replacement->temporary.c_str());
        KXErrnoSet(error);
        return false;
    }
    if (durable) {
        // Make the new name itself durable.
        int folderfd = open(FolderOf(replacement->target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folderfd >= 0) {
            fsync(folderfd);
            close(folderfd);
        }
    }
    return true;
}

void KXFileReplacementAbort(KXFileReplacement *replacement)
{
    if (replacement->fd < 0)
        return;
    close(replacement->fd);
    replacement->fd = -1;
    unlink(replacement->temporary.c_str());
}

mode_t KXFileNewMode()
{
    return NewFileMode();
}

// ---- long and short names, shortcuts --------------------------------------------------

void KXFileGetShortPath(std::string *value)
{
    std::string resolved;
    struct stat status;
    if (!Resolve(value->c_str(), &resolved) || stat(resolved.c_str(), &status) != 0) {
        KXErrnoSet(errno);
        value->clear();
        KXServicesResultSet("can't get");
        return;
    }
    *value = resolved;
}

void KXFileGetLongPath(std::string *value)
{
    std::string resolved;
    if (!Resolve(value->c_str(), &resolved)) {
        value->clear();
        KXServicesResultSet("can't get");
        return;
    }
    // Every component must exist; their names are already the real ones.
    std::string sofar;
    size_t at = 1;
    while (at <= resolved.size()) {
        size_t slash = resolved.find('/', at);
        if (slash == std::string::npos)
            slash = resolved.size();
        sofar = resolved.substr(0, slash);
        struct stat status;
        if (slash > at && lstat(sofar.c_str(), &status) != 0) {
            KXErrnoSet(errno);
            value->clear();
            KXServicesResultSet("can't get");
            return;
        }
        at = slash + 1;
    }
    *value = resolved;
}

bool KXFileMakeShortcut(const char *target, const char *link)
{
    std::string destination;
    std::string linkpath;
    if (target == nullptr || !Resolve(target, &destination) || !Resolve(link, &linkpath))
        return false;
    if (symlink(destination.c_str(), linkpath.c_str()) != 0) {
        KXErrnoSet(errno);
        return false;
    }
    return true;
}

void KXFileReadShortcut(std::string *value)
{
    std::string linkpath;
    if (!Resolve(value->c_str(), &linkpath)) {
        value->clear();
        KXServicesResultSet("can't get");
        return;
    }
    std::vector<char> buffer(4096);
    ssize_t got = readlink(linkpath.c_str(), buffer.data(), buffer.size());
    if (got < 0 || size_t(got) >= buffer.size()) {
        KXErrnoSet(got < 0 ? errno : ENAMETOOLONG);
        value->clear();
        KXServicesResultSet("can't get");
        return;
    }
    // A link that names its target relative to its own folder answers the
    // target's whole path, as a shortcut's target always is.
    std::string target(buffer.data(), size_t(got));
    if (target.empty() || target[0] != '/') {
        std::string folder = FolderOf(linkpath);
        target = (folder == "/" ? "" : folder) + "/" + target;
        KXPathNormalizeText(&target);
    }
    value->swap(target);
}

// ---- temporary files and special folders -----------------------------------------------

const char *KXTempFileName()
{
    // TMP first, as the system's own temporary-name service does, then the
    // usual TMPDIR.
    const char *tmp = KXEnvironmentGet("TMP");
    if (tmp == nullptr || tmp[0] != '/' || !IsFolder(tmp))
        tmp = KXEnvironmentGet("TMPDIR");
    std::string folder = tmp != nullptr && tmp[0] == '/' && IsFolder(tmp) ? tmp : "/tmp";
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    std::string pattern = (folder == "/" ? "" : folder) + "/tmpXXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        KXErrnoSet(errno);
        return nullptr;
    }
    close(fd);
    s_tempname = name.data();
    return s_tempname.c_str();
}

void KXSpecialFolderGet(std::string *value)
{
    std::string name = *value;
    std::string folder;
    bool known = true;
    if (strcasecmp(name.c_str(), "temporary") == 0) {
        folder = TemporaryFolder();
    } else if (strcasecmp(name.c_str(), "engine") == 0) {
        char path[4096];
        size_t length = KXModulePathGet(path, sizeof path);
        known = length > 0;
        if (known)
            folder = FolderOf(path);
    } else {
        static const struct {
            const char *name;
            long number;
        } names[] = {{"desktop", 0}, {"fonts", 20}, {"documents", 5}, {"start", 11}, {"home", 40}, {"support", 26}};
        long number = -1;
        for (const auto &entry : names) {
            if (strcasecmp(name.c_str(), entry.name) == 0)
                number = entry.number;
        }
        if (number < 0 && !name.empty()) {
            char *end;
            long parsed = std::strtol(name.c_str(), &end, 10);
            if (*end == '\0')
                number = parsed;
        }
        known = number >= 0 && ShellFolder(number, &folder);
    }
    if (!known || folder.empty() || !IsFolder(folder)) {
        value->clear();
        KXServicesResultSet("folder not found");
        return;
    }
    KXPathNormalizeText(&folder);
    *value = folder;
    KXServicesResultClear();
}

void KXFileCopyMetadata(const char *oldpath, const char *newpath)
{
    (void)oldpath;
    (void)newpath;
}

namespace {

// Whether the file is a whole shared object for this machine: read from a
// regular file only (a FIFO would block for good) and its headers checked
// against its size (the loader maps what the headers promise, and a page
// past the end of a file cut short ends the process).
bool LibraryFileFits(const char *path)
{
    int fd = KXRegularFileOpen(path, O_RDONLY);
    if (fd < 0)
        return false;
    struct stat status;
    bool fits = false;
    if (fstat(fd, &status) == 0 && status.st_size > 0) {
        size_t length = size_t(status.st_size);
        void *image = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
        if (image != MAP_FAILED) {
            fits = KXElfLibraryFits(static_cast<const uint8_t *>(image), length);
            munmap(image, length);
        }
    }
    close(fd);
    return fits;
}

} // namespace

void *KXLibraryLoadPath(const char *path)
{
    std::string resolved;
    if (!Resolve(path, &resolved) || !LibraryFileFits(resolved.c_str()))
        return nullptr;
    return dlopen(resolved.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void KXResourceForkRead(std::string *value)
{
    value->clear();
    KXServicesResultSet("not supported");
}

void KXResourceForkWrite()
{
    KXServicesResultSet("not supported");
}

// ---- over working values -----------------------------------------------------------

namespace {

// Runs a string form that takes the value's text and leaves its answer.
void Through(KXWorkValue &value, void (*operation)(std::string *))
{
    std::string text = KXServicesValueText(value);
    operation(&text);
    KXServicesValueSet(value, text);
}

} // namespace

void KXFolderList(KXWorkValue &value, bool files, bool detailed)
{
    std::string text;
    KXFolderList(&text, files, detailed);
    KXServicesValueSet(value, text);
}

bool KXFileReadAll(KXWorkValue &value, bool binary)
{
    // Straight into the value's own buffer: the file is held once.
    std::string path = KXServicesValueText(value);
    value.Clear();
    int fd;
    uint64_t size;
    if (!WholeFileOpen(path, &fd, &size))
        return false;
    static_assert(KXfilereadlimit <= UINT32_MAX, "a value's length is 32 bits");
    char *block = size != 0 ? value.Reserve(uint32_t(size)) : nullptr;
    if (size != 0 && block == nullptr) {
        value.Clear();
        errno = ENOMEM;
        return WholeFileFail(fd);
    }
    if (!ReadExactly(fd, block, size_t(size))) {
        value.Clear();
        return WholeFileFail(fd);
    }
    close(fd);
    value.SetStaticText(block, uint32_t(size));
    if (!binary)
        value.NormalizeLineEndings();
    KXServicesResultClear();
    return true;
}

bool KXFileWriteAll(const KXStringRef &path, KXWorkValue &value, bool binary)
{
    std::string name(path.data != nullptr ? path.data : "", path.length);
    return KXFileWriteAll(name.c_str(), KXServicesValueText(value), binary);
}

void KXFileGetShortPath(KXWorkValue &value)
{
    Through(value, KXFileGetShortPath);
}

void KXFileGetLongPath(KXWorkValue &value)
{
    Through(value, KXFileGetLongPath);
}

void KXFileReadShortcut(KXWorkValue &value)
{
    Through(value, KXFileReadShortcut);
}

void KXSpecialFolderGet(KXWorkValue &value)
{
    Through(value, KXSpecialFolderGet);
}

void KXResourceForkRead(KXWorkValue &value)
{
    value.Clear();
    KXServicesResultSet("not supported");
}
