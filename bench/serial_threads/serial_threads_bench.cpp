// The reader and writer threads of an open port, through a pseudo-terminal
// pair, beside plain read and write loops on the same pair.  Prints figures,
// asserts nothing.
//
//   serial_threads_bench [MiB]      (default 256)
//
// Reader: the far end floods the port in 4 KiB writes; the plain loop that
// the reader is set against reads the same 1024 bytes at a time.  The reader's
// notices are handled on this thread, which owns the notify window and pumps
// it as the GUI thread would.
// The delay of a byte runs from the return of the far end's write() that
// took it to the handling of the notice that carries it.  A paced run (small
// bursts with gaps) shows the delay that the 10 ms read interval sets.
// Writer: 65535-byte requests (the largest SendData can make), at most a few
// queued at a time, drained at the far end.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "compat/comm/comm_notify.h"
#include "compat/comm/read_thread.h"
#include "compat/comm/write_thread.h"
#include "compat/win32/win32.h"
#include "tests/compat/comm/pty_pair.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
double MBps(size_t bytes, Clock::duration d) { return bytes / 1e6 / Seconds(d); }

// The bytes sent: a random block of every value, repeated.
class Pattern {
public:
    Pattern() : block_(1 << 20)
    {
        std::mt19937 generator(42);
        for (auto &b : block_)
            b = static_cast<char>(generator());
    }
    const char *At(size_t offset) const { return block_.data() + (offset & (block_.size() - 1)); }
    // Bytes from offset up to the end of the block.
    size_t Run(size_t offset) const { return block_.size() - (offset & (block_.size() - 1)); }
    bool Matches(size_t offset, const char *bytes, size_t count) const
    {
        while (count > 0) {
            const size_t n = std::min(count, Run(offset));
            if (std::memcmp(At(offset), bytes, n) != 0)
                return false;
            offset += n, bytes += n, count -= n;
        }
        return true;
    }

private:
    std::vector<char> block_;
};

// A blocking write of all of [bytes, bytes + count) to a non-blocking fd.
void WriteAll(int fd, const char *bytes, size_t count)
{
    while (count > 0) {
        const ssize_t n = ::write(fd, bytes, count);
        if (n > 0) {
            bytes += n, count -= static_cast<size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            std::perror("write");
            std::exit(1);
        } else {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 1000);
        }
    }
}

// Far end: writes total bytes of the pattern in writes of up to chunk bytes,
// noting after each write the offset it reached and when.
struct WriteMark {
    size_t start, end;
    Clock::time_point at;
};
std::vector<WriteMark> FeedFarEnd(int master, const Pattern &pattern, size_t total, size_t chunk,
                                  std::chrono::milliseconds gap = std::chrono::milliseconds(0))
{
    std::vector<WriteMark> marks;
    marks.reserve(total / chunk + 1);
    for (size_t done = 0; done < total;) {
        const size_t n = std::min({chunk, total - done, pattern.Run(done)});
        WriteAll(master, pattern.At(done), n);
        marks.push_back({done, done + n, Clock::now()});
        done += n;
        if (gap.count() > 0)
            std::this_thread::sleep_for(gap);
    }
    return marks;
}

HANDLE OpenPort(const std::string &path)
{
    HANDLE port = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        std::exit(1);
    }
    SetupComm(port, 2048, 1024);
    COMMTIMEOUTS timeouts{10, 0, 0, 0, 0};
    SetCommTimeouts(port, &timeouts);
    return port;
}

struct Percentiles {
    double p50, p99, max;
};
Percentiles Of(std::vector<double> v)
{
    if (v.empty())
        return {0, 0, 0};
    std::sort(v.begin(), v.end());
    auto at = [&](double q) { return v[std::min(v.size() - 1, static_cast<size_t>(q * v.size()))]; };
    return {at(0.50), at(0.99), v.back()};
}

// ---- Reader ----

