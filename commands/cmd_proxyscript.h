// The functions a proxy auto-configuration script may call, as
// JavaScript that the proxy script's environment runs before the script
// itself: dnsResolve and myIpAddress over the host functions
// "__dnsResolve" and "__myIpAddress", the host-name and address tests,
// shell-expression matching, the day, date and time ranges, and
// "__FindProxyForURL", which the engine calls, answering through the
// script's own FindProxyForURL.
#ifndef KX_COMMANDS_PROXYSCRIPT_H
#define KX_COMMANDS_PROXYSCRIPT_H

extern const char KXproxyscriptsupport[];

#endif
