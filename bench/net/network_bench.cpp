// The network panel's server (a real window, offscreen, listening on 8234)
// fed by loopback peers on a thread of their own, and prints:
//   flood:   one peer sends 64 MiB in 4 KiB writes, as lines or with no line
//            break: MB/s into Memo3, time of the last 8 MiB over the first,
//            longest gap between ticks of a 10 ms timer on the GUI thread,
//            peak RSS per received byte
//   socket:  the same flood with the memo left out (the read handler only
//            takes the bytes): what the socket layer itself costs
//   clients: 1000 peers each connect, send 1 KiB and stay: bytes arrived,
//            time until all are accepted and until all bytes are in Memo3,
//            peak RSS, descriptors left after the server stops
// Each case runs in a child process of its own so that peaks do not mix.
// Usage: network_bench [lines|flat|socket|clients] [MiB | clients]
#include <dirent.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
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
#include <QEventLoop>
#include <QTimer>

#include "bench/bench_support.h"
#include "platform/scktcomp/scktcomp.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/memo.h"
#include "platform/vcl/stdctrls.h"
#include "ui/form1.h"

namespace {

constexpr int kPort = 8234;
constexpr size_t kWrite = 4096;
constexpr size_t kMark = size_t(8) << 20;

// Socket descriptors the process holds (other descriptors come and go with
// the event loop's own bookkeeping).
int OpenSockets()
{
    int n = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (const dirent *e = readdir(d)) {
            char target[64] = {};
            const std::string path = std::string("/proc/self/fd/") + e->d_name;
            if (readlink(path.c_str(), target, sizeof target - 1) > 0 && std::strncmp(target, "socket:", 7) == 0)
                ++n;
        }
        closedir(d);
    }
    return n;
}

int ConnectLoopback()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(kPort);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        perror("connect");
        close(fd);
        return -1;
    }
    return fd;
}

bool SendAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The window with its server started; error boxes are printed, not shown.
struct Panel {
    TForm1 *form;
    Panel()
    {
        Application->ErrorBoxHook = [](const AnsiString &m) { std::printf("  error box: %s\n", m.c_str()); };
        form = new TForm1(Application);
        form->Show();
        form->Button4->Click();
    }
};

// Longest gap between ticks of a 10 ms timer on the GUI thread.
struct StallMeter {
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer timer;
    StallMeter()
    {
        clock.start();
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.elapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
        timer.start(10);
    }
};

int RunFlood(bool lines, bool intoMemo, size_t mib)
{
    Panel panel;
    const size_t total = mib << 20;
    std::string pattern = ReceivedTextPattern(lines);
    pattern.resize(1 << 20);
    std::thread peer([&] {
        const int fd = ConnectLoopback();
        if (fd < 0)
            return;
        for (size_t sent = 0; sent < total; sent += kWrite)
            if (!SendAll(fd, pattern.data() + sent % pattern.size(), kWrite))
                break;
        std::this_thread::sleep_for(std::chrono::seconds(1));
        close(fd);
    });

    // Marks: when Memo3 first held 8 MiB, total - 8 MiB, and total.
    QElapsedTimer clock;
    qint64 firstByte = -1, firstMark = -1, lastMarkStart = -1, done = -1;
    TServerSocket *server = panel.form->ServerSocket1;
    const TSocketNotifyEvent panelRead = server->OnClientRead;
    QEventLoop loop;
    server->OnClientRead = [&](TObject *sender, TCustomWinSocket *socket) {
        if (firstByte < 0)
            clock.start(), firstByte = 0;
        if (intoMemo)
            panelRead(sender, socket); // the panel's handler: into Memo3
        else
            socket->ReceiveText();
        const size_t held = static_cast<size_t>(socket->BytesReceived());
        const qint64 now = clock.elapsed();
        if (firstMark < 0 && held >= kMark)
            firstMark = now;
        if (lastMarkStart < 0 && held >= total - kMark)
            lastMarkStart = now;
        if (done < 0 && held >= total) {
            done = now;
            QTimer::singleShot(0, &loop, &QEventLoop::quit);
        }
    };
    StallMeter stalls;
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    loop.exec();
    const long peakKiB = PeakRssKiB();
    peer.join();

    // Checked once at the end: reading the whole text costs as much as it holds.
    std::string expected;
    expected.reserve(total);
    for (size_t sent = 0; sent < total; sent += kWrite)
        expected.append(pattern.data() + sent % pattern.size(), kWrite);
    const AnsiString shown = intoMemo ? panel.form->Memo3->Text() : expected;
    const size_t held =
        intoMemo ? shown.size() : static_cast<size_t>(server->Socket()->Connections(0)->BytesReceived());
    std::printf("flood (%s, %zu MiB in %zu-byte writes%s)\n", lines ? "lines" : "no line breaks", mib, kWrite,
                intoMemo ? "" : ", socket layer only");
    std::printf("  received %s %zu of %zu bytes, %s\n", intoMemo ? "into Memo3     " : "by the handler ", held, total,
                !intoMemo           ? "not kept"
                : shown == expected ? "identical to what was sent"
                                    : "DIFFERENT from what was sent");
    if (done > 0) {
        std::printf("  throughput               %.1f MB/s\n", total / 1e6 / (done / 1000.0));
        const qint64 first = firstMark, last = done - lastMarkStart;
        std::printf("  first 8 MiB / last 8 MiB %lld ms / %lld ms, ratio %.2f\n", (long long)first, (long long)last,
                    first > 0 ? double(last) / double(first) : 0.0);
    }
    std::printf("  longest GUI-thread stall %lld ms\n", (long long)stalls.longest);
    std::printf("  peak RSS                 %ld MiB, %.2f bytes per received byte\n", peakKiB / 1024,
                peakKiB * 1024.0 / double(total));
    return held == total && shown == expected ? 0 : 1;
}

