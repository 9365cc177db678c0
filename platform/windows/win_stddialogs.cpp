/*
 * Runs the desktop's file, folder and colour choosers through the toolkit module and turns their
 * answers into the engine's text form. The file and folder entry points differ in their flags and
 * in how they build the filter list, then hand over to KXFileDialogRun, which works out where to
 * start, cuts the list into pairs, calls the module and copies its answer. A filter list travels
 * between these steps as one string with NULs inside, so it must keep its length and not pass
 * through a plain C string. The colour chooser calls the module itself but shares the pump set-up
 * before and the flush after.
 */
#include "platform/windows/win_stddialogs.h"

#include "foundation/fnd_memory.h"
#include "objects/obj_accelerators.h"
#include "platform/windows/win_colors.h"
#include "platform/windows/win_display.h"
#include "platform/windows/win_gtkmodule.h"
#include "services/svc_file.h"
#include "services/svc_result.h"

#include <sys/stat.h>

#include <cstdio>

namespace {

// What the dialog leaves in the result when it could not be shown at
// all (the code of a dialog that failed to open).
const unsigned kKXDialogFailure = 0xFFFF;

// stat follows symbolic links, so a link to a folder counts as a folder. A path that cannot be
// examined counts as none.
bool KXFolderExists(const std::string &path)
{
    struct stat info;
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Keeps the pump of the engine's windows going while a dialog is up:
// what is waiting to be painted is painted.
void KXDialogPump(void *)
{
    if (KXdisplay != nullptr)
        KXdisplay->ProcessPendingPaints();
}

// After a dialog: the clicks that reached the engine's windows meanwhile
// are dropped, and the modifier keys are read afresh.
void KXDialogFlushMouse()
{
    // Without a display there are no events to drop, and KXmodifiers keeps its last value.
    if (KXdisplay == nullptr)
        return;
    KXdisplay->FlushEvents(1);
    KXdisplay->FlushEvents(2);
    KXmodifiers = KXdisplay->QueryModifiers();
}

// The toolkit module with the paint pump installed, or null when there is none. A dialog takes its
// module from here rather than from KXGtkModuleGet, since only this way is the pump set before it
// opens.
const KXGtkInterface *KXDialogModule()
{
    const KXGtkInterface *module = KXGtkModuleGet();
    if (module != nullptr)
        module->set_pump(KXDialogPump, nullptr);
    return module;
}

// Runs a file or folder dialog from the initial path, with the filter
// list, and takes its answer (one path per line) into *value; with the
// types flag the description of the type in use goes into the result.
void KXFileDialogRun(const std::string &initial, std::string *value, const std::string &title,
                     const std::string &filter, uint32_t flags)
{
    // Cleared first, so that a missing module, a cancelled dialog and a failed one each leave the
    // value empty. The result is not touched here in those cases.
    value->clear();
    const KXGtkInterface *module = KXDialogModule();
    if (module == nullptr)
        return;
    bool save = (flags & KXfiledialogsave) != 0, folderOnly = (flags & KXfiledialogfolder) != 0;
    std::string folder, name;
    KXFileDialogStart(initial, save, &folder, &name);
    std::vector<std::pair<std::string, std::string>> pairs;
    if (!folderOnly)
        pairs = KXFileDialogFilterPairs(filter);
    // The module takes plain C strings in the order description, pattern, description, pattern.
    // The pointers reach into the strings of pairs, so pairs must neither change nor go away
    // before the dialog has returned.
    std::vector<const char *> texts;
    for (const auto &pair : pairs) {
        texts.push_back(pair.first.c_str());
        texts.push_back(pair.second.c_str());
    }
    KXGtkFileRequest request{};
    request.title = title.c_str();
    request.folder = folder.empty() ? nullptr : folder.c_str();
    request.name = name.empty() ? nullptr : name.c_str();
    request.filters = texts.data();
    // This counts pairs, not pointers: two filters make four texts and a count of 2.
    request.filter_count = int(pairs.size());
    // The types bit is kept back, as it only decides what is done with the answer further down.
    request.flags = int(flags & (KXfiledialogmultiple | KXfiledialogsave | KXfiledialogfolder));
    char *paths = nullptr;
    int index = -1;
    int answer = module->file_dialog(&request, &paths, &index);
    // Done whatever the answer was, since clicks pile up behind a cancelled dialog as well.
    KXDialogFlushMouse();
    if (answer == KXGTK_CHOSEN && paths != nullptr) {
        value->assign(paths);
        // The index counts pairs, so 1 means the second description. It stays at -1 when the
        // module reports no type, and a folder dialog has no pairs at all; the range test covers
        // both.
        if ((flags & KXfiledialogtypes) != 0 && index >= 0 && size_t(index) < pairs.size())
            KXServicesResultSetCopy(pairs[size_t(index)].first);
    }
    // The text belongs to the module and goes back through the module's own release, also when the
    // answer was not used. The value holds a copy by now.
    if (paths != nullptr)
        module->release(paths);
}

}  // namespace

bool KXStandardDialogsAvailable()
{
    // The module is asked for last, so that a run without a window system does not load it from
    // here.
    return KXdisplay != nullptr && KXdisplay->HasWindowSystem() && KXGtkModuleGet() != nullptr;
}

// ---- filters ---------------------------------------------------------------------------------

std::string KXFileDialogBuildFilter(const std::string &text)
{
    // The length is spelled out because the text has NULs inside: 15 characters and a NUL, 3 and a
    // NUL, and the closing NUL make 21.
    if (text.empty())
        return std::string("All Files (*.*)\0*.*\0\0", 21);
    std::string list;
    // Room for the longer form: the text twice and three NULs.
    list.reserve(2 * text.size() + 3);
    if (text.find_first_of("\n,") == std::string::npos) {
        list = text;
        list += '\0';
        list += text;
        list += '\0';
    } else {
        list = text;
        list += '\0';
    }
    list += '\0';
    // Each separator turns into a NUL in place, so "Text,*.txt" becomes Text, NUL, *.txt, NUL,
    // NUL. Two separators side by side leave an empty string, and KXFileDialogFilterPairs stops
    // reading there.
    for (char &c : list)
        if (c == '\n' || c == ',')
            c = '\0';
    return list;
}

// One pass that runs up to and including the length: the extra step closes the last item. A
// trailing delimiter therefore gives a last, empty item, so "a,b," has three. Split at bars with
// quotes set, a|"b|c" gives a and b|c.
void KXTypeListSplit(const char *text, size_t length, char delimiter, bool quotes,
                     std::vector<std::string> *items)
{
    items->clear();
    if (text == nullptr || length == 0)
        return;
    size_t start = 0;
    bool quoted = false;
    for (size_t i = 0; i <= length; i++) {
        if (i < length && quotes && text[i] == '"')
            quoted = !quoted;
        if (i < length && (text[i] != delimiter || quoted))
            continue;
        std::string item(text + start, i - start);
        if (quotes && !item.empty() && item[0] == '"')
            item = item.size() >= 2 ? item.substr(1, item.size() - 2) : std::string();
        items->push_back(item);
        start = i + 1;
    }
}

// "Text|txt,log" becomes Text, NUL, *.txt;*.log, NUL. Both "Text" and "Text|" get the pattern
// "*.*", as an empty extension list has no items. An empty description is passed over, and parts
// after the second are not read.
std::string KXFileDialogParseTypes(const std::vector<std::string> &types)
{
    std::string list;
    for (const std::string &type : types) {
        std::vector<std::string> parts;
        KXTypeListSplit(type.data(), type.size(), '|', true, &parts);
        if (parts.empty())
            continue;
        list += parts[0];
        list += '\0';
        std::string patterns;
        if (parts.size() > 1) {
            std::vector<std::string> extensions;
            KXTypeListSplit(parts[1].data(), parts[1].size(), ',', true, &extensions);
            for (const std::string &extension : extensions) {
                if (!patterns.empty())
                    patterns += ';';
                patterns += "*." + extension;
            }
        }
        list += patterns.empty() ? std::string("*.*") : patterns;
        list += '\0';
    }
    // The 14 are nine characters and a NUL, then three and a NUL. The NUL that closes the whole
    // list is added below, as for the other lists.
    if (list.empty())
        list.assign("All Files\0*.*\0", 14);
    list += '\0';
    return list;
}

// Reads the strings two at a time until an empty one, which is how the list's closing NUL looks,
// or until one without an end. The pairs keep the order of the list, because the module's answer
// is an index into them.
std::vector<std::pair<std::string, std::string>> KXFileDialogFilterPairs(const std::string &list)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    size_t at = 0;
    while (at < list.size() && list[at] != '\0') {
        size_t end = list.find('\0', at);
        if (end == std::string::npos)
            break;
        std::string description = list.substr(at, end - at);
        at = end + 1;
        if (at >= list.size() || list[at] == '\0')
            break;
        end = list.find('\0', at);
        if (end == std::string::npos)
            break;
        pairs.emplace_back(description, list.substr(at, end - at));
        at = end + 1;
    }
    return pairs;
}

