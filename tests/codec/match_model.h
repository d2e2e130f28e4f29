// A plain model of what StreamMatcher reports, for its tests and its fuzz
// target: the whole stream at once, every match looked for by direct
// comparison (literal, masked) or by a small regular-expression matcher of
// its own for a subset of the syntax (below), then the matches of each
// pattern taken without overlap, as the matcher documents.
//
// The subset: bytes (any byte but the metacharacters, "\xHH", "\n", "\r",
// "\t", an escaped punctuation), ".", "\d", "\D", "\w", "\W", "\s", "\S",
// classes "[...]" and "[^...]" with ranges and those escapes, "(...)",
// "(?:...)", "|", "*", "+", "?", "{m}", "{m,}", "{m,n}", and the assertions
// "^" (stream start or after LF), "$" (before LF), "\b", "\B".  "." is any
// byte.  An assertion that needs the byte after the last one known is false:
// received data has no end.
#pragma once

#include <algorithm>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "codec/match_pattern.h"

namespace matchmodel {

// Positions in the data, 0 to kMaxPositions - 1: the model's streams are short.
constexpr std::size_t kMaxPositions = 2048;
using Positions = std::bitset<kMaxPositions>;

class Regex {
public:
    // Nothing when the text is outside the subset.
    static std::optional<Regex> Parse(std::string_view text)
    {
        Parser parser{text};
        Node root;
        if (!parser.Alternation(root) || parser.at != text.size())
            return std::nullopt;
        Regex regex;
        regex.root_ = std::move(root);
        regex.Number(regex.root_);
        return regex;
    }

    int MinWidth() const { return Min(root_); }
    // Whether an assertion looks at the byte after a position ("$", "\\b", "\\B").
    bool LooksAhead() const { return LooksAhead(root_); }
    int MaxWidth() const { return Max(root_); } // -1: unbounded

    // For each start from `firstStart` on: where the matches starting there
    // end, within the first `known` bytes of `data`.
    std::vector<Positions> Ends(const std::string &data, std::size_t known, std::size_t firstStart) const
    {
        const View view(data, known, nodes_);
        std::vector<Positions> out;
        for (std::size_t start = firstStart; start < known; ++start) {
            Positions from;
            from.set(start);
            out.push_back(EndsOf(root_, view, from));
        }
        return out;
    }

private:
    struct Node {
        enum Kind { Bytes, Concat, Alternation, Repeat, LineStart, LineEnd, WordBoundary, NotWordBoundary };
        Kind kind = Concat;
        std::bitset<256> bytes;
        std::size_t id = 0; // Bytes: its place in the view's masks
        std::vector<Node> children;
        int min = 0;
        int max = 0; // -1: unbounded
    };

    struct Parser {
        std::string_view text;
        std::size_t at = 0;

        bool More() const { return at < text.size(); }
        char Peek() const { return text[at]; }

        bool Alternation(Node &out)
        {
            out.kind = Node::Alternation;
            do {
                Node branch;
                if (!Sequence(branch))
                    return false;
                out.children.push_back(std::move(branch));
            } while (More() && Peek() == '|' && ++at);
            return true;
        }

        bool Sequence(Node &out)
        {
            out.kind = Node::Concat;
            while (More() && Peek() != '|' && Peek() != ')') {
                Node atom;
                if (!Atom(atom))
                    return false;
                if (!Quantifier(atom))
                    return false;
                out.children.push_back(std::move(atom));
            }
            return true;
        }

        static int Hex(char c)
        {
            if (c >= '0' && c <= '9')
                return c - '0';
            if (c >= 'a' && c <= 'f')
                return c - 'a' + 10;
            if (c >= 'A' && c <= 'F')
                return c - 'A' + 10;
            return -1;
        }

        static std::bitset<256> Range(int from, int to)
        {
            std::bitset<256> set;
            for (int b = from; b <= to; ++b)
                set.set(static_cast<std::size_t>(b));
            return set;
        }

        static std::bitset<256> Word() { return Range('0', '9') | Range('A', 'Z') | Range('a', 'z') | Range('_', '_'); }
        static std::bitset<256> Space() { return Range('\t', '\r') | Range(' ', ' '); }

