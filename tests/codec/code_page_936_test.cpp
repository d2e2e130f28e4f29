// The window's code page 936 text to UTF-8 and back, as files and settings
// hold it.
#include "codec/code_page_936.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CodePage936Test, EveryTwoByteCodeComesBackAsTheSameBytes)
{
    int pairs = 0;
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail == 0x7F)
                continue;
            const std::string bytes{static_cast<char>(lead), static_cast<char>(trail)};
            if (bytes == "\xA2\xE3") // the euro sign is 0x80's
                continue;
            const std::string utf8 = codec::Cp936ToUtf8(bytes);
            ASSERT_NE(utf8, "?") << std::hex << lead << trail;
            const codec::Cp936Text back = codec::Utf8ToCp936(utf8);
            ASSERT_TRUE(back.ok()) << std::hex << lead << trail;
            ASSERT_EQ(back.bytes, bytes) << std::hex << lead << trail;
            ++pairs;
        }
    }
    EXPECT_EQ(pairs, 126 * 190 - 1);
}

TEST(CodePage936Test, TheEuroSignIsTheSingleByte)
{
    EXPECT_EQ(codec::Cp936ToUtf8("\x80"), "€");
    EXPECT_EQ(codec::Utf8ToCp936("€").bytes, "\x80");
    // GB18030's code for it is no character here, or two would read back as one.
    EXPECT_FALSE(codec::IsCp936Text("\xA2\xE3"));
    EXPECT_EQ(codec::Cp936ToUtf8("\xA2\xE3", codec::Unmapped::Escape), "\\xA2\\xE3");
}

TEST(CodePage936Test, ConvertsTextBothWays)
{
    const std::string gbk = "AT \xD6\xD0\xCE\xC4 \x80\r\n"; // "AT 中文 €"
    const std::string utf8 = "AT 中文 €\r\n";
    EXPECT_EQ(codec::Cp936ToUtf8(gbk), utf8);
    const codec::Cp936Text back = codec::Utf8ToCp936(utf8);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.bytes, gbk);
    EXPECT_TRUE(codec::IsCp936Text(gbk));
}

TEST(CodePage936Test, BytesThatAreNoCharacterBecomeAQuestionMarkOrAnEscape)
{
    const std::string bytes = "a\xFF"
                              "b\x81"; // 0xFF never; a lead at the end
    EXPECT_FALSE(codec::IsCp936Text(bytes));
    EXPECT_EQ(codec::Cp936ToUtf8(bytes), "a?b?");
    EXPECT_EQ(codec::Cp936ToUtf8(bytes, codec::Unmapped::Escape), "a\\xFFb\\x81");
    EXPECT_FALSE(codec::IsCp936Text("\x81\x7F")); // a lead before a byte that is no trail
}

TEST(CodePage936Test, NamesTheFirstCharacterTheCodePageLacks)
{
    const codec::Cp936Text emoji = codec::Utf8ToCp936("ok 😀 é");
    EXPECT_FALSE(emoji.ok());
    EXPECT_EQ(emoji.badOffset, 3u);
    EXPECT_EQ(emoji.badCharacter, "😀");
    EXPECT_TRUE(emoji.bytes.empty());

    const codec::Cp936Text illFormed = codec::Utf8ToCp936("ab\xC3");
    EXPECT_FALSE(illFormed.ok());
    EXPECT_EQ(illFormed.badOffset, 2u);
    EXPECT_EQ(illFormed.badCharacter, "");
    EXPECT_FALSE(codec::Utf8ToCp936("\xED\xA0\x80").ok()); // a surrogate
    EXPECT_FALSE(codec::Utf8ToCp936("\xC0\xAF").ok());     // an overlong '/'
}

} // namespace
