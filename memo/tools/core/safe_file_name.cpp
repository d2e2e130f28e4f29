#include <cstddef>
#include <string>

#include "memo/tools/core/receive_log.h"

namespace history {

namespace {
constexpr std::size_t kLongestPart = 128; // leaves room for a date and a suffix within NAME_MAX
} // namespace

std::string SafeFileNamePart(const std::string &raw)
{
    std::string out;
    out.reserve(raw.size());
    for (const char c : raw) {
        const auto b = static_cast<unsigned char>(c);
        out.push_back(b < 0x20 || b == 0x7F || b == '/' ? '_' : c);
    }
    if (out.size() > kLongestPart) {
        std::size_t cut = kLongestPart;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80)
            --cut; // not inside a UTF-8 sequence
        out.resize(cut);
    }
    if (out.empty())
        return "_";
    if (out[0] == '.')
        out[0] = '_';
    return out;
}

} // namespace history
