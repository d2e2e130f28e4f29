#include "memo/view/gbk_display.h"

#include <array>
#include <memory>

#include <QStringDecoder>

namespace gbk {
namespace {

constexpr char16_t kControlPictures = 0x2400; // + byte, for 0x00-0x1F
constexpr char16_t kDeletePicture = 0x2421;
constexpr char16_t kBraille = 0x2800; // + byte, for lone high bytes
constexpr char16_t kEuro = 0x20AC;    // byte 0x80 in code page 936
constexpr char16_t kLineSeparator = 0x2028;

constexpr int kLeadSpan = textstore::kGbkLeads.last - textstore::kGbkLeads.first + 1;
constexpr int kTrailSpan = 0xFE - 0x40 + 1;

bool IsTrailByte(unsigned char b) { return b >= 0x40 && b <= 0xFE && b != 0x7F; }

// Characters that already stand for a single byte or for a line break; a pair
// that decodes to one of them would not come back as the same bytes.
bool IsReserved(char16_t c)
{
    return c < 0x80 || (c >= kControlPictures && c <= kDeletePicture) ||
           (c >= kBraille + 0x80 && c <= kBraille + 0xFF) || c == kEuro || c == kLineSeparator || c == 0x2029 ||
           c == 0xFFFD || (c >= 0xD800 && c <= 0xDFFF);
}

struct Tables {
    std::array<char16_t, kLeadSpan * kTrailSpan> pairChar{}; // by (lead - first lead, trail - 0x40)
    std::array<unsigned short, 0x10000> charPair{};          // lead << 8 | trail, 0 = none

    Tables()
    {
        QStringDecoder decoder("GBK", QStringConverter::Flag::Stateless);
        for (int lead = textstore::kGbkLeads.first; lead <= textstore::kGbkLeads.last; ++lead)
            for (int trail = 0x40; trail <= 0xFE; ++trail) {
                if (!IsTrailByte(static_cast<unsigned char>(trail)))
                    continue;
                const char bytes[2] = {char(lead), char(trail)};
                const QString decoded = decoder.decode(QByteArrayView(bytes, 2));
                if (decoded.size() != 1)
                    continue;
                const char16_t c = decoded.at(0).unicode();
                if (IsReserved(c) || charPair[c] != 0)
                    continue; // first pair wins; a duplicate shows byte by byte
                charPair[c] = static_cast<unsigned short>(lead << 8 | trail);
                pairChar[(lead - textstore::kGbkLeads.first) * kTrailSpan + (trail - 0x40)] = c;
            }
    }
};

const Tables &SharedTables()
{
    static const std::unique_ptr<Tables> instance = std::make_unique<Tables>();
    return *instance;
}

} // namespace

char16_t PairChar(unsigned char lead, unsigned char trail)
{
    if (!IsLeadByte(lead) || !IsTrailByte(trail))
        return 0;
    return SharedTables().pairChar[(lead - textstore::kGbkLeads.first) * kTrailSpan + (trail - 0x40)];
}

char16_t ByteChar(unsigned char b)
{
    if (b == '\t' || (b >= 0x20 && b < 0x7F))
        return b;
    if (b < 0x20)
        return char16_t(kControlPictures + b);
    if (b == 0x7F)
        return kDeletePicture;
    if (b == 0x80)
        return kEuro;
    return char16_t(kBraille + b);
}

int CharBytes(char16_t c, char out[2])
{
    if (c < 0x80) {
        out[0] = char(c);
        return 1;
    }
    if (c >= kControlPictures && c < kControlPictures + 0x20) {
        out[0] = char(c - kControlPictures);
        return 1;
    }
    if (c == kDeletePicture) {
        out[0] = 0x7F;
        return 1;
    }
    if (c >= kBraille + 0x81 && c <= kBraille + 0xFF) {
        out[0] = char(c - kBraille);
        return 1;
    }
    if (c == kEuro || c == kBraille + 0x80) {
        out[0] = char(0x80);
        return 1;
    }
    if (c == kLineSeparator) {
        out[0] = '\r';
        out[1] = '\n';
        return 2;
    }
    const unsigned short pair = SharedTables().charPair[c];
    if (pair == 0) {
        out[0] = '?';
        return 1;
    }
    out[0] = char(pair >> 8);
    out[1] = char(pair & 0xFF);
    return 2;
}

} // namespace gbk
