// Runs a script of feeds, resets and set changes through a StreamMatcher, and
// says what the plain model (match_model.h) expects of the same script: which
// matches, and in which feed each is reported.
#pragma once

#include <algorithm>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "codec/stream_matcher.h"
#include "tests/codec/match_model.h"

namespace matchmodel {

struct Step {
    enum Kind { Feed, Reset, SetPatterns };
    Kind kind = Feed;
    std::string bytes;               // Feed
    std::vector<std::size_t> active; // SetPatterns: indices into Script::patterns, in the set's order
};

struct Script {
    std::vector<codec::MatchPattern> patterns;
    std::vector<std::size_t> active; // the first set
    std::vector<Step> steps;
};

struct Delivered {
    std::size_t feed = 0; // which Feed step reported it, counting feeds only
    codec::Match match;

    bool operator==(const Delivered &other) const { return feed == other.feed && match == other.match; }
};

inline std::ostream &operator<<(std::ostream &os, const Delivered &d)
{
    os << "{feed " << d.feed << ", id " << d.match.id << ", index " << d.match.index << ", end " << d.match.end;
    if (d.match.start)
        os << ", start " << *d.match.start;
    return os << "}";
}

// The sets a script's steps choose, each compiled once (Hyperscan takes
// milliseconds per pattern), and whether the engine takes each pattern.
class CompiledSets {
public:
    explicit CompiledSets(std::vector<codec::MatchPattern> patterns) : patterns_(std::move(patterns))
    {
        for (const codec::MatchPattern &p : patterns_) {
            const std::shared_ptr<const codec::PatternSet> alone = codec::PatternSet::Compile({p});
            usable_.push_back(alone->Usable(0));
            const codec::PatternSet::Compiled &compiled = alone->CompiledAt(0);
            fixedWidths_.push_back(
                compiled.minWidth == compiled.maxWidth ? std::optional<std::size_t>(compiled.minWidth) : std::nullopt);
        }
    }

    std::shared_ptr<const codec::PatternSet> For(const std::vector<std::size_t> &active)
    {
        std::shared_ptr<const codec::PatternSet> &set = sets_[active];
        if (!set) {
            std::vector<codec::MatchPattern> chosen;
            for (const std::size_t i : active)
                chosen.push_back(patterns_[i]);
            set = codec::PatternSet::Compile(std::move(chosen));
        }
        return set;
    }

    const std::vector<bool> &Usable() const { return usable_; }

    void ForgetOccurrences() { occurrences_.clear(); }

    // The model's occurrences of pattern p in a stretch of the stream, each
    // worked out once: they do not depend on how the stretch was cut.
    const std::vector<Occurrence> &OccurrencesOf(std::size_t p, const Pattern &pattern,
                                                 const std::string &stretch) const
    {
        const auto key = std::make_pair(p, stretch);
        auto found = occurrences_.find(key);
        if (found == occurrences_.end())
            found = occurrences_.emplace(key, Occurrences(pattern, stretch, fixedWidths_[p])).first;
        return found->second;
    }
    // The length of every match of each pattern, where they all have one.
    const std::vector<std::optional<std::size_t>> &FixedWidths() const { return fixedWidths_; }

private:
    std::vector<codec::MatchPattern> patterns_;
    std::vector<bool> usable_;
    std::vector<std::optional<std::size_t>> fixedWidths_;
    std::map<std::vector<std::size_t>, std::shared_ptr<const codec::PatternSet>> sets_;
    mutable std::map<std::pair<std::size_t, std::string>, std::vector<Occurrence>> occurrences_;
};

inline std::vector<Delivered> RunMatcher(const Script &script, CompiledSets &sets,
                                         std::size_t keptBytes = codec::StreamMatcher::kDefaultKeptBytes)
{
    codec::StreamMatcher matcher(sets.For(script.active), keptBytes);
    std::vector<Delivered> out;
    std::vector<codec::Match> matches;
    std::size_t feed = 0;
    for (const Step &step : script.steps) {
        switch (step.kind) {
        case Step::Feed:
            matches.clear();
            matcher.Feed(step.bytes, matches);
            for (const codec::Match &match : matches)
                out.push_back(Delivered{feed, match});
            ++feed;
            break;
        case Step::Reset:
            matcher.Reset();
            break;
        case Step::SetPatterns:
            matcher.SetPatterns(sets.For(step.active));
            break;
        }
    }
    return out;
}

// What the model expects: each pattern's occurrences in each stretch between
// resets, reported by the feed that brings the deciding byte, when the
// pattern is in the set at that moment, and the engine takes it.  Nothing
// for a regex outside the model's subset.
inline std::optional<std::vector<Delivered>> ExpectedMatches(const Script &script, const CompiledSets &compiled)
{
    const std::vector<bool> &usable = compiled.Usable();
    // Per byte of the whole stream: its feed and the set in force.
    std::vector<std::size_t> feedOf;
    std::vector<std::size_t> setOf;
    std::vector<std::vector<std::size_t>> sets{script.active};
    std::vector<std::size_t> stretchStarts{0};
    std::string stream;
    std::size_t feed = 0;
    for (const Step &step : script.steps) {
        switch (step.kind) {
        case Step::Feed:
            stream += step.bytes;
            feedOf.insert(feedOf.end(), step.bytes.size(), feed);
            setOf.insert(setOf.end(), step.bytes.size(), sets.size() - 1);
            ++feed;
            break;
        case Step::Reset:
            stretchStarts.push_back(stream.size());
            break;
        case Step::SetPatterns:
            sets.push_back(step.active);
            break;
        }
    }
    stretchStarts.push_back(stream.size());

    std::vector<Delivered> out;
    for (std::size_t p = 0; p < script.patterns.size(); ++p) {
        const std::optional<Pattern> pattern = Pattern::From(script.patterns[p]);
        if (!pattern)
            return std::nullopt;
        if (!usable[p])
            continue;
        for (std::size_t k = 0; k + 1 < stretchStarts.size(); ++k) {
            const std::size_t base = stretchStarts[k];
            const std::string stretch = stream.substr(base, stretchStarts[k + 1] - base);
            for (const Occurrence &occurrence : compiled.OccurrencesOf(p, *pattern, stretch)) {
                const std::size_t at = base + occurrence.reportedAt;
                if (at >= stretchStarts[k + 1])
                    continue; // decided by a byte after a reset, or not yet arrived
                const std::vector<std::size_t> &set = sets[setOf[at]];
                for (std::size_t index = 0; index < set.size(); ++index) {
                    if (set[index] != p)
                        continue;
                    Delivered d;
                    d.feed = feedOf[at];
                    d.match.id = script.patterns[p].id;
                    d.match.index = index;
                    d.match.end = base + occurrence.end;
                    if (occurrence.start)
                        d.match.start = base + *occurrence.start;
                    out.push_back(d);
                }
            }
        }
    }
    std::sort(out.begin(), out.end(), [](const Delivered &a, const Delivered &b) {
        return std::tie(a.feed, a.match.end, a.match.index) < std::tie(b.feed, b.match.end, b.match.index);
    });
    return out;
}

} // namespace matchmodel
