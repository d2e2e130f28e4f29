// The Win32 calls that the serial port component is written against, with
// their names, types and constants, implemented on Linux (POSIX threads,
// eventfd, poll, termios).  Qt-free.
//
// Every call goes through one seam, Win32Api: the default instance is the real
// Linux implementation; a test installs a subclass that fails chosen calls with
// chosen error codes (SetWin32Api).  The free functions below forward to the
// installed instance, so serial code reads as plain Win32.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

using BOOL = int;
using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = unsigned int;
using LONG = int32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using LPCSTR = const char *;
using HANDLE = void *;
using HLOCAL = void *;
struct HWND__;
using HWND = HWND__ *;

constexpr BOOL FALSE = 0;
constexpr BOOL TRUE = 1;

inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));

// ---- Error codes (GetLastError) ----
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_BAD_COMMAND = 22;
constexpr DWORD ERROR_GEN_FAILURE = 31;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_OPERATION_ABORTED = 995;
constexpr DWORD ERROR_IO_INCOMPLETE = 996;
constexpr DWORD ERROR_IO_PENDING = 997;
constexpr DWORD ERROR_DEVICE_NOT_CONNECTED = 1167;
constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr DWORD ERROR_INVALID_THREAD_ID = 1444;
constexpr DWORD ERROR_NOT_ENOUGH_QUOTA = 1816;

// ---- Files ----
constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000;
constexpr DWORD FILE_TYPE_UNKNOWN = 0;
constexpr DWORD FILE_TYPE_DISK = 1;
constexpr DWORD FILE_TYPE_CHAR = 2;
constexpr DWORD FILE_TYPE_PIPE = 3;

struct OVERLAPPED {
    uintptr_t Internal;     // status of the operation while it runs
    uintptr_t InternalHigh; // bytes transferred once it has completed
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent; // reset when an operation starts, set when it completes
};

// ---- Serial driver ----
constexpr DWORD PURGE_TXABORT = 0x0001;
constexpr DWORD PURGE_RXABORT = 0x0002;
constexpr DWORD PURGE_TXCLEAR = 0x0004;
constexpr DWORD PURGE_RXCLEAR = 0x0008;

constexpr DWORD EV_RXCHAR = 0x0001;
constexpr DWORD EV_RXFLAG = 0x0002;
constexpr DWORD EV_TXEMPTY = 0x0004;
constexpr DWORD EV_CTS = 0x0008;
constexpr DWORD EV_DSR = 0x0010;
constexpr DWORD EV_RLSD = 0x0020;
constexpr DWORD EV_BREAK = 0x0040;
constexpr DWORD EV_ERR = 0x0080;
constexpr DWORD EV_RING = 0x0100;

// GetCommModemStatus: the input lines that are on.
constexpr DWORD MS_CTS_ON = 0x0010;
constexpr DWORD MS_DSR_ON = 0x0020;
constexpr DWORD MS_RING_ON = 0x0040;
constexpr DWORD MS_RLSD_ON = 0x0080;

constexpr DWORD CE_RXOVER = 0x0001;
constexpr DWORD CE_OVERRUN = 0x0002;
constexpr DWORD CE_RXPARITY = 0x0004;
constexpr DWORD CE_FRAME = 0x0008;
constexpr DWORD CE_BREAK = 0x0010;

// The DCB flags word, bit by bit.
constexpr DWORD DCB_fBinary = 0x0001;
constexpr DWORD DCB_fParity = 0x0002;
constexpr DWORD DCB_fOutxCtsFlow = 0x0004;
constexpr DWORD DCB_fOutxDsrFlow = 0x0008;
constexpr DWORD DCB_fDtrControlMask = 0x0030;
constexpr DWORD DCB_fDsrSensitivity = 0x0040;
constexpr DWORD DCB_fTXContinueOnXoff = 0x0080;
constexpr DWORD DCB_fOutX = 0x0100;
constexpr DWORD DCB_fInX = 0x0200;
constexpr DWORD DCB_fErrorChar = 0x0400;
constexpr DWORD DCB_fNull = 0x0800;
constexpr DWORD DCB_fRtsControlMask = 0x3000;
constexpr DWORD DCB_fAbortOnError = 0x4000;

