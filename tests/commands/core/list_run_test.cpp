// Runs of a list through a sender the test drains by hand, on a clock the
// test moves: order, delays from the drain, rounds, the ways a run ends,
// bad rows, and how far ahead rows are handed over.
#include "commands/core/list_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace {

using commands::CommandRow;
using commands::ListRun;
using commands::RowTicket;
using commands::RunEnd;

class FakeTimer : public commands::RunTimer {
public:
    void Start(int ms) override { due = now + ms; }
    void Stop() override { due.reset(); }
    // Moves the clock to the timer's time and fires it; false when not running.
    bool Fire(ListRun &run)
    {
        if (!due)
            return false;
        now = *due;
        due.reset();
        run.TimerFired();
        return true;
    }
    int64_t now = 0;
    std::optional<int64_t> due;
};

// A line the test drains: rows queue in order, the first one is going out.
class FakeSender : public commands::RowSender {
public:
    struct Sent {
        RowTicket ticket;
        std::string bytes;
        int64_t atMs;
    };
    explicit FakeSender(const FakeTimer &clock) : clock_(clock) {}

    void Send(RowTicket ticket, const std::string &bytes) override
    {
        EXPECT_FALSE(bytes.empty());
        EXPECT_TRUE(queued.empty() || ticket > queued.back()) << "tickets increase";
        sent.push_back({ticket, bytes, clock_.now});
        queued.push_back(ticket);
        queuedBytes += bytes.size();
        maxQueued = std::max(maxQueued, queued.size());
        maxQueuedBytes = std::max(maxQueuedBytes, queuedBytes);
        if (onSend)
            onSend(ticket);
    }
    RowTicket Withdraw() override
    {
        ++withdrawals;
        // The first row is on the line and still goes; the rest are dropped.
        while (queued.size() > (goingOut ? 1u : 0u))
            queued.pop_back();
        return queued.empty() ? 0 : queued.front();
    }
    // The first n rows leave the line, reported one by one.
    void Drain(ListRun &run, std::size_t n = SIZE_MAX)
    {
        while (n-- > 0 && !queued.empty()) {
            const RowTicket ticket = queued.front();
            queued.pop_front();
            queuedBytes -= BytesOf(ticket);
            run.RowLeft(ticket);
        }
    }
    std::size_t BytesOf(RowTicket ticket) const
    {
        for (const Sent &s : sent) {
            if (s.ticket == ticket)
                return s.bytes.size();
        }
        return 0;
    }
    std::vector<std::string> SentBytes() const
    {
        std::vector<std::string> bytes;
        for (const Sent &s : sent)
            bytes.push_back(s.bytes);
        return bytes;
    }

    std::vector<Sent> sent;
    std::deque<RowTicket> queued;
    std::size_t queuedBytes = 0;
    std::size_t maxQueued = 0;
    std::size_t maxQueuedBytes = 0;
    bool goingOut = true;
    int withdrawals = 0;
    std::function<void(RowTicket)> onSend;

private:
    const FakeTimer &clock_;
};

CommandRow Row(const std::string &data, int delayMs = 0, bool enabled = true)
{
    CommandRow row;
    row.name = "n" + data;
    row.data = data;
    row.delayMs = delayMs;
    row.enabled = enabled;
    return row;
}

class ListRunTest : public testing::Test {
protected:
    ListRunTest()
    {
        run.onRow = [this](int64_t round, std::size_t row) { positions.emplace_back(round, row); };
        run.onEnd = [this](RunEnd e) {
            EXPECT_FALSE(end) << "a run ends once";
            end = e;
            endedAtMs = timer.now;
        };
    }
    void Start(const std::vector<CommandRow> &rows, int rounds = 1)
    {
        const std::optional<commands::RunRefusal> refusal = run.Start(rows, rounds);
        ASSERT_FALSE(refusal) << refusal->message;
    }
    // Drains and fires the timer until the run ends or nothing moves.
    void RunToEnd(int64_t drainDelayMs = 0)
    {
        for (int guard = 0; guard < 100000 && !end; ++guard) {
            if (!sender.queued.empty()) {
                timer.now += drainDelayMs;
                sender.Drain(run);
            } else if (!timer.Fire(run)) {
                break;
            }
        }
    }

    FakeTimer timer;
    FakeSender sender{timer};
    ListRun run{sender, timer};
    std::vector<std::pair<int64_t, std::size_t>> positions;
    std::optional<RunEnd> end;
    int64_t endedAtMs = -1;
};

