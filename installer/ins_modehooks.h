// The hooks through which installer mode shapes the engine's start-up and
// a few general behaviours.
#ifndef KX_INSTALLER_MODEHOOKS_H
#define KX_INSTALLER_MODEHOOKS_H

#include <cstdint>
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

// Whether a stack may be saved (stack given) or a file written over (path
// given): the main stack read from the capsule is never saved, and no
// stack replaces the running executable ("can't save into installer" in
// the result, false).
bool KXModeCheckSaveTarget(const KXStack *stack, const char *path);

// Adds execution error 702 (no position) and answers 0: what is only
// available in another mode, such as running script text in a browser.
int KXModeReportUnavailable();
// Lets the mode show a value in the message box: never here.
class KXWorkValue;
bool KXModeMessageBoxPut(KXWorkValue &w);

// Asked by the capsule reader after each piece of input it takes; nothing
// to do in this mode.
void KXModeCapsuleCheck();

// ---- what this mode answers ------------------------------------------------
// The mode's name, as the environment function reports it: "installer".
const char *KXModeGetEnvironment();
// Whether the default stack takes the "relaunch" message (a running
// instance may then hand this start-up over); the default stack's name in
// *name (empty without a default stack).
bool KXModeHandleRelaunch(std::string *name);
// Stack files carry no mode-specific strings after their header flag.
bool KXModeReadsStackExtras();
// Mode-specific properties: none, so every property hook answers "not
// handled" (10) and the caller's own code runs.
class KXObject;
int KXModeGetStackProp(KXStack *stack, uint32_t property, KXWorkValue &value);
int KXModeSetStackProp(KXStack *stack, uint32_t property, KXWorkValue &value);
int KXModeObjectPropertyHook(KXObject *object, uint32_t property, KXWorkValue &value);
int KXModeGetGlobalProp(uint32_t property, KXWorkValue &value);
int KXModeSetGlobalProp(uint32_t property, KXWorkValue &value);
// The "resources" special folder: the executable's folder.
bool KXModeGetResourcesFolder(KXWorkValue &value);
// Whether a script just set is parsed at once: when the object's field
// says so.
bool KXModeParseScriptNow(uint32_t field);
// Windows, the modal loop, DPI awareness and closing MCI movie windows
// belong to this mode; the home-stack rule of the message path and the
// font recomputation does not.
bool KXModeHasWindows();
bool KXModeRunsModalLoop();
bool KXModeAllowsDpiAwareness();
bool KXModeDestroysMciWindow();
bool KXModeHomeStackRule();
// Script encryption, network access against secure mode and seeding the
// random numbers from window messages are refused.
bool KXModeEncryptScript();
bool KXModeIsNetworkAllowed();
bool KXModeFeedsRandomSeed();

#endif
