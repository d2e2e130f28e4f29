#include "codec/masked_hex.h"

#include <cstdio>

namespace codec {

namespace {

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string Message(std::string_view text, const MaskedHexParse &parse)
{
    const std::string where = "第 " + std::to_string(parse.column) + " 列";
    switch (parse.error) {
    case MaskedHexParse::Empty:
        return "十六进制模式有误：没有任何字节。";
    case MaskedHexParse::OddDigitCount:
        return "十六进制模式有误：" + where + "的数字没有配对（两个十六进制数字组成一个字节）。";
    case MaskedHexParse::LoneWildcard:
        return "十六进制模式有误：" + where + "的“?”没有配对（“??”代表任意一个字节）。";
    case MaskedHexParse::NotHexDigit: {
        const unsigned char c = static_cast<unsigned char>(text[parse.offset]);
        const std::string quoted = c > 0x20 && c < 0x7F ? "“" + std::string(1, static_cast<char>(c)) + "”" : "";
        return "十六进制模式有误：" + where + "的字符" + quoted + "不是十六进制数字，也不是“??”。";
    }
    case MaskedHexParse::None:
        break;
    }
    return {};
}

MaskedHexParse Failed(std::string_view text, MaskedHexParse::Error error, std::size_t offset, int column)
{
    MaskedHexParse parse;
    parse.error = error;
    parse.offset = offset;
    parse.column = column;
    parse.message = Message(text, parse);
    return parse;
}

} // namespace

MaskedHexParse ParseMaskedHex(std::string_view text)
{
    MaskedHexParse parse;
    // The first half of a pair waiting for its second: a digit's value or
    // kAnyByte, where it was, and its column.
    bool open = false;
    int first = 0;
    std::size_t firstOffset = 0;
    int firstColumn = 0;
    // Every character before the first error is ASCII: a column is the offset plus one.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int column = static_cast<int>(i) + 1;
        const char c = text[i];
        if (Blank(c))
            continue;
        const int value = c == '?' ? kAnyByte : HexValue(c);
        if (value == -1 && c != '?')
            return Failed(text, MaskedHexParse::NotHexDigit, i, column);
        if (!open) {
            open = true;
            first = value;
            firstOffset = i;
            firstColumn = column;
            continue;
        }
        open = false;
        // A digit next to a "?" leaves the "?" alone, whichever comes first.
        if ((first == kAnyByte) != (value == kAnyByte)) {
            const bool firstIsWild = first == kAnyByte;
            return Failed(text, MaskedHexParse::LoneWildcard, firstIsWild ? firstOffset : i,
                          firstIsWild ? firstColumn : column);
        }
        parse.bytes.push_back(value == kAnyByte ? kAnyByte : first * 16 + value);
    }
    if (open)
        return Failed(text, first == kAnyByte ? MaskedHexParse::LoneWildcard : MaskedHexParse::OddDigitCount,
                      firstOffset, firstColumn);
    if (parse.bytes.empty())
        return Failed(text, MaskedHexParse::Empty, 0, 0);
    return parse;
}

std::string FormatMaskedHex(const MaskedBytes &bytes)
{
    std::string out;
    char pair[3];
    for (const int b : bytes) {
        if (!out.empty())
            out += ' ';
        if (b == kAnyByte) {
            out += "??";
            continue;
        }
        std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned>(b) & 0xFFu);
        out += pair;
    }
    return out;
}

} // namespace codec
