// Where a frame's checksum is taken and written: over the whole frame, or
// over a range that leaves out its first skipStart and last skipEnd bytes (a
// leading ':' or '$', an ETX or a CR LF tail), written right after the range
// (so before the tail it leaves out), as bytes in either order or as upper
// case hex characters.  Applied to a frame before it is sent, checked on a
// frame received.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "codec/checksum_algorithm.h"

namespace codec {

// What the range holds: bytes, or hex characters whose bytes are summed
// (Modbus ASCII: ":0103..." with its LRC over 01 03 ...).
enum class ChecksumInput : unsigned char { Bytes, HexText };
enum class ChecksumOutput : unsigned char { Bytes, HexText };
// Big endian: the high byte first; little endian: the low byte first (Modbus).
enum class ByteOrder : unsigned char { BigEndian, LittleEndian };

// NMEA is always written "*HH" after the range: a '$' or '!' opening the
// range and a '*' closing it are not summed, and that '*' is not written
// twice; input, output and order do not apply to it.
struct ChecksumSpec {
    ChecksumAlgorithm algorithm;
    std::size_t skipStart = 0;
    std::size_t skipEnd = 0;
    ChecksumInput input = ChecksumInput::Bytes;
    ChecksumOutput output = ChecksumOutput::Bytes;
    ByteOrder order = ByteOrder::LittleEndian;

    // The algorithm over the whole frame as bytes, in its usual order: low
    // byte first for the CRCs whose output is reflected (MODBUS, KERMIT, ARC,
    // CRC-32), high byte first for the others (XMODEM, IBM-3740).
    static ChecksumSpec For(const ChecksumAlgorithm &algorithm);

    bool operator==(const ChecksumSpec &other) const;
    bool operator!=(const ChecksumSpec &other) const { return !(*this == other); }
};

struct ChecksumFault {
    enum Kind : unsigned char {
        None,
        FrameTooShort, // fewer bytes than skipStart + skipEnd
        RangeNotHex,   // input is hex text, and the range is not
    } kind = None;
    std::size_t frameLength = 0;
    bool ok() const { return kind == None; }
};

// Writes the checksum into the frame; on a fault the frame is left as it was.
ChecksumFault ApplyChecksum(const ChecksumSpec &spec, std::string &frame);

// The bytes the checksum takes in a frame ("*HH" for NMEA).
std::size_t ChecksumFieldLength(const ChecksumSpec &spec);

struct FrameCheck {
    enum Verdict : unsigned char {
        Good,
        Bad,        // expected is what the range gives, found what the frame holds
        TooShort,   // fewer bytes than the range, the checksum and the tail
        Unreadable, // hex characters wanted (in the range or the field) and not there
    } verdict = Good;
    uint32_t expected = 0;
    uint32_t found = 0;
};

// A received frame against the spec: the checksum is looked for right after
// the range, before the last skipEnd bytes.  Hex characters are read in
// either case.  Allocates nothing for byte input.
FrameCheck CheckFrame(const ChecksumSpec &spec, const char *data, std::size_t count);
inline FrameCheck CheckFrame(const ChecksumSpec &spec, std::string_view frame)
{
    return CheckFrame(spec, frame.data(), frame.size());
}

// The operator's message for a fault (UTF-8, Chinese).
std::string DescribeChecksumFault(const ChecksumSpec &spec, const ChecksumFault &fault);

} // namespace codec
