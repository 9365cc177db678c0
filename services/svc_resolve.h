// Host-name resolution on worker threads and the socket address syntax.
//
// The system resolver can take seconds, so getaddrinfo and getnameinfo run
// on short-lived worker threads and their answers come back to the main
// thread through the notification queue. A synchronous caller keeps the
// engine responsive by running the display's wait loop until the answer is
// in; events, timers and other notifications run meanwhile.
//
// Socket names: a host, optionally ":" and a port (a decimal number from 0
// to 65535 or a service name), optionally "|" and anything (an identifier
// the socket name carries, ignored here). Without a port the port is 80.
#ifndef KX_SERVICES_RESOLVE_H
#define KX_SERVICES_RESOLVE_H

#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>

class KXObject;
class KXWorkValue;
struct KXName;

// Forward answers: called once per address, in the system's order, with
// last set on the final one, until it returns false; a failure is one call
// with success false, last true and no address.
typedef bool (*KXHostResolveCallback)(void *user, bool success, bool last, const struct sockaddr *address,
                                      socklen_t length);
// Reverse answers: the host name (or numeric form) on success.
typedef void (*KXAddressResolveCallback)(void *user, bool success, const char *text);

// Runs function(argument) on a new detached thread; false when none can be
// made.
bool KXThreadStart(void (*function)(void *), void *argument);
// Runs worker(data) on a new thread, then hands data to completion on the
// main thread through the notification queue. When the engine shuts down
// first, cancelled(data) runs instead (on whichever thread learns of it) so
// the data is always freed. False when the thread cannot be made.
bool KXThreadRunThenNotify(void (*completion)(void *), void (*cancelled)(void *), void (*worker)(void *),
                           void *data);

// Forward resolution of a host and an optional service for the socket type
// (SOCK_STREAM or SOCK_DGRAM), IPv4 only. Asynchronous: true when started.
// Synchronous: waits in the display's loop and answers the success flag.
bool KXHostResolveAsync(const char *host, const char *service, int socktype, bool synchronous,
                        KXHostResolveCallback callback, void *user);
// Reverse resolution of a socket address, the same way.
bool KXAddressResolveName(const struct sockaddr *address, socklen_t length, bool synchronous,
                          KXAddressResolveCallback callback, void *user);
// With resolve: the reverse lookup (synchronous when no callback is given);
// without: the numeric form at once. *text is a new string (KXCStringFree)
// when one was made.
bool KXAddressToName(const struct sockaddr *address, socklen_t length, bool resolve, char **text,
                     KXAddressResolveCallback callback, void *user);
bool KXAddressToText(const struct sockaddr *address, socklen_t length, bool resolve, char **text);

// The port of a socket name's text after ":" (a number or a service name);
// false for anything else, a number above 65535 included.
bool KXSocketPortParse(const char *text, uint16_t *port);
// The port of a service name in the built-in table, first match, case
// counting; false when the table does not have it.
bool KXServicePortFind(const char *name, uint16_t *port);

// Parses a socket name into *address (AF_INET, the port, address 0) and
// resolves its host: with a callback asynchronously (the callback hears the
// answers, *address keeps the port), without one synchronously, copying the
// first IPv4 address into *address. "not a valid port" goes into the result
// for a bad port; false on failure.
bool KXSocketAddressParse(const char *text, struct sockaddr_in *address, KXHostResolveCallback callback,
                          void *user);
bool KXSocketAddressParseSync(const char *text, struct sockaddr_in *address);

// The host name functions of scripts, over working values; the ones
// answering bool are false when memory runs out.
bool KXHostNameGet(KXWorkValue &value);
// The value's host (up to "|" or ":") to its addresses, one per line.
// Without a message (null or empty) synchronously into the value; with one,
// the value is emptied and the message goes to the value's object later with
// (the host as given, the address lines, empty on failure).
void KXHostNameToAddress(KXWorkValue &value, KXName *message);
bool KXHostAddressToName(KXWorkValue &value);
// The first IPv4 address of a host text as numeric text (a new string), or
// null.
char *KXAddressToDottedText(const char *text);
// The numeric address of the first interface that is up, IPv4 and not a
// loopback (a new string), or null.
char *KXNetworkInterfacesList();
// The host name, ":" and the engine's path; "unknown" without a host name.
const char *KXAddressGet();

#endif
