#include "compat/scktcomp/socket_errors.h"

#include <cstdio>
#include <cstring>

AnsiString SocketErrorMessage(int err)
{
    char buffer[256];
    // The GNU strerror_r returns the message, which may not be in buffer.
    return strerror_r(err, buffer, sizeof buffer);
}

AnsiString SocketCallErrorText(const AnsiString &message, int err, const char *api)
{
    return "Windows socket error: " + message + " (" + std::to_string(err) + "), on API '" + api + "'";
}

AnsiString SocketCallErrorText(int err, const char *api)
{
    return SocketCallErrorText(SocketErrorMessage(err), err, api);
}

AnsiString AsyncSocketErrorText(int err) { return "Asynchronous socket error " + std::to_string(err); }

AnsiString DottedAddress(uint32_t networkOrder)
{
    const auto *b = reinterpret_cast<const unsigned char *>(&networkOrder);
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return text;
}
