// A panel's patterns compiled into one Hyperscan streaming database.  A
// pattern Hyperscan refuses (a bad expression, one too large to stream) is
// marked with the reason and left out; the others still run.  Immutable once
// compiled, so any number of StreamMatchers may share it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "codec/match_pattern.h"

struct hs_database;

namespace codec {

// Why a pattern cannot run (UTF-8, for the operator), or empty when it can.
// Compiles the pattern alone, as a set would.
std::string PatternProblem(const MatchPattern &pattern);

class PatternSet {
public:
    static constexpr unsigned kUnbounded = ~0u;

    // How a variable-length regex is looked at again from where its last
    // match ended (stream_matcher.h says why).
    enum class Recheck {
        None,            // fixed length: the start is the end less the length
        WithContextByte, // a copy that takes the byte before as context only (exact)
        FromLineStart,   // the pattern itself, from the next line start (patterns with "^")
        FromPreviousEnd, // the pattern itself, from the end (an assertion there sees a start)
    };

    struct Compiled {
        unsigned minWidth = 0;
        unsigned maxWidth = 0;      // kUnbounded when a match may be any length
        bool needsNextByte = false; // a trailing assertion ($, \b) may decide only once the next byte is there
        Recheck recheck = Recheck::None;
        std::shared_ptr<hs_database> recheckDatabase;   // streaming, for the Recheck kinds other than None
        std::shared_ptr<hs_database> shortLookDatabase; // the same in block mode, where it applies
    };

    static std::shared_ptr<const PatternSet> Compile(std::vector<MatchPattern> patterns);
    static std::shared_ptr<const PatternSet> Empty();

    std::size_t Size() const { return patterns_.size(); }
    const MatchPattern &Pattern(std::size_t index) const { return patterns_[index]; }
    bool Usable(std::size_t index) const { return problems_[index].empty(); }
    const std::string &Problem(std::size_t index) const { return problems_[index]; }
    std::size_t UsableCount() const;

    // For the matcher: the database of every usable pattern, null when none
    // is; Hyperscan ids are the patterns' indices in the set.
    hs_database *Database() const { return database_.get(); }
    const Compiled &CompiledAt(std::size_t index) const { return compiled_[index]; }

private:
    PatternSet() = default;

    std::vector<MatchPattern> patterns_;
    std::vector<std::string> problems_;
    std::vector<Compiled> compiled_;
    std::shared_ptr<hs_database> database_;
};

} // namespace codec
