// The reader thread against a real pseudo-terminal, with chosen calls failed
// or line events scripted through the Win32 fake.
#include "compat/comm/read_thread.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include "compat/comm/comm_notify.h"
#include "compat/comm/write_thread.h"
#include "tests/compat/comm/fake_win32.h"
#include "tests/compat/comm/port_thread_harness.h"

namespace {

using namespace port_thread_harness;
using Call = FakeWin32::Call;
using Fault = FakeWin32::Fault;

// Line events scripted by a test in place of the port's own (a
// pseudo-terminal reports none).  A scripted event completes the wait either
// at once or just after the wait went outstanding; once the script is used up
// the wait stays outstanding until it is cancelled.  Without a script every
// call goes to the real port.
class LineEventFake : public FakeWin32 {
public:
    struct LineEvent {
        DWORD mask;
        bool atOnce;
    };

    void Script(std::vector<LineEvent> events, DWORD errors)
    {
        std::lock_guard lock(mutex_);
        scripted_ = true;
        events_ = std::move(events);
        errors_ = errors;
    }

    // The wait left outstanding was cancelled (it never completed otherwise).
    bool OutstandingWaitCancelled() const
    {
        std::lock_guard lock(mutex_);
        return record_ && complete_ && aborted_;
    }

    BOOL WaitCommEvent(HANDLE h, DWORD *mask, OVERLAPPED *o) override
    {
        if (!Scripted())
            return FakeWin32::WaitCommEvent(h, mask, o);
        return Pass(Call::WaitCommEvent, mask, [&]() -> BOOL {
            std::lock_guard lock(mutex_);
            record_ = o;
            complete_ = aborted_ = false;
            Real().ResetEvent(o->hEvent);
            if (next_ < events_.size()) {
                const LineEvent event = events_[next_++];
                *mask = event.mask;
                complete_ = true;
                Real().SetEvent(o->hEvent);
                if (event.atOnce)
                    return TRUE;
            }
            Real().SetLastError(ERROR_IO_PENDING);
            return FALSE;
        });
    }

    BOOL GetOverlappedResult(HANDLE h, OVERLAPPED *o, DWORD *n, BOOL wait) override
    {
        if (!Scripted() || !IsScriptedRecord(o))
            return FakeWin32::GetOverlappedResult(h, o, n, wait);
        return Pass(Call::GetOverlappedResult, n, [&]() -> BOOL {
            std::lock_guard lock(mutex_);
            *n = 0;
            const DWORD error = !complete_ ? ERROR_IO_INCOMPLETE : aborted_ ? ERROR_OPERATION_ABORTED : 0;
            Real().SetLastError(error);
            return error == 0;
        });
    }

    BOOL CancelIo(HANDLE h) override
    {
        if (Scripted()) {
            std::lock_guard lock(mutex_);
            if (record_ && !complete_) {
                complete_ = aborted_ = true;
                Real().SetEvent(record_->hEvent);
            }
        }
        return FakeWin32::CancelIo(h);
    }

    BOOL ClearCommError(HANDLE h, DWORD *errors, COMSTAT *stat) override
    {
        if (!Scripted())
            return FakeWin32::ClearCommError(h, errors, stat);
        return Pass(Call::ClearCommError, errors, [&]() -> BOOL {
            std::lock_guard lock(mutex_);
            *errors = errors_;
            return TRUE;
        });
    }

private:
    bool Scripted() const
    {
        std::lock_guard lock(mutex_);
        return scripted_;
    }
    bool IsScriptedRecord(const OVERLAPPED *o) const
    {
        std::lock_guard lock(mutex_);
        return o == record_;
    }

    mutable std::mutex mutex_;
    bool scripted_ = false;
    std::vector<LineEvent> events_;
    size_t next_ = 0;
    DWORD errors_ = 0;
    OVERLAPPED *record_ = nullptr;
    bool complete_ = false;
    bool aborted_ = false;
};

class ReaderTest : public ::testing::Test {
protected:
    ~ReaderTest() override
    {
        StopAndFree(fake.Real(), reader, closeEvent);
        window.PumpPending();
        fake.Real().CloseHandle(closeEvent);
    }

