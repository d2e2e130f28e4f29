#include "codec/checksum_algorithm.h"

#include <deque>

#include "codec/crc_engine_optimal.h"

namespace codec {

struct ChecksumAlgorithm::Entry {
    std::string name;
    ChecksumKind kind;
    const CrcEngine *engine; // for the catalogue's CRCs
    std::vector<std::string> aliases;
};

namespace {

struct Catalogue {
    std::deque<CrcEngine> engines; // a deque: entries point into it
    std::vector<ChecksumAlgorithm::Entry> entries;
    ChecksumAlgorithm::Entry custom{ChecksumAlgorithm::kCustomName, ChecksumKind::Crc, nullptr, {}};
    std::vector<std::string> names;
};

// The CRC catalogue's parameters (its check values over "123456789" are in
// the tests).
Catalogue MakeCatalogue()
{
    Catalogue c;
    auto crc = [&c](std::string name, CrcEngine engine, std::vector<std::string> aliases) {
        c.engines.push_back(std::move(engine));
        c.entries.push_back({std::move(name), ChecksumKind::Crc, &c.engines.back(), std::move(aliases)});
    };
    crc("CRC-8/SMBUS", CrcEngine::Optimal<8, 0x07, 0x00, false, false, 0x00>(), {"CRC-8"});
    crc("CRC-8/MAXIM-DOW", CrcEngine::Optimal<8, 0x31, 0x00, true, true, 0x00>(), {"CRC-8/MAXIM", "DOW-CRC"});
    crc("CRC-16/MODBUS", CrcEngine::Optimal<16, 0x8005, 0xFFFF, true, true, 0x0000>(), {"MODBUS"});
    crc("CRC-16/IBM-3740", CrcEngine::Optimal<16, 0x1021, 0xFFFF, false, false, 0x0000>(),
        {"CRC-16/CCITT-FALSE", "CCITT-FALSE", "CRC-16/AUTOSAR"});
    crc("CRC-16/XMODEM", CrcEngine::Optimal<16, 0x1021, 0x0000, false, false, 0x0000>(),
        {"XMODEM", "ZMODEM", "CRC-16/ACORN", "CRC-16/LTE", "CRC-16/V-41-MSB"});
    crc("CRC-16/KERMIT", CrcEngine::Optimal<16, 0x1021, 0x0000, true, true, 0x0000>(),
        {"KERMIT", "CRC-16/CCITT", "CRC-16/CCITT-TRUE", "CRC-16/V-41-LSB", "CRC-CCITT"});
    crc("CRC-16/ARC", CrcEngine::Optimal<16, 0x8005, 0x0000, true, true, 0x0000>(),
        {"ARC", "CRC-16", "CRC-16/LHA", "CRC-IBM"});
    crc("CRC-32/ISO-HDLC", CrcEngine::Optimal<32, 0x04C11DB7, 0xFFFFFFFF, true, true, 0xFFFFFFFF>(),
        {"CRC-32", "CRC-32/ADCCP", "CRC-32/V-42", "CRC-32/XZ", "PKZIP"});
    crc("CRC-32/ISCSI", CrcEngine::Optimal<32, 0x1EDC6F41, 0xFFFFFFFF, true, true, 0xFFFFFFFF>(),
        {"CRC-32C", "CRC-32/CASTAGNOLI", "CRC-32/BASE91-C", "CRC-32/INTERLAKEN"});
    c.entries.push_back({"SUM-8", ChecksumKind::Sum8, nullptr, {}});
    c.entries.push_back({"XOR-8", ChecksumKind::Xor8, nullptr, {"BCC"}});
    c.entries.push_back({"LRC", ChecksumKind::Lrc, nullptr, {}});
    c.entries.push_back({"NMEA", ChecksumKind::Nmea, nullptr, {}});
    for (const ChecksumAlgorithm::Entry &entry : c.entries)
        c.names.push_back(entry.name);
    return c;
}

const Catalogue &TheCatalogue()
{
    static const Catalogue catalogue = MakeCatalogue();
    return catalogue;
}

bool SameIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

uint8_t Sum(const unsigned char *p, std::size_t n)
{
    uint8_t sum = 0;
    for (std::size_t i = 0; i < n; ++i)
        sum = static_cast<uint8_t>(sum + p[i]);
    return sum;
}

uint8_t Xor(const unsigned char *p, std::size_t n)
{
    uint8_t x = 0;
    for (std::size_t i = 0; i < n; ++i)
        x ^= p[i];
    return x;
}

} // namespace

ChecksumAlgorithm::ChecksumAlgorithm() : entry_(&TheCatalogue().entries[2]) {}

std::optional<ChecksumAlgorithm> ChecksumAlgorithm::Named(std::string_view name)
{
    for (const Entry &entry : TheCatalogue().entries) {
        if (SameIgnoringCase(entry.name, name))
            return ChecksumAlgorithm(&entry);
        for (const std::string &alias : entry.aliases) {
            if (SameIgnoringCase(alias, name))
                return ChecksumAlgorithm(&entry);
        }
    }
    return std::nullopt;
}

std::optional<ChecksumAlgorithm> ChecksumAlgorithm::Custom(const CrcParameters &parameters)
{
    if (!parameters.Valid())
        return std::nullopt;
    ChecksumAlgorithm algorithm(&TheCatalogue().custom);
    algorithm.custom_ = std::make_shared<const CrcEngine>(parameters);
    return algorithm;
}

const std::vector<std::string> &ChecksumAlgorithm::CatalogueNames() { return TheCatalogue().names; }

const std::string &ChecksumAlgorithm::Name() const { return entry_->name; }

ChecksumKind ChecksumAlgorithm::Kind() const { return entry_->kind; }

const CrcParameters *ChecksumAlgorithm::Crc() const
{
    if (custom_)
        return &custom_->Parameters();
    return entry_->engine ? &entry_->engine->Parameters() : nullptr;
}

int ChecksumAlgorithm::ValueBytes() const
{
    const CrcParameters *crc = Crc();
    return crc ? crc->width / 8 : 1;
}

uint32_t ChecksumAlgorithm::Compute(const unsigned char *data, std::size_t count) const
{
    switch (entry_->kind) {
    case ChecksumKind::Crc:
        return (custom_ ? *custom_ : *entry_->engine).Compute(data, count);
    case ChecksumKind::Sum8:
        return Sum(data, count);
    case ChecksumKind::Lrc:
        return static_cast<uint8_t>(0x100 - Sum(data, count));
    case ChecksumKind::Xor8:
    case ChecksumKind::Nmea:
        return Xor(data, count);
    }
    return 0;
}

bool ChecksumAlgorithm::operator==(const ChecksumAlgorithm &other) const
{
    if (entry_ != other.entry_)
        return false;
    return !custom_ || custom_->Parameters() == other.custom_->Parameters();
}

} // namespace codec
