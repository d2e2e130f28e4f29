// Blocks on the line: the CRC and checksum against known values, a block's
// layout and padding, and every way a block can fail its checks.
#include "transfer/core/block.h"

#include <gtest/gtest.h>

#include "tests/transfer/core/line_script.h"
#include "tests/transfer/core/temp_folder.h"
#include "transfer/core/protocol.h"

namespace {

using namespace transfer;

TEST(Block, ChecksAgreeWithTheirReferenceValues)
{
    const auto *digits = reinterpret_cast<const uint8_t *>("123456789");
    EXPECT_EQ(Crc16(digits, 9), 0x31C3); // CRC-16/XMODEM's check value
    EXPECT_EQ(Crc16(digits + 4, 5, Crc16(digits, 4)), 0x31C3) << "continued over pieces";
    EXPECT_EQ(Checksum(digits, 9), static_cast<uint8_t>(0x1DD));
}

TEST(Block, ABlockIsHeaderNumberComplementPaddedDataAndItsCheck)
{
    const std::string crc = transfertest::MakeBlock(0xFF, "abc", 128, Check::Crc);
    ASSERT_EQ(crc.size(), 133u);
    EXPECT_EQ(crc.substr(0, 6), std::string("\x01\xFF\x00"
                                            "abc",
                                            6));
    EXPECT_EQ(crc.substr(6, 125), std::string(125, '\x1A'));
    const uint16_t sum = Crc16(reinterpret_cast<const uint8_t *>(crc.data()) + 3, 128);
    EXPECT_EQ(static_cast<uint8_t>(crc[131]), sum >> 8);
    EXPECT_EQ(static_cast<uint8_t>(crc[132]), sum & 0xFF);

    const std::string sum1k = transfertest::MakeBlock(7, "", 1024, Check::Sum, 0);
    ASSERT_EQ(sum1k.size(), 1028u);
    EXPECT_EQ(sum1k.substr(0, 3), "\x02\x07\xF8");
    EXPECT_EQ(sum1k.back(), '\0');
}

TEST(Block, OnlyAnIntactBlockPasses)
{
    for (Check check : {Check::Sum, Check::Crc}) {
        for (std::size_t size : {kShortBlock, kLongBlock}) {
            SCOPED_TRACE(std::to_string(size) + (check == Check::Crc ? " CRC" : " checksum"));
            const std::string good = transfertest::MakeBlock(42, transfertest::Pattern(size), size, check);
            auto intact = [check](std::string block) {
                return BlockIntact(reinterpret_cast<const uint8_t *>(block.data()), block.size(), check);
            };
            EXPECT_TRUE(intact(good));
            for (std::size_t at : {std::size_t(3), size / 2, size + 2, good.size() - 1}) {
                std::string hit = good;
                hit[at] ^= 0x10;
                EXPECT_FALSE(intact(hit)) << "byte " << at << " hit";
            }
            std::string number = good;
            number[1] = 43; // its complement still says 42
            EXPECT_FALSE(intact(number));
            EXPECT_FALSE(intact(good.substr(0, good.size() - 1))) << "short";
            std::string header = good;
            header[0] = static_cast<char>(size == kShortBlock ? kStx : kSoh);
            EXPECT_FALSE(intact(header)) << "the other size announced";
        }
    }
}

} // namespace
