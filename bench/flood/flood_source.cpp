#include "bench/flood/flood_source.h"

#include <algorithm>
#include <cstring>

#include "bench/bench_support.h"

namespace {

constexpr std::size_t kBlock = 64 * 1024;
constexpr std::size_t kLongestLine = 256;

struct Name {
    const char *text;
    std::size_t size;
};
#define NAME(s)                                                                                                        \
    {                                                                                                                  \
        s, sizeof(s) - 1                                                                                               \
    }

const Name kLevels[] = {NAME("INFO "), NAME("WARN "), NAME("ERROR"), NAME("DEBUG")};
const Name kModules[] = {NAME("uart_rx"), NAME("modbus"), NAME("adc"),     NAME("pwr_mgmt"),
                         NAME("can_bus"), NAME("sensor"), NAME("flash"),   NAME("net"),
                         NAME("wdt"),     NAME("gps"),    NAME("motor"),   NAME("temp"),
                         NAME("bootldr"), NAME("rtc"),    NAME("spi_dma"), NAME("i2c")};
const Name kStates[] = {NAME("IDLE"), NAME("RUN"), NAME("WAIT"), NAME("FAULT"), NAME("SLEEP"), NAME("CALIB")};

inline char *Put(char *p, const Name &name)
{
    std::memcpy(p, name.text, name.size);
    return p + name.size;
}

inline char *Put(char *p, const char *literal)
{
    while (*literal)
        *p++ = *literal++;
    return p;
}

inline char *PutDec(char *p, uint64_t v)
{
    char digits[20];
    int n = 0;
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v);
    while (n)
        *p++ = digits[--n];
    return p;
}

inline char *PutSigned(char *p, int64_t v)
{
    if (v < 0) {
        *p++ = '-';
        return PutDec(p, uint64_t(-v));
    }
    return PutDec(p, uint64_t(v));
}

inline char *PutFixed(char *p, unsigned v, int width)
{
    for (int i = width - 1; i >= 0; --i, v /= 10)
        p[i] = char('0' + v % 10);
    return p + width;
}

inline char *PutHex(char *p, uint64_t v, int digits)
{
    static const char kHex[] = "0123456789abcdef";
    for (int i = digits - 1; i >= 0; --i, v >>= 4)
        p[i] = kHex[v & 15];
    return p + digits;
}

} // namespace

bool ParseFloodKind(const std::string &name, FloodKind &kind)
{
    for (FloodKind k : {FloodKind::Log, FloodKind::LogLf, FloodKind::Random, FloodKind::Lines, FloodKind::Flat})
        if (name == FloodKindName(k)) {
            kind = k;
            return true;
        }
    return false;
}

const char *FloodKindName(FloodKind kind)
{
    switch (kind) {
    case FloodKind::Log:
        return "log";
    case FloodKind::LogLf:
        return "loglf";
    case FloodKind::Random:
        return "random";
    case FloodKind::Lines:
        return "lines";
    case FloodKind::Flat:
        return "flat";
    }
    return "?";
}

FloodSource::FloodSource(FloodKind kind, uint64_t seed)
    : kind_(kind), state_(seed * 0x9E3779B97F4A7C15ULL), clockMs_(7 * 3600000ULL + 1234), block_(kBlock)
{
    if (kind == FloodKind::Lines || kind == FloodKind::Flat)
        pattern_ = ReceivedTextPattern(kind == FloodKind::Lines);
}

void FloodSource::Fill(char *out, std::size_t count)
{
    while (count > 0) {
        if (used_ == filled_)
            Refill();
        const std::size_t take = std::min(count, filled_ - used_);
        std::memcpy(out, block_.data() + used_, take);
        used_ += take;
        out += take;
        count -= take;
    }
}

