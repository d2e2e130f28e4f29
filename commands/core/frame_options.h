// How a text becomes the bytes of one send, for a command row and for a send
// memo's history alike: read as escaped text or as hex, an ending appended,
// then a checksum written in.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "codec/byte_notation.h"
#include "codec/checksum_spec.h"

namespace commands {

enum class LineEnding : unsigned char { None, Cr, Lf, CrLf };

const char *EndingBytes(LineEnding ending);

struct FrameOptions {
    bool hex = false; // the text is hex digits, not escaped text
    LineEnding ending = LineEnding::None;
    std::optional<codec::ChecksumSpec> checksum; // none: nothing computed, nothing added

    bool operator==(const FrameOptions &other) const;
    bool operator!=(const FrameOptions &other) const { return !(*this == other); }
};

struct PreparedFrame {
    std::string bytes; // empty unless ok()
    // The first thing wrong: the text (with its column), or the checksum
    // (a frame too short for its range, a range that is not hex).
    codec::NotationResult notation;
    codec::ChecksumFault checksum;
    bool ok() const { return notation.ok() && checksum.ok(); }
};

PreparedFrame PrepareFrame(std::string_view text, const FrameOptions &options);

} // namespace commands
