// What the reader and the writer of an open port share: the handles the
// component gives them before they start, and the hang-up request.
#pragma once

#include "compat/comm/comm_notify.h"
#include "compat/win32/tthread.h"
#include "compat/win32/win32.h"

class TPortThread : public TThread {
public:
    explicit TPortThread(bool createSuspended) : TThread(createSuspended) {}

    // Written by the component before the thread is resumed, only read here.
    HANDLE ComHandle = nullptr;
    HANDLE CloseEvent = nullptr;
    HWND NotifyWindow = nullptr;

protected:
    // Asks the component to hang up, telling the Win32 code of the port call
    // whose failure stopped the thread (ERROR_DEVICE_NOT_CONNECTED: the device
    // went away).  If even this post fails there is nobody left to tell, so
    // its result is ignored.
    void PostHangup(DWORD error = ERROR_SUCCESS) { PostMessageA(NotifyWindow, WM_PORT_HANGUP, error, 0); }
};
