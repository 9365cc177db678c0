/*
 * Tidies engine paths in place, converts them to and from UTF-16, lists folders and tests whether
 * a path exists. The normalizer only ever shortens its text, so it needs no allocation. The
 * existence test first turns its UTF-16 path into UTF-8 for the system call and frees that copy
 * itself. Folder listing hands entries to a callback one at a time, and the callback's answer
 * decides whether the walk goes on.
 */
#include "foundation/fnd_path.h"

#include "foundation/fnd_memory.h"
#include "foundation/fnd_unicode.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

namespace {

bool IsParentStep(const char *p)
{
    // Each test stops at the first mismatch, so nothing past the NUL is read. The closing "/" is
    // required: a final "/.." is not a step, and "a/b/.." stays as it is.
    return p[0] == '/' && p[1] == '.' && p[2] == '.' && p[3] == '/';
}

// Removes n characters at p, keeping the terminating NUL.
void RemoveChars(char *p, size_t n)
{
    // The ranges overlap, hence memmove; the + 1 carries the NUL along.
    std::memmove(p, p + n, std::strlen(p + n) + 1);
}

}  // namespace

void KXPathFromNative(char *)
{
}

void KXPathToNative(char *)
{
}

const char *KXPathLastPart(const char *path)
{
    const char *slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

void KXPathNormalize(char *path)
{
    if (path == nullptr)
        return;
    char *p = path;
    while (*p != '\0') {
        if (IsParentStep(p)) {
            if (p == path) {
                RemoveChars(p, 3);
                continue;
            }
            // The folder name before p runs from just after the previous
            // "/" (or from the start of a relative path) up to p.
            char *name = p;
            while (name > path && name[-1] != '/')
                name--;
            if (p - name == 2 && name[0] == '.' && name[1] == '.') {
                // "../.." of a relative path: nothing left to drop.
                p++;
                continue;
            }
            if (name > path) {
                // Drop "/name/..", keeping the "/" that follows.
                RemoveChars(name - 1, size_t(p + 3 - (name - 1)));
                // Standing on the kept "/" lets the next pass join it with what follows:
                // "/a/b/../../c" becomes "/a/../c" with p at "/../c", then "/c".
                p = name - 1;
            } else {
                // No "/" before the name: drop "name/../" whole.
                RemoveChars(path, size_t(p + 4 - path));
                p = path;
            }
            continue;
        }
        if (p[0] == '/' && p[1] == '.' && p[2] == '/') {
            RemoveChars(p, 2);
            continue;
        }
        // A "//" at the very start is kept, since p == path there.
        if (p[0] == '/' && p[1] == '/' && p != path) {
            RemoveChars(p, 1);
            continue;
        }
        p++;
    }
}

bool KXPathToWindows(const char *path, uint16_t **out)
{
    uint16_t *wide;
    uint32_t units;
    if (!KXCStringToUnicode(path, &wide, &units))
        return false;
    *out = wide;
    return true;
}

bool KXPathFromWindows(const uint16_t *path, char **out)
{
    return KXWideCStringToUTF8(path, out);
}

bool KXFolderEnumerate(const char *folder, KXFolderCallback callback, void *user)
{
    // An empty folder lists the root, as "/*" would.
    std::string name = (folder != nullptr && folder[0] != '\0') ? folder : "/";
    DIR *search = opendir(name.c_str());
    if (search == nullptr)
        return false;
    int descriptor = dirfd(search);
    bool answer = true;
    for (;;) {
        // A null from readdir means either the end or a failure; only errno tells them apart, so
        // it is cleared before each call.
        errno = 0;
        struct dirent *entry = readdir(search);
        if (entry == nullptr) {
            if (errno != 0)
                answer = false;
            break;
        }
        bool isfolder;
        if (entry->d_type == DT_DIR) {
            isfolder = true;
        } else if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            // Links count as what they point at.
            struct stat status;
            // Flag 0 follows links. A link whose target is missing fails here and is reported as
            // not a folder.
            isfolder = fstatat(descriptor, entry->d_name, &status, 0) == 0 && S_ISDIR(status.st_mode);
        } else {
            isfolder = false;
        }
        // The name belongs to the directory stream, so a callback that needs it later must copy
        // it.
        answer = callback(user, KXFolderEntry{isfolder, entry->d_name});
        if (!answer)
            break;
    }
    closedir(search);
    return answer;
}

bool KXPathExistsWide(const uint16_t *path, bool folderflag, bool *exists)
{
    char *text;
    if (!KXPathFromWindows(path, &text))
        return false;
    struct stat status;
    int result = stat(text, &status);
    // Saved at once, because freeing the text may change errno.
    int error = errno;
    KXMemoryDeallocate(text);
    if (result != 0) {
        if (error == ENOENT) {
            *exists = false;
            return true;
        }
        return false;
    }
    *exists = S_ISDIR(status.st_mode) == folderflag;
    return true;
}
