// Checksums: the catalogue's check values, every CRC against Boost.CRC's own
// computers, and where a checksum is taken and written in a frame.
#include "codec/checksum_spec.h"

#include <boost/crc.hpp>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using codec::ByteOrder;
using codec::ChecksumAlgorithm;
using codec::ChecksumFault;
using codec::ChecksumInput;
using codec::ChecksumOutput;
using codec::ChecksumSpec;
using codec::CrcParameters;
using codec::FrameCheck;

ChecksumAlgorithm Named(const std::string &name)
{
    std::optional<ChecksumAlgorithm> algorithm = ChecksumAlgorithm::Named(name);
    if (!algorithm)
        throw std::runtime_error("no algorithm " + name);
    return *algorithm;
}

struct CheckValue {
    std::string name;
    uint32_t check; // over "123456789"
    int bytes;
};

void PrintTo(const CheckValue &c, std::ostream *os) { *os << c.name; }

class CatalogueTest : public testing::TestWithParam<CheckValue> {};

TEST_P(CatalogueTest, GivesItsCheckValue)
{
    const CheckValue &c = GetParam();
    const ChecksumAlgorithm algorithm = Named(c.name);
    EXPECT_EQ(algorithm.Name(), c.name);
    EXPECT_EQ(algorithm.Compute("123456789"), c.check) << c.name;
    EXPECT_EQ(algorithm.ValueBytes(), c.bytes);
    // Also where the data is long enough for the eight-byte steps and starts off alignment.
    const std::string padded = "x123456789123456789";
    EXPECT_EQ(algorithm.Compute(std::string_view(padded).substr(10)), c.check) << c.name;
}

// The CRC catalogue's published check values; the rest by their definitions.
INSTANTIATE_TEST_SUITE_P(
    Catalogue, CatalogueTest,
    testing::Values(CheckValue{"CRC-8/SMBUS", 0xF4, 1}, CheckValue{"CRC-8/MAXIM-DOW", 0xA1, 1},
                    CheckValue{"CRC-16/MODBUS", 0x4B37, 2}, CheckValue{"CRC-16/IBM-3740", 0x29B1, 2},
                    CheckValue{"CRC-16/XMODEM", 0x31C3, 2}, CheckValue{"CRC-16/KERMIT", 0x2189, 2},
                    CheckValue{"CRC-16/ARC", 0xBB3D, 2}, CheckValue{"CRC-32/ISO-HDLC", 0xCBF43926, 4},
                    CheckValue{"CRC-32/ISCSI", 0xE3069283, 4}, CheckValue{"SUM-8", 0xDD, 1},
                    CheckValue{"XOR-8", 0x31, 1}, CheckValue{"LRC", 0x23, 1}, CheckValue{"NMEA", 0x31, 1}));

TEST(CatalogueNamesTest, AliasesAndAnyCaseFindTheSameAlgorithm)
{
    EXPECT_EQ(Named("CCITT-FALSE"), Named("CRC-16/IBM-3740"));
    EXPECT_EQ(Named("crc-16/ccitt-false").Name(), "CRC-16/IBM-3740");
    EXPECT_EQ(Named("BCC").Name(), "XOR-8");
    EXPECT_EQ(Named("crc-32").Name(), "CRC-32/ISO-HDLC");
    EXPECT_FALSE(ChecksumAlgorithm::Named("CRC-16/NOPE"));
    EXPECT_FALSE(ChecksumAlgorithm::Named(ChecksumAlgorithm::kCustomName));
    EXPECT_EQ(ChecksumAlgorithm::CatalogueNames().size(), 13u);
    for (const std::string &name : ChecksumAlgorithm::CatalogueNames())
        EXPECT_EQ(Named(name).Name(), name);
}

// Random data of every length up to a few eight-byte steps, at every alignment.
std::vector<std::string> Samples()
{
    std::mt19937 random(1);
    std::vector<std::string> samples;
    for (std::size_t length = 0; length < 70; ++length) {
        std::string s(length, '\0');
        for (char &c : s)
            c = static_cast<char>(random());
        samples.push_back(s);
    }
    return samples;
}

template <typename BoostCrc>
void ExpectLikeBoost(const ChecksumAlgorithm &algorithm)
{
    for (const std::string &s : Samples()) {
        BoostCrc crc;
        crc.process_bytes(s.data(), s.size());
        ASSERT_EQ(algorithm.Compute(s), crc.checksum()) << algorithm.Name() << " over " << s.size() << " bytes";
    }
}

