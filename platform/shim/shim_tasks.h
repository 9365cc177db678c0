// The running processes as the system shows them under /proc, in place of
// the process and module enumeration calls: which processes there are,
// the executable of each and the files each has mapped.
#ifndef KX_PLATFORM_SHIM_TASKS_H
#define KX_PLATFORM_SHIM_TASKS_H

#include <string>
#include <vector>

// Ids of the running processes, in ascending order.
std::vector<int> KXTaskIdsList();
// The absolute path of the process's executable; false when it cannot be
// read (the process ended, or belongs to someone this user may not see).
bool KXTaskExecutableGet(int pid, std::string *path);
// Whether the process has the file at that absolute path mapped (its
// executable or any library); false also when its maps cannot be read.
bool KXTaskMapsFile(int pid, const std::string &path);

#endif
