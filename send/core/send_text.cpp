#include "send/core/send_text.h"

#include "compat/rtl/hex_text.h"

namespace {

bool GbkLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }
bool GbkTrail(unsigned char c) { return c >= 0x40 && c <= 0xFE && c != 0x7F; }

// The bytes of the character starting at i: 2 for a GBK pair, else 1.
std::size_t CharacterLength(const std::string &text, std::size_t i)
{
    if (i + 1 < text.size() && GbkLead(static_cast<unsigned char>(text[i])) &&
        GbkTrail(static_cast<unsigned char>(text[i + 1])))
        return 2;
    return 1;
}

HexTextError Locate(const std::string &text, std::size_t offset)
{
    HexTextError where;
    where.offset = offset;
    int position = 0;
    for (std::size_t i = 0; i < offset && i < text.size();) {
        const char c = text[i];
        if (c == '\n' || (c == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
            ++where.line;
            where.column = 1;
            ++position;
            ++i;
            continue;
        }
        if (c == '\r') { // the CR of a pair: the LF ends the line
            ++position;
            ++i;
            continue;
        }
        const std::size_t length = CharacterLength(text, i);
        ++where.column;
        ++position;
        i += length;
    }
    where.length = offset < text.size() ? CharacterLength(text, offset) : 1;
    where.selStart = position;
    where.selLength = 1;
    return where;
}

} // namespace

PreparedSend PrepareSend(const std::string &text, const SendFormat &format)
{
    PreparedSend prepared;
    if (format.hex) {
        HexParse parsed = ParseHexBytes(text.data(), text.size());
        if (parsed.error != HexParse::None) {
            prepared.ok = false;
            prepared.error = Locate(text, parsed.errorOffset);
            prepared.error.kind =
                parsed.error == HexParse::OddDigitCount ? HexTextError::OddDigitCount : HexTextError::NotHexDigit;
            return prepared;
        }
        prepared.bytes = std::move(parsed.bytes);
    } else {
        prepared.bytes = ApplyLineBreaks(text, format.lineBreak);
    }
    prepared.bytes += EndingBytes(format.ending);
    return prepared;
}

std::string DescribeHexError(const std::string &text, const HexTextError &error)
{
    std::string where = "第 " + std::to_string(error.line) + " 行第 " + std::to_string(error.column) + " 个字符";
    if (error.kind == HexTextError::OddDigitCount)
        return "十六进制数据有误：" + where + "的数字没有配对（两个数字组成一个字节），未发送。";
    const unsigned char c = error.offset < text.size() ? static_cast<unsigned char>(text[error.offset]) : 0;
    if (c > 0x20 && c < 0x7F)
        where += "“" + std::string(1, static_cast<char>(c)) + "”";
    return "十六进制数据有误：" + where + "不是十六进制数字，未发送。";
}