        // An escape after the backslash, as a set of bytes; false when outside the subset.
        bool Escape(std::bitset<256> &set, bool inClass)
        {
            if (!More())
                return false;
            const char c = text[at++];
            switch (c) {
            case 'x': {
                if (at + 2 > text.size() || Hex(text[at]) < 0 || Hex(text[at + 1]) < 0)
                    return false;
                set = Range(Hex(text[at]) * 16 + Hex(text[at + 1]), Hex(text[at]) * 16 + Hex(text[at + 1]));
                at += 2;
                return true;
            }
            case 'n':
                set = Range('\n', '\n');
                return true;
            case 'r':
                set = Range('\r', '\r');
                return true;
            case 't':
                set = Range('\t', '\t');
                return true;
            case 'd':
                set = Range('0', '9');
                return true;
            case 'D':
                set = ~Range('0', '9');
                return true;
            case 'w':
                set = Word();
                return true;
            case 'W':
                set = ~Word();
                return true;
            case 's':
                set = Space();
                return true;
            case 'S':
                set = ~Space();
                return true;
            default:
                break;
            }
            (void)inClass;
            const bool punctuation = (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
                                     (c >= 0x7B && c <= 0x7E);
            if (!punctuation)
                return false;
            set = Range(static_cast<unsigned char>(c), static_cast<unsigned char>(c));
            return true;
        }

        bool Class(Node &out)
        {
            out.kind = Node::Bytes;
            bool negated = false;
            if (More() && Peek() == '^')
                negated = true, ++at;
            bool first = true;
            while (More() && (Peek() != ']' || first)) {
                first = false;
                int low = -1;
                std::bitset<256> set;
                if (Peek() == '\\') {
                    ++at;
                    if (!Escape(set, true))
                        return false;
                    if (set.count() == 1)
                        low = static_cast<int>(set._Find_first());
                } else {
                    low = static_cast<unsigned char>(text[at++]);
                    set = Range(low, low);
                }
                if (low >= 0 && at + 1 < text.size() && Peek() == '-' && text[at + 1] != ']') {
                    ++at;
                    int high = -1;
                    if (Peek() == '\\') {
                        ++at;
                        std::bitset<256> upper;
                        if (!Escape(upper, true) || upper.count() != 1)
                            return false;
                        high = static_cast<int>(upper._Find_first());
                    } else {
                        high = static_cast<unsigned char>(text[at++]);
                    }
                    if (high < low)
                        return false;
                    set = Range(low, high);
                }
                out.bytes |= set;
            }
            if (!More())
                return false;
            ++at; // ']'
            if (negated)
                out.bytes = ~out.bytes;
            return true;
        }

        bool Atom(Node &out)
        {
            const char c = text[at++];
            switch (c) {
            case '.':
                out.kind = Node::Bytes;
                out.bytes.set();
                return true;
            case '^':
                out.kind = Node::LineStart;
                return true;
            case '$':
                out.kind = Node::LineEnd;
                return true;
            case '[':
                return Class(out);
            case '(': {
                if (at + 1 < text.size() && text[at] == '?') {
                    if (text[at + 1] != ':')
                        return false;
                    at += 2;
                }
                if (!Alternation(out) || !More() || Peek() != ')')
                    return false;
                ++at;
                return true;
            }
            case '\\':
                if (More() && (Peek() == 'b' || Peek() == 'B')) {
                    out.kind = text[at++] == 'b' ? Node::WordBoundary : Node::NotWordBoundary;
                    return true;
                }
                out.kind = Node::Bytes;
                return Escape(out.bytes, false);
            case ')':
            case '|':
            case '*':
            case '+':
            case '?':
            case '{':
            case '}':
            case ']':
                return false;
            default:
                out.kind = Node::Bytes;
                out.bytes.set(static_cast<unsigned char>(c));
                return true;
            }
        }

        bool Number(int &value)
        {
            const std::size_t begin = at;
            value = 0;
            while (More() && Peek() >= '0' && Peek() <= '9' && at - begin < 4)
                value = value * 10 + (text[at++] - '0');
            return at > begin;
        }

        bool Quantifier(Node &atom)
        {
            if (!More())
                return true;
            int min = 0;
            int max = 0;
            switch (Peek()) {
            case '*':
                min = 0, max = -1, ++at;
                break;
            case '+':
                min = 1, max = -1, ++at;
                break;
            case '?':
                min = 0, max = 1, ++at;
                break;
            case '{':
                ++at;
                if (!Number(min))
                    return false;
                max = min;
                if (More() && Peek() == ',') {
                    ++at;
                    max = -1;
                    if (More() && Peek() != '}' && (!Number(max) || max < min))
                        return false;
                }
                if (!More() || Peek() != '}')
                    return false;
                ++at;
                break;
            default:
                return true;
            }
            if (More() && (Peek() == '*' || Peek() == '+' || Peek() == '?' || Peek() == '{'))
                return false; // lazy and possessive forms are outside the subset
            Node repeat;
            repeat.kind = Node::Repeat;
            repeat.min = min;
            repeat.max = max;
            repeat.children.push_back(std::move(atom));
            atom = std::move(repeat);
            return true;
        }
    };

