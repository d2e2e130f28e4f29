// The transfer engines beside lrzsz, YMODEM with 1 KiB blocks, on a pair of
// pseudo-terminals joined by socat (as a test bench joins two ports), a
// program or our engine on each, the engine opening its end as a port:
//   send     our sender into rb, beside sb -k into rb   (goal: at most 1.05 times lrzsz's time)
//   receive  sb -k into our receiver, beside sb -k into rb  (the same goal)
//   engines  our sender into our receiver: in memory (the engines' own
//            rate) and through the same pair with real files
// Each pair runs in turns, `rounds` times; the verdict is on the median
// ratio; beside each time, the CPU time of the side compared (our process,
// or the lrzsz program in its place), which a busy machine moves less.
// lrzsz runs with its input flushes made no-ops, as in the tests
// (tests/transfer/core/lrzsz_peer.h says why); its own waits remain: rb waits a
// second before its first C, after the EOT and before asking for the next
// file, about 3 s of every run whatever its size.
//
// A transfer is a ping-pong of small writes through three processes, so on a
// shared machine every wake-up that waits for a core adds to every block: at
// a load of 12 on the 2 cores here, runs of the same case took 5 to 34 s.
// Run it above the crowd (root): `chrt -f 10 transfer_bench`; then runs of a
// case agree within a few percent.
//
// Usage: transfer_bench [MiB] [rounds] [send|receive|engines|all]   (default 16 3 all)
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/transfer/core/engine_loop.h"
#include "tests/transfer/core/lrzsz_peer.h"
#include "tests/transfer/core/memory_file_side.h"
#include "tests/transfer/core/pty_line.h"
#include "tests/transfer/core/temp_folder.h"
#include "transfer/core/file_receiver.h"
#include "transfer/core/file_sender.h"
#include "transfer/core/posix_file_side.h"

namespace {

using namespace transfer;
using namespace transfertest;
using std::chrono::seconds;

constexpr seconds kLimit{1800};

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Two pseudo-terminals joined by socat.  A() and B() are their slave ends
// for a program (blocking), PortA() and PortB() the same for an engine
// (non-blocking); all are held open here, so that a program closing its end
// hangs nothing up.
class SocatPair {
public:
    explicit SocatPair(const TempFolder &tmp) : a_(tmp / "port-a"), b_(tmp / "port-b")
    {
        const std::string left = "pty,raw,echo=0,link=" + a_;
        const std::string right = "pty,raw,echo=0,link=" + b_;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::execlp("socat", "socat", left.c_str(), right.c_str(), static_cast<char *>(nullptr));
            ::_exit(127);
        }
        dctest::WaitUntil([this] { return ::access(a_.c_str(), F_OK) == 0 && ::access(b_.c_str(), F_OK) == 0; });
        for (int i = 0; i < 2; ++i) {
            fds_[i] = Open(i == 0 ? a_ : b_, 0);
            fds_[2 + i] = Open(i == 0 ? a_ : b_, O_NONBLOCK);
        }
    }
    ~SocatPair()
    {
        for (int fd : fds_)
            ::close(fd);
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    int A() const { return fds_[0]; }
    int B() const { return fds_[1]; }
    int PortA() const { return fds_[2]; }
    int PortB() const { return fds_[3]; }

private:
    static int Open(const std::string &path, int flags)
    {
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | flags);
        PtyLine::MakeRaw(fd);
        return fd;
    }

    std::string a_;
    std::string b_;
    pid_t pid_ = -1;
    int fds_[4] = {-1, -1, -1, -1};
};

struct Run {
    double seconds = 0;
    bool ok = false;
    double cpu = 0; // of the side being compared: our process, or the lrzsz program in its place
};

