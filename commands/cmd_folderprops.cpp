/*
 * Serves the folder codes of the global properties, with the current folder and the special
 * folders taking separate paths. The code is tested before the disk permission, so a code that is
 * not a folder's answers KXglobalpropnothandled without raising a disk error. The permission is
 * tested before any folder is looked up or changed.
 */
#include "commands/cmd_folderprops.h"

#include "commands/cmd_globalprops.h"
#include "commands/cmd_property.h"
#include "objects/runtime/rt_security.h"
#include "script/scr_workvalue.h"
#include "services/svc_file.h"
#include "services/svc_result.h"

#include <string>

namespace {

// The names the file layer knows the special folders by, from "engine"
// (code 619) to "home" (code 623).
const char *const kSpecialFolderNames[] = {"engine", "temporary", "documents", "desktop", "home"};

bool IsSpecialFolder(uint32_t code)
{
    return code >= KXpropertyengine && code <= KXpropertyhome;
}

int CurrentFolderGet(KXWorkValue &w, uint16_t line, uint16_t column)
{
    // A current folder that cannot be found out reads as empty text, not as an error.
    std::string folder;
    if (!KXFolderGetCurrent(&folder))
        folder.clear();
    return KXGlobalTextGet(w, folder.data(), uint32_t(folder.size()), line, column);
}

// KXSpecialFolderGet works in place, so the folder's name has to be in w before the call. Code 623
// gives index 623 - 619 = 4, "home". The index is not checked here; the caller must have passed
// the code through IsSpecialFolder.
int SpecialFolderGet(uint32_t code, KXWorkValue &w, uint16_t line, uint16_t column)
{
    if (KXGlobalCStringGet(w, kSpecialFolderNames[code - KXpropertyengine], line, column) != KXglobalpropdone)
        return KXglobalpropfailed;
    KXSpecialFolderGet(w);
    return KXglobalpropdone;
}

}  // namespace

int KXFolderPropertyGet(uint32_t code, KXWorkValue &w, uint16_t line, uint16_t column)
{
    if (code != KXpropertyfolder && !IsSpecialFolder(code))
        return KXglobalpropnothandled;
    if (!KXSecurityCheckDisk(line, column))
        return KXglobalpropfailed;
    if (code == KXpropertyfolder)
        return CurrentFolderGet(w, line, column);
    return SpecialFolderGet(code, w, line, column);
}

int KXFolderPropertySet(uint32_t code, KXWorkValue &w, uint16_t line, uint16_t column)
{
    // The special folders have no setter.
    if (code != KXpropertyfolder)
        return KXglobalpropnothandled;
    if (!KXSecurityCheckDisk(line, column))
        return KXglobalpropfailed;
    // A folder that cannot be entered is reported, not an error.
    if (!KXFolderSetCurrent(w.GetCString()))
        KXServicesResultSet("can't open directory");
    return KXglobalpropdone;
}