    static bool IsWord(char c)
    {
        const unsigned char b = static_cast<unsigned char>(c);
        return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_';
    }

    static int Min(const Node &node)
    {
        switch (node.kind) {
        case Node::Bytes:
            return 1;
        case Node::Concat: {
            int sum = 0;
            for (const Node &child : node.children)
                sum += Min(child);
            return sum;
        }
        case Node::Alternation: {
            int least = -1;
            for (const Node &child : node.children)
                least = least < 0 ? Min(child) : std::min(least, Min(child));
            return std::max(least, 0);
        }
        case Node::Repeat:
            return node.min * Min(node.children[0]);
        default:
            return 0;
        }
    }

    static int Max(const Node &node)
    {
        switch (node.kind) {
        case Node::Bytes:
            return 1;
        case Node::Concat: {
            int sum = 0;
            for (const Node &child : node.children) {
                if (Max(child) < 0)
                    return -1;
                sum += Max(child);
            }
            return sum;
        }
        case Node::Alternation: {
            int most = 0;
            for (const Node &child : node.children) {
                if (Max(child) < 0)
                    return -1;
                most = std::max(most, Max(child));
            }
            return most;
        }
        case Node::Repeat: {
            const int child = Max(node.children[0]);
            if (child == 0)
                return 0;
            if (child < 0 || node.max < 0)
                return -1;
            return node.max * child;
        }
        default:
            return 0;
        }
    }

    static bool LooksAhead(const Node &node)
    {
        if (node.kind == Node::LineEnd || node.kind == Node::WordBoundary || node.kind == Node::NotWordBoundary)
            return true;
        for (const Node &child : node.children) {
            if (LooksAhead(child))
                return true;
        }
        return false;
    }

    void Number(Node &node)
    {
        if (node.kind == Node::Bytes) {
            node.id = nodes_.size();
            nodes_.push_back(node.bytes);
        }
        for (Node &child : node.children)
            Number(child);
    }

    // Per position of the data: where each byte class holds, and each assertion.
    struct View {
        std::vector<Positions> classes;
        Positions lineStart, lineEnd, wordBoundary, notWordBoundary;

        View(const std::string &data, std::size_t known, const std::vector<std::bitset<256>> &nodes)
        {
            for (const std::bitset<256> &bytes : nodes) {
                Positions at;
                for (std::size_t p = 0; p < known; ++p)
                    at[p] = bytes[static_cast<unsigned char>(data[p])];
                classes.push_back(at);
            }
            for (std::size_t p = 0; p <= known; ++p) {
                lineStart[p] = p == 0 || data[p - 1] == '\n';
                if (p == known)
                    continue; // what the next byte would decide is false
                lineEnd[p] = data[p] == '\n';
                const bool differ = (p > 0 && IsWord(data[p - 1])) != IsWord(data[p]);
                wordBoundary[p] = differ;
                notWordBoundary[p] = !differ;
            }
        }
    };

    static Positions EndsOf(const Node &node, const View &view, const Positions &from)
    {
        switch (node.kind) {
        case Node::Bytes:
            return (from & view.classes[node.id]) << 1;
        case Node::Concat: {
            Positions at = from;
            for (const Node &child : node.children)
                at = EndsOf(child, view, at);
            return at;
        }
        case Node::Alternation: {
            Positions out;
            for (const Node &child : node.children)
                out |= EndsOf(child, view, from);
            return out;
        }
        case Node::Repeat: {
            const Node &child = node.children[0];
            Positions at = from;
            for (int k = 0; k < node.min; ++k)
                at = EndsOf(child, view, at);
            Positions out = at;
            if (node.max >= 0) {
                for (int k = node.min; k < node.max; ++k) {
                    at = EndsOf(child, view, at);
                    out |= at;
                }
                return out;
            }
            // Unbounded: every position one more repetition reaches, until none
            // is new; over one byte class, a run along the data.
            if (child.kind == Node::Bytes) {
                // Steps of 1, 2, 4 ... bytes, each over bytes all in the class.
                Positions steps = view.classes[child.id];
                for (std::size_t length = 1; length < kMaxPositions && steps.any(); length *= 2) {
                    out |= (out & steps) << length;
                    steps &= steps >> length;
                }
                return out;
            }
            for (Positions frontier = at; frontier.any();) {
                const Positions next = EndsOf(child, view, frontier);
                frontier = next & ~out;
                out |= next;
            }
            return out;
        }
        case Node::LineStart:
            return from & view.lineStart;
        case Node::LineEnd:
            return from & view.lineEnd;
        case Node::WordBoundary:
            return from & view.wordBoundary;
        case Node::NotWordBoundary:
            return from & view.notWordBoundary;
        }
        return {};
    }

