// Sends 16 MiB from the far end of a pseudo-terminal that the serial panel has
// open (a real window, a real TComm, its reader thread and the GUI thread's
// message pump), once as lines of text and once with no line break at all,
// and prints:
//   MB/s               over the whole feed, until Memo1 holds all of it
//   last/first 2 MiB   time of the last 2 MiB received over that of the first
//   longest tick gap   between ticks of a 10 ms timer on the GUI thread, and
//                      how much of it the GUI thread spent running
//   peak RSS per byte  growth of peak resident memory over the bytes received
// and whether Memo1 ended up holding exactly the bytes sent.  Each case runs
// in a child process of its own so that peaks do not mix.
// Usage: serial_memo_bench [lines|flat] [MiB]
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "bench/bench_support.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/memo.h"
#include "platform/vcl/stdctrls.h"
#include "platform/win32/qt_message_pump.h"
#include "serial/comm.h"
#include "tests/serial/pty_pair.h"
#include "ui/form1.h"

namespace {

constexpr size_t kMark = size_t(2) << 20;
constexpr size_t kWrite = 4096;
constexpr int kCom4 = 3;
constexpr int k115200 = 11;
constexpr int kGiveUpMs = 600000;

// CPU time of the calling thread: tells a stall of our own work from one
// where the thread was simply not scheduled.
double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Numbered lines of mixed ASCII and GBK text, or the same without CR or LF.
std::string Feed(bool lines, size_t total)
{
    std::string out;
    out.reserve(total + 128);
    for (int i = 0; out.size() < total; ++i) {
        out +=
            "sensor " + std::to_string(i) + ": value=" + std::to_string(i * 37 % 1000) + " \xD6\xD0\xCE\xC4 status ok";
        out += lines ? "\r\n" : " ";
    }
    out.resize(total);
    return out;
}

int RunCase(const char *mode, size_t total, int argc, char **argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    TApplication application(nullptr);
    InstallQtMessagePump([] { Application->HandleException(nullptr); });

    const std::string data = Feed(std::strcmp(mode, "lines") == 0, total);
    PtyPair pty;
    ComNameLink link("COM4", pty.slavePath());
    auto *form = new TForm1(Application);
    form->Show();
    form->ComboBox1->SetItemIndex(kCom4);
    form->ComboBox3->SetItemIndex(k115200);
    form->Button1->Click();
    if (!form->Comm1->ComHandle()) {
        std::fprintf(stderr, "the port did not open\n");
        return 1;
    }
    QApplication::processEvents();
    const long rssBefore = PeakRssKiB();

    // Counts what reaches the panel's handler, which does the real work.
    QElapsedTimer clock;
    std::vector<qint64> markNs; // when each 2 MiB boundary was passed
    size_t received = 0;
    form->Comm1->OnReceiveData = [&](TObject *sender, void *buffer, uint16_t length) {
        if (received == 0)
            clock.start();
        form->Comm1ReceiveData(sender, buffer, length);
        received += length;
        while (received >= (markNs.size() + 1) * kMark)
            markNs.push_back(clock.nsecsElapsed());
        if (received >= total)
            QTimer::singleShot(0, &app, [] { QApplication::quit(); });
    };

    QElapsedTimer tick;
    qint64 longestGapMs = 0;
    double longestGapCpuMs = 0; // of which the GUI thread was running
    double lastTickCpuMs = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const double cpuNow = ThreadCpuMs();
        if (tick.isValid()) {
            const qint64 gap = tick.restart();
            if (gap > longestGapMs) {
                longestGapMs = gap;
                longestGapCpuMs = cpuNow - lastTickCpuMs;
            }
        } else {
            tick.start();
        }
        lastTickCpuMs = cpuNow;
    });
    ticker.start();
    QTimer::singleShot(kGiveUpMs, &app, [] { QApplication::quit(); });

    std::atomic<bool> sendFailed{false};
    std::thread farEnd([&] {
        for (size_t at = 0; at < total; at += kWrite)
            if (!pty.Send(data.substr(at, kWrite), kGiveUpMs)) {
                sendFailed = true;
                return;
            }
    });
    app.exec();
    farEnd.join();

    // Memo1 shows what was received once it is read; that is part of the cost.
    const AnsiString shown = form->Memo1->Text();
    const qint64 totalNs = clock.nsecsElapsed();
    ticker.stop();
    const long rssAfter = PeakRssKiB();

    const size_t marks = markNs.size();
    const double first = marks >= 1 ? double(markNs[0]) : 0;
    const double last = marks >= 2 ? double(markNs[marks - 1] - markNs[marks - 2]) : 0;
    std::printf("%-5s %6.1f MiB  %7.2f MB/s  last/first 2 MiB %5.2f  "
                "longest tick gap %4lld ms (GUI thread busy %3.0f ms of it)  "
                "peak RSS %ld KiB (+%ld)  %.2f bytes of RSS per byte  Memo1 %s%s\n",
                mode, total / 1048576.0, total / 1e6 / (totalNs / 1e9), first > 0 ? last / first : 0.0,
                static_cast<long long>(longestGapMs), longestGapCpuMs, rssAfter, rssAfter - rssBefore,
                (rssAfter - rssBefore) * 1024.0 / total, shown == data ? "intact" : "DIFFERS",
                sendFailed ? "  (the far end could not send everything)" : "");
    form->Button1->Click();
    delete form;
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const size_t mib = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 16;
    if (argc > 1)
        return RunCase(argv[1], mib << 20, argc, argv);
    for (const char *mode : {"lines", "flat"}) {
        const pid_t child = fork();
        if (child == 0) {
            execl("/proc/self/exe", argv[0], mode, std::to_string(mib).c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
    }
    return 0;
}
