// An immutable copy of a range of the memo's text.  It shares the store's
// blocks, so it is cheap to take, and it stays readable from any thread after
// the store has changed or is gone.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "memo/textstore/block_codec.h"

namespace textstore {

class TextSlice {
public:
    struct Piece {
        BlockPtr data;
        std::size_t from;
        std::size_t count;
    };

    TextSlice() = default;
    explicit TextSlice(std::vector<Piece> pieces);

    uint64_t Size() const { return size_; }
    // The blocks shared, in order: a search unpacks them on several threads.
    const std::vector<Piece> &Pieces() const { return pieces_; }
    // Calls f with the bytes in order, unpacking one block at a time.
    void ForEachChunk(const std::function<void(const char *, std::size_t)> &f) const;
    std::string ToString() const;

private:
    std::vector<Piece> pieces_;
    uint64_t size_ = 0;
};

} // namespace textstore
