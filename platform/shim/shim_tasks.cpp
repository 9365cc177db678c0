/*
 * Answers questions about processes by reading /proc afresh on each call. Nothing is kept in
 * between, so a process listed by one function may have ended before the next asks about it.
 */
#include "platform/shim/shim_tasks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <unistd.h>

std::vector<int> KXTaskIdsList()
{
    std::vector<int> ids;
    DIR *folder = opendir("/proc");
    if (folder == nullptr)
        return ids;
    while (dirent *entry = readdir(folder)) {
        char *end;
        long id = std::strtol(entry->d_name, &end, 10);
        // The whole name must be a positive number: "1234" is kept, while "self" yields no digits
        // and "12ab" stops early.
        if (end != entry->d_name && *end == '\0' && id > 0)
            ids.push_back(int(id));
    }
    closedir(folder);
    std::sort(ids.begin(), ids.end());
    return ids;
}

bool KXTaskExecutableGet(int pid, std::string *path)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/%d/exe", pid);
    std::vector<char> buffer(256);
    for (;;) {
        ssize_t n = readlink(link, buffer.data(), buffer.size());
        if (n < 0)
            return false;
        // readlink cuts a long path silently, so a full buffer counts as cut: a 256-byte path is
        // read again into 512 bytes.
        if (size_t(n) < buffer.size()) {
            path->assign(buffer.data(), size_t(n));
            return true;
        }
        buffer.resize(buffer.size() + 256);
    }
}

bool KXTaskMapsFile(int pid, const std::string &path)
{
    char name[64];
    std::snprintf(name, sizeof name, "/proc/%d/maps", pid);
    FILE *maps = std::fopen(name, "re");
    if (maps == nullptr)
        return false;
    // Each line: address range, permissions, offset, device, inode, then
    // the mapped file's path after blanks.
    bool found = false;
    char *line = nullptr;
    size_t capacity = 0;
    ssize_t length;
    while (!found && (length = getline(&line, &capacity, maps)) > 0) {
        if (line[length - 1] == '\n')
            line[--length] = '\0';
        const char *at = line;
        // Five hops over blanks reach the path, whose own blanks stay intact; a line with too few
        // fields leaves null.
        for (int field = 0; field < 5 && at != nullptr; field++) {
            at = std::strchr(at, ' ');
            if (at != nullptr)
                at += std::strspn(at, " ");
        }
        found = at != nullptr && path == at;
    }
    // getline reuses and grows this one buffer, so it is freed once, after the loop.
    std::free(line);
    std::fclose(maps);
    return found;
}