// ---- the dialogs -----------------------------------------------------------------------------

void KXFileDialogStart(const std::string &initial, bool save, std::string *folder, std::string *name)
{
    // An existing folder is the start itself, with no name proposed. Otherwise the path is cut at
    // its last slash: saving to /docs/a.txt, where /docs exists, gives that folder and the name
    // a.txt, and opening gives the folder alone. When the folder does not exist, the name is still
    // proposed for saving.
    folder->clear();
    name->clear();
    if (initial.empty())
        return;
    std::string path = initial;
    KXPathNormalizeText(&path);
    std::string start;
    if (KXFolderExists(path)) {
        start = path;
    } else {
        size_t slash = path.rfind('/');
        if (slash == std::string::npos) {
            if (save)
                *name = path;
        } else {
            // A slash at the very front means the root folder; cutting before it would leave an
            // empty path.
            std::string before = slash == 0 ? std::string("/") : path.substr(0, slash);
            if (save)
                *name = path.substr(slash + 1);
            if (KXFolderExists(before))
                start = before;
        }
    }
    if (!start.empty() && !KXPathResolveNative(start.c_str(), folder))
        folder->clear();
}

void KXFileOpenDialogShow(std::string *value, const std::string &, const std::string &prompt,
                          const std::string &filter, const std::string &initial, uint32_t flags)
{
    // The save bit is taken off even if the caller set it, so that this one opens in any case.
    KXFileDialogRun(initial, value, prompt, KXFileDialogBuildFilter(filter), flags & ~uint32_t(KXfiledialogsave));
}

