// Message queues, hidden windows, posts, peeks, dispatch and the message wait.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "compat/win32/event_object.h"
#include "compat/win32/handle_table.h"
#include "compat/win32/win32.h"
#include "tests/support/wait_until.h"

namespace {

constexpr DWORD kHangGuardMs = 20000;
constexpr UINT WM_A = WM_USER + 1;
constexpr UINT WM_B = WM_USER + 2;
constexpr UINT WM_C = WM_USER + 3;
HWND const kThreadMessagesOnly = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));

// Takes every message of the calling thread's queue, oldest first.
std::vector<MSG> DrainAll()
{
    std::vector<MSG> taken;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        taken.push_back(msg);
    return taken;
}

// A hidden window on the calling thread that records what reaches it.
class RecordingWindow {
public:
    RecordingWindow()
        : handle_(AllocateHWnd([this](TMessage &m) {
              received.push_back(m);
              m.Result = static_cast<LRESULT>(m.WParam) * 2;
          }))
    {
    }
    ~RecordingWindow()
    {
        if (handle_)
            DeallocateHWnd(handle_);
    }
    HWND Handle() const { return handle_; }
    void Release()
    {
        DeallocateHWnd(handle_);
        handle_ = nullptr;
    }

    std::vector<TMessage> received;

private:
    HWND handle_;
};

class Messages : public ::testing::Test {
protected:
    void SetUp() override { DrainAll(); }
    void TearDown() override { DrainAll(); }
};

