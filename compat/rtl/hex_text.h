// Bytes written as hex digits, as the operator types them ("55 AA 0d0a") and
// as the hex view and the clipboard show them ("48 65 6C").
#pragma once

#include <cstddef>
#include <string>

struct HexParse {
    enum Error { None, NotHexDigit, OddDigitCount };
    std::string bytes; // what the digits stand for, when error == None
    Error error = None;
    std::size_t errorOffset = 0; // the offending byte of the text: the non-hex character, or the unpaired digit
};

// Digits pair up in order, either case; spaces, tabs, CR and LF between
// them are ignored ("5 5" is 0x55).
HexParse ParseHexBytes(const char *text, std::size_t count);

// "48 65 6C": upper case, one space between bytes.
std::string FormatHexBytes(const char *bytes, std::size_t count);
