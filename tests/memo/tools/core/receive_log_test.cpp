// The log file: chunks written as they come (split anywhere, also between CR
// and LF), with or without times; chunks of any size whole and in order, in
// the file after Flush; every failure reported once and nothing written after
// it; the syncing thread and the descriptor gone with the log; file names made
// safe.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include "memo/tools/core/receive_log.h"
#include "tests/memo/tools/core/child_process.h"
#include "tests/memo/tools/core/temp_folder.h"
#include "tests/support/wait_until.h"

using history::ClockText;
using history::Millis;
using history::ReceiveLog;
using history::SafeFileNamePart;

namespace {

std::size_t CountEntries(const char *folder)
{
    std::size_t n = 0;
    if (DIR *d = ::opendir(folder)) {
        while (::readdir(d))
            ++n;
        ::closedir(d);
    }
    return n;
}

std::unique_ptr<ReceiveLog> OpenLog(const std::string &path, bool withTimes = false)
{
    ReceiveLog::Failure failure;
    auto log = ReceiveLog::Open(path, ReceiveLog::Options{withTimes}, failure);
    EXPECT_TRUE(log) << path << ": " << failure.errorText;
    return log;
}

// Times written the slow way: a line's prefix is the time of the chunk its first byte came in.
std::string ModelTimes(const std::vector<std::string> &chunks, const std::vector<Millis> &times)
{
    std::string all;
    std::vector<Millis> perByte;
    for (std::size_t c = 0; c < chunks.size(); ++c) {
        all += chunks[c];
        perByte.insert(perByte.end(), chunks[c].size(), times[c]);
    }
    std::string out;
    bool lineStart = true;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (lineStart) {
            out += ClockText(perByte[i]) + " ";
            lineStart = false;
        }
        out += all[i];
        if (all[i] == '\n') {
            lineStart = true;
        } else if (all[i] == '\r') {
            if (i + 1 < all.size() && all[i + 1] == '\n')
                out += all[++i];
            lineStart = true;
        }
    }
    return out;
}

