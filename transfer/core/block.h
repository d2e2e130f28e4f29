// One block on the line: SOH or STX, the block number and its complement,
// 128 or 1024 bytes of data, then an arithmetic checksum (1 byte) or a
// CRC-16/XMODEM (2 bytes, high byte first).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace transfer {

enum class Check { Sum, Crc };

// CRC-16/XMODEM (polynomial 0x1021, start 0, not reflected), continued from crc.
uint16_t Crc16(const uint8_t *data, std::size_t n, uint16_t crc = 0);
// The low byte of the sum of the bytes.
uint8_t Checksum(const uint8_t *data, std::size_t n);

constexpr std::size_t CheckBytes(Check check) { return check == Check::Crc ? 2 : 1; }
// Bytes of a whole block of dataSize (128 or 1024) on the line.
constexpr std::size_t BlockBytes(std::size_t dataSize, Check check) { return 3 + dataSize + CheckBytes(check); }
// The data size a block's first byte announces, or 0 when it is neither SOH nor STX.
std::size_t DataSizeOf(uint8_t header);

// Appends block `number` holding data[0, n) filled up to size (128 or 1024)
// with pad.
void AppendBlock(std::string &out, uint8_t number, const uint8_t *data, std::size_t n, std::size_t size, Check check,
                 uint8_t pad);

// A whole block as it came, header byte first (BlockBytes long): true when
// the number and its complement agree and the check holds.
bool BlockIntact(const uint8_t *block, std::size_t length, Check check);

} // namespace transfer
