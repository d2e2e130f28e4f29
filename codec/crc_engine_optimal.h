// How Boost makes CrcEngine's tables; included by the sources that make
// engines, so that Boost stays out of the headers others include.
#pragma once

#include <boost/crc.hpp>

#include "codec/crc_engine.h"

namespace codec {

template <typename RegisterOf>
void CrcEngine::MakeTables(RegisterOf registerOf)
{
    unsigned char bytes[8] = {};
    for (int k = 0; k < 8; ++k) {
        for (int b = 0; b < 256; ++b) {
            bytes[0] = static_cast<unsigned char>(b);
            const uint32_t value = registerOf(bytes, static_cast<std::size_t>(k) + 1);
            table_[k][b] = parameters_.refIn ? value : value << (32 - parameters_.width);
        }
    }
}

template <int Width, uint32_t Poly, uint32_t Init, bool RefIn, bool RefOut, uint32_t XorOut>
CrcEngine CrcEngine::Optimal()
{
    CrcEngine engine;
    engine.parameters_ = CrcParameters{Width, Poly, Init, RefIn, RefOut, XorOut};
    engine.MakeTables([](const unsigned char *bytes, std::size_t count) {
        boost::crc_optimal<Width, Poly, 0, 0, RefIn, RefIn> crc;
        crc.process_bytes(bytes, count);
        return static_cast<uint32_t>(crc.checksum());
    });
    engine.SetStart();
    return engine;
}

} // namespace codec