TEST_F(Messages, PeekFiltersByWindowAndRange)
{
    RecordingWindow one, two;
    DWORD self = GetCurrentThreadId();
    ASSERT_TRUE(PostMessageA(one.Handle(), WM_A, 1, 0));
    ASSERT_TRUE(PostThreadMessageA(self, WM_B, 2, 0));
    ASSERT_TRUE(PostMessageA(two.Handle(), WM_C, 3, 0));
    ASSERT_TRUE(PostMessageA(one.Handle(), WM_C, 4, 0));

    MSG msg;
    // A window filter sees only that window's messages, oldest first.
    ASSERT_TRUE(PeekMessageA(&msg, two.Handle(), 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_EQ(msg.hwnd, two.Handle());
    // (HWND)-1: thread messages only.
    ASSERT_TRUE(PeekMessageA(&msg, kThreadMessagesOnly, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.wParam, 2u);
    EXPECT_EQ(msg.hwnd, nullptr);
    // A range, with and without a window.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_C, WM_C, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 3u);
    ASSERT_TRUE(PeekMessageA(&msg, one.Handle(), WM_B, WM_C, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 4u);
    EXPECT_FALSE(PeekMessageA(&msg, one.Handle(), WM_B, WM_C, PM_REMOVE));
    EXPECT_FALSE(PeekMessageA(&msg, kThreadMessagesOnly, WM_A, WM_A, PM_REMOVE));

    // What is left comes out unfiltered in posting order.
    std::vector<MSG> rest = DrainAll();
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_EQ(rest[0].wParam, 1u);
    EXPECT_EQ(rest[1].wParam, 2u);
}

TEST_F(Messages, NoRemoveLeavesTheMessageAndCarriesItsParameters)
{
    ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_A, 7, -9));
    MSG first, second;
    ASSERT_TRUE(PeekMessageA(&first, nullptr, 0, 0, PM_NOREMOVE));
    ASSERT_TRUE(PeekMessageA(&second, nullptr, 0, 0, PM_REMOVE));
    for (const MSG &m : {first, second}) {
        EXPECT_EQ(m.message, WM_A);
        EXPECT_EQ(m.wParam, 7u);
        EXPECT_EQ(m.lParam, -9);
    }
    EXPECT_FALSE(PeekMessageA(&first, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(Messages, DispatchCallsTheWindowMethodAndReturnsItsResult)
{
    RecordingWindow window;
    ASSERT_TRUE(PostMessageA(window.Handle(), WM_B, 21, 5));
    ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_B, 1, 0));
    std::vector<MSG> msgs = DrainAll();
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_FALSE(TranslateMessage(&msgs[0]));
    EXPECT_EQ(DispatchMessageA(&msgs[0]), 42);
    ASSERT_EQ(window.received.size(), 1u);
    EXPECT_EQ(window.received[0].Msg, WM_B);
    EXPECT_EQ(window.received[0].WParam, 21u);
    EXPECT_EQ(window.received[0].LParam, 5);
    EXPECT_EQ(DispatchMessageA(&msgs[1]), 0) << "a thread message has no window";
    EXPECT_EQ(window.received.size(), 1u);
    EXPECT_EQ(DefWindowProcA(window.Handle(), WM_B, 1, 2), 0);
}

TEST_F(Messages, AnExceptionFromTheWindowMethodReachesTheDispatcher)
{
    HWND window = AllocateHWnd([](TMessage &) { throw std::runtime_error("handler failed"); });
    ASSERT_TRUE(PostMessageA(window, WM_A, 0, 0));
    std::vector<MSG> msgs = DrainAll();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_THROW(DispatchMessageA(&msgs[0]), std::runtime_error);
    DeallocateHWnd(window);
}

TEST_F(Messages, ReleasedWindowRefusesPostsAndItsQueuedMessagesAreDropped)
{
    RecordingWindow gone, stays;
    ASSERT_TRUE(PostMessageA(gone.Handle(), WM_A, 1, 0));
    ASSERT_TRUE(PostMessageA(stays.Handle(), WM_A, 2, 0));
    ASSERT_TRUE(PostMessageA(gone.Handle(), WM_A, 3, 0));
    ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_A, 4, 0));
    HWND stale = gone.Handle();
    MSG early;
    ASSERT_TRUE(PeekMessageA(&early, nullptr, 0, 0, PM_NOREMOVE));
    gone.Release();

    SetLastError(0);
    EXPECT_FALSE(PostMessageA(stale, WM_A, 5, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    std::vector<MSG> rest = DrainAll();
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_EQ(rest[0].wParam, 2u);
    EXPECT_EQ(rest[1].wParam, 4u);
    EXPECT_EQ(DispatchMessageA(&early), 0) << "a message of a released window was dispatched";
    EXPECT_TRUE(gone.received.empty());
}

TEST_F(Messages, PostsToUnknownTargetsFail)
{
    SetLastError(0);
    EXPECT_FALSE(PostMessageA(reinterpret_cast<HWND>(0x1234), WM_A, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    SetLastError(0);
    EXPECT_FALSE(PostThreadMessageA(0, WM_A, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
    // A thread that never looked at a queue has none.
    DWORD idle = 0;
    std::thread([&] { idle = GetCurrentThreadId(); }).join();
    ASSERT_NE(idle, 0u);
    SetLastError(0);
    EXPECT_FALSE(PostThreadMessageA(idle, WM_A, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
}

TEST_F(Messages, WindowOfAnEndedThreadRefusesPosts)
{
    HWND orphan = nullptr;
    DWORD owner = 0;
    std::thread([&] {
        orphan = AllocateHWnd([](TMessage &) {});
        owner = GetCurrentThreadId();
    }).join();
    SetLastError(0);
    EXPECT_FALSE(PostMessageA(orphan, WM_A, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_FALSE(PostThreadMessageA(owner, WM_A, 0, 0));
}

// A thread that closes its thread messages before taking the last of them:
// a post after the close fails (the poster keeps what it carries), one before
// it is still there to take, and the thread's windows still get theirs.
TEST_F(Messages, ClosedThreadMessagesRefusePostsAndKeepWhatWasQueued)
{
    std::promise<std::pair<DWORD, HWND>> ready;
    std::promise<void> postedBefore, closed, postedAfter;
    std::promise<std::vector<MSG>> taken;
    std::thread owner([&] {
        RecordingWindow window;
        ready.set_value({GetCurrentThreadId(), window.Handle()});
        postedBefore.get_future().wait();
        CloseThreadMessages();
        closed.set_value();
        postedAfter.get_future().wait();
        taken.set_value(DrainAll());
    });
    const auto [id, window] = ready.get_future().get();
    ASSERT_TRUE(PostThreadMessageA(id, WM_A, 1, 0));
    postedBefore.set_value();
    closed.get_future().wait();
    SetLastError(0);
    EXPECT_FALSE(PostThreadMessageA(id, WM_B, 2, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
    EXPECT_TRUE(PostMessageA(window, WM_C, 3, 0));
    postedAfter.set_value();
    const std::vector<MSG> seen = taken.get_future().get();
    owner.join();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].message, WM_A);
    EXPECT_EQ(seen[0].hwnd, nullptr);
    EXPECT_EQ(seen[1].message, WM_C);
    EXPECT_EQ(seen[1].hwnd, window);
}

TEST_F(Messages, WindowMessagesGoToTheOwnerThreadOnly)
{
    std::promise<HWND> made;
    std::promise<void> posted;
    std::promise<std::vector<MSG>> seen;
    std::thread owner([&] {
        HWND w = AllocateHWnd([](TMessage &) {});
        made.set_value(w);
        posted.get_future().wait();
        seen.set_value(DrainAll());
        DeallocateHWnd(w);
    });
    HWND window = made.get_future().get();
    ASSERT_TRUE(PostMessageA(window, WM_C, 9, 0));
    MSG msg;
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << "the poster got the window's message";
    posted.set_value();
    std::vector<MSG> got = seen.get_future().get();
    owner.join();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].hwnd, window);
    EXPECT_EQ(got[0].wParam, 9u);
}

TEST_F(Messages, PostsFromTwoThreadsKeepEachThreadsOrder)
{
    constexpr int kPerThread = 20000;
    RecordingWindow window;
    HWND target = window.Handle();
    auto poster = [target](WPARAM who) {
        for (int i = 0; i < kPerThread; ++i)
            if (!PostMessageA(target, WM_A, who, i))
                return false;
        return true;
    };
    auto a = std::async(std::launch::async, poster, 0);
    auto b = std::async(std::launch::async, poster, 1);
    ASSERT_TRUE(a.get());
    ASSERT_TRUE(b.get());

    LPARAM next[2] = {0, 0};
    MSG msg;
    while (PeekMessageA(&msg, target, WM_A, WM_A, PM_REMOVE)) {
        ASSERT_LT(msg.wParam, 2u);
        ASSERT_EQ(msg.lParam, next[msg.wParam]) << "from thread " << msg.wParam;
        ++next[msg.wParam];
    }
    EXPECT_EQ(next[0], kPerThread);
    EXPECT_EQ(next[1], kPerThread);
}

// Each data block is allocated by its poster and must be freed exactly once
// by whoever takes its message; the layer hands every message out once.
TEST_F(Messages, EveryPostedBufferIsTakenExactlyOnce)
{
    constexpr int kBlocks = 5000;
    RecordingWindow window;
    HWND target = window.Handle();
    auto poster = [target](char tag) {
        for (int i = 0; i < kBlocks; ++i) {
            auto *block = static_cast<char *>(LocalAlloc(LMEM_ZEROINIT, 2));
            if (!block)
                return false;
            block[0] = tag;
            if (!PostMessageA(target, WM_A, 1, reinterpret_cast<LPARAM>(block))) {
                LocalFree(block);
                return false;
            }
        }
        return true;
    };
    auto a = std::async(std::launch::async, poster, 'a');
    auto b = std::async(std::launch::async, poster, 'b');
    int taken = 0;
    MSG msg;
    while (taken < 2 * kBlocks) {
        if (PeekMessageA(&msg, target, WM_A, WM_A, PM_REMOVE)) {
            auto *block = reinterpret_cast<char *>(msg.lParam);
            ASSERT_TRUE(block[0] == 'a' || block[0] == 'b');
            ASSERT_EQ(block[1], 0);
            EXPECT_EQ(LocalFree(block), nullptr);
            ++taken;
        } else if (a.wait_for(std::chrono::seconds(0)) == std::future_status::ready &&
                   b.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
            break; // both done and nothing left: some posts went missing
        } else {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
        }
    }
    EXPECT_TRUE(a.get());
    EXPECT_TRUE(b.get());
    EXPECT_EQ(taken, 2 * kBlocks);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) << "a message came out twice";
}

TEST_F(Messages, MessageWaitReportsOnlyInputPostedSinceTheQueueWasLastSeen)
{
    HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &never, FALSE, 0, QS_ALLINPUT), WAIT_TIMEOUT);
    ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_A, 0, 0));
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &never, FALSE, 0, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &never, FALSE, 0, QS_ALLINPUT), WAIT_OBJECT_0 + 1)
        << "waiting alone must not count as looking";
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &never, FALSE, 0, QS_ALLINPUT), WAIT_TIMEOUT)
        << "a message already seen woke the wait";
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &never, FALSE, 0, 0), WAIT_TIMEOUT);
    // A set object has the lower index and wins over input.
    ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_A, 0, 0));
    ASSERT_TRUE(SetEvent(never));
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &never, FALSE, 0, QS_ALLINPUT), WAIT_OBJECT_0);
    CloseHandle(never);
}

