#include "codec/kept_bytes.h"

#include <algorithm>
#include <cstring>

namespace codec {

void KeptBytes::Append(const char *data, std::size_t size)
{
    const std::size_t capacity = ring_.size();
    if (capacity == 0) {
        begin_ = end_ += size;
        return;
    }
    if (size > capacity) {
        end_ += size - capacity;
        data += size - capacity;
        size = capacity;
    }
    while (size > 0) {
        const std::size_t at = static_cast<std::size_t>(end_ % capacity);
        const std::size_t piece = std::min(size, capacity - at);
        std::memcpy(ring_.data() + at, data, piece);
        data += piece;
        size -= piece;
        end_ += piece;
    }
    begin_ = std::max(begin_, end_ > capacity ? end_ - capacity : 0);
}

std::uint64_t StreamBytes::Find(char byte, std::uint64_t from, std::uint64_t to) const
{
    std::uint64_t at = from;
    bool found = false;
    ForEachPiece(from, to, [&](const char *data, std::size_t size) {
        if (found)
            return;
        if (const void *hit = std::memchr(data, byte, size)) {
            at += static_cast<std::size_t>(static_cast<const char *>(hit) - data);
            found = true;
            return;
        }
        at += size;
    });
    return found ? at : to;
}

std::uint64_t StreamBytes::FindLast(char byte, std::uint64_t from, std::uint64_t to) const
{
    std::uint64_t found = to;
    std::uint64_t at = from;
    ForEachPiece(from, to, [&](const char *data, std::size_t size) {
        if (const void *hit = memrchr(data, byte, size))
            found = at + static_cast<std::size_t>(static_cast<const char *>(hit) - data);
        at += size;
    });
    return found;
}

} // namespace codec
