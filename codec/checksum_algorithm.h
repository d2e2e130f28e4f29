// The checksums an operator picks by their catalogue names (CRC-16/MODBUS,
// CRC-32/ISO-HDLC, SUM-8, ...) or as a CRC of their own parameters, and the
// value each gives over some bytes.  A value type, cheap to copy: the
// catalogue's tables are made once per process, a custom CRC's when it is
// made (keep the algorithm rather than making it per frame).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/crc_engine.h"

namespace codec {

enum class ChecksumKind : unsigned char {
    Crc,
    Sum8, // the bytes' sum modulo 256
    Xor8, // the bytes XORed (BCC)
    Lrc,  // the two's complement of the sum modulo 256, as Modbus ASCII
    Nmea, // the bytes XORed; written as "*HH" (checksum_spec.h)
};

class ChecksumAlgorithm {
public:
    // CRC-16/MODBUS.
    ChecksumAlgorithm();

    // A catalogue name or alias, any case ("crc-16/ccitt-false"); nothing
    // for an unknown name.
    static std::optional<ChecksumAlgorithm> Named(std::string_view name);
    // Nothing when the parameters are not Valid().
    static std::optional<ChecksumAlgorithm> Custom(const CrcParameters &parameters);
    // The catalogue's names, in the order the window lists them.
    static const std::vector<std::string> &CatalogueNames();
    // The name Custom's algorithms go by.
    static constexpr const char *kCustomName = "CUSTOM-CRC";

    // The catalogue name (never an alias), or kCustomName.
    const std::string &Name() const;
    bool IsCustom() const { return custom_ != nullptr; }
    ChecksumKind Kind() const;
    // The CRC's parameters; nullptr for the other kinds.
    const CrcParameters *Crc() const;
    // How many bytes the value has: 1, 2 or 4.
    int ValueBytes() const;

    uint32_t Compute(const unsigned char *data, std::size_t count) const;
    uint32_t Compute(std::string_view bytes) const
    {
        return Compute(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
    }

    // Same name, and for custom ones the same parameters.
    bool operator==(const ChecksumAlgorithm &other) const;
    bool operator!=(const ChecksumAlgorithm &other) const { return !(*this == other); }

    struct Entry; // a catalogue entry

private:
    explicit ChecksumAlgorithm(const Entry *entry) : entry_(entry) {}

    const Entry *entry_;                      // the catalogue's, or its custom entry
    std::shared_ptr<const CrcEngine> custom_; // a custom CRC's own tables
};

} // namespace codec