// The writer's idle loop: look at the queue, find it empty, sleep until
// a request or the stop event.  A request from another thread must wake it.
TEST_F(Messages, MessageWaitWakesOnPostFromAnotherThread)
{
    HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    struct Shared {
        HANDLE stop;
        std::atomic<WPARAM> got{0};
    } shared{stop};
    auto idleLoop = [](void *p) -> DWORD {
        auto *s = static_cast<Shared *>(p);
        MSG msg;
        while (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (MsgWaitForMultipleObjects(1, &s->stop, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0 + 1)
                return 1;
        }
        s->got = msg.wParam;
        return 0;
    };
    DWORD tid = 0;
    HANDLE thread = CreateThread(nullptr, 0, idleLoop, &shared, 0, &tid);
    ASSERT_NE(thread, nullptr);
    // Asleep in its wait once the stop event has a waiter.
    EXPECT_TRUE(dctest::WaitUntil([&] {
        std::lock_guard<std::mutex> lock(KernelLock());
        return !LookupHandleAs<EventObject>(stop)->WaitersLocked().Empty();
    }));
    ASSERT_TRUE(PostThreadMessageA(tid, WM_A, 77, 0));
    if (WaitForSingleObject(thread, kHangGuardMs) != WAIT_OBJECT_0) {
        SetEvent(stop);
        WaitForSingleObject(thread, kHangGuardMs);
        ADD_FAILURE() << "the post did not wake the message wait";
    }
    EXPECT_EQ(shared.got.load(), 77u);
    CloseHandle(thread);
    CloseHandle(stop);
}

} // namespace
