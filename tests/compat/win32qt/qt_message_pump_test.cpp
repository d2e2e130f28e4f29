// The GUI thread's Win32 queue served from the Qt event loop.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "compat/win32/qt_message_pump.h"
#include "compat/win32/win32.h"
#include "tests/support/qt_wait_until.h"

namespace {

constexpr UINT WM_DATA = WM_USER + 1;
constexpr UINT WM_THROW = WM_USER + 2;
constexpr UINT WM_NESTED = WM_USER + 3;
constexpr UINT WM_INNER = WM_USER + 4;
constexpr UINT WM_EARLY = WM_USER + 5;
constexpr UINT WM_SLOW = WM_USER + 6;

int handlerExceptions = 0;
bool earlyArrived = false;

// A hidden window on the GUI thread; what its method does is up to the test.
class Window {
public:
    explicit Window(TWndMethod method) : handle_(AllocateHWnd(std::move(method))) {}
    ~Window() { DeallocateHWnd(handle_); }
    HWND Handle() const { return handle_; }

private:
    HWND handle_;
};

TEST(QtMessagePump, MessagesPostedBeforeInstallationArrive)
{
    EXPECT_TRUE(dctest::ProcessEventsUntil([] { return earlyArrived; }));
}

TEST(QtMessagePump, PostsFromWorkerThreadsArriveOnTheGuiThreadInOrder)
{
    constexpr int kPerThread = 3000;
    const DWORD gui = GetCurrentThreadId();
    std::vector<LPARAM> next(2, 0);
    int received = 0;
    bool wrongThread = false, outOfOrder = false;
    Window window([&](TMessage &m) {
        if (m.Msg != WM_DATA)
            return;
        wrongThread |= GetCurrentThreadId() != gui;
        outOfOrder |= m.LParam != next[m.WParam];
        ++next[m.WParam];
        ++received;
    });
    HWND target = window.Handle();
    std::atomic<int> failedPosts{0};
    auto poster = [&](WPARAM who) {
        for (int i = 0; i < kPerThread; ++i)
            if (!PostMessageA(target, WM_DATA, who, i))
                ++failedPosts;
    };
    std::thread a(poster, 0), b(poster, 1);
    a.join();
    b.join();
    EXPECT_TRUE(dctest::ProcessEventsUntil([&] { return received == 2 * kPerThread; })) << received;
    EXPECT_EQ(failedPosts.load(), 0);
    EXPECT_FALSE(wrongThread);
    EXPECT_FALSE(outOfOrder);
}

TEST(QtMessagePump, ThrowingWindowMethodIsReportedAndDispatchGoesOn)
{
    std::vector<WPARAM> seen;
    Window window([&](TMessage &m) {
        seen.push_back(m.WParam);
        if (m.Msg == WM_THROW)
            throw std::runtime_error("handler failed");
    });
    const int before = handlerExceptions;
    ASSERT_TRUE(PostMessageA(window.Handle(), WM_THROW, 1, 0));
    ASSERT_TRUE(PostMessageA(window.Handle(), WM_DATA, 2, 0));
    EXPECT_TRUE(dctest::ProcessEventsUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(handlerExceptions, before + 1);
    EXPECT_EQ(seen, (std::vector<WPARAM>{1, 2}));
}

// A window method that opens a modal loop (as a message box does) keeps
// receiving messages inside it.
TEST(QtMessagePump, MessagesAreDispatchedInsideANestedEventLoop)
{
    bool innerSeen = false, nestedTimedOut = false;
    QEventLoop *modal = nullptr;
    Window window([&](TMessage &m) {
        if (m.Msg == WM_NESTED) {
            QEventLoop loop;
            modal = &loop;
            QTimer::singleShot(20000, &loop, [&] {
                nestedTimedOut = true;
                loop.quit();
            });
            loop.exec();
            modal = nullptr;
        } else if (m.Msg == WM_INNER) {
            innerSeen = true;
            if (modal)
                modal->quit();
        }
    });
    ASSERT_TRUE(PostMessageA(window.Handle(), WM_NESTED, 0, 0));
    ASSERT_TRUE(PostMessageA(window.Handle(), WM_INNER, 0, 0));
    EXPECT_TRUE(dctest::ProcessEventsUntil([&] { return innerSeen && !modal; }));
    EXPECT_FALSE(nestedTimedOut);
}

// A flood must not keep the event loop from its other work: a timer started
// by the first message runs before the last one is dispatched.
TEST(QtMessagePump, AFloodOfMessagesLetsTheEventLoopRun)
{
    constexpr int kMessages = 100;
    int dispatched = 0;
    int dispatchedWhenTimerRan = -1;
    Window window([&](TMessage &m) {
        if (m.Msg != WM_SLOW)
            return;
        // Queued while the flood is being served, so it runs behind it.
        if (++dispatched == 1)
            QTimer::singleShot(0, [&] { dispatchedWhenTimerRan = dispatched; });
        // Work enough per message that the flood outlasts one turn of the loop.
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
        while (std::chrono::steady_clock::now() < until) {
        }
    });
    for (int i = 0; i < kMessages; ++i)
        ASSERT_TRUE(PostMessageA(window.Handle(), WM_SLOW, 0, i));
    EXPECT_TRUE(dctest::ProcessEventsUntil([&] { return dispatched == kMessages && dispatchedWhenTimerRan >= 0; }));
    EXPECT_LT(dispatchedWhenTimerRan, kMessages) << "the flood held the event loop to the end";
}

// While a flood waits, a turn of the loop dispatches one stretch of it, not
// one for its continuation and another for the wake that a post gave: two
// stretches in a row hold timers and painting twice as long.
TEST(QtMessagePump, ATurnOfTheLoopDispatchesOneStretchOfAFlood)
{
    constexpr LPARAM kMessages = 20;
    int dispatched = 0;
    HWND self = nullptr;
    Window window([&](TMessage &m) {
        if (m.Msg != WM_SLOW)
            return;
        ++dispatched;
        // Each message posts the next one, so a wake is pending at every turn.
        if (m.LParam + 1 < kMessages)
            PostMessageA(self, WM_SLOW, 0, m.LParam + 1);
        // Work longer than a stretch may last, so a stretch is one message.
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(10);
        while (std::chrono::steady_clock::now() < until) {
        }
    });
    self = window.Handle();

    std::vector<int> perTurn; // messages dispatched since the previous turn
    int atLastTurn = 0;
    QTimer turns;
    turns.setInterval(0);
    QObject::connect(&turns, &QTimer::timeout, [&] {
        perTurn.push_back(dispatched - atLastTurn);
        atLastTurn = dispatched;
    });
    turns.start();
    ASSERT_TRUE(PostMessageA(self, WM_SLOW, 0, 0));
    EXPECT_TRUE(dctest::ProcessEventsUntil([&] { return dispatched == kMessages; }));
    turns.stop();
    ASSERT_FALSE(perTurn.empty());
    EXPECT_EQ(*std::max_element(perTurn.begin(), perTurn.end()), 1);
}

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    // A message that waits in the queue before the pump exists.
    HWND early = AllocateHWnd([](TMessage &m) {
        if (m.Msg == WM_EARLY)
            earlyArrived = true;
    });
    PostMessageA(early, WM_EARLY, 0, 0);
    InstallQtMessagePump([] { ++handlerExceptions; });
    int result = RUN_ALL_TESTS();
    DeallocateHWnd(early);
    return result;
}
