/*
 * Turns a port name into a device path and a control string into settings for an open terminal.
 * The string is split at blanks into key=value items, each applied to one termios copy in memory.
 * KXSerialConfigure fills that copy from the device, makes it raw, lays the string over it and
 * writes it back in two steps, so a refused string leaves the device unchanged. The caller opens
 * and closes the descriptor.
 */
#include "platform/shim/shim_serial.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <termios.h>

namespace {

bool SpeedFromBaud(long baud, speed_t *speed)
{
    static const struct {
        long baud;
        speed_t speed;
    } speeds[] = {
        {110, B110},       {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},
        {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
        {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
    };
    for (const auto &entry : speeds) {
        if (entry.baud == baud) {
            *speed = entry.speed;
            return true;
        }
    }
    return false;
}

// One "key=value" setting applied to the terminal settings.
bool ApplySetting(const char *key, const char *value, struct termios *settings)
{
    if (strcasecmp(key, "baud") == 0) {
        char *end;
        long baud = std::strtol(value, &end, 10);
        speed_t speed;
        // An empty value parses as 0, which the table does not hold, and trailing text as in 9600x
        // leaves end short of the terminator; both are refused.
        if (*end != '\0' || !SpeedFromBaud(baud, &speed))
            return false;
        return cfsetispeed(settings, speed) == 0 && cfsetospeed(settings, speed) == 0;
    }
    if (strcasecmp(key, "parity") == 0) {
        settings->c_cflag &= ~tcflag_t(PARENB | PARODD | CMSPAR);
        // Bit 0x20 folds a letter to lower case (N, 0x4e, becomes n, 0x6e); an empty or longer
        // value becomes 0 and is refused.
        switch (value[0] != '\0' && value[1] == '\0' ? value[0] | 0x20 : 0) {
        case 'n': return true;
        case 'e': settings->c_cflag |= PARENB; return true;
        case 'o': settings->c_cflag |= PARENB | PARODD; return true;
        case 'm': settings->c_cflag |= PARENB | PARODD | CMSPAR; return true;
        case 's': settings->c_cflag |= PARENB | CMSPAR; return true;
        default: return false;
        }
    }
    if (strcasecmp(key, "data") == 0) {
        static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
        if (value[0] < '5' || value[0] > '8' || value[1] != '\0')
            return false;
        // The size is a field of several bits, so the old one is cleared first; 7 gives index 2,
        // CS7.
        settings->c_cflag = (settings->c_cflag & ~tcflag_t(CSIZE)) | sizes[value[0] - '5'];
        return true;
    }
    if (strcasecmp(key, "stop") == 0) {
        // 1.5 stop bits have no setting of their own; two are the nearest.
        if (std::strcmp(value, "1") == 0)
            settings->c_cflag &= ~tcflag_t(CSTOPB);
        else if (std::strcmp(value, "2") == 0 || std::strcmp(value, "1.5") == 0)
            settings->c_cflag |= CSTOPB;
        else
            return false;
        return true;
    }
    // What is left must be a switch; its value is checked first, and hs and tg pass for dtr and
    // rts alone.
    bool on;
    if (strcasecmp(value, "on") == 0)
        on = true;
    else if (strcasecmp(value, "off") == 0)
        on = false;
    else if ((strcasecmp(key, "dtr") == 0 || strcasecmp(key, "rts") == 0) &&
             (strcasecmp(value, "hs") == 0 || strcasecmp(value, "tg") == 0))
        on = true;
    else
        return false;
    if (strcasecmp(key, "xon") == 0) {
        if (on)
            settings->c_iflag |= IXON | IXOFF;
        else
            settings->c_iflag &= ~tcflag_t(IXON | IXOFF);
        return true;
    }
    if (strcasecmp(key, "octs") == 0) {
        if (on)
            settings->c_cflag |= CRTSCTS;
        else
            settings->c_cflag &= ~tcflag_t(CRTSCTS);
        return true;
    }
    // The modem-line switches and the infinite time-out keep the driver's
    // own handling.
    return strcasecmp(key, "odsr") == 0 || strcasecmp(key, "idsr") == 0 || strcasecmp(key, "dtr") == 0 ||
           strcasecmp(key, "rts") == 0 || strcasecmp(key, "to") == 0;
}

} // namespace

bool KXSerialControlApply(const char *control, struct termios *settings)
{
    std::string text = control != nullptr ? control : "";
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
            at++;
        if (at >= text.size())
            break;
        size_t end = text.find_first_of(" \t", at);
        std::string item = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? text.size() : end;
        size_t equals = item.find('=');
        // A bare word or an empty key ends the parse. Earlier items have already changed the
        // settings by then, so the caller must discard them after false.
        if (equals == std::string::npos || equals == 0)
            return false;
        std::string key = item.substr(0, equals);
        std::string value = item.substr(equals + 1);
        if (!ApplySetting(key.c_str(), value.c_str(), settings))
            return false;
    }
    return true;
}

bool KXSerialDevicePath(const char *name, std::string *device)
{
    if (name == nullptr || strncasecmp(name, "COM", 3) != 0)
        return false;
    const char *digits = name + 3;
    // Asking for 1 to 9 here shuts out the blanks, signs and leading zeros that strtol would
    // accept.
    if (*digits < '1' || *digits > '9')
        return false;
    char *end;
    long port = std::strtol(digits, &end, 10);
    if (*end != '\0' || port < 1 || port > 256)
        return false;
    *device = "/dev/ttyS" + std::to_string(port - 1);
    return true;
}

KXSerialStatus KXSerialConfigure(int fd, const char *control)
{
    struct termios settings;
    if (tcgetattr(fd, &settings) != 0)
        return KX_SERIAL_STATE_ERROR;
    // Raw mode comes before the control string, because cfmakeraw sets eight data bits and no
    // parity and turns IXON off; run later, it would undo those items. A null or blank string
    // keeps these defaults and the device's present speed.
    cfmakeraw(&settings);
    settings.c_cflag |= CLOCAL | CREAD;
    if (!KXSerialControlApply(control, &settings)) {
        errno = EINVAL;
        return KX_SERIAL_STATE_ERROR;
    }
    if (tcsetattr(fd, TCSANOW, &settings) != 0)
        return KX_SERIAL_STATE_ERROR;
    // Reads answer at once with what has arrived (the write limit of two
    // seconds is kept by the stream's writer).
    settings.c_cc[VMIN] = 0;
    // With both at 0 a read returns 0 when nothing has arrived, so a reader cannot take 0 for the
    // end of the stream.
    settings.c_cc[VTIME] = 0;
    // The second call tells a time-out failure from a state failure; the line settings are already
    // in force by then.
    if (tcsetattr(fd, TCSANOW, &settings) != 0)
        return KX_SERIAL_TIMEOUTS_ERROR;
    return KX_SERIAL_OK;
}
