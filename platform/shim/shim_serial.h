// Serial ports through the terminal interface, in place of the system's
// communications-state calls.
#ifndef KX_PLATFORM_SHIM_SERIAL_H
#define KX_PLATFORM_SHIM_SERIAL_H

#include <string>
#include <termios.h>

// The device of a serial port name "COMn" (any case, without its colon):
// port n is /dev/ttyS<n-1>. False for a name that is no numbered port.
bool KXSerialDevicePath(const char *name, std::string *device);

enum KXSerialStatus {
    KX_SERIAL_OK = 0,
    KX_SERIAL_STATE_ERROR = 1,    // reading, building or applying the line settings failed
    KX_SERIAL_TIMEOUTS_ERROR = 2, // the read time-outs could not be set
};

// Applies the settings of a control string to terminal settings (raw
// mode is not part of it); false for an unknown key or value.
bool KXSerialControlApply(const char *control, struct termios *settings);

// Applies a control string such as "baud=9600 parity=N data=8 stop=1"
// (keys baud, parity N/E/O/M/S, data 5-8, stop 1/1.5/2, and the on/off
// switches xon, octs, odsr, idsr, dtr, rts, to) to an open terminal device,
// raw, with reads that answer at once with what has arrived. On failure
// errno tells why.
KXSerialStatus KXSerialConfigure(int fd, const char *control);

#endif
