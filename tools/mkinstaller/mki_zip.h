// Writing the payload archive: a zip file of every regular file under a
// folder (names relative to it, "/" between parts, in sorted order), each
// entry deflated or, when deflating does not make it smaller, stored, with
// its CRC-32. One disk, no encryption, no 64-bit extensions.
#ifndef KX_TOOLS_MKINSTALLER_ZIP_H
#define KX_TOOLS_MKINSTALLER_ZIP_H

#include <cstdio>
#include <string>

// Writes the archive at the file's current position (offsets in the
// archive count from there). False with the reason in *error; a file whose
// name fails KXZipNameCheck is refused.
bool KXZipWriteFolder(const std::string &folder, FILE *out, std::string *error);

// Whether an entry name can be laid down under a target folder and printed
// as it is: a relative path of plain parts ("/" between them, a trailing
// "/" for a folder entry; no empty, "." or ".." part) without control
// characters or backslashes. False with the reason, the name escaped, in
// *error.
bool KXZipNameCheck(const std::string &name, std::string *error);

// Whether a zip archive given whole is one the installer reads as a
// payload, every entry name passing KXZipNameCheck. False with the reason
// in *error.
bool KXZipCheckArchive(const std::string &zip, std::string *error);

#endif
