// Any set of patterns, any stream cut into any chunks, with resets and set
// changes between them, through StreamMatcher against the plain model of
// tests/codec/match_model.h: the same matches (id, index, end, start), in the
// same order, each reported by the feed that brings its deciding byte.
//
// The fuzz bytes are read as a small grammar: up to five patterns (literal,
// masked, or a regex of the model's subset over a six-byte alphabet, "\b"
// but not "\B", "^" on every top-level branch or none, "$" at a branch's
// end), then steps: feeds of up to 15 bytes of the alphabet (empty ones too)
// or of 150 times one byte (matches far apart), resets, and sets of any of
// the patterns in any rotation.  A pattern the engine refuses must be one
// that can match nothing (the model's minimum width is 0) or carry the
// engine's own reason.
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "codec/stream_matcher.h"
#include "fuzz/fuzz_check.h"
#include "tests/codec/match_run.h"

namespace {

constexpr char kAlphabet[] = {'a', 'b', '\n', ' ', '\0', '\xff'};
constexpr std::size_t kMaxStream = 600;
constexpr std::size_t kQuietStretch = 150; // longer than the matcher's short look

class Reader {
public:
    Reader(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    bool More() const { return at_ < size_; }
    unsigned Next() { return at_ < size_ ? data_[at_++] : 0; }

private:
    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
};

char AlphabetByte(Reader &r) { return kAlphabet[r.Next() % sizeof kAlphabet]; }

std::string Sequence(Reader &r, int depth);

std::string Alternation(Reader &r, int depth)
{
    std::string out = Sequence(r, depth);
    if (r.Next() % 3 == 0)
        out += "|" + Sequence(r, depth);
    return out;
}

std::string Atom(Reader &r, int depth, bool &assertion)
{
    static const char *const kAtoms[] = {"a", "b", "\\n", " ", ".", "[ab]", "[^a]", "\\w", "\\x00", "\\xff", "\\W"};
    assertion = false;
    const unsigned pick = r.Next() % 14;
    if (pick < sizeof kAtoms / sizeof kAtoms[0])
        return kAtoms[pick];
    if (pick == 11 && depth > 0)
        return "(?:" + Alternation(r, depth - 1) + ")";
    // "\b" only: with "\B" a group may say "\b|\B", which holds anywhere,
    // and Hyperscan knows it before the next byte comes; the model does not.
    assertion = true;
    return "\\b";
}

std::string Sequence(Reader &r, int depth)
{
    static const char *const kQuantifiers[] = {"", "", "", "*", "+", "?", "{1,3}", "{2}", "{0,2}"};
    std::string out;
    const unsigned items = 1 + r.Next() % 3;
    for (unsigned k = 0; k < items; ++k) {
        bool assertion = false;
        out += Atom(r, depth, assertion);
        if (!assertion)
            out += kQuantifiers[r.Next() % (sizeof kQuantifiers / sizeof kQuantifiers[0])];
    }
    return out;
}

std::string TopRegex(Reader &r)
{
    const bool anchored = r.Next() % 4 == 0;
    const unsigned branches = 1 + r.Next() % 2;
    std::string out;
    for (unsigned b = 0; b < branches; ++b) {
        if (b > 0)
            out += "|";
        if (anchored)
            out += "^";
        out += Sequence(r, 1);
        if (r.Next() % 4 == 0)
            out += "$";
    }
    return out;
}

codec::MatchPattern MakePattern(Reader &r)
{
    const int id = static_cast<int>(r.Next() % 4);
    const unsigned kind = r.Next() % 3;
    const unsigned length = 1 + r.Next() % 4;
    if (kind == 0) {
        std::string bytes;
        for (unsigned k = 0; k < length; ++k)
            bytes += AlphabetByte(r);
        return codec::LiteralPattern(id, bytes);
    }
    if (kind == 1) {
        codec::MaskedBytes masked;
        for (unsigned k = 0; k < length; ++k) {
            const unsigned pick = r.Next();
            masked.push_back(pick % 4 == 0 ? codec::kAnyByte
                                           : static_cast<unsigned char>(kAlphabet[pick % sizeof kAlphabet]));
        }
        return codec::MaskedPattern(id, masked);
    }
    return codec::RegexPattern(id, TopRegex(r));
}

// Compiling takes the engine milliseconds, and mutated inputs share their
// patterns often: the sets of each pattern list are kept for later inputs.
matchmodel::CompiledSets &SetsFor(const std::vector<codec::MatchPattern> &patterns)
{
    static std::map<std::string, std::unique_ptr<matchmodel::CompiledSets>> cache;
    std::string key;
    for (const codec::MatchPattern &p : patterns) {
        key += std::to_string(p.id) + ":" + std::to_string(static_cast<int>(p.kind)) + ":" + p.bytes + ":";
        for (const int b : p.masked)
            key += std::to_string(b) + ",";
        key += '\x01';
    }
    if (cache.size() > 256)
        cache.clear();
    std::unique_ptr<matchmodel::CompiledSets> &sets = cache[key];
    if (!sets)
        sets = std::make_unique<matchmodel::CompiledSets>(patterns);
    return *sets;
}

void Show(const char *what, const std::vector<matchmodel::Delivered> &list)
{
    std::fprintf(stderr, "%s:\n", what);
    for (const matchmodel::Delivered &d : list)
        std::fprintf(stderr, "  feed %zu id %d index %zu end %llu start %lld\n", d.feed, d.match.id, d.match.index,
                     static_cast<unsigned long long>(d.match.end),
                     d.match.start ? static_cast<long long>(*d.match.start) : -1LL);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Reader r(data, size);
    matchmodel::Script script;
    const unsigned count = 1 + r.Next() % 5;
    for (unsigned i = 0; i < count; ++i) {
        script.patterns.push_back(MakePattern(r));
        script.active.push_back(i);
    }
    std::size_t streamed = 0;
    while (r.More() && streamed < kMaxStream) {
        const unsigned op = r.Next() % 11;
        matchmodel::Step step;
        if (op < 7) {
            const unsigned length = op == 6 ? 0 : r.Next() % 16;
            for (unsigned k = 0; k < length; ++k)
                step.bytes += AlphabetByte(r);
            streamed += step.bytes.size();
        } else if (op == 10) {
            step.bytes.assign(kQuietStretch, AlphabetByte(r));
            streamed += step.bytes.size();
        } else if (op == 7) {
            step.kind = matchmodel::Step::Reset;
        } else {
            step.kind = matchmodel::Step::SetPatterns;
            const unsigned chosen = r.Next();
            const unsigned rotation = r.Next() % count;
            for (unsigned k = 0; k < count; ++k) {
                const unsigned i = (k + rotation) % count;
                if (chosen & (1u << i))
                    step.active.push_back(i);
            }
        }
        script.steps.push_back(step);
    }

    matchmodel::CompiledSets &sets = SetsFor(script.patterns);
    sets.ForgetOccurrences();
    for (std::size_t i = 0; i < script.patterns.size(); ++i) {
        const std::optional<matchmodel::Pattern> model = matchmodel::Pattern::From(script.patterns[i]);
        FUZZ_CHECK(model.has_value());
        if (sets.Usable()[i])
            continue;
        const std::string problem = codec::PatternProblem(script.patterns[i]);
        if (model->MinWidth() != 0 && problem.find("Hyperscan") == std::string::npos)
            std::fprintf(stderr, "refused: %s: %s\n", script.patterns[i].bytes.c_str(), problem.c_str());
        FUZZ_CHECK(model->MinWidth() == 0 || problem.find("Hyperscan") != std::string::npos);
    }

    const std::vector<matchmodel::Delivered> got = matchmodel::RunMatcher(script, sets);
    const std::optional<std::vector<matchmodel::Delivered>> want = matchmodel::ExpectedMatches(script, sets);
    FUZZ_CHECK(want.has_value());
    if (got != *want) {
        for (const codec::MatchPattern &p : script.patterns)
            std::fprintf(stderr, "pattern id %d kind %d: %s\n", p.id, static_cast<int>(p.kind),
                         p.kind == codec::PatternKind::Masked ? "(masked)" : p.bytes.c_str());
        for (const matchmodel::Step &step : script.steps) {
            std::fprintf(stderr, "step %d:", static_cast<int>(step.kind));
            for (const char c : step.bytes)
                std::fprintf(stderr, " %02x", static_cast<unsigned char>(c));
            for (const std::size_t i : step.active)
                std::fprintf(stderr, " #%zu", i);
            std::fprintf(stderr, "\n");
        }
        Show("matcher", got);
        Show("model", *want);
    }
    FUZZ_CHECK(got == *want);
    return 0;
}
