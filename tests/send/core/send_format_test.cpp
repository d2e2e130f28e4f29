#include "send/core/send_format.h"

#include <gtest/gtest.h>

namespace {

struct BreakCase {
    const char *name;
    std::string text;
    LineBreak lineBreak;
    std::string expected;
};

void PrintTo(const BreakCase &c, std::ostream *os) { *os << c.name; }

class LineBreakTest : public ::testing::TestWithParam<BreakCase> {};

TEST_P(LineBreakTest, RewritesEveryCrLfPairAndNothingElse)
{
    const BreakCase &c = GetParam();
    EXPECT_EQ(ApplyLineBreaks(c.text, c.lineBreak), c.expected);
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Table, LineBreakTest,
    ::testing::Values(BreakCase{"CrLfKeepsTextAsItIs", "a\r\nb\rc\nd\r\n", LineBreak::CrLf, "a\r\nb\rc\nd\r\n"},
                      BreakCase{"LfReplacesPairs", "a\r\nb\r\n", LineBreak::Lf, "a\nb\n"},
                      BreakCase{"CrReplacesPairs", "a\r\nb\r\n", LineBreak::Cr, "a\rb\r"},
                      BreakCase{"LoneCrAndLfAreData", "a\rb\nc", LineBreak::Lf, "a\rb\nc"},
                      BreakCase{"CrCrLfIsDataThenABreak", "\r\r\n", LineBreak::Lf, "\r\n"},
                      BreakCase{"LfCrIsNoPair", "\n\r", LineBreak::Cr, "\n\r"},
                      BreakCase{"TrailingCrStays", "x\r", LineBreak::Lf, "x\r"},
                      BreakCase{"Empty", "", LineBreak::Cr, ""},
                      BreakCase{"EveryByteValueSurvives", "\0\xff\x80\r\n\xfe"s, LineBreak::Lf, "\0\xff\x80\n\xfe"s}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SendEndingTest, BytesOfEachEnding)
{
    EXPECT_STREQ(EndingBytes(SendEnding::None), "");
    EXPECT_STREQ(EndingBytes(SendEnding::Cr), "\r");
    EXPECT_STREQ(EndingBytes(SendEnding::Lf), "\n");
    EXPECT_STREQ(EndingBytes(SendEnding::CrLf), "\r\n");
}

} // namespace
