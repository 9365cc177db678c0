/*
 * Decides whether a category of system access is allowed by testing its bit in KXsecuremode, where
 * a set bit forbids. A refused check also looks up the category's error code and adds it to
 * KXexecutionerrors. One table supplies the names, bits and codes, so the lists that scripts read,
 * the lists they set and the errors they get agree. No function here clears a bit, and start-up
 * sets the same mask directly for the -f option and the KXNOFILES environment entry.
 */
#include "objects/runtime/rt_security.h"

#include "objects/runtime/rt_globals.h"
#include "script/scr_errorlist.h"
#include "script/scr_workvalue.h"

#include <string>

namespace {

struct KXSecurityCategory {
    const char *name;
    uint32_t bit;
    // Both registry categories share one code. The value 0 marks "external", which has a plain
    // test but no check function of its own.
    uint16_t error;
};

// In bit order.
const KXSecurityCategory kKXSecurityCategories[] = {
    {"disk", kKXSecureDisk, KXerrorsecuritydisk},
    {"network", kKXSecureNetwork, KXerrorsecuritynetwork},
    {"process", kKXSecureProcess, KXerrorsecurityprocess},
    {"registryRead", kKXSecureRegistryRead, KXerrorsecurityregistry},
    {"registryWrite", kKXSecureRegistryWrite, KXerrorsecurityregistry},
    {"printing", kKXSecurePrinting, KXerrorsecurityprinting},
    {"privacy", kKXSecurePrivacy, KXerrorsecurityprivacy},
    {"applescript", kKXSecureAppleScript, KXerrorsecurityapplescript},
    {"doalternate", kKXSecureDoAlternate, KXerrorsecuritydoalternate},
    {"external", kKXSecureExternal, 0},
};

bool KXSecurityAllows(uint32_t bit)
{
    // If several bits are passed, all of them must be allowed.
    return (KXsecuremode & bit) == 0;
}

bool KXSecurityCheck(uint32_t bit, uint16_t line, uint16_t column)
{
    if (KXSecurityAllows(bit))
        return true;
    // Without an error list the refusal still stands; only the report is left out.
    if (KXexecutionerrors != nullptr)
        KXexecutionerrors->Add(KXSecurityErrorCode(bit), line, column);
    return false;
}

// Caseless comparison folding A to Z only.
bool KXSecurityNameIs(const std::string &item, const char *name)
{
    size_t i = 0;
    for (; i < item.size() && name[i] != '\0'; i++) {
        char a = item[i], b = name[i];
        if (a >= 'A' && a <= 'Z')
            a = char(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z')
            b = char(b - 'A' + 'a');
        if (a != b)
            return false;
    }
    // Both texts must end together, so "DISK" matches "disk" but "dis" does not. Spaces are not
    // trimmed: " disk" matches nothing.
    return i == item.size() && name[i] == '\0';
}

void KXSecurityNamesGet(KXWorkValue &w, uint32_t skipMask)
{
    std::string names;
    for (const KXSecurityCategory &c : kKXSecurityCategories) {
        // Skipped categories leave no empty item behind, and with every bit in the mask the result
        // is an empty text.
        if ((skipMask & c.bit) != 0)
            continue;
        if (!names.empty())
            names += ',';
        names += c.name;
    }
    w.CopyText(names.data(), uint32_t(names.size()));
}

}  // namespace

bool KXSecurityCheckCategory(uint32_t category, uint16_t line, uint16_t column)
{
    return KXSecurityCheck(category, line, column);
}

uint16_t KXSecurityErrorCode(uint32_t category)
{
    for (const KXSecurityCategory &c : kKXSecurityCategories) {
        // The comparison is for equality, so the caller must pass exactly one bit; a combination
        // of bits finds no entry and gives 0.
        if (c.bit == category)
            return c.error;
    }
    return 0;
}

bool KXSecurityCanAccessDisk()
{
    return KXSecurityAllows(kKXSecureDisk);
}

bool KXSecurityCanAccessNetwork()
{
    return KXSecurityAllows(kKXSecureNetwork);
}

bool KXSecurityCanPrint()
{
    return KXSecurityAllows(kKXSecurePrinting);
}

bool KXSecurityCanRunAppleScript()
{
    return KXSecurityAllows(kKXSecureAppleScript);
}

bool KXSecurityCanDoAlternate()
{
    return KXSecurityAllows(kKXSecureDoAlternate);
}

bool KXSecurityCanLoadExternals()
{
    return KXSecurityAllows(kKXSecureExternal);
}

bool KXSecurityCheckDisk(uint16_t line, uint16_t column)
{
    return KXSecurityCheck(kKXSecureDisk, line, column);
}

bool KXSecurityCheckNetwork(uint16_t line, uint16_t column)
{
    return KXSecurityCheck(kKXSecureNetwork, line, column);
}

bool KXSecurityCheckPrinting(uint16_t line, uint16_t column)
{
    return KXSecurityCheck(kKXSecurePrinting, line, column);
}

bool KXSecurityCheckAppleScript(uint16_t line, uint16_t column)
{
    return KXSecurityCheck(kKXSecureAppleScript, line, column);
}

bool KXSecurityCheckDoAlternate(uint16_t line, uint16_t column)
{
    return KXSecurityCheck(kKXSecureDoAlternate, line, column);
}

bool KXSecureModeGet()
{
    // One category still allowed is enough to make this false. Bits outside kKXSecureAll are
    // ignored.
    return (KXsecuremode & kKXSecureAll) == kKXSecureAll;
}

void KXSecureModeSet()
{
    KXsecuremodeon = 1;
    KXsecuremode = kKXSecureAll;
}

void KXSecurityCategoriesGet(KXWorkValue &w)
{
    KXSecurityNamesGet(w, 0);
}

void KXSecurityPermissionsGet(KXWorkValue &w)
{
    KXSecurityNamesGet(w, KXsecuremode);
}

bool KXSecurityPermissionsSet(const KXStringRef &list, uint16_t line, uint16_t column)
{
    // Collected apart from KXsecuremode, which is changed only once the whole list has been
    // accepted.
    uint32_t listed = 0;
    uint32_t start = 0;
    // An empty list skips the loop and so forbids everything. The "<=" keeps an empty item after a
    // final comma: "disk," has length 5, the second item starts at 5, and its empty name is
    // refused.
    while (start <= list.length && list.length != 0) {
        uint32_t end = start;
        while (end < list.length && list.data[end] != ',')
            end++;
        std::string item(list.data + start, end - start);
        uint32_t bit = 0;
        for (const KXSecurityCategory &c : kKXSecurityCategories) {
            if (KXSecurityNameIs(item, c.name)) {
                bit = c.bit;
                break;
            }
        }
        if (bit == 0) {
            if (KXexecutionerrors != nullptr)
                KXexecutionerrors->AddText(KXerrorsecuritycategory, line, column,
                                           KXStringRef(item.data(), uint32_t(item.size())));
            return false;
        }
        // Naming a category only spares it from this call. If disk is already forbidden,
        // "disk,network" leaves it forbidden, because the mask is then combined with OR.
        listed |= bit;
        start = end + 1;
    }
    // Permissions are only ever taken away.
    KXsecuremode |= ~listed & kKXSecureAll;
    return true;
}
