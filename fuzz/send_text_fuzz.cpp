// A send memo's text and a send format, through PrepareSend, against a plain
// model: without hex, each CR LF becomes the chosen break (lone CR and LF are
// data) and the ending follows; with hex, the digits' bytes and the ending, or
// for bad hex the line, column and memo position of the offending character,
// counted over the text cut into characters (CR LF, a lone CR or LF, a GBK
// pair, any other byte).
#include <cstdint>
#include <string>
#include <vector>

#include "compat/rtl/hex_text.h"
#include "fuzz/fuzz_check.h"
#include "send/core/send_text.h"

namespace {

struct Character {
    std::size_t offset;
    std::size_t length;
    bool lineBreak;
};

std::vector<Character> Characters(const std::string &text)
{
    std::vector<Character> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto at = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
        std::size_t length = 1;
        bool lineBreak = false;
        if (text.compare(i, 2, "\r\n") == 0) {
            length = 2;
            lineBreak = true;
        } else if (at(i) == '\r' || at(i) == '\n') {
            lineBreak = true;
        } else if (i + 1 < text.size() && at(i) >= 0x81 && at(i) <= 0xFE && at(i + 1) >= 0x40 && at(i + 1) <= 0xFE &&
                   at(i + 1) != 0x7F) {
            length = 2;
        }
        out.push_back({i, length, lineBreak});
        i += length;
    }
    return out;
}

std::string ModelBreaks(const std::string &text, const std::string &lineBreak)
{
    std::string out;
    for (const Character &c : Characters(text))
        out += text.compare(c.offset, c.length, "\r\n") == 0 ? lineBreak : text.substr(c.offset, c.length);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    SendFormat format;
    format.lineBreak = static_cast<LineBreak>(data[0] % 3);
    format.ending = static_cast<SendEnding>((data[0] >> 2) % 4);
    format.hex = (data[0] & 0x10) != 0;
    const std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
    const std::string ending = EndingBytes(format.ending);

    const PreparedSend got = PrepareSend(text, format);
    if (!format.hex) {
        FUZZ_CHECK(got.ok);
        FUZZ_CHECK(got.bytes == ModelBreaks(text, LineBreakBytes(format.lineBreak)) + ending);
        return 0;
    }
    const HexParse parse = ParseHexBytes(text.data(), text.size());
    FUZZ_CHECK(got.ok == (parse.error == HexParse::None));
    if (got.ok) {
        FUZZ_CHECK(got.bytes == parse.bytes + ending);
        return 0;
    }
    // Where the memo would select the offending character.
    int line = 1, column = 1, position = 0;
    std::size_t length = 1;
    for (const Character &c : Characters(text)) {
        if (c.offset >= parse.errorOffset) {
            FUZZ_CHECK(c.offset == parse.errorOffset); // never inside a character
            length = c.lineBreak ? 1 : c.length;
            break;
        }
        if (c.lineBreak) {
            ++line;
            column = 1;
        } else {
            ++column;
        }
        position += static_cast<int>(c.length == 2 && c.lineBreak ? 2 : 1);
    }
    FUZZ_CHECK(got.error.offset == parse.errorOffset);
    FUZZ_CHECK(got.error.line == line);
    FUZZ_CHECK(got.error.column == column);
    FUZZ_CHECK(got.error.selStart == position);
    FUZZ_CHECK(got.error.length == length);
    FUZZ_CHECK(got.error.kind ==
               (parse.error == HexParse::OddDigitCount ? HexTextError::OddDigitCount : HexTextError::NotHexDigit));
    FUZZ_CHECK(!DescribeHexError(text, got.error).empty());
    return 0;
}
