#include "memo/document/hex_rows.h"

#include "memo/document/times_index.h"

namespace history {

static_assert(kBytesPerRow == detail::kRowBytes, "the index counts rows of the view's width");

template <class Times>
uint64_t HexRows<Times>::RowCount() const
{
    return times_.Index().RowCount();
}

template <class Times>
uint64_t HexRows<Times>::RowStart(uint64_t row) const
{
    return times_.Index().RowStart(row);
}

template <class Times>
uint64_t HexRows<Times>::RowEnd(uint64_t row) const
{
    return times_.Index().RowStart(row + 1);
}

template <class Times>
uint64_t HexRows<Times>::RowOf(uint64_t offset) const
{
    return times_.Index().RowOf(offset);
}

template class HexRows<ArrivalTimes>;
template class HexRows<TimesSnapshot>;

void AppendHexRow(uint64_t offset, const unsigned char *bytes, std::size_t count, RowCharacters characters,
                  std::string &out)
{
    static const char kDigits[] = "0123456789ABCDEF";
    // Made in place and appended at once: a hex save makes a row per 16 bytes.
    char line[16 + 2 + kBytesPerRow * 3 + 1 + kBytesPerRow];
    char *p = line;
    int digits = 8;
    while (digits < 16 && (offset >> (4 * digits)) != 0)
        ++digits;
    for (int i = digits - 1; i >= 0; --i)
        *p++ = kDigits[(offset >> (4 * i)) & 15];
    *p++ = ' ';
    const std::size_t shown = count < kBytesPerRow ? count : kBytesPerRow;
    for (std::size_t i = 0; i < kBytesPerRow; ++i) {
        *p++ = ' ';
        if (i < shown) {
            *p++ = kDigits[bytes[i] >> 4];
            *p++ = kDigits[bytes[i] & 15];
        } else {
            *p++ = ' ';
            *p++ = ' ';
        }
    }
    *p++ = ' ';
    *p++ = ' ';
    if (characters) {
        out.append(line, std::size_t(p - line));
        characters(bytes, shown, out);
        return;
    }
    for (std::size_t i = 0; i < shown; ++i)
        *p++ = bytes[i] >= 0x20 && bytes[i] < 0x7F ? char(bytes[i]) : '.';
    out.append(line, std::size_t(p - line));
}

} // namespace history