    Node root_;
    std::vector<std::bitset<256>> nodes_; // the byte classes, by id
};

// One pattern as the model sees it.
class Pattern {
public:
    // Nothing for a regex outside the subset.
    static std::optional<Pattern> From(const codec::MatchPattern &pattern)
    {
        Pattern model;
        model.kind_ = pattern.kind;
        switch (pattern.kind) {
        case codec::PatternKind::Literal:
            for (const char b : pattern.bytes)
                model.masked_.push_back(static_cast<unsigned char>(b));
            break;
        case codec::PatternKind::Masked:
            model.masked_ = pattern.masked;
            break;
        case codec::PatternKind::Regex: {
            std::optional<Regex> regex = Regex::Parse(pattern.bytes);
            if (!regex)
                return std::nullopt;
            model.regex_ = std::move(regex);
            break;
        }
        }
        return model;
    }

    int MinWidth() const { return regex_ ? regex_->MinWidth() : static_cast<int>(masked_.size()); }
    bool LooksAhead() const { return regex_ && regex_->LooksAhead(); }
    int MaxWidth() const { return regex_ ? regex_->MaxWidth() : static_cast<int>(masked_.size()); }

    // For each start from `firstStart` on: where the matches starting there
    // end, within the first `known` bytes of `data`.
    std::vector<Positions> Ends(const std::string &data, std::size_t known, std::size_t firstStart) const
    {
        if (regex_)
            return regex_->Ends(data, known, firstStart);
        std::vector<Positions> out;
        const std::size_t width = masked_.size();
        for (std::size_t start = firstStart; start < known; ++start) {
            Positions ends;
            bool same = width > 0 && start + width <= known;
            for (std::size_t k = 0; k < width && same; ++k)
                same = masked_[k] == codec::kAnyByte || masked_[k] == static_cast<unsigned char>(data[start + k]);
            if (same)
                ends.set(start + width);
            out.push_back(ends);
        }
        return out;
    }

private:
    codec::PatternKind kind_ = codec::PatternKind::Literal;
    codec::MaskedBytes masked_;
    std::optional<Regex> regex_;
};

struct Occurrence {
    std::size_t end = 0;              // in the data
    std::size_t reportedAt = 0;       // the byte whose arrival reports it: end - 1, or end when the byte after decides
    std::optional<std::size_t> start; // for fixed-width patterns
};

// The pattern's occurrences in data (one stream since its start), without
// overlap: after one ending at E, the next is the first to end among those
// starting at or after E.  A pattern whose matches all have one length
// (`fixedWidth`: the engine's reading of a regex, which may see more than the
// syntax) has its start where a match of that length is.
inline std::vector<Occurrence> Occurrences(const Pattern &pattern, const std::string &data,
                                           std::optional<std::size_t> fixedWidth)
{
    const std::size_t known = data.size();
    if (known >= kMaxPositions)
        throw std::length_error("the model takes shorter streams");
    const std::vector<Positions> ends = pattern.Ends(data, known, 0); // ends[start][end]
    std::vector<Occurrence> out;
    std::size_t lastEnd = 0;
    for (std::size_t end = 1; end <= known; ++end) {
        bool found = false;
        for (std::size_t start = lastEnd; start < end && !found; ++start)
            found = ends[start][end];
        if (!found)
            continue;
        Occurrence occurrence;
        occurrence.end = end;
        // Known from the bytes before the end alone, or only once the next is there.
        bool early = !pattern.LooksAhead();
        if (!early) {
            for (const Positions &fromStart : pattern.Ends(data, end, lastEnd))
                early = early || fromStart[end];
        }
        occurrence.reportedAt = early ? end - 1 : end;
        if (fixedWidth && *fixedWidth > 0 && *fixedWidth <= end && ends[end - *fixedWidth][end])
            occurrence.start = end - *fixedWidth;
        out.push_back(occurrence);
        lastEnd = end;
    }
    return out;
}

} // namespace matchmodel
