/* The JavaScript engine of the script host, compiled from the engine
 * source that the distribution ships (duktape.c). The distribution's shared
 * library is built without the executor's periodic interrupt, and without
 * it a script that never ends cannot be stopped; this build turns on the
 * interrupt counter and the execution time-out check, which asks the host
 * (KXJavaScriptTimedOut, in svc_javascript.cpp) whether the running script
 * must stop. Everything else keeps the distribution's configuration. */
#define DUK_COMPILING_DUKTAPE
#include <duk_config.h>

#define DUK_USE_INTERRUPT_COUNTER
#define DUK_USE_EXEC_TIMEOUT_CHECK(udata) KXJavaScriptTimedOut(udata)
int KXJavaScriptTimedOut(void *udata);

/* The configuration read above is complete (its include guard is set), so
 * the engine source's own inclusion of it changes nothing. */
#include KX_DUKTAPE_SOURCE