// splitmix64: fast, and good enough that the log compresses as a real one does.
static inline uint64_t NextRandom(uint64_t &state)
{
    uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

void FloodSource::Refill()
{
    used_ = 0;
    filled_ = 0;
    switch (kind_) {
    case FloodKind::Random:
        for (; filled_ + 8 <= kBlock; filled_ += 8) {
            const uint64_t r = NextRandom(state_);
            std::memcpy(block_.data() + filled_, &r, 8);
        }
        return;
    case FloodKind::Lines:
    case FloodKind::Flat:
        filled_ = std::min(kBlock, pattern_.size() - patternAt_);
        std::memcpy(block_.data(), pattern_.data() + patternAt_, filled_);
        patternAt_ = (patternAt_ + filled_) % pattern_.size();
        return;
    case FloodKind::Log:
    case FloodKind::LogLf:
        while (filled_ + kLongestLine <= kBlock)
            AppendLogLine();
        return;
    }
}

// 2026-12-17 07:00:01.234 INFO  [modbus] reply from unit 12 fc=3 regs=8 in 14 ms id=3f9a0c21d4e87b65
void FloodSource::AppendLogLine()
{
    char *const start = block_.data() + filled_;
    char *p = start;
    const uint64_t r = NextRandom(state_);
    const uint64_t v = NextRandom(state_);

    clockMs_ += r % 23;
    if (clockMs_ >= 86400000ULL) {
        clockMs_ -= 86400000ULL;
        day_ = day_ % 28 + 1;
    }
    const unsigned ms = unsigned(clockMs_ % 1000), s = unsigned(clockMs_ / 1000);
    p = Put(p, "2026-12-");
    p = PutFixed(p, unsigned(day_), 2);
    *p++ = ' ';
    p = PutFixed(p, s / 3600, 2);
    *p++ = ':';
    p = PutFixed(p, s / 60 % 60, 2);
    *p++ = ':';
    p = PutFixed(p, s % 60, 2);
    *p++ = '.';
    p = PutFixed(p, ms, 3);
    *p++ = ' ';

    const unsigned roll = unsigned(r >> 8) % 100; // INFO 70 %, DEBUG 18 %, WARN 9 %, ERROR 3 %
    p = Put(p, kLevels[roll < 70 ? 0 : roll < 88 ? 3 : roll < 97 ? 1 : 2]);
    p = Put(p, " [");
    p = Put(p, kModules[(r >> 16) & 15]);
    p = Put(p, "] ");

    const unsigned a = unsigned(v & 0xFFFF), b = unsigned(v >> 16 & 0xFFFF), c = unsigned(v >> 32 & 0xFFFF);
    switch ((r >> 20) % 10) {
    case 0:
        p = Put(p, "frame ");
        p = PutDec(p, (clockMs_ >> 3) + a % 8);
        p = Put(p, " received len=");
        p = PutDec(p, 16 + b % 240);
        p = Put(p, " crc=0x");
        p = PutHex(p, c, 4);
        break;
    case 1:
        p = Put(p, "temperature ");
        p = PutSigned(p, 20 + int(a % 45) - 10);
        *p++ = '.';
        p = PutDec(p, b % 10);
        p = Put(p, " C (limit 85)");
        break;
    case 2:
        p = Put(p, "voltage rail ");
        p = PutDec(p, a % 4);
        p = Put(p, ": ");
        p = PutDec(p, 3200 + b % 200);
        p = Put(p, " mV");
        break;
    case 3:
        p = Put(p, "retry ");
        p = PutDec(p, 1 + a % 5);
        p = Put(p, " of 5 for addr 0x");
        p = PutHex(p, b, 2);
        break;
    case 4:
        p = Put(p, "queue depth ");
        p = PutDec(p, a % 64);
        p = Put(p, ", dropped ");
        p = PutDec(p, b % 3 == 0 ? c % 100 : 0);
        break;
    case 5:
        p = Put(p, "position x=");
        p = PutSigned(p, int(a % 20001) - 10000);
        p = Put(p, " y=");
        p = PutSigned(p, int(b % 20001) - 10000);
        p = Put(p, " z=");
        p = PutSigned(p, int(c % 2001) - 1000);
        break;
    case 6:
        p = Put(p, "checksum mismatch at offset ");
        p = PutDec(p, (uint64_t(a) << 4) | (b & 15));
        break;
    case 7:
        p = Put(p, "state ");
        p = Put(p, kStates[a % 6]);
        p = Put(p, " -> ");
        p = Put(p, kStates[b % 6]);
        break;
    case 8:
        p = Put(p, "heartbeat seq=");
        p = PutDec(p, clockMs_ / 1000 + a % 4);
        p = Put(p, " uptime=");
        p = PutDec(p, clockMs_ / 1000);
        *p++ = 's';
        break;
    default:
        p = Put(p, "write block ");
        p = PutDec(p, a);
        p = Put(p, " ok (");
        p = PutDec(p, 100 + b % 900);
        p = Put(p, " us)");
        break;
    }
    p = Put(p, " id=");
    p = PutHex(p, NextRandom(state_), 16);
    if (kind_ == FloodKind::Log)
        *p++ = '\r';
    *p++ = '\n';
    filled_ += std::size_t(p - start);
}
