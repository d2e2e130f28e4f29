// CreateThread and its handles, thread ids, and the thread's own queue.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <set>
#include <thread>

#include "compat/win32/win32.h"
#include "tests/support/wait_until.h"

namespace {

using namespace std::chrono_literals;

constexpr DWORD kHangGuardMs = 20000;
constexpr UINT WM_REQUEST = WM_USER + 1;

using dctest::WaitUntil;

DWORD CountRun(void *counter)
{
    ++*static_cast<std::atomic<int> *>(counter);
    return 0;
}

TEST(Threads, SuspendedThreadRunsOnlyAfterResumeAndItsHandleSignalsTheEnd)
{
    std::atomic<int> runs{0};
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, CountRun, &runs, CREATE_SUSPENDED, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(WaitForSingleObject(thread, 50), WAIT_TIMEOUT);
    EXPECT_EQ(runs.load(), 0);
    EXPECT_EQ(ResumeThread(thread), 1u);
    EXPECT_EQ(WaitForSingleObject(thread, kHangGuardMs), WAIT_OBJECT_0);
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(ResumeThread(thread), 0u);
    // The handle stays valid and signalled until it is closed.
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_HIGHEST));
    EXPECT_TRUE(CloseHandle(thread));
    SetLastError(0);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(ResumeThread(thread), static_cast<DWORD>(-1));
}

struct QueueProbe {
    std::atomic<WPARAM> received{0};
    std::atomic<DWORD> ownId{0};
};

DWORD TakeOneRequest(void *p)
{
    auto *probe = static_cast<QueueProbe *>(p);
    probe->ownId = GetCurrentThreadId();
    MSG msg;
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE) && msg.message == WM_REQUEST && !msg.hwnd)
        probe->received = msg.wParam;
    return 0;
}

// A thread's own clean-up (its thread-local objects, such as the record of
// its outstanding I/O) is over by the time its handle says it has ended, so
// the waiter may free what that clean-up still touches.
std::atomic<bool> threadLocalCleaned{false};

struct SlowCleanup {
    bool used = false;
    ~SlowCleanup()
    {
        if (!used)
            return;
        std::this_thread::sleep_for(50ms); // widens the window a wrong order leaves open
        threadLocalCleaned = true;
    }
};
thread_local SlowCleanup slowCleanup;

TEST(Threads, HandleSignalsOnlyAfterTheThreadsOwnCleanUp)
{
    threadLocalCleaned = false;
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](void *) -> DWORD {
            slowCleanup.used = true;
            return 0;
        },
        nullptr, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, kHangGuardMs), WAIT_OBJECT_0);
    EXPECT_TRUE(threadLocalCleaned.load());
    CloseHandle(thread);
}

TEST(Threads, NewThreadHasItsQueueFromCreationAndLosesItAtItsEnd)
{
    QueueProbe probe;
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, TakeOneRequest, &probe, CREATE_SUSPENDED, &id);
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(PostThreadMessageA(id, WM_REQUEST, 5, 0)) << "the queue did not exist before the first look";
    ASSERT_EQ(ResumeThread(thread), 1u);
    ASSERT_EQ(WaitForSingleObject(thread, kHangGuardMs), WAIT_OBJECT_0);
    EXPECT_EQ(probe.received.load(), 5u);
    EXPECT_EQ(probe.ownId.load(), id);
    SetLastError(0);
    EXPECT_FALSE(PostThreadMessageA(id, WM_REQUEST, 6, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
    CloseHandle(thread);
}

DWORD MarkRun(void *flag)
{
    static_cast<std::atomic<bool> *>(flag)->store(true);
    return 0;
}

TEST(Threads, ClosingANeverResumedThreadEndsItWithoutRunningIt)
{
    std::atomic<bool> ran{false};
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, MarkRun, &ran, CREATE_SUSPENDED, &id);
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(CloseHandle(thread));
    // Its queue goes when it ends.
    EXPECT_TRUE(WaitUntil([id] { return !PostThreadMessageA(id, WM_REQUEST, 0, 0); }));
    EXPECT_FALSE(ran.load());
}