TEST_F(ListRunTest, SendsTheEnabledRowsInOrderAndFinishes)
{
    Start({Row("A"), Row("B", 0, false), Row("C"), Row("D")});
    RunToEnd();
    EXPECT_EQ(sender.SentBytes(), (std::vector<std::string>{"A", "C", "D"}));
    EXPECT_EQ(end, RunEnd::Finished);
    EXPECT_FALSE(run.Running());
    // Positions are the list's own indexes (for the highlight), the disabled row skipped.
    using P = std::pair<int64_t, std::size_t>;
    EXPECT_EQ(positions, (std::vector<P>{{1, 0}, {1, 2}, {1, 3}}));
}

TEST_F(ListRunTest, ADelayCountsFromTheRowsLastByteLeavingTheLine)
{
    Start({Row("A", 100), Row("B"), Row("C", 50)});
    ASSERT_EQ(sender.SentBytes(), std::vector<std::string>{"A"}) << "nothing passes a row before its delay";
    EXPECT_FALSE(timer.due) << "the delay waits for the row to leave";
    timer.now = 30;
    sender.Drain(run);
    ASSERT_EQ(timer.due, 130);
    ASSERT_TRUE(timer.Fire(run));
    // B and C go together: B has no delay.
    ASSERT_EQ(sender.sent.size(), 3u);
    EXPECT_EQ(sender.sent[1].atMs, 130);
    EXPECT_EQ(sender.sent[2].atMs, 130);
    timer.now = 145;
    sender.Drain(run, 1);
    EXPECT_FALSE(timer.due) << "C has not left yet";
    timer.now = 160;
    sender.Drain(run);
    ASSERT_EQ(timer.due, 210);
    EXPECT_FALSE(end) << "the last row's delay is part of the run";
    ASSERT_TRUE(timer.Fire(run));
    EXPECT_EQ(end, RunEnd::Finished);
    EXPECT_EQ(endedAtMs, 210);
}

TEST_F(ListRunTest, ARowWithoutBytesIsAWaitFromThePreviousRowLeaving)
{
    Start({Row("A"), Row("", 100), Row("B")});
    ASSERT_EQ(sender.SentBytes(), std::vector<std::string>{"A"});
    timer.now = 20;
    sender.Drain(run);
    ASSERT_EQ(timer.due, 120);
    ASSERT_TRUE(timer.Fire(run));
    EXPECT_EQ(sender.SentBytes(), (std::vector<std::string>{"A", "B"}));
}

TEST_F(ListRunTest, RunsTheGivenNumberOfRounds)
{
    Start({Row("A"), Row("B", 10)}, 3);
    RunToEnd(5);
    EXPECT_EQ(sender.SentBytes(), (std::vector<std::string>{"A", "B", "A", "B", "A", "B"}));
    EXPECT_EQ(end, RunEnd::Finished);
    using P = std::pair<int64_t, std::size_t>;
    EXPECT_EQ(positions, (std::vector<P>{{1, 0}, {1, 1}, {2, 0}, {2, 1}, {3, 0}, {3, 1}}));
    EXPECT_EQ(run.Rounds(), 3);
}

TEST_F(ListRunTest, UntilStoppedGoesOnAndStopEndsAfterTheRowGoingOut)
{
    Start({Row("A", 10), Row("B")}, 0);
    for (int i = 0; i < 10; ++i) {
        sender.Drain(run);
        timer.Fire(run);
    }
    ASSERT_EQ(sender.sent.size(), 21u) << "ten rounds, and the eleventh's A behind them";
    EXPECT_EQ(positions.back(), std::make_pair(int64_t{10}, std::size_t{1}));
    ASSERT_EQ(sender.queued.size(), 2u);
    run.Stop();
    EXPECT_EQ(sender.queued.size(), 1u) << "the eleventh A is taken back";
    EXPECT_TRUE(run.Running()) << "the row going out is still awaited";
    EXPECT_FALSE(end);
    sender.Drain(run);
    EXPECT_EQ(end, RunEnd::Stopped);
    EXPECT_EQ(sender.sent.size(), 21u) << "nothing more was handed over";
    EXPECT_FALSE(timer.due);
}

