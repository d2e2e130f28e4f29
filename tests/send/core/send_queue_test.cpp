// The sends of one panel: handed over whole or fed as the line drains, one
// after the other, paced on a clock the test moves, ended with what happened.
#include "send/core/send_queue.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/send/core/send_fakes.h"

namespace {

using namespace sendfakes;

class SendQueueTest : public testing::Test {
protected:
    std::shared_ptr<FakeLine> line = std::make_shared<FakeLine>(&timer);
    FakeTimer timer;
    SendQueue queue{timer};

    SendRequest Text(const std::string &bytes, End &end, Pacing pacing = {})
    {
        SendRequest r;
        r.source = std::make_unique<MemorySource>(bytes);
        r.line = line;
        r.pacing = pacing;
        r.onEnd = Record(end);
        return r;
    }
    SendRequest File(std::unique_ptr<SendSource> source, End &end)
    {
        SendRequest r;
        r.source = std::move(source);
        r.line = line;
        r.metered = true;
        r.untilLeft = true;
        r.onEnd = Record(end);
        return r;
    }
    // Fires the timer until nothing waits on it (at most max times).
    void RunTimer(int max = 100000)
    {
        while (max-- > 0 && timer.Fire(queue)) {
        }
    }
};

TEST_F(SendQueueTest, APlainSendIsHandedOverWholeAtOnceWithoutAskingTheLineAnything)
{
    End end;
    const std::string text(200000, 'x'); // longer than any one request
    queue.Add(Text(text, end));
    ASSERT_EQ(line->writes.size(), 1u);
    EXPECT_EQ(line->received, text);
    EXPECT_TRUE(end.ended);
    EXPECT_EQ(end.outcome, SendOutcome::Sent);
    EXPECT_EQ(end.sent, text.size());
    // A plain send neither waits for room nor for the line to drain.
    EXPECT_EQ(line->roomAsked, 0);
    EXPECT_EQ(line->drainedAsked, 0);
    EXPECT_EQ(line->watched, std::vector<bool>{false});
    EXPECT_FALSE(timer.due);
    EXPECT_FALSE(queue.Busy());
}

TEST_F(SendQueueTest, AnEmptySendEndsSentWithoutWriting)
{
    End end;
    queue.Add(Text("", end));
    EXPECT_TRUE(end.ended);
    EXPECT_EQ(end.outcome, SendOutcome::Sent);
    EXPECT_TRUE(line->writes.empty());
}

TEST_F(SendQueueTest, AFileIsFedAsTheLineDrainsWithBoundedQueueAndReadAhead)
{
    line->drainsAtOnce = false;
    line->capacity = 256 * 1024;
    End end;
    constexpr uint64_t kSize = 64ull << 20;
    auto source = std::make_unique<MadeUpSource>(kSize);
    MadeUpSource *reading = source.get();
    uint64_t progressed = 0;
    SendRequest r = File(std::move(source), end);
    r.onProgress = [&](uint64_t sent, uint64_t total) {
        EXPECT_EQ(total, kSize);
        EXPECT_GT(sent, progressed);
        progressed = sent;
    };
    queue.Add(std::move(r));
    uint64_t maxReadAhead = 0;
    while (!end.ended) {
        ASSERT_GT(line->queued, 0u) << "the send waits for a drain it is not owed";
        maxReadAhead = std::max<uint64_t>(maxReadAhead, reading->ReadSoFar() - line->received.size());
        line->Drain(queue);
    }
    EXPECT_EQ(end.outcome, SendOutcome::Sent);
    EXPECT_EQ(end.sent, kSize);
    EXPECT_EQ(progressed, kSize);
    EXPECT_LE(line->maxQueued, line->capacity);
    // Memory stays flat: the file is read no further ahead than one chunk.
    EXPECT_LE(maxReadAhead, SendQueue::kChunkBytes);
    ASSERT_EQ(line->received.size(), kSize);
    for (uint64_t i = 0; i < kSize; i += 4099)
        ASSERT_EQ(line->received[i], MadeUpSource::ByteAt(i)) << i;
}

TEST_F(SendQueueTest, AFileEndsOnlyOnceTheLineHasDrained)
{
    line->drainsAtOnce = false;
    End end;
    queue.Add(File(std::make_unique<MadeUpSource>(1000), end));
    EXPECT_EQ(line->received.size(), 1000u);
    EXPECT_FALSE(end.ended);
    line->Drain(queue);
    EXPECT_TRUE(end.ended);
    EXPECT_EQ(end.outcome, SendOutcome::Sent);
}

TEST_F(SendQueueTest, SendsGoOneAfterTheOtherAndNoneOvertakes)
{
    line->drainsAtOnce = false;
    line->capacity = 100;
    End file, text1, text2;
    queue.Add(File(std::make_unique<MadeUpSource>(1000), file));
    queue.Add(Text("first", text1));
    queue.Add(Text("second", text2));
    EXPECT_EQ(line->received.size(), 100u);
    EXPECT_FALSE(text1.ended);
    while (!text2.ended)
        line->Drain(queue);
    EXPECT_TRUE(file.ended);
    ASSERT_EQ(line->received.size(), 1000u + 11u);
    EXPECT_EQ(line->received.substr(1000), "firstsecond");
    EXPECT_EQ(line->begins, 3);
    EXPECT_EQ(line->watched, (std::vector<bool>{true, false, false}));
}

// A paced send, on the test's clock: when each piece is written.
struct Timed {
    int64_t atMs;
    std::string bytes;
    bool operator==(const Timed &o) const { return atMs == o.atMs && bytes == o.bytes; }
};
std::ostream &operator<<(std::ostream &os, const Timed &t) { return os << t.atMs << "ms:" << t.bytes.size() << "B"; }

TEST_F(SendQueueTest, PacingPausesAfterEachByteAndEachLineBreak)
{
    End end;
    queue.Add(Text("ab\r\ncd", end, Pacing{2, 10}));
    RunTimer();
    EXPECT_EQ(line->watched, std::vector<bool>{true});
    std::vector<Timed> got;
    for (const auto &w : line->writes)
        got.push_back({w.atMs, w.bytes});
    const std::vector<Timed> expected = {{0, "a"}, {2, "b"}, {4, "\r"}, {6, "\n"}, {18, "c"}, {20, "d"}};
    EXPECT_EQ(got, expected);
    // The pause after the last byte is kept too, so that a next send keeps it.
    EXPECT_TRUE(end.ended);
    EXPECT_EQ(timer.now, 22);
}

TEST_F(SendQueueTest, TenThousandBytesAtOneMillisecondEachTakeTenSeconds)
{
    End end;
    queue.Add(Text(std::string(10000, 'p'), end, Pacing{1, 0}));
    RunTimer();
    ASSERT_EQ(line->writes.size(), 10000u);
    EXPECT_EQ(line->writes.back().atMs, 9999);
    EXPECT_EQ(line->received, std::string(10000, 'p'));
    EXPECT_EQ(end.outcome, SendOutcome::Sent);
}

TEST_F(SendQueueTest, APauseStartsOnlyOnceThePieceHasLeft)
{
    line->drainsAtOnce = false;
    End end;
    queue.Add(Text("ab", end, Pacing{5, 0}));
    ASSERT_EQ(line->writes.size(), 1u);
    // The line is slow: the piece leaves at 30 ms; polls meanwhile go by.
    while (timer.due && *timer.due <= 30)
        timer.Fire(queue);
    timer.now = 30;
    line->Drain(queue);
    RunTimer(1);
    ASSERT_EQ(line->writes.size(), 2u);
    EXPECT_EQ(line->writes[1].atMs, 35);
}

TEST_F(SendQueueTest, ALineBreakSplitOverTwoReadsIsPausedAfterItsLf)
{
    // The CR is the last byte of the first chunk read, its LF the first of the next.
    std::string text(SendQueue::kChunkBytes - 1, 'a');
    text += "\r\nzz";
    End end;
    queue.Add(Text(text, end, Pacing{0, 50}));
    RunTimer();
    ASSERT_EQ(line->writes.size(), 3u);
    EXPECT_EQ(line->writes[0].bytes, std::string(SendQueue::kChunkBytes - 1, 'a'));
    EXPECT_EQ(line->writes[0].atMs, 0);
    EXPECT_EQ(line->writes[1].bytes, "\r\n");
    EXPECT_EQ(line->writes[1].atMs, 0);
    EXPECT_EQ(line->writes[2].bytes, "zz");
    EXPECT_EQ(line->writes[2].atMs, 50);
    EXPECT_EQ(line->received, text);
}

TEST_F(SendQueueTest, AFailedReadEndsTheSendWithItsReasonAndTheNextOneGoes)
{
    End file, after;
    queue.Add(File(std::make_unique<MadeUpSource>(1 << 20, 100000), file));
    queue.Add(Text("next", after));
    EXPECT_TRUE(file.ended);
    EXPECT_EQ(file.outcome, SendOutcome::ReadFailed);
    EXPECT_EQ(file.error, "made-up: Input/output error");
    EXPECT_EQ(file.sent, 100000u);
    EXPECT_EQ(after.outcome, SendOutcome::Sent);
    EXPECT_EQ(line->received.substr(100000), "next");
}

TEST_F(SendQueueTest, ARefusedWriteEndsTheSendAsFailedOrClosed)
{
    End refused;
    line->refuse = true;
    queue.Add(Text("abc", refused));
    EXPECT_EQ(refused.outcome, SendOutcome::SendFailed);
    End closed;
    line->alive = false;
    queue.Add(Text("abc", closed));
    EXPECT_EQ(closed.outcome, SendOutcome::LineClosed);
    EXPECT_EQ(closed.sent, 0u);
}

TEST_F(SendQueueTest, ALineThatClosesWhileASendWaitsForItEndsTheSend)
{
    line->drainsAtOnce = false;
    End end;
    queue.Add(File(std::make_unique<MadeUpSource>(10), end));
    ASSERT_TRUE(timer.due);
    EXPECT_EQ(*timer.due, SendQueue::kAlivePollMs);
    timer.Fire(queue);
    EXPECT_FALSE(end.ended); // still alive: it goes on waiting
    line->alive = false;     // no drain notice comes from a closed port
    timer.Fire(queue);
    EXPECT_TRUE(end.ended);
    EXPECT_EQ(end.outcome, SendOutcome::LineClosed);
    EXPECT_FALSE(timer.due);
}

TEST_F(SendQueueTest, CancelEndsTheRunningSendAndLetsTheNextGoOrDropsAQueuedOne)
{
    line->drainsAtOnce = false;
    line->capacity = 10;
    End file, dropped, next;
    const auto fileId = queue.Add(File(std::make_unique<MadeUpSource>(100), file));
    const auto droppedId = queue.Add(Text("dropped", dropped));
    queue.Add(Text("next", next));
    queue.Cancel(droppedId);
    EXPECT_EQ(dropped.outcome, SendOutcome::Cancelled);
    EXPECT_EQ(dropped.sent, 0u);
    EXPECT_TRUE(queue.Holds(fileId));
    line->Drain(queue);
    queue.Cancel(fileId);
    EXPECT_EQ(file.outcome, SendOutcome::Cancelled);
    EXPECT_EQ(file.sent, 20u);
    EXPECT_EQ(line->received.substr(20), "next");
    EXPECT_FALSE(queue.Holds(fileId));
}

TEST_F(SendQueueTest, ALineThatThrowsEndsTheSendAndTheQueueGoesOn)
{
    End failing, after;
    line->throwOnWrite = true;
    EXPECT_THROW(queue.Add(Text("abc", failing)), std::runtime_error);
    EXPECT_EQ(failing.outcome, SendOutcome::SendFailed);
    line->throwOnWrite = false;
    queue.Add(Text("def", after));
    EXPECT_EQ(after.outcome, SendOutcome::Sent);
    EXPECT_EQ(line->received, "def");
}

TEST_F(SendQueueTest, AnEndHandlerMayQueueTheNextSend)
{
    End second;
    SendRequest first;
    first.source = std::make_unique<MemorySource>("one");
    first.line = line;
    first.onEnd = [&](SendOutcome, const std::string &, uint64_t) { queue.Add(Text("two", second)); };
    queue.Add(std::move(first));
    EXPECT_TRUE(second.ended);
    EXPECT_EQ(line->received, "onetwo");
}

} // namespace
