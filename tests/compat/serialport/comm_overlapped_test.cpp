// Overlapped reads, writes and line-event waits on a pseudo-terminal: at-once
// and pending completion, the read time-out rules, purges, cancellation, a
// far end that goes away, and closing with operations outstanding.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/ioctl.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "compat/win32/win32.h"
#include "tests/compat/comm/pty_pair.h"
#include "tests/support/wait_until.h"

namespace {

constexpr DWORD kMax = 0xFFFFFFFF;

size_t CountEntries(const char *dir)
{
    size_t n = 0;
    if (DIR *d = opendir(dir)) {
        while (readdir(d))
            ++n;
        closedir(d);
    }
    return n;
}

std::string RandomBytes(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char &c : s)
        c = static_cast<char>(gen() & 0xFF);
    return s;
}

// One record with its own manual-reset event, created set as the reader's are.
struct Record {
    Record() { ov.hEvent = CreateEventA(nullptr, TRUE, TRUE, nullptr); }
    ~Record() { CloseHandle(ov.hEvent); }
    bool Signalled(DWORD ms = 0) const { return WaitForSingleObject(ov.hEvent, ms) == WAIT_OBJECT_0; }
    OVERLAPPED ov{};
};

class Overlapped : public ::testing::Test {
protected:
    void SetUp() override
    {
        port = CreateFileA(pty.slavePath().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(port, INVALID_HANDLE_VALUE);
        ASSERT_TRUE(SetupComm(port, 2048, 1024));
        DCB dcb{};
        ASSERT_TRUE(GetCommState(port, &dcb));
        dcb.BaudRate = 115200;
        dcb.ByteSize = 8;
        dcb.Parity = NOPARITY;
        dcb.StopBits = ONESTOPBIT;
        dcb.Flags = DCB_fBinary | DTR_CONTROL_ENABLE | RTS_CONTROL_ENABLE;
        ASSERT_TRUE(SetCommState(port, &dcb));
        Timeouts(10, 0, 0);
    }
    void TearDown() override
    {
        if (port != INVALID_HANDLE_VALUE)
            CloseHandle(port);
    }
    void Timeouts(DWORD interval, DWORD multiplier, DWORD constant, DWORD writeConstant = 0)
    {
        COMMTIMEOUTS t{interval, multiplier, constant, 0, writeConstant};
        ASSERT_TRUE(SetCommTimeouts(port, &t));
    }
    // Bounded wait until the port's input queue holds at least n bytes.
    bool Waiting(size_t n)
    {
        return dctest::WaitUntil([&] {
            int queued = 0;
            ioctl(pty.slave(), FIONREAD, &queued);
            return queued >= static_cast<int>(n);
        });
    }
    // Starts a read of count bytes and returns its bytes once it has
    // completed (at once or within 10 s); readError tells how it ended.
    std::string Read(DWORD count, Record &r)
    {
        std::string buffer(count, '\0');
        DWORD n = 0;
        readError = ERROR_SUCCESS;
        if (!ReadFile(port, buffer.data(), count, &n, &r.ov)) {
            readError = GetLastError();
            if (readError != ERROR_IO_PENDING)
                return {};
            readError = r.Signalled(10000) ? ERROR_SUCCESS : WAIT_TIMEOUT;
            if (readError == ERROR_SUCCESS && !GetOverlappedResult(port, &r.ov, &n, FALSE))
                readError = GetLastError();
            if (readError != ERROR_SUCCESS)
                return {};
        }
        buffer.resize(n);
        return buffer;
    }

    DWORD readError = ERROR_SUCCESS;
    PtyPair pty;
    HANDLE port = INVALID_HANDLE_VALUE;
};

TEST_F(Overlapped, ReadCompletesAtOnceWhenTheBytesAreWaiting)
{
    ASSERT_TRUE(pty.Send("0123456789"));
    ASSERT_TRUE(Waiting(10));
    Record r;
    char buffer[10];
    DWORD n = 0;
    ASSERT_TRUE(ReadFile(port, buffer, sizeof buffer, &n, &r.ov));
    EXPECT_EQ(std::string(buffer, n), "0123456789");
    EXPECT_TRUE(r.Signalled());
    DWORD again = 0;
    EXPECT_TRUE(GetOverlappedResult(port, &r.ov, &again, FALSE));
    EXPECT_EQ(again, 10u);
}

TEST_F(Overlapped, PendingReadResetsItsEventAndSetsItOnCompletion)
{
    Record r;
    ASSERT_TRUE(r.Signalled()); // created set
    char buffer[64];
    DWORD n = 0;
    ASSERT_FALSE(ReadFile(port, buffer, sizeof buffer, &n, &r.ov));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    EXPECT_FALSE(r.Signalled());
    EXPECT_FALSE(GetOverlappedResult(port, &r.ov, &n, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);

    ASSERT_TRUE(pty.Send("abc"));
    ASSERT_TRUE(r.Signalled(10000));
    ASSERT_TRUE(GetOverlappedResult(port, &r.ov, &n, FALSE));
    EXPECT_EQ(std::string(buffer, n), "abc");
}

TEST_F(Overlapped, GetOverlappedResultWaitsWhenAsked)
{
    Record r;
    char buffer[8];
    DWORD n = 0;
    ASSERT_FALSE(ReadFile(port, buffer, sizeof buffer, &n, &r.ov));
    std::thread sender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        pty.Send("late");
    });
    EXPECT_TRUE(GetOverlappedResult(port, &r.ov, &n, TRUE));
    sender.join();
    EXPECT_EQ(std::string(buffer, n), "late");
}

