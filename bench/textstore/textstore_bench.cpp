// Feeds the memo history store in 4 KiB chunks and prints:
//   append MB/s        bytes over the time spent in Append
//   packed MB/s        bytes over the time until packing has caught up too
//   store B/B          MemoryUsed over the bytes held
//   RSS B/B            peak resident memory, above the baseline, over the bytes held
//   lookups            ParagraphAt / ParagraphOf / OffsetOfPosition at random places (mean, worst)
//   sequential         50 consecutive ParagraphAt, as one paint asks for them
//   edits              Insert / Erase of 16 bytes in the middle
// The data: a device-style log (time stamp, level, message, random id, value
// per line) or random bytes.  Each case runs in a child process of its own so
// that peaks do not mix.
// Usage: textstore_bench [matrix|path|log|random|all] [MiB]
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "bench/bench_support.h"
#include "memo/textstore/text_store.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kChunk = 4096;
constexpr std::size_t kSourceBytes = std::size_t(64) << 20; // cycled; far beyond any block's window

bool Gbk(unsigned char lead, unsigned char trail)
{
    return lead >= 0x81 && lead <= 0xFE && trail >= 0x40 && trail <= 0xFE && trail != 0x7F;
}
constexpr textstore::Encoding kGbk{textstore::kGbkLeads, Gbk};

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

std::string DeviceLog(std::size_t bytes)
{
    static const char *const kLevels[] = {"INFO ", "INFO ", "INFO ", "DEBUG", "WARN ", "ERROR"};
    static const char *const kMessages[] = {"sensor reading",
                                            "link state changed",
                                            "frame received",
                                            "retrying request",
                                            "\xD6\xD0\xCE\xC4\xB2\xE2\xCA\xD4 ok",
                                            "queue depth",
                                            "checksum mismatch",
                                            "heartbeat"};
    std::mt19937 rng(42);
    std::string s;
    s.reserve(bytes + 256);
    char line[256];
    long ms = 0;
    while (s.size() < bytes) {
        ms += rng() % 50;
        const int n =
            std::snprintf(line, sizeof line, "2026-12-17 %02ld:%02ld:%02ld.%03ld %s %s id=%08X value=%d.%02d\r\n",
                          ms / 3600000 % 24, ms / 60000 % 60, ms / 1000 % 60, ms % 1000, kLevels[rng() % 6],
                          kMessages[rng() % 8], unsigned(rng()), int(rng() % 500), int(rng() % 100));
        s.append(line, n);
    }
    s.resize(bytes);
    return s;
}

std::string RandomBytes(std::size_t bytes)
{
    std::mt19937_64 rng(7);
    std::string s(bytes, '\0');
    for (std::size_t i = 0; i + 8 <= bytes; i += 8) {
        const uint64_t v = rng();
        std::memcpy(&s[i], &v, 8);
    }
    return s;
}

// CPU time of the calling thread: steadier than wall time on a shared machine.
double ThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// CPU time of the whole process (appending and packing threads).
double ProcessCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

struct Fed {
    double appendSeconds, packedSeconds, appendCpu, processCpu;
};

Fed Feed(textstore::TextStore &store, const std::string &source, std::size_t total)
{
    const auto start = Clock::now();
    const double cpu0 = ThreadCpuSeconds(), process0 = ProcessCpuSeconds();
    for (std::size_t done = 0; done < total; done += kChunk)
        store.Append(source.data() + done % source.size(), kChunk);
    const double append = Seconds(start), appendCpu = ThreadCpuSeconds() - cpu0;
    store.WaitIdle();
    return {append, Seconds(start), appendCpu, ProcessCpuSeconds() - process0};
}

// Mean and worst of wall time and of the thread's CPU time (the machine is shared).
template <class F>
void Time(const char *name, int rounds, F &&f)
{
    double worst = 0, sum = 0, cpuWorst = 0, cpuSum = 0;
    for (int i = 0; i < rounds; ++i) {
        const auto t = Clock::now();
        const double c = ThreadCpuSeconds();
        f(i);
        const double cpu = (ThreadCpuSeconds() - c) * 1e6, us = Seconds(t) * 1e6;
        sum += us;
        worst = std::max(worst, us);
        cpuSum += cpu;
        cpuWorst = std::max(cpuWorst, cpu);
    }
    std::printf("  %-32s CPU mean %7.1f us worst %7.1f us | wall mean %8.1f us worst %8.1f us\n", name, cpuSum / rounds,
                cpuWorst, sum / rounds, worst);
}

// Compression level and block size on the log: the figures the defaults were chosen by.
int Matrix(std::size_t total)
{
    const std::string source = DeviceLog(kSourceBytes);
    std::printf("log, %zu MiB per case: level, block KiB, append MB/s, packed MB/s, append MB per CPU s, "
                "MB per process CPU s, store bytes per byte\n",
                total >> 20);
    for (int level : {-1, 1, 3}) {
        for (std::size_t block : {64, 128, 256}) {
            textstore::Options o;
            o.level = level;
            o.blockBytes = block << 10;
            textstore::TextStore store(kGbk, o);
            const Fed fed = Feed(store, source, total);
            std::printf("  %3d %4zu  %8.0f  %8.0f  %8.0f  %8.0f  %.3f\n", level, block, total / fed.appendSeconds / 1e6,
                        total / fed.packedSeconds / 1e6, total / fed.appendCpu / 1e6, total / fed.processCpu / 1e6,
                        double(store.MemoryUsed()) / total);
            std::fflush(stdout);
        }
    }
    return 0;
}

