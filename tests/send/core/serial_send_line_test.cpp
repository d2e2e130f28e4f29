// Files sent through a real serial port (a pseudo-terminal) by the send
// queue and TComm's writer thread: whole and in order, with a bounded amount
// queued, paused by XON/XOFF from the far end, and ended when the port closes
// or the device goes away.  The test thread owns the component's window and
// dispatches its notices, as the window's thread does.
#include "send/core/serial_send_line.h"

#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <string>

#include "compat/comm/comm.h"
#include "compat/comm/comm_notify.h"
#include "send/core/file_source.h"
#include "send/core/send_queue.h"
#include "tests/compat/comm/pty_pair.h"
#include "tests/support/wait_until.h"

namespace {

constexpr char kComName[] = "COM7";
constexpr char kXon = 0x11;
constexpr char kXoff = 0x13;

std::string RandomBytes(std::size_t count, unsigned seed)
{
    std::mt19937 generator(seed);
    std::string bytes(count, '\0');
    for (char &c : bytes)
        c = static_cast<char>(generator());
    return bytes;
}

// The send queue's timer on the steady clock, fired by the pump.
class PumpedTimer : public SendTimer {
public:
    void Start(int ms) override { due_ = Clock::now() + std::chrono::milliseconds(ms); }
    void Stop() override { due_.reset(); }
    void FireIfDue(SendQueue &queue)
    {
        if (due_ && Clock::now() >= *due_) {
            due_.reset();
            queue.TimerFired();
        }
    }

private:
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> due_;
};

class SerialSendLineTest : public testing::Test {
protected:
    SerialSendLineTest() : link(kComName, pty.slavePath())
    {
        char dir[] = "/tmp/dc-serial-send.XXXXXX";
        folder = mkdtemp(dir);
        comm.SetCommName(kComName);
        comm.SetBaudRate(115200);
    }
    ~SerialSendLineTest() override
    {
        comm.ClosePort();
        std::system(("rm -rf '" + folder + "'").c_str());
    }

