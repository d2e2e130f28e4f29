// The arrival times of a history's bytes, kept beside the bytes and never in
// them.  Byte offsets are the text store's; the owner keeps both in step
// (every Append, Insert, Erase and Clear of the store is repeated here with
// the same offsets and counts).
//
// Cost: a run of bytes that arrived within the same millisecond is one entry,
// entries are delta-coded in small blocks, so a flood costs a few bytes per
// millisecond of arrival, not per byte or per chunk.
//
// Frames: a byte starts a frame when it arrived at least kFramePauseMs after
// the byte before it (the first byte starts one too).  The hex view starts a
// new row at every frame start (hex_rows.h).
//
// Lookups (times, frames, rows) cost a binary search over the blocks and the
// decoding of one block.  All members are called on the owner's (GUI) thread;
// a Snapshot may be read on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "memo/document/arrival_clock.h"

namespace history {

constexpr Millis kFramePauseMs = 50;

// A piece of a received chunk: count bytes the driver took at time (one
// read; times on the history's clock).
struct ArrivalPiece {
    uint64_t count;
    Millis time;
};

class TimesSnapshot;
namespace detail {
class TimesIndex;
}

class ArrivalTimes {
public:
    ArrivalTimes();
    ~ArrivalTimes();
    ArrivalTimes(const ArrivalTimes &) = delete;
    ArrivalTimes &operator=(const ArrivalTimes &) = delete;

    // Bytes covered: the store's Size() when kept in step.
    uint64_t Size() const;

    // count bytes added at the end, all arrived at time.
    void Append(uint64_t count, Millis time);
    // count bytes put in at offset (typed or pasted), all at time; the bytes
    // around keep their times.  An offset at or past the end appends.
    void Insert(uint64_t offset, uint64_t count, Millis time);
    // Clamped to the bytes there are.
    void Erase(uint64_t offset, uint64_t count);
    void Clear();

    // The arrival time of the byte at offset; an offset at or past the end
    // gives the last byte's time; 0 when empty.
    Millis TimeAt(uint64_t offset) const;

    // Frames, as defined above.  FrameCount() is 0 when empty.
    uint64_t FrameCount() const;
    // Size() for a frame at or past FrameCount().
    uint64_t FrameStart(uint64_t frame) const;
    // The frame that holds the byte at offset (the last one for offsets at or past the end; 0 when empty).
    uint64_t FrameOf(uint64_t offset) const;

    // An immutable copy, cheap to take (it shares what does not change any
    // more), readable from any thread after the history changed or is gone.
    TimesSnapshot Snapshot() const;

    std::size_t MemoryUsed() const;

    // The index itself, for HexRows and TimesReader.
    const detail::TimesIndex &Index() const;

private:
    std::unique_ptr<detail::TimesIndex> index_;
};

class TimesSnapshot {
public:
    TimesSnapshot(); // empty
    ~TimesSnapshot();
    TimesSnapshot(const TimesSnapshot &);
    TimesSnapshot &operator=(const TimesSnapshot &);

    uint64_t Size() const;
    Millis TimeAt(uint64_t offset) const;
    uint64_t FrameCount() const;
    uint64_t FrameStart(uint64_t frame) const;
    uint64_t FrameOf(uint64_t offset) const;

    const detail::TimesIndex &Index() const;

private:
    friend class ArrivalTimes;
    std::shared_ptr<const detail::TimesIndex> index_;
};

// Walks a snapshot's runs (bytes that arrived in the same millisecond) in
// order, at a constant cost per run: a save asks for the time of every line.
class TimesReader {
public:
    struct Run {
        uint64_t offset = 0; // of the run's first byte
        uint64_t count = 0;
        Millis time = 0;
        bool startsFrame = false; // its first byte starts a frame
    };

    // The first run given is the one that holds the byte at from.
    TimesReader(TimesSnapshot times, uint64_t from);
    ~TimesReader();
    TimesReader(const TimesReader &) = delete;
    TimesReader &operator=(const TimesReader &) = delete;

    // The next run; false after the last.
    bool Next(Run &run);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace history
