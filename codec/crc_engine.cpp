#include "codec/crc_engine.h"

#include <cstring>

#include "codec/crc_engine_optimal.h"

// The slicing loads four bytes at a time as one number.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "CrcEngine::Compute reads words as little-endian");

namespace codec {

namespace {

uint32_t Mask(int width) { return width == 32 ? 0xFFFFFFFFu : (1u << width) - 1; }

uint32_t Reflect(uint32_t value, int width)
{
    uint32_t out = 0;
    for (int i = 0; i < width; ++i, value >>= 1)
        out = out << 1 | (value & 1);
    return out;
}

template <std::size_t Bits>
uint32_t BasicRegister(const CrcParameters &p, const unsigned char *bytes, std::size_t count)
{
    boost::crc_basic<Bits> crc(p.poly, 0, 0, p.refIn, p.refIn);
    crc.process_bytes(bytes, count);
    return static_cast<uint32_t>(crc.checksum());
}

uint32_t Load32(const unsigned char *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

} // namespace

bool CrcParameters::Valid() const
{
    if (width != 8 && width != 16 && width != 32)
        return false;
    const uint32_t mask = Mask(width);
    return (poly & ~mask) == 0 && (init & ~mask) == 0 && (xorOut & ~mask) == 0;
}

bool CrcParameters::operator==(const CrcParameters &o) const
{
    return width == o.width && poly == o.poly && init == o.init && refIn == o.refIn && refOut == o.refOut &&
           xorOut == o.xorOut;
}

void CrcEngine::SetStart()
{
    start_ =
        parameters_.refIn ? Reflect(parameters_.init, parameters_.width) : parameters_.init << (32 - parameters_.width);
}

CrcEngine::CrcEngine(const CrcParameters &parameters)
{
    parameters_ = parameters;
    const CrcParameters &p = parameters_;
    switch (p.width) {
    case 8:
        MakeTables([&p](const unsigned char *b, std::size_t n) { return BasicRegister<8>(p, b, n); });
        break;
    case 16:
        MakeTables([&p](const unsigned char *b, std::size_t n) { return BasicRegister<16>(p, b, n); });
        break;
    default:
        MakeTables([&p](const unsigned char *b, std::size_t n) { return BasicRegister<32>(p, b, n); });
        break;
    }
    SetStart();
}

uint32_t CrcEngine::Compute(const unsigned char *p, std::size_t n) const
{
    const CrcParameters &c = parameters_;
    const auto &t = table_;
    uint32_t reg = start_;
    if (c.refIn) {
        // The register is kept reflected: its low byte meets the next byte.
        for (; n >= 8; p += 8, n -= 8) {
            const uint32_t one = Load32(p) ^ reg;
            const uint32_t two = Load32(p + 4);
            reg = t[7][one & 0xFF] ^ t[6][(one >> 8) & 0xFF] ^ t[5][(one >> 16) & 0xFF] ^ t[4][one >> 24] ^
                  t[3][two & 0xFF] ^ t[2][(two >> 8) & 0xFF] ^ t[1][(two >> 16) & 0xFF] ^ t[0][two >> 24];
        }
        if (n >= 4) { // short frames (a Modbus request is 6 bytes before its CRC)
            const uint32_t one = Load32(p) ^ reg;
            reg = t[3][one & 0xFF] ^ t[2][(one >> 8) & 0xFF] ^ t[1][(one >> 16) & 0xFF] ^ t[0][one >> 24];
            p += 4;
            n -= 4;
        }
        for (; n > 0; --n)
            reg = (reg >> 8) ^ t[0][(reg ^ *p++) & 0xFF];
        if (!c.refOut)
            reg = Reflect(reg, c.width);
    } else {
        // The register is kept in the top bits: its high byte meets the next byte.
        for (; n >= 8; p += 8, n -= 8) {
            const uint32_t one = __builtin_bswap32(Load32(p)) ^ reg;
            const uint32_t two = __builtin_bswap32(Load32(p + 4));
            reg = t[7][one >> 24] ^ t[6][(one >> 16) & 0xFF] ^ t[5][(one >> 8) & 0xFF] ^ t[4][one & 0xFF] ^
                  t[3][two >> 24] ^ t[2][(two >> 16) & 0xFF] ^ t[1][(two >> 8) & 0xFF] ^ t[0][two & 0xFF];
        }
        if (n >= 4) {
            const uint32_t one = __builtin_bswap32(Load32(p)) ^ reg;
            reg = t[3][one >> 24] ^ t[2][(one >> 16) & 0xFF] ^ t[1][(one >> 8) & 0xFF] ^ t[0][one & 0xFF];
            p += 4;
            n -= 4;
        }
        for (; n > 0; --n)
            reg = (reg << 8) ^ t[0][(reg >> 24) ^ *p++];
        reg >>= 32 - c.width;
        if (c.refOut)
            reg = Reflect(reg, c.width);
    }
    return (reg ^ c.xorOut) & Mask(c.width);
}

} // namespace codec
