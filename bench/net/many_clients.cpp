#include "bench/net/many_clients.h"

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "bench/bench_support.h"
#include "compat/scktcomp/scktcomp.h"
#include "compat/vcl/forms.h"
#include "compat/vcl/stdctrls.h"
#include "memo/view/memo.h"
#include "window/form1.h"

namespace {

constexpr int kPort = 8234;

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

} // namespace

int RunManyClients(int count)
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