constexpr DWORD DTR_CONTROL_DISABLE = 0x0000;
constexpr DWORD DTR_CONTROL_ENABLE = 0x0010;
constexpr DWORD DTR_CONTROL_HANDSHAKE = 0x0020;
constexpr DWORD RTS_CONTROL_DISABLE = 0x0000;
constexpr DWORD RTS_CONTROL_ENABLE = 0x1000;
constexpr DWORD RTS_CONTROL_HANDSHAKE = 0x2000;
constexpr DWORD RTS_CONTROL_TOGGLE = 0x3000;

constexpr BYTE NOPARITY = 0;
constexpr BYTE ODDPARITY = 1;
constexpr BYTE EVENPARITY = 2;
constexpr BYTE MARKPARITY = 3;
constexpr BYTE SPACEPARITY = 4;
constexpr BYTE ONESTOPBIT = 0;
constexpr BYTE ONE5STOPBITS = 1;
constexpr BYTE TWOSTOPBITS = 2;

// The device control block.  The one-bit fields of the Win32 structure are
// held as the whole 32-bit word Flags (see the DCB_* constants above).
struct DCB {
    DWORD DCBlength;
    DWORD BaudRate;
    DWORD Flags;
    WORD wReserved;
    WORD XonLim;
    WORD XoffLim;
    BYTE ByteSize;
    BYTE Parity;
    BYTE StopBits;
    char XonChar;
    char XoffChar;
    char ErrorChar;
    char EofChar;
    char EvtChar;
    WORD wReserved1;
};

struct COMMTIMEOUTS {
    DWORD ReadIntervalTimeout;
    DWORD ReadTotalTimeoutMultiplier;
    DWORD ReadTotalTimeoutConstant;
    DWORD WriteTotalTimeoutMultiplier;
    DWORD WriteTotalTimeoutConstant;
};

struct COMSTAT {
    DWORD Flags;
    DWORD cbInQue;
    DWORD cbOutQue;
};

// ---- Events, waits, threads ----
constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
constexpr DWORD WAIT_ABANDONED = 0x00000080;
constexpr DWORD WAIT_TIMEOUT = 0x00000102;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
constexpr DWORD QS_ALLINPUT = 0x00FF; // without the raw-input bit, as the writer asks for it

constexpr int THREAD_PRIORITY_IDLE = -15;
constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;

using LPTHREAD_START_ROUTINE = DWORD (*)(void *parameter);
constexpr DWORD CREATE_SUSPENDED = 0x00000004;

// ---- Messages and windows ----
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_USER = 0x0400;
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

struct POINT {
    LONG x;
    LONG y;
};

struct MSG {
    HWND hwnd; // null for a thread message
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

// The message record a window method receives.
struct TMessage {
    UINT Msg;
    WPARAM WParam;
    LPARAM LParam;
    LRESULT Result;
};
using TWndMethod = std::function<void(TMessage &)>;

// ---- Memory ----
constexpr UINT LMEM_FIXED = 0x0000;
constexpr UINT LMEM_ZEROINIT = 0x0040;

// Beyond Win32: the system's own account of the thread's last failure.  The
// Win32 code folds several causes into one (ERROR_ACCESS_DENIED stands both
// for a permission refused and for a port another program holds); this keeps
// them apart for the messages the operator reads.
struct SystemErrorInfo {
    int code = 0;           // errno; 0 when the failure had no system call behind it
    std::string path;       // the file or device the failing call worked on
    long holderPid = 0;     // a device held by another process: its id, 0 when unknown
    std::string holderName; // and its command name
};

// The text of a Win32 error code, as FormatMessage gives it ("Access is denied.").
std::string Win32ErrorText(DWORD error);

// The seam.  Each method does what the Win32 call of the same name does; the
// Linux implementation documents where it differs.
class Win32Api {
public:
    virtual ~Win32Api() = default;

