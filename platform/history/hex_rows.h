// The hex view's rows: up to kBytesPerRow bytes each, and a new row at every
// frame start (a pause of kFramePauseMs or more before a byte), so that a
// device's frames start on rows of their own.  Row questions cost a binary
// search over the frames, whatever the history holds.
//
// Works on ArrivalTimes or on a TimesSnapshot (the saver's worker thread).
#pragma once

#include <cstdint>
#include <string>

#include "platform/history/arrival_times.h"

namespace history {

constexpr unsigned kBytesPerRow = 16;

template <class Times>
class HexRows {
public:
    explicit HexRows(const Times &times);
    uint64_t RowCount() const;
    uint64_t RowStart(uint64_t row) const;
    // One past the row's last byte.
    uint64_t RowEnd(uint64_t row) const;
    // The row that holds the byte at offset (the last row at or past the end).
    uint64_t RowOf(uint64_t offset) const;
};

// The characters column: appends the UTF-8 text shown for one row's bytes
// (the text view's stand-ins); supplied by the GUI layer, which knows the
// code page, and safe to call from any thread.
using RowCharacters = void (*)(const unsigned char *bytes, std::size_t count, std::string &utf8);

// One row as text, as the view shows it and "Save As" (hex) writes it:
//   "0000001F  48 65 6C 6C 6F 0D 0A                               Hello␍␊"
// an offset of at least 8 hex digits, two spaces, the bytes in upper-case
// hex separated by one space and padded to 16 columns, two spaces, the
// characters.  With times shown the caller puts "HH:MM:SS.mmm  " first.
void AppendHexRow(uint64_t offset, const unsigned char *bytes, std::size_t count, RowCharacters characters,
                  std::string &out);

} // namespace history
