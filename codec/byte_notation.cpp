#include "codec/byte_notation.h"

#include <cstddef>

#include "codec/code_page_936.h"
#include "compat/rtl/hex_text.h"

namespace codec {

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

NotationResult Fault(NotationFault fault, int column)
{
    NotationResult result;
    result.fault = fault;
    result.column = column;
    return result;
}

// The 1-based character column of the byte at offset.
int ColumnAt(std::string_view text, std::size_t offset)
{
    int column = 1;
    for (std::size_t i = 0; i < offset;) {
        i += Cp936CharLength(text, i);
        ++column;
    }
    return column;
}

// Where the message quotes the offending character, and how.
std::string Quoted(std::string_view text, int column)
{
    std::size_t i = 0;
    for (int c = 1; c < column && i < text.size(); ++c)
        i += Cp936CharLength(text, i);
    if (i >= text.size())
        return std::string();
    const std::string_view character = text.substr(i, Cp936CharLength(text, i));
    const auto first = static_cast<unsigned char>(character[0]);
    if (character.size() == 1 && (first <= 0x20 || first == 0x7F))
        return std::string();
    if (character.size() == 1 && first > 0x80)
        return std::string();
    return "“" + Cp936ToUtf8(character) + "”";
}

} // namespace

NotationResult ParseEscapedText(std::string_view text)
{
    NotationResult result;
    result.bytes.reserve(text.size());
    int column = 1;
    for (std::size_t i = 0; i < text.size(); ++column) {
        // A pair's trail may be 0x5C: only a backslash of its own escapes.
        const std::size_t length = Cp936CharLength(text, i);
        if (text[i] != '\\') {
            result.bytes.append(text.data() + i, length);
            i += length;
            continue;
        }
        if (i + 1 >= text.size())
            return Fault(NotationFault::EscapeAtEnd, column);
        switch (text[i + 1]) {
        case 'r':
            result.bytes.push_back('\r');
            break;
        case 'n':
            result.bytes.push_back('\n');
            break;
        case 't':
            result.bytes.push_back('\t');
            break;
        case '\\':
            result.bytes.push_back('\\');
            break;
        case 'x': {
            const int high = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
            const int low = i + 3 < text.size() ? HexDigit(text[i + 3]) : -1;
            if (high < 0 || low < 0)
                return Fault(NotationFault::ShortHexEscape, column);
            result.bytes.push_back(static_cast<char>(high << 4 | low));
            i += 4;
            column += 3;
            continue;
        }
        default:
            return Fault(NotationFault::UnknownEscape, column);
        }
        i += 2;
        ++column;
    }
    return result;
}

NotationResult ParseHexText(std::string_view text)
{
    HexParse parsed = ParseHexBytes(text.data(), text.size());
    if (parsed.error == HexParse::None) {
        NotationResult result;
        result.bytes = std::move(parsed.bytes);
        return result;
    }
    return Fault(parsed.error == HexParse::OddDigitCount ? NotationFault::OddHexDigits : NotationFault::NotHexDigit,
                 ColumnAt(text, parsed.errorOffset));
}

std::string EscapeBytes(std::string_view bytes)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        if (Cp936CharLength(bytes, i) == 2) {
            out.append(bytes.data() + i, 2);
            i += 2;
            continue;
        }
        const auto c = static_cast<unsigned char>(bytes[i++]);
        switch (c) {
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            if (c >= 0x20 && c < 0x7F) {
                out.push_back(static_cast<char>(c));
            } else {
                out += "\\x";
                out.push_back(kDigits[c >> 4]);
                out.push_back(kDigits[c & 15]);
            }
        }
    }
    return out;
}

std::string DescribeNotationFault(std::string_view text, const NotationResult &result)
{
    const std::string where = "第 " + std::to_string(result.column) + " 个字符";
    switch (result.fault) {
    case NotationFault::None:
        return std::string();
    case NotationFault::OddHexDigits:
        return where + "：十六进制数字没有配对（两个数字组成一个字节）";
    case NotationFault::NotHexDigit:
        return where + Quoted(text, result.column) + "不是十六进制数字";
    case NotationFault::UnknownEscape: {
        // The escape as typed: the backslash and the character after it.
        std::string escape = Quoted(text, result.column + 1);
        if (!escape.empty())
            escape.insert(std::string("“").size(), "\\");
        return where + "：未知的转义" + escape + "（可用 \\r \\n \\t \\\\ \\xHH）";
    }
    case NotationFault::ShortHexEscape:
        return where + "：\\x 后面要有两个十六进制数字";
    case NotationFault::EscapeAtEnd:
        return where + "：反斜杠后面缺少转义字符（反斜杠本身写作 \\\\）";
    }
    return std::string();
}

} // namespace codec