int Case(const char *kind, std::size_t total)
{
    const bool log = std::strcmp(kind, "log") == 0;
    const std::string source = log ? DeviceLog(kSourceBytes) : RandomBytes(kSourceBytes);
    const long baselineKiB = PeakRssKiB();
    textstore::TextStore store(kGbk);
    const Fed fed = Feed(store, source, total);
    const double rss = double(PeakRssKiB() - baselineKiB) * 1024;
    std::printf("%s, %zu MiB in 4 KiB chunks (defaults: level 1, 128 KiB blocks)\n", kind, total >> 20);
    std::printf("  append %.0f MB/s, packed %.0f MB/s (wall); append %.0f MB per CPU s of the appending thread, "
                "%.0f MB per CPU s of the process\n",
                total / fed.appendSeconds / 1e6, total / fed.packedSeconds / 1e6, total / fed.appendCpu / 1e6,
                total / fed.processCpu / 1e6);
    std::printf("  store %.3f B/B, peak RSS %.3f B/B, %llu paragraphs\n", double(store.MemoryUsed()) / total,
                rss / total, (unsigned long long)store.ParagraphCount());

    std::mt19937_64 rng(1);
    const uint64_t paragraphs = store.ParagraphCount(), size = store.Size(), positions = store.Positions();
    uint64_t sink = 0;
    Time("ParagraphAt, random", 200, [&](int) { sink += store.ParagraphAt(rng() % paragraphs).start; });
    Time("ParagraphOf, random", 200, [&](int) { sink += store.ParagraphOf(rng() % size).start; });
    Time("OffsetOfPosition, random", 200, [&](int) { sink += store.OffsetOfPosition(rng() % positions); });
    Time("PositionOfOffset, random", 200, [&](int) { sink += store.PositionOfOffset(rng() % size); });
    Time("50 x ParagraphAt in sequence", 50, [&](int) {
        const uint64_t first = rng() % (paragraphs - 100);
        for (uint64_t n = first; n < first + 50; ++n)
            sink += store.ParagraphAt(n).end;
    });
    Time("50 x ParagraphAt, last screen", 50, [&](int) {
        for (uint64_t n = paragraphs - 50; n < paragraphs; ++n)
            sink += store.ParagraphAt(n).end;
    });
    Time("Insert 16 bytes in the middle", 20,
         [&](int) { store.Insert(size / 2 + rng() % (size / 4), "typed \xB0\xA1 text\r\n.", 16); });
    Time("Erase 16 bytes in the middle", 20, [&](int) { store.Erase(size / 2 + rng() % (size / 4), 16); });
    Time("Slice of 64 KiB, read", 20, [&](int) { sink += store.Slice(rng() % size, 65536).ToString().size(); });
    std::printf("  (%llu)\n", (unsigned long long)(sink & 1));
    return 0;
}

// The appending thread alone: packing never falls back onto it.
int AppendPath(std::size_t total)
{
    std::printf("append path alone, %zu MiB, no packing on the appending thread: MB per CPU s of that thread\n",
                total >> 20);
    for (const char *kind : {"log", "random"}) {
        const std::string source = std::strcmp(kind, "log") == 0 ? DeviceLog(kSourceBytes) : RandomBytes(kSourceBytes);
        textstore::Options o;
        o.backlogBytes = std::size_t(1) << 40;
        textstore::TextStore store(kGbk, o);
        const Fed fed = Feed(store, source, total);
        std::printf("  %-6s %6.0f MB per CPU s (wall %.0f MB/s)\n", kind, total / fed.appendCpu / 1e6,
                    total / fed.appendSeconds / 1e6);
    }
    return 0;
}

int RunChild(const char *kind, std::size_t total)
{
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        const int rc = std::strcmp(kind, "matrix") == 0 ? Matrix(total)
                       : std::strcmp(kind, "path") == 0 ? AppendPath(total)
                                                        : Case(kind, total);
        std::fflush(stdout);
        std::_Exit(rc);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

} // namespace

int main(int argc, char **argv)
{
    const char *what = argc > 1 ? argv[1] : "all";
    const std::size_t mib = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1024;
    const std::size_t total = mib << 20;
    int rc = 0;
    if (std::strcmp(what, "all") == 0) {
        rc |= RunChild("matrix", std::min<std::size_t>(total, std::size_t(256) << 20));
        rc |= RunChild("path", std::min<std::size_t>(total, std::size_t(256) << 20));
        rc |= RunChild("log", total);
        rc |= RunChild("random", total);
    } else {
        rc = RunChild(what, total);
    }
    return rc;
}
