// What a device or peer sends during a flood, made on the fly in chunks so
// that the benchmark itself holds none of it: a device-style log (time stamp
// with milliseconds, level, module, a message with varying numbers and a
// random id per line), random bytes of every value, or the older figures'
// repeating pattern of numbered lines.  The same kind and seed give the same
// bytes, so a sender and a checker can each make them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class FloodKind {
    Log,    // device log, CR LF line ends
    LogLf,  // the same with LF line ends
    Random, // every byte value, no structure
    Lines,  // numbered lines of ASCII and GBK text, repeating every MiB
    Flat,   // the same without any CR or LF
};

// Parses "log", "loglf", "random", "lines" or "flat"; false for anything else.
bool ParseFloodKind(const std::string &name, FloodKind &kind);
const char *FloodKindName(FloodKind kind);

class FloodSource {
public:
    explicit FloodSource(FloodKind kind, uint64_t seed = 1);

    // Writes the next count bytes of the stream to out.
    void Fill(char *out, std::size_t count);

private:
    void Refill();
    void AppendLogLine();

    FloodKind kind_;
    uint64_t state_;
    uint64_t clockMs_; // time of the current log line, since midnight
    int day_ = 17;     // day of the month in the time stamp
    std::vector<char> block_;
    std::size_t used_ = 0;   // bytes of block_ already handed out
    std::size_t filled_ = 0; // bytes of block_ made
    std::string pattern_;    // Lines and Flat
    std::size_t patternAt_ = 0;
};
