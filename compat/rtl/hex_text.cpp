#include "compat/rtl/hex_text.h"

namespace {

int HexValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

HexParse ParseHexBytes(const char *text, std::size_t count)
{
    HexParse result;
    result.bytes.reserve(count / 2);
    int high = -1;          // the first digit of a pair waiting for its second
    std::size_t highAt = 0; // where it was
    for (std::size_t i = 0; i < count; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        const int v = HexValue(c);
        if (v < 0) {
            result.bytes.clear();
            result.error = HexParse::NotHexDigit;
            result.errorOffset = i;
            return result;
        }
        if (high < 0) {
            high = v;
            highAt = i;
        } else {
            result.bytes.push_back(char(high << 4 | v));
            high = -1;
        }
    }
    if (high >= 0) {
        result.bytes.clear();
        result.error = HexParse::OddDigitCount;
        result.errorOffset = highAt;
    }
    return result;
}

std::string FormatHexBytes(const char *bytes, std::size_t count)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    if (count == 0)
        return out;
    out.reserve(count * 3 - 1);
    for (std::size_t i = 0; i < count; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (i > 0)
            out.push_back(' ');
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}
