/* Plug-ins whose tables are malformed, one of each interface by the macro
 * it is built with:
 * KX_MALFORMED_XTABLE gives back no handler table at all, which makes the
 * library unusable;
 * KX_MALFORMED_DESCRIBE describes a handler without a name, one without a
 * function and one of a kind that is neither command nor function. */
#include "services/svc_externalinterface.h"

#include <stddef.h>
#include <stdlib.h>

#define EXPORT __attribute__((visibility("default")))

#ifdef KX_MALFORMED_XTABLE

EXPORT void getXtable(KXXtableCallback *callbacks, KXXtableFree enginefree, const char **name,
                      KXXtableRecord **handlers, KXXtableFree *libraryfree)
{
    (void)callbacks;
    (void)enginefree;
    *name = "noTable";
    *handlers = NULL;
    *libraryfree = free;
}

#endif

#ifdef KX_MALFORMED_DESCRIBE

/* mOdd(): answers "odd" as a function although its kind is 7. */
static uint8_t Odd(KXExternalVariableRef *parameters, uint32_t count, KXExternalVariableRef result)
{
    (void)parameters;
    (void)count;
    (void)result;
    return 1;
}

static const KXExternalHandlerEntry s_handlers[] = {
    {KX_EXTERNAL_COMMAND, NULL, Odd},
    {KX_EXTERNAL_FUNCTION, "mNoFunction", NULL},
    {7, "mOdd", Odd},
    {0, NULL, NULL},
};

static const KXExternalDescription s_description = {0, 0, "malformed", s_handlers};

EXPORT const KXExternalDescription *KXExternalDescribe(void)
{
    return &s_description;
}

#endif
