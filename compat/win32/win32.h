// The Win32 calls that the serial port component is written against, with
// their names, types and constants, implemented on Linux (POSIX threads,
// eventfd, poll, termios).  Qt-free.  The types and constants of files and
// the serial driver live in compat/win32types/win32_types.h, which the port
// driver below this layer shares.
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

#include "compat/win32types/win32_types.h"

using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using HLOCAL = void *;
struct HWND__;
using HWND = HWND__ *;

inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));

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
    std::string path;       // the file or device the failing call worked on; with ENOENT
                            // and no path, the port name led to no device at all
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
    // The file an open handle names: for a port, its device with every link
    // followed.  The length written (without the terminating zero), the size
    // needed (with it) when size is too small, or 0 with the last error.
    virtual DWORD GetFinalPathNameByHandleA(HANDLE file, LPSTR path, DWORD size, DWORD flags);
    // The device a port name ("COM3") stands for now, as CreateFileA would
    // open it: written as a list of one path ended by two zeros.  The count
    // written, or 0 with the last error (ERROR_FILE_NOT_FOUND: the name leads
    // to no device; ERROR_INSUFFICIENT_BUFFER).
    virtual DWORD QueryDosDeviceA(LPCSTR deviceName, LPSTR targetPath, DWORD size);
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
    // Our own: when the bytes of the read last completed on overlapped were
    // taken from the device (ReadArrival), at most capacity pieces.  Fails
    // with ERROR_INVALID_PARAMETER when no read completed on it.
    virtual BOOL GetReadArrivals(HANDLE file, const OVERLAPPED *overlapped, ReadArrival *arrivals, DWORD capacity,
                                 DWORD *count);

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
    // Not in Win32: thread messages posted to the calling thread fail from now
    // on (ERROR_INVALID_THREAD_ID, as once it has ended), and those already
    // queued stay to be taken.  A thread whose messages carry buffers calls it
    // before taking the last of them, so that no post lands after that and is
    // lost with the queue when the thread ends.
    virtual void CloseThreadMessages();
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
inline DWORD GetFinalPathNameByHandleA(HANDLE h, LPSTR p, DWORD n, DWORD f)
{
    return Win32().GetFinalPathNameByHandleA(h, p, n, f);
}
inline DWORD QueryDosDeviceA(LPCSTR n, LPSTR p, DWORD s) { return Win32().QueryDosDeviceA(n, p, s); }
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
inline BOOL GetReadArrivals(HANDLE h, const OVERLAPPED *o, ReadArrival *a, DWORD capacity, DWORD *count)
{
    return Win32().GetReadArrivals(h, o, a, capacity, count);
}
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
inline void CloseThreadMessages() { Win32().CloseThreadMessages(); }
inline LRESULT DefWindowProcA(HWND w, UINT m, WPARAM wp, LPARAM lp) { return Win32().DefWindowProcA(w, m, wp, lp); }
inline HWND AllocateHWnd(TWndMethod m) { return Win32().AllocateHWnd(std::move(m)); }
inline void DeallocateHWnd(HWND w) { Win32().DeallocateHWnd(w); }
inline HLOCAL LocalAlloc(UINT f, size_t n) { return Win32().LocalAlloc(f, n); }
inline HLOCAL LocalFree(HLOCAL m) { return Win32().LocalFree(m); }
inline DWORD GetLastError() { return Win32().GetLastError(); }
inline void SetLastError(DWORD e) { Win32().SetLastError(e); }
inline SystemErrorInfo GetLastSystemError() { return Win32().GetLastSystemError(); }
