// The network settings among the global properties: the socket time-out,
// the trusted certificates, the interface outgoing connections bind to,
// datagram broadcasts, and the list of the machine's network addresses.
#ifndef KX_COMMANDS_NETPROPS_H
#define KX_COMMANDS_NETPROPS_H

#include <cstdint>

class KXWorkValue;

// As KXGlobalPropertyGet and KXGlobalPropertySet for the network codes;
// KXglobalpropnothandled for every other code.
int KXNetworkPropertyGet(uint32_t code, KXWorkValue &w);
int KXNetworkPropertySet(uint32_t code, KXWorkValue &w, uint16_t line, uint16_t column);

#endif
