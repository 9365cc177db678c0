/* The JavaScript engine of the script host, compiled from the engine
 * source that the distribution ships (duktape.c). The distribution's shared
 * library is built without the executor's periodic interrupt, and without
 * it a script that never ends cannot be stopped; this build turns on the
 * interrupt counter and the execution time-out check, which asks the host
 * (KXJavaScriptTimedOut, in svc_javascript.cpp) whether the running script
 * must stop, also from within long regular expressions and from the
 * heap's allocator. Everything else keeps the distribution's
 * configuration. */
#define DUK_COMPILING_DUKTAPE
#include <duk_config.h>

#define DUK_USE_INTERRUPT_COUNTER
#define DUK_USE_EXEC_TIMEOUT_CHECK(udata) KXJavaScriptTimedOut(udata)
int KXJavaScriptTimedOut(void *udata);
/* Work that runs long within one instruction (a regular expression that
 * backtracks, deep conversions) passes the native stack check at every
 * level: the host answers there too whether the running script must stop,
 * and the error raised unwinds it. */
#define DUK_USE_NATIVE_STACK_CHECK() KXJavaScriptMustStop()
int KXJavaScriptMustStop(void);

/* The configuration read above is complete (its include guard is set), so
 * the engine source's own inclusion of it changes nothing. */
#include KX_DUKTAPE_SOURCE

/* Makes the thread that runs on the heap of the context take its
 * interrupt (and so the time-out check) at its next instruction: the host
 * calls it from the heap's allocator, where a script that allocates near
 * the heap's limit spends its time in collections. */
void KXJavaScriptInterruptSoon(duk_context *ctx)
{
	duk_hthread *thr = (duk_hthread *) ctx;
	if (thr != NULL && thr->heap != NULL && thr->heap->curr_thread != NULL)
		thr->heap->curr_thread->interrupt_counter = 0;
}

/* Holds the heap's collections back (hold 1) or lets them run again
 * (hold 0), as a paused debugger does: a script stopped at its time limit
 * with its heap at the limit unwinds without collecting the whole heap
 * again at every allocation that fails on the way. */
void KXJavaScriptCollectionsHold(duk_context *ctx, int hold)
{
	duk_heap *heap = ((duk_hthread *) ctx)->heap;
	if (hold)
		heap->ms_prevent_count++;
	else if (heap->ms_prevent_count > 0)
		heap->ms_prevent_count--;
}
