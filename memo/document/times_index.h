// The index behind ArrivalTimes, TimesSnapshot and HexRows.
//
// Runs (bytes that arrived in the same millisecond) are kept in pages of up
// to kPageRuns.  Sealed pages are delta-coded and never changed, so snapshots
// share them; the newest page stays open (decoded) and takes appends.  Each
// page knows what it gives the pages after it (bytes, frame starts, the rows
// of its frames) without the pages before it; the directory keeps for every
// page the sums before it (offset, frames, rows, the start of the frame going
// on, the last time).  A lookup is a binary search over the directory and the
// decoding of one page; an append touches the open page only; an edit recodes
// the one or two pages it touches and marks the sums after it for a lazy
// recount (arithmetic per page, no decoding).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "memo/document/arrival_times.h"

namespace history::detail {

constexpr std::size_t kPageRuns = 256;
constexpr uint64_t kRowBytes = 16; // hex_rows.h's kBytesPerRow

struct Run {
    uint64_t count;
    Millis time;
};

// A run as lookups see it.
struct RunAt {
    uint64_t offset;
    uint64_t count;
    Millis time;
    bool startsFrame;
};

inline uint64_t CeilRows(uint64_t bytes) { return (bytes + kRowBytes - 1) / kRowBytes; }

// Row starts in [from, to) of a frame that starts at frameStart (<= from <= to).
inline uint64_t RowsIn(uint64_t frameStart, uint64_t from, uint64_t to)
{
    return CeilRows(to - frameStart) - CeilRows(from - frameStart);
}

// What a page holds, as far as the pages after it care.
struct PageStats {
    uint64_t size = 0;
    uint32_t runs = 0;
    Millis firstTime = 0, lastTime = 0;
    uint32_t innerFrames = 0;         // frame starts after the page's first run
    uint64_t firstInner = 0;          // page-relative offset of the first of them
    uint64_t lastInner = 0;           // ... and of the last
    uint64_t rowsBeforeLastInner = 0; // rows of the inner frames before the last one

    uint64_t InnerRows() const { return innerFrames ? rowsBeforeLastInner + CeilRows(size - lastInner) : 0; }
    void AddRun(uint64_t count, Millis time);
};

struct Page {
    PageStats stats;
    std::string code; // per run: varint count, zig-zag varint time minus the time before
};

// The sums of everything before a page.
struct Carry {
    uint64_t offset = 0;
    uint64_t frames = 0;     // frame starts before
    uint64_t rows = 0;       // row starts before
    uint64_t frameStart = 0; // start of the frame the byte before belongs to
    Millis lastTime = 0;     // of the byte before

    bool StartsFrame(Millis time) const { return offset == 0 || time - lastTime >= kFramePauseMs; }
    Carry After(const PageStats &page) const;
};

struct PageRef {
    std::shared_ptr<const Page> page;
    Carry before;
};

class TimesIndex {
public:
    TimesIndex();

    // ---- changes (the owner's thread) ----
    void Append(uint64_t count, Millis time);
    void Insert(uint64_t offset, uint64_t count, Millis time);
    void Erase(uint64_t offset, uint64_t count);
    void Clear();
    // Recounts the sums an edit left stale; before lookups and sharing.
    void EnsureSums();
    // An immutable copy that shares the sealed pages.
    std::shared_ptr<const TimesIndex> Share();

    // ---- lookups (sums must be current) ----
    uint64_t Size() const { return size_; }
    Millis TimeAt(uint64_t offset) const;
    uint64_t FrameCount() const;
    uint64_t FrameStart(uint64_t frame) const;
    uint64_t FrameOf(uint64_t offset) const;
    uint64_t RowCount() const;
    uint64_t RowStart(uint64_t row) const;
    uint64_t RowOf(uint64_t offset) const;
    std::size_t MemoryUsed() const;

    // Segments: the sealed pages, then the open page when it holds runs.
    std::size_t SegmentCount() const { return pages_->size() + (open_.empty() ? 0 : 1); }
    std::size_t SegmentOfOffset(uint64_t offset) const;

    // Reads one segment's runs in order.
    class Cursor {
    public:
        Cursor(const TimesIndex &index, std::size_t segment);
        bool Next(RunAt &run);
        const Carry &Before() const { return before_; }
        uint64_t End() const { return end_; }

    private:
        const unsigned char *code_ = nullptr, *codeEnd_ = nullptr;
        const Run *open_ = nullptr, *openEnd_ = nullptr;
        Carry before_;
        uint64_t pos_, end_;
        Millis prev_;
        bool first_ = true;
    };

private:
    const Carry &BeforeSegment(std::size_t segment) const;
    const PageStats &StatsOf(std::size_t segment) const;
    Carry EndCarry() const { return open_.empty() ? end_ : end_.After(openStats_); }
    template <class Key>
    std::size_t SegmentBy(uint64_t value, Key key) const;
    std::vector<PageRef> &MutablePages();
    std::vector<Run> RunsOf(std::size_t segment) const;
    void Replace(std::size_t first, std::size_t last, std::vector<Run> runs);
    void SealOpen();

    uint64_t size_ = 0;
    std::shared_ptr<std::vector<PageRef>> pages_;
    bool pagesShared_ = false;  // a snapshot holds pages_: copy before changing it
    std::size_t validSums_ = 0; // pages_[0, validSums_) have their sums right
    bool sumsStale_ = false;    // some page's sums or end_ need a recount
    Carry end_;                 // after the sealed pages
    std::vector<Run> open_;     // the open page
    PageStats openStats_;
};

} // namespace history::detail
