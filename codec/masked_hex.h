// Bytes with wildcards as the operator types them: "01 03 ?? ?? 00 02 ?? ??".
// Two hex digits (either case) are a byte, "??" is any byte; blanks between
// them are optional and ignored, as in the hex send ("0 1" is 0x01).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "codec/match_pattern.h"

namespace codec {

struct MaskedHexParse {
    enum Error { None, Empty, NotHexDigit, OddDigitCount, LoneWildcard };
    MaskedBytes bytes; // when error == None
    Error error = None;
    std::size_t offset = 0; // of the offending character's first byte
    int column = 0;         // 1-based, in characters; 0 for Empty
    std::string message;    // the operator's text (UTF-8), empty when error == None
};

// The text is in the window's code page: a character outside ASCII (a GBK
// pair) is an error in itself, so it is the last one counted.
MaskedHexParse ParseMaskedHex(std::string_view text);

// "01 03 ?? ??": upper case, one space between elements.
std::string FormatMaskedHex(const MaskedBytes &bytes);

} // namespace codec
