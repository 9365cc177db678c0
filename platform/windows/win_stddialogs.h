// The standard dialogs of the desktop that answer and ask show when the
// systemFileSelector and systemColorSelector settings allow them: file
// open and save, the folder chooser and the colour chooser, run by the
// desktop toolkit module. Their answers come back in the engine's form:
// one path per line, colours as "r,g,b". A null or cancelled dialog
// leaves the value empty; the callers then put "Cancel" into the result.
#ifndef KX_PLATFORM_WINDOWS_STDDIALOGS_H
#define KX_PLATFORM_WINDOWS_STDDIALOGS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Dialog flags, from the callers.
enum : uint32_t {
    KXfiledialogsheet = 1,     // not used here
    KXfiledialogmultiple = 2,  // several files may be chosen
    KXfiledialogtypes = 4,     // put the chosen type's description into the result
    KXfiledialogsave = 8,
    KXfiledialogfolder = 16,
};

// Whether the engine runs on a display where the toolkit's dialogs can be
// shown (the first call loads the toolkit module).
bool KXStandardDialogsAvailable();

// The filter list of a plain filter text: descriptions and patterns, each
// ended by a NUL, the list ended by one more NUL. An empty text gives
// "All Files (*.*)" with "*.*"; a text without line feed or comma is both
// the description and the pattern; otherwise every line feed and comma
// ends a string, so "Text,*.txt" is one pair.
std::string KXFileDialogBuildFilter(const std::string &text);
// The filter list of type descriptions ("label|ext,ext"): each label with
// the pattern "*.ext;*.ext" ("*.*" without extensions); "All Files" with
// "*.*" when no description gives anything.
std::string KXFileDialogParseTypes(const std::vector<std::string> &types);
// The items of the text between delimiters. With quotes set a delimiter
// inside double quotes does not split, and an item that begins with a
// double quote loses its first and last character. An empty text has no
// items.
void KXTypeListSplit(const char *text, size_t length, char delimiter, bool quotes,
                     std::vector<std::string> *items);
// A filter list as its description and pattern pairs (a description left
// without a pattern is dropped).
std::vector<std::pair<std::string, std::string>> KXFileDialogFilterPairs(const std::string &list);

// The file dialogs: title is the prompt; the answer goes into *value.
void KXFileOpenDialogShow(std::string *value, const std::string &ignored, const std::string &prompt,
                          const std::string &filter, const std::string &initial, uint32_t flags);
void KXFileSaveDialogShow(std::string *value, const std::string &ignored, const std::string &prompt,
                          const std::string &filter, const std::string &initial, uint32_t flags);
void KXFileOpenDialogShowWithTypes(std::string *value, const std::string &ignored, const std::string &prompt,
                                   const std::vector<std::string> &types, const std::string &initial,
                                   uint32_t flags);
void KXFileSaveDialogShowWithTypes(std::string *value, const std::string &ignored, const std::string &prompt,
                                   const std::vector<std::string> &types, const std::string &initial,
                                   uint32_t flags);
void KXFolderDialogShow(std::string *value, const std::string &ignored, const std::string &prompt,
                        const std::string &initial, uint32_t flags);
// The colour chooser from the initial colour text (the pen colour when it
// is no colour); the custom colours are offered in it. On failure the
// value is empty and the result says why ("Cancel" when the user
// cancelled).
void KXColorDialogShow(std::string *value, const std::string &ignored, const std::string &initial);

// Where a file dialog starts: the folder and the file name proposed, from
// the initial path (made absolute when it has a folder).
void KXFileDialogStart(const std::string &initial, bool save, std::string *folder, std::string *name);

#endif
