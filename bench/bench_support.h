// Pieces the benchmarks share: the received-data pattern and peak memory.
#pragma once

#include <string>

#include <sys/resource.h>

// Peak resident set size of this process so far, in KiB.
inline long PeakRssKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// About 1 MiB of what a device or peer might send: numbered lines of mixed
// ASCII and GBK text, or the same without any CR or LF.
inline std::string ReceivedTextPattern(bool lines)
{
    std::string out;
    for (int i = 0; out.size() < (1 << 20); ++i) {
        out +=
            "sensor " + std::to_string(i) + ": value=" + std::to_string(i * 37 % 1000) + " \xD6\xD0\xCE\xC4 status ok";
        out += lines ? "\r\n" : " ";
    }
    return out;
}