TEST(Threads, IdsAreNonZeroAndDistinctForEveryKindOfThread)
{
    std::set<DWORD> ids;
    DWORD main = GetCurrentThreadId();
    EXPECT_EQ(GetCurrentThreadId(), main) << "an id must stay the same";
    ids.insert(main);
    for (int i = 0; i < 3; ++i) {
        DWORD other = 0;
        std::thread([&] { other = GetCurrentThreadId(); }).join();
        ids.insert(other);
        HANDLE thread = CreateThread(
            nullptr, 0, [](void *) -> DWORD { return 0; }, nullptr, 0, &other);
        ASSERT_NE(thread, nullptr);
        ids.insert(other);
        WaitForSingleObject(thread, kHangGuardMs);
        CloseHandle(thread);
    }
    EXPECT_EQ(ids.size(), 7u);
    EXPECT_EQ(ids.count(0), 0u);
}

TEST(Threads, PriorityAcceptsEveryLevelAndRejectsOthers)
{
    std::atomic<int> runs{0};
    HANDLE thread = CreateThread(nullptr, 0, CountRun, &runs, CREATE_SUSPENDED, nullptr);
    ASSERT_NE(thread, nullptr);
    for (int p : {THREAD_PRIORITY_IDLE, THREAD_PRIORITY_LOWEST, THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_NORMAL,
                  THREAD_PRIORITY_ABOVE_NORMAL, THREAD_PRIORITY_HIGHEST, THREAD_PRIORITY_TIME_CRITICAL})
        EXPECT_TRUE(SetThreadPriority(thread, p)) << p;
    for (int p : {3, -3, 16}) {
        SetLastError(0);
        EXPECT_FALSE(SetThreadPriority(thread, p)) << p;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    SetLastError(0);
    EXPECT_FALSE(SetThreadPriority(nullptr, THREAD_PRIORITY_NORMAL));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    ResumeThread(thread);
    EXPECT_EQ(WaitForSingleObject(thread, kHangGuardMs), WAIT_OBJECT_0);
    EXPECT_EQ(runs.load(), 1);
    CloseHandle(thread);
}

// On Linux a nice value belongs to a thread: who 0 is the calling one.
DWORD RecordOwnNice(void *nice)
{
    *static_cast<std::atomic<int> *>(nice) = getpriority(PRIO_PROCESS, 0);
    return 0;
}

// The levels map to nice values; none above normal outranks the window's
// thread, privileged or not (a flooded reader at "highest" would take its core).
TEST(Threads, PriorityLevelsBecomeNiceValuesNoneAboveTheWindowsThread)
{
    if (getpriority(PRIO_PROCESS, 0) != 0)
        GTEST_SKIP() << "the tests run niced";
    const struct {
        int level;
        int nice;
    } cases[] = {{THREAD_PRIORITY_IDLE, 19},  {THREAD_PRIORITY_LOWEST, 4},       {THREAD_PRIORITY_BELOW_NORMAL, 2},
                 {THREAD_PRIORITY_NORMAL, 0}, {THREAD_PRIORITY_ABOVE_NORMAL, 0}, {THREAD_PRIORITY_HIGHEST, 0}};
    for (const auto &c : cases) {
        std::atomic<int> nice{100};
        HANDLE thread = CreateThread(nullptr, 0, RecordOwnNice, &nice, CREATE_SUSPENDED, nullptr);
        ASSERT_NE(thread, nullptr);
        EXPECT_TRUE(SetThreadPriority(thread, c.level));
        ResumeThread(thread);
        EXPECT_EQ(WaitForSingleObject(thread, kHangGuardMs), WAIT_OBJECT_0);
        EXPECT_EQ(nice.load(), c.nice) << "level " << c.level;
        CloseHandle(thread);
    }
}

TEST(Threads, CreateThreadRejectsBadArguments)
{
    SetLastError(0);
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(LastError, IsKeptPerThread)
{
    SetLastError(ERROR_IO_PENDING);
    DWORD seenThere = 1;
    std::thread([&] {
        seenThere = GetLastError();
        SetLastError(ERROR_GEN_FAILURE);
    }).join();
    EXPECT_EQ(seenThere, ERROR_SUCCESS);
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
}

} // namespace