double PlainReadLoop(PtyPair &pty, const Pattern &pattern, size_t total, size_t readSize)
{
    std::thread farEnd([&] { FeedFarEnd(pty.master(), pattern, total, 4096); });
    const auto start = Clock::now();
    std::vector<char> buffer(readSize);
    size_t got = 0;
    bool intact = true;
    while (got < total) {
        const ssize_t n = ::read(pty.slave(), buffer.data(), buffer.size());
        if (n <= 0) {
            std::perror("read");
            std::exit(1);
        }
        intact = intact && pattern.Matches(got, buffer.data(), static_cast<size_t>(n));
        got += static_cast<size_t>(n);
    }
    const double rate = MBps(total, Clock::now() - start);
    farEnd.join();
    std::printf("  plain read loop (%zu-byte reads): %8.1f MB/s%s\n", readSize, rate, intact ? "" : "  DATA CHANGED");
    return rate;
}

// Handles the reader's notices on this thread, checking every byte.
struct Consumer {
    const Pattern &pattern;
    size_t received = 0;
    size_t notices = 0;
    size_t largest = 0;
    bool intact = true;
    bool hangup = false;
    std::vector<std::pair<size_t, Clock::time_point>> handled; // offset reached, when
    std::vector<double> queued;                                // ms each notice waited in the queue

    void Handle(TMessage &m)
    {
        if (m.Msg == WM_PORT_DATA) {
            auto *bytes = reinterpret_cast<const char *>(m.LParam);
            intact = intact && pattern.Matches(received, bytes, m.WParam) && bytes[m.WParam] == 0;
            received += m.WParam;
            largest = std::max<size_t>(largest, m.WParam);
            ++notices;
            handled.emplace_back(received, Clock::now());
            LocalFree(reinterpret_cast<HLOCAL>(m.LParam));
        } else if (m.Msg == WM_PORT_HANGUP) {
            hangup = true;
        }
    }
};

// Pumps window until the consumer holds total bytes (or the reader hung up).
// Notes how long each notice waited in the queue (the post stamps it in ms).
void Pump(HWND window, Consumer &consumer, size_t total)
{
    MSG msg{};
    while (consumer.received < total && !consumer.hangup) {
        while (PeekMessageA(&msg, window, 0, 0, PM_REMOVE)) {
            const auto now =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
            consumer.queued.push_back(static_cast<double>(static_cast<DWORD>(now) - msg.time));
            DispatchMessageA(&msg);
        }
        if (consumer.received < total && !consumer.hangup)
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 1000, QS_ALLINPUT);
    }
}

// Delay of the first byte of every far-end write: until the notice holding it was handled.
std::vector<double> Delays(const std::vector<WriteMark> &marks, const Consumer &consumer)
{
    std::vector<double> delays;
    delays.reserve(marks.size());
    size_t i = 0;
    for (const WriteMark &mark : marks) {
        while (i < consumer.handled.size() && consumer.handled[i].first <= mark.start)
            ++i;
        if (i == consumer.handled.size())
            break;
        delays.push_back(Ms(consumer.handled[i].second - mark.at));
    }
    return delays;
}

struct ReaderRun {
    double rate;
    Percentiles delay;
};