TEST_F(Overlapped, BurstArrivesAsOneReadAndAGapEndsARead)
{
    Record r;
    const std::string burst = RandomBytes(600, 1);
    ASSERT_TRUE(pty.Send(burst));
    EXPECT_EQ(Read(1024, r), burst);

    // The read ends once the line has been quiet for the interval, long
    // before 1024 bytes: it completes while the next bytes are still unsent.
    ASSERT_TRUE(pty.Send("first"));
    EXPECT_EQ(Read(1024, r), "first");
    ASSERT_TRUE(pty.Send("second"));
    EXPECT_EQ(Read(1024, r), "second");
}

// A read completes only after the line was quiet for its interval, but it
// keeps when each piece of it was taken: a piece is no earlier than its bytes
// were written and at least the interval before the read completed.
TEST_F(Overlapped, ARecordKeepsWhenEachPieceOfItsReadWasTaken)
{
    using Clock = std::chrono::steady_clock;
    const auto steadyMs = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
    };
    Timeouts(50, 0, 0);
    Record r;
    std::vector<ReadArrival> pieces;
    std::string bytes;
    int64_t beforeSecond = 0, lastCompleted = 0;
    std::thread sender([&] {
        pty.Send("AB");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        beforeSecond = steadyMs();
        pty.Send("CD");
    });
    while (bytes.size() < 4) {
        const std::string read = Read(1024, r);
        lastCompleted = steadyMs();
        ASSERT_EQ(readError, DWORD(ERROR_SUCCESS));
        ReadArrival arrivals[8];
        DWORD count = 0;
        ASSERT_TRUE(GetReadArrivals(port, &r.ov, arrivals, 8, &count));
        DWORD counted = 0;
        for (DWORD i = 0; i < count; ++i)
            counted += arrivals[i].count;
        EXPECT_EQ(counted, read.size());
        pieces.insert(pieces.end(), arrivals, arrivals + count);
        bytes += read;
    }
    sender.join();
    EXPECT_EQ(bytes, "ABCD");
    ASSERT_FALSE(pieces.empty());
    for (std::size_t i = 1; i < pieces.size(); ++i)
        EXPECT_LE(pieces[i - 1].steadyMs, pieces[i].steadyMs);
    // "CD" was taken once it was written, and the read went on for its
    // interval after that: the time is the piece's, not the completion's.
    EXPECT_GE(pieces.back().steadyMs, beforeSecond);
    EXPECT_LE(pieces.back().steadyMs, lastCompleted - 50);

    // A record whose last operation was no completed read has none to give.
    Record fresh;
    ReadArrival arrival;
    DWORD count = 0;
    EXPECT_FALSE(GetReadArrivals(port, &fresh.ov, &arrival, 1, &count));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST_F(Overlapped, ReadSizeCapsEachRead)
{
    const std::string data = RandomBytes(3000, 2);
    ASSERT_TRUE(pty.Send(data));
    ASSERT_TRUE(Waiting(data.size()));
    Record r;
    const std::string a = Read(1024, r), b = Read(1024, r), c = Read(1024, r);
    EXPECT_EQ(a.size(), 1024u);
    EXPECT_EQ(b.size(), 1024u);
    EXPECT_EQ(a + b + c, data);
}

