// The hex view's rows: up to kBytesPerRow bytes each, and a new row at every
// frame start (a pause of kFramePauseMs or more before a byte), so that a
// device's frames start on rows of their own.  Row questions cost a binary
// search over the times' blocks and the decoding of one, whatever the history
// holds; the row counts are kept as bytes arrive.
//
// Works on ArrivalTimes (the view, on the GUI thread) or on a TimesSnapshot
// (the saver's worker thread); `HexRows rows(times)` picks the right one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "memo/document/arrival_times.h"

namespace history {

constexpr unsigned kBytesPerRow = 16;

template <class Times>
class HexRows {
public:
    explicit HexRows(const Times &times) : times_(times) {}
    // 0 when empty.
    uint64_t RowCount() const;
    // The offset of the row's first byte; the history's size for a row at or past RowCount().
    uint64_t RowStart(uint64_t row) const;
    // One past the row's last byte.
    uint64_t RowEnd(uint64_t row) const;
    // The row that holds the byte at offset (the last row at or past the end; 0 when empty).
    uint64_t RowOf(uint64_t offset) const;

private:
    const Times &times_;
};

extern template class HexRows<ArrivalTimes>;
extern template class HexRows<TimesSnapshot>;

// The characters column: appends the UTF-8 text shown for one row's bytes
// (the text view's stand-ins); supplied by the GUI layer, which knows the
// code page, and safe to call from any thread.
using RowCharacters = void (*)(const unsigned char *bytes, std::size_t count, std::string &utf8);

// One row as text, as the view shows it and "Save As" (hex) writes it:
//   "0000001F  48 65 6C 6C 6F 0D 0A                             Hello␍␊"
// an offset of at least 8 upper-case hex digits, two spaces, the bytes in
// upper-case hex separated by one space and padded with blanks to the width
// of 16 (47 characters), two spaces, the characters; no line end.  Without a
// characters function, printable ASCII shows as itself and any other byte as
// '.'.  With times shown the caller puts "HH:MM:SS.mmm  " first.
void AppendHexRow(uint64_t offset, const unsigned char *bytes, std::size_t count, RowCharacters characters,
                  std::string &out);

} // namespace history
