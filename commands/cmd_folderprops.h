// The folders among the global properties: the current folder, which
// relative paths of every file operation resolve against ("defaultFolder",
// "folder", "directory"), and the special folders ("the engine folder",
// "temporary", "documents", "desktop", "home"), which cannot be set.
#ifndef KX_COMMANDS_FOLDERPROPS_H
#define KX_COMMANDS_FOLDERPROPS_H

#include <cstdint>

class KXWorkValue;

// As KXGlobalPropertyGet and KXGlobalPropertySet for the folder codes;
// KXglobalpropnothandled for every other code. Both refuse when secure
// mode forbids the disk (its error at line and column).
int KXFolderPropertyGet(uint32_t code, KXWorkValue &w, uint16_t line, uint16_t column);
int KXFolderPropertySet(uint32_t code, KXWorkValue &w, uint16_t line, uint16_t column);

#endif