TEST_F(ListRunTest, StopTakesBackRowsHandedAheadAndEndsAfterTheOneOnTheLine)
{
    Start({Row("A"), Row("B"), Row("C")});
    ASSERT_EQ(sender.sent.size(), 3u) << "rows without delays go ahead";
    run.Stop();
    EXPECT_EQ(sender.withdrawals, 1);
    EXPECT_EQ(sender.queued.size(), 1u);
    EXPECT_FALSE(end);
    sender.Drain(run);
    EXPECT_EQ(end, RunEnd::Stopped);
}

TEST_F(ListRunTest, StopDuringADelayEndsAtOnce)
{
    Start({Row("A", 1000), Row("B")});
    sender.Drain(run);
    ASSERT_TRUE(timer.due);
    run.Stop();
    EXPECT_EQ(end, RunEnd::Stopped);
    EXPECT_FALSE(timer.due);
    EXPECT_EQ(sender.SentBytes(), std::vector<std::string>{"A"});
}

TEST_F(ListRunTest, StopWithNothingOnTheLineEndsAtOnce)
{
    Start({Row("A"), Row("B")});
    sender.goingOut = false; // handed over, none begun
    run.Stop();
    EXPECT_EQ(end, RunEnd::Stopped);
    EXPECT_TRUE(sender.queued.empty());
}

struct LineEnd {
    const char *what;
    RunEnd end;
    bool fromInsideSend;
};

void PrintTo(const LineEnd &c, std::ostream *os) { *os << c.what; }

class ListRunLineEndTest : public ListRunTest, public testing::WithParamInterface<LineEnd> {};

TEST_P(ListRunLineEndTest, EndsTheRunAtOnceAndDropsWhatIsQueued)
{
    const LineEnd &c = GetParam();
    auto report = [this, &c] { c.end == RunEnd::LineClosed ? run.LineClosed() : run.SendFailed(); };
    if (c.fromInsideSend) {
        sender.onSend = [&](RowTicket ticket) {
            if (ticket == 2)
                report();
        };
    }
    Start({Row("A"), Row("B", 100), Row("C")}, 0);
    if (!c.fromInsideSend) {
        sender.Drain(run, 1);
        report();
    }
    EXPECT_EQ(end, c.end);
    EXPECT_FALSE(run.Running());
    EXPECT_FALSE(timer.due);
    EXPECT_EQ(sender.withdrawals, 1) << "rows queued behind a closed line are taken back";
    EXPECT_EQ(sender.SentBytes(), (std::vector<std::string>{"A", "B"}));
    sender.Drain(run); // late reports change nothing
    timer.Fire(run);
    EXPECT_EQ(sender.sent.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Ends, ListRunLineEndTest,
                         testing::Values(LineEnd{"line closed", RunEnd::LineClosed, false},
                                         LineEnd{"send failed", RunEnd::SendFailed, false},
                                         LineEnd{"line closed inside a send", RunEnd::LineClosed, true},
                                         LineEnd{"send refused inside a send", RunEnd::SendFailed, true}));

TEST_F(ListRunTest, ARunWithABadRowRefusesToStartNamingTheRow)
{
    CommandRow bad = Row("AT\\q");
    bad.name = "\xB5\xC7\xC2\xBC"; // 登录
    const std::optional<commands::RunRefusal> refusal = run.Start({Row("A"), Row("\\z", 0, false), bad}, 1);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->message,
              "第 3 行（“登录”）：数据第 3 个字符：未知的转义“\\q”（可用 \\r \\n \\t \\\\ \\xHH）。列表没有运行。");
    EXPECT_EQ(refusal->row, 2u);
    EXPECT_EQ(refusal->fault->field, commands::RowField::Data);
    EXPECT_TRUE(sender.sent.empty());
    EXPECT_FALSE(run.Running());
    EXPECT_FALSE(end);
}

TEST_F(ListRunTest, ARunWithNothingToDoRefusesToStart)
{
    EXPECT_EQ(run.Start({Row("A", 0, false)}, 1)->message, "没有勾选的命令，列表没有运行。");
    EXPECT_EQ(run.Start({Row(""), Row("")}, 0)->message, "勾选的命令既没有要发送的字节也没有延时，不能一直运行。");
    EXPECT_EQ(run.Start({Row("A")}, -1)->message, "运行次数应是正数（0 表示一直运行到停止）");
    Start({Row("A")});
    EXPECT_EQ(run.Start({Row("A")}, 1)->message, "命令列表正在运行");
}

