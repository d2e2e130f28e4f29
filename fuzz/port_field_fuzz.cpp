// The port field's text through StrToInt, against a plain model of the rule:
// blanks, a sign, "$" or "0x" for hexadecimal, digits to the end; decimal in
// the signed 32-bit range, hexadecimal in 32 bits.  Anything else raises
// EConvertError with the field's text, byte for byte, in its message.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "compat/rtl/sysutils.h"
#include "fuzz/fuzz_check.h"

namespace {

bool AllDigits(const std::string &digits, int base)
{
    for (const char c : digits) {
        const bool decimal = c >= '0' && c <= '9';
        const bool hex = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!(decimal || (base == 16 && hex)))
            return false;
    }
    return !digits.empty();
}

std::optional<int32_t> ModelStrToInt(const std::string &text)
{
    std::size_t i = text.find_first_not_of(' ');
    if (i == std::string::npos)
        return std::nullopt;
    const bool negative = text[i] == '-';
    if (text[i] == '+' || text[i] == '-')
        ++i;
    int base = 10;
    if (text.compare(i, 1, "$") == 0) {
        base = 16;
        i += 1;
    } else if (text.compare(i, 2, "0x") == 0 || text.compare(i, 2, "0X") == 0) {
        base = 16;
        i += 2;
    }
    const std::string digits = text.substr(std::min(i, text.size()));
    if (!AllDigits(digits, base))
        return std::nullopt;
    errno = 0;
    const unsigned long long value = std::strtoull(digits.c_str(), nullptr, base);
    const unsigned long long limit = base == 16 ? 0xFFFFFFFFull : negative ? 0x80000000ull : 0x7FFFFFFFull;
    if (errno == ERANGE || value > limit)
        return std::nullopt;
    const uint32_t bits = negative ? 0u - uint32_t(value) : uint32_t(value);
    return int32_t(bits);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    const std::optional<int32_t> want = ModelStrToInt(text);
    try {
        const int got = StrToInt(text);
        FUZZ_CHECK(want.has_value());
        FUZZ_CHECK(got == *want);
    } catch (const EConvertError &e) {
        FUZZ_CHECK(!want.has_value());
        FUZZ_CHECK(e.Message() == "'" + text + "' is not a valid integer value");
    }
    return 0;
}
