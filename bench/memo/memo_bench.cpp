// Feeds 64 MiB into a receive memo through AppendReceived on the GUI thread,
// 4 KiB per turn of the event loop, once as lines of text and once with no
// line break at all, and prints:
//   MB/s               over the whole feed, until the memo shows all of it
//   last/first 8 MiB   time of the last 8 MiB over that of the first
//   longest tick gap   between ticks of a 10 ms timer on the same thread
//   peak RSS per byte  peak resident memory over the bytes received
//   MB per CPU second  the throughput the process itself would reach alone
// Each case runs in a child process of its own so that peaks do not mix.
// Usage: memo_bench [lines|flat] [MiB]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "bench/bench_support.h"
#include "platform/vcl/memo.h"
#include "platform/vcl/memo_editor.h"

namespace {

constexpr size_t kChunk = 4096;
constexpr size_t kMark = size_t(8) << 20;

// CPU time of this process so far: steadier than wall time on a shared machine.
double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int RunCase(const char *mode, size_t total, int argc, char **argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const bool lines = std::strcmp(mode, "lines") == 0;
    const std::string pattern = ReceivedTextPattern(lines);

    TMemo memo(nullptr);
    memo.SetScrollBars(TMemo::ssVertical);
    memo.SetBounds(0, 0, 265, 245);
    memo.Widget()->show();
    QCoreApplication::processEvents();
    const long baselineKiB = PeakRssKiB();

    QElapsedTimer clock;
    qint64 lastTick = 0, longestGap = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
    });

    size_t fed = 0, at = 0;
    qint64 firstMarkMs = -1, lastMarkStartMs = -1;
    QTimer feeder;
    feeder.setInterval(0);
    QObject::connect(&feeder, &QTimer::timeout, [&] {
        if (fed >= total) {
            feeder.stop();
            memo.Editor()->Flush();
            QCoreApplication::quit();
            return;
        }
        if (at + kChunk > pattern.size())
            at = 0;
        memo.AppendReceived(pattern.data() + at, kChunk);
        at += kChunk;
        fed += kChunk;
        if (fed == kMark)
            firstMarkMs = clock.elapsed();
        if (fed == total - kMark)
            lastMarkStartMs = clock.elapsed();
    });

    const double cpuStart = CpuSeconds();
    clock.start();
    ticker.start();
    feeder.start();
    app.exec();
    const qint64 totalMs = clock.elapsed();
    const double cpu = CpuSeconds() - cpuStart;
    const long peakKiB = PeakRssKiB();

    const double mb = double(total) / 1e6;
    std::printf("%-6s %5.1f MB/s  last/first 8 MiB %.2f  longest tick gap %lld ms  "
                "peak RSS %.2f B/byte (%.2f above the empty window)  "
                "[%zu MiB in %.2f s, %.1f MB per CPU second, %d blocks]\n",
                mode, mb / (double(totalMs) / 1000.0),
                double(totalMs - lastMarkStartMs) / double(std::max<qint64>(1, firstMarkMs)),
                static_cast<long long>(longestGap), double(peakKiB) * 1024.0 / double(total),
                double(peakKiB - baselineKiB) * 1024.0 / double(total), total >> 20, double(totalMs) / 1000.0, mb / cpu,
                memo.Editor()->document()->blockCount());
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const size_t mib = argc > 2 ? size_t(std::atoi(argv[2])) : 64;
    if (argc > 1)
        return RunCase(argv[1], mib << 20, argc, argv);
    for (const char *mode : {"lines", "flat"}) {
        const pid_t child = fork();
        if (child == 0)
            return RunCase(mode, mib << 20, argc, argv);
        int status = 0;
        waitpid(child, &status, 0);
    }
    return 0;
}
