// "Send file…" of each panel against a plain write() loop of the same file in
// the same run: through a pseudo-terminal (the serial panel, COM4 linked to
// the pair's near end, TComm's writer thread) and through loopback TCP (the
// network panel as a client).  A thread on the far end reads and hashes what
// arrives.  Prints both rates, their ratio (goal: at least 0.8) and the
// program's resident memory before, at its peak during the send and after
// (goal: growth under 20 MB, whatever the file's size).  The two take turns
// for a few rounds, and the verdict is the median round's ratio: a loopback
// gigabyte passes in a third of a second, where a moment of the machine's
// other work moves a single run's rate by a quarter.
//
// Usage: send_bench [pty|tcp] [MiB] [rounds]   (default: both, 64 MiB, 3 rounds; 1024 MiB is the full size)
// Each line runs in a process of its own so that peaks do not mix.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>

#include "bench/bench_support.h"
#include "bench/flood/flood_run.h"
#include "bench/flood/resident_memory.h"
#include "bench/flood/stream_hash.h"
#include "bench/serial_panel.h"
#include "compat/comm/comm.h"
#include "compat/scktcomp/scktcomp.h"
#include "compat/vcl/forms.h"
#include "compat/vcl/stdctrls.h"
#include "compat/win32/qt_message_pump.h"
#include "send/ui/send_tools.h"
#include "tests/compat/comm/pty_pair.h"
#include "tests/send/core/generated_stream.h"
#include "window/form1.h"

namespace {

constexpr double kRateGoalShare = 0.8;
constexpr long kGrowthGoalKiB = 20 * 1024;
constexpr std::size_t kChunk = 64 * 1024;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Reads fd until count bytes have come (or it ends), hashing them; on a thread.
class FarEnd {
public:
    FarEnd(int fd, uint64_t count) : fd_(fd), count_(count), thread_([this] { Run(); }) {}
    ~FarEnd() { Join(); }
    void Join()
    {
        if (thread_.joinable())
            thread_.join();
    }
    bool Done() const { return done_; }
    uint64_t Received() const { return received_; }
    uint64_t Hash() const { return hash_.Value(); }
    Clock::time_point LastByte() const { return last_; }

private:
    void Run()
    {
        std::vector<char> buffer(kChunk);
        while (received_ < count_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 30000) <= 0)
                break;
            const ssize_t n = read(fd_, buffer.data(), buffer.size());
            if (n <= 0)
                break;
            hash_.Add(buffer.data(), std::size_t(n));
            received_ += uint64_t(n);
        }
        last_ = Clock::now();
        done_ = true;
    }

    int fd_;
    uint64_t count_;
    StreamHash hash_;
    std::atomic<uint64_t> received_{0};
    Clock::time_point last_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// The file, and the hash of its bytes.
uint64_t MakeFile(const std::string &path, uint64_t size)
{
    sendtest::WriteGeneratedFile(path, size, 7);
    sendtest::StreamGenerator generator(7);
    StreamHash hash;
    std::vector<char> chunk(1 << 20);
    for (uint64_t done = 0; done < size; done += chunk.size()) {
        const std::size_t n = std::size_t(std::min<uint64_t>(chunk.size(), size - done));
        generator.Fill(chunk.data(), n);
        hash.Add(chunk.data(), n);
    }
    return hash.Value();
}

// The plain loop: the file read and written to fd in 64 KiB pieces.
double PlainWriteLoop(const std::string &path, int fd, int farFd, uint64_t size, uint64_t hash)
{
    const int file = open(path.c_str(), O_RDONLY);
    std::vector<char> buffer(kChunk);
    FarEnd far(farFd, size);
    const auto start = Clock::now();
    for (;;) {
        const ssize_t n = read(file, buffer.data(), buffer.size());
        if (n <= 0)
            break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(fd, buffer.data() + done, std::size_t(n - done));
            if (w <= 0)
                break;
            done += w;
        }
    }
    close(file);
    far.Join();
    const double mbps = double(far.Received()) / 1e6 / Seconds(far.LastByte() - start);
    std::printf("  plain write()  %8.1f MB/s, %s\n", mbps,
                far.Received() == size && far.Hash() == hash ? "intact" : "DIFFERS");
    return mbps;
}

// One round's outcome: both rates, the bytes intact, the send's growth.
struct Round {
    double plainMBps = 0;
    double sendMBps = 0;
    bool intact = false;
    long growthKiB = 0;
};

// The panel's "Send file…" of path, until the far end has it all.
void SendThroughPanel(SendTools &tools, const std::string &path, int farFd, uint64_t size, uint64_t hash, Round *round)
{
    QCoreApplication::processEvents();
    PeakMemoryPhase phase;
    FarEnd far(farFd, size);
    const auto start = Clock::now();
    tools.SendFile(QString::fromStdString(path));
    while (!(far.Done() && !tools.Busy()))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    far.Join();
    round->sendMBps = double(far.Received()) / 1e6 / Seconds(far.LastByte() - start);
    round->intact = far.Received() == size && far.Hash() == hash;
    round->growthKiB = phase.PeakKiB() - phase.StartKiB();
    std::printf("  send file      %8.1f MB/s, %s; %.2f of the plain loop; resident start %ld KiB, peak %ld KiB, "
                "end %ld KiB\n",
                round->sendMBps, round->intact ? "intact" : "DIFFERS", round->sendMBps / round->plainMBps,
                phase.StartKiB(), phase.PeakKiB(), ResidentKiB());
    std::fflush(stdout);
}

