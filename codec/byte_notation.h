// How an operator writes a command's bytes: text, where \r \n \t \\ and \xHH
// stand for bytes and every other byte stands for itself (the text is code
// page 936 bytes), or hex digits ("01 03 00 00 00 02", blanks optional).
#pragma once

#include <string>
#include <string_view>

namespace codec {

enum class NotationFault : unsigned char {
    None,
    OddHexDigits,   // hex: a digit left without its pair
    NotHexDigit,    // hex: a character that is neither a digit nor a blank
    UnknownEscape,  // text: a backslash before anything but r n t \ x
    ShortHexEscape, // text: \x not followed by two hex digits
    EscapeAtEnd,    // text: a backslash as the last character
};

struct NotationResult {
    std::string bytes; // empty unless ok()
    NotationFault fault = NotationFault::None;
    // 1-based, in characters (a GBK pair is one): the unpaired digit, the
    // character that is no digit, the backslash of a bad escape.
    int column = 0;
    bool ok() const { return fault == NotationFault::None; }
};

NotationResult ParseEscapedText(std::string_view text);
NotationResult ParseHexText(std::string_view text);
inline NotationResult ParseCommandBytes(std::string_view text, bool hex)
{
    return hex ? ParseHexText(text) : ParseEscapedText(text);
}

// Text that ParseEscapedText reads back as exactly these bytes: printable
// ASCII and GBK pairs as they are, \r \n \t \\, every other byte as \xHH.
std::string EscapeBytes(std::string_view bytes);

// The operator's message for a fault (UTF-8, Chinese), naming the column and
// quoting the character where that helps: "第 5 个字符：未知的转义“\q”…".
std::string DescribeNotationFault(std::string_view text, const NotationResult &result);

} // namespace codec