double ProcessCpuSeconds()
{
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Both ends are lrzsz; the CPU counted is sb's (sending) or rb's.
Run LrzszPair(const std::vector<std::string> &sender, const std::string &folder, const TempFolder &tmp, bool sbCpu)
{
    SocatPair line(tmp);
    const auto start = Clock::now();
    LrzszPeer rb({"rb", "-b", "-q"}, folder, line.B(), tmp / "rb.err");
    LrzszPeer sb(sender, tmp.Path(), line.A(), tmp / "sb.err");
    const auto sent = sb.WaitExit(kLimit);
    const auto got = rb.WaitExit(kLimit);
    Run run{Since(start), sent && got && *sent == 0 && *got == 0, sbCpu ? sb.CpuSeconds() : rb.CpuSeconds()};
    if (!run.ok)
        std::fprintf(stderr, "lrzsz pair: %s / %s\n%s%s", LrzszPeer::Describe(sent).c_str(),
                     LrzszPeer::Describe(got).c_str(), sb.Stderr().c_str(), rb.Stderr().c_str());
    return run;
}

Run OurSenderIntoRb(const std::string &path, const std::string &folder, const TempFolder &tmp)
{
    SocatPair line(tmp);
    PosixFileSide files;
    const auto start = Clock::now();
    const double cpu = ProcessCpuSeconds();
    LrzszPeer rb({"rb", "-b", "-q"}, folder, line.B(), tmp / "rb.err");
    FileSender sender(files, {Protocol::Ymodem, {path}, {}}, Clock::now());
    const bool driven = DriveEngine(sender, line.PortA(), kLimit);
    const double used = ProcessCpuSeconds() - cpu;
    const auto got = rb.WaitExit(kLimit);
    Run run{Since(start), driven && sender.Result().outcome == Outcome::Completed && got && *got == 0, used};
    if (!run.ok)
        std::fprintf(stderr, "our sender: %s (%s); rb %s\n%s", sender.Result().reason.c_str(),
                     sender.Result().lastWord.c_str(), LrzszPeer::Describe(got).c_str(), rb.Stderr().c_str());
    return run;
}

Run SbIntoOurReceiver(const std::string &path, const std::string &folder, const TempFolder &tmp)
{
    SocatPair line(tmp);
    PosixFileSide files;
    ReceiveOptions options;
    options.target = folder;
    const auto start = Clock::now();
    const double cpu = ProcessCpuSeconds();
    FileReceiver receiver(files, options, Clock::now());
    LrzszPeer sb({"sb", "-k", "-q", path}, tmp.Path(), line.A(), tmp / "sb.err");
    const bool driven = DriveEngine(receiver, line.PortB(), kLimit);
    const double used = ProcessCpuSeconds() - cpu;
    const auto sent = sb.WaitExit(kLimit);
    Run run{Since(start), driven && receiver.Result().outcome == Outcome::Completed && sent && *sent == 0, used};
    if (!run.ok)
        std::fprintf(stderr, "our receiver: %s (%s); sb %s\n%s", receiver.Result().reason.c_str(),
                     receiver.Result().lastWord.c_str(), LrzszPeer::Describe(sent).c_str(), sb.Stderr().c_str());
    return run;
}

bool Arrived(const std::string &path, const std::string &bytes)
{
    const bool same = ReadFile(path) == bytes;
    if (!same)
        std::fprintf(stderr, "%s did not arrive whole\n", path.c_str());
    ::unlink(path.c_str());
    return same;
}

void Compare(const char *what, const char *ours, const char *theirs, int rounds, std::size_t bytes,
             const std::function<Run()> &runOurs, const std::function<Run()> &runTheirs)
{
    std::vector<double> ratios, oursTimes, theirTimes, oursCpu, theirCpu;
    for (int round = 0; round < rounds; ++round) {
        const Run a = runOurs();
        const Run b = runTheirs();
        if (!a.ok || !b.ok) {
            std::printf("%-8s round %d failed\n", what, round + 1);
            continue;
        }
        oursTimes.push_back(a.seconds);
        theirTimes.push_back(b.seconds);
        oursCpu.push_back(a.cpu);
        theirCpu.push_back(b.cpu);
        ratios.push_back(a.seconds / b.seconds);
        std::printf("%-8s round %d: %-16s %7.2f s (cpu %5.2f s)   %-16s %7.2f s (cpu %5.2f s)   ratio %.3f\n", what,
                    round + 1, ours, a.seconds, a.cpu, theirs, b.seconds, b.cpu, a.seconds / b.seconds);
        std::fflush(stdout);
    }
    if (ratios.empty())
        return;
    const double mb = double(bytes) / 1e6;
    std::printf("%-8s median: %s %.2f s (%.2f MB/s, cpu %.2f s), %s %.2f s (%.2f MB/s, cpu %.2f s), ratio %.3f "
                "(goal <= 1.05): %s\n",
                what, ours, Median(oursTimes), mb / Median(oursTimes), Median(oursCpu), theirs, Median(theirTimes),
                mb / Median(theirTimes), Median(theirCpu), Median(ratios), Median(ratios) <= 1.05 ? "met" : "NOT met");
}

// Our sender straight into our receiver, no line between: what the engines
// themselves cost per byte.
double EnginesInMemory(const std::string &bytes)
{
    MemoryFileSide files;
    files.sources["/src/file.bin"].bytes = bytes;
    ReceiveOptions options;
    options.target = "/in";
    TimePoint now{};
    const auto start = Clock::now();
    FileReceiver receiver(files, options, now);
    FileSender sender(files, {Protocol::Ymodem, {"/src/file.bin"}, {}}, now);
    while (!receiver.Finished() || !sender.Finished()) {
        const std::string toSender = receiver.TakeOutput();
        sender.Received(toSender.data(), toSender.size(), now);
        const std::string toReceiver = sender.TakeOutput();
        receiver.Received(toReceiver.data(), toReceiver.size(), now);
        if (toSender.empty() && toReceiver.empty())
            break;
    }
    const double took = Since(start);
    if (files.saved["/in/file.bin"].bytes != bytes)
        std::fprintf(stderr, "in memory: the file did not arrive whole\n");
    return took;
}

double EnginesThroughPty(const std::string &path, const std::string &folder, const TempFolder &tmp)
{
    SocatPair line(tmp);
    PosixFileSide files;
    ReceiveOptions options;
    options.target = folder;
    const auto start = Clock::now();
    FileReceiver receiver(files, options, Clock::now());
    FileSender sender(files, {Protocol::Ymodem, {path}, {}}, Clock::now());
    DriveEngines({{&sender, line.PortA()}, {&receiver, line.PortB()}}, kLimit);
    const double took = Since(start);
    if (receiver.Result().outcome != Outcome::Completed)
        std::fprintf(stderr, "through a pty: %s\n", receiver.Result().reason.c_str());
    return took;
}

} // namespace

