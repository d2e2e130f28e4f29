// Text with times: each line's first byte's time ("HH:MM:SS.mmm ") before the
// line, the line's bytes as they are.  Lines end at LF, CR LF or a lone CR,
// as the memo counts breaks.  The bytes come in chunks that may end anywhere,
// also between a CR and its LF; the state carries over.  Used by "Save As"
// and by the log.
#pragma once

#include <cstddef>
#include <string>

#include "memo/document/arrival_clock.h"

namespace history::detail {

// The offset of the first CR or LF in p[0, n), or n.
std::size_t FindLineBreak(const char *p, std::size_t n);

class LineTimesFormat {
public:
    // Appends bytes[0, count) to out with the times put in; timeAt(i) is the
    // arrival time of bytes[i], asked once per line, in increasing i.
    template <class TimeAt>
    void Append(const char *bytes, std::size_t count, TimeAt &&timeAt, std::string &out)
    {
        std::size_t i = 0;
        while (i < count) {
            if (afterCr_) {
                afterCr_ = false;
                if (bytes[i] == '\n') {
                    out.push_back('\n');
                    ++i;
                    continue;
                }
            }
            if (lineStart_) {
                AppendClockText(timeAt(i), out);
                out.push_back(' ');
                lineStart_ = false;
            }
            const std::size_t at = i + FindLineBreak(bytes + i, count - i);
            if (at == count) {
                out.append(bytes + i, count - i);
                return;
            }
            out.append(bytes + i, at + 1 - i);
            lineStart_ = true;
            afterCr_ = bytes[at] == '\r';
            i = at + 1;
        }
    }

private:
    bool lineStart_ = true; // the next byte begins a line
    bool afterCr_ = false;  // the last byte was a CR: an LF next belongs to its break
};

} // namespace history::detail
