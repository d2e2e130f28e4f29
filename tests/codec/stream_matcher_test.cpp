#include "codec/stream_matcher.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codec/masked_hex.h"
#include "tests/codec/match_run.h"

namespace {

using namespace codec;
using matchmodel::CompiledSets;
using matchmodel::Delivered;
using matchmodel::Script;
using matchmodel::Step;
using namespace std::string_literals;

MatchPattern Masked(int id, const char *hex) { return MaskedPattern(id, ParseMaskedHex(hex).bytes); }

std::vector<std::size_t> All(const std::vector<MatchPattern> &patterns)
{
    std::vector<std::size_t> all;
    for (std::size_t i = 0; i < patterns.size(); ++i)
        all.push_back(i);
    return all;
}

Step FeedStep(std::string bytes)
{
    Step step;
    step.bytes = std::move(bytes);
    return step;
}

Step Change(std::vector<std::size_t> active)
{
    Step step;
    step.kind = Step::SetPatterns;
    step.active = std::move(active);
    return step;
}

Step ResetStep()
{
    Step step;
    step.kind = Step::Reset;
    return step;
}

// The ways one input is cut into chunks: whole; at every point into two (an
// empty chunk between them); byte by byte; and random cuts, some empty.
std::vector<std::vector<std::string>> Chunkings(const std::string &input, unsigned seed, int randomCount = 100)
{
    std::vector<std::vector<std::string>> out{{input}};
    for (std::size_t at = 0; at <= input.size(); ++at)
        out.push_back({input.substr(0, at), "", input.substr(at)});
    std::vector<std::string> bytes;
    for (const char c : input)
        bytes.emplace_back(1, c);
    out.push_back(bytes);
    std::mt19937 random(seed);
    for (int n = 0; n < randomCount; ++n) {
        std::vector<std::string> chunks;
        for (std::size_t at = 0; at < input.size();) {
            const std::size_t size = std::uniform_int_distribution<std::size_t>(0, 9)(random);
            chunks.push_back(input.substr(at, size));
            at += size;
        }
        out.push_back(chunks);
    }
    return out;
}

// Runs the script through the matcher and through the model; they must agree.
void ExpectAsModel(const Script &script, CompiledSets &sets, std::size_t keptBytes = StreamMatcher::kDefaultKeptBytes)
{
    const std::optional<std::vector<Delivered>> expected = matchmodel::ExpectedMatches(script, sets);
    ASSERT_TRUE(expected) << "a regex outside the model's subset";
    const std::vector<Delivered> got = matchmodel::RunMatcher(script, sets, keptBytes);
    ASSERT_EQ(got, *expected);
}

Script FeedsOf(const std::vector<MatchPattern> &patterns, const std::vector<std::string> &chunks)
{
    Script script;
    script.patterns = patterns;
    script.active = All(patterns);
    for (const std::string &chunk : chunks)
        script.steps.push_back(FeedStep(chunk));
    return script;
}

std::vector<Match> MatchesOf(const std::vector<Delivered> &delivered)
{
    std::vector<Match> matches;
    for (const Delivered &d : delivered)
        matches.push_back(d.match);
    return matches;
}

std::string Shown(const std::vector<std::string> &chunks)
{
    std::string shown;
    for (const std::string &chunk : chunks)
        shown += "[" + chunk + "]";
    return shown;
}

// What each kind of pattern reports, written out by hand: the model is held
// to the same, and the matcher to both, however the input is cut.

struct Reported {
    int id;
    std::uint64_t end;
    std::optional<std::uint64_t> start;
};

struct ExampleCase {
    const char *name;
    std::vector<MatchPattern> patterns;
    std::string input;
    std::vector<Reported> reported; // in order
};

void PrintTo(const ExampleCase &c, std::ostream *os) { *os << c.name; }

class StreamMatcherExample : public ::testing::TestWithParam<ExampleCase> {};

TEST_P(StreamMatcherExample, ReportsTheseMatchesHoweverTheInputIsCut)
{
    const ExampleCase &c = GetParam();
    CompiledSets sets(c.patterns);
    std::vector<Delivered> whole = *matchmodel::ExpectedMatches(FeedsOf(c.patterns, {c.input}), sets);
    ASSERT_EQ(whole.size(), c.reported.size()) << "the model disagrees with the example";
    for (std::size_t k = 0; k < whole.size(); ++k) {
        EXPECT_EQ(whole[k].match.id, c.reported[k].id) << k;
        EXPECT_EQ(whole[k].match.end, c.reported[k].end) << k;
        EXPECT_EQ(whole[k].match.start, c.reported[k].start) << k;
    }
    for (const std::vector<std::string> &chunks : Chunkings(c.input, 1)) {
        SCOPED_TRACE(Shown(chunks));
        ExpectAsModel(FeedsOf(c.patterns, chunks), sets);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, StreamMatcherExample,
    ::testing::Values(
        ExampleCase{"LiteralOccurrencesDoNotOverlap", {LiteralPattern(1, "AA")}, "AAAAA", {{1, 2, 0}, {1, 4, 2}}},
        ExampleCase{"MaskedOccurrencesDoNotOverlap",
                    {Masked(1, "01 ?? 01")},
                    "\x01\x02\x01\x02\x01\x01\x01"s,
                    {{1, 3, 0}, {1, 7, 4}}},
        ExampleCase{"VariableRegexReportedOnceWhenFirstComplete",
                    {RegexPattern(1, "ERR:\\d+")},
                    "ERR:123 ERR:4",
                    {{1, 5, std::nullopt}, {1, 13, std::nullopt}}},
        ExampleCase{"EveryDigitIsAnOccurrenceOfDigitPlus",
                    {RegexPattern(1, "\\d+")},
                    "12a3",
                    {{1, 1, std::nullopt}, {1, 2, std::nullopt}, {1, 4, std::nullopt}}},
        ExampleCase{"FixedWidthRegexHasItsStart", {RegexPattern(1, "ERR:\\d{2}")}, "ERR:123", {{1, 6, 0}}},
        ExampleCase{"LeadingWildcardRunStartsAfterThePreviousMatch",
                    {RegexPattern(1, ".*X")},
                    "aXbX",
                    {{1, 2, std::nullopt}, {1, 4, std::nullopt}}},
        ExampleCase{"BackToBackFramesOfVariableLength",
                    {RegexPattern(1, "\\x01\\x03.{2,250}\\r\\n")},
                    "\x01\x03\x05\x06\r\n\x01\x03\x07\x08\x09\r\n"s,
                    {{1, 6, std::nullopt}, {1, 13, std::nullopt}}},
        ExampleCase{"LineEndIsDecidedByTheNextByteAndNeverByTheEnd", {RegexPattern(1, "OK$")}, "OK\nOK", {{1, 2, 0}}},
        ExampleCase{"DecidedByTheNextByteAfterAnOverlappingMatch",
                    {RegexPattern(1, "Z[a-z]*ab|ab\\b")},
                    "Zabab ",
                    {{1, 3, std::nullopt}, {1, 5, std::nullopt}}},
        ExampleCase{"BoundedRegexNeverReportsAMatchInsideThePreviousOne",
                    {RegexPattern(1, "a.{0,3}a")},
                    "aXaYYYa",
                    {{1, 3, std::nullopt}}},
        ExampleCase{"LongMatchOverThePreviousOneIsNotReportedFarFromIt",
                    {RegexPattern(1, "A[^B]*B|C")},
                    "A C" + std::string(200, '-') + "BC",
                    {{1, 3, std::nullopt}, {1, 205, std::nullopt}}},
        ExampleCase{"LineFeedLastFarFromThePreviousMatch",
                    {RegexPattern(1, "^A+|^Z[^Z]*\\n")},
                    "A\nZ" + std::string(200, '-') + "\n",
                    {{1, 1, std::nullopt}, {1, 204, std::nullopt}}},
        ExampleCase{"LineStartAnchorsEachLineOnce",
                    {RegexPattern(1, "^A+")},
                    "AAA\nAA\nBA",
                    {{1, 1, std::nullopt}, {1, 5, std::nullopt}}},
        ExampleCase{"WordBoundaryAfterThePreviousMatch", {RegexPattern(1, "\\bab")}, "abab ab", {{1, 2, 0}, {1, 7, 5}}},
        ExampleCase{"DotMatchesLineFeed", {RegexPattern(1, "a.b")}, "a\nb", {{1, 3, 0}}},
        ExampleCase{"BytesOfAnyValue",
                    {LiteralPattern(1, "\x00\xff"s), RegexPattern(2, "\\x00[\\x80-\\xff]")},
                    "\x00\xff\x00\x80"s,
                    {{1, 2, 0}, {2, 2, 0}, {2, 4, 2}}},
        ExampleCase{"PatternsEndingTogetherComeInTheSetsOrder",
                    {LiteralPattern(5, "BC"), LiteralPattern(3, "ABC"), LiteralPattern(4, "C")},
                    "ABC",
                    {{5, 3, 1}, {3, 3, 0}, {4, 3, 2}}},
        ExampleCase{"MatchesAtTheVeryStartAndEnd",
                    {LiteralPattern(1, "<"), LiteralPattern(2, ">")},
                    "<abc>",
                    {{1, 1, 0}, {2, 5, 4}}}),
    [](const auto &info) { return std::string(info.param.name); });

// Sets of patterns that overlap each other and themselves, over inputs that
// hold them at the start, at the end and straddling every cut.

struct SetCase {
    const char *name;
    std::vector<MatchPattern> patterns;
    std::vector<std::string> inputs;
};

void PrintTo(const SetCase &c, std::ostream *os) { *os << c.name; }

class StreamMatcherAgainstModel : public ::testing::TestWithParam<SetCase> {};

TEST_P(StreamMatcherAgainstModel, EveryCutGivesWhatTheModelGives)
{
    const SetCase &c = GetParam();
    CompiledSets sets(c.patterns);
    unsigned seed = 7;
    for (const std::string &input : c.inputs) {
        for (const std::vector<std::string> &chunks : Chunkings(input, seed++)) {
            SCOPED_TRACE(Shown(chunks));
            ExpectAsModel(FeedsOf(c.patterns, chunks), sets);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sets, StreamMatcherAgainstModel,
    ::testing::Values(
        SetCase{"OverlappingLiteralsAndMasks",
                {LiteralPattern(1, "AA"), LiteralPattern(2, "AAA"), LiteralPattern(3, "A"), LiteralPattern(4, "BA"),
                 Masked(5, "41 ?? 41"), Masked(6, "?? 42")},
                {"AAAABAAAAABAB", "BAAB", "A"}},
        SetCase{"DeviceReplies",
                {LiteralPattern(1, "OK\r\n"), Masked(2, "01 03 ?? ?? 0D 0A"), RegexPattern(3, "ERR(OR)?:\\d+"),
                 RegexPattern(4, "\\x01\\x03.{2,8}\\r\\n"), RegexPattern(5, "^\\w+=\\d+$"),
                 RegexPattern(6, "\\bid=[0-9a-f]{2,4}\\b")},
                {"OK\r\nERR:12\r\nERROR:7 t=42\nid=ab1 id=cdef0\n\x01\x03\x00\x01\r\n\x01\x03\x00\r\n\r\nOK\r\n"s,
                 "x=1\ny=22\nERRERR:3OK\r"s}},
        SetCase{"VariableLengthRegexes",
                {RegexPattern(1, "a+b?"), RegexPattern(2, "(ab|b)+c"), RegexPattern(3, "[^\\n]*;"),
                 RegexPattern(4, "a.{0,3}a"), RegexPattern(5, "b\\B\\w*"), RegexPattern(6, "c|a[bc]+$")},
                {"aabaacabbc;ab;;\nabca\naaaaab", "bbbcac\nab\nac"}},
        SetCase{"AnchoredAtLineStarts",
                {RegexPattern(1, "^a+"), RegexPattern(2, "^(a|b)\\w*;"), RegexPattern(3, "^\\n")},
                {"aaa\naab;b;\n\nba;\naa", "\n\naa"}}),
    [](const auto &info) { return std::string(info.param.name); });

// Far apart, a match after an earlier one of the same pattern is looked for
// first just before its end, then from the earlier one's end on: matches
// short and long, after long quiet stretches, across every cut.
TEST(StreamMatcherAgainstModel, MatchesFarApartShortAndLong)
{
    const std::vector<MatchPattern> patterns{RegexPattern(1, "ERR:\\d+"),      RegexPattern(2, "<[a-z ]*>"),
                                             RegexPattern(3, "^#+"),           RegexPattern(4, "^[a-z]+;"),
                                             RegexPattern(5, "\\bid=\\w+\\b"), RegexPattern(6, "x[^x]*y$"),
                                             RegexPattern(7, "[^<]{300}<")};
    const std::string quiet(200, '-');
    const std::string longTag = "<" + std::string(180, 'q') + ">";
    const std::string longLine(150, 'k');
    const std::string input = "ERR:1 <ab> ##\n" + quiet + "ERR:22 " + longTag + quiet + "<c>\n#" + quiet +
                              "\n##x\nabc;" + longLine + ";\n" + longLine + ";" + quiet + "id=7 x" + quiet +
                              "y\n id=" + longLine + " ERR:3";
    CompiledSets sets(patterns);
    for (const std::vector<std::string> &chunks : Chunkings(input, 5, 20)) {
        SCOPED_TRACE(Shown(chunks).substr(0, 60));
        ExpectAsModel(FeedsOf(patterns, chunks), sets);
    }
}

TEST(StreamMatcherKeptBytes, FixedWidthPatternsNeedNoKeptBytes)
{
    const std::vector<MatchPattern> patterns{LiteralPattern(1, "ABAB"), Masked(2, "42 ?? 42"),
                                             RegexPattern(3, "A[AB]{2}\\b")};
    CompiledSets sets(patterns);
    for (const std::vector<std::string> &chunks : Chunkings("ABABABAB BAB ABA", 3)) {
        SCOPED_TRACE(Shown(chunks));
        ExpectAsModel(FeedsOf(patterns, chunks), sets, 0);
    }
}

TEST(StreamMatcherKeptBytes, VariableMatchLongerThanTheKeptBytesAfterAnEarlierOneIsMissed)
{
    // The documented limit: after "<x>", the look at the next match starts
    // no further back than the kept bytes, so a longer match is not seen.
    StreamMatcher matcher(PatternSet::Compile({RegexPattern(1, "<[a-z]*>")}), 4);
    std::vector<Match> matches;
    matcher.Feed("<x><", matches);
    matcher.Feed("abcdefgh", matches);
    matcher.Feed(">", matches);
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].end, 3u);
}

TEST(StreamMatcherLineStart, AlternativeWithoutIsMissedInTheRestOfTheLineOfAMatch)
{
    // The documented limit: a regex with "^" is looked at again from line
    // starts only, so "Z...\n", which starts right after "A" in its line, is
    // not seen; the next line's is.
    StreamMatcher matcher(PatternSet::Compile({RegexPattern(1, "^A+|Z[^Z]*\\n")}));
    std::vector<Match> matches;
    matcher.Feed("AZ" + std::string(200, '-') + "\nZ-\n", matches);
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(matches[0].end, 1u);
    EXPECT_EQ(matches[1].end, 206u);
}

TEST(StreamMatcherReset, NoMatchSpansAResetAndOffsetsGoOn)
{
    const std::vector<MatchPattern> patterns{LiteralPattern(1, "ABC"), RegexPattern(2, "^B+"), RegexPattern(3, "C\\b"),
                                             RegexPattern(4, "A[^A]*C")};
    const std::string input = "ABCBBC ABBC\nBC";
    CompiledSets sets(patterns);
    for (std::size_t at = 0; at <= input.size(); ++at) {
        for (std::size_t second = at; second <= input.size(); second += 3) {
            Script script = FeedsOf(patterns, {input.substr(0, at)});
            script.steps.push_back(ResetStep());
            script.steps.push_back(FeedStep(input.substr(at, second - at)));
            script.steps.push_back(ResetStep());
            script.steps.push_back(FeedStep(input.substr(second)));
            SCOPED_TRACE(std::to_string(at) + "," + std::to_string(second));
            ExpectAsModel(script, sets);
        }
    }
}

TEST(StreamMatcherReset, OffsetCountsEveryByteFed)
{
    StreamMatcher matcher(PatternSet::Compile({LiteralPattern(1, "B")}));
    std::vector<Match> matches;
    matcher.Feed("AAB", matches);
    matcher.Reset();
    matcher.Feed("", matches);
    matcher.SetPatterns(PatternSet::Compile({LiteralPattern(2, "AB")}));
    matcher.Feed("AB", matches);
    EXPECT_EQ(matcher.Offset(), 5u);
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(matches[0].end, 3u);
    EXPECT_EQ(matches[1].end, 5u);
    EXPECT_EQ(matches[1].start, 3u);
}

// A set changed in the middle of the stream: patterns in both sets go on as
// if nothing happened, new ones as if they had been there, reporting only
// what completes after the change; removed ones stop.

TEST(StreamMatcherSetChange, AtEveryPointKeptPatternsGoOnAndNewOnesReportOnlyLaterMatches)
{
    const std::vector<MatchPattern> patterns{
        LiteralPattern(1, "ABAB"),      RegexPattern(2, "B[AB]*C"), Masked(3, "41 ?? 43"),
        RegexPattern(4, "^A+"),         RegexPattern(5, "C\\b"),    LiteralPattern(6, "ABAB"),
        RegexPattern(2, "B[AB]{1,2}C"), RegexPattern(7, "\\bA+B?"),
    };
    const std::string input = "ABABABAC ABC\nAABBC\nAAC AB";
    CompiledSets sets(patterns);
    // Before: 0..4; after: 0 and 2 kept (one moved), 6 is 0's copy, 7 new, 2's id with new text.
    const std::vector<std::size_t> before{0, 1, 2, 3, 4};
    const std::vector<std::size_t> after{2, 6, 0, 7, 3, 5};
    for (std::size_t at = 0; at <= input.size(); ++at) {
        Script script;
        script.patterns = patterns;
        script.active = before;
        script.steps = {FeedStep(input.substr(0, at)), Change(after), FeedStep(input.substr(at))};
        SCOPED_TRACE(at);
        ExpectAsModel(script, sets);
    }
}

TEST(StreamMatcherSetChange, SameSetAgainChangesNothing)
{
    const std::vector<MatchPattern> patterns{LiteralPattern(1, "AA"), RegexPattern(2, "A[^A]+A"),
                                             RegexPattern(3, "B$")};
    const std::string input = "AAAxyAAB\nAxA";
    CompiledSets sets(patterns);
    for (std::size_t at = 0; at <= input.size(); ++at) {
        Script script = FeedsOf(patterns, {input.substr(0, at)});
        script.steps.push_back(Change(All(patterns)));
        script.steps.push_back(FeedStep(input.substr(at)));
        SCOPED_TRACE(at);
        ExpectAsModel(script, sets);
        EXPECT_EQ(MatchesOf(matchmodel::RunMatcher(script, sets)),
                  MatchesOf(matchmodel::RunMatcher(FeedsOf(patterns, {input}), sets)));
    }
}

TEST(StreamMatcherSetChange, StraddlingOccurrenceOfAKeptLiteralIsReportedOnce)
{
    StreamMatcher matcher(PatternSet::Compile({LiteralPattern(1, "PONG")}));
    std::vector<Match> matches;
    matcher.Feed("xxPO", matches);
    matcher.SetPatterns(PatternSet::Compile({LiteralPattern(2, "PING"), LiteralPattern(1, "PONG")}));
    matcher.Feed("NG", matches);
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].id, 1);
    EXPECT_EQ(matches[0].index, 1u);
    EXPECT_EQ(matches[0].end, 6u);
    EXPECT_EQ(matches[0].start, 2u);
}

