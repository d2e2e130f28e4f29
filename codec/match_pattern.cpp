#include "codec/match_pattern.h"

#include <utility>

namespace codec {

MatchPattern LiteralPattern(int id, std::string bytes)
{
    MatchPattern p;
    p.id = id;
    p.kind = PatternKind::Literal;
    p.bytes = std::move(bytes);
    return p;
}

MatchPattern MaskedPattern(int id, MaskedBytes masked)
{
    MatchPattern p;
    p.id = id;
    p.kind = PatternKind::Masked;
    p.masked = std::move(masked);
    return p;
}

MatchPattern RegexPattern(int id, std::string expression)
{
    MatchPattern p;
    p.id = id;
    p.kind = PatternKind::Regex;
    p.bytes = std::move(expression);
    return p;
}

} // namespace codec
