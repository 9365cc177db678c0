#include "installer/ins_modehooks.h"
#include "script/scr_errorlist.h"

#include "objects/obj_stack.h"
#include "objects/runtime/rt_globals.h"
#include "platform/shim/shim_process.h"
#include "script/scr_variable.h"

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
    return *stack != nullptr;
}

bool KXModeCopyStack(const KXStack &source, KXStack **copy)
{
    *copy = new (std::nothrow) KXStack(source);
    return *copy != nullptr;
}

namespace {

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

bool KXModeCheckSaveTarget(const char *path)
{
    // Replacing the running executable would replace the installer with a
    // stack file.
    if (SameFile(path, "/proc/self/exe") || (KXcommandname != nullptr && SameFile(path, KXcommandname))) {
        if (KXresult != nullptr) {
            KXStringRef text;
            text.SetCString("can't save into installer");
            KXresult->SetStaticText(text);
        }
        return false;
    }
    return true;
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