// Patterns the engine cannot run are marked with the reason and never run;
// the rest of the set runs.

struct ProblemCase {
    const char *name;
    MatchPattern pattern;
    std::vector<std::string> reasonHas;
};

void PrintTo(const ProblemCase &c, std::ostream *os) { *os << c.name; }

class PatternProblemTest : public ::testing::TestWithParam<ProblemCase> {};

TEST_P(PatternProblemTest, IsMarkedWithItsReasonAndTheRestOfTheSetRuns)
{
    const ProblemCase &c = GetParam();
    const std::string alone = PatternProblem(c.pattern);
    for (const std::string &part : c.reasonHas)
        EXPECT_NE(alone.find(part), std::string::npos) << alone;

    const std::shared_ptr<const PatternSet> set =
        PatternSet::Compile({LiteralPattern(10, "ab"), c.pattern, RegexPattern(11, "b+c")});
    EXPECT_TRUE(set->Usable(0));
    EXPECT_FALSE(set->Usable(1));
    EXPECT_TRUE(set->Usable(2));
    EXPECT_EQ(set->UsableCount(), 2u);
    EXPECT_EQ(set->Problem(1), alone);
    StreamMatcher matcher(set);
    std::vector<Match> matches;
    matcher.Feed("aabbc\0aa"s, matches);
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(matches[0].id, 10);
    EXPECT_EQ(matches[1].id, 11);
    EXPECT_EQ(matches[1].index, 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PatternProblemTest,
    ::testing::Values(
        ProblemCase{"UnclosedGroup", RegexPattern(1, "(a|b"), {"正则表达式有误", "Missing close parenthesis"}},
        ProblemCase{"BackReference", RegexPattern(1, "(a)\\1"), {"正则表达式有误", "Back-references"}},
        ProblemCase{"Lookahead", RegexPattern(1, "a(?=b)"), {"Zero-width assertions"}},
        ProblemCase{"MatchesNothingAtAll", RegexPattern(1, "a*"), {"空内容"}},
        ProblemCase{"OnlyAtTheEndOfData", RegexPattern(1, "abc\\z"), {"结尾"}},
        ProblemCase{"TooLargeToStream", RegexPattern(1, "a.{0,60000}b"), {"Hyperscan"}},
        ProblemCase{"LiteralTooLong", LiteralPattern(1, std::string(20000, 'x')), {"无法编译", "exceeds limit"}},
        ProblemCase{"EmptyRegex", RegexPattern(1, ""), {"为空"}},
        ProblemCase{"NulInRegex", RegexPattern(1, "a\0"s), {"\\x00"}},
        ProblemCase{"EmptyLiteral", LiteralPattern(1, ""), {"为空"}},
        ProblemCase{"EmptyMask", MaskedPattern(1, {}), {"为空"}},
        ProblemCase{"ByteOutOfRange", MaskedPattern(1, {0x41, 256}), {"无效"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PatternProblemTest, GoodPatternsHaveNone)
{
    EXPECT_EQ(PatternProblem(LiteralPattern(1, "\0"s)), "");
    EXPECT_EQ(PatternProblem(Masked(1, "?? ??")), "");
    EXPECT_EQ(PatternProblem(RegexPattern(1, "(?i)err(or)?:\\s*\\d+")), "");
    EXPECT_EQ(PatternProblem(RegexPattern(1, "\\x01\\x03.{2,250}\\r\\n")), "");
}

TEST(StreamMatcherFeed, AppendsToTheCallersMatches)
{
    StreamMatcher matcher(PatternSet::Compile({LiteralPattern(1, "x")}));
    std::vector<Match> matches(1);
    matcher.Feed("x", matches);
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(matches[1].end, 1u);
}

TEST(StreamMatcherFeed, EmptySetOnlyCountsBytes)
{
    StreamMatcher matcher;
    std::vector<Match> matches;
    matcher.Feed("abc", matches);
    EXPECT_TRUE(matches.empty());
    EXPECT_EQ(matcher.Offset(), 3u);
    matcher.SetPatterns(PatternSet::Compile({RegexPattern(1, "(")}));
    matcher.Feed("(", matches);
    EXPECT_TRUE(matches.empty());
}

} // namespace

namespace {

// The short look runs in block mode, where the window's end is the end of
// the data: "\Z" (before a last LF) must not hold there.
TEST(StreamMatcherEndOfData, NeverHoldsInAShortLook)
{
    const std::shared_ptr<const PatternSet> set = PatternSet::Compile({RegexPattern(1, "Y[^\\n]*b|ab\\Z")});
    ASSERT_TRUE(set->Usable(0)) << set->Problem(0);
    const std::string input = "Yab" + std::string(200, '-') + "ab\n";
    for (const std::vector<std::string> &chunks : Chunkings(input, 9, 20)) {
        SCOPED_TRACE(Shown(chunks).substr(0, 40));
        StreamMatcher matcher(set);
        std::vector<Match> matches;
        for (const std::string &chunk : chunks)
            matcher.Feed(chunk, matches);
        ASSERT_EQ(matches.size(), 1u);
        EXPECT_EQ(matches[0].end, 3u);
    }
}

} // namespace
