// What the system services read of the engine around them: the
// secure-mode permissions, the start-up options and the global properties
// the file layer depends on, all kept in the runtime's globals. Every
// service goes through these few calls.
#ifndef KX_SERVICES_RUNTIME_H
#define KX_SERVICES_RUNTIME_H

#include <string>

// Secure mode: whether scripts may touch the disk. The policy itself
// belongs to the runtime.
bool KXServicesCanAccessDisk();

// Whether the interpreter has an out-of-memory error pending; reads are
// refused while it has.
bool KXServicesOutOfMemoryPending();

// The engine runs without a user interface (the "-u" option).
bool KXServicesHasNoUserInterface();
void KXServicesSetNoUserInterface(bool on);

// The engine-wide memory-mapping switch ("-m" clears it; on by default).
bool KXServicesMappingEnabled();
void KXServicesSetMappingEnabled(bool on);

// The "serialcontrolstring" global property.
std::string KXServicesSerialControlString();
void KXServicesSetSerialControlString(const char *text);

#endif
