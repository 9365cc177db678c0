/*
 * Fixes how the engine behaves when it runs as an installer, through free functions that keep no
 * state of their own. Most of them return a constant, which either turns an engine feature on or
 * off or leaves the work to the caller's code. The rest look at engine globals such as the result,
 * the default stack and the command name at the moment of the call, so their answers can change as
 * those do.
 */
#include "installer/ins_modehooks.h"

#include "installer/ins_startup.h"
#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "objects/runtime/rt_modehooks.h"
#include "objects/runtime/rt_names.h"
#include "platform/shim/shim_process.h"
#include "script/scr_call.h"
#include "script/scr_errorlist.h"
#include "script/scr_node.h"
#include "script/scr_variable.h"
#include "services/svc_result.h"

#include <cstdlib>
#include <cstring>
#include <new>

void KXModeAttachConsole()
{
    KXConsoleAttach();
}

void KXModeStartupHook()
{
}

void KXModeGetStartupErrorText(const char **title, std::string *reason)
{
    *title = "Initialization Error";
    // The text is copied by its length, so the reason stays valid if the result changes later. A
    // missing result variable and one without text both take the fallback.
    if (KXresult != nullptr && KXresult->HasText()) {
        KXStringRef text = KXresult->value.GetText();
        reason->assign(text.data, text.length);
    } else {
        reason->assign("unknown reason");
    }
}

bool KXModeIncludeCommandName()
{
    return true;
}

bool KXModeOpenArgumentStacks()
{
    return false;
}

bool KXModeArrayFlagQuery()
{
    return false;
}

bool KXModeArrayFlagGet()
{
    return false;
}

void KXModeArrayFlagSet(bool)
{
}

bool KXModeCreateStack(KXStack **stack)
{
    *stack = new (std::nothrow) KXStack;
    // When memory runs out, *stack is null as well as the answer false.
    return *stack != nullptr;
}

bool KXModeCopyStack(const KXStack &source, KXStack **copy)
{
    *copy = new (std::nothrow) KXStack(source);
    return *copy != nullptr;
}

namespace {

// Compares resolved paths, so a relative path or a symbolic link matches the file it leads to. A
// path that cannot be resolved, such as a file not yet created, matches nothing.
bool SameFile(const char *a, const char *b)
{
    char *ra = realpath(a, nullptr);
    char *rb = realpath(b, nullptr);
    bool same = ra != nullptr && rb != nullptr && std::strcmp(ra, rb) == 0;
    std::free(ra);
    std::free(rb);
    return same;
}

}  // namespace

bool KXModeCheckSaveTarget(const KXStack *stack, const char *path)
{
    // Replacing the running executable would replace the installer with a
    // stack file; the capsule's main stack belongs to the executable.
    bool refused = stack != nullptr && KXInstallerIsCapsuleStack(stack);
    // /proc/self/exe is a link to the running executable, which realpath follows. A null path
    // leaves the decision to the stack check alone.
    if (path != nullptr)
        refused = refused || SameFile(path, "/proc/self/exe") ||
                  (KXcommandname != nullptr && SameFile(path, KXcommandname));
    if (refused)
        KXServicesResultSet("can't save into installer");
    // The result is written only on refusal; a permitted save leaves it untouched.
    return !refused;
}

// The execution error of what this mode does not offer.
static const uint16_t KXerrormodeunavailable = 702;

int KXModeReportUnavailable()
{
    KXExecutionErrorAdd(KXerrormodeunavailable, 0, 0);
    return 0;
}

bool KXModeMessageBoxPut(KXWorkValue &)
{
    return false;
}

void KXModeCapsuleCheck()
{
}

const char *KXModeGetEnvironment()
{
    return "installer";
}

bool KXModeHandleRelaunch(std::string *name)
{
    // Cleared first so that no earlier name survives the return without a default stack.
    name->clear();
    if (KXdefaultstack == nullptr)
        return false;
    // Filled in before the handler is looked up, so a false answer can still come with a name.
    name->assign(KXNameGetCString(KXdefaultstack->GetName()));
    return KXdefaultstack->HasHandler(KXcallcommand, KXnamerelaunch);
}

bool KXModeReadsStackExtras()
{
    return false;
}

// The value is left untouched, here and in the four hooks that follow, so the status is the whole
// answer.
int KXModeGetStackProp(KXStack *, uint32_t, KXWorkValue &)
{
    return KXstatusnothandled;
}

int KXModeSetStackProp(KXStack *, uint32_t, KXWorkValue &)
{
    return KXstatusnothandled;
}

int KXModeObjectPropertyHook(KXObject *, uint32_t, KXWorkValue &)
{
    return KXstatusnothandled;
}

int KXModeGetGlobalProp(uint32_t, KXWorkValue &)
{
    return KXstatusnothandled;
}

int KXModeSetGlobalProp(uint32_t, KXWorkValue &)
{
    return KXstatusnothandled;
}

bool KXModeGetResourcesFolder(KXWorkValue &value)
{
    return KXModeGetEngineFolder(value, true);
}

bool KXModeParseScriptNow(uint32_t field)
{
    // Any nonzero field counts: 0 gives false, 1 or 8 gives true.
    return field != 0;
}

bool KXModeHasWindows()
{
    return true;
}

bool KXModeRunsModalLoop()
{
    return true;
}

bool KXModeAllowsDpiAwareness()
{
    return true;
}

bool KXModeDestroysMciWindow()
{
    return true;
}

bool KXModeHomeStackRule()
{
    return false;
}

// Refusal is the return value alone, here and in the two hooks below: no execution error is added,
// unlike KXModeReportUnavailable.
bool KXModeEncryptScript()
{
    return false;
}

bool KXModeIsNetworkAllowed()
{
    return false;
}

bool KXModeFeedsRandomSeed()
{
    return false;
}
