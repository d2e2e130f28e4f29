#include "send/core/send_pacing.h"

namespace {

// Where the line break that ends at bytes[i] ends, if one does: 1 when
// bytes[i] ends one, 0 when it does not, -1 when the next byte decides.
int EndsLineBreak(const char *bytes, std::size_t count, std::size_t i, bool moreToCome)
{
    if (bytes[i] == '\n')
        return 1;
    if (bytes[i] != '\r')
        return 0;
    if (i + 1 < count)
        return bytes[i + 1] == '\n' ? 0 : 1;
    return moreToCome ? -1 : 1;
}

} // namespace

PacedPiece NextPacedPiece(const char *bytes, std::size_t count, bool moreToCome, const Pacing &pacing)
{
    if (count == 0)
        return {};
    if (!pacing.Active())
        return {count, 0};
    if (pacing.lineDelayMs <= 0) // bytes only: the breaks do not matter
        return {1, pacing.byteDelayMs};
    if (pacing.byteDelayMs > 0) {
        const int ends = EndsLineBreak(bytes, count, 0, moreToCome);
        if (ends < 0)
            return {};
        return {1, pacing.byteDelayMs + (ends > 0 ? pacing.lineDelayMs : 0)};
    }
    for (std::size_t i = 0; i < count; ++i) {
        const int ends = EndsLineBreak(bytes, count, i, moreToCome);
        if (ends > 0)
            return {i + 1, pacing.lineDelayMs};
        if (ends < 0)
            return {i, 0}; // the CR waits; 0 when it is all there is
    }
    return {count, 0};
}