TEST(CrcTest, TheCatalogueAgreesWithBoostOverAnyData)
{
    ExpectLikeBoost<boost::crc_optimal<8, 0x07, 0, 0, false, false>>(Named("CRC-8/SMBUS"));
    ExpectLikeBoost<boost::crc_optimal<8, 0x31, 0, 0, true, true>>(Named("CRC-8/MAXIM-DOW"));
    ExpectLikeBoost<boost::crc_optimal<16, 0x8005, 0xFFFF, 0, true, true>>(Named("CRC-16/MODBUS"));
    ExpectLikeBoost<boost::crc_optimal<16, 0x1021, 0xFFFF, 0, false, false>>(Named("CRC-16/IBM-3740"));
    ExpectLikeBoost<boost::crc_optimal<16, 0x1021, 0, 0, false, false>>(Named("CRC-16/XMODEM"));
    ExpectLikeBoost<boost::crc_optimal<16, 0x1021, 0, 0, true, true>>(Named("CRC-16/KERMIT"));
    ExpectLikeBoost<boost::crc_optimal<16, 0x8005, 0, 0, true, true>>(Named("CRC-16/ARC"));
    ExpectLikeBoost<boost::crc_optimal<32, 0x04C11DB7, 0xFFFFFFFF, 0xFFFFFFFF, true, true>>(Named("CRC-32/ISO-HDLC"));
    ExpectLikeBoost<boost::crc_optimal<32, 0x1EDC6F41, 0xFFFFFFFF, 0xFFFFFFFF, true, true>>(Named("CRC-32/ISCSI"));
}

TEST(CrcTest, ACustomCrcAgreesWithBoostForAnyParameters)
{
    std::mt19937 random(3);
    for (int round = 0; round < 300; ++round) {
        CrcParameters p;
        static const int kWidths[] = {8, 16, 32};
        p.width = kWidths[round % 3];
        const uint32_t mask = p.width == 32 ? 0xFFFFFFFFu : (1u << p.width) - 1;
        p.poly = random() & mask;
        p.init = random() & mask;
        p.xorOut = random() & mask;
        p.refIn = round & 4;
        p.refOut = round & 8; // also the uncommon mixed reflections
        const std::optional<ChecksumAlgorithm> algorithm = ChecksumAlgorithm::Custom(p);
        ASSERT_TRUE(algorithm);
        EXPECT_EQ(algorithm->Name(), ChecksumAlgorithm::kCustomName);
        ASSERT_EQ(*algorithm->Crc(), p);
        for (const std::string &s : Samples()) {
            uint32_t expected;
            if (p.width == 8) {
                boost::crc_basic<8> crc(p.poly, p.init, p.xorOut, p.refIn, p.refOut);
                crc.process_bytes(s.data(), s.size());
                expected = crc.checksum();
            } else if (p.width == 16) {
                boost::crc_basic<16> crc(p.poly, p.init, p.xorOut, p.refIn, p.refOut);
                crc.process_bytes(s.data(), s.size());
                expected = crc.checksum();
            } else {
                boost::crc_basic<32> crc(p.poly, p.init, p.xorOut, p.refIn, p.refOut);
                crc.process_bytes(s.data(), s.size());
                expected = crc.checksum();
            }
            ASSERT_EQ(algorithm->Compute(s), expected)
                << "width " << p.width << " poly " << std::hex << p.poly << " init " << p.init << " refIn " << p.refIn
                << " refOut " << p.refOut << " over " << std::dec << s.size() << " bytes";
        }
    }
}

TEST(CrcTest, ACustomCrcWithCatalogueParametersIsThatCrcButNotEqualToIt)
{
    const ChecksumAlgorithm modbus = Named("CRC-16/MODBUS");
    const std::optional<ChecksumAlgorithm> custom = ChecksumAlgorithm::Custom(*modbus.Crc());
    ASSERT_TRUE(custom);
    EXPECT_EQ(custom->Compute("123456789"), 0x4B37u);
    EXPECT_NE(*custom, modbus); // a custom one stays custom in a file
    EXPECT_EQ(*custom, *ChecksumAlgorithm::Custom(*modbus.Crc()));
}