int RunClients(int count)
{
    Panel panel;
    const size_t block = 1024;
    const int fdsBefore = OpenSockets();
    std::atomic<bool> release{false};
    QElapsedTimer clock;
    clock.start();
    std::thread peers([&] {
        std::vector<int> fds;
        for (int i = 0; i < count; ++i) {
            const int fd = ConnectLoopback();
            if (fd < 0)
                break;
            std::string data = "client " + std::to_string(i) + " ";
            data.resize(block, static_cast<char>('a' + i % 26));
            SendAll(fd, data.data(), data.size());
            fds.push_back(fd);
        }
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (int fd : fds)
            close(fd);
    });

    qint64 allAccepted = -1, allBytes = -1;
    int listed = 0;
    uint64_t received = 0;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        TServerWinSocket *listening = panel.form->ServerSocket1->Socket();
        listed = listening->ActiveConnections();
        received = 0;
        for (int i = 0; i < listed; ++i)
            received += listening->Connections(i)->BytesReceived();
        if (allAccepted < 0 && listed >= count)
            allAccepted = now;
        if (allBytes < 0 && received >= block * count)
            allBytes = now;
        if ((allAccepted >= 0 && allBytes >= 0) || now > 120000)
            loop.quit();
    });
    poll.start(5);
    StallMeter stalls;
    loop.exec();
    const long peakKiB = PeakRssKiB();

    const AnsiString text = panel.form->Memo3->Text();
    int whole = 0;
    for (int i = 0; i < count; ++i)
        if (text.find("client " + std::to_string(i) + " ") != AnsiString::npos)
            ++whole;
    std::printf("%d clients, %zu bytes each, all staying connected\n", count, block);
    std::printf("  connections listed       %d\n", listed);
    std::printf("  received into Memo3      %zu of %zu bytes; %d of %d clients found\n", text.size(), block * count,
                whole, count);
    std::printf("  all accepted after       %lld ms\n", (long long)allAccepted);
    std::printf("  all bytes shown after    %lld ms\n", (long long)allBytes);
    std::printf("  longest GUI-thread stall %lld ms\n", (long long)stalls.longest);
    std::printf("  peak RSS                 %ld MiB\n", peakKiB / 1024);
    panel.form->Button4->Click(); // "停止": drops every connection
    release = true;
    peers.join();
    QCoreApplication::processEvents();
    std::printf("  sockets held             %d before the clients, %d after the stop\n", fdsBefore, OpenSockets());
    return text.size() == block * count ? 0 : 1;
}

int RunCase(const std::string &which, long size, int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", getenv("QT_QPA_PLATFORM") ? getenv("QT_QPA_PLATFORM") : "offscreen", 1);
    QApplication app(argc, argv);
    TApplication application(nullptr);
    if (which == "clients")
        return RunClients(size > 0 ? static_cast<int>(size) : 1000);
    return RunFlood(which != "flat", which != "socket", size > 0 ? static_cast<size_t>(size) : 64);
}

} // namespace

int main(int argc, char **argv)
{
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
    const long size = argc > 2 ? std::atol(argv[2]) : 0;
    if (argc > 1)
        return RunCase(argv[1], size, argc, argv);
    int failures = 0;
    for (const char *which : {"lines", "flat", "socket", "clients"}) {
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) {
            const int rc = RunCase(which, size, argc, argv);
            std::fflush(stdout);
            _exit(rc);
        }
        int status = 0;
        waitpid(child, &status, 0);
        failures += !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    return failures;
}
