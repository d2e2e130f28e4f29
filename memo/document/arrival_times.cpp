#include "memo/document/arrival_times.h"

#include <algorithm>

#include "memo/document/times_index.h"

namespace history {

using detail::TimesIndex;

// ---- ArrivalTimes ---------------------------------------------------------------

ArrivalTimes::ArrivalTimes() : index_(std::make_unique<TimesIndex>()) {}
ArrivalTimes::~ArrivalTimes() = default;

uint64_t ArrivalTimes::Size() const { return index_->Size(); }
void ArrivalTimes::Append(uint64_t count, Millis time) { index_->Append(count, time); }
void ArrivalTimes::Insert(uint64_t offset, uint64_t count, Millis time) { index_->Insert(offset, count, time); }
void ArrivalTimes::Erase(uint64_t offset, uint64_t count) { index_->Erase(offset, count); }
void ArrivalTimes::Clear() { index_->Clear(); }

const TimesIndex &ArrivalTimes::Index() const
{
    index_->EnsureSums();
    return *index_;
}

Millis ArrivalTimes::TimeAt(uint64_t offset) const { return Index().TimeAt(offset); }
uint64_t ArrivalTimes::FrameCount() const { return Index().FrameCount(); }
uint64_t ArrivalTimes::FrameStart(uint64_t frame) const { return Index().FrameStart(frame); }
uint64_t ArrivalTimes::FrameOf(uint64_t offset) const { return Index().FrameOf(offset); }
std::size_t ArrivalTimes::MemoryUsed() const { return index_->MemoryUsed(); }

TimesSnapshot ArrivalTimes::Snapshot() const
{
    TimesSnapshot snapshot;
    snapshot.index_ = index_->Share();
    return snapshot;
}

// ---- TimesSnapshot --------------------------------------------------------------

namespace {
const std::shared_ptr<const TimesIndex> &EmptyIndex()
{
    static const std::shared_ptr<const TimesIndex> empty = std::make_shared<const TimesIndex>();
    return empty;
}
} // namespace

TimesSnapshot::TimesSnapshot() : index_(EmptyIndex()) {}
TimesSnapshot::~TimesSnapshot() = default;
TimesSnapshot::TimesSnapshot(const TimesSnapshot &) = default;
TimesSnapshot &TimesSnapshot::operator=(const TimesSnapshot &) = default;

uint64_t TimesSnapshot::Size() const { return index_->Size(); }
Millis TimesSnapshot::TimeAt(uint64_t offset) const { return index_->TimeAt(offset); }
uint64_t TimesSnapshot::FrameCount() const { return index_->FrameCount(); }
uint64_t TimesSnapshot::FrameStart(uint64_t frame) const { return index_->FrameStart(frame); }
uint64_t TimesSnapshot::FrameOf(uint64_t offset) const { return index_->FrameOf(offset); }
const TimesIndex &TimesSnapshot::Index() const { return *index_; }

// ---- TimesReader ----------------------------------------------------------------

struct TimesReader::State {
    TimesSnapshot times;
    std::size_t segment;
    TimesIndex::Cursor cursor;
    detail::RunAt pending{};
    bool hasPending = false;

    State(TimesSnapshot t, std::size_t s) : times(std::move(t)), segment(s), cursor(times.Index(), s) {}
};

TimesReader::TimesReader(TimesSnapshot times, uint64_t from)
{
    const TimesIndex &index = times.Index();
    if (index.Size() == 0)
        return;
    const std::size_t segment = index.SegmentOfOffset(std::min(from, index.Size() - 1));
    state_ = std::make_unique<State>(std::move(times), segment);
    // Skip to the run that holds from.
    while (state_->cursor.Next(state_->pending)) {
        if (state_->pending.offset + state_->pending.count > from) {
            state_->hasPending = true;
            return;
        }
    }
}

TimesReader::~TimesReader() = default;

bool TimesReader::Next(Run &run)
{
    if (!state_)
        return false;
    detail::RunAt at;
    if (state_->hasPending) {
        at = state_->pending;
        state_->hasPending = false;
    } else {
        while (!state_->cursor.Next(at)) {
            if (++state_->segment >= state_->times.Index().SegmentCount())
                return false;
            state_->cursor = TimesIndex::Cursor(state_->times.Index(), state_->segment);
        }
    }
    run.offset = at.offset;
    run.count = at.count;
    run.time = at.time;
    run.startsFrame = at.startsFrame;
    return true;
}

} // namespace history
