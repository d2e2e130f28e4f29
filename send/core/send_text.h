// A send memo's text made into the bytes of one send with the panel's
// format; for hex text that does not read as bytes, where it goes wrong.
#pragma once

#include <cstddef>
#include <string>

#include "send/core/send_format.h"

struct HexTextError {
    enum Kind { NotHexDigit, OddDigitCount } kind = NotHexDigit;
    std::size_t offset = 0; // of the offending character's first byte
    int line = 1;           // 1-based; a CR LF, a lone CR or LF ends a line
    int column = 1;         // 1-based, in characters (a GBK pair is one)
    std::size_t length = 1; // the offending character's bytes
    // Where the memo selects it: text positions, as TMemo::SetSelStart counts.
    int selStart = 0;
    int selLength = 1;
};

struct PreparedSend {
    bool ok = true;
    std::string bytes;
    HexTextError error; // when !ok
};

// The bytes one send of text puts on the line.
PreparedSend PrepareSend(const std::string &text, const SendFormat &format);

// The operator's message for a hex error (UTF-8; the offending character is
// quoted where it is printable ASCII).
std::string DescribeHexError(const std::string &text, const HexTextError &error);
