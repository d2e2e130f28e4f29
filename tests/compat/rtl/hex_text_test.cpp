// Hex text as the operator types it and as the view shows it.
#include <string>

#include <gtest/gtest.h>

#include "compat/rtl/hex_text.h"

namespace {

HexParse Parse(const std::string &text) { return ParseHexBytes(text.data(), text.size()); }

TEST(HexText, ParsesPairsInEitherCaseWithBlanksAnywhere)
{
    struct Case {
        std::string text, bytes;
    } cases[] = {
        {"", ""},
        {"  \t\r\n", ""},
        {"55aa", "\x55\xaa"},
        {"55 AA 0d0A", "\x55\xAA\x0D\x0A"},
        {"5 5", "\x55"},
        {"\t0\n0 ff\r\n", std::string("\0\xff", 2)},
        {"48 65 6C 6C 6F", "Hello"},
    };
    for (const Case &c : cases) {
        const HexParse p = Parse(c.text);
        EXPECT_EQ(p.error, HexParse::None) << c.text;
        EXPECT_EQ(p.bytes, c.bytes) << c.text;
    }
}

TEST(HexText, ErrorsNameTheOffendingByte)
{
    struct Case {
        std::string text;
        HexParse::Error error;
        std::size_t offset;
    } cases[] = {
        {"5", HexParse::OddDigitCount, 0},       {"55 a", HexParse::OddDigitCount, 3},
        {"5 5 5  ", HexParse::OddDigitCount, 4}, {"55 g0", HexParse::NotHexDigit, 3},
        {"0x55", HexParse::NotHexDigit, 1},      {"555 zz", HexParse::NotHexDigit, 4}, // the first fault met
        {"55,AA", HexParse::NotHexDigit, 2},     {std::string("55\0AA", 5), HexParse::NotHexDigit, 2},
        {"\xD6\xD0", HexParse::NotHexDigit, 0},
    };
    for (const Case &c : cases) {
        const HexParse p = Parse(c.text);
        EXPECT_EQ(p.error, c.error) << c.text;
        EXPECT_EQ(p.errorOffset, c.offset) << c.text;
        EXPECT_TRUE(p.bytes.empty()) << c.text;
    }
}

TEST(HexText, FormatsUpperCaseWithOneBlankAndReadsBackEveryByte)
{
    EXPECT_EQ(FormatHexBytes("", 0), "");
    EXPECT_EQ(FormatHexBytes("Hello", 5), "48 65 6C 6C 6F");
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(char(b));
    const std::string text = FormatHexBytes(all.data(), all.size());
    EXPECT_EQ(text.size(), 256u * 3 - 1);
    EXPECT_EQ(text.substr(0, 11), "00 01 02 03");
    EXPECT_EQ(text.substr(text.size() - 5), "FE FF");
    const HexParse back = Parse(text);
    EXPECT_EQ(back.error, HexParse::None);
    EXPECT_EQ(back.bytes, all);
}

} // namespace
