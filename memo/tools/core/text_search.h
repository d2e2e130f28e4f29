// Find in the whole history, on worker threads over a slice, so that the
// window keeps answering and bytes keep arriving while it runs.
//
// A pattern is bytes: typed text as its code page 936 bytes, or hex bytes
// (rtl/hex_text.h).  A text pattern only matches where a character starts
// (never at the trail byte of a pair); a hex pattern matches any bytes.
// Without matchCase, the Latin letters A-Z and a-z match either case (a
// trail byte of the pattern's own pairs is matched as it is).
//
// The slice's pieces are the store's blocks, each starting at a caret stop:
// a candidate's start is checked within its block alone.  Workers unpack
// blocks in turn, so the search runs near the speed of unpacking times the
// cores; a match spanning blocks is found from the blocks' edges.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "memo/textstore/text_scan.h"
#include "memo/textstore/text_slice.h"

namespace history {

struct SearchPattern {
    std::string bytes;
    bool matchCase = true;
    bool anyByte = false; // hex: matches at any offset, not only where a character starts
};

// The matches that start in bytes[0, count) and end inside it, for
// highlighting what is in view: their offsets from bytes, in order; matches
// may overlap ("aa" in "aaa" gives 0 and 1).  bytes must start where a
// character starts.  An empty pattern matches nothing.
std::vector<std::size_t> MatchesIn(const char *bytes, std::size_t count, const SearchPattern &pattern,
                                   const textstore::PairTable &pairs);

// One search.  Starts at once on its own threads; the owner polls Done()
// (or is woken by the callback, called on a worker) and then reads Result().
// Destroying it cancels and joins.
class TextSearch {
public:
    struct Request {
        textstore::TextSlice text; // the whole history (or all of it there is to search); starts at a caret stop
        SearchPattern pattern;
        uint64_t from = 0;     // forward: the first match starting at or after from;
        bool backward = false; // backward: the last match starting before from
        bool wrap = true;      // go on from the other end when none is found before it
        unsigned threads = 0;  // workers; 0: one per core, at most 4
    };
    struct Result {
        bool found = false;
        uint64_t offset = 0; // of the match's first byte in the slice
        bool wrapped = false;
        bool cancelled = false;
    };

    TextSearch(Request request, const textstore::PairTable &pairs, std::function<void()> onDone = {});
    ~TextSearch();

    void Cancel();
    bool Done() const;
    // Bytes searched so far over bytes to search, 0..1.
    double Progress() const;
    // Valid once Done().
    Result GetResult() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace history
