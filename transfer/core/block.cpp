#include "transfer/core/block.h"

#include <array>
#include <cstring>

#include "transfer/core/protocol.h"

namespace transfer {

namespace {

// Slicing by eight: table[k][b] is the CRC of byte b followed by k zero
// bytes, so that eight bytes cost eight independent look-ups instead of a
// chain of eight (a 16 MiB transfer checks 32 MiB).
using CrcTables = std::array<std::array<uint16_t, 256>, 8>;

constexpr CrcTables MakeCrcTables()
{
    CrcTables tables{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t crc = static_cast<uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        tables[0][i] = crc;
    }
    for (std::size_t k = 1; k < tables.size(); ++k)
        for (unsigned i = 0; i < 256; ++i)
            tables[k][i] = static_cast<uint16_t>((tables[k - 1][i] << 8) ^ tables[0][tables[k - 1][i] >> 8]);
    return tables;
}

constexpr CrcTables kCrcTables = MakeCrcTables();

} // namespace

uint16_t Crc16(const uint8_t *data, std::size_t n, uint16_t crc)
{
    const auto &t = kCrcTables;
    for (; n >= 8; n -= 8, data += 8) {
        crc = static_cast<uint16_t>(t[7][data[0] ^ (crc >> 8)] ^ t[6][data[1] ^ (crc & 0xFF)] ^ t[5][data[2]] ^
                                    t[4][data[3]] ^ t[3][data[4]] ^ t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]]);
    }
    for (std::size_t i = 0; i < n; ++i)
        crc = static_cast<uint16_t>((crc << 8) ^ t[0][((crc >> 8) ^ data[i]) & 0xFF]);
    return crc;
}

uint8_t Checksum(const uint8_t *data, std::size_t n)
{
    unsigned sum = 0;
    for (std::size_t i = 0; i < n; ++i)
        sum += data[i];
    return static_cast<uint8_t>(sum);
}

std::size_t DataSizeOf(uint8_t header)
{
    if (header == kSoh)
        return kShortBlock;
    if (header == kStx)
        return kLongBlock;
    return 0;
}

void AppendBlock(std::string &out, uint8_t number, const uint8_t *data, std::size_t n, std::size_t size, Check check,
                 uint8_t pad)
{
    const std::size_t start = out.size();
    out.resize(start + BlockBytes(size, check));
    auto *block = reinterpret_cast<uint8_t *>(&out[start]);
    block[0] = size == kLongBlock ? kStx : kSoh;
    block[1] = number;
    block[2] = static_cast<uint8_t>(0xFF - number);
    uint8_t *body = block + 3;
    if (n > 0)
        std::memcpy(body, data, n);
    std::memset(body + n, pad, size - n);
    if (check == Check::Crc) {
        const uint16_t crc = Crc16(body, size);
        body[size] = static_cast<uint8_t>(crc >> 8);
        body[size + 1] = static_cast<uint8_t>(crc);
    } else {
        body[size] = Checksum(body, size);
    }
}

bool BlockIntact(const uint8_t *block, std::size_t length, Check check)
{
    const std::size_t size = DataSizeOf(block[0]);
    if (size == 0 || length != BlockBytes(size, check))
        return false;
    if (static_cast<uint8_t>(block[1] + block[2]) != 0xFF)
        return false;
    const uint8_t *body = block + 3;
    if (check == Check::Crc)
        return Crc16(body, size) == ((body[size] << 8) | body[size + 1]);
    return Checksum(body, size) == body[size];
}

} // namespace transfer