    // Made before the faults are armed, so that making the thread uses none.
    void Create()
    {
        reader = new TReadThread(true);
        reader->ComHandle = port.Handle();
        reader->CloseEvent = closeEvent;
        reader->NotifyWindow = window.Handle();
        reader->SetPriority(tpHighest);
    }
    void Resume() { reader->Resume(); }

    // The reader has gone to sleep with its operations outstanding at least
    // `times` times.
    bool Waiting(unsigned times = 1) { return fake.WaitForCount(Call::WaitForMultipleObjects, times); }
    bool EndedByItself() { return Ended(fake.Real(), reader); }

    LineEventFake fake;
    PtyPort port;
    NoticeWindow window{fake.Real()};
    HANDLE closeEvent = fake.Real().CreateEventA(nullptr, TRUE, FALSE, nullptr);
    TReadThread *reader = nullptr;
};

// ---- Every failure ends the reader, with a hang-up request or silently ----

enum class Then { Nothing, FarEndSendsByte };

struct ReaderFailure {
    const char *name;
    std::optional<Call> call; // none: CloseEvent is set before the start
    Fault fault;
    Then then;
    std::vector<UINT> notices;
};

void PrintTo(const ReaderFailure &row, std::ostream *os) { *os << row.name; }

class ReaderFailureTest : public ReaderTest, public ::testing::WithParamInterface<ReaderFailure> {};

TEST_P(ReaderFailureTest, EndsWithTheNoticeOfItsRow)
{
    const ReaderFailure &row = GetParam();
    Create();
    if (row.call)
        fake.Fail(*row.call, row.fault);
    else
        fake.Real().SetEvent(closeEvent);
    Resume();
    if (row.then == Then::FarEndSendsByte) {
        ASSERT_TRUE(Waiting());
        ASSERT_TRUE(port.FarEnd().Send("Z"));
    }

    ASSERT_TRUE(EndedByItself());
    window.PumpPending();
    EXPECT_EQ(window.Messages(), row.notices);
    ASSERT_FALSE(fake.Purges().empty());
    EXPECT_EQ(fake.Purges().back(), PURGE_RXABORT | PURGE_RXCLEAR) << "every end purges the receive side";
    EXPECT_EQ(fake.LiveAllocations(), 0u) << "a data buffer was leaked";
}

const UINT HANGUP = WM_PORT_HANGUP;

INSTANTIATE_TEST_SUITE_P(
    FailureTable, ReaderFailureTest,
    ::testing::Values(
        ReaderFailure{
            "ReadEventNotMade", Call::CreateEventA, Fault(0, ERROR_NOT_ENOUGH_MEMORY), Then::Nothing, {HANGUP}},
        ReaderFailure{"LineWaitEventNotMade",
                      Call::CreateEventA,
                      Fault(0, ERROR_NOT_ENOUGH_MEMORY).Nth(2),
                      Then::Nothing,
                      {HANGUP}},
        ReaderFailure{"LineEventMaskRefused", Call::SetCommMask, Fault(FALSE), Then::Nothing, {HANGUP}},
        ReaderFailure{
            "LineWaitOnInvalidHandle", Call::WaitCommEvent, Fault(FALSE, ERROR_INVALID_HANDLE), Then::Nothing, {}},
        ReaderFailure{"LineWaitFails", Call::WaitCommEvent, Fault(FALSE, ERROR_GEN_FAILURE), Then::Nothing, {HANGUP}},
        ReaderFailure{"ReadOnInvalidHandle", Call::ReadFile, Fault(FALSE, ERROR_INVALID_HANDLE), Then::Nothing, {}},
        ReaderFailure{"ReadFails", Call::ReadFile, Fault(FALSE, ERROR_DEVICE_NOT_CONNECTED), Then::Nothing, {HANGUP}},
        ReaderFailure{"ReadEmptyAtOnce", Call::ReadFile, Fault(TRUE).Out(0), Then::Nothing, {}},
        ReaderFailure{"ReadResultOnInvalidHandle",
                      Call::GetOverlappedResult,
                      Fault(FALSE, ERROR_INVALID_HANDLE),
                      Then::FarEndSendsByte,
                      {}},
        ReaderFailure{"ReadResultFails",
                      Call::GetOverlappedResult,
                      Fault(FALSE, ERROR_GEN_FAILURE),
                      Then::FarEndSendsByte,
                      {HANGUP}},
        ReaderFailure{
            "ReadEmptyAfterWaiting", Call::GetOverlappedResult, Fault(TRUE).Out(0), Then::FarEndSendsByte, {}},
        ReaderFailure{
            "NoMemoryForData", Call::LocalAlloc, Fault(0, ERROR_NOT_ENOUGH_MEMORY), Then::FarEndSendsByte, {HANGUP}},
        ReaderFailure{
            "DataPostFails", Call::PostMessageA, Fault(FALSE, ERROR_NOT_ENOUGH_QUOTA), Then::FarEndSendsByte, {HANGUP}},
        ReaderFailure{"WaitFails",
                      Call::WaitForMultipleObjects,
                      Fault(WAIT_FAILED, ERROR_INVALID_HANDLE),
                      Then::Nothing,
                      {HANGUP}},
        ReaderFailure{"WaitTimesOut", Call::WaitForMultipleObjects, Fault(WAIT_TIMEOUT), Then::Nothing, {HANGUP}},
        ReaderFailure{"WaitAbandoned", Call::WaitForMultipleObjects, Fault(WAIT_ABANDONED), Then::Nothing, {HANGUP}},
        ReaderFailure{
            "WaitBeyondItsList", Call::WaitForMultipleObjects, Fault(WAIT_OBJECT_0 + 3), Then::Nothing, {HANGUP}},
        ReaderFailure{
            "StopPollFails", Call::WaitForSingleObject, Fault(WAIT_FAILED, ERROR_INVALID_HANDLE), Then::Nothing, {}},
        ReaderFailure{"StopAlreadySet", std::nullopt, Fault(), Then::Nothing, {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ReaderTest, FailedDataPostIsFollowedByHangupAndItsBufferFreed)
{
    Create();
    fake.Fail(Call::PostMessageA, Fault(FALSE, ERROR_NOT_ENOUGH_QUOTA));
    Resume();
    ASSERT_TRUE(Waiting());
    ASSERT_TRUE(port.FarEnd().Send("Z"));
    ASSERT_TRUE(EndedByItself());

    const auto posts = fake.Posts();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].message, WM_PORT_DATA);
    EXPECT_EQ(posts[0].wParam, 1u);
    EXPECT_FALSE(posts[0].result);
    EXPECT_EQ(posts[1].message, WM_PORT_HANGUP);
    EXPECT_EQ(fake.LiveAllocations(), 0u);
}

// ---- Line events ----

struct Expected {
    UINT message;
    LPARAM lParam;
};
bool operator==(const Expected &a, const Notice &b) { return a.message == b.message && a.lParam == b.lParam; }

struct LineEventCase {
    const char *name;
    std::vector<LineEventFake::LineEvent> events;
    std::optional<std::pair<Call, Fault>> fault;
    std::vector<Expected> notices;
    bool endsByItself;
};

void PrintTo(const LineEventCase &row, std::ostream *os) { *os << row.name; }

class ReaderLineEventTest : public ReaderTest, public ::testing::WithParamInterface<LineEventCase> {};

constexpr DWORD LineErrors = CE_FRAME | CE_OVERRUN;

TEST_P(ReaderLineEventTest, PostsTheNoticesOfTheEvent)
{
    const LineEventCase &row = GetParam();
    fake.Script(row.events, LineErrors);
    Create();
    if (row.fault)
        fake.Fail(row.fault->first, row.fault->second);
    Resume();

    if (row.endsByItself) {
        ASSERT_TRUE(EndedByItself());
    } else {
        // Served every event and went back to waiting, so it did not end.
        ASSERT_TRUE(fake.WaitForCount(Call::WaitCommEvent, static_cast<unsigned>(row.events.size() + 1)));
        unsigned fetched = 0;
        for (const auto &event : row.events)
            fetched += event.atOnce ? 0 : 1;
        ASSERT_TRUE(Waiting(fetched + 1));
        ASSERT_TRUE(window.PumpUntilCount(row.notices.size()));
        StopAndFree(fake.Real(), reader, closeEvent);
    }
    window.PumpPending();
    ASSERT_EQ(window.Notices().size(), row.notices.size());
    for (size_t i = 0; i < row.notices.size(); ++i)
        EXPECT_TRUE(row.notices[i] == window.Notices()[i])
            << "notice " << i << ": message " << window.Notices()[i].message << " lParam "
            << window.Notices()[i].lParam;
}

using LE = LineEventFake::LineEvent;
const Expected LineError{WM_PORT_ERROR, LineErrors};
const Expected Hangup{WM_PORT_HANGUP, 0};
Expected Modem(LPARAM bits) { return {WM_PORT_MODEM, bits}; }

INSTANTIATE_TEST_SUITE_P(
    Events, ReaderLineEventTest,
    ::testing::Values(
        LineEventCase{"ErrorThenCarrierAtOnce", {LE{EV_ERR | EV_RLSD, true}}, {}, {LineError, Modem(8)}, false},
        LineEventCase{"ErrorThenCarrierAfterWaiting", {LE{EV_ERR | EV_RLSD, false}}, {}, {LineError, Modem(8)}, false},
        LineEventCase{"CarrierAndRingInOneNotice", {LE{EV_RLSD | EV_RING, false}}, {}, {Modem(12)}, false},
        LineEventCase{"RingAlone", {LE{EV_RING, true}}, {}, {Modem(4)}, false},
        LineEventCase{"CtsAndDsrInOneNotice", {LE{EV_CTS | EV_DSR, false}}, {}, {Modem(3)}, false},
        LineEventCase{"EveryModemEventAfterAnError",
                      {LE{EV_ERR | EV_CTS | EV_DSR | EV_RLSD | EV_RING, true}},
                      {},
                      {LineError, Modem(15)},
                      false},
        LineEventCase{"ErrorAlone", {LE{EV_ERR, false}}, {}, {LineError}, false},
        LineEventCase{"OtherBitsBesideRingIgnored", {LE{EV_RING | EV_RXCHAR | EV_BREAK, false}}, {}, {Modem(4)}, false},
        LineEventCase{"SeveralEventsInOrder",
                      {LE{EV_ERR, true}, LE{EV_RING, false}, LE{EV_RLSD | EV_RING, true}, LE{EV_ERR | EV_RING, false}},
                      {},
                      {LineError, Modem(4), Modem(12), LineError, Modem(4)},
                      false},
        LineEventCase{"EmptyMaskAtOnce", {LE{0, true}}, {}, {Hangup}, true},
        LineEventCase{"EmptyMaskAfterWaiting", {LE{0, false}}, {}, {Hangup}, true},
        LineEventCase{"OnlyOtherBits", {LE{EV_RXCHAR | EV_TXEMPTY, false}}, {}, {Hangup}, true},
        LineEventCase{"ClearErrorOnInvalidHandle",
                      {LE{EV_ERR | EV_RLSD, false}},
                      std::pair{Call::ClearCommError, Fault(FALSE, ERROR_INVALID_HANDLE)},
                      {},
                      true},
        LineEventCase{"ClearErrorFails",
                      {LE{EV_ERR | EV_RLSD, true}},
                      std::pair{Call::ClearCommError, Fault(FALSE, ERROR_GEN_FAILURE)},
                      {Hangup},
                      true},
        LineEventCase{"ErrorPostFails",
                      {LE{EV_ERR | EV_RLSD, false}},
                      std::pair{Call::PostMessageA, Fault(FALSE, ERROR_NOT_ENOUGH_QUOTA)},
                      {Hangup},
                      true},
        LineEventCase{"ModemPostFails",
                      {LE{EV_ERR | EV_RLSD, false}},
                      std::pair{Call::PostMessageA, Fault(FALSE, ERROR_NOT_ENOUGH_QUOTA).Nth(2)},
                      {LineError, Hangup},
                      true},
        LineEventCase{"ResultOnInvalidHandle",
                      {LE{EV_RING, false}},
                      std::pair{Call::GetOverlappedResult, Fault(FALSE, ERROR_INVALID_HANDLE)},
                      {},
                      true},
        LineEventCase{"ResultFails",
                      {LE{EV_RING, false}},
                      std::pair{Call::GetOverlappedResult, Fault(FALSE, ERROR_GEN_FAILURE)},
                      {Hangup},
                      true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ReaderTest, CancelsItsOutstandingLineWaitBeforeEnding)
{
    fake.Script({}, 0);
    Create();
    Resume();
    ASSERT_TRUE(Waiting());
    StopAndFree(fake.Real(), reader, closeEvent);
    EXPECT_TRUE(fake.OutstandingWaitCancelled());
    EXPECT_TRUE(window.Notices().empty());
}

// ---- On the real port ----

TEST_F(ReaderTest, BurstsArriveWholeAndInOrderInNoticesOfAtMost1024Bytes)
{
    const std::string sent = RandomBytes(4 << 20, 7);
    Create();
    Resume();

    // The far end writes in bursts of random length; a stuck reader makes its
    // writes time out instead of blocking the test.
    std::thread farEnd([&] {
        std::mt19937 generator(11);
        std::uniform_int_distribution<size_t> burst(1, 9000);
        for (size_t done = 0; done < sent.size();) {
            const size_t n = std::min(burst(generator), sent.size() - done);
            if (!port.FarEnd().Send(sent.substr(done, n), 10000))
                return;
            done += n;
        }
    });
    size_t received = 0;
    const bool all = window.PumpUntil(
        [&] {
            received = 0;
            for (const Notice &n : window.Notices())
                received += n.data.size();
            return received >= sent.size();
        },
        120000);
    farEnd.join();
    ASSERT_TRUE(all) << received << " of " << sent.size() << " bytes arrived";

    std::string got;
    got.reserve(sent.size());
    for (const Notice &n : window.Notices()) {
        ASSERT_EQ(n.message, WM_PORT_DATA);
        ASSERT_GE(n.wParam, 1u);
        ASSERT_LE(n.wParam, 1024u);
        ASSERT_TRUE(n.zeroEnded) << "the buffer does not end in a zero byte";
        got += n.data;
    }
    EXPECT_TRUE(got == sent) << "the bytes arrived changed or out of order";
    EXPECT_EQ(fake.LiveAllocations(), 0u);
}

TEST_F(ReaderTest, FarEndClosingPostsHangup)
{
    Create();
    Resume();
    ASSERT_TRUE(port.FarEnd().Send("abc"));
    ASSERT_TRUE(window.PumpUntilCount(1));
    port.FarEnd().CloseMaster();

    ASSERT_TRUE(EndedByItself());
    window.PumpPending();
    ASSERT_EQ(window.Messages(), (std::vector<UINT>{WM_PORT_DATA, WM_PORT_HANGUP}));
    EXPECT_EQ(window.Notices()[0].data, "abc");
}

// Both threads of an open port, stopped as the component stops them while
// the reader has its read and its line wait outstanding and the writer idles.
TEST_F(ReaderTest, StopEndsBothThreadsWithoutANotice)
{
    TThread *writer = nullptr;
    {
        auto *w = new TWriteThread(true);
        w->ComHandle = port.Handle();
        w->CloseEvent = closeEvent;
        w->NotifyWindow = window.Handle();
        writer = w;
    }
    Create();
    Resume();
    writer->Resume();
    ASSERT_TRUE(window.PumpUntilCount(1)); // the writer's idle notice
    ASSERT_TRUE(Waiting());

    fake.Real().SetEvent(closeEvent);
    PurgeComm(port.Handle(), PURGE_RXABORT | PURGE_RXCLEAR);
    const bool readerEnded = Ended(fake.Real(), reader);
    PurgeComm(port.Handle(), PURGE_TXABORT | PURGE_TXCLEAR);
    const bool writerEnded = Ended(fake.Real(), writer);
    StopAndFree(fake.Real(), writer, closeEvent);
    EXPECT_TRUE(readerEnded);
    EXPECT_TRUE(writerEnded);

    window.PumpPending();
    EXPECT_EQ(window.Messages(), std::vector<UINT>{WM_PORT_SENDIDLE});
    EXPECT_GE(fake.Count(Call::CancelIo), 1u) << "the line wait was left outstanding";
}

} // namespace
