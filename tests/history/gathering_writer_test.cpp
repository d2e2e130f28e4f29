// The log's writer thread: chunks of any size reach the file whole and in
// order, also when the far end is slower than the hand-over (the waiting
// caller is let on as room comes); WaitWritten leaves the file holding all
// that was handed over; a chunk nobody waits for still reaches the file; a
// failed write is told once and refuses the rest.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/history/gathering_writer.h"
#include "tests/history/temp_folder.h"

using history::detail::GatheringWriter;

namespace {

std::string Pattern(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char &c : bytes)
        c = char(random());
    return bytes;
}

TEST(GatheringWriter, ASlowReaderGetsEveryChunkInOrder)
{
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    // More than the writer holds: the hand-over must wait for the reader.
    const std::string sent = Pattern(3 * GatheringWriter::kMaxPending + 12'345, 1);
    std::string received;
    std::thread reader([&] {
        char buffer[1000]; // small reads keep the pipe full
        for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
            received.append(buffer, std::size_t(n));
    });
    std::atomic<int> writes{0};
    {
        GatheringWriter writer(pipeEnds[1], {}, {[&] { ++writes; }, [](int) { ADD_FAILURE() << "a write failed"; }});
        std::mt19937 random(2);
        for (std::size_t at = 0; at < sent.size();) {
            const std::size_t count = std::min<std::size_t>(random() % 70'000, sent.size() - at);
            ASSERT_TRUE(writer.Hand(sent.data() + at, count, 0));
            at += count;
        }
    } // the rest is written before the writer ends
    ::close(pipeEnds[1]);
    reader.join();
    ::close(pipeEnds[0]);
    EXPECT_TRUE(received == sent) << received.size() << " of " << sent.size() << " bytes, or not in order";
    EXPECT_GT(writes.load(), 0);
}

TEST(GatheringWriter, WaitWrittenLeavesTheFileHoldingEverythingHandedOver)
{
    dctest::TempFolder folder;
    const std::string path = folder / "log";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // Formatted on the writer's thread, chunk by chunk, in order.
    GatheringWriter writer(fd,
                           [](const char *bytes, std::size_t count, history::Millis time, std::string &out) {
                               out += std::to_string(time) + ":" + std::string(bytes, count) + ";";
                           },
                           {});
    std::string expected;
    for (int round = 0; round < 50; ++round) {
        // A lone short chunk would wait to gather: WaitWritten must not wait for that.
        const std::string chunk = "chunk" + std::to_string(round);
        ASSERT_TRUE(writer.Hand(chunk.data(), chunk.size(), round));
        expected += std::to_string(round) + ":" + chunk + ";";
        writer.WaitWritten();
        ASSERT_EQ(folder.Read(path), expected) << "round " << round;
    }
    writer.WaitWritten(); // nothing new: returns at once
    ::close(fd);
}

TEST(GatheringWriter, ALoneChunkReachesTheFileWithNobodyWaitingForIt)
{
    dctest::TempFolder folder;
    const std::string path = folder / "log";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    GatheringWriter writer(fd, {}, {});
    std::string expected;
    // Each chunk comes once the one before is in the file: the writer is then
    // just back from that write or, given the time, idle.  Either way the
    // chunk is written without anyone waiting for it.
    for (int round = 0; round < 20; ++round) {
        if (round % 2)
            std::this_thread::sleep_for(5 * GatheringWriter::kGatherTime);
        const std::string chunk = "line" + std::to_string(round) + "\n";
        ASSERT_TRUE(writer.Hand(chunk.data(), chunk.size(), round));
        expected += chunk;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (folder.Read(path) != expected && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(folder.Read(path), expected) << "round " << round << ": the chunk stayed with the writer";
    }
    ::close(fd);
}

TEST(GatheringWriter, AFailedWriteIsToldOnceAndRefusesTheRest)
{
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::atomic<int> failures{0}, lastError{0};
    {
        GatheringWriter writer(fd, {},
                               {[] { ADD_FAILURE() << "written to a full disk"; },
                                [&](int error) {
                                    ++failures;
                                    lastError = error;
                                }});
        ASSERT_TRUE(writer.Hand("data", 4, 0));
        writer.WaitWritten(); // returns on the failure
        EXPECT_EQ(failures.load(), 1);
        EXPECT_EQ(lastError.load(), ENOSPC);
        EXPECT_FALSE(writer.Hand("more", 4, 0));
        // A hand-over bigger than the writer holds is refused, not waited on.
        const std::string big(2 * GatheringWriter::kMaxPending, 'x');
        EXPECT_FALSE(writer.Hand(big.data(), big.size(), 0));
    }
    EXPECT_EQ(failures.load(), 1);
    ::close(fd);
}

} // namespace
