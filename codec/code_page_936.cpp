#include "codec/code_page_936.h"

#include <iconv.h>

#include <cstdio>

namespace codec {

namespace {

constexpr const char kEuroUtf8[] = "\xE2\x82\xAC";

// glibc's GB18030 holds every two-byte code of GBK (its "GBK" and "CP936"
// lack the user-defined areas); only 0x80 is CP936's own.  One converter per
// direction and thread, opened once.
class Converter {
public:
    Converter(const char *to, const char *from) : cd_(iconv_open(to, from)) {}
    ~Converter()
    {
        if (cd_ != reinterpret_cast<iconv_t>(-1))
            iconv_close(cd_);
    }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    // One character's bytes; false when it has no counterpart.
    bool Convert(std::string_view in, char *out, std::size_t &outLength)
    {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            return false;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char *inPtr = const_cast<char *>(in.data());
        std::size_t inLeft = in.size();
        char *outPtr = out;
        std::size_t outLeft = outLength;
        if (iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0)
            return false;
        outLength = static_cast<std::size_t>(outPtr - out);
        return true;
    }

private:
    iconv_t cd_;
};

Converter &ToUtf8()
{
    thread_local Converter converter("UTF-8", "GB18030");
    return converter;
}

Converter &FromUtf8()
{
    thread_local Converter converter("GB18030", "UTF-8");
    return converter;
}

// The length of the well-formed UTF-8 character at utf8[i], or 0.
std::size_t Utf8CharLength(std::string_view utf8, std::size_t i)
{
    const auto c = static_cast<unsigned char>(utf8[i]);
    std::size_t length;
    unsigned int min;
    unsigned int value;
    if (c < 0x80)
        return 1;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2, min = 0x80, value = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3, min = 0x800, value = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4, min = 0x10000, value = c & 0x07;
    } else {
        return 0;
    }
    if (i + length > utf8.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(utf8[i + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        value = value << 6 | (next & 0x3F);
    }
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    return length;
}

// A pair's character; false for a pair without one.  GB18030 gives A2E3
// the euro sign, which CP936 has at 0x80: that pair counts as none, so that
// no two byte sequences share a character.
bool PairToUtf8(std::string_view pair, char *out, std::size_t &length)
{
    if (pair == "\xA2\xE3")
        return false;
    return ToUtf8().Convert(pair, out, length);
}

} // namespace

std::string Cp936ToUtf8(std::string_view bytes, Unmapped unmapped)
{
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    for (std::size_t i = 0; i < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        if (c == 0x80) {
            out += kEuroUtf8;
            ++i;
            continue;
        }
        if (Cp936CharLength(bytes, i) == 2) {
            char converted[8];
            std::size_t length = sizeof converted;
            if (PairToUtf8(bytes.substr(i, 2), converted, length)) {
                out.append(converted, length);
                i += 2;
                continue;
            }
        }
        if (unmapped == Unmapped::Escape) {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            out += escape;
        } else {
            out.push_back('?');
        }
        ++i;
    }
    return out;
}

bool IsCp936Text(std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c <= 0x80) {
            ++i;
            continue;
        }
        char converted[8];
        std::size_t length = sizeof converted;
        if (Cp936CharLength(bytes, i) != 2 || !PairToUtf8(bytes.substr(i, 2), converted, length))
            return false;
        i += 2;
    }
    return true;
}

Cp936Text Utf8ToCp936(std::string_view utf8)
{
    Cp936Text result;
    result.bytes.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t length = Utf8CharLength(utf8, i);
        if (length == 0) {
            result.badOffset = i;
            result.bytes.clear();
            return result;
        }
        const std::string_view character = utf8.substr(i, length);
        if (length == 1) {
            result.bytes.push_back(character[0]);
        } else if (character == kEuroUtf8) {
            result.bytes.push_back(static_cast<char>(0x80));
        } else {
            char converted[8];
            std::size_t convertedLength = sizeof converted;
            // Four-byte GB18030 codes are characters the code page lacks.
            if (!FromUtf8().Convert(character, converted, convertedLength) || convertedLength != 2) {
                result.badOffset = i;
                result.badCharacter = std::string(character);
                result.bytes.clear();
                return result;
            }
            result.bytes.append(converted, 2);
        }
        i += length;
    }
    return result;
}

} // namespace codec
