#include "codec/checksum_spec.h"

#include "compat/rtl/hex_text.h"

namespace codec {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The value's bytes in the spec's order.
void ValueBytes(const ChecksumSpec &spec, uint32_t value, unsigned char *out, int count)
{
    for (int i = 0; i < count; ++i) {
        const int shift = spec.order == ByteOrder::LittleEndian ? 8 * i : 8 * (count - 1 - i);
        out[i] = static_cast<unsigned char>(value >> shift);
    }
}

// The NMEA range without its opening '$' or '!' and its closing '*'.
std::string_view NmeaBody(std::string_view range)
{
    if (!range.empty() && (range.front() == '$' || range.front() == '!'))
        range.remove_prefix(1);
    if (!range.empty() && range.back() == '*')
        range.remove_suffix(1);
    return range;
}

// The value over the range, or false when hex text was wanted and is not there.
bool ValueOver(const ChecksumSpec &spec, std::string_view range, uint32_t &value)
{
    if (spec.algorithm.Kind() == ChecksumKind::Nmea) {
        value = spec.algorithm.Compute(NmeaBody(range));
        return true;
    }
    if (spec.input == ChecksumInput::Bytes) {
        value = spec.algorithm.Compute(range);
        return true;
    }
    const HexParse parsed = ParseHexBytes(range.data(), range.size());
    if (parsed.error != HexParse::None)
        return false;
    value = spec.algorithm.Compute(parsed.bytes);
    return true;
}

} // namespace

ChecksumSpec ChecksumSpec::For(const ChecksumAlgorithm &algorithm)
{
    ChecksumSpec spec;
    spec.algorithm = algorithm;
    const CrcParameters *crc = algorithm.Crc();
    spec.order = crc && crc->refOut ? ByteOrder::LittleEndian : ByteOrder::BigEndian;
    if (algorithm.Kind() == ChecksumKind::Nmea)
        spec.output = ChecksumOutput::HexText;
    return spec;
}

bool ChecksumSpec::operator==(const ChecksumSpec &o) const
{
    return algorithm == o.algorithm && skipStart == o.skipStart && skipEnd == o.skipEnd && input == o.input &&
           output == o.output && order == o.order;
}

std::size_t ChecksumFieldLength(const ChecksumSpec &spec)
{
    if (spec.algorithm.Kind() == ChecksumKind::Nmea)
        return 3;
    const auto bytes = static_cast<std::size_t>(spec.algorithm.ValueBytes());
    return spec.output == ChecksumOutput::HexText ? 2 * bytes : bytes;
}

ChecksumFault ApplyChecksum(const ChecksumSpec &spec, std::string &frame)
{
    ChecksumFault fault;
    fault.frameLength = frame.size();
    if (spec.skipStart > frame.size() || spec.skipEnd > frame.size() - spec.skipStart) {
        fault.kind = ChecksumFault::FrameTooShort;
        return fault;
    }
    const std::size_t end = frame.size() - spec.skipEnd;
    const std::string_view range(frame.data() + spec.skipStart, end - spec.skipStart);
    uint32_t value = 0;
    if (!ValueOver(spec, range, value)) {
        fault.kind = ChecksumFault::RangeNotHex;
        return fault;
    }
    char field[8];
    std::size_t length = 0;
    if (spec.algorithm.Kind() == ChecksumKind::Nmea) {
        if (range.empty() || range.back() != '*')
            field[length++] = '*';
        field[length++] = kHexDigits[(value >> 4) & 15];
        field[length++] = kHexDigits[value & 15];
    } else {
        unsigned char bytes[4];
        const int count = spec.algorithm.ValueBytes();
        ValueBytes(spec, value, bytes, count);
        for (int i = 0; i < count; ++i) {
            if (spec.output == ChecksumOutput::HexText) {
                field[length++] = kHexDigits[bytes[i] >> 4];
                field[length++] = kHexDigits[bytes[i] & 15];
            } else {
                field[length++] = static_cast<char>(bytes[i]);
            }
        }
    }
    frame.insert(end, field, length);
    return fault;
}

FrameCheck CheckFrame(const ChecksumSpec &spec, const char *data, std::size_t count)
{
    FrameCheck check;
    const std::size_t fieldLength = ChecksumFieldLength(spec);
    if (spec.skipStart > count || spec.skipEnd > count - spec.skipStart ||
        fieldLength > count - spec.skipStart - spec.skipEnd) {
        check.verdict = FrameCheck::TooShort;
        return check;
    }
    const std::size_t fieldAt = count - spec.skipEnd - fieldLength;
    const char *field = data + fieldAt;
    if (!ValueOver(spec, std::string_view(data + spec.skipStart, fieldAt - spec.skipStart), check.expected)) {
        check.verdict = FrameCheck::Unreadable;
        return check;
    }
    const bool nmea = spec.algorithm.Kind() == ChecksumKind::Nmea;
    if (nmea || spec.output == ChecksumOutput::HexText) {
        if (nmea && *field++ != '*') {
            check.verdict = FrameCheck::Unreadable;
            return check;
        }
        unsigned char bytes[4];
        const int n = nmea ? 1 : spec.algorithm.ValueBytes();
        for (int i = 0; i < n; ++i) {
            const int high = HexDigit(field[2 * i]);
            const int low = HexDigit(field[2 * i + 1]);
            if (high < 0 || low < 0) {
                check.verdict = FrameCheck::Unreadable;
                return check;
            }
            bytes[i] = static_cast<unsigned char>(high << 4 | low);
        }
        if (nmea) {
            check.found = bytes[0];
        } else {
            for (int i = 0; i < n; ++i) {
                const int shift = spec.order == ByteOrder::LittleEndian ? 8 * i : 8 * (n - 1 - i);
                check.found |= static_cast<uint32_t>(bytes[i]) << shift;
            }
        }
    } else {
        const int n = spec.algorithm.ValueBytes();
        for (int i = 0; i < n; ++i) {
            const int shift = spec.order == ByteOrder::LittleEndian ? 8 * i : 8 * (n - 1 - i);
            check.found |= static_cast<uint32_t>(static_cast<unsigned char>(field[i])) << shift;
        }
    }
    check.verdict = check.found == check.expected ? FrameCheck::Good : FrameCheck::Bad;
    return check;
}

std::string DescribeChecksumFault(const ChecksumSpec &spec, const ChecksumFault &fault)
{
    switch (fault.kind) {
    case ChecksumFault::None:
        return std::string();
    case ChecksumFault::FrameTooShort:
        return "帧只有 " + std::to_string(fault.frameLength) + " 个字节，不够校验范围跳过的开头 " +
               std::to_string(spec.skipStart) + " 个和结尾 " + std::to_string(spec.skipEnd) + " 个字节";
    case ChecksumFault::RangeNotHex:
        return "校验范围应是十六进制字符（" + spec.algorithm.Name() + " 按字符表示的字节计算），但不是";
    }
    return std::string();
}

} // namespace codec
