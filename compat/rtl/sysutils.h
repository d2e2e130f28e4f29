// The runtime library's strings, exceptions and conversions.
#pragma once

#include <exception>
#include <optional>
#include <string>

// An 8-bit string that carries any byte value unchanged, zero bytes included.
// Window texts are held in code page 936 (GBK).
using AnsiString = std::string;

// Why an operation failed, as the system reported it.
struct ErrorCause {
    int code = 0;    // errno; 0 when the failure had no system call behind it
    AnsiString text; // the system's words for it ("Permission denied")
    AnsiString path; // the file or device concerned; empty when none
};

// The system's cause for errno code, its text from strerror.
ErrorCause CauseFromErrno(int code, AnsiString path = AnsiString());

// Base of every exception the system raises; the message is 8-bit text.  An
// exception may also keep the cause of the failure it reports, for logs and
// diagnostics; the message the user sees stays as it is.
class Exception : public std::exception {
public:
    explicit Exception(AnsiString message) : message_(std::move(message)) {}
    Exception(AnsiString message, ErrorCause cause) : message_(std::move(message)), cause_(std::move(cause)) {}
    const AnsiString &Message() const { return message_; }
    // Null when the exception carries no cause.
    const ErrorCause *Cause() const { return cause_ ? &*cause_ : nullptr; }
    const char *what() const noexcept override { return message_.c_str(); }

private:
    AnsiString message_;
    std::optional<ErrorCause> cause_;
};

// Raised by StrToInt for text that is not an integer.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// Optional leading blanks, an optional sign, then decimal digits, or hexadecimal
// digits after "$" or "0x"; nothing may follow and the value must fit 32 bits.
// Anything else raises EConvertError "'<text>' is not a valid integer value".
int StrToInt(const AnsiString &text);
