// The time index against a plain model that keeps one time per byte: chunk
// sizes, runs of the same millisecond across many pages, pauses that start
// frames, the hex rows made from them, edits in the middle, clear, and
// snapshots that keep what they saw while the history goes on.
#include <algorithm>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "memo/document/arrival_times.h"
#include "memo/document/hex_rows.h"
#include "memo/document/times_index.h"

using history::ArrivalTimes;
using history::HexRows;
using history::kBytesPerRow;
using history::kFramePauseMs;
using history::Millis;
using history::TimesReader;
using history::TimesSnapshot;

namespace {

// One time per byte; frames and rows counted the slow way.
struct TimesModel {
    std::vector<Millis> times;

    void Append(uint64_t count, Millis t) { times.insert(times.end(), count, t); }
    void Insert(uint64_t at, uint64_t count, Millis t)
    {
        at = std::min<uint64_t>(at, times.size());
        times.insert(times.begin() + std::ptrdiff_t(at), count, t);
    }
    void Erase(uint64_t at, uint64_t count)
    {
        if (at >= times.size())
            return;
        count = std::min<uint64_t>(count, times.size() - at);
        times.erase(times.begin() + std::ptrdiff_t(at), times.begin() + std::ptrdiff_t(at + count));
    }
    std::vector<uint64_t> FrameStarts() const
    {
        std::vector<uint64_t> starts;
        for (std::size_t i = 0; i < times.size(); ++i)
            if (i == 0 || times[i] - times[i - 1] >= kFramePauseMs)
                starts.push_back(i);
        return starts;
    }
    std::vector<uint64_t> RowStarts() const
    {
        std::vector<uint64_t> rows;
        const std::vector<uint64_t> frames = FrameStarts();
        for (std::size_t f = 0; f < frames.size(); ++f) {
            const uint64_t end = f + 1 < frames.size() ? frames[f + 1] : times.size();
            for (uint64_t at = frames[f]; at < end; at += kBytesPerRow)
                rows.push_back(at);
        }
        return rows;
    }
};

// Every question of the index, at every offset, against the model.
template <class Times>
void ExpectSameAsModel(const Times &times, const TimesModel &model, const char *where)
{
    SCOPED_TRACE(where);
    const uint64_t size = model.times.size();
    ASSERT_EQ(times.Size(), size);
    const std::vector<uint64_t> frames = model.FrameStarts(), rows = model.RowStarts();
    ASSERT_EQ(times.FrameCount(), frames.size());
    for (std::size_t f = 0; f < frames.size(); ++f)
        ASSERT_EQ(times.FrameStart(f), frames[f]) << "frame " << f;
    EXPECT_EQ(times.FrameStart(frames.size()), size);
    const HexRows<Times> hex(times);
    ASSERT_EQ(hex.RowCount(), rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r) {
        ASSERT_EQ(hex.RowStart(r), rows[r]) << "row " << r;
        ASSERT_EQ(hex.RowEnd(r), r + 1 < rows.size() ? rows[r + 1] : size) << "row " << r;
    }
    std::size_t frame = 0, row = 0;
    for (uint64_t i = 0; i < size; ++i) {
        while (frame + 1 < frames.size() && frames[frame + 1] <= i)
            ++frame;
        while (row + 1 < rows.size() && rows[row + 1] <= i)
            ++row;
        ASSERT_EQ(times.TimeAt(i), model.times[i]) << "offset " << i;
        ASSERT_EQ(times.FrameOf(i), frame) << "offset " << i;
        ASSERT_EQ(hex.RowOf(i), row) << "offset " << i;
    }
    // Past the end: the last byte's answers; empty: zeros.
    EXPECT_EQ(times.TimeAt(size + 5), size ? model.times.back() : 0);
    EXPECT_EQ(times.FrameOf(size + 5), size ? frames.size() - 1 : 0);
    EXPECT_EQ(hex.RowOf(size + 5), size ? rows.size() - 1 : 0);
}

// Arrivals as a device gives them: mostly a few ms apart, sometimes the
// same ms, now and then a pause; chunks of 1 to 40 bytes.
void AppendArrivals(ArrivalTimes &times, TimesModel &model, std::mt19937 &rng, int chunks, Millis &clock)
{
    for (int i = 0; i < chunks; ++i) {
        const unsigned roll = rng() % 10;
        clock += roll < 3 ? 0 : roll < 8 ? Millis(rng() % 5) : Millis(kFramePauseMs - 2 + rng() % 400);
        const uint64_t count = 1 + rng() % 40;
        times.Append(count, clock);
        model.Append(count, clock);
    }
}

TEST(ArrivalTimes, AnEmptyHistoryAnswersZeros)
{
    ArrivalTimes times;
    ExpectSameAsModel(times, TimesModel(), "empty");
    EXPECT_EQ(times.FrameStart(0), 0u);
    EXPECT_EQ(HexRows<ArrivalTimes>(times).RowStart(0), 0u);
    times.Append(0, 123);
    EXPECT_EQ(times.Size(), 0u);
    ExpectSameAsModel(times.Snapshot(), TimesModel(), "empty snapshot");
    ExpectSameAsModel(TimesSnapshot(), TimesModel(), "default snapshot");
}

TEST(ArrivalTimes, AppendsOverManyPagesMatchTheModel)
{
    for (unsigned seed = 1; seed <= 3; ++seed) {
        std::mt19937 rng(seed);
        ArrivalTimes times;
        TimesModel model;
        Millis clock = 1'700'000'000'000 + seed;
        // Enough runs to fill several sealed pages and leave an open one.
        AppendArrivals(times, model, rng, int(history::detail::kPageRuns * 3 + 57), clock);
        ExpectSameAsModel(times, model, "appended");
    }
}

// Chunk sizes do not matter: the same arrivals in 4 KiB chunks or in 16-byte
// chunks give the same times and cost about the same.
TEST(ArrivalTimes, ChunkSizesGiveTheSameIndexAndAFloodCostsLittle)
{
    const uint64_t total = 4 << 20;
    const double bytesPerMs = 100'000; // 100 MB/s
    std::size_t memory[2];
    const uint64_t chunkSizes[2] = {4096, 16};
    ArrivalTimes index[2];
    for (int k = 0; k < 2; ++k) {
        for (uint64_t at = 0; at < total; at += chunkSizes[k])
            index[k].Append(chunkSizes[k], 5'000 + Millis(double(at) / bytesPerMs));
        memory[k] = index[k].MemoryUsed();
        ASSERT_EQ(index[k].Size(), total);
    }
    for (int k = 0; k < 2; ++k)
        for (uint64_t at = 0; at < total; at += 4093)
            ASSERT_EQ(index[k].TimeAt(at), 5'000 + Millis(double(at - at % chunkSizes[k]) / bytesPerMs)) << at;
    EXPECT_EQ(index[0].FrameCount(), 1u);
    EXPECT_EQ(index[1].FrameCount(), 1u);
    // A run per millisecond, not an entry per chunk: 42 ms of arrivals.
    EXPECT_LT(memory[1], 4096u) << "16-byte chunks";
    EXPECT_LT(memory[0], 4096u) << "4 KiB chunks";
}

// Stamped by the arrival clock while the wall clock is set back and ahead:
// times never decrease, and only real pauses start frames.
TEST(ArrivalTimes, AWallClockSetBackNeitherReversesTimesNorMakesFrames)
{
    history::Millis wall = 1'700'000'000'000, steady = 0;
    history::ArrivalClock clock([&] { return wall; }, [&] { return steady; });
    ArrivalTimes times;
    TimesModel model;
    for (int i = 0; i < 2'000; ++i) {
        const history::Millis step = i % 500 == 499 ? 80 : 3; // a pause now and then
        wall += step;
        steady += step;
        if (i == 700)
            wall -= 3'600'000; // set back an hour
        if (i == 1'400)
            wall += 7'200'000; // and ahead two
        const history::Millis now = clock.Now();
        times.Append(7, now);
        model.Append(7, now);
    }
    ExpectSameAsModel(times, model, "stamped");
    for (uint64_t i = 1; i < times.Size(); ++i)
        ASSERT_GE(times.TimeAt(i), times.TimeAt(i - 1)) << i;
    // The first byte, four pauses and the jump ahead start frames; the step back does not.
    EXPECT_EQ(times.FrameCount(), 6u);
}

TEST(ArrivalTimes, TypingKeepsTheTimesAroundItAndErasingJoinsThem)
{
    std::mt19937 rng(42);
    ArrivalTimes times;
    TimesModel model;
    Millis clock = 1'000'000;
    AppendArrivals(times, model, rng, int(history::detail::kPageRuns * 2 + 10), clock);
    for (int step = 0; step < 120; ++step) {
        const uint64_t size = model.times.size();
        const uint64_t at = rng() % (size + 1);
        switch (rng() % 4) {
        case 0: { // a key typed, later than anything received
            clock += 1 + Millis(rng() % 200);
            const uint64_t count = 1 + rng() % 2;
            times.Insert(at, count, clock);
            model.Insert(at, count, clock);
            break;
        }
        case 1: { // a selection deleted, sometimes across pages
            const uint64_t count = rng() % 3 == 0 ? rng() % (size / 2 + 1) : 1 + rng() % 20;
            times.Erase(at, count);
            model.Erase(at, count);
            break;
        }
        case 2: { // a paste
            clock += Millis(rng() % 80);
            const uint64_t count = 1 + rng() % 500;
            times.Insert(at, count, clock);
            model.Insert(at, count, clock);
            break;
        }
        default:
            AppendArrivals(times, model, rng, 1 + int(rng() % 30), clock);
        }
        if (step % 4 == 0)
            ExpectSameAsModel(times, model, "after an edit");
        if (HasFatalFailure())
            return;
    }
    ExpectSameAsModel(times, model, "after the edits");
    // Erasing past the end is clamped; erasing everything leaves an empty index that takes appends.
    times.Erase(5, UINT64_MAX);
    model.Erase(5, UINT64_MAX);
    ExpectSameAsModel(times, model, "cut after 5");
    times.Erase(0, 5);
    model.Erase(0, 5);
    ExpectSameAsModel(times, model, "all erased");
    times.Insert(100, 3, 77);
    model.Insert(100, 3, 77);
    ExpectSameAsModel(times, model, "typed into an empty history");
}

TEST(ArrivalTimes, ClearEmptiesAndAppendsStartAFreshFrame)
{
    std::mt19937 rng(5);
    ArrivalTimes times;
    TimesModel model;
    Millis clock = 10'000;
    AppendArrivals(times, model, rng, 700, clock);
    const TimesSnapshot before = times.Snapshot();
    times.Clear();
    ExpectSameAsModel(times, TimesModel(), "cleared");
    // Right after the last byte's millisecond: still the start of a frame of its own.
    times.Append(10, clock);
    TimesModel fresh;
    fresh.Append(10, clock);
    ExpectSameAsModel(times, fresh, "appended after the clear");
    ExpectSameAsModel(before, model, "snapshot from before the clear");
}

// Edge cases of frames and rows at the borders of pages: a pause on the first
// run of a page, a frame running over several pages, rows cut by a frame start.
TEST(ArrivalTimes, FramesAndRowsAcrossPageBorders)
{
    ArrivalTimes times;
    TimesModel model;
    Millis clock = 0;
    const std::size_t page = history::detail::kPageRuns;
    for (std::size_t run = 0; run < page * 4; ++run) {
        // A pause exactly on each page's first run, a pause one short of it elsewhere.
        clock += run % page == 0 ? kFramePauseMs : run % 37 == 0 ? kFramePauseMs - 1 : 1;
        const uint64_t count = run % 5 == 0 ? 33 : 1 + run % 7;
        times.Append(count, clock);
        model.Append(count, clock);
    }
    ExpectSameAsModel(times, model, "pauses at page starts");
    EXPECT_EQ(times.FrameCount(), 4u);
}

// A snapshot is read on another thread while the history takes appends,
// edits and a clear: it keeps answering what it saw.
TEST(ArrivalTimes, SnapshotsKeepWhatTheySawWhileTheHistoryChanges)
{
    std::mt19937 rng(9);
    ArrivalTimes times;
    TimesModel model;
    Millis clock = 50'000;
    AppendArrivals(times, model, rng, 900, clock);
    const TimesSnapshot first = times.Snapshot();
    const TimesModel firstModel = model;
    std::thread reader([&] { ExpectSameAsModel(first, firstModel, "snapshot on another thread"); });
    for (int i = 0; i < 200; ++i) {
        AppendArrivals(times, model, rng, 5, clock);
        const uint64_t at = rng() % model.times.size();
        times.Insert(at, 2, clock);
        model.Insert(at, 2, clock);
        const uint64_t cut = rng() % model.times.size();
        times.Erase(cut, 3);
        model.Erase(cut, 3);
    }
    const TimesSnapshot second = times.Snapshot();
    const TimesModel secondModel = model;
    times.Clear();
    reader.join();
    ExpectSameAsModel(second, secondModel, "snapshot after edits");
    ExpectSameAsModel(first, firstModel, "first snapshot at the end");
}

TEST(ArrivalTimes, AReaderWalksTheRunsInOrderFromAnyOffset)
{
    std::mt19937 rng(3);
    ArrivalTimes times;
    TimesModel model;
    Millis clock = 1;
    AppendArrivals(times, model, rng, 800, clock);
    const TimesSnapshot snapshot = times.Snapshot();
    const std::vector<uint64_t> frames = model.FrameStarts();
    for (uint64_t from : {uint64_t(0), uint64_t(1), uint64_t(model.times.size() / 2), uint64_t(model.times.size() - 1),
                          uint64_t(model.times.size())}) {
        TimesReader reader(snapshot, from);
        TimesReader::Run run;
        uint64_t next = 0;
        bool first = true;
        while (reader.Next(run)) {
            if (first) {
                ASSERT_LE(run.offset, from);
                ASSERT_GT(run.offset + run.count, from);
                first = false;
            } else {
                ASSERT_EQ(run.offset, next);
            }
            for (uint64_t k = run.offset; k < run.offset + run.count; ++k)
                ASSERT_EQ(model.times[k], run.time) << k;
            ASSERT_EQ(run.startsFrame, std::binary_search(frames.begin(), frames.end(), run.offset)) << run.offset;
            next = run.offset + run.count;
        }
        EXPECT_EQ(first ? from : next, model.times.size()) << "from " << from;
    }
}

} // namespace
