// The script host's one language: JavaScript, run by an embedded engine.
// Each environment is a heap of its own, made when a script first asks for
// one (never at start-up). Scripts see the ECMAScript built-ins and the
// host functions defined on the environment, nothing else: no files, no
// processes, no network of their own. A heap is held to a fixed size, and
// a script that runs past the time limit, or while the user presses the
// abort key, is stopped and fails. Scripts run on a stack of their own,
// large enough for the engine's limits on nesting; a script that goes
// deeper fails as well.
#ifndef KX_SERVICES_JAVASCRIPT_H
#define KX_SERVICES_JAVASCRIPT_H

struct KXScriptEnvironment;

// The language's name as the list of languages gives it; a language name
// is this one in any case (as registered language names are).
extern const char KXjavascriptlanguage[];

// A new environment (one reference) when the language is JavaScript and
// its heap can be made, else null.
KXScriptEnvironment *KXJavaScriptEnvironmentCreate(const char *language);

// The longest one Run or Call may take, in seconds (10 unless set).
void KXJavaScriptTimeLimitSet(double seconds);
double KXJavaScriptTimeLimitGet();

// The most memory one environment's heap may hold, in bytes.
constexpr unsigned long KXjavascriptheaplimit = 64ul << 20;

#endif
