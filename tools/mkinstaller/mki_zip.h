// Writing the payload archive: a zip file of every regular file under a
// folder (names relative to it, "/" between parts, in sorted order), each
// entry deflated or, when deflating does not make it smaller, stored, with
// its CRC-32. One disk, no encryption, no 64-bit extensions.
#ifndef KX_TOOLS_MKINSTALLER_ZIP_H
#define KX_TOOLS_MKINSTALLER_ZIP_H

#include <cstdio>
#include <string>

// Writes the archive at the file's current position (offsets in the
// archive count from there). False with the reason in *error.
bool KXZipWriteFolder(const std::string &folder, FILE *out, std::string *error);

#endif
