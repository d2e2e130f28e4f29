#include "compat/indy/socket_error.h"

#include <string>

EIdSocketError::EIdSocketError(int code, const AnsiString &text)
    : Exception("Socket Error # " + std::to_string(code) + "\r\n" + text), code_(code)
{
}