// The verdict over the rounds: the median ratio, the largest growth.
int Verdict(const std::vector<Round> &rounds)
{
    std::vector<double> ratios;
    long growth = 0;
    bool intact = true;
    for (const Round &r : rounds) {
        ratios.push_back(r.sendMBps / r.plainMBps);
        growth = std::max(growth, r.growthKiB);
        intact = intact && r.intact;
    }
    std::sort(ratios.begin(), ratios.end());
    const double median = ratios[ratios.size() / 2];
    std::printf("  ratio, median of %zu rounds: %.2f (%.2f to %.2f), goal >= %.1f: %s\n", ratios.size(), median,
                ratios.front(), ratios.back(), kRateGoalShare, median >= kRateGoalShare ? "met" : "NOT MET");
    std::printf("  resident growth, largest: %.1f MB, goal < 20 MB: %s\n", double(growth) / 1024.0,
                growth < kGrowthGoalKiB ? "met" : "NOT MET");
    return intact ? 0 : 1;
}

int RunPty(TForm1 *form, const std::string &path, uint64_t size, uint64_t hash, int roundCount)
{
    std::printf("pty: %llu MiB file through a pseudo-terminal\n", (unsigned long long)(size >> 20));
    std::fflush(stdout);
    PtyPair pty;
    ComNameLink link("COM4", pty.slavePath());
    std::vector<Round> rounds(static_cast<std::size_t>(roundCount));
    for (Round &round : rounds) {
        // The plain loop writes the near end, as the port does.
        const int near = open(pty.slavePath().c_str(), O_WRONLY | O_NOCTTY);
        round.plainMBps = PlainWriteLoop(path, near, pty.master(), size, hash);
        close(near);
        tcflush(pty.master(), TCIFLUSH);

        if (!OpenSerialPanelOnCom4(form))
            return 1;
        SendThroughPanel(*form->SerialSend, path, pty.master(), size, hash, &round);
        form->Button1->Click();
    }
    return Verdict(rounds);
}

int Listen(int *port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    listen(fd, 4);
    socklen_t length = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &length);
    *port = ntohs(a.sin_port);
    return fd;
}

int RunTcp(TForm1 *form, const std::string &path, uint64_t size, uint64_t hash, int roundCount)
{
    std::printf("tcp: %llu MiB file through loopback TCP\n", (unsigned long long)(size >> 20));
    std::fflush(stdout);
    int port = 0;
    const int listener = Listen(&port);
    form->ComboBox2->PickItem(0);
    form->Edit1->SetText("127.0.0.1");
    form->Edit2->SetText(std::to_string(port));
    form->Button4->Click();
    while (!form->ClientSocket1->Socket()->Connected())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const int panelPeer = accept(listener, nullptr, nullptr);
    std::vector<Round> rounds(static_cast<std::size_t>(roundCount));
    for (Round &round : rounds) {
        const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connect(client, reinterpret_cast<sockaddr *>(&a), sizeof a);
        const int server = accept(listener, nullptr, nullptr);
        round.plainMBps = PlainWriteLoop(path, client, server, size, hash);
        close(client);
        close(server);
        SendThroughPanel(*form->NetworkSend, path, panelPeer, size, hash, &round);
    }
    close(panelPeer);
    close(listener);
    return Verdict(rounds);
}

int RunCase(const std::string &line, uint64_t mib, int rounds, int argc, char **argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
    char dir[] = "/tmp/dc-send-bench.XXXXXX";
    const std::string folder = mkdtemp(dir);
    const std::string path = folder + "/file.bin";
    const uint64_t size = mib << 20;
    const uint64_t hash = MakeFile(path, size);

    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    TApplication application(nullptr);
    Application->MessageBoxHook = [](const AnsiString &text, const AnsiString &, int) {
        std::printf("  box: %s\n", text.c_str());
        return IDOK;
    };
    InstallQtMessagePump([] { Application->HandleException(nullptr); });
    auto *form = new TForm1(Application);
    form->Show();
    WaitForGlyphWarmup(); // an operator sends a file a while after the start
    const int rc = line == "pty" ? RunPty(form, path, size, hash, rounds) : RunTcp(form, path, size, hash, rounds);
    delete form;
    unlink(path.c_str());
    rmdir(folder.c_str());
    return rc;
}

} // namespace

int main(int argc, char **argv)
{
    const uint64_t mib = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 64;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    if (argc > 1) {
        const std::string line = argv[1];
        if ((line != "pty" && line != "tcp") || mib == 0 || rounds < 1) {
            std::fprintf(stderr, "usage: send_bench [pty|tcp] [MiB] [rounds]\n");
            return 2;
        }
        return RunCase(line, mib, rounds, argc, argv);
    }
    const std::string size = std::to_string(mib);
    const std::string count = std::to_string(rounds);
    return RunEachInAChildProcess(argv[0], {{"pty", size, count}, {"tcp", size, count}});
}
