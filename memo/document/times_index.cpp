#include "memo/document/times_index.h"

#include <algorithm>

namespace history::detail {

namespace {

void PutVarint(std::string &out, uint64_t v)
{
    while (v >= 0x80) {
        out.push_back(char(v | 0x80));
        v >>= 7;
    }
    out.push_back(char(v));
}

uint64_t GetVarint(const unsigned char *&p)
{
    uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
        const unsigned char b = *p++;
        v |= uint64_t(b & 0x7F) << shift;
        if (b < 0x80)
            return v;
    }
}

uint64_t ZigZag(int64_t v) { return (uint64_t(v) << 1) ^ uint64_t(v >> 63); }
int64_t UnZigZag(uint64_t v) { return int64_t(v >> 1) ^ -int64_t(v & 1); }

std::shared_ptr<const Page> Encode(const Run *runs, std::size_t count)
{
    auto page = std::make_shared<Page>();
    std::string code;
    Millis prev = runs[0].time;
    for (std::size_t i = 0; i < count; ++i) {
        page->stats.AddRun(runs[i].count, runs[i].time);
        PutVarint(code, runs[i].count);
        PutVarint(code, ZigZag(runs[i].time - prev));
        prev = runs[i].time;
    }
    page->code.assign(code.data(), code.size()); // exact size: pages stay for days
    return page;
}

// Runs of the same millisecond side by side become one.
void MergeEqualTimes(std::vector<Run> &runs)
{
    std::size_t out = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (runs[i].count == 0)
            continue;
        if (out > 0 && runs[out - 1].time == runs[i].time)
            runs[out - 1].count += runs[i].count;
        else
            runs[out++] = runs[i];
    }
    runs.resize(out);
}

} // namespace

void PageStats::AddRun(uint64_t count, Millis time)
{
    if (runs == 0) {
        firstTime = time;
    } else if (time - lastTime >= kFramePauseMs) {
        if (innerFrames == 0)
            firstInner = size;
        else
            rowsBeforeLastInner += CeilRows(size - lastInner);
        lastInner = size;
        ++innerFrames;
    }
    lastTime = time;
    size += count;
    ++runs;
}

Carry Carry::After(const PageStats &page) const
{
    const bool starts = StartsFrame(page.firstTime);
    const uint64_t frameOfFirst = starts ? offset : frameStart;
    const uint64_t firstFrameEnd = offset + (page.innerFrames ? page.firstInner : page.size);
    Carry next;
    next.offset = offset + page.size;
    next.frames = frames + (starts ? 1 : 0) + page.innerFrames;
    next.rows = rows + RowsIn(frameOfFirst, offset, firstFrameEnd) + page.InnerRows();
    next.frameStart = page.innerFrames ? offset + page.lastInner : frameOfFirst;
    next.lastTime = page.lastTime;
    return next;
}

// ---- reading a segment ------------------------------------------------------

TimesIndex::Cursor::Cursor(const TimesIndex &index, std::size_t segment)
{
    before_ = index.BeforeSegment(segment);
    pos_ = before_.offset;
    end_ = pos_ + index.StatsOf(segment).size;
    if (segment < index.pages_->size()) {
        const Page &page = *(*index.pages_)[segment].page;
        code_ = reinterpret_cast<const unsigned char *>(page.code.data());
        codeEnd_ = code_ + page.code.size();
        prev_ = page.stats.firstTime;
    } else {
        open_ = index.open_.data();
        openEnd_ = open_ + index.open_.size();
        prev_ = index.openStats_.firstTime;
    }
}

bool TimesIndex::Cursor::Next(RunAt &run)
{
    Millis time;
    if (code_) {
        if (code_ == codeEnd_)
            return false;
        run.count = GetVarint(code_);
        time = prev_ + UnZigZag(GetVarint(code_));
    } else {
        if (open_ == openEnd_)
            return false;
        run.count = open_->count;
        time = open_->time;
        ++open_;
    }
    run.offset = pos_;
    run.time = time;
    run.startsFrame = first_ ? before_.StartsFrame(time) : time - prev_ >= kFramePauseMs;
    first_ = false;
    prev_ = time;
    pos_ += run.count;
    return true;
}

// ---- segments ----------------------------------------------------------------

TimesIndex::TimesIndex() : pages_(std::make_shared<std::vector<PageRef>>()) {}

const Carry &TimesIndex::BeforeSegment(std::size_t segment) const
{
    return segment < pages_->size() ? (*pages_)[segment].before : end_;
}

const PageStats &TimesIndex::StatsOf(std::size_t segment) const
{
    return segment < pages_->size() ? (*pages_)[segment].page->stats : openStats_;
}

// The last segment whose sums before it have key <= value.
template <class Key>
std::size_t TimesIndex::SegmentBy(uint64_t value, Key key) const
{
    const std::vector<PageRef> &pages = *pages_;
    if (!open_.empty() && key(end_) <= value)
        return pages.size();
    const auto it = std::upper_bound(pages.begin(), pages.end(), value,
                                     [&](uint64_t v, const PageRef &ref) { return v < key(ref.before); });
    return it == pages.begin() ? 0 : std::size_t(it - pages.begin()) - 1;
}

