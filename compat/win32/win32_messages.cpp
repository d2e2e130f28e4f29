// PostMessageA, PostThreadMessageA, CloseThreadMessages, PeekMessageA, TranslateMessage,
// DispatchMessageA, DefWindowProcA.
#include <chrono>
#include <memory>

#include "compat/win32/hidden_window.h"
#include "compat/win32/thread_identity.h"

namespace {

MSG MakeMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    using namespace std::chrono;
    MSG msg{};
    msg.hwnd = window;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    return msg;
}

// Queues msg; the wake descriptor is signalled after the lock is released.
bool Post(const std::shared_ptr<MessageQueue> &queue, const MSG &msg)
{
    bool signalWakeFd = false;
    {
        std::lock_guard<std::mutex> lock(KernelLock());
        if (!queue->PostLocked(msg, &signalWakeFd))
            return false;
    }
    if (signalWakeFd)
        queue->SignalWakeFd();
    return true;
}

} // namespace

BOOL Win32Api::PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (window == nullptr) // as in Win32: a thread message to the calling thread
        return PostThreadMessageA(CurrentThreadId(), message, wParam, lParam);
    std::shared_ptr<MessageQueue> queue;
    {
        std::lock_guard<std::mutex> lock(KernelLock());
        if (auto target = FindWindowLocked(window))
            queue = target->queue.lock();
    }
    if (!queue || !Post(queue, MakeMessage(window, message, wParam, lParam))) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL Win32Api::PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam)
{
    std::shared_ptr<MessageQueue> queue;
    {
        std::lock_guard<std::mutex> lock(KernelLock());
        queue = FindQueueLocked(threadId);
    }
    if (!queue || !Post(queue, MakeMessage(nullptr, message, wParam, lParam))) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    return TRUE;
}

void Win32Api::CloseThreadMessages()
{
    std::lock_guard<std::mutex> lock(KernelLock());
    CurrentQueueLocked()->CloseThreadMessagesLocked();
}

// Looks at the calling thread's queue (making it on the first call).  window
// null: any message of the thread; a window: only its messages; (HWND)-1:
// thread messages only.  filterMin and filterMax both 0: every number.
BOOL Win32Api::PeekMessageA(MSG *msg, HWND window, UINT filterMin, UINT filterMax, UINT removeMsg)
{
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(KernelLock());
    std::shared_ptr<MessageQueue> queue = CurrentQueueLocked();
    queue->MarkSeenLocked();
    return queue->TakeLocked(msg, window, filterMin, filterMax, (removeMsg & PM_REMOVE) != 0) ? TRUE : FALSE;
}

// No keyboard input exists here, so there is nothing to translate.
BOOL Win32Api::TranslateMessage(const MSG *) { return FALSE; }

LRESULT Win32Api::DispatchMessageA(const MSG *msg)
{
    if (!msg || !msg->hwnd)
        return 0;
    std::shared_ptr<TWndMethod> method;
    {
        std::lock_guard<std::mutex> lock(KernelLock());
        if (auto window = FindWindowLocked(msg->hwnd))
            method = window->method;
    }
    if (!method || !*method)
        return 0;
    TMessage message{msg->message, msg->wParam, msg->lParam, 0};
    (*method)(message); // exceptions pass on to the caller's message loop
    return message.Result;
}

LRESULT Win32Api::DefWindowProcA(HWND, UINT, WPARAM, LPARAM) { return 0; }
