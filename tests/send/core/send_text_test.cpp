// A send memo's text made into a send's bytes: line breaks, ending, hex, and
// where bad hex goes wrong, as the operator is told.
#include "send/core/send_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

struct Case {
    const char *name;
    std::string text;
    SendFormat format;
    std::string bytes;
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class PreparedBytes : public testing::TestWithParam<Case> {};

TEST_P(PreparedBytes, AreWhatTheLineGets)
{
    const PreparedSend p = PrepareSend(GetParam().text, GetParam().format);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.bytes, GetParam().bytes);
}

SendFormat Format(LineBreak lineBreak, SendEnding ending, bool hex = false)
{
    return SendFormat{lineBreak, ending, hex};
}

INSTANTIATE_TEST_SUITE_P(
    Table, PreparedBytes,
    testing::Values(Case{"DefaultIsTheTextUnchanged", "Dual Console test line\r\n", SendFormat{},
                         "Dual Console test line\r\n"},
                    Case{"DefaultKeepsEveryByte", "\0\xff\xd6\xd0\r\n"s, SendFormat{}, "\0\xff\xd6\xd0\r\n"s},
                    Case{"LfBreaksAndCrEnding", "a\r\nb", Format(LineBreak::Lf, SendEnding::Cr), "a\nb\r"},
                    Case{"CrBreaksAndCrLfEnding", "a\r\nb\r\n", Format(LineBreak::Cr, SendEnding::CrLf), "a\rb\r\r\n"},
                    Case{"EndingOnAnEmptyText", "", Format(LineBreak::CrLf, SendEnding::Lf), "\n"},
                    Case{"HexEitherCaseBlanksAndBreaksIgnored", "55 AA 0d0a\r\n  fF\t00",
                         Format(LineBreak::Lf, SendEnding::None, true), "\x55\xaa\x0d\x0a\xff\x00"s},
                    Case{"HexKeepsTheEnding", "31 32", Format(LineBreak::CrLf, SendEnding::CrLf, true), "12\r\n"},
                    Case{"HexOfNothingIsNothing", " \r\n", Format(LineBreak::CrLf, SendEnding::None, true), ""}),
    [](const auto &info) { return std::string(info.param.name); });

struct HexCase {
    const char *name;
    std::string text;
    HexTextError::Kind kind;
    int line;
    int column;
    int selStart;
    std::string message;
};

void PrintTo(const HexCase &c, std::ostream *os) { *os << c.name; }

class BadHex : public testing::TestWithParam<HexCase> {};

TEST_P(BadHex, NamesWhereItGoesWrongAndSendsNothing)
{
    const HexCase &c = GetParam();
    const PreparedSend p = PrepareSend(c.text, Format(LineBreak::CrLf, SendEnding::CrLf, true));
    ASSERT_FALSE(p.ok);
    EXPECT_TRUE(p.bytes.empty());
    EXPECT_EQ(p.error.kind, c.kind);
    EXPECT_EQ(p.error.line, c.line);
    EXPECT_EQ(p.error.column, c.column);
    EXPECT_EQ(p.error.selStart, c.selStart);
    EXPECT_EQ(DescribeHexError(c.text, p.error), c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadHex,
    testing::Values(HexCase{"NotADigit", "55 AG", HexTextError::NotHexDigit, 1, 5, 4,
                            "十六进制数据有误：第 1 行第 5 个字符“G”不是十六进制数字，未发送。"},
                    HexCase{"OnTheSecondLine", "55\r\nAA 0x", HexTextError::NotHexDigit, 2, 5, 8,
                            "十六进制数据有误：第 2 行第 5 个字符“x”不是十六进制数字，未发送。"},
                    HexCase{"AfterALoneLf", "5\n5 z", HexTextError::NotHexDigit, 2, 3, 4,
                            "十六进制数据有误：第 2 行第 3 个字符“z”不是十六进制数字，未发送。"},
                    // A Chinese character counts one column and is not quoted.
                    HexCase{"AChineseCharacter", "41 \xd6\xd0", HexTextError::NotHexDigit, 1, 4, 3,
                            "十六进制数据有误：第 1 行第 4 个字符不是十六进制数字，未发送。"},
                    HexCase{"AChineseCharacterFirst", "\xd6\xd0", HexTextError::NotHexDigit, 1, 1, 0,
                            "十六进制数据有误：第 1 行第 1 个字符不是十六进制数字，未发送。"},
                    HexCase{"OddCount", "55 AA 0", HexTextError::OddDigitCount, 1, 7, 6,
                            "十六进制数据有误：第 1 行第 7 个字符的数字没有配对（两个数字组成一个字节），未发送。"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
