// The other matches of the find bar's pattern where a view paints: found in
// the bytes in view only, so that highlighting costs the same whatever the
// history holds.
#pragma once

#include <cstdint>
#include <vector>

#include "memo/textstore/text_store.h"
#include "memo/tools/core/text_search.h"
#include "memo/view/memo_highlight.h"

namespace memofind {

// The matches that start in [begin, end) of the store's text, whole (they may
// run past end).  begin must be where a character starts.
std::vector<memohighlight::ByteRange> MatchesInView(const textstore::TextStore &store, uint64_t begin, uint64_t end,
                                                    const history::SearchPattern &pattern);

// What the memo's views paint behind the matches of pattern.
memohighlight::Finder HighlightMatches(history::SearchPattern pattern);

} // namespace memofind
