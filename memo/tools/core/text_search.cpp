#include "memo/tools/core/text_search.h"

#include <algorithm>
#include <mutex>
#include <thread>

#include "memo/tools/core/pattern_matcher.h"

namespace history {

using detail::CharacterStarts;
using detail::PatternMatcher;
using textstore::TextSlice;

namespace {

constexpr std::size_t kNone = std::size_t(-1);

// The match in p[0, n) starting in [from, to) and ending inside: the first, or
// the last when backward.  p starts at a caret stop.
std::size_t FindInBlock(const unsigned char *p, std::size_t n, std::size_t from, std::size_t to,
                        const PatternMatcher &matcher, const textstore::PairTable &pairs, bool backward)
{
    const std::size_t size = matcher.Size();
    if (n < size)
        return kNone;
    to = std::min(to, n - size + 1);
    if (from >= to)
        return kNone;
    CharacterStarts starts(p, n, pairs);
    std::size_t found = kNone;
    matcher.ForEachEqual(p, from, to, [&](std::size_t i) {
        if (!matcher.AnyByte() && !starts.IsStart(i))
            return true;
        found = i;
        return backward;
    });
    return found;
}

const unsigned char *Bytes(const char *p) { return reinterpret_cast<const unsigned char *>(p); }

} // namespace

std::vector<std::size_t> MatchesIn(const char *bytes, std::size_t count, const SearchPattern &pattern,
                                   const textstore::PairTable &pairs)
{
    std::vector<std::size_t> matches;
    const PatternMatcher matcher(pattern, pairs);
    if (matcher.Size() == 0 || count < matcher.Size())
        return matches;
    const unsigned char *p = Bytes(bytes);
    CharacterStarts starts(p, count, pairs);
    matcher.ForEachEqual(p, 0, count - matcher.Size() + 1, [&](std::size_t i) {
        if (matcher.AnyByte() || starts.IsStart(i))
            matches.push_back(i);
        return true;
    });
    return matches;
}

// ---- one search -------------------------------------------------------------------

struct TextSearch::Impl {
    // What a searched block leaves for the matches that span its edges.
    struct Edges {
        bool ready = false;     // head and tail taken
        bool resolved = false;  // the matches starting in its tail were looked for
        std::string head;       // its first bytes (up to the pattern's size - 1)
        std::string tail;       // its last bytes (as many)
        std::string tailStarts; // per tail byte: 1 where a character starts
    };

    // One sweep over the matches starting in [lo, hi), in one direction.
    struct Pass {
        uint64_t lo, hi;
        std::size_t first, last; // pieces it reads
        std::atomic<std::size_t> next{0};
        std::mutex mutex;
        std::vector<Edges> edges; // by piece - first
        bool found = false;
        uint64_t best = 0;
        // The best as a key that only decreases (forward: offset, none = max) or
        // increases (backward: offset + 1, none = 0), read without the lock.
        std::atomic<uint64_t> bestKey{0};
    };

    Request request;
    textstore::PairTable pairs;
    std::function<void()> onDone;
    PatternMatcher matcher;
    const std::vector<TextSlice::Piece> &pieces;
    std::vector<uint64_t> starts; // each piece's first offset in the slice, then the slice's size
    unsigned workers;

    struct Range {
        uint64_t lo, hi;
    } sweeps[2];
    uint64_t toSearch = 0; // bytes the sweeps read at most

    std::atomic<bool> cancel{false}, done{false};
    std::atomic<uint64_t> searched{0};
    Result result;
    std::thread thread;

    Impl(Request r, const textstore::PairTable &p, std::function<void()> d)
        : request(std::move(r)), pairs(p), onDone(std::move(d)), matcher(request.pattern, pairs),
          pieces(request.text.Pieces())
    {
        starts.reserve(pieces.size() + 1);
        uint64_t at = 0;
        for (const TextSlice::Piece &piece : pieces) {
            starts.push_back(at);
            at += piece.count;
        }
        starts.push_back(at);
        workers = request.threads;
        if (workers == 0)
            workers = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
        // The part up to the other end first, then (wrapping) the rest.
        const uint64_t from = std::min(request.from, at);
        sweeps[0] = {from, at};
        sweeps[1] = {0, from};
        if (request.backward)
            std::swap(sweeps[0], sweeps[1]);
        if (matcher.Size() > 0 && matcher.Size() <= at)
            toSearch =
                SpanBytes(sweeps[0].lo, sweeps[0].hi) + (request.wrap ? SpanBytes(sweeps[1].lo, sweeps[1].hi) : 0);
    }

