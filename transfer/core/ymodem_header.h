// YMODEM's block 0: the file's name (NUL-terminated), then its length in
// decimal, modification time in octal (seconds since 1970 UTC) and mode in
// octal, separated by single spaces; the rest NUL.  A block 0 whose name is
// empty ends the batch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace transfer {

struct FileHeader {
    std::string name; // as the sender wrote it: any bytes but NUL
    std::optional<uint64_t> size;
    int64_t mtime = 0; // 0: not known
    uint32_t mode = 0; // 0: not known
};

// Block 0's data for header: 128 bytes, or 1024 when the fields need more.
std::string FormatHeader(const FileHeader &header);

// Reads block 0's data (n bytes).  Fields that are missing or do not parse
// are left unknown; a field is never read past the data.
FileHeader ParseHeader(const uint8_t *data, std::size_t n);

} // namespace transfer
