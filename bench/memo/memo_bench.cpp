// A receive memo on its own under a flood: bytes go in through
// AppendReceived in 4 KiB chunks on the GUI thread, a few chunks per turn of
// the event loop so that timers and paints run between them as they would
// with a device attached.  The chunks are made (and hashed) ahead on another
// thread.  Prints the figures of bench/flood/flood_run.h; the rate goal here
// is 200 MB/s.
//
// Usage: memo_bench [log|loglf|random|lines|flat] [MiB] [chunks per turn]
// Without a kind it runs log and random, each in a process of its own so
// that peaks do not mix.  Defaults: 64 MiB, 16 chunks per turn.  With
// DC_BENCH_LOG_DIR=DIR the memo logs the flood to DIR/memo_bench.log.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include "bench/bench_support.h"
#include "bench/flood/flood_log.h"
#include "bench/flood/flood_producer.h"
#include "bench/flood/flood_run.h"
#include "memo/view/memo.h"

namespace {

constexpr std::size_t kChunk = 4096;
constexpr double kRateGoalMBps = 200;

int RunCase(FloodKind kind, std::size_t mib, int perTurn, int argc, char **argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
    QApplication app(argc, argv);
    const std::size_t total = mib << 20;

    TMemo memo(nullptr);
    memo.SetScrollBars(TMemo::ssVertical);
    memo.SetBounds(0, 0, 265, 245);
    memo.Widget()->show();
    QCoreApplication::processEvents();

    std::printf("memo: %s, %zu MiB through AppendReceived in %zu-byte chunks, up to %d per turn of the event loop\n",
                FloodKindName(kind), mib, kChunk, perTurn);
    std::fflush(stdout);
    MemoLog *log = nullptr;
    if (!FloodLogFolder().empty() && !(log = StartFloodLog(memo, FloodLogFolder(), "memo_bench.log")))
        return 1;
    FloodProducer producer(kind, total, kChunk);
    producer.Start();
    FloodRun run(memo, kind, total);

    // A loop of its own: QApplication::quit() would close the memo's window.
    QEventLoop loop;
    QTimer feeder;
    feeder.setInterval(0);
    QObject::connect(&feeder, &QTimer::timeout, [&] {
        for (int i = 0; i < perTurn; ++i) {
            const char *chunk = producer.Peek();
            if (!chunk)
                break; // caught up with the producer; the last chunk may have been taken just now
            memo.AppendReceived(chunk, kChunk);
            producer.Release();
        }
        if (producer.Done()) {
            feeder.stop();
            loop.quit();
        }
    });
    run.Start();
    feeder.start();
    loop.exec();
    run.Finish();

    const bool met = run.MBps() >= kRateGoalMBps;
    bool intact = run.Report(producer.Hash(), std::string("goal >= 200 MB/s: ") + Verdict(met));
    if (log)
        intact = ReportFloodLog(*log, producer.Hash()) && intact;
    return intact ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    const std::size_t mib = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 64;
    const int perTurn = argc > 3 ? std::atoi(argv[3]) : 16;
    FloodKind kind;
    if (argc > 1) {
        if (!ParseFloodKind(argv[1], kind) || mib == 0 || perTurn <= 0) {
            std::fprintf(stderr, "usage: memo_bench [log|loglf|random|lines|flat] [MiB] [chunks per turn]\n");
            return 2;
        }
        return RunCase(kind, mib, perTurn, argc, argv);
    }
    const std::string size = std::to_string(mib), turn = std::to_string(perTurn);
    return RunEachInAChildProcess(argv[0], {{"log", size, turn}, {"random", size, turn}});
}
