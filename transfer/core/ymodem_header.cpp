#include "transfer/core/ymodem_header.h"

#include <cinttypes>
#include <cstdio>
#include <limits>

#include "transfer/core/protocol.h"

namespace transfer {

namespace {

// Reads digits in base (10 or 8) at data[at]; nullopt when there are none or
// they overflow.  at moves past the digits.
std::optional<uint64_t> ReadNumber(const uint8_t *data, std::size_t n, std::size_t &at, unsigned base)
{
    uint64_t value = 0;
    const std::size_t first = at;
    bool overflow = false;
    while (at < n && data[at] >= '0' && data[at] < '0' + base) {
        const unsigned digit = data[at] - '0';
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / base)
            overflow = true;
        value = value * base + digit;
        ++at;
    }
    if (at == first || overflow)
        return std::nullopt;
    return value;
}

} // namespace

std::string FormatHeader(const FileHeader &header)
{
    std::string fields;
    if (header.size) {
        char text[64];
        std::snprintf(text, sizeof text, "%" PRIu64 " %" PRIo64 " %" PRIo32, *header.size,
                      static_cast<uint64_t>(header.mtime > 0 ? header.mtime : 0), header.mode);
        fields = text;
    }
    std::string data = header.name;
    data.push_back('\0');
    data += fields;
    data.resize(data.size() < kShortBlock ? kShortBlock : kLongBlock, '\0');
    return data;
}

FileHeader ParseHeader(const uint8_t *data, std::size_t n)
{
    FileHeader header;
    std::size_t at = 0;
    while (at < n && data[at] != 0)
        ++at;
    header.name.assign(reinterpret_cast<const char *>(data), at);
    ++at; // the name's NUL
    if (at >= n)
        return header;
    header.size = ReadNumber(data, n, at, 10);
    if (!header.size || at >= n || data[at] != ' ')
        return header;
    ++at;
    const std::optional<uint64_t> mtime = ReadNumber(data, n, at, 8);
    if (!mtime || *mtime > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return header;
    header.mtime = static_cast<int64_t>(*mtime);
    if (at >= n || data[at] != ' ')
        return header;
    ++at;
    const std::optional<uint64_t> mode = ReadNumber(data, n, at, 8);
    if (mode && *mode <= std::numeric_limits<uint32_t>::max())
        header.mode = static_cast<uint32_t>(*mode);
    return header;
}

} // namespace transfer
