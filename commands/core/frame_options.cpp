#include "commands/core/frame_options.h"

namespace commands {

const char *EndingBytes(LineEnding ending)
{
    switch (ending) {
    case LineEnding::None:
        return "";
    case LineEnding::Cr:
        return "\r";
    case LineEnding::Lf:
        return "\n";
    case LineEnding::CrLf:
        return "\r\n";
    }
    return "";
}

bool FrameOptions::operator==(const FrameOptions &o) const
{
    return hex == o.hex && ending == o.ending && checksum == o.checksum;
}

PreparedFrame PrepareFrame(std::string_view text, const FrameOptions &options)
{
    PreparedFrame prepared;
    prepared.notation = codec::ParseCommandBytes(text, options.hex);
    if (!prepared.notation.ok())
        return prepared;
    prepared.bytes = std::move(prepared.notation.bytes);
    prepared.notation.bytes.clear();
    prepared.bytes += EndingBytes(options.ending);
    if (options.checksum) {
        prepared.checksum = codec::ApplyChecksum(*options.checksum, prepared.bytes);
        if (!prepared.checksum.ok())
            prepared.bytes.clear();
    }
    return prepared;
}

} // namespace commands
