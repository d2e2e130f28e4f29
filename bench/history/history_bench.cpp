// The receive history's rooms, Qt-free; prints figures beside their goals:
//   times   the arrival-time index's memory per received byte for the log
//           flood in 4 KiB and 16-byte chunks, the clock advancing with the
//           data at 100 MB/s (goal: at most 0.03 B/B), and at 115200 baud's
//           11.5 KB/s (for information); appends and lookups per call
//   find    a held log in a TextStore with default options: a needle found
//           near the start (searched backward from the end, so that the whole
//           history is read, and forward from the end, wrapping) and one not
//           present (goal: at least 1 GB/s)
//   save    Save As raw (goal: 1 GiB in at most 3 s), with times, as hex rows
//   log     the log writer (raw, with times) beside a plain write() loop, 4 KiB chunks
// Each case runs in a child process of its own so that memory figures do not mix.
// Files go to $TMPDIR (or /tmp) and are removed.
// Usage: history_bench [times|find|save|log|all] [MiB]   (default: all 64)
#include <sys/stat.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/flood/flood_source.h"
#include "memo/document/arrival_times.h"
#include "memo/document/hex_rows.h"
#include "memo/textstore/text_store.h"
#include "memo/tools/core/history_save.h"
#include "memo/tools/core/receive_log.h"
#include "memo/tools/core/text_search.h"

namespace {

using Clock = std::chrono::steady_clock;
using history::Millis;

constexpr std::size_t kChunk = 4096;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// CPU seconds of the whole process (all its threads): unlike the wall clock,
// little moved by other programs on a shared machine.
double CpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

bool Gbk(unsigned char lead, unsigned char trail)
{
    return lead >= 0x81 && lead <= 0xFE && trail >= 0x40 && trail <= 0xFE && trail != 0x7F;
}
constexpr textstore::Encoding kGbk{textstore::kGbkLeads, Gbk};

// Anonymous resident memory: the heap, not the code pages that first calls map in.
long ResidentKiB()
{
    FILE *f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "RssAnon:", 8) == 0)
            kib = std::atol(line + 8);
    std::fclose(f);
    return kib;
}

std::string TempFolder()
{
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/history-bench-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    return pattern;
}

// ---- times -----------------------------------------------------------------------

void TimesCase(uint64_t bytes, std::size_t chunk, double bytesPerSecond, const char *label)
{
    FloodSource source(FloodKind::Log);
    std::vector<char> buffer(chunk);
    source.Fill(buffer.data(), chunk); // the source's own buffers are in place before the baseline
    const long rssBefore = ResidentKiB();
    history::ArrivalTimes times;
    const Millis start = 1'700'000'000'000;
    double appendSeconds = 0;
    for (uint64_t at = 0; at < bytes; at += chunk) {
        source.Fill(buffer.data(), chunk); // what arrives; the index only sees its size and time
        const Millis arrived = start + Millis(double(at + chunk) / bytesPerSecond * 1000.0);
        const auto t0 = Clock::now();
        times.Append(chunk, arrived);
        appendSeconds += Seconds(t0);
    }
    const long rssAfter = ResidentKiB();
    const std::size_t used = times.MemoryUsed();
    // Lookups as the view makes them: per painted line and row, at random places.
    std::mt19937_64 rng(1);
    const history::HexRows<history::ArrivalTimes> rows(times);
    const int lookups = 20000;
    const auto t0 = Clock::now();
    uint64_t sink = 0;
    for (int i = 0; i < lookups; ++i) {
        const uint64_t offset = rng() % bytes;
        sink += uint64_t(times.TimeAt(offset)) + rows.RowOf(offset) + rows.RowStart(rng() % rows.RowCount());
    }
    const double lookupUs = Seconds(t0) / lookups * 1e6;
    std::printf("times  %-28s %7.1f MiB in %7zu-byte chunks: index %9zu B = %.6f B/B (goal <= 0.03), "
                "RSS +%ld KiB = %.6f B/B; append %.1f ns/chunk; TimeAt+RowOf+RowStart %.2f us  [%llu]\n",
                label, double(bytes) / (1 << 20), chunk, used, double(used) / double(bytes), rssAfter - rssBefore,
                double(rssAfter - rssBefore) * 1024 / double(bytes), appendSeconds / double(bytes / chunk) * 1e9,
                lookupUs, (unsigned long long)(sink % 10));
}

void Times(uint64_t bytes)
{
    TimesCase(bytes, 4096, 100e6, "flood at 100 MB/s");
    TimesCase(bytes, 16, 100e6, "flood at 100 MB/s");
    // 115200 baud: a day gives about 1 GiB; its memory is for information.
    TimesCase(std::min<uint64_t>(bytes, 64 << 20), 16, 11520, "115200 baud (11.5 KB/s)");
}

