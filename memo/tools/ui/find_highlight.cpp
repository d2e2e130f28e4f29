#include "memo/tools/ui/find_highlight.h"

#include <string>

namespace memofind {

std::vector<memohighlight::ByteRange> MatchesInView(const textstore::TextStore &store, uint64_t begin, uint64_t end,
                                                    const history::SearchPattern &pattern)
{
    std::vector<memohighlight::ByteRange> ranges;
    const std::size_t length = pattern.bytes.size();
    if (length == 0 || begin >= end)
        return ranges;
    // A match that starts in view may end below it.
    const uint64_t readEnd = std::min<uint64_t>(store.Size(), end + (length - 1));
    std::string bytes;
    store.Read(begin, readEnd - begin, bytes);
    for (const std::size_t at : history::MatchesIn(bytes.data(), bytes.size(), pattern, store.Pairs()))
        if (begin + at < end)
            ranges.push_back({begin + at, begin + at + length});
    return ranges;
}

memohighlight::Finder HighlightMatches(history::SearchPattern pattern)
{
    return [pattern = std::move(pattern)](const textstore::TextStore &store, uint64_t begin, uint64_t end) {
        return MatchesInView(store, begin, end, pattern);
    };
}

} // namespace memofind
