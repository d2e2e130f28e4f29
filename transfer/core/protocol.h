// The XMODEM family as its documents describe it (Christensen's XMODEM,
// XMODEM-CRC, Forsberg's XMODEM-1K and YMODEM batch): the variants the
// operator picks, the bytes on the line, and how long each side waits.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace transfer {

enum class Protocol {
    Xmodem,    // 128-byte blocks; the receiver starts with NAK (checksum)
    XmodemCrc, // 128-byte blocks; the receiver starts with C (CRC-16)
    Xmodem1k,  // 1024-byte blocks with CRC-16, 128-byte ones for a short tail
    Ymodem,    // a batch of files, each named by a block 0; 1024-byte blocks
};

// "XMODEM", "XMODEM-CRC", "XMODEM-1K", "YMODEM".
const char *ProtocolName(Protocol protocol);

constexpr uint8_t kSoh = 0x01; // a 128-byte block follows
constexpr uint8_t kStx = 0x02; // a 1024-byte block follows
constexpr uint8_t kEot = 0x04;
constexpr uint8_t kAck = 0x06;
constexpr uint8_t kBs = 0x08;
constexpr uint8_t kNak = 0x15;
constexpr uint8_t kCan = 0x18;
constexpr uint8_t kPad = 0x1A; // CP/M end of file, fills a short last block
constexpr uint8_t kCrcRequest = 'C';

constexpr std::size_t kShortBlock = 128;
constexpr std::size_t kLongBlock = 1024;

// How a cancel looks on the line: CAN CAN stops the peer; the backspaces
// erase the CANs should they land on a terminal (ten of each, as lrzsz sends).
constexpr int kCancelBytes = 10;

// Times and tries; the defaults are the documents'.
struct Timing {
    // Sender: for the receiver's first C or NAK.  Receiver: for the sender's
    // first block, asking again every crcRequestEvery (C) or
    // nakRequestEvery (NAK).
    std::chrono::milliseconds startWait{60000};
    std::chrono::milliseconds crcRequestEvery{3000};
    std::chrono::milliseconds nakRequestEvery{10000};
    // Sender: for the answer to a block or an EOT, or for the receiver's C
    // that asks for the next file.
    std::chrono::milliseconds answerWait{10000};
    // Receiver: for a block to begin, then between its bytes.
    std::chrono::milliseconds blockWait{10000};
    std::chrono::milliseconds byteWait{1000};
    // Both: after bytes that make no sense, the line must be quiet this long
    // before answering, so that the answer is not lost in what still comes.
    std::chrono::milliseconds quietWait{1000};
    // Sender: sends of one block.  Receiver: errors in a row.
    int tries = 10;
};

} // namespace transfer
