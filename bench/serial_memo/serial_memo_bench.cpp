// A flood from the far end of a pseudo-terminal, first into a plain read()
// loop on the near end (what the pair itself carries), then, the same bytes
// again, through the serial panel of the real window: TComm's reader thread,
// its messages to the GUI thread and Comm1ReceiveData into Memo1.  Prints
// the plain loop's MB/s and the figures of bench/flood/flood_run.h; the rate
// goal is half the plain loop's.
//
// Usage: serial_memo_bench [log|loglf|random|lines|flat] [MiB]
// Without a kind it runs log and random, each in a process of its own so
// that peaks do not mix.  Default: 64 MiB.  With DC_BENCH_LOG_DIR=DIR, Memo1
// logs the flood to DIR/serial_memo_bench.log.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "bench/bench_support.h"
#include "bench/flood/flood_log.h"
#include "bench/flood/flood_run.h"
#include "bench/flood/flood_writer.h"
#include "bench/flood/stream_hash.h"
#include "bench/serial_panel.h"
#include "compat/comm/comm.h"
#include "compat/vcl/forms.h"
#include "compat/vcl/stdctrls.h"
#include "compat/win32/qt_message_pump.h"
#include "memo/view/memo.h"
#include "tests/compat/comm/pty_pair.h"
#include "window/form1.h"

namespace {

constexpr double kRateGoalShare = 0.5;

// Long enough for the slowest memo at the size asked for.
int GiveUpMs(std::size_t total) { return int(std::max<std::size_t>(600000, total / 500)); }

struct PlainLoop {
    double mbps = 0;
    bool intact = false;
};

// A writer thread on the far end, read() on the near end until all is in.
PlainLoop RunPlainLoop(PtyPair &pty, FloodKind kind, std::size_t total)
{
    FloodWriter writer(pty.master(), kind, total);
    std::vector<char> buffer(64 * 1024);
    StreamHash hash;
    QElapsedTimer clock;
    clock.start();
    writer.Start();
    std::size_t got = 0;
    while (got < total) {
        pollfd p{pty.slave(), POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0)
            break;
        const ssize_t n = read(pty.slave(), buffer.data(), std::min(buffer.size(), total - got));
        if (n <= 0)
            break;
        hash.Add(buffer.data(), std::size_t(n));
        got += std::size_t(n);
    }
    PlainLoop loop;
    loop.mbps = double(got) / 1e6 / (double(clock.nsecsElapsed()) / 1e9);
    writer.Join();
    loop.intact = got == total && hash.Value() == writer.Hash();
    return loop;
}

int RunCase(FloodKind kind, std::size_t mib, int argc, char **argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    TApplication application(nullptr);
    Application->ErrorBoxHook = [](const AnsiString &m) { std::printf("  error box: %s\n", m.c_str()); };
    InstallQtMessagePump([] { Application->HandleException(nullptr); });
    const std::size_t total = mib << 20;

    std::printf("serial: %s, %zu MiB from the far end of a pseudo-terminal in 4096-byte writes\n", FloodKindName(kind),
                mib);
    std::fflush(stdout);
    PtyPair pty;
    const PlainLoop plain = RunPlainLoop(pty, kind, total);
    std::printf("  plain read()  %8.1f MB/s, %s\n", plain.mbps, plain.intact ? "intact" : "DIFFERS");
    std::fflush(stdout);

    ComNameLink link("COM4", pty.slavePath());
    auto *form = new TForm1(Application);
    form->Show();
    if (!OpenSerialPanelOnCom4(form))
        return 1;
    QCoreApplication::processEvents();

    // Counts what reaches the panel's handler, which does the real work.
    QEventLoop loop;
    uint64_t received = 0;
    form->Comm1->OnReceiveData = [&](TObject *sender, void *buffer, uint16_t length) {
        form->Comm1ReceiveData(sender, buffer, length);
        received += length;
        if (received >= total)
            QTimer::singleShot(0, &loop, &QEventLoop::quit);
    };
    QTimer::singleShot(GiveUpMs(total), &loop, &QEventLoop::quit);

    MemoLog *log = nullptr;
    if (!FloodLogFolder().empty() && !(log = StartFloodLog(*form->Memo1, FloodLogFolder(), "serial_memo_bench.log")))
        return 1;
    FloodRun run(*form->Memo1, kind, total);
    FloodWriter writer(pty.master(), kind, total);
    int rc = 0;
    if (!RunWrittenFlood(run, writer, loop, received, total)) {
        rc = 1;
    } else {
        const double share = run.MBps() / plain.mbps;
        char goal[96];
        std::snprintf(goal, sizeof goal, "%.2f of the plain loop, goal >= %.1f: %s", share, kRateGoalShare,
                      Verdict(share >= kRateGoalShare));
        rc = run.Report(writer.Hash(), goal) ? 0 : 1;
        if (log && !ReportFloodLog(*log, writer.Hash()))
            rc = 1;
    }
    form->Button1->Click();
    delete form;
    return rc;
}

} // namespace

int main(int argc, char **argv)
{
    const std::size_t mib = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 64;
    FloodKind kind;
    if (argc > 1) {
        if (!ParseFloodKind(argv[1], kind) || mib == 0) {
            std::fprintf(stderr, "usage: serial_memo_bench [log|loglf|random|lines|flat] [MiB]\n");
            return 2;
        }
        return RunCase(kind, mib, argc, argv);
    }
    const std::string size = std::to_string(mib);
    return RunEachInAChildProcess(argv[0], {{"log", size}, {"random", size}});
}
