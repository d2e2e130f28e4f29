// A row's bytes: its data read, the ending appended, the checksum written
// in; or the column that is wrong and why.
#include "commands/core/command_row.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using commands::CommandRow;
using commands::LineEnding;
using commands::RowField;

codec::ChecksumSpec Checksum(const char *name, std::size_t skipStart = 0, std::size_t skipEnd = 0)
{
    codec::ChecksumSpec spec = codec::ChecksumSpec::For(*codec::ChecksumAlgorithm::Named(name));
    spec.skipStart = skipStart;
    spec.skipEnd = skipEnd;
    return spec;
}

CommandRow Row(std::string data, bool hex, LineEnding ending, std::optional<codec::ChecksumSpec> checksum = {})
{
    CommandRow row;
    row.name = "row";
    row.data = std::move(data);
    row.format.hex = hex;
    row.format.ending = ending;
    row.format.checksum = std::move(checksum);
    return row;
}

struct Good {
    const char *what;
    CommandRow row;
    std::string bytes;
};

void PrintTo(const Good &c, std::ostream *os) { *os << c.what; }

class PrepareRowTest : public testing::TestWithParam<Good> {};

TEST_P(PrepareRowTest, GivesTheBytesThatGoOut)
{
    const commands::PreparedRow prepared = commands::PrepareRow(GetParam().row);
    ASSERT_TRUE(prepared.ok()) << GetParam().what << ": " << prepared.fault->message;
    EXPECT_EQ(prepared.bytes, GetParam().bytes) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PrepareRowTest,
    testing::Values(Good{"Modbus read with its CRC",
                         Row("01 03 00 00 00 02", true, LineEnding::None, Checksum("CRC-16/MODBUS")),
                         std::string("\x01\x03\x00\x00\x00\x02\xC4\x0B", 8)},
                    Good{"AT command with CR LF", Row("AT+CSQ", false, LineEnding::CrLf), "AT+CSQ\r\n"},
                    Good{"escapes, and the ending in the checksum's range by default",
                         Row("\\x02A", false, LineEnding::Cr, Checksum("SUM-8")),
                         "\x02"
                         "A\r\x50"},
                    Good{"NMEA before its CR LF",
                         Row("$GPXTE,A,A,0.67,L,N", false, LineEnding::CrLf, Checksum("NMEA", 0, 2)),
                         "$GPXTE,A,A,0.67,L,N*6F\r\n"},
                    Good{"an empty row", Row("", false, LineEnding::None), ""}));

TEST(PrepareRowFaultTest, BadDataNamesTheDataColumnAndCharacter)
{
    const commands::PreparedRow prepared = commands::PrepareRow(Row("AT\\q", false, LineEnding::CrLf));
    ASSERT_FALSE(prepared.ok());
    EXPECT_EQ(prepared.fault->field, RowField::Data);
    EXPECT_EQ(prepared.fault->column, 3);
    EXPECT_EQ(prepared.fault->message, "数据第 3 个字符：未知的转义“\\q”（可用 \\r \\n \\t \\\\ \\xHH）");
    EXPECT_TRUE(prepared.bytes.empty());

    const commands::PreparedRow odd = commands::PrepareRow(Row("01 0", true, LineEnding::None, Checksum("LRC")));
    ASSERT_FALSE(odd.ok());
    EXPECT_EQ(odd.fault->field, RowField::Data);
    EXPECT_EQ(odd.fault->message, "数据第 4 个字符：十六进制数字没有配对（两个数字组成一个字节）");
}

TEST(PrepareRowFaultTest, AFrameTooShortForItsChecksumRangeNamesTheChecksum)
{
    const commands::PreparedRow prepared =
        commands::PrepareRow(Row("AB", false, LineEnding::None, Checksum("CRC-16/MODBUS", 2, 1)));
    ASSERT_FALSE(prepared.ok());
    EXPECT_EQ(prepared.fault->field, RowField::Checksum);
    EXPECT_EQ(prepared.fault->message, "校验：帧只有 2 个字节，不够校验范围跳过的开头 2 个和结尾 1 个字节");
    EXPECT_TRUE(prepared.bytes.empty());
}

TEST(PrepareRowFaultTest, TheDelayIsFromZeroToAnHour)
{
    for (int delay : {-1, commands::kMaxDelayMs + 1}) {
        CommandRow row = Row("A", false, LineEnding::None);
        row.delayMs = delay;
        const commands::PreparedRow prepared = commands::PrepareRow(row);
        ASSERT_FALSE(prepared.ok()) << delay;
        EXPECT_EQ(prepared.fault->field, RowField::Delay);
        EXPECT_EQ(prepared.fault->message, "延时应在 0 到 3600000 毫秒之间，现为 " + std::to_string(delay));
    }
    CommandRow longest = Row("A", false, LineEnding::None);
    longest.delayMs = commands::kMaxDelayMs;
    EXPECT_TRUE(commands::PrepareRow(longest).ok());
}

} // namespace
