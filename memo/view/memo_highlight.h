// Byte ranges that a tool has painted behind the text in both views of a memo
// (the find bar's other matches).  The views ask only for the bytes in view,
// so that highlighting costs the same whatever the history holds.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "memo/textstore/text_store.h"

namespace memohighlight {

struct ByteRange {
    uint64_t begin, end;
};

// The ranges that start in [begin, end) of the store's text, whole (they may
// run past end).  begin stands where a character starts.
using Finder = std::function<std::vector<ByteRange>(const textstore::TextStore &store, uint64_t begin, uint64_t end)>;

} // namespace memohighlight
