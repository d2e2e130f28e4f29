// AllocateHWnd and DeallocateHWnd: hidden windows whose messages go to a
// method, on the thread that made them.
#include <algorithm>
#include <memory>

#include "compat/win32/hidden_window.h"

HWND Win32Api::AllocateHWnd(TWndMethod method)
{
    auto window = std::make_shared<HiddenWindow>();
    window->method = std::make_shared<TWndMethod>(std::move(method));
    std::lock_guard<std::mutex> lock(KernelLock());
    std::shared_ptr<MessageQueue> queue = CurrentQueueLocked();
    window->queue = queue;
    HWND handle = RegisterWindowLocked(std::move(window));
    queue->WindowsLocked().push_back(handle);
    return handle;
}

// Messages still queued for the window are dropped unseen: an owner that must
// free what they carry takes them first with PeekMessageA(window, ..., PM_REMOVE).
void Win32Api::DeallocateHWnd(HWND handle)
{
    std::shared_ptr<HiddenWindow> window; // its method is released after the lock
    std::lock_guard<std::mutex> lock(KernelLock());
    window = UnregisterWindowLocked(handle);
    if (!window)
        return;
    if (auto queue = window->queue.lock()) {
        auto &owned = queue->WindowsLocked();
        owned.erase(std::remove(owned.begin(), owned.end(), handle), owned.end());
        queue->DropWindowMessagesLocked(handle);
    }
}
