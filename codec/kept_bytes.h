// The last bytes of a stream, at most a fixed count, addressed by their
// stream offsets; and a view of them followed by the chunk being matched.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace codec {

class KeptBytes {
public:
    explicit KeptBytes(std::size_t capacity) : ring_(capacity) {}

    // Forgets everything; the next byte appended is at offset `next`.
    void Clear(std::uint64_t next) { begin_ = end_ = next; }
    void Append(const char *data, std::size_t size);

    std::uint64_t Begin() const { return begin_; } // the oldest byte kept
    std::uint64_t End() const { return end_; }     // one past the newest

    // Calls piece(data, size) for the kept bytes [from, to), in order.
    template <typename Piece>
    void ForEachPiece(std::uint64_t from, std::uint64_t to, Piece &&piece) const
    {
        if (ring_.empty())
            return;
        while (from < to) {
            const std::size_t at = static_cast<std::size_t>(from % ring_.size());
            const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(to - from, ring_.size() - at));
            piece(ring_.data() + at, size);
            from += size;
        }
    }

    char At(std::uint64_t offset) const { return ring_[static_cast<std::size_t>(offset % ring_.size())]; }

private:
    std::vector<char> ring_;
    std::uint64_t begin_ = 0;
    std::uint64_t end_ = 0;
};

// The kept bytes and, right after them, the chunk being matched: everything
// a match may be checked against.
class StreamBytes {
public:
    StreamBytes(const KeptBytes &kept, const char *chunk, std::size_t size)
        : kept_(kept), chunk_(chunk), chunkBegin_(kept.End()), chunkEnd_(kept.End() + size)
    {
    }

    std::uint64_t Begin() const { return kept_.Begin(); }
    std::uint64_t End() const { return chunkEnd_; }

    template <typename Piece>
    void ForEachPiece(std::uint64_t from, std::uint64_t to, Piece &&piece) const
    {
        if (from < chunkBegin_)
            kept_.ForEachPiece(from, std::min(to, chunkBegin_), piece);
        if (to > chunkBegin_) {
            const std::uint64_t start = std::max(from, chunkBegin_);
            piece(chunk_ + (start - chunkBegin_), static_cast<std::size_t>(to - start));
        }
    }

    // The offset of the first (last) `byte` in [from, to), or `to`.
    std::uint64_t Find(char byte, std::uint64_t from, std::uint64_t to) const;
    std::uint64_t FindLast(char byte, std::uint64_t from, std::uint64_t to) const;

private:
    const KeptBytes &kept_;
    const char *chunk_;
    std::uint64_t chunkBegin_;
    std::uint64_t chunkEnd_;
};

} // namespace codec