    uint64_t Size() const { return starts.back(); }
    std::size_t PieceOf(uint64_t offset) const
    {
        return std::size_t(std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin()) - 1;
    }
    uint64_t PieceSize(std::size_t piece) const { return starts[piece + 1] - starts[piece]; }
    // The pieces a sweep over starts in [lo, hi) reads, as [first, last]; false when none.
    bool Span(uint64_t lo, uint64_t hi, std::size_t &first, std::size_t &last) const
    {
        const uint64_t end = std::min(Size(), hi + matcher.Size() - 1);
        if (lo >= hi || lo >= end)
            return false;
        first = PieceOf(lo);
        last = PieceOf(end - 1);
        return true;
    }
    uint64_t SpanBytes(uint64_t lo, uint64_t hi) const
    {
        std::size_t first, last;
        return Span(lo, hi, first, last) ? starts[last + 1] - starts[first] : 0;
    }

    void Run();
    bool Sweep(uint64_t lo, uint64_t hi, uint64_t &offset);
    void Work(Pass &pass);
    void TakeEdges(Edges &edges, const unsigned char *p, std::size_t n) const;
    void Offer(Pass &pass, uint64_t offset) const;
    void ResolveAround(Pass &pass, std::size_t piece) const;
    void Resolve(Pass &pass, std::size_t piece) const;
    void Finish(Pass &pass);
};

void TextSearch::Impl::Run()
{
    Result r;
    if (toSearch > 0) {
        if (Sweep(sweeps[0].lo, sweeps[0].hi, r.offset)) {
            r.found = true;
        } else if (request.wrap && Sweep(sweeps[1].lo, sweeps[1].hi, r.offset)) {
            r.found = true;
            r.wrapped = true;
        }
    }
    if (cancel.load()) {
        r = Result();
        r.cancelled = true;
    }
    result = r;
    done.store(true, std::memory_order_release);
    if (onDone)
        onDone();
}

// The first (or, backward, the last) match starting in [lo, hi).
bool TextSearch::Impl::Sweep(uint64_t lo, uint64_t hi, uint64_t &offset)
{
    Pass pass;
    pass.lo = lo;
    pass.hi = hi;
    if (cancel.load() || !Span(lo, hi, pass.first, pass.last))
        return false;
    pass.edges.resize(pass.last - pass.first + 1);
    pass.bestKey = request.backward ? 0 : UINT64_MAX;
    const std::size_t count = pass.last - pass.first + 1;
    std::vector<std::thread> helpers;
    for (unsigned i = 1; i < workers && i < count; ++i) {
        try {
            helpers.emplace_back([this, &pass] { Work(pass); });
        } catch (const std::system_error &) {
            break; // fewer threads, same result
        }
    }
    Work(pass);
    for (std::thread &helper : helpers)
        helper.join();
    Finish(pass);
    if (cancel.load() || !pass.found)
        return false;
    offset = pass.best;
    return true;
}

void TextSearch::Impl::Work(Pass &pass)
{
    const bool backward = request.backward;
    const std::size_t count = pass.last - pass.first + 1;
    std::string unpacked;
    for (;;) {
        if (cancel.load(std::memory_order_relaxed))
            return;
        const std::size_t ordinal = pass.next.fetch_add(1);
        if (ordinal >= count)
            return;
        const std::size_t piece = backward ? pass.last - ordinal : pass.first + ordinal;
        const uint64_t start = starts[piece], end = starts[piece + 1];
        // Blocks are taken in order: once one cannot hold a better match, none after it can.
        const uint64_t key = pass.bestKey.load(std::memory_order_relaxed);
        if (backward ? end < key : start > key)
            return;

        const TextSlice::Piece &source = pieces[piece];
        const unsigned char *p = Bytes(textstore::UnpackBlock(*source.data, unpacked)) + source.from;
        const std::size_t n = source.count;
        const std::size_t from = pass.lo > start ? std::size_t(pass.lo - start) : 0;
        const std::size_t to = std::size_t(std::min(pass.hi, end) - start);
        const std::size_t found = FindInBlock(p, n, from, to, matcher, pairs, backward);
        Edges edges;
        TakeEdges(edges, p, n);
        searched.fetch_add(n, std::memory_order_relaxed);

        std::lock_guard<std::mutex> lock(pass.mutex);
        pass.edges[piece - pass.first] = std::move(edges);
        if (found != kNone)
            Offer(pass, start + found);
        ResolveAround(pass, piece);
    }
}

void TextSearch::Impl::TakeEdges(Edges &edges, const unsigned char *p, std::size_t n) const
{
    const std::size_t keep = std::min(n, matcher.Size() - 1);
    edges.ready = true;
    edges.head.assign(reinterpret_cast<const char *>(p), keep);
    edges.tail.assign(reinterpret_cast<const char *>(p + n - keep), keep);
    if (matcher.AnyByte())
        return;
    edges.tailStarts.resize(keep);
    CharacterStarts starts(p, n, pairs);
    for (std::size_t i = 0; i < keep; ++i)
        edges.tailStarts[i] = starts.IsStart(n - keep + i) ? 1 : 0;
}

void TextSearch::Impl::Offer(Pass &pass, uint64_t offset) const
{
    if (pass.found && (request.backward ? offset <= pass.best : offset >= pass.best))
        return;
    pass.found = true;
    pass.best = offset;
    pass.bestKey.store(request.backward ? offset + 1 : offset, std::memory_order_relaxed);
}

// After piece's edges came in: the pieces before it whose spanning matches
// may reach into it can now be looked at.
void TextSearch::Impl::ResolveAround(Pass &pass, std::size_t piece) const
{
    uint64_t between = 0; // bytes of the pieces between b and piece
    for (std::size_t b = piece;;) {
        Resolve(pass, b);
        if (b == pass.first)
            return;
        if (b != piece)
            between += PieceSize(b);
        --b;
        if (between >= matcher.Size() - 1)
            return;
    }
}

// The matches that start in piece's tail and end after it, once the edges of
// every piece they reach are in.
void TextSearch::Impl::Resolve(Pass &pass, std::size_t piece) const
{
    Edges &own = pass.edges[piece - pass.first];
    if (!own.ready || own.resolved)
        return;
    const std::size_t need = matcher.Size() - 1;
    std::string joined = own.tail;
    for (std::size_t next = piece + 1; joined.size() - own.tail.size() < need && next <= pass.last; ++next) {
        const Edges &after = pass.edges[next - pass.first];
        if (!after.ready)
            return;
        joined.append(after.head, 0, need - (joined.size() - own.tail.size()));
    }
    own.resolved = true;
    const uint64_t tailStart = starts[piece + 1] - own.tail.size();
    const auto *p = Bytes(joined.data());
    for (std::size_t i = 0; i < own.tail.size(); ++i) {
        const std::size_t t = request.backward ? own.tail.size() - 1 - i : i;
        const uint64_t offset = tailStart + t;
        if (offset < pass.lo || offset >= pass.hi || t + matcher.Size() > joined.size())
            continue;
        if (!matcher.AnyByte() && !own.tailStarts[t])
            continue;
        if (matcher.EqualAt(p + t)) {
            Offer(pass, offset);
            return;
        }
    }
}

// Spanning matches whose later pieces no worker read (a pattern longer than
// blocks, a sweep ended early): read their edges here.
void TextSearch::Impl::Finish(Pass &pass)
{
    std::string unpacked;
    for (std::size_t piece = pass.first; piece <= pass.last && !cancel.load(); ++piece) {
        Edges &own = pass.edges[piece - pass.first];
        if (!own.ready || own.resolved)
            continue;
        // Only where a match could still beat the best.
        if (pass.found && (request.backward ? starts[piece + 1] <= pass.best : starts[piece] > pass.best))
            continue;
        uint64_t reached = 0;
        for (std::size_t next = piece + 1; reached < matcher.Size() - 1 && next <= pass.last; ++next) {
            Edges &after = pass.edges[next - pass.first];
            if (!after.ready) {
                const TextSlice::Piece &source = pieces[next];
                const unsigned char *p = Bytes(textstore::UnpackBlock(*source.data, unpacked)) + source.from;
                TakeEdges(after, p, source.count);
                after.resolved = true; // its own matches were not asked for
            }
            reached += after.head.size();
        }
        Resolve(pass, piece);
    }
}

// ---- the handle ----------------------------------------------------------------------

TextSearch::TextSearch(Request request, const textstore::PairTable &pairs, std::function<void()> onDone)
    : impl_(std::make_unique<Impl>(std::move(request), pairs, std::move(onDone)))
{
    impl_->thread = std::thread([impl = impl_.get()] { impl->Run(); });
}

TextSearch::~TextSearch()
{
    impl_->cancel.store(true);
    impl_->thread.join();
}

void TextSearch::Cancel() { impl_->cancel.store(true); }

bool TextSearch::Done() const { return impl_->done.load(std::memory_order_acquire); }

double TextSearch::Progress() const
{
    if (Done())
        return 1.0;
    const uint64_t total = impl_->toSearch;
    return total ? std::min(1.0, double(impl_->searched.load(std::memory_order_relaxed)) / double(total)) : 0.0;
}

TextSearch::Result TextSearch::GetResult() const
{
    if (!Done())
        return Result();
    return impl_->result;
}

} // namespace history
