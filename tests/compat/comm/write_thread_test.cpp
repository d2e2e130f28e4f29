// The writer thread against a real pseudo-terminal, with chosen calls failed
// through the Win32 fake.
#include "compat/comm/write_thread.h"

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <optional>
#include <random>

#include "compat/comm/comm_notify.h"
#include "tests/compat/comm/fake_win32.h"
#include "tests/compat/comm/port_thread_harness.h"

namespace {

using namespace port_thread_harness;
using Call = FakeWin32::Call;
using Fault = FakeWin32::Fault;

// More than a pseudo-terminal holds while its far end does not read, so a
// write of it stays outstanding until the far end reads or it is aborted.
constexpr size_t LargerThanThePort = 65535;

// A thread message of no meaning to the writer.
constexpr UINT ForeignMessage = WM_USER + 50;

class WriterTest : public ::testing::Test {
protected:
    ~WriterTest() override
    {
        StopAndFree(fake.Real(), writer, closeEvent);
        window.PumpPending();
        fake.Real().CloseHandle(closeEvent);
    }

    // Made before the faults are armed, so that making the thread uses none.
    void Create()
    {
        writer = new TWriteThread(true);
        writer->ComHandle = port.Handle();
        writer->CloseEvent = closeEvent;
        writer->NotifyWindow = window.Handle();
        writer->SetPriority(tpHigher);
    }
    void Resume() { writer->Resume(); }

    // Queues a request as the component does: a zero-filled copy of count + 1
    // bytes, posted to the writer's own queue.
    void Request(const std::string &bytes)
    {
        auto *buffer = static_cast<char *>(LocalAlloc(LMEM_ZEROINIT, bytes.size() + 1));
        ASSERT_NE(buffer, nullptr);
        std::memcpy(buffer, bytes.data(), bytes.size());
        ASSERT_TRUE(
            PostThreadMessageA(writer->ThreadID(), WM_PORT_WRITE, bytes.size(), reinterpret_cast<LPARAM>(buffer)));
    }
    // The writer has gone idle (emptied its queue and sleeps) `times` times.
    bool Idle(unsigned times) { return fake.WaitForCount(Call::MsgWaitForMultipleObjects, times); }
    // The writer has started waiting for an outstanding write `times` times.
    bool WaitingForWrite(unsigned times = 1) { return fake.WaitForCount(Call::WaitForMultipleObjects, times); }
    bool EndedByItself() { return Ended(fake.Real(), writer); }

    // Collects what the far end receives, on its own thread.
    std::future<std::string> FarEndReceives(size_t count)
    {
        return std::async(std::launch::async, [this, count] { return port.FarEnd().Receive(count, 60000); });
    }

