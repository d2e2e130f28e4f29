// Finds a panel's patterns in its received bytes as they arrive: chunks of
// any size, one after the other, on one thread; a match may span any number
// of chunks.  Each byte is scanned by the whole set once, when it arrives
// (Hyperscan's streaming mode); nothing is scanned again with the history.
//
// What is reported.  Each pattern's occurrences, without overlap, each once,
// by the Feed whose bytes complete it: after a match of a pattern that ends
// at E, that pattern's next match is the first to complete among those that
// start at or after E.  So "AA" in "AAAA" ends at 2 and 4 (a rule fires once
// per occurrence, as an operator counts them); "ERR:\d+" in "ERR:123" once,
// at "ERR:1" (a match is reported as soon as it is complete, as a rule must
// answer then); "\d+" in "123" three times.  A match that is decided only by
// the byte after it ("OK$", "OK\b") is reported once that byte arrives, still
// with its own end; one that needs the end of the data never is.
//
// Offsets count every byte fed since the matcher was made, across Reset and
// SetPatterns.  One Feed's matches come in the order of their ends; patterns
// ending at the same byte in the order of the set.
//
// The start is given for patterns of fixed length (literal, masked, a regex
// such as "ERR:\d{3}"): the end less the length.  For a regex of variable
// length it is not: Hyperscan's start of match (HS_FLAG_SOM_LEFTMOST) gives
// the leftmost start of any match ending there, which may lie inside the
// previous occurrence; it refuses patterns with long bounded repeats
// ("\x01\x03.{2,250}\r\n": "Pattern is too large"), and it costs stream state
// and speed on every byte (bench/matcher prints the figures).
//
// How overlaps are told apart.  Hyperscan reports every end of every match.
// A fixed-length pattern's start settles it.  A variable-length regex's end
// needs a second look only when it comes within its longest match of the
// previous end (always, for an unbounded one): does one of its matches that
// ends here start at or after the previous end?  First a short look, the
// same regex in block mode over the last bytes before the end (most matches
// are short); failing that, a stream of that regex alone, started at the
// previous end and fed the bytes from there on as ends come (each byte at
// most once per occurrence).  The bytes for it are kept for at most keptBytes
// (64 KiB): a variable-length match longer than that, beginning after the
// pattern's previous match, may be missed.  A regex with "^" is looked at
// again from line starts (Hyperscan accepts no context before "^"), so its
// alternatives without "^" miss a second match in the rest of the line where
// the previous one ended.  A match decided by the next byte relies on
// Hyperscan reporting its end again once that byte arrives (it does: the
// fuzz target checks the feed of every report).
//
// SetPatterns (a rule edited, a command step begun): the new set carries on
// as if it had been scanning the kept bytes; only matches completed by later
// Feeds are reported.  A pattern in both sets (same id, kind and text) goes
// on as if nothing had changed: an occurrence that straddles the change is
// reported once (for matches up to keptBytes long).  A new or edited pattern
// may match bytes that arrived before the change, as long as the match ends
// after it.
//
// Reset (the port closed and opened again): the stream starts over at the
// current offset; no match spans a reset, "^" holds at its first byte.
//
// Not thread-safe: one owner calls everything; Hyperscan's scratch space is
// the matcher's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "codec/kept_bytes.h"
#include "codec/pattern_set.h"

struct hs_scratch;
struct hs_stream;

namespace codec {

struct Match {
    int id = 0;                         // the pattern's id
    std::size_t index = 0;              // the pattern's position in the set
    std::uint64_t end = 0;              // stream offset one past the match's last byte
    std::optional<std::uint64_t> start; // of its first byte; none for a variable-length regex

    bool operator==(const Match &other) const
    {
        return id == other.id && index == other.index && end == other.end && start == other.start;
    }
};

class StreamMatcher {
public:
    static constexpr std::size_t kDefaultKeptBytes = 64 * 1024;

    explicit StreamMatcher(std::shared_ptr<const PatternSet> patterns = PatternSet::Empty(),
                           std::size_t keptBytes = kDefaultKeptBytes);
    ~StreamMatcher();
    StreamMatcher(const StreamMatcher &) = delete;
    StreamMatcher &operator=(const StreamMatcher &) = delete;

    // Appends the matches the chunk completes to `matches`.
    void Feed(std::string_view chunk, std::vector<Match> &matches);

    void SetPatterns(std::shared_ptr<const PatternSet> patterns);
    const PatternSet &Patterns() const { return *patterns_; }

    void Reset();

    // Bytes fed so far: the offset of the next byte.
    std::uint64_t Offset() const { return offset_; }

private:
    struct Hit {
        std::uint64_t end;
        std::uint32_t index;
    };
    struct StreamClose {
        void operator()(hs_stream *stream) const;
    };
    struct ScratchFree {
        void operator()(hs_scratch *scratch) const;
    };
    using StreamHandle = std::unique_ptr<hs_stream, StreamClose>;

    // The second look at a variable-length regex since its last match.
    struct Recheck {
        StreamHandle stream;
        std::uint64_t since = ~std::uint64_t(0); // the previous end it was started for
        std::uint64_t base = 0;                  // the stream offset of its first byte
        std::uint64_t fed = 0;                   // fed (or searched for a line start) up to here
        bool waitingForLine = false;
        std::vector<std::uint64_t> ends; // ends it found that were not yet asked for, ascending
    };
    struct PatternState {
        std::uint64_t lastEnd = 0; // of its last match, or where its stream began
        Recheck recheck;
    };

    void AllowFor(hs_database *db);
    void OpenStream();
    void Scan(const StreamBytes &bytes, std::uint64_t from, std::uint64_t to);
    void Consider(const Hit &hit, const StreamBytes &bytes, std::vector<Match> *matches);
    bool StartsAfterLastEnd(std::size_t index, std::uint64_t end, const StreamBytes &bytes);
    bool ShortLook(std::size_t index, std::uint64_t end, const StreamBytes &bytes);
    bool LookBetween(const PatternSet::Compiled &compiled, std::uint64_t from, std::uint64_t end, std::uint64_t target,
                     const StreamBytes &bytes);
    bool CatchUp(std::size_t index, std::uint64_t end, const StreamBytes &bytes);
    void StartRecheck(std::size_t index, const StreamBytes &bytes);
    std::uint64_t ReplayStart(const StreamBytes &bytes) const;

    std::shared_ptr<const PatternSet> patterns_;
    std::unique_ptr<hs_scratch, ScratchFree> scratch_;
    StreamHandle stream_;
    std::uint64_t offset_ = 0;
    std::uint64_t streamStart_ = 0; // where the set's stream began: no match it reports starts before
    std::uint64_t resetAt_ = 0;
    KeptBytes kept_;
    std::vector<PatternState> states_;
    std::vector<Hit> hits_;
    std::vector<char> shortLookBytes_;
};

} // namespace codec