TEST_F(ListRunTest, TenThousandRowsGoWithoutARoundTripEachAndABoundedQueue)
{
    std::vector<CommandRow> rows;
    for (int i = 0; i < 10000; ++i)
        rows.push_back(Row(std::to_string(i)));
    Start(rows);
    int drains = 0;
    while (!sender.queued.empty()) {
        ++drains;
        sender.Drain(run);
    }
    EXPECT_EQ(end, RunEnd::Finished);
    ASSERT_EQ(sender.sent.size(), 10000u);
    for (int i = 0; i < 10000; ++i)
        ASSERT_EQ(sender.sent[i].bytes, std::to_string(i));
    const commands::RunLimits limits;
    EXPECT_EQ(sender.maxQueued, limits.aheadRows);
    EXPECT_LE(drains, static_cast<int>(10000 / limits.aheadRows + 1));
}

TEST_F(ListRunTest, LongRowsAreBoundedByBytesButOneAlwaysGoesAhead)
{
    const commands::RunLimits limits;
    const std::string big(limits.aheadBytes / 4 + 1, 'x');
    Start({Row(big), Row(big), Row(big), Row(big), Row(big), Row(big)});
    EXPECT_EQ(sender.sent.size(), 4u) << "rows are handed over until the bytes ahead reach the bound";
    sender.Drain(run, 1);
    EXPECT_EQ(sender.sent.size(), 5u);
    RunToEnd();
    EXPECT_LE(sender.maxQueuedBytes, limits.aheadBytes + big.size());

    const std::string huge(limits.aheadBytes * 3, 'y');
    end.reset();
    Start({Row(huge), Row(huge)});
    EXPECT_EQ(sender.queued.size(), 1u) << "one row goes whatever its size";
    RunToEnd();
    EXPECT_EQ(end, RunEnd::Finished);
}

TEST_F(ListRunTest, ALineThatTakesRowsAtOnceStillLetsTheWindowTurn)
{
    sender.onSend = [this](RowTicket) { sender.Drain(run); };
    Start({Row("A"), Row("B")}, 0);
    const commands::RunLimits limits;
    EXPECT_EQ(sender.sent.size(), limits.rowsPerTurn) << "Start returned after a bounded number of rows";
    ASSERT_EQ(timer.due, 0) << "and goes on from the window's loop";
    timer.Fire(run);
    EXPECT_EQ(sender.sent.size(), 2 * limits.rowsPerTurn);
    run.Stop();
    EXPECT_EQ(end, RunEnd::Stopped);
    EXPECT_FALSE(timer.due);
}

TEST_F(ListRunTest, TheEndMayStartTheNextRunAndLateReportsOfTheLastOneChangeNothing)
{
    int runs = 0;
    run.onEnd = [this, &runs](RunEnd) {
        if (++runs < 3) {
            EXPECT_FALSE(run.Start({Row("A"), Row("B")}, 1));
        }
    };
    Start({Row("A"), Row("B")});
    const RowTicket first = sender.queued.front();
    for (int guard = 0; guard < 10 && !sender.queued.empty(); ++guard)
        sender.Drain(run);
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(sender.sent.size(), 6u);
    EXPECT_FALSE(run.Running());

    run.onEnd = [this](RunEnd e) { end = e; };
    Start({Row("C")});
    run.RowLeft(first); // a report from long ago
    EXPECT_TRUE(run.Running());
    sender.Drain(run);
    EXPECT_EQ(end, RunEnd::Finished);
}

TEST_F(ListRunTest, AStopFromTheRowReportEndsTheRun)
{
    run.onRow = [this](int64_t, std::size_t row) {
        if (row == 1)
            run.Stop();
    };
    Start({Row("A", 10), Row("B", 10), Row("C")}, 1);
    sender.Drain(run);
    timer.Fire(run);
    ASSERT_EQ(sender.sent.size(), 2u);
    EXPECT_FALSE(end) << "B is still going out";
    sender.Drain(run);
    EXPECT_EQ(end, RunEnd::Stopped);
    EXPECT_FALSE(timer.due);
}

TEST_F(ListRunTest, AStopFromTheRowReportWithNothingOnTheLineEndsAtOnce)
{
    run.onRow = [this](int64_t, std::size_t row) {
        if (row == 1) {
            sender.goingOut = false;
            run.Stop();
        }
    };
    Start({Row("A", 10), Row("B"), Row("C")}, 1);
    sender.Drain(run);
    timer.Fire(run);
    EXPECT_EQ(end, RunEnd::Stopped);
    EXPECT_FALSE(run.Running());
}

} // namespace
