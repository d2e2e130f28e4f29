// Figures for the Win32 layer's hot paths:
//  - posts from one thread to a window of another, taken with PeekMessageA
//    and a message wait when the queue runs dry (the reader -> GUI path);
//  - an event ping-pong between two threads (a completion waking a waiter);
//  - CreateThread + wait for its end + CloseHandle (an open/close of a port).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "compat/win32/win32.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

void PostAndTake(int messages)
{
    HWND window = AllocateHWnd([](TMessage &) {});
    auto start = Clock::now();
    std::thread poster([&] {
        for (int i = 0; i < messages; ++i)
            PostMessageA(window, WM_USER + 1, 0, i);
    });
    int taken = 0;
    MSG msg;
    while (taken < messages) {
        if (PeekMessageA(&msg, window, 0, 0, PM_REMOVE))
            ++taken;
        else
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
    }
    poster.join();
    double s = Seconds(start);
    std::printf("post -> peek across threads: %d messages in %.3f s, %.2f M messages/s\n", messages, s,
                messages / s / 1e6);
    DeallocateHWnd(window);
}

void EventPingPong(int rounds)
{
    HANDLE ping = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE pong = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    auto start = Clock::now();
    std::thread partner([&] {
        for (int i = 0; i < rounds; ++i) {
            WaitForSingleObject(ping, INFINITE);
            SetEvent(pong);
        }
    });
    for (int i = 0; i < rounds; ++i) {
        SetEvent(ping);
        WaitForSingleObject(pong, INFINITE);
    }
    partner.join();
    double s = Seconds(start);
    std::printf("event ping-pong: %d round trips in %.3f s, %.1f us per round trip\n", rounds, s, s / rounds * 1e6);
    CloseHandle(ping);
    CloseHandle(pong);
}

void ThreadLifetimes(int threads)
{
    auto start = Clock::now();
    for (int i = 0; i < threads; ++i) {
        HANDLE t = CreateThread(
            nullptr, 0, [](void *) -> DWORD { return 0; }, nullptr, CREATE_SUSPENDED, nullptr);
        ResumeThread(t);
        WaitForSingleObject(t, INFINITE);
        CloseHandle(t);
    }
    double s = Seconds(start);
    std::printf("CreateThread + wait + close: %d threads in %.3f s, %.1f us each\n", threads, s, s / threads * 1e6);
}

} // namespace

int main()
{
    PostAndTake(1000000);
    EventPingPong(100000);
    ThreadLifetimes(2000);
    return 0;
}