TEST(CrcTest, ACustomCrcNeedsAWidthOf8Or16Or32AndValuesWithinIt)
{
    EXPECT_FALSE(ChecksumAlgorithm::Custom(CrcParameters{12, 0x80F, 0, false, false, 0}));
    EXPECT_FALSE(ChecksumAlgorithm::Custom(CrcParameters{8, 0x107, 0, false, false, 0}));
    EXPECT_FALSE(ChecksumAlgorithm::Custom(CrcParameters{16, 0x1021, 0x10000, false, false, 0}));
    EXPECT_FALSE(ChecksumAlgorithm::Custom(CrcParameters{16, 0x1021, 0, false, false, 0x1FFFF}));
    EXPECT_TRUE(ChecksumAlgorithm::Custom(CrcParameters{32, 0xFFFFFFFF, 0xFFFFFFFF, true, false, 0xFFFFFFFF}));
}

std::string Bytes(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s.push_back(static_cast<char>(b));
    return s;
}

ChecksumSpec Spec(const std::string &name, std::size_t skipStart = 0, std::size_t skipEnd = 0)
{
    ChecksumSpec spec = ChecksumSpec::For(Named(name));
    spec.skipStart = skipStart;
    spec.skipEnd = skipEnd;
    return spec;
}

struct Framing {
    const char *what;
    ChecksumSpec spec;
    std::string frame;
    std::string framed;
};

void PrintTo(const Framing &c, std::ostream *os) { *os << c.what; }

class FramingTest : public testing::TestWithParam<Framing> {};

TEST_P(FramingTest, WritesTheChecksumWhereTheSpecSaysAndChecksItBack)
{
    const Framing &c = GetParam();
    std::string frame = c.frame;
    ASSERT_TRUE(codec::ApplyChecksum(c.spec, frame).ok()) << c.what;
    EXPECT_EQ(frame, c.framed) << c.what;
    EXPECT_EQ(codec::CheckFrame(c.spec, frame).verdict, FrameCheck::Good) << c.what;
}

ChecksumSpec WithOutput(ChecksumSpec spec, ChecksumOutput output, ByteOrder order)
{
    spec.output = output;
    spec.order = order;
    return spec;
}

ChecksumSpec OverHex(ChecksumSpec spec)
{
    spec.input = ChecksumInput::HexText;
    spec.output = ChecksumOutput::HexText;
    return spec;
}

INSTANTIATE_TEST_SUITE_P(
    Frames, FramingTest,
    testing::Values(Framing{"Modbus RTU: the CRC low byte first", Spec("CRC-16/MODBUS"), Bytes({1, 3, 0, 0, 0, 2}),
                            Bytes({1, 3, 0, 0, 0, 2, 0xC4, 0x0B})},
                    Framing{"XMODEM: high byte first", Spec("CRC-16/XMODEM"), "123456789", "123456789\x31\xC3"},
                    Framing{"the order chosen over the usual one",
                            WithOutput(Spec("CRC-16/MODBUS"), ChecksumOutput::Bytes, ByteOrder::BigEndian), "123456789",
                            "123456789\x4B\x37"},
                    Framing{"CRC-32 low byte first", Spec("CRC-32/ISO-HDLC"), "123456789", "123456789\x26\x39\xF4\xCB"},
                    Framing{"before the tail the range leaves out, after the head", Spec("SUM-8", 1, 1),
                            "\x02"
                            "123456789\x03",
                            "\x02"
                            "123456789\xDD\x03"},
                    Framing{"hex characters, upper case",
                            WithOutput(Spec("CRC-16/MODBUS"), ChecksumOutput::HexText, ByteOrder::BigEndian),
                            "123456789", "1234567894B37"},
                    Framing{"hex characters low byte first",
                            WithOutput(Spec("CRC-16/MODBUS"), ChecksumOutput::HexText, ByteOrder::LittleEndian),
                            "123456789", "123456789374B"},
                    Framing{"Modbus ASCII: LRC of the bytes the characters stand for", OverHex(Spec("LRC", 1, 2)),
                            ":010300000002\r\n", ":010300000002FA\r\n"},
                    Framing{"NMEA: '*' and two characters, the '$' not summed", Spec("NMEA", 0, 2),
                            "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,\r\n",
                            "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n"},
                    Framing{"NMEA after a '*' already typed", Spec("NMEA", 1, 2),
                            "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*\r\n",
                            "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n"},
                    Framing{"an empty range", Spec("CRC-16/XMODEM", 1, 1), "ab", std::string("a\0\0b", 4)}));

