#include "codec/stream_matcher.h"

#include <hs.h>

#include <algorithm>
#include <new>
#include <stdexcept>
#include <utility>

namespace codec {

namespace {

constexpr std::uint64_t kNever = ~std::uint64_t(0);
// How far back from an end the short look starts at most (for a regex with
// "^": how far back it looks for the line's start).
constexpr std::uint64_t kShortLook = 128;
constexpr std::uint64_t kShortLineLook = 4096;
constexpr std::size_t kLargestScan = std::size_t(1) << 30;

template <typename Hit>
struct HitSink {
    std::vector<Hit> *hits;
    std::uint64_t base;
};

template <typename Hit>
int OnHit(unsigned int id, unsigned long long, unsigned long long to, unsigned int, void *context)
{
    auto *sink = static_cast<HitSink<Hit> *>(context);
    sink->hits->push_back(Hit{sink->base + to, id});
    return 0;
}

struct EndSink {
    std::vector<std::uint64_t> *ends;
    std::uint64_t base;
};

int OnEnd(unsigned int, unsigned long long, unsigned long long to, unsigned int, void *context)
{
    auto *sink = static_cast<EndSink *>(context);
    sink->ends->push_back(sink->base + to);
    return 0;
}

template <typename Sink>
void ScanInto(hs_stream_t *stream, hs_scratch_t *scratch, const StreamBytes &bytes, std::uint64_t from,
              std::uint64_t to, match_event_handler onMatch, Sink &sink)
{
    bytes.ForEachPiece(from, to, [&](const char *data, std::size_t size) {
        // Hyperscan takes a length of 32 bits.
        for (std::size_t done = 0; done < size; done += kLargestScan) {
            const auto length = static_cast<unsigned int>(std::min(size - done, kLargestScan));
            if (hs_scan_stream(stream, data + done, length, 0, scratch, onMatch, &sink) != HS_SUCCESS)
                throw std::runtime_error("hs_scan_stream failed");
        }
    });
}

hs_stream_t *OpenOn(const hs_database_t *db)
{
    hs_stream_t *stream = nullptr;
    if (hs_open_stream(db, 0, &stream) != HS_SUCCESS)
        throw std::bad_alloc();
    return stream;
}

} // namespace

void StreamMatcher::StreamClose::operator()(hs_stream *stream) const
{
    // Without a callback: received data has no end, so a match that needs
    // the end of the data is never reported.
    hs_close_stream(stream, nullptr, nullptr, nullptr);
}

void StreamMatcher::ScratchFree::operator()(hs_scratch *scratch) const { hs_free_scratch(scratch); }

StreamMatcher::StreamMatcher(std::shared_ptr<const PatternSet> patterns, std::size_t keptBytes)
    : patterns_(PatternSet::Empty()), kept_(keptBytes)
{
    SetPatterns(std::move(patterns));
}

StreamMatcher::~StreamMatcher() = default;

void StreamMatcher::AllowFor(hs_database *db)
{
    if (!db)
        return;
    hs_scratch_t *scratch = scratch_.release();
    const hs_error_t result = hs_alloc_scratch(db, &scratch);
    scratch_.reset(scratch);
    if (result != HS_SUCCESS)
        throw std::bad_alloc();
}

void StreamMatcher::OpenStream()
{
    stream_.reset();
    if (hs_database_t *db = patterns_->Database())
        stream_.reset(OpenOn(db));
}

void StreamMatcher::Scan(const StreamBytes &bytes, std::uint64_t from, std::uint64_t to)
{
    if (!stream_ || from >= to)
        return;
    HitSink<Hit> sink{&hits_, streamStart_};
    ScanInto(stream_.get(), scratch_.get(), bytes, from, to, OnHit<Hit>, sink);
    const auto earlier = [](const Hit &a, const Hit &b) { return a.end != b.end ? a.end < b.end : a.index < b.index; };
    // Assertions ("$", "\b") may report a match after later ones.
    if (!std::is_sorted(hits_.begin(), hits_.end(), earlier))
        std::sort(hits_.begin(), hits_.end(), earlier);
}

void StreamMatcher::Feed(std::string_view chunk, std::vector<Match> &matches)
{
    if (chunk.empty())
        return;
    const StreamBytes bytes(kept_, chunk.data(), chunk.size());
    hits_.clear();
    Scan(bytes, offset_, offset_ + chunk.size());
    offset_ += chunk.size();
    for (const Hit &hit : hits_)
        Consider(hit, bytes, &matches);
    kept_.Append(chunk.data(), chunk.size());
}

void StreamMatcher::Consider(const Hit &hit, const StreamBytes &bytes, std::vector<Match> *matches)
{
    PatternState &state = states_[hit.index];
    const PatternSet::Compiled &compiled = patterns_->CompiledAt(hit.index);
    // Every match ending here starts before the previous one ended.
    if (hit.end < state.lastEnd + compiled.minWidth)
        return;
    // Every match ending here starts at or after it (or after the stream's start, which is later).
    const bool clear = state.lastEnd <= streamStart_ ||
                       (compiled.maxWidth != PatternSet::kUnbounded && hit.end >= state.lastEnd + compiled.maxWidth);
    if (!clear && !StartsAfterLastEnd(hit.index, hit.end, bytes))
        return;
    state.lastEnd = hit.end;
    if (!matches)
        return;
    Match match;
    match.id = patterns_->Pattern(hit.index).id;
    match.index = hit.index;
    match.end = hit.end;
    if (compiled.minWidth == compiled.maxWidth)
        match.start = hit.end - compiled.minWidth;
    matches->push_back(match);
}

bool StreamMatcher::StartsAfterLastEnd(std::size_t index, std::uint64_t end, const StreamBytes &bytes)
{
    // Most matches are short: a look at the last bytes before the end finds
    // one that starts after the previous end without reading all the bytes
    // since.  Only when there is none does the whole look catch up.
    const PatternState &state = states_[index];
    const Recheck &recheck = state.recheck;
    const bool current = recheck.since == state.lastEnd && recheck.fed >= bytes.Begin();
    const std::uint64_t catchUpFrom = current ? recheck.fed : std::max(state.lastEnd - 1, bytes.Begin());
    if (end > catchUpFrom + kShortLook && ShortLook(index, end, bytes))
        return true;
    return CatchUp(index, end, bytes);
}

bool StreamMatcher::ShortLook(std::size_t index, std::uint64_t end, const StreamBytes &bytes)
{
    const PatternState &state = states_[index];
    const PatternSet::Compiled &compiled = patterns_->CompiledAt(index);
    // Block mode takes the window's end for the end of the data, where "\b"
    // or "\Z" (before a last LF) may hold: for a pattern with such an
    // assertion, the window goes on for two bytes after the end.
    const std::uint64_t target = std::min(end + 2, bytes.End());
    if (!compiled.shortLookDatabase || (compiled.needsNextByte && target < end + 2))
        return false;
    // The context byte (or the LF before a line start) is at or after the
    // byte before the previous end, so that what is found starts after it.
    const std::uint64_t earliest = std::max(state.lastEnd - 1, bytes.Begin());
    if (compiled.recheck == PatternSet::Recheck::FromLineStart) {
        const std::uint64_t lineFeed =
            bytes.FindLast('\n', std::max(end - std::min(end, kShortLineLook), earliest), end);
        return lineFeed < end && LookBetween(compiled, lineFeed + 1, end, target, bytes);
    }
    // A little more than the shortest match first, then kShortLook.
    const std::uint64_t near = std::max(end - std::min<std::uint64_t>(end, compiled.minWidth + 17), earliest);
    if (LookBetween(compiled, near, end, target, bytes))
        return true;
    const std::uint64_t far = std::max(end - std::min(end, kShortLook + 1), earliest);
    return far < near && LookBetween(compiled, far, end, target, bytes);
}

bool StreamMatcher::LookBetween(const PatternSet::Compiled &compiled, std::uint64_t from, std::uint64_t end,
                                std::uint64_t target, const StreamBytes &bytes)
{
    if (from >= end)
        return false; // no match starts at or after its end (and Hyperscan takes no empty block)
    shortLookBytes_.clear();
    bytes.ForEachPiece(from, target, [&](const char *data, std::size_t size) {
        shortLookBytes_.insert(shortLookBytes_.end(), data, data + size);
    });
    struct Wanted {
        unsigned long long end;
        bool found;
    } wanted{end - from, false};
    const auto onMatch = [](unsigned int, unsigned long long, unsigned long long to, unsigned int, void *context) {
        auto *w = static_cast<Wanted *>(context);
        w->found = w->found || to == w->end;
        return w->found ? 1 : 0;
    };
    const hs_error_t result =
        hs_scan(compiled.shortLookDatabase.get(), shortLookBytes_.data(),
                static_cast<unsigned int>(shortLookBytes_.size()), 0, scratch_.get(), onMatch, &wanted);
    if (result != HS_SUCCESS && result != HS_SCAN_TERMINATED)
        throw std::runtime_error("hs_scan failed: " + std::to_string(result));
    return wanted.found;
}

bool StreamMatcher::CatchUp(std::size_t index, std::uint64_t end, const StreamBytes &bytes)
{
    PatternState &state = states_[index];
    Recheck &recheck = state.recheck;
    if (recheck.since != state.lastEnd || recheck.fed < bytes.Begin())
        StartRecheck(index, bytes);
    // The byte after the end too, where it is there: it decides "$" and "\b".
    const std::uint64_t target = std::min(end + 1, bytes.End());
    if (recheck.waitingForLine) {
        const std::uint64_t lineFeed = bytes.Find('\n', recheck.fed, target);
        recheck.fed = target;
        if (lineFeed < target) {
            recheck.waitingForLine = false;
            recheck.base = recheck.fed = lineFeed + 1;
        }
    }
    if (!recheck.waitingForLine && recheck.fed < target) {
        const std::size_t found = recheck.ends.size();
        EndSink sink{&recheck.ends, recheck.base};
        ScanInto(recheck.stream.get(), scratch_.get(), bytes, recheck.fed, target, OnEnd, sink);
        recheck.fed = target;
        if (!std::is_sorted(recheck.ends.begin() + static_cast<std::ptrdiff_t>(found), recheck.ends.end()))
            std::sort(recheck.ends.begin(), recheck.ends.end());
    }
    std::vector<std::uint64_t> &ends = recheck.ends;
    ends.erase(ends.begin(), std::lower_bound(ends.begin(), ends.end(), end));
    // Without the byte after the end, a match that needs it is not seen
    // here; Hyperscan reports its end again once that byte arrives.
    return !ends.empty() && ends.front() == end;
}

void StreamMatcher::StartRecheck(std::size_t index, const StreamBytes &bytes)
{
    PatternState &state = states_[index];
    Recheck &recheck = state.recheck;
    const PatternSet::Compiled &compiled = patterns_->CompiledAt(index);
    if (!recheck.stream)
        recheck.stream.reset(OpenOn(compiled.recheckDatabase.get()));
    else if (hs_reset_stream(recheck.stream.get(), 0, nullptr, nullptr, nullptr) != HS_SUCCESS)
        throw std::runtime_error("hs_reset_stream failed");
    recheck.since = state.lastEnd;
    recheck.ends.clear();
    recheck.waitingForLine = false;
    // Bytes older than those kept are gone: the look starts at the oldest kept.
    const std::uint64_t oldest = bytes.Begin();
    switch (compiled.recheck) {
    case PatternSet::Recheck::WithContextByte:
        recheck.base = recheck.fed = std::max(state.lastEnd - 1, oldest);
        break;
    case PatternSet::Recheck::FromPreviousEnd:
        recheck.base = recheck.fed = std::max(state.lastEnd, oldest);
        break;
    case PatternSet::Recheck::FromLineStart:
        // A line starts at or after the previous end once a LF comes at or after the byte before it.
        recheck.waitingForLine = true;
        recheck.fed = std::max(state.lastEnd - 1, oldest);
        break;
    case PatternSet::Recheck::None:
        break;
    }
}

std::uint64_t StreamMatcher::ReplayStart(const StreamBytes &bytes) const
{
    if (bytes.Begin() <= resetAt_)
        return resetAt_;
    // A line start, so that "^" holds where the replay begins.
    const std::uint64_t lineFeed = bytes.Find('\n', bytes.Begin(), bytes.End());
    return lineFeed < bytes.End() ? lineFeed + 1 : bytes.Begin();
}

void StreamMatcher::SetPatterns(std::shared_ptr<const PatternSet> patterns)
{
    if (!patterns)
        patterns = PatternSet::Empty();
    AllowFor(patterns->Database());
    for (std::size_t i = 0; i < patterns->Size(); ++i) {
        AllowFor(patterns->CompiledAt(i).recheckDatabase.get());
        AllowFor(patterns->CompiledAt(i).shortLookDatabase.get());
    }

    const StreamBytes kept(kept_, nullptr, 0);
    const std::uint64_t replayStart = ReplayStart(kept);
    // A pattern in both sets keeps its own state; the others begin where the replay does.
    std::vector<PatternState> states(patterns->Size());
    std::vector<std::size_t> oldIndex(patterns->Size(), kNever);
    std::vector<bool> taken(patterns_->Size(), false);
    for (std::size_t i = 0; i < patterns->Size(); ++i) {
        states[i].lastEnd = replayStart;
        if (!patterns->Usable(i))
            continue;
        for (std::size_t j = 0; j < patterns_->Size(); ++j) {
            if (!taken[j] && patterns_->Usable(j) && patterns_->Pattern(j) == patterns->Pattern(i)) {
                taken[j] = true;
                oldIndex[i] = j;
                states[i].lastEnd = states_[j].lastEnd;
                break;
            }
        }
    }
    states_ = std::move(states);
    patterns_ = std::move(patterns);
    streamStart_ = replayStart;
    OpenStream();

    // The new set reads the kept bytes; what it finds there only sets where
    // its new patterns' last matches ended.  The kept patterns have theirs.
    hits_.clear();
    Scan(kept, replayStart, kept_.End());
    for (const Hit &hit : hits_) {
        if (oldIndex[hit.index] == kNever)
            Consider(hit, kept, nullptr);
    }
}

void StreamMatcher::Reset()
{
    resetAt_ = streamStart_ = offset_;
    kept_.Clear(offset_);
    if (stream_ && hs_reset_stream(stream_.get(), 0, nullptr, nullptr, nullptr) != HS_SUCCESS)
        throw std::runtime_error("hs_reset_stream failed");
    for (PatternState &state : states_) {
        state.lastEnd = offset_;
        state.recheck.since = kNever;
    }
}

} // namespace codec
