// Any text through the notation of a command's bytes, against a plain model:
// the text cut into characters (a GBK pair, any other byte), read left to
// right; escaped text takes \r \n \t \\ \xHH and every other character as
// it stands; hex drops blanks and pairs the digits.  Bytes, or the fault and
// its column, must agree.  Any bytes written by EscapeBytes read back as
// themselves.
#include <cstdint>
#include <string>
#include <vector>

#include "codec/byte_notation.h"
#include "fuzz/fuzz_check.h"

namespace {

using codec::NotationFault;

struct Character {
    std::size_t offset;
    std::size_t length;
};

std::vector<Character> Characters(const std::string &text)
{
    std::vector<Character> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
        const bool pair = i + 1 < text.size() && at(i) >= 0x81 && at(i) <= 0xFE && at(i + 1) >= 0x40 &&
                          at(i + 1) <= 0xFE && at(i + 1) != 0x7F;
        out.push_back({i, pair ? 2u : 1u});
        i += pair ? 2 : 1;
    }
    return out;
}

int Digit(char c)
{
    const std::string digits = "0123456789abcdef";
    const std::size_t lower = digits.find(static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c));
    return c != '\0' && lower != std::string::npos ? static_cast<int>(lower) : -1;
}

struct Model {
    std::string bytes;
    NotationFault fault = NotationFault::None;
    int column = 0;
};

Model Fault(NotationFault fault, int column)
{
    Model m;
    m.fault = fault;
    m.column = column;
    return m;
}

Model EscapedModel(const std::string &text)
{
    const std::vector<Character> chars = Characters(text);
    Model m;
    for (std::size_t k = 0; k < chars.size(); ++k) {
        const int column = static_cast<int>(k) + 1;
        const std::string c = text.substr(chars[k].offset, chars[k].length);
        if (c != "\\") {
            m.bytes += c;
            continue;
        }
        if (k + 1 == chars.size())
            return Fault(NotationFault::EscapeAtEnd, column);
        const std::string next = text.substr(chars[k + 1].offset, chars[k + 1].length);
        if (next == "r" || next == "n" || next == "t" || next == "\\") {
            m.bytes += next == "r" ? '\r' : next == "n" ? '\n' : next == "t" ? '\t' : '\\';
            k += 1;
        } else if (next == "x") {
            // Hex digits are single-byte characters, never part of a pair.
            const int high = k + 2 < chars.size() && chars[k + 2].length == 1 ? Digit(text[chars[k + 2].offset]) : -1;
            const int low = k + 3 < chars.size() && chars[k + 3].length == 1 ? Digit(text[chars[k + 3].offset]) : -1;
            if (high < 0 || low < 0)
                return Fault(NotationFault::ShortHexEscape, column);
            m.bytes += static_cast<char>(high * 16 + low);
            k += 3;
        } else {
            return Fault(NotationFault::UnknownEscape, column);
        }
    }
    return m;
}

Model HexModel(const std::string &text)
{
    const std::vector<Character> chars = Characters(text);
    std::vector<std::pair<int, int>> digits; // value, column
    for (std::size_t k = 0; k < chars.size(); ++k) {
        const char c = text[chars[k].offset];
        if (chars[k].length == 1 && (c == ' ' || c == '\t' || c == '\r' || c == '\n'))
            continue;
        const int value = chars[k].length == 1 ? Digit(c) : -1;
        if (value < 0)
            return Fault(NotationFault::NotHexDigit, static_cast<int>(k) + 1);
        digits.emplace_back(value, static_cast<int>(k) + 1);
    }
    if (digits.size() % 2 == 1)
        return Fault(NotationFault::OddHexDigits, digits.back().second);
    Model m;
    for (std::size_t i = 0; i < digits.size(); i += 2)
        m.bytes += static_cast<char>(digits[i].first * 16 + digits[i + 1].first);
    return m;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const bool hex = data[0] & 1;
    const std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);

    const codec::NotationResult got = codec::ParseCommandBytes(text, hex);
    const Model model = hex ? HexModel(text) : EscapedModel(text);
    FUZZ_CHECK(got.fault == model.fault);
    FUZZ_CHECK(got.column == model.column);
    FUZZ_CHECK(got.bytes == model.bytes);
    if (!got.ok()) {
        const std::string message = codec::DescribeNotationFault(text, got);
        FUZZ_CHECK(message.find("第 " + std::to_string(got.column) + " 个字符") == 0);
    }

    const codec::NotationResult back = codec::ParseEscapedText(codec::EscapeBytes(text));
    FUZZ_CHECK(back.ok());
    FUZZ_CHECK(back.bytes == text);
    return 0;
}