TEST(ReceiveLog, WritesChunksSplitAnywhereRawOrWithTimes)
{
    const std::string text = "first\r\nsecond\rthird\n\r\n\n\rlast \xD6\xD0 no end";
    dctest::TempFolder folder;
    // Every cut into two chunks, and one chunk per byte.
    for (std::size_t cut = 0; cut <= text.size() + 1; ++cut) {
        std::vector<std::string> chunks;
        if (cut <= text.size()) {
            chunks = {text.substr(0, cut), text.substr(cut)};
        } else {
            for (char c : text)
                chunks.push_back(std::string(1, c));
        }
        std::vector<Millis> times;
        for (std::size_t c = 0; c < chunks.size(); ++c)
            times.push_back(1'700'000'000'000 + Millis(c) * 1'234);
        for (bool withTimes : {false, true}) {
            const std::string path = folder / ("log-" + std::to_string(cut) + (withTimes ? "-t" : ""));
            {
                auto log = OpenLog(path, withTimes);
                ASSERT_TRUE(log);
                EXPECT_EQ(log->Path(), path);
                for (std::size_t c = 0; c < chunks.size(); ++c)
                    ASSERT_TRUE(log->Write(chunks[c].data(), chunks[c].size(), times[c]));
                ReceiveLog::Failure failure;
                EXPECT_FALSE(log->TakeFailure(failure));
            }
            EXPECT_EQ(folder.Read(path), withTimes ? ModelTimes(chunks, times) : text) << "cut " << cut;
        }
    }
}

// Chunks of every size, small ones gathering and large ones written at once,
// with flushes (a paint) at random points between them.
TEST(ReceiveLog, ChunksOfAnySizeReachTheFileWholeAndInOrderAndFlushWritesWhatGathered)
{
    dctest::TempFolder folder;
    const std::string path = folder / "sizes.log";
    std::mt19937 random(7);
    std::string sent;
    {
        auto log = OpenLog(path);
        ASSERT_TRUE(log);
        EXPECT_FALSE(log->HasUnwritten());
        const std::size_t sizes[] = {1, 4096, ReceiveLog::kWriteBytes - 1, ReceiveLog::kWriteBytes,
                                     3 * ReceiveLog::kWriteBytes + 5};
        for (int round = 0; round < 200; ++round) {
            const std::size_t size = round % 7 == 6 ? sizes[random() % 5] : random() % 70'000 + 1;
            std::string chunk(size, '\0');
            for (char &c : chunk)
                c = char(random());
            ASSERT_TRUE(log->Write(chunk.data(), chunk.size(), round));
            sent += chunk;
            if (random() % 4 == 0) {
                log->Flush();
                EXPECT_FALSE(log->HasUnwritten());
                ASSERT_EQ(folder.Read(path).size(), sent.size()) << "round " << round;
            }
        }
        // Gathered bytes are not in the file until a flush, and are after it.
        ASSERT_TRUE(log->Write("tail", 4, 0));
        sent += "tail";
        EXPECT_TRUE(log->HasUnwritten());
        EXPECT_LT(folder.Read(path).size(), sent.size());
        log->Flush();
        EXPECT_FALSE(log->HasUnwritten());
        EXPECT_TRUE(folder.Read(path) == sent) << "flushed: not the bytes sent, in order";
        ASSERT_TRUE(log->Write("closing", 7, 0));
        sent += "closing";
    } // what gathered is written as the log closes
    EXPECT_TRUE(folder.Read(path) == sent) << "closed: not the bytes sent, in order";
}

TEST(ReceiveLog, AppendsToAFileThatIsThere)
{
    dctest::TempFolder folder;
    const std::string path = folder / "kept.log";
    folder.Write(path, "before\n");
    {
        auto log = OpenLog(path);
        ASSERT_TRUE(log);
        ASSERT_TRUE(log->Write("after\n", 6, 0));
    }
    EXPECT_EQ(folder.Read(path), "before\nafter\n");
}

TEST(ReceiveLog, OpenFailuresNameTheReason)
{
    dctest::TempFolder folder;
    ASSERT_EQ(::mkdir((folder / "dir").c_str(), 0755), 0);
    struct Case {
        std::string path;
        int error;
    } cases[] = {{folder / "dir", EISDIR}, {folder / "missing/x.log", ENOENT}, {"", ENOENT}};
    for (const Case &c : cases) {
        ReceiveLog::Failure failure;
        EXPECT_FALSE(ReceiveLog::Open(c.path, {}, failure)) << c.path;
        EXPECT_EQ(failure.error, c.error) << c.path;
        EXPECT_EQ(failure.errorText, strerror(c.error)) << c.path;
    }
    ASSERT_EQ(::chmod(folder.Path().c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((folder / "locked").c_str(), 0555), 0);
    const int code = dctest::ExitCodeOfChild([&] {
        if (!dctest::DropRoot())
            return 100;
        ReceiveLog::Failure failure;
        return ReceiveLog::Open(folder / "locked/x.log", {}, failure) ? 101 : failure.error;
    });
    EXPECT_EQ(code, EACCES);
}

// A failure is reported once; after it nothing is written, receiving goes on.
void ExpectFailsOnceThenWritesNothing(ReceiveLog &log, int error)
{
    ReceiveLog::Failure failure;
    ASSERT_TRUE(dctest::WaitUntil([&] { return log.TakeFailure(failure); }));
    EXPECT_EQ(failure.error, error);
    EXPECT_EQ(failure.errorText, strerror(error));
    EXPECT_FALSE(log.TakeFailure(failure));
    EXPECT_FALSE(log.Write("more", 4, 0));
    EXPECT_FALSE(log.TakeFailure(failure));
}

TEST(ReceiveLog, ADiskFullIsReportedOnce)
{
    auto log = OpenLog("/dev/full");
    ASSERT_TRUE(log);
    ASSERT_TRUE(log->Write("data", 4, 0)); // gathered
    log->Flush();
    ExpectFailsOnceThenWritesNothing(*log, ENOSPC);
    // A chunk large enough to be written at once is refused too.
    const std::string big(2 * ReceiveLog::kWriteBytes, 'x');
    EXPECT_FALSE(log->Write(big.data(), big.size(), 0));
    EXPECT_FALSE(log->HasUnwritten());
}

TEST(ReceiveLog, AFileSizeLimitStopsTheLogWithWhatFitted)
{
    dctest::TempFolder folder;
    const std::string path = folder / "limited.log";
    const int code = dctest::ExitCodeOfChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{10'000, 10'000};
        setrlimit(RLIMIT_FSIZE, &limit);
        ReceiveLog::Failure failure;
        auto log = ReceiveLog::Open(path, {}, failure);
        if (!log)
            return 100;
        const std::string chunk(3'000, 'x');
        for (int i = 0; i < 10; ++i)
            log->Write(chunk.data(), chunk.size(), 0);
        log->Flush();
        if (!log->TakeFailure(failure) || log->TakeFailure(failure))
            return 101;
        return failure.error;
    });
    EXPECT_EQ(code, EFBIG);
    EXPECT_EQ(folder.Read(path), std::string(10'000, 'x'));
}

TEST(ReceiveLog, AFileRemovedOrReplacedIsFoundByTheSyncingThread)
{
    dctest::TempFolder folder;
    const std::string path = folder / "watched.log";
    {
        auto log = OpenLog(path);
        ASSERT_TRUE(log);
        ASSERT_TRUE(log->Write("a\n", 2, 0));
        log->Flush();
        ASSERT_EQ(::unlink(path.c_str()), 0);
        ASSERT_TRUE(log->Write("b\n", 2, 0));
        log->Flush(); // the next sync looks
        ExpectFailsOnceThenWritesNothing(*log, ENOENT);
    }
    {
        auto log = OpenLog(path);
        ASSERT_TRUE(log);
        folder.Write(folder / "other", "someone else's");
        ASSERT_EQ(::rename((folder / "other").c_str(), path.c_str()), 0);
        ASSERT_TRUE(log->Write("c\n", 2, 0));
        log->Flush();
        ExpectFailsOnceThenWritesNothing(*log, ESTALE);
    }
    EXPECT_EQ(folder.Read(path), "someone else's");
}

// How many of the file's whole pages are in the page cache.
std::size_t CachedPages(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st = {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size == 0) {
        if (fd >= 0)
            ::close(fd);
        return 0;
    }
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    void *map = ::mmap(nullptr, std::size_t(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED)
        return 0;
    std::vector<unsigned char> resident((std::size_t(st.st_size) + page - 1) / page);
    std::size_t n = 0;
    if (::mincore(map, std::size_t(st.st_size), resident.data()) == 0)
        for (std::size_t i = 0; i < std::size_t(st.st_size) / page; ++i)
            n += resident[i] & 1;
    ::munmap(map, std::size_t(st.st_size));
    return n;
}

// A flood's log does not pile up in memory: what a sync pushed to the disk
// leaves the page cache, and the file keeps every byte.
TEST(ReceiveLog, WhatASyncPushedToTheDiskLeavesThePageCache)
{
    dctest::TempFolder folder;
    struct statfs fs = {};
    ASSERT_EQ(::statfs(folder.Path().c_str(), &fs), 0);
    if (fs.f_type == TMPFS_MAGIC)
        GTEST_SKIP() << "on tmpfs the page cache is where the file lives";
    const std::string path = folder / "flood.log";
    std::string sent;
    for (int i = 0; sent.size() < (4u << 20); ++i)
        sent += "line " + std::to_string(i) + " of a device's flood\r\n";
    {
        auto log = OpenLog(path);
        ASSERT_TRUE(log);
        for (std::size_t at = 0; at < sent.size(); at += 4096)
            ASSERT_TRUE(log->Write(sent.data() + at, std::min<std::size_t>(4096, sent.size() - at), 0));
        log->Flush();
        EXPECT_TRUE(dctest::WaitUntil([&] { return CachedPages(path) <= 1; })) << CachedPages(path) << " pages";
    }
    EXPECT_EQ(folder.Read(path), sent);
}

TEST(ReceiveLog, TheSyncingThreadAndTheDescriptorEndWithTheLog)
{
    dctest::TempFolder folder;
    // A sanitizer's runtime starts a thread of its own with the first thread: let it start first.
    std::thread([] {}).join();
    const std::size_t threads = CountEntries("/proc/self/task"), fds = CountEntries("/proc/self/fd");
    {
        auto log = OpenLog(folder / "a.log");
        ASSERT_TRUE(log);
        EXPECT_EQ(CountEntries("/proc/self/task"), threads + 1) << "the syncing thread";
        EXPECT_EQ(CountEntries("/proc/self/fd"), fds + 1);
        for (int i = 0; i < 100; ++i)
            ASSERT_TRUE(log->Write("line\r\n", 6, i));
    }
    EXPECT_EQ(CountEntries("/proc/self/task"), threads);
    EXPECT_EQ(CountEntries("/proc/self/fd"), fds);
    // Also after a failure, and for a log that could not be opened.
    {
        auto log = OpenLog("/dev/full");
        ASSERT_TRUE(log);
        log->Write("x", 1, 0);
        log->Flush();
        ReceiveLog::Failure failure;
        EXPECT_TRUE(log->TakeFailure(failure));
    }
    ReceiveLog::Failure failure;
    EXPECT_FALSE(ReceiveLog::Open(folder.Path(), {}, failure));
    EXPECT_EQ(CountEntries("/proc/self/task"), threads);
    EXPECT_EQ(CountEntries("/proc/self/fd"), fds);
}

TEST(SafeFileNamePart, HostileNamesBecomeOneHarmlessName)
{
    struct Case {
        std::string raw, safe;
    } cases[] = {
        {"COM4", "COM4"},
        {"192.168.1.100_8234", "192.168.1.100_8234"},
        {"../../etc", "_._.._etc"},
        {"a/b", "a_b"},
        {"/", "_"},
        {"", "_"},
        {".", "_"},
        {"..", "_."},
        {".hidden", "_hidden"},
        {"\x01", "_"},
        {std::string("a\0b", 3), "a_b"},
        {"tab\there\nnew\x7f", "tab_here_new_"},
        {"\xE4\xB8\xAD\xE6\x96\x87", "\xE4\xB8\xAD\xE6\x96\x87"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SafeFileNamePart(c.raw), c.safe) << c.raw;
    // Long names are cut, never inside a UTF-8 sequence.
    std::string longName = std::string(127, 'h') + "\xE4\xB8\xAD" + std::string(300, 'x');
    const std::string cut = SafeFileNamePart(longName);
    EXPECT_EQ(cut, std::string(127, 'h'));
    EXPECT_EQ(SafeFileNamePart(std::string(500, 'y')).size(), 128u);
}

} // namespace