    // Files and the serial driver.
    virtual HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD shareMode, void *security, DWORD disposition,
                               DWORD flags, HANDLE templateFile);
    virtual DWORD GetFileType(HANDLE file);
    virtual BOOL SetupComm(HANDLE file, DWORD inQueue, DWORD outQueue);
    virtual BOOL PurgeComm(HANDLE file, DWORD flags);
    virtual BOOL GetCommState(HANDLE file, DCB *dcb);
    virtual BOOL SetCommState(HANDLE file, DCB *dcb);
    virtual BOOL GetCommTimeouts(HANDLE file, COMMTIMEOUTS *timeouts);
    virtual BOOL SetCommTimeouts(HANDLE file, COMMTIMEOUTS *timeouts);
    virtual BOOL SetCommMask(HANDLE file, DWORD mask);
    virtual BOOL WaitCommEvent(HANDLE file, DWORD *mask, OVERLAPPED *overlapped);
    virtual BOOL ClearCommError(HANDLE file, DWORD *errors, COMSTAT *stat);
    // Fails for a device without modem lines (a pseudo-terminal).
    virtual BOOL GetCommModemStatus(HANDLE file, DWORD *status);
    virtual BOOL ReadFile(HANDLE file, void *buffer, DWORD count, DWORD *read, OVERLAPPED *overlapped);
    virtual BOOL WriteFile(HANDLE file, const void *buffer, DWORD count, DWORD *written, OVERLAPPED *overlapped);
    virtual BOOL GetOverlappedResult(HANDLE file, OVERLAPPED *overlapped, DWORD *transferred, BOOL wait);
    virtual BOOL CancelIo(HANDLE file); // the calling thread's outstanding operations on file