std::size_t TimesIndex::SegmentOfOffset(uint64_t offset) const
{
    return SegmentBy(offset, [](const Carry &c) { return c.offset; });
}

std::vector<PageRef> &TimesIndex::MutablePages()
{
    if (pagesShared_) {
        pages_ = std::make_shared<std::vector<PageRef>>(*pages_);
        pagesShared_ = false;
    }
    return *pages_;
}

std::vector<Run> TimesIndex::RunsOf(std::size_t segment) const
{
    if (segment >= pages_->size())
        return open_;
    std::vector<Run> runs;
    runs.reserve((*pages_)[segment].page->stats.runs);
    Cursor cursor(*this, segment);
    RunAt run;
    while (cursor.Next(run))
        runs.push_back({run.count, run.time});
    return runs;
}

// ---- changes -------------------------------------------------------------------

void TimesIndex::Append(uint64_t count, Millis time)
{
    if (count == 0)
        return;
    size_ += count;
    if (!open_.empty() && time == openStats_.lastTime) {
        open_.back().count += count;
        openStats_.size += count;
        return;
    }
    if (open_.size() >= kPageRuns)
        SealOpen();
    open_.push_back({count, time});
    openStats_.AddRun(count, time);
}

void TimesIndex::SealOpen()
{
    EnsureSums();
    std::vector<PageRef> &pages = MutablePages();
    pages.push_back({Encode(open_.data(), open_.size()), end_});
    end_ = end_.After(openStats_);
    validSums_ = pages.size();
    open_.clear();
    openStats_ = PageStats();
}

void TimesIndex::Insert(uint64_t offset, uint64_t count, Millis time)
{
    if (count == 0)
        return;
    if (offset >= Size()) {
        Append(count, time);
        return;
    }
    EnsureSums();
    const std::size_t segment = SegmentOfOffset(offset);
    std::vector<Run> runs = RunsOf(segment);
    uint64_t pos = BeforeSegment(segment).offset;
    std::size_t i = 0;
    while (pos + runs[i].count <= offset)
        pos += runs[i++].count;
    if (pos < offset) {
        // Split the run the bytes go into.
        const uint64_t left = offset - pos;
        runs.insert(runs.begin() + std::ptrdiff_t(i) + 1, {runs[i].count - left, runs[i].time});
        runs[i].count = left;
        ++i;
    }
    runs.insert(runs.begin() + std::ptrdiff_t(i), {count, time});
    size_ += count;
    Replace(segment, segment, std::move(runs));
}

void TimesIndex::Erase(uint64_t offset, uint64_t count)
{
    const uint64_t size = Size();
    if (offset >= size || count == 0)
        return;
    count = std::min(count, size - offset);
    EnsureSums();
    const std::size_t first = SegmentOfOffset(offset);
    const std::size_t last = SegmentOfOffset(offset + count - 1);
    std::vector<Run> runs;
    // What stays of the first segment before the range, and of the last after it.
    auto keep = [&](std::size_t segment, uint64_t from, uint64_t to) {
        Cursor cursor(*this, segment);
        RunAt run;
        while (cursor.Next(run)) {
            const uint64_t a = std::max(run.offset, from), b = std::min(run.offset + run.count, to);
            if (a < b)
                runs.push_back({b - a, run.time});
        }
    };
    keep(first, 0, offset);
    keep(last, offset + count, UINT64_MAX);
    size_ -= count;
    Replace(first, last, std::move(runs));
}

// Segments [first, last] (the open page included when last is its index) get runs instead.
void TimesIndex::Replace(std::size_t first, std::size_t last, std::vector<Run> runs)
{
    MergeEqualTimes(runs);
    std::vector<PageRef> &pages = MutablePages();
    const std::size_t sealed = pages.size();
    const bool withOpen = last >= sealed;
    pages.erase(pages.begin() + std::ptrdiff_t(first), pages.begin() + std::ptrdiff_t(std::min(last + 1, sealed)));
    std::vector<PageRef> made;
    std::size_t at = 0;
    if (withOpen) {
        // Full pages are sealed; the rest stays open for appends.
        for (; runs.size() - at >= kPageRuns; at += kPageRuns)
            made.push_back({Encode(runs.data() + at, kPageRuns), Carry()});
        open_.assign(runs.begin() + std::ptrdiff_t(at), runs.end());
        openStats_ = PageStats();
        for (const Run &run : open_)
            openStats_.AddRun(run.count, run.time);
    } else if (!runs.empty()) {
        const std::size_t pieces = (runs.size() + kPageRuns - 1) / kPageRuns;
        const std::size_t each = (runs.size() + pieces - 1) / pieces;
        for (; at < runs.size(); at += each)
            made.push_back({Encode(runs.data() + at, std::min(each, runs.size() - at)), Carry()});
    }
    pages.insert(pages.begin() + std::ptrdiff_t(first), made.begin(), made.end());
    validSums_ = std::min(validSums_, first);
    sumsStale_ = true;
}