TEST_F(Overlapped, ReadWithIntervalOnlyWaitsForItsFirstByte)
{
    Record r;
    char buffer[16];
    DWORD n = 0;
    ASSERT_FALSE(ReadFile(port, buffer, sizeof buffer, &n, &r.ov));
    EXPECT_FALSE(r.Signalled(100)); // many intervals
    ASSERT_TRUE(pty.Send("x"));
    ASSERT_TRUE(r.Signalled(10000));
    ASSERT_TRUE(GetOverlappedResult(port, &r.ov, &n, FALSE));
    EXPECT_EQ(n, 1u);
}

TEST_F(Overlapped, TimeoutCombinations)
{
    Record r;
    // A total time-out ends an empty read with success and no bytes.
    Timeouts(0, 0, 30);
    EXPECT_EQ(Read(16, r), "");
    // (MAXDWORD, 0, 0) takes what is there, at once.
    Timeouts(kMax, 0, 0);
    char buffer[16];
    DWORD n = 99;
    EXPECT_TRUE(ReadFile(port, buffer, sizeof buffer, &n, &r.ov));
    EXPECT_EQ(n, 0u);
    ASSERT_TRUE(pty.Send("xyz"));
    ASSERT_TRUE(Waiting(3));
    EXPECT_TRUE(ReadFile(port, buffer, sizeof buffer, &n, &r.ov));
    EXPECT_EQ(std::string(buffer, n), "xyz");
    // (MAXDWORD, MAXDWORD, c) waits for the first bytes and returns with them.
    Timeouts(kMax, kMax, 10000);
    ASSERT_FALSE(ReadFile(port, buffer, sizeof buffer, &n, &r.ov));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    ASSERT_TRUE(pty.Send("q"));
    ASSERT_TRUE(r.Signalled(10000));
    ASSERT_TRUE(GetOverlappedResult(port, &r.ov, &n, FALSE));
    EXPECT_EQ(std::string(buffer, n), "q");
}

TEST_F(Overlapped, NullBytesAreDroppedWhenAsked)
{
    DCB dcb{};
    ASSERT_TRUE(GetCommState(port, &dcb));
    dcb.Flags |= DCB_fNull;
    ASSERT_TRUE(SetCommState(port, &dcb));
    ASSERT_TRUE(pty.Send(std::string("a\0b\0\0c", 6)));
    Record r;
    EXPECT_EQ(Read(1024, r), "abc");
}

TEST_F(Overlapped, EveryByteTravelsInOrderBothWays)
{
    const std::string in = RandomBytes(1 << 20, 3);
    std::thread sender([&] { pty.Send(in, 30000); });
    std::string got;
    Record r;
    while (got.size() < in.size()) {
        std::string part = Read(1024, r);
        ASSERT_EQ(readError, ERROR_SUCCESS);
        ASSERT_FALSE(part.empty());
        got += part;
    }
    sender.join();
    EXPECT_TRUE(got == in);

    const std::string out = RandomBytes(1 << 20, 4);
    std::string received;
    std::thread receiver([&] { received = pty.Receive(out.size(), 30000); });
    for (size_t at = 0; at < out.size(); at += 65536) {
        DWORD n = 0;
        Record w;
        if (!WriteFile(port, out.data() + at, 65536, &n, &w.ov)) {
            ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
            ASSERT_TRUE(GetOverlappedResult(port, &w.ov, &n, TRUE));
        }
        ASSERT_EQ(n, 65536u);
    }
    receiver.join();
    EXPECT_TRUE(received == out);
}

