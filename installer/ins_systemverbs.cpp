/*
 * Answers questions about the system with Linux means: which processes have a file mapped, whether
 * a registry key or a file could be deleted, and where the payload bytes lie; it also prints the
 * balloon text to standard error. The functions do not call one another and keep no state between
 * calls. The file check only predicts from permissions, so its answer can be outdated by the time
 * a deletion is tried.
 */
#include "installer/ins_systemverbs.h"

#include "platform/shim/shim_registry.h"
#include "platform/shim/shim_selfsection.h"
#include "platform/shim/shim_tasks.h"
#include "services/svc_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An engine path made absolute, with links resolved when it exists.
std::string KXPathReal(const char *path)
{
    std::string resolved;
    if (!KXPathResolve(path, &resolved))
        return std::string();
    char *real = realpath(resolved.c_str(), nullptr);
    // realpath fails for a path that does not exist; the merely absolute form is then kept. Its
    // buffer comes from malloc, hence free.
    if (real != nullptr) {
        resolved = real;
        std::free(real);
    }
    return resolved;
}

}  // namespace

std::string KXTasksWithModuleList(const char *module)
{
    std::string wanted = KXPathReal(module);
    std::string lines;
    if (wanted.empty())
        return lines;
    for (int pid : KXTaskIdsList()) {
        std::string executable;
        // A process whose executable cannot be told is left out rather than ending the list.
        if (!KXTaskExecutableGet(pid, &executable) || !KXTaskMapsFile(pid, wanted))
            continue;
        if (!lines.empty())
            lines += '\n';
        lines += executable;
        lines += ',';
    }
    return lines;
}

bool KXKeyCanDelete(const char *path)
{
    static const struct {
        const char *prefix;
        const char *root;
    } roots[] = {
        {"HKCU\\", "HKEY_CURRENT_USER"},
        {"HKCR\\", "HKEY_CLASSES_ROOT"},
        {"HKLM\\", "HKEY_LOCAL_MACHINE"},
    };
    for (const auto &entry : roots) {
        if (std::strncmp(path, entry.prefix, 5) != 0)
            continue;
        // All three prefixes are 5 characters long, so path + 5 is the key below the root.
        int answer = KXRegistryStoreKeyDeletable(entry.root, path + 5);
        return answer == 0 || answer == ENOENT;
    }
    return false;
}

bool KXFileCanDelete(const char *path)
{
    std::string resolved;
    struct stat file, folder;
    // lstat judges a symbolic link itself, since deleting removes the link and not its target.
    if (!KXPathResolve(path, &resolved) || lstat(resolved.c_str(), &file) != 0 || S_ISDIR(file.st_mode))
        return false;
    // For "/a.txt" the part before the last slash is empty, which means the root folder.
    std::string parent = resolved.substr(0, resolved.find_last_of('/'));
    if (parent.empty())
        parent = "/";
    if (access(parent.c_str(), W_OK | X_OK) != 0 || stat(parent.c_str(), &folder) != 0)
        return false;
    // In a sticky folder only the owner of the file or of the folder (or
    // the superuser) may remove it.
    uid_t user = geteuid();
    return (folder.st_mode & S_ISVTX) == 0 || user == 0 || user == file.st_uid || user == folder.st_uid;
}

void KXBalloonShow(const std::string &title, const std::string &text)
{
    // Each field of the notification ends at its first NUL byte.
    std::string line = "notification: " + std::string(title.c_str()).substr(0, 63) + ": " +
                       std::string(text.c_str()).substr(0, 255) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

bool KXPayloadSectionGet(const uint8_t **data, size_t *size, bool *mapped)
{
    *mapped = true;
    return KXSelfSectionGet(".payload", data, size);
}