// ---- find ------------------------------------------------------------------------

std::unique_ptr<textstore::TextStore> HeldLog(uint64_t bytes)
{
    auto store = std::make_unique<textstore::TextStore>(kGbk);
    FloodSource source(FloodKind::Log);
    std::vector<char> chunk(kChunk);
    for (uint64_t at = 0; at < bytes; at += kChunk) {
        source.Fill(chunk.data(), kChunk);
        store->Append(chunk.data(), kChunk);
    }
    store->WaitIdle();
    return store;
}

void FindCase(const textstore::TextStore &store, const textstore::PairTable &pairs, const char *label,
              const std::string &needle, bool matchCase, uint64_t from, bool backward, unsigned threads)
{
    history::TextSearch::Request request;
    request.text = store.Slice(0, store.Size());
    request.pattern.bytes = needle;
    request.pattern.matchCase = matchCase;
    request.from = from;
    request.backward = backward;
    request.threads = threads;
    const auto t0 = Clock::now();
    const double cpu0 = CpuSeconds();
    history::TextSearch search(request, pairs);
    while (!search.Done())
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    const double s = Seconds(t0), cpu = CpuSeconds() - cpu0;
    const auto r = search.GetResult();
    std::printf("find   %-46s %u thread%s: %7.3f s = %6.0f MB/s%s, %6.0f MB per CPU second  (found %d at %llu%s)\n",
                label, threads, threads == 1 ? " " : "s", s, double(store.Size()) / s / 1e6,
                threads == 2 ? " (goal >= 1000)" : "", double(store.Size()) / cpu / 1e6, r.found,
                (unsigned long long)r.offset, r.wrapped ? ", wrapped" : "");
}

void Find(uint64_t bytes)
{
    const auto t0 = Clock::now();
    auto store = HeldLog(bytes);
    std::printf("find   held %.0f MiB of the log flood in %.1f s, store %.1f MiB\n", double(bytes) / (1 << 20),
                Seconds(t0), double(store->MemoryUsed()) / (1 << 20));
    // The random id of the tenth line: found once, near the start.
    std::string head;
    store->Read(0, 8192, head);
    std::size_t at = 0;
    for (int line = 0; line < 10; ++line)
        at = head.find("id=", at) + 3;
    const std::string nearStart = head.substr(at, 16);
    const textstore::PairTable pairs(kGbk);
    for (unsigned threads : {2u, 1u}) {
        FindCase(*store, pairs, "near the start, backward from the end", nearStart, true, store->Size(), true, threads);
        FindCase(*store, pairs, "not present", "XYZZY absent", true, 0, false, threads);
        FindCase(*store, pairs, "not present, any case", "xyzzy absent", false, 0, false, threads);
    }
    FindCase(*store, pairs, "near the start, forward from the end (wraps)", nearStart, true, store->Size(), false, 2);
}

// ---- save ------------------------------------------------------------------------

void SaveCase(const textstore::TextStore &store, const history::ArrivalTimes &times, history::SaveFormat format,
              const char *label, bool withTimes, uint64_t bytes)
{
    const std::string folder = TempFolder();
    history::HistorySave::Request request;
    request.path = folder + "/saved";
    request.format = format;
    request.text = store.Slice(0, bytes);
    request.times = times.Snapshot();
    request.withTimes = withTimes;
    const auto t0 = Clock::now();
    const double cpu0 = CpuSeconds();
    history::HistorySave save(request);
    while (!save.Done())
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    const double s = Seconds(t0), cpu = CpuSeconds() - cpu0;
    const auto r = save.GetResult();
    struct stat st = {};
    ::stat(request.path.c_str(), &st);
    std::printf(
        "save   %-16s %7.1f MiB -> %8.1f MiB file in %6.2f s = %5.0f MB/s, %.2f s per GiB%s; CPU %.2f s per GiB%s%s\n",
        label, double(bytes) / (1 << 20), double(st.st_size) / (1 << 20), s, double(bytes) / s / 1e6,
        s * double(1 << 30) / double(bytes), format == history::SaveFormat::Raw ? " (goal <= 3)" : "",
        cpu * double(1 << 30) / double(bytes), r.ok ? "" : "  FAILED: ", r.errorText.c_str());
    ::unlink(request.path.c_str());
    ::rmdir(folder.c_str());
}

