#include "memo/textstore/text_slice.h"

namespace textstore {

TextSlice::TextSlice(std::vector<Piece> pieces) : pieces_(std::move(pieces))
{
    for (const Piece &p : pieces_)
        size_ += p.count;
}

void TextSlice::ForEachChunk(const std::function<void(const char *, std::size_t)> &f) const
{
    std::string unpacked;
    for (const Piece &p : pieces_)
        f(UnpackBlock(*p.data, unpacked) + p.from, p.count);
}

std::string TextSlice::ToString() const
{
    std::string out;
    out.reserve(size_);
    ForEachChunk([&](const char *bytes, std::size_t count) { out.append(bytes, count); });
    return out;
}

} // namespace textstore
