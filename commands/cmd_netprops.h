// The network settings among the global properties: the socket time-out,
// the trusted certificates, the interface outgoing connections bind to,
// datagram broadcasts, the list of the machine's network addresses, the
// proxies and extra headers that the scripts implementing URL access read,
// and the settings serial ports are opened with.
#ifndef KX_COMMANDS_NETPROPS_H
#define KX_COMMANDS_NETPROPS_H

#include <cstdint>
#include <string>

class KXWorkValue;

// The HTTP proxy ("host:port", empty for none), taken from the system's
// setting at start-up, and the extra HTTP header lines; empty for none.
extern std::string KXhttpproxy;
extern std::string KXhttpheaders;
// The FTP proxy: its host (empty for none) and port.
extern std::string KXftpproxyhost;
extern int32_t KXftpproxyport;

// As KXGlobalPropertyGet and KXGlobalPropertySet for the network codes;
// KXglobalpropnothandled for every other code.
int KXNetworkPropertyGet(uint32_t code, KXWorkValue &w, uint16_t line, uint16_t column);
int KXNetworkPropertySet(uint32_t code, KXWorkValue &w, uint16_t line, uint16_t column);

#endif
