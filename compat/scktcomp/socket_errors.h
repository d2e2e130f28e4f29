// Texts of the socket components' exceptions, and address formatting.
#pragma once

#include <cstdint>

#include "compat/rtl/sysutils.h"

// The system's message for an errno value.
AnsiString SocketErrorMessage(int err);
// "Windows socket error: <message> (<err>), on API '<api>'": a failure inside a call.
AnsiString SocketCallErrorText(const AnsiString &message, int err, const char *api);
AnsiString SocketCallErrorText(int err, const char *api);
// "Asynchronous socket error <err>": a failure reported by a later notice.
AnsiString AsyncSocketErrorText(int err);
// Four decimal numbers joined by "."; the address is in network byte order.
AnsiString DottedAddress(uint32_t networkOrder);