void Save(uint64_t bytes)
{
    auto store = HeldLog(bytes);
    history::ArrivalTimes times;
    for (uint64_t at = 0; at < bytes; at += kChunk)
        times.Append(kChunk, Millis(double(at) / 100e3)); // 100 MB/s
    SaveCase(*store, times, history::SaveFormat::Raw, "raw", false, bytes);
    // The text forms are larger (hex about 4.5 times): a part of the history is enough for a rate.
    const uint64_t part = std::min<uint64_t>(bytes, 256 << 20);
    SaveCase(*store, times, history::SaveFormat::Times, "with times", false, part);
    SaveCase(*store, times, history::SaveFormat::Hex, "hex", false, std::min<uint64_t>(part, 128 << 20));
    SaveCase(*store, times, history::SaveFormat::Hex, "hex with times", true, std::min<uint64_t>(part, 128 << 20));
}

// ---- log ---------------------------------------------------------------------------

void Log(uint64_t bytes)
{
    // The data cycles through 64 MiB made beforehand: writing, not making it, is measured.
    const std::size_t sourceBytes = std::min<uint64_t>(bytes, 64 << 20);
    std::vector<char> data(sourceBytes);
    FloodSource(FloodKind::Log).Fill(data.data(), data.size());
    const std::string folder = TempFolder();
    auto chunkAt = [&](uint64_t at) { return data.data() + at % sourceBytes; };

    // The plain loop runs first and last: the disk's state (writeback of an earlier case) moves it.
    auto plainLoop = [&](const char *when) {
        const std::string path = folder + "/plain.log";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        const auto t0 = Clock::now();
        const double cpu0 = CpuSeconds();
        for (uint64_t at = 0; at < bytes; at += kChunk)
            if (::write(fd, chunkAt(at), kChunk) != ssize_t(kChunk))
                std::perror("write");
        const double writes = Seconds(t0), cpu = CpuSeconds() - cpu0;
        ::fdatasync(fd);
        ::close(fd);
        const double total = Seconds(t0);
        std::printf("log    plain write() loop, %-9s %7.1f MiB: %6.0f MB/s of writes, CPU %.2f s per GiB, %6.2f s with "
                    "a final fdatasync\n",
                    when, double(bytes) / (1 << 20), double(bytes) / writes / 1e6,
                    cpu * double(1 << 30) / double(bytes), total);
        ::unlink(path.c_str());
        return double(bytes) / writes / 1e6;
    };
    const double plainRate = plainLoop("first");
    for (bool withTimes : {false, true}) {
        const std::string path = folder + (withTimes ? "/times.log" : "/raw.log");
        history::ReceiveLog::Failure failure;
        const auto t0 = Clock::now();
        const double cpu0 = CpuSeconds();
        double writes = 0, cpu = 0;
        {
            auto log = history::ReceiveLog::Open(path, {withTimes}, failure);
            if (!log) {
                std::printf("log    cannot open %s: %s\n", path.c_str(), failure.errorText.c_str());
                return;
            }
            const Millis start = 1'700'000'000'000;
            for (uint64_t at = 0; at < bytes; at += kChunk)
                log->Write(chunkAt(at), kChunk, start + Millis(double(at) / 100e3));
            writes = Seconds(t0);
            cpu = CpuSeconds() - cpu0;
            if (log->TakeFailure(failure))
                std::printf("log    FAILED: %s\n", failure.errorText.c_str());
        }
        const double total = Seconds(t0);
        const double rate = double(bytes) / writes / 1e6;
        std::printf("log    ReceiveLog %-17s %7.1f MiB: %6.0f MB/s of writes (%.0f%% of the first plain loop), CPU "
                    "%.2f s per GiB, %6.2f s until closed\n",
                    withTimes ? "with times" : "raw", double(bytes) / (1 << 20), rate, rate / plainRate * 100,
                    cpu * double(1 << 30) / double(bytes), total);
        ::unlink(path.c_str());
    }
    plainLoop("last");
    ::rmdir(folder.c_str());
}

void RunInChild(void (*f)(uint64_t), uint64_t bytes)
{
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        f(bytes);
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
}

} // namespace

int main(int argc, char **argv)
{
    const std::string what = argc > 1 ? argv[1] : "all";
    const uint64_t mib = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 64;
    const uint64_t bytes = std::max<uint64_t>(mib, 1) << 20;
    std::printf("history bench, %llu MiB, %u cores; figures from a shared machine vary\n", (unsigned long long)mib,
                std::thread::hardware_concurrency());
    if (what == "times" || what == "all")
        RunInChild(Times, bytes);
    if (what == "find" || what == "all")
        RunInChild(Find, bytes);
    if (what == "save" || what == "all")
        RunInChild(Save, bytes);
    if (what == "log" || what == "all")
        RunInChild(Log, bytes);
    return 0;
}
