// A CRC of width 8, 16 or 32 in the catalogue's terms (polynomial, initial
// value, reflected input and output, final XOR).  Boost.CRC is the engine:
// every table entry is Boost's CRC of one byte followed by k zero bytes, and
// Compute only XORs eight of those entries per eight bytes of data ("slicing
// by 8"), since one table step per byte, as crc_optimal runs, reaches about
// 380 MB/s here and the record of received frames needs more.
#pragma once

#include <cstddef>
#include <cstdint>

namespace codec {

struct CrcParameters {
    int width = 16; // 8, 16 or 32
    uint32_t poly = 0;
    uint32_t init = 0;
    bool refIn = false;
    bool refOut = false;
    uint32_t xorOut = 0;

    // Width one of 8, 16, 32 and every value within it.
    bool Valid() const;
    bool operator==(const CrcParameters &other) const;
    bool operator!=(const CrcParameters &other) const { return !(*this == other); }
};

class CrcEngine {
public:
    // Tables made at run time by Boost's crc_basic: any valid parameters.
    explicit CrcEngine(const CrcParameters &parameters);

    // Tables made by Boost's crc_optimal for parameters known when compiling
    // (defined in crc_engine_optimal.h, which sources include, never headers).
    template <int Width, uint32_t Poly, uint32_t Init, bool RefIn, bool RefOut, uint32_t XorOut>
    static CrcEngine Optimal();

    const CrcParameters &Parameters() const { return parameters_; }
    uint32_t Compute(const unsigned char *data, std::size_t count) const;

private:
    CrcEngine() = default;
    // One byte followed by k zero bytes through Boost, from a zero register
    // without final XOR, for k = 0..7: the register, left-aligned in 32 bits
    // when the input is not reflected.
    template <typename RegisterOf>
    void MakeTables(RegisterOf registerOf);

    // Where the register starts: init, reflected or moved to the top bits.
    void SetStart();

    CrcParameters parameters_;
    uint32_t start_ = 0;
    uint32_t table_[8][256] = {};
};

} // namespace codec