    std::string WriteFile(const std::string &bytes)
    {
        const std::string path = folder + "/data.bin";
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    SendQueue::JobId SendFile(const std::string &path)
    {
        std::string error;
        auto source = FileSource::Open(path, &error);
        EXPECT_TRUE(source) << error;
        SendRequest r;
        r.source = std::move(source);
        r.line = line;
        r.metered = true;
        r.untilLeft = true;
        r.onEnd = [this](SendOutcome outcome, const std::string &error, uint64_t sent) {
            end = outcome;
            endError = error;
            endSent = sent;
        };
        return queue.Add(std::move(r));
    }

    // Dispatches the thread's messages, fires the queue's timer and lets the
    // far end read (at most bite bytes a turn) until done() holds.
    bool PumpUntil(const std::function<bool()> &done, std::size_t bite = 1 << 20)
    {
        return dctest::WaitUntil(done, dctest::kWaitTimeout, [&] { PumpOnce(bite); });
    }
    void PumpOnce(std::size_t bite = 1 << 20)
    {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
        timer.FireIfDue(queue);
        if (readFarEnd)
            ReadFarEnd(bite);
        maxOutstanding = std::max(maxOutstanding, line->Outstanding());
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
    }

    // What the port sent, as far as the far end has read it.  In packet mode
    // each read starts with a status byte: 0 for data, else flow notices.
    void ReadFarEnd(std::size_t bite)
    {
        char chunk[65536 + 1];
        for (std::size_t taken = 0; taken < bite;) {
            const ssize_t n = read(pty.master(), chunk, std::min(sizeof chunk, bite - taken + (packet ? 1 : 0)));
            if (n <= 0)
                return;
            if (!packet) {
                farEnd.append(chunk, static_cast<std::size_t>(n));
                taken += static_cast<std::size_t>(n);
                continue;
            }
            if (chunk[0] != TIOCPKT_DATA) {
                statuses.push_back({chunk[0], farEnd.size()});
                continue;
            }
            farEnd.append(chunk + 1, static_cast<std::size_t>(n - 1));
            taken += static_cast<std::size_t>(n - 1);
        }
    }

    PtyPair pty;
    ComNameLink link;
    std::string folder;
    TComm comm{nullptr};
    PumpedTimer timer;
    SendQueue queue{timer};
    std::shared_ptr<SerialSendLine> line = std::make_shared<SerialSendLine>(comm, [this] { queue.LineDrained(); });
    std::optional<SendOutcome> end;
    std::string endError;
    uint64_t endSent = 0;
    bool readFarEnd = true;
    bool packet = false;
    std::string farEnd;
    struct Status {
        char bits;
        std::size_t at; // bytes read before it
    };
    std::vector<Status> statuses;
    std::size_t maxOutstanding = 0;

    // A line of its own on the opened port, on the test's clock (now), that
    // watches the writer's notices.
    int64_t now = 0;
    std::shared_ptr<SerialSendLine> OpenTimedLine()
    {
        auto timed = std::make_shared<SerialSendLine>(
            comm, [] {}, [this] { return now; });
        comm.OpenPort();
        timed->Begin(true);
        return timed;
    }
};

TEST_F(SerialSendLineTest, AFileArrivesWholeAndInOrderWithABoundedAmountQueued)
{
    const std::string bytes = RandomBytes(8 << 20, 1);
    comm.OpenPort();
    SendFile(WriteFile(bytes));
    // The far end reads in small bites, slower than the writer could go.
    ASSERT_TRUE(PumpUntil([&] { return end.has_value(); }, 16384));
    EXPECT_EQ(*end, SendOutcome::Sent) << endError;
    EXPECT_EQ(endSent, bytes.size());
    ASSERT_TRUE(PumpUntil([&] { return farEnd.size() >= bytes.size(); }));
    EXPECT_TRUE(farEnd == bytes) << "the bytes differ";
    EXPECT_LE(maxOutstanding, SerialSendLine::kMaxRequest);
    EXPECT_GT(maxOutstanding, 0u);
}

TEST_F(SerialSendLineTest, OneRequestAtATimeSizedToHowFastItLeaves)
{
    auto timed = OpenTimedLine();
    // A quarter of a second of the line at 115200 to start with.
    ASSERT_EQ(timed->RequestSize(), 2880u);
    ASSERT_EQ(timed->Room(), 2880u);
    ASSERT_TRUE(timed->Write(RandomBytes(2880, 8).data(), 2880));
    EXPECT_EQ(timed->Room(), 0u) << "a second request while one is out";
    EXPECT_FALSE(timed->Drained());
    // It left at once: the next one may be twice as large.
    ASSERT_TRUE(PumpUntil([&] { return timed->Drained(); }));
    EXPECT_EQ(timed->RequestSize(), 5760u);
    EXPECT_EQ(timed->Room(), 5760u);
    // This one is seen to have left only 300 ms later: half as large.
    ASSERT_TRUE(timed->Write(RandomBytes(5760, 9).data(), 5760));
    now += 300;
    ASSERT_TRUE(PumpUntil([&] { return timed->Drained(); }));
    EXPECT_EQ(timed->RequestSize(), 2880u);
}

// The writer's idle notice, queued for this thread and not yet dispatched.
bool IdleNoticeWaiting()
{
    MSG msg;
    return PeekMessageA(&msg, nullptr, WM_PORT_SENDIDLE, WM_PORT_SENDIDLE, PM_NOREMOVE);
}

TEST_F(SerialSendLineTest, ARequestHandedOverInPartsHasLeftOnlyWhenItsLastPartHas)
{
    auto timed = OpenTimedLine();
    // The notice of the writer's start goes by first.
    ASSERT_TRUE(dctest::WaitUntil([] { return IdleNoticeWaiting(); }));
    PumpOnce();
    ASSERT_EQ(timed->Room(), 2880u);

    ASSERT_TRUE(timed->Write(RandomBytes(1000, 10).data(), 1000));
    EXPECT_EQ(timed->Room(), 1880u) << "what is left of the request";
    // The writer writes the first part and says it is idle; the second part
    // is handed over before that notice is seen.
    ASSERT_TRUE(dctest::WaitUntil([] { return IdleNoticeWaiting(); }));
    ASSERT_TRUE(timed->Write(RandomBytes(1000, 11).data(), 1000));
    EXPECT_EQ(timed->Room(), 880u);
    // That notice alone: it tells of the first part only.
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_PORT_SENDIDLE, WM_PORT_SENDIDLE, PM_REMOVE));
    DispatchMessageA(&msg);
    EXPECT_EQ(comm.WriteRequestsWritten(), comm.WriteRequestsQueued() - 1);
    EXPECT_FALSE(timed->Drained()) << "an early notice ended the request";
    EXPECT_EQ(timed->Outstanding(), 2000u);
    EXPECT_EQ(timed->Room(), 880u);
    ASSERT_TRUE(PumpUntil([&] { return timed->Drained(); }));
    EXPECT_EQ(timed->Room(), 2880u);
    ASSERT_TRUE(PumpUntil([&] { return farEnd.size() >= 2000; }));
    EXPECT_EQ(farEnd, RandomBytes(1000, 10) + RandomBytes(1000, 11));
}

TEST_F(SerialSendLineTest, APlainSendLeavesTheComponentsEventsAsTheyWere)
{
    comm.OpenPort();
    SendRequest r;
    r.source = std::make_unique<MemorySource>(std::string(100000, 'q'));
    r.line = line;
    queue.Add(std::move(r));
    EXPECT_FALSE(comm.OnSendDataEmpty);
    EXPECT_FALSE(comm.OnRequestHangup);
    ASSERT_TRUE(PumpUntil([&] { return farEnd.size() >= 100000; }));
    EXPECT_EQ(farEnd, std::string(100000, 'q'));
}

