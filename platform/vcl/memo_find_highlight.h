// The other matches of the find bar's pattern where a view paints: found in
// the bytes in view only, so that highlighting costs the same whatever the
// history holds.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/history/text_search.h"
#include "platform/textstore/text_store.h"

namespace memofind {

struct ByteRange {
    uint64_t begin, end;
};

// The matches that start in [begin, end) of the store's text, whole (they may
// run past end).  begin must be where a character starts.
std::vector<ByteRange> MatchesInView(const textstore::TextStore &store, uint64_t begin, uint64_t end,
                                     const history::SearchPattern &pattern);

} // namespace memofind
