// TThread: created suspended or running, Resume, priority, WaitFor, Free.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "compat/win32/tthread.h"
#include "tests/support/wait_until.h"

namespace {

using namespace std::chrono_literals;

constexpr DWORD WM_GO = WM_USER + 7;

// Execute counts its runs and, when asked, holds until a thread message arrives.
class Worker : public TThread {
public:
    explicit Worker(std::atomic<int> *runs, bool holdForMessage = false)
        : TThread(true), runs_(runs), hold_(holdForMessage)
    {
    }

protected:
    void Execute() override
    {
        ++*runs_;
        MSG msg;
        while (hold_ && !PeekMessageA(&msg, nullptr, WM_GO, WM_GO, PM_REMOVE))
            MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT);
    }

private:
    std::atomic<int> *runs_;
    bool hold_;
};

TEST(TThreadTest, SuspendedThreadRunsExecuteOnceAfterResumeAndFreeWaitsForIt)
{
    std::atomic<int> runs{0};
    auto *worker = new Worker(&runs, true);
    EXPECT_FALSE(worker->Started());
    EXPECT_NE(worker->Handle(), nullptr);
    EXPECT_NE(worker->ThreadID(), 0u);
    EXPECT_EQ(WaitForSingleObject(worker->Handle(), 30), WAIT_TIMEOUT);
    EXPECT_EQ(runs.load(), 0);
    worker->Resume();
    worker->Resume(); // a second resume of a running thread changes nothing
    EXPECT_TRUE(worker->Started());
    EXPECT_EQ(WaitForSingleObject(worker->Handle(), 30), WAIT_TIMEOUT) << "Execute should be held";

    ASSERT_TRUE(PostThreadMessageA(worker->ThreadID(), WM_GO, 0, 0));
    HANDLE handle = worker->Handle();
    TThread::Free(worker); // returns only once Execute has returned
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_FAILED) << "the handle outlived the object";
}

TEST(TThreadTest, FreeOfANeverStartedThreadReturnsWithoutRunningExecute)
{
    std::atomic<int> runs{0};
    auto *worker = new Worker(&runs, true);
    DWORD id = worker->ThreadID();
    auto freed = std::async(std::launch::async, [worker] { TThread::Free(worker); });
    ASSERT_EQ(freed.wait_for(20s), std::future_status::ready) << "Free waited for a thread never started";
    EXPECT_EQ(runs.load(), 0);
    // The system thread goes away too: its queue disappears with it.
    EXPECT_TRUE(dctest::WaitUntil([id] { return !PostThreadMessageA(id, WM_GO, 0, 0); }));
    EXPECT_EQ(runs.load(), 0);
}

TEST(TThreadTest, WaitForReturnsWhenExecuteHasReturned)
{
    std::atomic<int> runs{0};
    auto *worker = new Worker(&runs);
    worker->Resume();
    worker->WaitFor();
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(WaitForSingleObject(worker->Handle(), 0), WAIT_OBJECT_0);
    TThread::Free(worker);
    TThread::Free(nullptr);
}

// Records SetThreadPriority and fails CreateThread when armed.
class ThreadCallsFake : public Win32Api {
public:
    ThreadCallsFake() : previous_(SetWin32Api(this)) {}
    ~ThreadCallsFake() override { SetWin32Api(previous_); }

    HANDLE CreateThread(void *sa, size_t stack, LPTHREAD_START_ROUTINE start, void *parameter, DWORD flags,
                        DWORD *id) override
    {
        if (failCreate) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        return Win32Api::CreateThread(sa, stack, start, parameter, flags, id);
    }
    BOOL SetThreadPriority(HANDLE thread, int priority) override
    {
        priorities.push_back(priority);
        return Win32Api::SetThreadPriority(thread, priority);
    }

    bool failCreate = false;
    std::vector<int> priorities;

private:
    Win32Api *previous_;
};

TEST(TThreadTest, CreationFailureRaisesEThread)
{
    ThreadCallsFake fake;
    fake.failCreate = true;
    std::atomic<int> runs{0};
    try {
        Worker worker(&runs);
        FAIL() << "no exception";
    } catch (const EThread &e) {
        EXPECT_EQ(e.Message().rfind("Thread creation error: ", 0), 0u) << e.Message();
        EXPECT_GT(e.Message().size(), std::string("Thread creation error: ").size());
    }
    EXPECT_EQ(runs.load(), 0);
}

TEST(TThreadTest, PriorityMapsOntoTheWin32Levels)
{
    ThreadCallsFake fake;
    std::atomic<int> runs{0};
    auto *worker = new Worker(&runs);
    const std::pair<TThreadPriority, int> levels[] = {
        {tpIdle, THREAD_PRIORITY_IDLE},
        {tpLowest, THREAD_PRIORITY_LOWEST},
        {tpLower, THREAD_PRIORITY_BELOW_NORMAL},
        {tpNormal, THREAD_PRIORITY_NORMAL},
        {tpHigher, THREAD_PRIORITY_ABOVE_NORMAL},
        {tpHighest, THREAD_PRIORITY_HIGHEST},
        {tpTimeCritical, THREAD_PRIORITY_TIME_CRITICAL},
    };
    for (const auto &level : levels) {
        worker->SetPriority(level.first);
        ASSERT_FALSE(fake.priorities.empty());
        EXPECT_EQ(fake.priorities.back(), level.second);
        EXPECT_EQ(worker->Priority(), level.first);
    }
    EXPECT_EQ(fake.priorities.size(), 7u);
    TThread::Free(worker);
}

} // namespace