    FakeWin32 fake;
    PtyPort port;
    NoticeWindow window{fake.Real()};
    HANDLE closeEvent = fake.Real().CreateEventA(nullptr, TRUE, FALSE, nullptr);
    TWriteThread *writer = nullptr;
};

// ---- Every failure ends the writer, with a hang-up request or silently ----

enum class Written { Nothing, DontCare };

struct WriterFailure {
    const char *name;
    std::vector<std::pair<Call, Fault>> faults; // none: CloseEvent is set before the start
    std::vector<size_t> queued;                 // sizes of the requests queued before the start
    std::vector<UINT> notices;
    Written written;
};

void PrintTo(const WriterFailure &row, std::ostream *os) { *os << row.name; }

class WriterFailureTest : public WriterTest, public ::testing::WithParamInterface<WriterFailure> {};

TEST_P(WriterFailureTest, EndsWithTheNoticeOfItsRow)
{
    const WriterFailure &row = GetParam();
    Create();
    for (size_t size : row.queued)
        Request(RandomBytes(size, static_cast<unsigned>(size)));
    for (const auto &[call, fault] : row.faults)
        fake.Fail(call, fault);
    if (row.faults.empty())
        fake.Real().SetEvent(closeEvent);
    Resume();

    ASSERT_TRUE(EndedByItself());
    window.PumpPending();
    EXPECT_EQ(window.Messages(), row.notices);
    ASSERT_FALSE(fake.Purges().empty());
    EXPECT_EQ(fake.Purges().back(), PURGE_TXABORT | PURGE_TXCLEAR) << "every end purges the transmit side";
    EXPECT_EQ(fake.LiveAllocations(), 0u) << "a request's buffer was leaked";
    if (row.written == Written::Nothing) {
        EXPECT_EQ(port.FarEnd().Drain(), "") << "a request was written";
    }
}

const UINT HANGUP = WM_PORT_HANGUP;
const UINT SENDIDLE = WM_PORT_SENDIDLE;
std::pair<Call, Fault> WriteGoesOutstanding{Call::WriteFile, Fault(FALSE, ERROR_IO_PENDING)};

INSTANTIATE_TEST_SUITE_P(
    FailureTable, WriterFailureTest,
    ::testing::Values(
        WriterFailure{"WriteEventNotMade",
                      {{Call::CreateEventA, Fault(0, ERROR_NOT_ENOUGH_MEMORY)}},
                      {16, 16},
                      {HANGUP},
                      Written::Nothing},
        WriterFailure{"IdlePostFails",
                      {{Call::PostMessageA, Fault(FALSE, ERROR_NOT_ENOUGH_QUOTA)}},
                      {},
                      {HANGUP},
                      Written::Nothing},
        WriterFailure{"IdleWaitFails",
                      {{Call::MsgWaitForMultipleObjects, Fault(WAIT_FAILED, ERROR_INVALID_HANDLE)}},
                      {},
                      {SENDIDLE, HANGUP},
                      Written::Nothing},
        WriterFailure{"IdleWaitTimesOut",
                      {{Call::MsgWaitForMultipleObjects, Fault(WAIT_TIMEOUT)}},
                      {},
                      {SENDIDLE, HANGUP},
                      Written::Nothing},
        WriterFailure{"IdleWaitBeyondItsList",
                      {{Call::MsgWaitForMultipleObjects, Fault(WAIT_OBJECT_0 + 2)}},
                      {},
                      {SENDIDLE, HANGUP},
                      Written::Nothing},
        WriterFailure{"WriteOnInvalidHandle",
                      {{Call::WriteFile, Fault(FALSE, ERROR_INVALID_HANDLE)}},
                      {16, 16},
                      {},
                      Written::Nothing},
        WriterFailure{
            "WriteFails", {{Call::WriteFile, Fault(FALSE, ERROR_GEN_FAILURE)}}, {16, 16}, {HANGUP}, Written::Nothing},
        WriterFailure{
            "ShortWriteAtOnce", {{Call::WriteFile, Fault(TRUE).Out(15)}}, {16, 16}, {HANGUP}, Written::Nothing},
        WriterFailure{"ResultOnInvalidHandle",
                      {WriteGoesOutstanding, {Call::GetOverlappedResult, Fault(FALSE, ERROR_INVALID_HANDLE)}},
                      {16, 16},
                      {},
                      Written::Nothing},
        WriterFailure{"ResultFails",
                      {WriteGoesOutstanding, {Call::GetOverlappedResult, Fault(FALSE, ERROR_GEN_FAILURE)}},
                      {16, 16},
                      {HANGUP},
                      Written::Nothing},
        WriterFailure{"ShortWriteAfterWaiting",
                      {WriteGoesOutstanding, {Call::GetOverlappedResult, Fault(TRUE).Out(15)}},
                      {16, 16},
                      {HANGUP},
                      Written::Nothing},
        WriterFailure{"WriteWaitFails",
                      {{Call::WaitForMultipleObjects, Fault(WAIT_FAILED, ERROR_INVALID_HANDLE)}},
                      {LargerThanThePort, 16},
                      {HANGUP},
                      Written::DontCare},
        WriterFailure{"WriteWaitTimesOut",
                      {{Call::WaitForMultipleObjects, Fault(WAIT_TIMEOUT)}},
                      {LargerThanThePort, 16},
                      {HANGUP},
                      Written::DontCare},
        WriterFailure{"StopPollFails",
                      {{Call::WaitForSingleObject, Fault(WAIT_FAILED, ERROR_INVALID_HANDLE)}},
                      {16, 16},
                      {},
                      Written::Nothing},
        WriterFailure{"StopAlreadySet", {}, {16, 16}, {}, Written::Nothing}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(WriterTest, StopWhileAWriteIsOutstandingEndsSilentlyAndFreesItsBuffer)
{
    Create();
    Request(RandomBytes(LargerThanThePort, 1));
    Request("queued behind it");
    Resume();
    ASSERT_TRUE(WaitingForWrite());

    fake.Real().SetEvent(closeEvent);
    PurgeComm(port.Handle(), PURGE_TXABORT | PURGE_TXCLEAR);
    ASSERT_TRUE(Ended(fake.Real(), writer));
    window.PumpPending();
    EXPECT_TRUE(window.Notices().empty());
    EXPECT_EQ(fake.Purges().back(), PURGE_TXABORT | PURGE_TXCLEAR);
    EXPECT_EQ(fake.LiveAllocations(), 0u);
}

TEST_F(WriterTest, FarEndGoneMakesTheNextWriteAskForHangup)
{
    Create();
    Resume();
    ASSERT_TRUE(window.PumpUntilCount(1));
    port.FarEnd().CloseMaster();
    Request("to nobody");

    ASSERT_TRUE(EndedByItself());
    window.PumpPending();
    EXPECT_EQ(window.Messages(), (std::vector<UINT>{WM_PORT_SENDIDLE, WM_PORT_HANGUP}));
    EXPECT_EQ(fake.LiveAllocations(), 0u);
}

// ---- Requests and idle notices ----

TEST_F(WriterTest, IdleNoticeOnceAfterStartAndNotForAWakeUpThatWroteNothing)
{
    Create();
    Resume();
    ASSERT_TRUE(window.PumpUntilCount(1));
    ASSERT_TRUE(Idle(1));
    ASSERT_TRUE(PostThreadMessageA(writer->ThreadID(), ForeignMessage, 1, 2));
    ASSERT_TRUE(Idle(2)); // took it, dropped it, and went back to sleep

    StopAndFree(fake.Real(), writer, closeEvent);
    window.PumpPending();
    EXPECT_EQ(window.Messages(), std::vector<UINT>{WM_PORT_SENDIDLE});
    EXPECT_EQ(fake.Count(Call::WriteFile), 0u);
}

TEST_F(WriterTest, WritesRequestsInPostingOrderWithOneIdleNoticePerRun)
{
    std::mt19937 generator(3);
    std::uniform_int_distribution<size_t> size(1, 3000);
    std::vector<std::string> requests;
    for (int i = 0; i < 400; ++i)
        requests.push_back(RandomBytes(size(generator), 100 + i));
    requests.push_back(RandomBytes(70, 1)); // after the first notice
    requests.push_back(RandomBytes(90, 2)); // after the foreign message
    std::string expected;
    for (const auto &r : requests)
        expected += r;
    auto farEnd = FarEndReceives(expected.size());

    // A first run: everything queued before the start, so the queue is first
    // found empty only when all of it is written.
    Create();
    for (size_t i = 0; i + 2 < requests.size(); ++i)
        Request(requests[i]);
    Resume();
    ASSERT_TRUE(window.PumpUntilCount(1));
    EXPECT_EQ(fake.Count(Call::WriteFile), requests.size() - 2) << "idle before the queue was empty";

    // A request after the notice gets a notice of its own.
    ASSERT_TRUE(Idle(1));
    Request(requests[requests.size() - 2]);
    ASSERT_TRUE(window.PumpUntilCount(2));

    // A foreign thread message is dropped and does not make a notice due.
    ASSERT_TRUE(Idle(2));
    ASSERT_TRUE(PostThreadMessageA(writer->ThreadID(), ForeignMessage, 0, 0));
    ASSERT_TRUE(Idle(3));
    Request(requests.back());
    ASSERT_TRUE(window.PumpUntilCount(3));
    ASSERT_TRUE(Idle(4));

    EXPECT_TRUE(farEnd.get() == expected) << "the bytes written differ from the requests in order";
    window.PumpPending();
    EXPECT_EQ(window.Messages(), std::vector<UINT>(3, WM_PORT_SENDIDLE));
    // Each notice tells how many requests have been written since the start.
    std::vector<WPARAM> written;
    for (const Notice &n : window.Notices())
        written.push_back(n.wParam);
    EXPECT_EQ(written, (std::vector<WPARAM>{requests.size() - 2, requests.size() - 1, requests.size()}));
    EXPECT_EQ(fake.LiveAllocations(), 0u);
}

TEST_F(WriterTest, RequestsQueuedDuringAWriteFollowItWithOneIdleNotice)
{
    const std::string first = RandomBytes(LargerThanThePort, 5);
    const std::string a = "first queued", b = RandomBytes(3000, 6), c = "last queued";
    Create();
    Resume();
    ASSERT_TRUE(window.PumpUntilCount(1));

    Request(first);
    ASSERT_TRUE(WaitingForWrite()); // held back: the far end does not read
    Request(a);
    Request(b);
    Request(c);
    const std::string expected = first + a + b + c;
    auto farEnd = FarEndReceives(expected.size());

    ASSERT_TRUE(window.PumpUntilCount(2));
    EXPECT_TRUE(farEnd.get() == expected);
    ASSERT_TRUE(Idle(2));
    window.PumpPending();
    EXPECT_EQ(window.Messages(), std::vector<UINT>(2, WM_PORT_SENDIDLE));
}

} // namespace
