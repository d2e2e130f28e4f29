// Hex text as the operator types it, through ParseHexBytes, against a plain
// model: blanks (space, tab, CR, LF) dropped, every other character a hex
// digit, the digits paired in order; the first non-digit, or else a last
// unpaired digit, is the error with its offset.  FormatHexBytes of any bytes
// is upper-case pairs, one space apart, and parses back to the bytes.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "compat/rtl/hex_text.h"
#include "fuzz/fuzz_check.h"

namespace {

constexpr std::string_view kDigits = "0123456789abcdefABCDEF";

HexParse ModelParse(const std::string &text)
{
    HexParse want;
    std::string digits;
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        if (kDigits.find(c) == std::string_view::npos) {
            want.error = HexParse::NotHexDigit;
            want.errorOffset = i;
            return want;
        }
        digits += c;
        at.push_back(i);
    }
    if (digits.size() % 2) {
        want.error = HexParse::OddDigitCount;
        want.errorOffset = at.back();
        return want;
    }
    for (std::size_t k = 0; k < digits.size(); k += 2)
        want.bytes += char(std::stoi(digits.substr(k, 2), nullptr, 16));
    return want;
}

std::string ModelFormat(const std::string &bytes)
{
    std::string out;
    char pair[3];
    for (const char b : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned char>(b));
        out += out.empty() ? "" : " ";
        out += pair;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    const HexParse got = ParseHexBytes(text.data(), text.size());
    const HexParse want = ModelParse(text);
    FUZZ_CHECK(got.error == want.error);
    FUZZ_CHECK(got.bytes == want.bytes);
    FUZZ_CHECK(got.error == HexParse::None || got.errorOffset == want.errorOffset);

    const std::string shown = FormatHexBytes(text.data(), text.size());
    FUZZ_CHECK(shown == ModelFormat(text));
    const HexParse back = ParseHexBytes(shown.data(), shown.size());
    FUZZ_CHECK(back.error == HexParse::None);
    FUZZ_CHECK(back.bytes == text);
    return 0;
}