ReaderRun RunReader(PtyPair &pty, HANDLE port, const Pattern &pattern, size_t total, size_t chunk,
                    std::chrono::milliseconds gap)
{
    Consumer consumer{pattern, 0, 0, 0, true, false, {}, {}};
    consumer.handled.reserve(total / 512 + 16);
    HWND window = AllocateHWnd([&](TMessage &m) { consumer.Handle(m); });
    HANDLE closeEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    auto *reader = new TReadThread(true);
    reader->ComHandle = port;
    reader->CloseEvent = closeEvent;
    reader->NotifyWindow = window;
    reader->SetPriority(tpHighest);
    reader->Resume();

    std::vector<WriteMark> marks;
    const auto start = Clock::now();
    std::thread farEnd([&] { marks = FeedFarEnd(pty.master(), pattern, total, chunk, gap); });
    Pump(window, consumer, total);
    const auto elapsed = Clock::now() - start;
    farEnd.join();

    SetEvent(closeEvent);
    PurgeComm(port, PURGE_RXABORT | PURGE_RXCLEAR);
    TThread::Free(reader);
    CloseHandle(closeEvent);
    MSG msg{};
    while (PeekMessageA(&msg, window, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
    DeallocateHWnd(window);

    if (!consumer.intact || consumer.hangup || consumer.largest > 1024)
        std::printf("  READER FAULT: intact %d, hang-up %d, largest notice %zu\n", consumer.intact, consumer.hangup,
                    consumer.largest);
    const Percentiles queued = Of(consumer.queued);
    std::printf(
        "    %zu notices, %.0f bytes each on average; time in the queue p50 %.0f ms, p99 %.0f ms, max %.0f ms\n",
        consumer.notices, consumer.notices ? double(consumer.received) / consumer.notices : 0.0, queued.p50, queued.p99,
        queued.max);
    return {MBps(total, elapsed), Of(Delays(marks, consumer))};
}

void BenchReader(size_t total)
{
    const Pattern pattern;
    PtyPair pty;
    std::printf("Reader, %zu MiB from the far end of a pseudo-terminal:\n", total >> 20);
    PlainReadLoop(pty, pattern, total, 65536); // for scale only
    const double plain = PlainReadLoop(pty, pattern, total, 1024);

    HANDLE port = OpenPort(pty.slavePath());
    const ReaderRun flood = RunReader(pty, port, pattern, total, 4096, std::chrono::milliseconds(0));
    std::printf("  reader thread to GUI-thread consumer: %8.1f MB/s, ratio to the plain loop %.2f\n", flood.rate,
                flood.rate / plain);
    std::printf("  delay write -> notice handled, flood: p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", flood.delay.p50,
                flood.delay.p99, flood.delay.max);

    const ReaderRun paced = RunReader(pty, port, pattern, 300 * 100, 100, std::chrono::milliseconds(20));
    std::printf("  delay write -> notice handled, 100-byte bursts 20 ms apart: p50 %.2f ms, p99 %.2f ms, "
                "max %.2f ms (goal for p99: under 15 ms)\n",
                paced.delay.p50, paced.delay.p99, paced.delay.max);
    CloseHandle(port);
}

// ---- Writer ----

constexpr size_t RequestSize = 65535;
constexpr size_t RequestsInFlight = 4;

// The far end: reads total bytes, checking them, and reports progress.
class Drain {
public:
    Drain(PtyPair &pty, const Pattern &pattern, size_t total) : pty_(pty), pattern_(pattern), total_(total)
    {
        thread_ = std::thread([this] { Run(); });
    }
    ~Drain() { thread_.join(); }

    // Waits until at least bytes have arrived (or a second passed); returns what has.
    size_t WaitFor(size_t bytes)
    {
        std::unique_lock lock(mutex_);
        progressed_.wait_for(lock, std::chrono::seconds(1), [&] { return received_ >= bytes; });
        return received_;
    }
    size_t Received()
    {
        std::lock_guard lock(mutex_);
        return received_;
    }
    bool Intact() const { return intact_; }
    Clock::time_point Finished() const { return finished_; }

private:
    void Run()
    {
        std::vector<char> buffer(1 << 16);
        size_t got = 0;
        while (got < total_) {
            const ssize_t n = ::read(pty_.master(), buffer.data(), std::min(buffer.size(), total_ - got));
            if (n > 0) {
                intact_ = intact_ && pattern_.Matches(got, buffer.data(), static_cast<size_t>(n));
                got += static_cast<size_t>(n);
                std::lock_guard lock(mutex_);
                received_ = got;
                progressed_.notify_all();
            } else if (n < 0 && errno == EAGAIN) {
                pollfd p{pty_.master(), POLLIN, 0};
                if (::poll(&p, 1, 10000) <= 0)
                    break;
            } else if (n < 0 && errno != EINTR) {
                break;
            }
        }
        finished_ = Clock::now();
    }

    PtyPair &pty_;
    const Pattern &pattern_;
    const size_t total_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable progressed_;
    size_t received_ = 0;
    bool intact_ = true;
    Clock::time_point finished_;
};

double PlainWriteLoop(PtyPair &pty, const Pattern &pattern, size_t total)
{
    const auto start = Clock::now();
    Clock::time_point finished;
    bool intact;
    {
        Drain drain(pty, pattern, total);
        for (size_t done = 0; done < total;) {
            const size_t n = std::min({RequestSize, total - done, pattern.Run(done)});
            for (size_t w = 0; w < n;) {
                const ssize_t k = ::write(pty.slave(), pattern.At(done) + w, n - w);
                if (k <= 0) {
                    std::perror("write");
                    std::exit(1);
                }
                w += static_cast<size_t>(k);
            }
            done += n;
        }
        drain.WaitFor(total);
        while (drain.Received() < total)
            drain.WaitFor(total);
        finished = Clock::now();
        intact = drain.Intact();
    }
    const double rate = MBps(total, finished - start);
    std::printf("  plain write loop (65535-byte writes): %8.1f MB/s%s\n", rate, intact ? "" : "  DATA CHANGED");
    return rate;
}

void BenchWriter(size_t total)
{
    const Pattern pattern;
    PtyPair pty;
    std::printf("Writer, %zu MiB in %zu-byte requests to the far end of a pseudo-terminal:\n", total >> 20,
                RequestSize);
    const double plain = PlainWriteLoop(pty, pattern, total);

    HANDLE port = OpenPort(pty.slavePath());
    size_t idleNotices = 0, hangups = 0;
    HWND window = AllocateHWnd([&](TMessage &m) {
        idleNotices += m.Msg == WM_PORT_SENDIDLE;
        hangups += m.Msg == WM_PORT_HANGUP;
    });
    HANDLE closeEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    auto *writer = new TWriteThread(true);
    writer->ComHandle = port;
    writer->CloseEvent = closeEvent;
    writer->NotifyWindow = window;
    writer->SetPriority(tpHigher);
    writer->Resume();

    const auto start = Clock::now();
    bool intact;
    Clock::time_point finished;
    {
        Drain drain(pty, pattern, total);
        MSG msg{};
        size_t posted = 0;
        while (posted < total) {
            // Keep a few requests queued, as a sender that outruns the port would.
            const size_t ahead = RequestsInFlight * RequestSize;
            if (posted > ahead)
                drain.WaitFor(posted - ahead);
            while (posted < total && posted <= drain.Received() + ahead) {
                const size_t n = std::min(RequestSize, total - posted);
                std::vector<char> bytes(n);
                for (size_t i = 0; i < n;) {
                    const size_t k = std::min(n - i, pattern.Run(posted + i));
                    std::memcpy(bytes.data() + i, pattern.At(posted + i), k);
                    i += k;
                }
                HLOCAL buffer = NewPortBuffer(bytes.data(), n);
                if (!PostThreadMessageA(writer->ThreadID(), WM_PORT_WRITE, n, reinterpret_cast<LPARAM>(buffer))) {
                    std::printf("  WRITER FAULT: request not queued\n");
                    LocalFree(buffer);
                    std::exit(1);
                }
                posted += n;
            }
            while (PeekMessageA(&msg, window, 0, 0, PM_REMOVE))
                DispatchMessageA(&msg);
        }
        while (drain.Received() < total && hangups == 0) {
            drain.WaitFor(total);
            while (PeekMessageA(&msg, window, 0, 0, PM_REMOVE))
                DispatchMessageA(&msg);
        }
        intact = drain.Intact();
        finished = Clock::now();
    }
    const double rate = MBps(total, finished - start);

    SetEvent(closeEvent);
    PurgeComm(port, PURGE_TXABORT | PURGE_TXCLEAR);
    TThread::Free(writer);
    CloseHandle(closeEvent);
    MSG msg{};
    while (PeekMessageA(&msg, window, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
    DeallocateHWnd(window);
    CloseHandle(port);

    std::printf("  writer thread from GUI-thread requests: %8.1f MB/s, ratio to the plain loop %.2f%s\n", rate,
                rate / plain, intact && hangups == 0 ? "" : "  WRITER FAULT");
    std::printf("    %zu idle notices\n", idleNotices);
}

} // namespace

int main(int argc, char **argv)
{
    const size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
    BenchReader(mib << 20);
    BenchWriter(mib << 20);
    return 0;
}
