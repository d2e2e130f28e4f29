// A command's bytes as the operator writes them: text with escapes, or hex
// digits; every fault names its column in characters.
#include "codec/byte_notation.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using codec::NotationFault;
using codec::NotationResult;

// A GBK pair whose trail byte is a backslash.
const std::string kPairWithBackslashTrail = "\x95\x5C";
const std::string kZhong = "\xD6\xD0"; // 中

struct Good {
    const char *what;
    std::string text;
    bool hex;
    std::string bytes;
};

void PrintTo(const Good &c, std::ostream *os) { *os << c.what; }

class NotationGoodTest : public testing::TestWithParam<Good> {};

TEST_P(NotationGoodTest, GivesTheBytes)
{
    const Good &c = GetParam();
    const NotationResult r = codec::ParseCommandBytes(c.text, c.hex);
    ASSERT_TRUE(r.ok()) << c.what << ": fault at column " << r.column;
    EXPECT_EQ(r.bytes, c.bytes) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NotationGoodTest,
    testing::Values(Good{"plain text", "AT+CSQ", false, "AT+CSQ"}, Good{"CR LF escapes", "AT\\r\\n", false, "AT\r\n"},
                    Good{"tab and backslash", "a\\tb\\\\c", false, "a\tb\\c"},
                    Good{"hex escapes in either case", "\\x01\\xfE\\x00", false, std::string("\x01\xFE\x00", 3)},
                    Good{"an escape right after another", "\\\\x41", false, "\\x41"},
                    Good{"GBK text stands as it is", kZhong + "\\n", false, kZhong + "\n"},
                    Good{"a pair's backslash trail is no escape", kPairWithBackslashTrail + "n", false,
                         kPairWithBackslashTrail + "n"},
                    Good{"bytes that are no character pass", "\xFF\x80\x81", false, "\xFF\x80\x81"},
                    Good{"real line breaks are data", "a\r\nb", false, "a\r\nb"}, Good{"empty text", "", false, ""},
                    Good{"hex with blanks", "01 03 00 00 00 02", true, std::string("\x01\x03\x00\x00\x00\x02", 6)},
                    Good{"hex without blanks, any case", "aAbB0d0A", true, "\xAA\xBB\x0D\x0A"},
                    Good{"a pair split by a blank", "0 1", true, "\x01"}, Good{"empty hex", "  ", true, ""}));

struct Bad {
    const char *what;
    std::string text;
    bool hex;
    NotationFault fault;
    int column;
};

void PrintTo(const Bad &c, std::ostream *os) { *os << c.what; }

class NotationBadTest : public testing::TestWithParam<Bad> {};

TEST_P(NotationBadTest, NamesTheFaultAndItsColumn)
{
    const Bad &c = GetParam();
    const NotationResult r = codec::ParseCommandBytes(c.text, c.hex);
    EXPECT_EQ(r.fault, c.fault) << c.what;
    EXPECT_EQ(r.column, c.column) << c.what;
    EXPECT_TRUE(r.bytes.empty()) << c.what;
    const std::string message = codec::DescribeNotationFault(c.text, r);
    EXPECT_NE(message.find("第 " + std::to_string(c.column) + " 个字符"), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NotationBadTest,
    testing::Values(Bad{"unknown escape", "ab\\q", false, NotationFault::UnknownEscape, 3},
                    Bad{"columns count a GBK pair once", kZhong + kZhong + "\\0", false, NotationFault::UnknownEscape,
                        3},
                    Bad{"columns count escapes as typed", "\\x41\\r\\z", false, NotationFault::UnknownEscape, 7},
                    Bad{"\\x at the end", "ab\\x", false, NotationFault::ShortHexEscape, 3},
                    Bad{"\\x with one digit", "\\x4", false, NotationFault::ShortHexEscape, 1},
                    Bad{"\\x with a non-digit", "\\x4g", false, NotationFault::ShortHexEscape, 1},
                    Bad{"a backslash last", "AT\\", false, NotationFault::EscapeAtEnd, 3},
                    Bad{"odd digit count names the unpaired digit", "01 03 0", true, NotationFault::OddHexDigits, 7},
                    Bad{"a non-digit", "01 0g", true, NotationFault::NotHexDigit, 5},
                    Bad{"a GBK character in hex", "01 " + kZhong + " 02", true, NotationFault::NotHexDigit, 4},
                    Bad{"an escape in hex", "\\x01", true, NotationFault::NotHexDigit, 1}));

TEST(NotationMessageTest, SaysWhatIsWrongAndQuotesWhatWasTyped)
{
    auto describe = [](const std::string &text, bool hex) {
        return codec::DescribeNotationFault(text, codec::ParseCommandBytes(text, hex));
    };
    EXPECT_EQ(describe("ab\\q", false), "第 3 个字符：未知的转义“\\q”（可用 \\r \\n \\t \\\\ \\xHH）");
    EXPECT_EQ(describe("\\x4", false), "第 1 个字符：\\x 后面要有两个十六进制数字");
    EXPECT_EQ(describe("AT\\", false), "第 3 个字符：反斜杠后面缺少转义字符（反斜杠本身写作 \\\\）");
    EXPECT_EQ(describe("01 0", true), "第 4 个字符：十六进制数字没有配对（两个数字组成一个字节）");
    EXPECT_EQ(describe("01 zz", true), "第 4 个字符“z”不是十六进制数字");
    EXPECT_EQ(describe("01 " + kZhong, true), "第 4 个字符“中”不是十六进制数字");
    // A control character is named by its column alone.
    EXPECT_EQ(describe("01\x01", true), "第 3 个字符不是十六进制数字");
}

TEST(EscapeBytesTest, EveryByteReadsBackAsItself)
{
    for (int b = 0; b < 256; ++b) {
        const std::string bytes(1, static_cast<char>(b));
        const NotationResult r = codec::ParseEscapedText(codec::EscapeBytes(bytes));
        ASSERT_TRUE(r.ok()) << b;
        EXPECT_EQ(r.bytes, bytes) << b;
    }
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        std::string bytes(random() % 24, '\0');
        for (char &c : bytes) // mostly the bytes that interact: '\', 'x', digits, leads, trails
            c = "\\x5Ann\x81\x95\xD6\xD0\r\n\t\x7F\xFF"[random() % 16];
        const NotationResult r = codec::ParseEscapedText(codec::EscapeBytes(bytes));
        ASSERT_TRUE(r.ok());
        ASSERT_EQ(r.bytes, bytes);
    }
}

TEST(EscapeBytesTest, WritesWhatIsNotPrintableAsEscapes)
{
    EXPECT_EQ(codec::EscapeBytes(std::string("AT\r\n\t\\\x00\x7F\xFF", 9)), "AT\\r\\n\\t\\\\\\x00\\x7F\\xFF");
    EXPECT_EQ(codec::EscapeBytes(kZhong), kZhong);
}

} // namespace