TEST_F(SerialSendLineTest, XoffFromTheFarEndStopsTheFileAndXonResumesIt)
{
    // More than the most the sender queues, so that it must wait for the port.
    const std::string bytes = RandomBytes(8 << 20, 2);
    comm.SetOutx_XonXoffFlow(true);
    comm.OpenPort();
    int on = 1;
    ASSERT_EQ(ioctl(pty.master(), TIOCPKT, &on), 0);
    packet = true;
    SendFile(WriteFile(bytes));
    ASSERT_TRUE(PumpUntil([&] { return farEnd.size() >= 256 * 1024; }));

    ASSERT_TRUE(pty.Send(std::string(1, kXoff)));
    // The kernel says the port's output has stopped.
    ASSERT_TRUE(PumpUntil([&] { return !statuses.empty(); }));
    EXPECT_TRUE(statuses[0].bits & TIOCPKT_STOP);
    // The sender runs out of room and waits, its bytes held at the port;
    // whatever had passed before the stop has been read meanwhile.
    ASSERT_TRUE(PumpUntil([&] { return line->Room() == 0; }));
    ReadFarEnd(SIZE_MAX);
    const std::size_t heldAt = farEnd.size();
    // Turns enough for the writer to have moved had it not been held.
    for (int turn = 0; turn < 50; ++turn)
        PumpOnce();
    ReadFarEnd(SIZE_MAX);
    EXPECT_EQ(farEnd.size(), heldAt) << "bytes passed while the far end said XOFF";
    EXPECT_FALSE(end.has_value());

    ASSERT_TRUE(pty.Send(std::string(1, kXon)));
    ASSERT_TRUE(PumpUntil([&] { return end.has_value() && farEnd.size() >= bytes.size(); }));
    EXPECT_EQ(*end, SendOutcome::Sent);
    EXPECT_TRUE(farEnd == bytes) << "the bytes differ";
    ASSERT_GE(statuses.size(), 2u);
    EXPECT_TRUE(statuses.back().bits & TIOCPKT_START);
}

TEST_F(SerialSendLineTest, ClosingThePortEndsAFileSendAsLineClosed)
{
    comm.OpenPort();
    readFarEnd = false; // nothing drains: the sender waits for the line
    SendFile(WriteFile(RandomBytes(4 << 20, 3)));
    ASSERT_TRUE(PumpUntil([&] { return line->Room() == 0; }));
    comm.ClosePort();
    ASSERT_TRUE(PumpUntil([&] { return end.has_value(); }));
    EXPECT_EQ(*end, SendOutcome::LineClosed);
    EXPECT_LT(endSent, 4u << 20);
}

TEST_F(SerialSendLineTest, ADeviceThatGoesAwayEndsAFileSendAndTheHandlerThereStillHearsIt)
{
    int hangups = 0;
    comm.OnRequestHangup = [&](TObject *) { ++hangups; };
    comm.OpenPort();
    SendFile(WriteFile(RandomBytes(4 << 20, 4)));
    ASSERT_TRUE(PumpUntil([&] { return farEnd.size() >= 64 * 1024; }));
    readFarEnd = false;
    pty.CloseMaster(); // the far end hangs up: the writer's next write fails
    ASSERT_TRUE(PumpUntil([&] { return end.has_value(); }));
    EXPECT_TRUE(*end == SendOutcome::LineClosed || *end == SendOutcome::SendFailed);
    EXPECT_GE(hangups, 1);
    // The next send on the dead port fails at once.
    std::optional<SendOutcome> next;
    SendRequest r;
    r.source = std::make_unique<MemorySource>("x");
    r.line = line;
    r.onEnd = [&](SendOutcome o, const std::string &, uint64_t) { next = o; };
    queue.Add(std::move(r));
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(*next, SendOutcome::SendFailed);
}

TEST_F(SerialSendLineTest, AFileSendAfterTheStopWorksOnTheReopenedPort)
{
    comm.OpenPort();
    readFarEnd = false;
    SendFile(WriteFile(RandomBytes(4 << 20, 5)));
    ASSERT_TRUE(PumpUntil([&] { return line->Room() == 0; }));
    comm.ClosePort();
    ASSERT_TRUE(PumpUntil([&] { return end.has_value(); }));
    tcflush(pty.master(), TCIFLUSH);
    end.reset();
    readFarEnd = true;
    farEnd.clear();
    comm.OpenPort();
    const std::string bytes = RandomBytes(1 << 20, 6);
    SendFile(WriteFile(bytes));
    ASSERT_TRUE(PumpUntil([&] { return end.has_value() && farEnd.size() >= bytes.size(); }));
    EXPECT_EQ(*end, SendOutcome::Sent);
    EXPECT_TRUE(farEnd == bytes);
}

} // namespace