int main(int argc, char **argv)
{
    const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 16;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const std::string which = argc > 3 ? argv[3] : "all";
    auto runs = [&which](const char *what) { return which == "all" || which == what; };
    TempFolder tmp;
    const std::string bytes = Pattern(mib << 20, 2024);
    const std::string source = tmp.Folder("out") + "/image.bin";
    WriteFile(source, bytes);
    const std::string in = tmp.Folder("in");
    std::printf("YMODEM, 1 KiB blocks, %zu MiB, pseudo-terminals joined by socat, %d rounds\n", mib, rounds);

    if (runs("send"))
        Compare(
            "send", "ours -> rb", "sb -k -> rb", rounds, bytes.size(),
            [&] {
                Run run = OurSenderIntoRb(source, in, tmp);
                run.ok = run.ok && Arrived(in + "/image.bin", bytes);
                return run;
            },
            [&] {
                Run run = LrzszPair({"sb", "-k", "-q", source}, in, tmp, true);
                run.ok = run.ok && Arrived(in + "/image.bin", bytes);
                return run;
            });
    if (runs("receive"))
        Compare(
            "receive", "sb -k -> ours", "sb -k -> rb", rounds, bytes.size(),
            [&] {
                Run run = SbIntoOurReceiver(source, in, tmp);
                run.ok = run.ok && Arrived(in + "/image.bin", bytes);
                return run;
            },
            [&] {
                Run run = LrzszPair({"sb", "-k", "-q", source}, in, tmp, false);
                run.ok = run.ok && Arrived(in + "/image.bin", bytes);
                return run;
            });

    if (!runs("engines") && which != "memory")
        return 0;
    const double memory = EnginesInMemory(bytes);
    std::printf("engines in memory:             %7.3f s  %8.1f MB/s\n", memory, double(bytes.size()) / 1e6 / memory);
    if (which == "memory")
        return 0;
    const double pty = EnginesThroughPty(source, in, tmp);
    Arrived(in + "/image.bin", bytes);
    std::printf("engines through socat, files:   %7.3f s  %8.1f MB/s\n", pty, double(bytes.size()) / 1e6 / pty);
    return 0;
}
