// Start-up of the system layer, the engine's error number, and the small
// queries about the machine: DNS servers, drives, disk space, machine and
// system names, media control strings and text charset conversions.
#ifndef KX_SERVICES_SYSTEM_H
#define KX_SERVICES_SYSTEM_H

#include <cstddef>
#include <cstdint>
#include <string>

class KXWorkValue;

// Start-up of the layer: standard streams, the clock, the HTTP proxy
// setting, the shell command, the system version and tooltip font.
void KXSystemServicesInit();

// The engine's error number: every platform failure stores its system error
// here; the script function that reports the last system error reads it.
void KXErrnoSet(int code);
int KXErrnoGet();

// Settings made by start-up.
const char *KXShellCommand();
const char *KXHttpProxyInitial();
const char *KXTooltipFontName();
int KXTooltipFontSize();
// The system version as major * 256 + minor.
uint32_t KXSystemVersion();

// One DNS server address per line.
void KXDNSServerList(std::string *value);
// Empties the value: there are no drivers here.
bool KXDriverNamesList(std::string *value);
// One line per root of the file system.
void KXDriveList(std::string *value);
// The same lists into the interpreter's working value.
void KXDNSServerList(KXWorkValue &value);
bool KXDriverNamesList(KXWorkValue &value);
void KXDriveList(KXWorkValue &value);
// Free bytes of the file system that holds the current folder.
double KXDiskFreeSpace();
const char *KXMachineType();
const char *KXProcessorType();
const char *KXOSVersionText();
// Media control command strings have no service here: false with the
// reply "not supported".
bool KXMediaControlCommand(const char *command, char reply[256]);

bool KXIsTerminal(int descriptor);
bool KXNumberIsNaN(double number);

// Dynamic libraries (the path form is in the file layer).
void *KXLibraryGetSymbol(void *module, const char *name);
void KXLibraryFree(void *module);

#endif