    // Kernel objects.
    virtual HANDLE CreateEventA(void *security, BOOL manualReset, BOOL initialState, LPCSTR name);
    virtual BOOL SetEvent(HANDLE event);
    virtual BOOL ResetEvent(HANDLE event);
    virtual BOOL CloseHandle(HANDLE object);
    virtual DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);
    virtual DWORD WaitForMultipleObjects(DWORD count, const HANDLE *objects, BOOL waitAll, DWORD milliseconds);
    virtual DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE *objects, BOOL waitAll, DWORD milliseconds,
                                            DWORD wakeMask);

    // Threads.  A thread made here has its message queue from the start.
    virtual HANDLE CreateThread(void *security, size_t stackSize, LPTHREAD_START_ROUTINE start, void *parameter,
                                DWORD creationFlags, DWORD *threadId);
    virtual DWORD ResumeThread(HANDLE thread);
    virtual BOOL SetThreadPriority(HANDLE thread, int priority);
    virtual DWORD GetCurrentThreadId();

    // Messages and windows.
    virtual BOOL PeekMessageA(MSG *msg, HWND window, UINT filterMin, UINT filterMax, UINT removeMsg);
    virtual BOOL TranslateMessage(const MSG *msg);
    virtual LRESULT DispatchMessageA(const MSG *msg);
    virtual BOOL PostMessageA(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
    virtual BOOL PostThreadMessageA(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam);
    virtual LRESULT DefWindowProcA(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
    // A hidden window whose messages go to method, owned by the calling thread.
    virtual HWND AllocateHWnd(TWndMethod method);
    virtual void DeallocateHWnd(HWND window);

    // Memory and the thread's error code.
    virtual HLOCAL LocalAlloc(UINT flags, size_t bytes);
    virtual HLOCAL LocalFree(HLOCAL memory);
    virtual DWORD GetLastError();
    // SetLastError also forgets the system's account of the previous failure.
    virtual void SetLastError(DWORD error);
    // The system's account of the failure GetLastError reports; code 0 when the
    // failing call did not give one (today: CreateFileA does).
    virtual SystemErrorInfo GetLastSystemError();
};

// The installed implementation (the real one unless a test installed another).
Win32Api &Win32();
// Installs api (nullptr: the real one again) and returns the one it replaces.
Win32Api *SetWin32Api(Win32Api *api);

// ---- The calls, as serial code writes them ----
inline HANDLE CreateFileA(LPCSTR n, DWORD a, DWORD s, void *sa, DWORD d, DWORD f, HANDLE t)
{
    return Win32().CreateFileA(n, a, s, sa, d, f, t);
}
inline DWORD GetFileType(HANDLE h) { return Win32().GetFileType(h); }
inline BOOL SetupComm(HANDLE h, DWORD i, DWORD o) { return Win32().SetupComm(h, i, o); }
inline BOOL PurgeComm(HANDLE h, DWORD f) { return Win32().PurgeComm(h, f); }
inline BOOL GetCommState(HANDLE h, DCB *d) { return Win32().GetCommState(h, d); }
inline BOOL SetCommState(HANDLE h, DCB *d) { return Win32().SetCommState(h, d); }
inline BOOL GetCommTimeouts(HANDLE h, COMMTIMEOUTS *t) { return Win32().GetCommTimeouts(h, t); }
inline BOOL SetCommTimeouts(HANDLE h, COMMTIMEOUTS *t) { return Win32().SetCommTimeouts(h, t); }
inline BOOL SetCommMask(HANDLE h, DWORD m) { return Win32().SetCommMask(h, m); }
inline BOOL WaitCommEvent(HANDLE h, DWORD *m, OVERLAPPED *o) { return Win32().WaitCommEvent(h, m, o); }
inline BOOL ClearCommError(HANDLE h, DWORD *e, COMSTAT *s) { return Win32().ClearCommError(h, e, s); }
inline BOOL GetCommModemStatus(HANDLE h, DWORD *s) { return Win32().GetCommModemStatus(h, s); }
inline BOOL ReadFile(HANDLE h, void *b, DWORD c, DWORD *r, OVERLAPPED *o) { return Win32().ReadFile(h, b, c, r, o); }
inline BOOL WriteFile(HANDLE h, const void *b, DWORD c, DWORD *w, OVERLAPPED *o)
{
    return Win32().WriteFile(h, b, c, w, o);
}
inline BOOL GetOverlappedResult(HANDLE h, OVERLAPPED *o, DWORD *n, BOOL w)
{
    return Win32().GetOverlappedResult(h, o, n, w);
}
inline BOOL CancelIo(HANDLE h) { return Win32().CancelIo(h); }
inline HANDLE CreateEventA(void *sa, BOOL m, BOOL i, LPCSTR n) { return Win32().CreateEventA(sa, m, i, n); }
inline BOOL SetEvent(HANDLE h) { return Win32().SetEvent(h); }
inline BOOL ResetEvent(HANDLE h) { return Win32().ResetEvent(h); }
inline BOOL CloseHandle(HANDLE h) { return Win32().CloseHandle(h); }
inline DWORD WaitForSingleObject(HANDLE h, DWORD ms) { return Win32().WaitForSingleObject(h, ms); }
inline DWORD WaitForMultipleObjects(DWORD n, const HANDLE *h, BOOL a, DWORD ms)
{
    return Win32().WaitForMultipleObjects(n, h, a, ms);
}
inline DWORD MsgWaitForMultipleObjects(DWORD n, const HANDLE *h, BOOL a, DWORD ms, DWORD w)
{
    return Win32().MsgWaitForMultipleObjects(n, h, a, ms, w);
}
inline HANDLE CreateThread(void *sa, size_t ss, LPTHREAD_START_ROUTINE f, void *p, DWORD c, DWORD *id)
{
    return Win32().CreateThread(sa, ss, f, p, c, id);
}
inline DWORD ResumeThread(HANDLE h) { return Win32().ResumeThread(h); }
inline BOOL SetThreadPriority(HANDLE h, int p) { return Win32().SetThreadPriority(h, p); }
inline DWORD GetCurrentThreadId() { return Win32().GetCurrentThreadId(); }
inline BOOL PeekMessageA(MSG *m, HWND w, UINT lo, UINT hi, UINT r) { return Win32().PeekMessageA(m, w, lo, hi, r); }
inline BOOL TranslateMessage(const MSG *m) { return Win32().TranslateMessage(m); }
inline LRESULT DispatchMessageA(const MSG *m) { return Win32().DispatchMessageA(m); }
inline BOOL PostMessageA(HWND w, UINT m, WPARAM wp, LPARAM lp) { return Win32().PostMessageA(w, m, wp, lp); }
inline BOOL PostThreadMessageA(DWORD t, UINT m, WPARAM wp, LPARAM lp)
{
    return Win32().PostThreadMessageA(t, m, wp, lp);
}
inline LRESULT DefWindowProcA(HWND w, UINT m, WPARAM wp, LPARAM lp) { return Win32().DefWindowProcA(w, m, wp, lp); }
inline HWND AllocateHWnd(TWndMethod m) { return Win32().AllocateHWnd(std::move(m)); }
inline void DeallocateHWnd(HWND w) { Win32().DeallocateHWnd(w); }
inline HLOCAL LocalAlloc(UINT f, size_t n) { return Win32().LocalAlloc(f, n); }
inline HLOCAL LocalFree(HLOCAL m) { return Win32().LocalFree(m); }
inline DWORD GetLastError() { return Win32().GetLastError(); }
inline void SetLastError(DWORD e) { Win32().SetLastError(e); }
inline SystemErrorInfo GetLastSystemError() { return Win32().GetLastSystemError(); }
