// Files, folders and paths: the conversion of script paths into absolute
// paths, the folder and file operations that scripts reach through commands
// and functions, opening files as streams, the whole-file reads and writes
// behind "file:" and "binfile:" URLs, temporary files and special folders.
//
// Engine paths use "/", have no drive letters and are case-sensitive; every
// operation that names a file resolves it against the current folder first.
// Failures a script must see put an English message into the result
// ("can't open file", "error reading file", "error writing file",
// "can't get", "folder not found", "not supported", "SetCommState error",
// "SetCommTimeouts error"); success clears it. The system error of a failed
// call goes to the engine's error number.
#ifndef KX_SERVICES_FILE_H
#define KX_SERVICES_FILE_H

#include "services/svc_stream.h"

#include <cstdint>
#include <string>
#include <sys/types.h>

class KXWorkValue;

// The absolute, normalised form of a path: one that begins with "/" is
// taken whole, any other is joined to the current folder. False for null.
bool KXPathResolve(const char *path, std::string *resolved);
// The same path in the system's own form (the same text here).
bool KXPathResolveNative(const char *path, std::string *resolved);
// In place: "." components dropped, a ".." component removes the one before
// it (never walking above the start), doubled "/" collapsed except at the
// start.
void KXPathNormalizeText(std::string *path);

bool KXFolderGetCurrent(std::string *folder);
bool KXFolderSetCurrent(const char *path);
bool KXFolderCreate(const char *path);
bool KXFolderDelete(const char *path);
// Moves a file or folder to a new name; refused when the new name exists.
bool KXFileRename(const char *from, const char *to);
bool KXFileDelete(const char *path);
// Whether the path names an existing file (wantfile) or folder.
bool KXPathExists(const char *path, bool wantfile);
// True for a folder or a file without owner write permission.
bool KXPathIsReadOnly(const char *path);
// With the owner-write bit (0200) in the mode the file becomes writable,
// without it read-only; 0 ok, 2 failure.
int KXFileChmod(const char *path, uint32_t mode);
// Sets the file-creation mask; answers the previous one.
uint32_t KXUmaskSet(uint32_t mask);

// Opens a file as a stream: mode "rb", "wb", "r+b" or "ab". A read-only
// open may be mapped into memory whole when the caller allows it and the
// engine-wide mapping switch is on. A name ending in ":" is a device; "COMn:"
// is serial port n, configured from the serial control string. Null when the
// file cannot be opened.
KXStream *KXFileOpen(const char *path, const char *mode, bool maymap, int ignored, int64_t start);

// Lines of the current folder's files (or folders) into the value: plain
// names, or the detailed form
// "name,size,,created,modified,accessed,,,,permissions," with the name
// URL-encoded and the permissions in three octal digits.
void KXFolderList(std::string *value, bool files, bool detailed);

// The most bytes a whole-file read takes: a value's text is counted in 32
// bits and its buffer kept in whole steps of 256 bytes.
const uint64_t KXfilereadlimit = UINT32_MAX - 256;
// The contents of the file at path in a block of the reporting family
// (KXMemoryAllocate: released with KXMemoryDeallocate, even when empty);
// text mode turns CR LF and lone CR into LF and NUL into space. A larger
// file than the limit fails ("error reading file", the error number EFBIG)
// before anything is allocated for it, and a block that cannot be had
// fails the same way (ENOMEM); the outputs are untouched on failure.
bool KXFileReadAll(const std::string &path, char **bytes, uint32_t *length, bool binary);
// Replaces the file's contents with the data (text mode turns LF into CR LF).
// The new contents go to a temporary file in the same folder that is renamed
// over the old one, so a failure leaves the old file as it was.
bool KXFileWriteAll(const char *path, const std::string &data, bool binary);

// Outcomes of replacing a file's contents.
enum KXFileReplaceResult : int {
    KXfilereplaceok = 0,
    KXfilereplacecantcreate = 1,   // no temporary file could be made
    KXfilereplacewritefailed = 2,  // writing, syncing or renaming failed
};
// Replaces the regular file at path (no link is followed here) with the
// data: a temporary file in the same folder is written, given the mode,
// synced and renamed over it, and the folder synced. On failure the old
// file stays and no temporary file remains; errno says why.
int KXFileReplaceAtomically(const char *path, const char *data, size_t length, mode_t mode);
// 0666 less the process's umask.
mode_t KXFileNewMode();

// A file being replaced through a temporary file beside it: the new
// contents are written to the temporary file, which is renamed over the
// target only when committed, so until then the target stays as it was.
struct KXFileReplacement {
    std::string target;     // absolute, links followed
    std::string temporary;
    int fd = -1;            // the temporary file while open
    mode_t mode = 0;        // given to the file when committed
};
// Starts replacing the file at the absolute path (no link followed) with
// that mode; false (errno in the engine's error number) when no temporary
// file can be made.
bool KXFileReplacementCreate(const char *path, mode_t mode, KXFileReplacement *replacement);
// The same for a script path: resolved against the current folder, through
// a link the linked file, keeping an existing file's mode (0666 less the
// umask for a new one); false also for an existing target that is no
// regular file or that this user may not write.
bool KXFileReplacementBegin(const char *path, KXFileReplacement *replacement);
// Appends bytes to the temporary file; a failure abandons the replacement.
bool KXFileReplacementWrite(KXFileReplacement *replacement, const void *data, size_t length);
// Gives the temporary file its mode and renames it over the target,
// syncing file and folder first when durable; false (the temporary file
// removed, the target untouched) when any step fails.
bool KXFileReplacementCommit(KXFileReplacement *replacement, bool durable);
// Removes the temporary file; the target stays as it was.
void KXFileReplacementAbort(KXFileReplacement *replacement);

// The value names a path on entry and holds the converted path on return;
// names are never shortened here, so both answer the full path of an
// existing file.
void KXFileGetShortPath(std::string *value);
void KXFileGetLongPath(std::string *value);
// Shortcuts are symbolic links.
bool KXFileMakeShortcut(const char *target, const char *link);
void KXFileReadShortcut(std::string *value);

// A new, empty temporary file, created with a unique name; the layer owns
// the returned text until the next call. Null when none can be made.
const char *KXTempFileName();
// The value names a special folder on entry ("temporary", "engine",
// "desktop", "documents", "fonts", "start", "home", "support" or a folder
// number) and holds its path on return.
void KXSpecialFolderGet(std::string *value);
// Called by the stack writer after saving over an older file; nothing to do.
void KXFileCopyMetadata(const char *oldpath, const char *newpath);

// A dynamic library loaded from an engine path, or null.
void *KXLibraryLoadPath(const char *path);

// The same operations over the interpreter's working value, as the
// commands and functions call them: the value names the path on entry and
// holds the answer on return.
void KXFolderList(KXWorkValue &value, bool files, bool detailed);
bool KXFileReadAll(KXWorkValue &value, bool binary);
bool KXFileWriteAll(const KXStringRef &path, KXWorkValue &value, bool binary);
void KXFileGetShortPath(KXWorkValue &value);
void KXFileGetLongPath(KXWorkValue &value);
void KXFileReadShortcut(KXWorkValue &value);
void KXSpecialFolderGet(KXWorkValue &value);
void KXResourceForkRead(KXWorkValue &value);

// Resource forks do not exist here: both answer "not supported".
void KXResourceForkRead(std::string *value);
void KXResourceForkWrite();

#endif
