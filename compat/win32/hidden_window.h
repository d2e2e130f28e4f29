// The table of hidden windows made by AllocateHWnd.  A window is owned by the
// thread that made it: its posted messages go into that thread's queue.
// Window handles are never null, never (HWND)-1 and never handed out twice.
// Everything here is called with the kernel lock held.
#pragma once

#include <memory>

#include "compat/win32/message_queue.h"

struct HiddenWindow {
    std::weak_ptr<MessageQueue> queue;  // the owner thread's queue
    std::shared_ptr<TWndMethod> method; // shared so a dispatch in progress keeps it
};

HWND RegisterWindowLocked(std::shared_ptr<HiddenWindow> window);
std::shared_ptr<HiddenWindow> FindWindowLocked(HWND handle);
std::shared_ptr<HiddenWindow> UnregisterWindowLocked(HWND handle);
