// The messages between TComm and its reader and writer threads, and the data
// buffer that travels with WM_PORT_DATA and WM_PORT_WRITE.
//
// The threads post the five notifications to the component's hidden window
// (NotifyWindow), whose NotifyWndProc turns each into an event on the main
// thread; SendData posts WM_PORT_WRITE into the writer's own thread queue.
#pragma once

#include <cstddef>

#include "compat/win32/win32.h"

// To NotifyWindow.
constexpr UINT WM_PORT_DATA = WM_USER + 1;     // wParam count (1..1024), lParam data buffer
constexpr UINT WM_PORT_ERROR = WM_USER + 2;    // lParam the error flags from ClearCommError
constexpr UINT WM_PORT_HANGUP = WM_USER + 3;   // a thread stopped on an error; wParam the failed call's
                                               // Win32 code (ERROR_SUCCESS: no port call failed)
constexpr UINT WM_PORT_MODEM = WM_USER + 4;    // lParam the modem bits below
constexpr UINT WM_PORT_SENDIDLE = WM_USER + 5; // the writer found its queue empty; wParam the
                                               // requests it has written since the port opened
// To the writer's thread queue; shares its number with WM_PORT_DATA, which
// only ever goes to the window.
constexpr UINT WM_PORT_WRITE = WM_USER + 1; // wParam count (1..65535), lParam data buffer

// Modem bits of WM_PORT_MODEM: the event happened; not the state of the line.
constexpr DWORD MODEM_RLSD = 8; // for EV_RLSD
constexpr DWORD MODEM_RING = 4; // for EV_RING
constexpr DWORD MODEM_DSR = 2;  // for EV_DSR
constexpr DWORD MODEM_CTS = 1;  // for EV_CTS

// A data buffer: count + 1 bytes from LocalAlloc(LMEM_ZEROINIT), the count
// bytes followed by a zero byte that the count does not include.  The poster
// owns it until its post succeeds, then the receiver frees it with LocalFree.
// Null when the allocation fails.  Past the zero byte, where no reader of the
// count bytes looks, the buffer carries when its bytes were taken from the
// device (the reader's arrivals; none for a write).
HLOCAL NewPortBuffer(const void *bytes, size_t count, const ReadArrival *arrivals = nullptr, DWORD arrivalCount = 0);
// The arrivals a buffer of count bytes carries, and how many.
const ReadArrival *PortBufferArrivals(const void *buffer, size_t count, DWORD *arrivalCount);
