#include "transfer/core/safe_name.h"

#include <string>

namespace transfer {

namespace {

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Where the extension starts (its dot), or npos; a dot at the start is no
// extension's.
std::size_t ExtensionAt(std::string_view name)
{
    const std::size_t dot = name.rfind('.');
    return dot == 0 || dot == std::string_view::npos ? std::string_view::npos : dot;
}

// stem cut to at most max bytes, never inside a UTF-8 character.
std::string_view CutStem(std::string_view stem, std::size_t max)
{
    if (stem.size() <= max)
        return stem;
    std::size_t cut = max;
    while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80)
        --cut;
    return stem.substr(0, cut);
}

// name cut to fit in max bytes, its extension kept when it is short enough.
std::string Fit(std::string_view name, std::size_t max)
{
    if (name.size() <= max)
        return std::string(name);
    std::size_t ext = ExtensionAt(name);
    if (ext != std::string_view::npos && name.size() - ext > max / 2)
        ext = std::string_view::npos;
    const std::string_view extension = ext == std::string_view::npos ? std::string_view() : name.substr(ext);
    const std::string_view stem = ext == std::string_view::npos ? name : name.substr(0, ext);
    return std::string(CutStem(stem, max - extension.size())) + std::string(extension);
}

} // namespace

std::string SafeFileName(std::string_view sent)
{
    const std::size_t slash = sent.find_last_of("/\\");
    std::string_view last = slash == std::string_view::npos ? sent : sent.substr(slash + 1);
    while (!last.empty() && last.front() == '.')
        last.remove_prefix(1);
    std::string name(last);
    for (char &c : name)
        if (IsControl(static_cast<unsigned char>(c)))
            c = '_';
    name = Fit(name, kLongestName);
    return name.empty() ? "file" : name;
}

bool IsSafeFileName(std::string_view name)
{
    if (name.empty() || name.size() > kLongestName || name.front() == '.')
        return false;
    for (char c : name)
        if (c == '/' || IsControl(static_cast<unsigned char>(c)))
            return false;
    return true;
}

std::string NumberedName(std::string_view name, int n)
{
    const std::string tag = " (" + std::to_string(n) + ")";
    const std::size_t ext = ExtensionAt(name);
    const std::string_view extension = ext == std::string_view::npos ? std::string_view() : name.substr(ext);
    const std::string_view stem = ext == std::string_view::npos ? name : name.substr(0, ext);
    const std::size_t room =
        kLongestName > tag.size() + extension.size() ? kLongestName - tag.size() - extension.size() : 0;
    return std::string(CutStem(stem, room)) + tag + std::string(extension);
}

} // namespace transfer
