#include "codec/masked_hex.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace codec;
using namespace std::string_literals;

struct GoodCase {
    const char *name;
    std::string text;
    MaskedBytes bytes;
};

void PrintTo(const GoodCase &c, std::ostream *os) { *os << c.name; }

class MaskedHexGood : public ::testing::TestWithParam<GoodCase> {};

TEST_P(MaskedHexGood, GivesTheBytesAndWildcards)
{
    const GoodCase &c = GetParam();
    const MaskedHexParse parse = ParseMaskedHex(c.text);
    EXPECT_EQ(parse.error, MaskedHexParse::None) << parse.message;
    EXPECT_EQ(parse.message, "");
    EXPECT_EQ(parse.bytes, c.bytes);
}

INSTANTIATE_TEST_SUITE_P(Table, MaskedHexGood,
                         ::testing::Values(GoodCase{"Spaced",
                                                    "01 03 ?? ?? 00 02 ?? ??",
                                                    {1, 3, kAnyByte, kAnyByte, 0, 2, kAnyByte, kAnyByte}},
                                           GoodCase{"Packed", "0103????ff", {1, 3, kAnyByte, kAnyByte, 255}},
                                           GoodCase{"EitherCase", "aB Cd", {0xAB, 0xCD}},
                                           GoodCase{"BlanksAnywhereBetweenDigits", "\t0 1\r\n? ?  ", {1, kAnyByte}},
                                           GoodCase{"OnlyWildcards", "????", {kAnyByte, kAnyByte}},
                                           GoodCase{"EveryByteValue", "00 7F 80 FF", {0, 0x7F, 0x80, 0xFF}}),
                         [](const auto &info) { return std::string(info.param.name); });

struct BadCase {
    const char *name;
    std::string text;
    MaskedHexParse::Error error;
    std::size_t offset;
    int column;
    std::string messageHas;
};

void PrintTo(const BadCase &c, std::ostream *os) { *os << c.name; }

class MaskedHexBad : public ::testing::TestWithParam<BadCase> {};

TEST_P(MaskedHexBad, NamesTheColumnAndTheReason)
{
    const BadCase &c = GetParam();
    const MaskedHexParse parse = ParseMaskedHex(c.text);
    EXPECT_EQ(parse.error, c.error);
    EXPECT_EQ(parse.offset, c.offset);
    EXPECT_EQ(parse.column, c.column);
    EXPECT_TRUE(parse.bytes.empty());
    EXPECT_NE(parse.message.find(c.messageHas), std::string::npos) << parse.message;
    if (c.column > 0) {
        EXPECT_NE(parse.message.find("第 " + std::to_string(c.column) + " 列"), std::string::npos) << parse.message;
    }
}

// "\xD6\xD0" is one GBK character (中): not hex, so the error, at its first byte.
INSTANTIATE_TEST_SUITE_P(
    Table, MaskedHexBad,
    ::testing::Values(BadCase{"NotHex", "01 0G", MaskedHexParse::NotHexDigit, 4, 5, "“G”不是十六进制数字"},
                      BadCase{"GbkCharacterIsTheError", "01 \xD6\xD0 02", MaskedHexParse::NotHexDigit, 3, 4,
                              "不是十六进制数字"},
                      BadCase{"OddDigitCount", "01 03 0", MaskedHexParse::OddDigitCount, 6, 7, "没有配对"},
                      BadCase{"LoneWildcardAtTheEnd", "01 ?", MaskedHexParse::LoneWildcard, 3, 4, "“?”没有配对"},
                      BadCase{"WildcardBeforeADigit", "?1", MaskedHexParse::LoneWildcard, 0, 1, "“?”没有配对"},
                      BadCase{"DigitBeforeAWildcard", "01 2?", MaskedHexParse::LoneWildcard, 4, 5, "“?”没有配对"},
                      BadCase{"PrefixIsNotHex", "0x01", MaskedHexParse::NotHexDigit, 1, 2, "“x”"},
                      BadCase{"ControlByteUnquoted", "01\x01"s, MaskedHexParse::NotHexDigit, 2, 3, "列的字符不是"},
                      BadCase{"Empty", "", MaskedHexParse::Empty, 0, 0, "没有任何字节"},
                      BadCase{"OnlyBlanks", " \t ", MaskedHexParse::Empty, 0, 0, "没有任何字节"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(MaskedHexFormat, ReadsBackAsTheSameBytes)
{
    const MaskedBytes bytes{0x01, kAnyByte, 0xAB, 0x00, kAnyByte};
    EXPECT_EQ(FormatMaskedHex(bytes), "01 ?? AB 00 ??");
    EXPECT_EQ(ParseMaskedHex(FormatMaskedHex(bytes)).bytes, bytes);
    EXPECT_EQ(FormatMaskedHex({}), "");
}

} // namespace