TEST_F(Overlapped, WriteTimeoutEndsAWriteEarlyWithSuccess)
{
    Timeouts(10, 0, 0, 50);
    const std::string big = RandomBytes(1 << 20, 5); // more than the terminal holds
    Record w;
    DWORD n = 0;
    if (!WriteFile(port, big.data(), static_cast<DWORD>(big.size()), &n, &w.ov)) {
        ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
        ASSERT_TRUE(w.Signalled(10000));
        ASSERT_TRUE(GetOverlappedResult(port, &w.ov, &n, FALSE));
    }
    EXPECT_LT(n, big.size());
    EXPECT_EQ(pty.Receive(n, 10000), big.substr(0, n));
}

TEST_F(Overlapped, PurgeAbortsTheReadAndNothingIsWrittenAfterwards)
{
    Record r;
    std::string buffer(64, '#');
    DWORD n = 0;
    ASSERT_FALSE(ReadFile(port, buffer.data(), 64, &n, &r.ov));
    ASSERT_TRUE(PurgeComm(port, PURGE_RXABORT | PURGE_RXCLEAR));
    ASSERT_TRUE(r.Signalled());
    EXPECT_FALSE(GetOverlappedResult(port, &r.ov, &n, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);

    ASSERT_TRUE(pty.Send("must not land"));
    ASSERT_TRUE(Waiting(13));
    EXPECT_EQ(buffer, std::string(64, '#'));
    // The bytes wait for the next read.
    EXPECT_EQ(Read(13, r), "must not land");
}

TEST_F(Overlapped, PurgeClearDropsWaitingInput)
{
    ASSERT_TRUE(pty.Send("stale"));
    ASSERT_TRUE(Waiting(5));
    ASSERT_TRUE(PurgeComm(port, PURGE_RXCLEAR));
    ASSERT_TRUE(pty.Send("fresh"));
    Record r;
    EXPECT_EQ(Read(1024, r), "fresh");
}

TEST_F(Overlapped, PurgeAbortsAHeldWrite)
{
    const std::string big = RandomBytes(1 << 20, 6);
    Record w;
    DWORD n = 0;
    ASSERT_FALSE(WriteFile(port, big.data(), static_cast<DWORD>(big.size()), &n, &w.ov));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    ASSERT_TRUE(PurgeComm(port, PURGE_TXABORT | PURGE_TXCLEAR));
    ASSERT_TRUE(w.Signalled());
    EXPECT_FALSE(GetOverlappedResult(port, &w.ov, &n, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
}

TEST_F(Overlapped, LineEventWaitOnAPtyStaysUntilMaskChangeOrCancel)
{
    ASSERT_TRUE(SetCommMask(port, EV_RLSD | EV_ERR | EV_RING));
    Record e;
    DWORD mask = 0xDEAD;
    ASSERT_FALSE(WaitCommEvent(port, &mask, &e.ov));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    ASSERT_TRUE(pty.Send("data is no line event"));
    ASSERT_TRUE(PurgeComm(port, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR));
    DWORD n = 0;
    EXPECT_FALSE(GetOverlappedResult(port, &e.ov, &n, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);

    // A new mask ends the wait with no events.
    ASSERT_TRUE(SetCommMask(port, EV_RLSD | EV_ERR | EV_RING));
    ASSERT_TRUE(e.Signalled());
    EXPECT_TRUE(GetOverlappedResult(port, &e.ov, &n, FALSE));
    EXPECT_EQ(mask, 0u);

    // CancelIo ends only the calling thread's operations.
    ASSERT_FALSE(WaitCommEvent(port, &mask, &e.ov));
    std::thread other([&] { EXPECT_TRUE(CancelIo(port)); });
    other.join();
    EXPECT_FALSE(GetOverlappedResult(port, &e.ov, &n, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_IO_INCOMPLETE);
    ASSERT_TRUE(CancelIo(port));
    EXPECT_FALSE(GetOverlappedResult(port, &e.ov, &n, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
}

TEST_F(Overlapped, VanishedFarEndFailsOutstandingOperations)
{
    ASSERT_TRUE(SetCommMask(port, EV_RLSD | EV_ERR | EV_RING));
    Record e, r;
    DWORD mask = 0, n = 0;
    char buffer[64];
    ASSERT_FALSE(WaitCommEvent(port, &mask, &e.ov));
    ASSERT_FALSE(ReadFile(port, buffer, sizeof buffer, &n, &r.ov));
    pty.CloseMaster();

    for (Record *rec : {&r, &e}) {
        ASSERT_TRUE(rec->Signalled(10000));
        EXPECT_FALSE(GetOverlappedResult(port, &rec->ov, &n, FALSE));
        const DWORD error = GetLastError();
        EXPECT_NE(error, ERROR_INVALID_HANDLE);
        EXPECT_NE(error, ERROR_IO_INCOMPLETE);
        EXPECT_NE(error, ERROR_SUCCESS);
    }
    // Later operations fail at once, neither pending nor reading empty.
    EXPECT_FALSE(ReadFile(port, buffer, sizeof buffer, &n, &r.ov));
    EXPECT_NE(GetLastError(), ERROR_IO_PENDING);
    EXPECT_NE(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(WriteFile(port, "x", 1, &n, &r.ov));
    EXPECT_NE(GetLastError(), ERROR_IO_PENDING);
}

TEST_F(Overlapped, ClosingAbortsOutstandingOperationsThenTheHandleIsInvalid)
{
    ASSERT_TRUE(SetCommMask(port, EV_RLSD));
    Record e, r;
    DWORD mask = 0, n = 0;
    char buffer[64];
    ASSERT_FALSE(WaitCommEvent(port, &mask, &e.ov));
    ASSERT_FALSE(ReadFile(port, buffer, sizeof buffer, &n, &r.ov));
    ASSERT_TRUE(CloseHandle(port));
    EXPECT_TRUE(e.Signalled());
    EXPECT_TRUE(r.Signalled());
    EXPECT_EQ(e.ov.Internal, ERROR_OPERATION_ABORTED);
    EXPECT_EQ(r.ov.Internal, ERROR_OPERATION_ABORTED);

    EXPECT_FALSE(ReadFile(port, buffer, sizeof buffer, &n, &r.ov));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(PurgeComm(port, PURGE_RXABORT));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(GetOverlappedResult(port, &r.ov, &n, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    port = INVALID_HANDLE_VALUE;
}

TEST_F(Overlapped, OperationsOfAnEndedThreadNeverTouchTheirRecord)
{
    ASSERT_TRUE(SetCommMask(port, EV_RLSD));
    auto record = std::make_unique<OVERLAPPED>();
    DWORD mask = 0;
    std::thread([&] {
        ASSERT_FALSE(WaitCommEvent(port, &mask, record.get()));
        ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    }).join();
    record->Internal = 0x5EED;
    mask = 0x5EED;
    ASSERT_TRUE(SetCommMask(port, EV_RING)); // would complete a live wait
    ASSERT_TRUE(CloseHandle(port));          // would abort a live wait
    port = INVALID_HANDLE_VALUE;
    EXPECT_EQ(record->Internal, 0x5EEDu);
    EXPECT_EQ(mask, 0x5EEDu);
}

TEST(PortResources, CloseLeavesNoDescriptorOrThread)
{
    PtyPair pty;
    const auto openReadClose = [&] {
        HANDLE port = CreateFileA(pty.slavePath().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OVERLAPPED, nullptr);
        ASSERT_NE(port, INVALID_HANDLE_VALUE);
        OVERLAPPED ov{};
        char buffer[8];
        DWORD n = 0;
        ASSERT_FALSE(ReadFile(port, buffer, sizeof buffer, &n, &ov)); // starts the I/O thread
        ASSERT_TRUE(CloseHandle(port));
    };
    // One round first, so threads a runtime starts lazily on the first thread
    // creation (ThreadSanitizer's background thread) are not counted as leaked.
    openReadClose();
    const size_t fds = CountEntries("/proc/self/fd"), tasks = CountEntries("/proc/self/task");
    for (int i = 0; i < 3; ++i)
        openReadClose();
    EXPECT_EQ(CountEntries("/proc/self/fd"), fds);
    EXPECT_EQ(CountEntries("/proc/self/task"), tasks);
}

} // namespace
