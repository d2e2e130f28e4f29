// One hex row as the view shows it and the hex save writes it.
#include <string>

#include <gtest/gtest.h>

#include "memo/document/hex_rows.h"

using history::AppendHexRow;

namespace {

void Pictures(const unsigned char *bytes, std::size_t count, std::string &utf8)
{
    for (std::size_t i = 0; i < count; ++i)
        utf8 += bytes[i] == '\r' ? "\xE2\x90\x8D" : bytes[i] == '\n' ? "\xE2\x90\x8A" : std::string(1, char(bytes[i]));
}

std::string Row(uint64_t offset, const std::string &bytes, history::RowCharacters characters)
{
    std::string out = "|";
    AppendHexRow(offset, reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), characters, out);
    return out;
}

TEST(HexRowText, OffsetBytesPaddedToSixteenColumnsThenCharacters)
{
    EXPECT_EQ(Row(0x1F, "Hello\r\n", Pictures),
              "|0000001F  48 65 6C 6C 6F 0D 0A                             Hello\xE2\x90\x8D\xE2\x90\x8A");
    EXPECT_EQ(Row(0x10, "0123456789abcdef", nullptr),
              "|00000010  30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66  0123456789abcdef");
    EXPECT_EQ(Row(0x123456789AB, std::string("\0\x7F\x80\xFF ~", 6), nullptr),
              "|123456789AB  00 7F 80 FF 20 7E                                .... ~");
    EXPECT_EQ(Row(0, "", nullptr), "|00000000" + std::string(2 + 47 + 2, ' '));
    // More than a row's bytes: the first sixteen.
    EXPECT_EQ(Row(0, std::string(20, 'x'), nullptr).size(), 1 + 8 + 2 + 47 + 2 + 16u);
}

} // namespace
