// What the find bar's text stands for: typed text as the memo's bytes (Chinese
// as code page 936, a break as CR LF), hex digits as bytes, and bad hex named
// by the character where it goes wrong.
#include <string>

#include <gtest/gtest.h>

#include <QString>

#include "memo/tools/ui/find_pattern.h"

namespace {

QString U8(const char *text) { return QString::fromUtf8(text); }

TEST(FindPattern, TypedTextIsTheMemosBytesAndHexIsTheBytesItsDigitsGive)
{
    struct Case {
        const char *typed;
        bool hex;
        std::string bytes;
        bool anyByte;
    } cases[] = {
        {"Hello", false, "Hello", false}, {"世界", false, "\xCA\xC0\xBD\xE7", false}, // code page 936
        {"a\nb", false, "a\r\nb", false}, // a break as the Enter key gives it
        {"0D 0A", true, "\r\n", true},    {"55aa", true, "\x55\xAA", true},
        {" 5 5\t", true, "\x55", true},   {"", true, "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        const FindPattern p = MakeFindPattern(U8(c.typed), c.hex, false);
        EXPECT_TRUE(p.error.isEmpty()) << p.error.toStdString();
        EXPECT_EQ(p.pattern.bytes, c.bytes);
        EXPECT_EQ(p.pattern.anyByte, c.anyByte);
    }
    EXPECT_FALSE(MakeFindPattern("ab", false, false).pattern.matchCase);
    EXPECT_TRUE(MakeFindPattern("ab", false, true).pattern.matchCase);
}

TEST(FindPattern, BadHexNamesTheCharacterCountedFromOne)
{
    struct Case {
        const char *typed;
        const char *error;
    } cases[] = {
        {"5G", "第 2 个字符不是十六进制数字"},    {"0D 0A 5", "第 7 个字符处数字不成对"},
        {"中1", "第 1 个字符不是十六进制数字"},   // a character, not a byte, of the text
        {"0d 中", "第 4 个字符不是十六进制数字"}, // counted in characters after a CJK one too
        {"abc", "第 3 个字符处数字不成对"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        const FindPattern p = MakeFindPattern(U8(c.typed), true, false);
        EXPECT_EQ(p.error, U8(c.error));
        EXPECT_TRUE(p.pattern.bytes.empty());
    }
}

} // namespace
