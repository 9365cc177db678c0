#include "installer/ins_modehooks.h"

#include "objects/obj_stack.h"
#include "platform/shim/shim_process.h"
#include "script/scr_variable.h"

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
