// Code page 936 (GBK), the bytes the window holds its texts in, to UTF-8 and
// back, for files and settings that are UTF-8.  Every two-byte code of the
// code page converts and comes back as the same bytes; 0x80 is the euro sign
// (so A2E3, GB18030's euro sign, counts as no character).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace codec {

// A character's bytes at text[i]: 2 for a lead (0x81-0xFE) followed by a
// trail (0x40-0xFE but 0x7F), else 1.
inline std::size_t Cp936CharLength(std::string_view text, std::size_t i)
{
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x81 || lead == 0xFF || i + 1 >= text.size())
        return 1;
    const auto trail = static_cast<unsigned char>(text[i + 1]);
    return trail >= 0x40 && trail <= 0xFE && trail != 0x7F ? 2 : 1;
}

// What stands in the UTF-8 for a byte that is no character of the code page
// (a lone lead, 0xFF, A2E3): "?" or the notation's "\xHH" for each byte.
enum class Unmapped : unsigned char { QuestionMark, Escape };

std::string Cp936ToUtf8(std::string_view bytes, Unmapped unmapped = Unmapped::QuestionMark);

// Whether every byte belongs to a character of the code page.
bool IsCp936Text(std::string_view bytes);

struct Cp936Text {
    std::string bytes;
    // When not npos: the UTF-8 text went wrong here, with badCharacter (its
    // UTF-8, empty for ill-formed UTF-8) that the code page does not have.
    std::size_t badOffset = std::string::npos;
    std::string badCharacter;
    bool ok() const { return badOffset == std::string::npos; }
};

Cp936Text Utf8ToCp936(std::string_view utf8);

} // namespace codec
