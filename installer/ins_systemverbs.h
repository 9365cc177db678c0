// What the system verbs of `_internal` ask of the system, answered from
// the facts this system has: the processes under /proc, the registry
// store, file and folder permissions, and standard error in place of the
// notification area.
#ifndef KX_INSTALLER_SYSTEMVERBS_H
#define KX_INSTALLER_SYSTEMVERBS_H

#include <cstddef>
#include <cstdint>
#include <string>

// One line "executable,description" for every process that has the file
// at the path mapped, in process-id order, a line feed between lines.
// Executables carry no version description here, so it is empty.
std::string KXTasksWithModuleList(const char *module);
// Whether the registry key could be deleted: the path must begin with
// "HKCU\", "HKCR\" or "HKLM\" (exactly so); a key that does not exist can.
bool KXKeyCanDelete(const char *path);
// Whether the file could be deleted now: it exists, is no folder, and its
// folder lets this user remove names from it.
bool KXFileCanDelete(const char *path);
// The notification balloon: one line on standard error with the title's
// first 63 bytes and the text's first 255 bytes.
void KXBalloonShow(const std::string &title, const std::string &text);
// The executable's payload section, length word first, in the read-only
// mapping of the executable (mapped is set); false when it has none.
bool KXPayloadSectionGet(const uint8_t **data, size_t *size, bool *mapped);

#endif