void TimesIndex::Clear()
{
    size_ = 0;
    pages_ = std::make_shared<std::vector<PageRef>>();
    pagesShared_ = false;
    validSums_ = 0;
    sumsStale_ = false;
    end_ = Carry();
    open_.clear();
    openStats_ = PageStats();
}

void TimesIndex::EnsureSums()
{
    if (!sumsStale_)
        return;
    // Only the open page changed: the pages (maybe shared) stay as they are.
    std::vector<PageRef> &pages = validSums_ < pages_->size() ? MutablePages() : *pages_;
    Carry carry = validSums_ > 0 ? pages[validSums_ - 1].before.After(pages[validSums_ - 1].page->stats) : Carry();
    for (std::size_t i = validSums_; i < pages.size(); ++i) {
        pages[i].before = carry;
        carry = carry.After(pages[i].page->stats);
    }
    end_ = carry;
    validSums_ = pages.size();
    sumsStale_ = false;
}

std::shared_ptr<const TimesIndex> TimesIndex::Share()
{
    EnsureSums();
    pagesShared_ = true;
    return std::make_shared<const TimesIndex>(*this);
}

// ---- lookups -------------------------------------------------------------------

Millis TimesIndex::TimeAt(uint64_t offset) const
{
    const uint64_t size = Size();
    if (size == 0)
        return 0;
    offset = std::min(offset, size - 1);
    Cursor cursor(*this, SegmentOfOffset(offset));
    RunAt run{};
    while (cursor.Next(run))
        if (run.offset + run.count > offset)
            break;
    return run.time;
}

uint64_t TimesIndex::FrameCount() const { return EndCarry().frames; }

uint64_t TimesIndex::FrameStart(uint64_t frame) const
{
    if (frame >= FrameCount())
        return Size();
    const std::size_t segment = SegmentBy(frame, [](const Carry &c) { return c.frames; });
    Cursor cursor(*this, segment);
    uint64_t frames = cursor.Before().frames;
    RunAt run;
    while (cursor.Next(run))
        if (run.startsFrame && frames++ == frame)
            return run.offset;
    return Size(); // not reached while the sums are right
}

uint64_t TimesIndex::FrameOf(uint64_t offset) const
{
    const uint64_t size = Size();
    if (size == 0)
        return 0;
    offset = std::min(offset, size - 1);
    Cursor cursor(*this, SegmentOfOffset(offset));
    uint64_t frames = cursor.Before().frames;
    RunAt run;
    while (cursor.Next(run) && run.offset <= offset)
        frames += run.startsFrame;
    return frames - 1;
}

uint64_t TimesIndex::RowCount() const { return EndCarry().rows; }

uint64_t TimesIndex::RowOf(uint64_t offset) const
{
    const uint64_t size = Size();
    if (size == 0)
        return 0;
    offset = std::min(offset, size - 1);
    Cursor cursor(*this, SegmentOfOffset(offset));
    uint64_t rows = cursor.Before().rows;
    uint64_t frameStart = cursor.Before().frameStart, from = cursor.Before().offset;
    RunAt run;
    while (cursor.Next(run) && run.offset <= offset) {
        if (run.startsFrame) {
            rows += RowsIn(frameStart, from, run.offset);
            frameStart = from = run.offset;
        }
    }
    rows += RowsIn(frameStart, from, offset + 1);
    return rows - 1;
}

uint64_t TimesIndex::RowStart(uint64_t row) const
{
    if (row >= RowCount())
        return Size();
    Cursor cursor(*this, SegmentBy(row, [](const Carry &c) { return c.rows; }));
    uint64_t left = row - cursor.Before().rows;
    uint64_t frameStart = cursor.Before().frameStart, from = cursor.Before().offset;
    // The row is in the part of a frame [from, to) inside this segment.
    auto inPart = [&](uint64_t to, uint64_t &start) {
        const uint64_t n = RowsIn(frameStart, from, to);
        if (left < n) {
            start = frameStart + (CeilRows(from - frameStart) + left) * kRowBytes;
            return true;
        }
        left -= n;
        return false;
    };
    uint64_t start = 0;
    RunAt run;
    while (cursor.Next(run)) {
        if (run.startsFrame) {
            if (inPart(run.offset, start))
                return start;
            frameStart = from = run.offset;
        }
    }
    if (inPart(cursor.End(), start))
        return start;
    return Size(); // not reached while the sums are right
}

std::size_t TimesIndex::MemoryUsed() const
{
    std::size_t bytes = sizeof(TimesIndex) + pages_->capacity() * sizeof(PageRef) + open_.capacity() * sizeof(Run);
    for (const PageRef &ref : *pages_) {
        bytes += sizeof(Page) + 16; // the page and its shared count
        if (ref.page->code.capacity() > 15)
            bytes += ref.page->code.capacity() + 1;
    }
    return bytes;
}

} // namespace history::detail