TEST(FramingTest, AFrameTooShortForItsRangeIsAFaultAndStaysAsItWas)
{
    const ChecksumSpec spec = Spec("CRC-16/MODBUS", 2, 3);
    std::string frame = "abcd";
    const ChecksumFault fault = codec::ApplyChecksum(spec, frame);
    EXPECT_EQ(fault.kind, ChecksumFault::FrameTooShort);
    EXPECT_EQ(frame, "abcd");
    EXPECT_EQ(codec::DescribeChecksumFault(spec, fault), "帧只有 4 个字节，不够校验范围跳过的开头 2 个和结尾 3 个字节");
    // Skips that overflow when added are too short as well.
    ChecksumSpec huge = spec;
    huge.skipStart = huge.skipEnd = std::size_t(-1) / 2 + 2;
    EXPECT_EQ(codec::ApplyChecksum(huge, frame).kind, ChecksumFault::FrameTooShort);
    EXPECT_EQ(codec::CheckFrame(huge, frame).verdict, FrameCheck::TooShort);
}

TEST(FramingTest, AHexRangeThatIsNotHexIsAFault)
{
    const ChecksumSpec spec = OverHex(Spec("LRC", 1, 2));
    std::string frame = ":01030G\r\n";
    const ChecksumFault fault = codec::ApplyChecksum(spec, frame);
    EXPECT_EQ(fault.kind, ChecksumFault::RangeNotHex);
    EXPECT_EQ(frame, ":01030G\r\n");
    EXPECT_EQ(codec::CheckFrame(spec, ":01030GFA\r\n").verdict, FrameCheck::Unreadable);
}

TEST(FrameCheckTest, ABadChecksumGivesTheExpectedValueAndTheOneFound)
{
    const ChecksumSpec modbus = Spec("CRC-16/MODBUS");
    const FrameCheck bad = codec::CheckFrame(modbus, Bytes({1, 3, 0, 0, 0, 2, 0xC4, 0x0C}));
    EXPECT_EQ(bad.verdict, FrameCheck::Bad);
    EXPECT_EQ(bad.expected, 0x0BC4u);
    EXPECT_EQ(bad.found, 0x0CC4u);

    const ChecksumSpec nmea = Spec("NMEA", 0, 2);
    const FrameCheck lower = codec::CheckFrame(nmea, "$GPXTE,A,A,0.67,L,N*6f\r\n");
    EXPECT_EQ(lower.verdict, FrameCheck::Good) << "hex characters are read in either case";
    EXPECT_EQ(codec::CheckFrame(nmea, "$GPXTE,A,A,0.67,L,N*6E\r\n").verdict, FrameCheck::Bad);
    EXPECT_EQ(codec::CheckFrame(nmea, "$GPXTE,A,A,0.67,L,N-6F\r\n").verdict, FrameCheck::Unreadable);
    EXPECT_EQ(codec::CheckFrame(nmea, "$GPXTE,A,A,0.67,L,N*6G\r\n").verdict, FrameCheck::Unreadable);
}

TEST(FrameCheckTest, TooShortIsExactlyShorterThanHeadChecksumAndTail)
{
    const ChecksumSpec spec = Spec("CRC-16/MODBUS", 1, 1); // 1 + 2 + 1 bytes at least
    EXPECT_EQ(codec::CheckFrame(spec, "").verdict, FrameCheck::TooShort);
    EXPECT_EQ(codec::CheckFrame(spec, "abc").verdict, FrameCheck::TooShort);
    std::string framed = "ab";
    ASSERT_TRUE(codec::ApplyChecksum(spec, framed).ok());
    ASSERT_EQ(framed.size(), 4u);
    EXPECT_EQ(codec::CheckFrame(spec, framed).verdict, FrameCheck::Good);
    EXPECT_EQ(codec::CheckFrame(Spec("NMEA"), "*F").verdict, FrameCheck::TooShort);
}

TEST(ChecksumSpecTest, TheUsualOrderFollowsTheCrcsReflection)
{
    EXPECT_EQ(Spec("CRC-16/MODBUS").order, ByteOrder::LittleEndian);
    EXPECT_EQ(Spec("CRC-16/KERMIT").order, ByteOrder::LittleEndian);
    EXPECT_EQ(Spec("CRC-16/XMODEM").order, ByteOrder::BigEndian);
    EXPECT_EQ(Spec("CRC-16/IBM-3740").order, ByteOrder::BigEndian);
    EXPECT_EQ(Spec("NMEA").output, ChecksumOutput::HexText);
    EXPECT_EQ(Spec("LRC").output, ChecksumOutput::Bytes);
}

} // namespace
