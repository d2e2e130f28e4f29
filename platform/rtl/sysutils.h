// The runtime library's strings, exceptions and conversions.
#pragma once

#include <exception>
#include <string>

// An 8-bit string that carries any byte value unchanged, zero bytes included.
// Window texts are held in code page 936 (GBK).
using AnsiString = std::string;

// Base of every exception the system raises; the message is 8-bit text.
class Exception : public std::exception {
public:
    explicit Exception(AnsiString message) : message_(std::move(message)) {}
    const AnsiString &Message() const { return message_; }
    const char *what() const noexcept override { return message_.c_str(); }

private:
    AnsiString message_;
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
