#include "memo/document/marks.h"

#include <algorithm>

namespace history {

namespace {
bool OffsetBefore(const Mark &mark, uint64_t offset) { return mark.offset < offset; }
} // namespace

void Marks::Add(const Mark &mark)
{
    marks_.push_back(mark);
    if (marks_.size() > 1 && marks_.back().offset < marks_[marks_.size() - 2].offset)
        marks_.back().offset = marks_[marks_.size() - 2].offset;
}

void Marks::Insert(uint64_t offset, uint64_t count)
{
    // A mark at offset stays there: the bytes put in come after it.
    for (auto it = std::upper_bound(marks_.begin(), marks_.end(), offset,
                                    [](uint64_t o, const Mark &m) { return o < m.offset; });
         it != marks_.end(); ++it)
        it->offset += count;
}

void Marks::Erase(uint64_t offset, uint64_t count)
{
    for (auto it = std::lower_bound(marks_.begin(), marks_.end(), offset, OffsetBefore); it != marks_.end(); ++it)
        it->offset = it->offset - offset < count ? offset : it->offset - count;
}

void Marks::Clear() { marks_.clear(); }

std::vector<Mark> Marks::Between(uint64_t from, uint64_t to) const
{
    if (from >= to)
        return {};
    const auto first = std::lower_bound(marks_.begin(), marks_.end(), from, OffsetBefore);
    const auto last = std::lower_bound(first, marks_.end(), to, OffsetBefore);
    return std::vector<Mark>(first, last);
}

} // namespace history
