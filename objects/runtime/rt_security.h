// Secure mode: a mask of forbidden categories of system access (the
// KXSecureCategory bits of KXsecuremode), consulted by every command and
// function that touches the disk, the network, processes, the registry,
// printers, private user data, other script languages or plug-ins.
// Permissions once taken away are never given back.
#ifndef KX_OBJECTS_RUNTIME_SECURITY_H
#define KX_OBJECTS_RUNTIME_SECURITY_H

#include "foundation/fnd_memory.h"

#include <cstdint>

class KXWorkValue;

// Execution errors of refused categories, and of a bad category name.
enum : uint16_t {
    KXerrorsecuritydisk = 679,
    KXerrorsecuritynetwork = 680,
    KXerrorsecurityprocess = 681,
    KXerrorsecurityregistry = 682,
    KXerrorsecurityprinting = 684,
    KXerrorsecurityprivacy = 685,
    KXerrorsecuritycategory = 695,
    KXerrorsecurityapplescript = 696,
    KXerrorsecuritydoalternate = 697,
};

// Tests: true when the category is allowed.
bool KXSecurityCanAccessDisk();
bool KXSecurityCanAccessNetwork();
bool KXSecurityCanPrint();
bool KXSecurityCanRunAppleScript();
bool KXSecurityCanDoAlternate();
bool KXSecurityCanLoadExternals();

// Checks: true when allowed; when refused, the category's execution error
// is added at the statement's position and the answer is false.
bool KXSecurityCheckDisk(uint16_t line, uint16_t column);
bool KXSecurityCheckNetwork(uint16_t line, uint16_t column);
bool KXSecurityCheckPrinting(uint16_t line, uint16_t column);
bool KXSecurityCheckAppleScript(uint16_t line, uint16_t column);
bool KXSecurityCheckDoAlternate(uint16_t line, uint16_t column);
// The same for any one KXSecureCategory bit.
bool KXSecurityCheckCategory(uint32_t category, uint16_t line, uint16_t column);

// The error a refused category reports (0 for "external", which has none).
uint16_t KXSecurityErrorCode(uint32_t category);

// "securemode": reads true exactly when every category is forbidden;
// switching it on forbids all of them.
bool KXSecureModeGet();
void KXSecureModeSet();
// "securitycategories": the ten names in bit order, joined by commas.
void KXSecurityCategoriesGet(KXWorkValue &w);
// "securitypermissions": the names of the allowed categories.
void KXSecurityPermissionsGet(KXWorkValue &w);
// Forbids every category the comma-separated list does not name. A name
// that is no category (compared ignoring case) adds execution error 695
// with the item at the position and changes nothing: false.
bool KXSecurityPermissionsSet(const KXStringRef &list, uint16_t line, uint16_t column);

#endif
