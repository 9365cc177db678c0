#include "graphics/library/gfx_fontfiles.h"

#include "platform/shim/shim_descriptor.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The files added, in the order they came; fontconfig holds their faces
// as its application fonts.
std::vector<std::string> gFontFiles;

// Whether fontconfig can read at least one face from the file. Only a
// regular file is read: a FIFO would block the reader for good.
bool HasFace(const char *path)
{
    if (!KXRegularFileIs(path))
        return false;
    int count = 0;
    FcPattern *face = FcFreeTypeQuery(reinterpret_cast<const FcChar8 *>(path), 0, nullptr, &count);
    if (face == nullptr)
        return false;
    FcPatternDestroy(face);
    return true;
}

}  // namespace

bool KXGfxFontFileAdd(const char *path)
{
    if (path == nullptr || !HasFace(path))
        return false;
    if (std::find(gFontFiles.begin(), gFontFiles.end(), path) != gFontFiles.end())
        return true;
    if (FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8 *>(path)) != FcTrue)
        return false;
    gFontFiles.emplace_back(path);
    return true;
}

bool KXGfxFontFileRemove(const char *path)
{
    auto added = path != nullptr ? std::find(gFontFiles.begin(), gFontFiles.end(), path) : gFontFiles.end();
    if (added == gFontFiles.end())
        return false;
    gFontFiles.erase(added);
    // Fontconfig forgets application fonts only all at once: the files
    // that stay are added again.
    FcConfigAppFontClear(nullptr);
    for (const std::string &file : gFontFiles)
        FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8 *>(file.c_str()));
    return true;
}