void KXFileSaveDialogShow(std::string *value, const std::string &, const std::string &prompt,
                          const std::string &filter, const std::string &initial, uint32_t flags)
{
    KXFileDialogRun(initial, value, prompt, KXFileDialogBuildFilter(filter), flags | KXfiledialogsave);
}

void KXFileOpenDialogShowWithTypes(std::string *value, const std::string &, const std::string &prompt,
                                   const std::vector<std::string> &types, const std::string &initial,
                                   uint32_t flags)
{
    // The types bit is put on here, so that the description of the chosen type reaches the result
    // without the caller asking.
    KXFileDialogRun(initial, value, prompt, KXFileDialogParseTypes(types),
                    (flags | KXfiledialogtypes) & ~uint32_t(KXfiledialogsave));
}

void KXFileSaveDialogShowWithTypes(std::string *value, const std::string &, const std::string &prompt,
                                   const std::vector<std::string> &types, const std::string &initial,
                                   uint32_t flags)
{
    KXFileDialogRun(initial, value, prompt, KXFileDialogParseTypes(types),
                    flags | KXfiledialogtypes | KXfiledialogsave);
}

void KXFolderDialogShow(std::string *value, const std::string &, const std::string &prompt,
                        const std::string &initial, uint32_t flags)
{
    // The filter list only fills the parameter: with the folder bit set, KXFileDialogRun does not
    // cut it into pairs.
    KXFileDialogRun(initial, value, prompt, KXFileDialogBuildFilter(std::string()), flags | KXfiledialogfolder);
}

void KXColorDialogShow(std::string *value, const std::string &, const std::string &initial)
{
    value->clear();
    KXColor color{};
    if (initial.empty() ||
        !KXDisplay::ParseColor(KXStringRef(initial.data(), uint32_t(initial.size())), color, nullptr))
        color = KXpencolor;
    const KXGtkInterface *module = KXDialogModule();
    // Starts as failed, so that a missing module ends in the same error text as a dialog that
    // could not open.
    int answer = KXGTK_FAILED;
    unsigned char chosen[3] = {0, 0, 0};
    if (module != nullptr) {
        // The high byte of each component goes to the module: 0x80FF becomes 128.
        const unsigned char start[3] = {static_cast<unsigned char>(color.red >> 8),
                                         static_cast<unsigned char>(color.green >> 8),
                                         static_cast<unsigned char>(color.blue >> 8)};
        const uint32_t *custom = KXColorDialogCustomSlots();
        // The module gets a copy in its own integer type. Sixteen slots are read, so
        // KXColorDialogCustomSlots has to supply at least that many.
        unsigned int slots[16];
        for (int i = 0; i < 16; i++)
            slots[i] = custom[i];
        answer = module->color_dialog(nullptr, start, slots, 16, chosen);
        KXDialogFlushMouse();
    }
    if (answer == KXGTK_CHOSEN) {
        *value = std::to_string(chosen[0]) + "," + std::to_string(chosen[1]) + "," + std::to_string(chosen[2]);
        return;
    }
    if (answer == KXGTK_CANCELLED) {
        KXServicesResultSet("Cancel");
        return;
    }
    char message[40];
    // "Error 65535 opening dialog" is 26 characters, which fits the buffer with its NUL.
    snprintf(message, sizeof message, "Error %u opening dialog", kKXDialogFailure);
    KXServicesResultSetCopy(message);
}
