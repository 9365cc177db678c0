// What external handlers reach of the script that called them: the caller
// context (the working value of the innermost statement that is calling a
// handler), its variables, and script text run or evaluated there.
#ifndef KX_SERVICES_EXTERNALCONTEXT_H
#define KX_SERVICES_EXTERNALCONTEXT_H

#include "foundation/fnd_memory.h"

class KXVariable;
class KXWorkValue;

// The caller context, or null when no script is calling a handler.
KXWorkValue *KXExternalCallerContext();
// A variable visible to the calling handler: its parameters, locals and
// declared globals, else its script's locals; null when none or when no
// script is calling.
KXVariable *KXExternalVariableFind(const char *name);
// Evaluates an expression (or runs statements) so that it sees the calling
// handler's variables; the value goes into out. False when it failed.
bool KXExternalContextRun(const KXStringRef &text, bool evaluate, KXWorkValue &out);

#endif
