// The hooks through which installer mode shapes the engine's start-up and
// a few general behaviours.
#ifndef KX_INSTALLER_MODEHOOKS_H
#define KX_INSTALLER_MODEHOOKS_H

#include <string>

class KXStack;

// Attaches to the parent's console when there is one.
void KXModeAttachConsole();
// Called by the entry point once the process is set up; nothing to do.
void KXModeStartupHook();
// The title and reason of the start-up failure report: "Initialization
// Error" and the text of KXresult, else "unknown reason".
void KXModeGetStartupErrorText(const char **title, std::string *reason);
// Whether argv[0] becomes "$0": yes.
bool KXModeIncludeCommandName();
// Whether positional arguments are opened as stacks: no.
bool KXModeOpenArgumentStacks();
// The mode flag of stored arrays: never asked for when writing, and
// nothing to keep while reading.
bool KXModeArrayFlagQuery();
bool KXModeArrayFlagGet();
void KXModeArrayFlagSet(bool flag);
// A new stack with the default constructor, or a copy of one; false when
// memory runs out.
bool KXModeCreateStack(KXStack **stack);
bool KXModeCopyStack(const KXStack &source, KXStack **copy);

// Whether a stack may be saved over the file: never over the running
// executable ("can't save into installer" in the result).
bool KXModeCheckSaveTarget(const char *path);

// Adds execution error 702 (no position) and answers 0: what is only
// available in another mode, such as running script text in a browser.
int KXModeReportUnavailable();
// Lets the mode show a value in the message box: never here.
class KXWorkValue;
bool KXModeMessageBoxPut(KXWorkValue &w);

// Asked by the capsule reader after each piece of input it takes; nothing
// to do in this mode.
void KXModeCapsuleCheck();

#endif
