// What a rule or a command step looks for in the received bytes: literal
// bytes, bytes with wildcards ("01 03 ?? ??"), or a regular expression.
#pragma once

#include <string>
#include <vector>

namespace codec {

// A masked pattern's element that matches any byte; every other element is
// the byte's value, 0..255.
constexpr int kAnyByte = -1;
using MaskedBytes = std::vector<int>;

enum class PatternKind { Literal, Masked, Regex };

struct MatchPattern {
    int id = 0; // the caller's; reported with each match
    PatternKind kind = PatternKind::Literal;
    std::string bytes;  // Literal: the bytes (escapes already decoded); Regex: the expression
    MaskedBytes masked; // Masked: the elements

    bool operator==(const MatchPattern &other) const
    {
        return id == other.id && kind == other.kind && bytes == other.bytes && masked == other.masked;
    }
};

MatchPattern LiteralPattern(int id, std::string bytes);
MatchPattern MaskedPattern(int id, MaskedBytes masked);
MatchPattern RegexPattern(int id, std::string expression);

} // namespace codec
