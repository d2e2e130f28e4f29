// What the reader and writer thread tests share: a pseudo-terminal opened as
// an overlapped port, the far end of it, a hidden window on the test thread
// that records the notices posted to it, and bounded waits.
//
// The harness makes its own waits, peeks and dispatches through the real
// implementation (not through an installed fake), so that they neither count
// as calls of the code under test nor meet the faults armed for it.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "compat/comm/comm_notify.h"
#include "compat/win32/tthread.h"
#include "compat/win32/win32.h"
#include "tests/compat/comm/pty_pair.h"
#include "tests/support/wait_until.h"

namespace port_thread_harness {

// A notice as NotifyWindow received it.
struct Notice {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;    // not kept for WM_PORT_DATA, whose buffer is freed on receipt
    std::string data; // WM_PORT_DATA: the wParam bytes of the buffer
    bool zeroEnded;   // WM_PORT_DATA: the byte after them was 0
};

// A hidden window owned by the test thread, standing in for the component's
// NotifyWindow.  It frees every data buffer it receives, as the component does.
class NoticeWindow {
public:
    explicit NoticeWindow(Win32Api &real) : real_(real)
    {
        window_ = real_.AllocateHWnd([this](TMessage &m) { Receive(m); });
    }
    ~NoticeWindow()
    {
        PumpPending();
        real_.DeallocateHWnd(window_);
    }
    NoticeWindow(const NoticeWindow &) = delete;
    NoticeWindow &operator=(const NoticeWindow &) = delete;

    HWND Handle() const { return window_; }
    const std::vector<Notice> &Notices() const { return notices_; }
    std::vector<UINT> Messages() const
    {
        std::vector<UINT> numbers;
        for (const Notice &n : notices_)
            numbers.push_back(n.message);
        return numbers;
    }
    size_t Count(UINT message) const
    {
        return std::count_if(notices_.begin(), notices_.end(), [&](const Notice &n) { return n.message == message; });
    }

    // Dispatches what is queued now.
    void PumpPending()
    {
        MSG msg{};
        while (real_.PeekMessageA(&msg, window_, 0, 0, PM_REMOVE))
            real_.DispatchMessageA(&msg);
    }

    // Dispatches notices until done() holds or ms milliseconds have passed;
    // tells whether done() held.
    bool PumpUntil(const std::function<bool()> &done, unsigned ms = dctest::kWaitTimeout.count())
    {
        const auto pumped = [&] {
            PumpPending();
            return done();
        };
        // Wakes on the next post; the cap only re-checks done() now and then.
        return dctest::WaitUntil(pumped, std::chrono::milliseconds(ms),
                                 [&] { real_.MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT); });
    }
    bool PumpUntilCount(size_t notices, unsigned ms = dctest::kWaitTimeout.count())
    {
        return PumpUntil([&] { return notices_.size() >= notices; }, ms);
    }

private:
    void Receive(TMessage &m)
    {
        Notice notice{m.Msg, m.WParam, m.LParam, {}, false};
        if (m.Msg == WM_PORT_DATA) {
            auto *bytes = reinterpret_cast<const char *>(m.LParam);
            notice.data.assign(bytes, m.WParam);
            notice.zeroEnded = bytes[m.WParam] == 0;
            notice.lParam = 0;
            LocalFree(reinterpret_cast<HLOCAL>(m.LParam)); // through the seam: counted
        }
        notices_.push_back(std::move(notice));
    }

    Win32Api &real_;
    HWND window_;
    std::vector<Notice> notices_;
};

// A raw pseudo-terminal pair whose terminal end is opened as an overlapped
// port, as the component opens one; FarEnd() plays the equipment at the far
// end of the cable.
class PtyPort {
public:
    explicit PtyPort(DWORD readInterval = 10)
    {
        handle_ = CreateFileA(pty_.slavePath().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle_ == INVALID_HANDLE_VALUE) {
            std::fprintf(stderr, "CreateFileA(%s) failed: %u\n", pty_.slavePath().c_str(), GetLastError());
            std::abort();
        }
        SetupComm(handle_, 2048, 1024);
        COMMTIMEOUTS timeouts{readInterval, 0, 0, 0, 0};
        SetCommTimeouts(handle_, &timeouts);
    }
    ~PtyPort() { CloseHandle(handle_); }
    PtyPort(const PtyPort &) = delete;
    PtyPort &operator=(const PtyPort &) = delete;

    HANDLE Handle() const { return handle_; }
    PtyPair &FarEnd() { return pty_; }

private:
    PtyPair pty_;
    HANDLE handle_ = nullptr;
};

// Waits (bounded) for a started thread to end.
inline bool Ended(Win32Api &real, TThread *thread, DWORD ms = 10000)
{
    return real.WaitForSingleObject(thread->Handle(), ms) == WAIT_OBJECT_0;
}

// Sets the stop event and releases the thread.  A thread that does not end
// would make the release wait forever: the test run is aborted instead.
template <typename Thread>
void StopAndFree(Win32Api &real, Thread *&thread, HANDLE closeEvent)
{
    if (!thread)
        return;
    real.SetEvent(closeEvent);
    if (thread->Started() && !Ended(real, thread)) {
        std::fprintf(stderr, "the thread did not end within 10 s of its stop event\n");
        std::abort();
    }
    TThread::Free(thread);
    thread = nullptr;
}

// count bytes of every value, zeros included, in random order.
inline std::string RandomBytes(size_t count, unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> value(0, 255);
    std::string bytes(count, '\0');
    for (char &byte : bytes)
        byte = static_cast<char>(value(generator));
    return bytes;
}

} // namespace port_thread_harness
