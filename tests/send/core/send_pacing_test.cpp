// Where a paced send is cut and how long it pauses after each piece.
#include "send/core/send_pacing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Cut {
    std::string piece;
    int delayMs;
    bool operator==(const Cut &o) const { return piece == o.piece && delayMs == o.delayMs; }
};

std::ostream &operator<<(std::ostream &os, const Cut &c)
{
    std::string shown;
    for (char ch : c.piece)
        shown += ch == '\r' ? std::string("\\r") : ch == '\n' ? std::string("\\n") : std::string(1, ch);
    return os << "{\"" << shown << "\", " << c.delayMs << "}";
}

// Cuts all of text as the sender does when it has the whole text at hand.
std::vector<Cut> CutAll(const std::string &text, const Pacing &pacing)
{
    std::vector<Cut> cuts;
    for (std::size_t at = 0; at < text.size();) {
        const PacedPiece p = NextPacedPiece(text.data() + at, text.size() - at, false, pacing);
        if (p.length == 0)
            break;
        cuts.push_back({text.substr(at, p.length), p.delayMs});
        at += p.length;
    }
    return cuts;
}

struct Case {
    const char *name;
    std::string text;
    Pacing pacing;
    std::vector<Cut> cuts;
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class PacingCuts : public testing::TestWithParam<Case> {};

TEST_P(PacingCuts, PiecesAndPauses) { EXPECT_EQ(CutAll(GetParam().text, GetParam().pacing), GetParam().cuts); }

INSTANTIATE_TEST_SUITE_P(
    Table, PacingCuts,
    testing::Values(
        Case{"NoPacingIsOnePiece", "ab\r\ncd", {0, 0}, {{"ab\r\ncd", 0}}},
        Case{"EveryByte", "ab\n", {3, 0}, {{"a", 3}, {"b", 3}, {"\n", 3}}},
        Case{"LinesOnlyCrLfIsOneBreak", "ab\r\ncd\r\ne", {0, 7}, {{"ab\r\n", 7}, {"cd\r\n", 7}, {"e", 0}}},
        Case{"LinesOnlyLoneLfAndLoneCr", "a\nb\rc", {0, 7}, {{"a\n", 7}, {"b\r", 7}, {"c", 0}}},
        Case{"CrCrLfIsTwoBreaks", "\r\r\n", {0, 7}, {{"\r", 7}, {"\r\n", 7}}},
        Case{"LfCrIsTwoBreaks", "\n\r", {0, 7}, {{"\n", 7}, {"\r", 7}}},
        Case{"BytesAndLinesAddUpAtTheBreaksEnd", "a\r\nb", {2, 10}, {{"a", 2}, {"\r", 2}, {"\n", 12}, {"b", 2}}},
        Case{"TrailingCrAtTheEndIsABreak", "a\r", {0, 5}, {{"a\r", 5}}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PacingAtTheEndOfWhatIsAtHand, ACrWaitsForItsPartnerWhenMoreMayCome)
{
    const Pacing lines{0, 5};
    // Everything before the CR goes; the CR waits.
    PacedPiece p = NextPacedPiece("ab\r", 3, true, lines);
    EXPECT_EQ(p.length, 2u);
    EXPECT_EQ(p.delayMs, 0);
    // The CR alone: nothing can be cut yet.
    p = NextPacedPiece("\r", 1, true, lines);
    EXPECT_EQ(p.length, 0u);
    // Bytes paced one at a time: the CR's pause is known only with its partner.
    EXPECT_EQ(NextPacedPiece("\r", 1, true, Pacing{1, 5}).length, 0u);
    // Without line pauses a CR is a byte like any other.
    p = NextPacedPiece("\r", 1, true, Pacing{1, 0});
    EXPECT_EQ(p.length, 1u);
    EXPECT_EQ(p.delayMs, 1);
    // Nothing at hand: nothing to cut.
    EXPECT_EQ(NextPacedPiece("", 0, true, lines).length, 0u);
}

} // namespace
