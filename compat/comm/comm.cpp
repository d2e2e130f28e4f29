// TComm's port: opening with its threads, closing, and queuing data to send.
//
// A failed OpenPort undoes what it had done before it raises, so the
// component is Closed again whatever step failed.  The port handle and
// CloseEvent are closed only once both threads have been released.
#include "compat/comm/comm.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "compat/comm/comm_diagnosis.h"
#include "compat/comm/comm_notify.h"
#include "compat/comm/read_thread.h"
#include "compat/comm/write_thread.h"
#include "compat/rtl/program_name.h"

namespace {

constexpr DWORD kInputQueueSize = 2048;
constexpr DWORD kOutputQueueSize = 1024;
// How long a stop waits for a started thread before releasing it anyway
// (the release itself still waits for the thread's end).
constexpr DWORD kThreadStopWaitMs = 10000;

// The cause kept with an ECommsError: the system's where the call left one;
// otherwise the Win32 code's text, and for a file that is no terminal the
// errno Linux gives there.
ErrorCause CauseOf(DWORD lastError, const SystemErrorInfo &system)
{
    if (system.code)
        return CauseFromErrno(system.code, system.path);
    if (lastError == ERROR_BAD_COMMAND)
        return CauseFromErrno(ENOTTY, system.path);
    ErrorCause cause;
    cause.text = Win32ErrorText(lastError);
    cause.path = system.path;
    return cause;
}

// A failure after the open: the device the port's handle names goes with it,
// so that the operator reads which device refused.
SystemErrorInfo OnDevice(SystemErrorInfo system, HANDLE port)
{
    if (system.path.empty()) {
        char path[4096];
        const DWORD length = GetFinalPathNameByHandleA(port, path, sizeof path, 0);
        if (length > 0 && length < sizeof path)
            system.path.assign(path, length);
    }
    return system;
}

} // namespace

ECommsError::ECommsError(AnsiString message, DWORD lastError, const SystemErrorInfo &system)
    : Exception(std::move(message), CauseOf(lastError, system)), lastError_(lastError), holderPid_(system.holderPid),
      holderName_(system.holderName)
{
}

void TComm::RaiseCommsError(const char *message)
{
    const DWORD error = GetLastError();
    throw ECommsError(message, error, GetLastSystemError());
}

void TComm::ReportRefusedSetting(const char *call)
{
    const DWORD error = GetLastError();
    const SystemErrorInfo system = GetLastSystemError();
    const ErrorCause cause = CauseOf(error, system);
    FLineSettingsError = error == ERROR_SUCCESS ? ERROR_GEN_FAILURE : error;
    FRefusalCause = cause;
    std::fprintf(stderr, "%s: %s: %s refused: %s\n", ProgramName().c_str(), PortLabel(FCommName, cause.path).c_str(),
                 call, cause.text.c_str());
}

void TComm::OpenPort()
{
    if (FComHandle)
        throw ECommsError("This serial port already opened");

    HANDLE handle = CreateFileA(FCommName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED | FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        RaiseCommsError("Error opening serial port");
    if (GetFileType(handle) != FILE_TYPE_CHAR) {
        SystemErrorInfo notATerminal;
        notATerminal.code = ENOTTY;
        notATerminal = OnDevice(notATerminal, handle);
        CloseHandle(handle);
        throw ECommsError("File handle is not a comm handle ", ERROR_BAD_COMMAND, notATerminal);
    }
    if (!SetupComm(handle, kInputQueueSize, kOutputQueueSize)) {
        const DWORD error = GetLastError();
        const SystemErrorInfo system = OnDevice(GetLastSystemError(), handle);
        CloseHandle(handle);
        throw ECommsError("Cannot setup comm buffer", error, system);
    }

    FComHandle = handle;
    if (!PurgeComm(FComHandle, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR))
        ReportRefusedSetting("PurgeComm");
    // Before any thread exists, so their first operations meet a configured port.
    ApplyTimeouts();
    ApplyLineSettings();

    FCloseEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!FCloseEvent) {
        const DWORD error = GetLastError();
        const SystemErrorInfo system = OnDevice(SystemErrorInfo{}, FComHandle);
        CloseHandle(FComHandle);
        FComHandle = nullptr;
        throw ECommsError("Unable to create event", error, system);
    }

    try {
        Reader = new TReadThread(true);
    } catch (...) {
        const DWORD error = GetLastError();
        const SystemErrorInfo system = OnDevice(SystemErrorInfo{}, FComHandle);
        Reader = nullptr;
        ReleaseHandles();
        throw ECommsError("Unable to create read thread", error, system);
    }
    Reader->ComHandle = FComHandle;
    Reader->CloseEvent = FCloseEvent;
    Reader->NotifyWindow = FNotifyWindow;
    Reader->SetPriority(tpHighest);

    FWriteRequestsQueued = FWriteRequestsWritten = 0;
    try {
        Writer = new TWriteThread(true);
    } catch (...) {
        const DWORD error = GetLastError();
        const SystemErrorInfo system = OnDevice(SystemErrorInfo{}, FComHandle);
        // The reader was never started: StopReader releases it at once.
        StopReader();
        Writer = nullptr;
        ReleaseHandles();
        throw ECommsError("Unable to create write thread", error, system);
    }
    Writer->ComHandle = FComHandle;
    Writer->CloseEvent = FCloseEvent;
    Writer->NotifyWindow = FNotifyWindow;
    Writer->SetPriority(tpHigher);

    // The layer gives a thread its message queue when it is created, so a
    // SendData made from here on is queued even before the writer runs.
    Reader->Resume();
    Writer->Resume();
}

void TComm::ClosePort()
{
    if (!FComHandle)
        return;
    StopReader();
    StopWriter();
    ReleaseHandles();
}

void TComm::StopReader()
{
    if (!Reader)
        return;
    SetEvent(FCloseEvent);
    PurgeComm(FComHandle, PURGE_RXABORT | PURGE_RXCLEAR);
    StopThread(Reader);
    Reader = nullptr;
}

void TComm::StopWriter()
{
    if (!Writer)
        return;
    SetEvent(FCloseEvent);
    PurgeComm(FComHandle, PURGE_TXABORT | PURGE_TXCLEAR);
    StopThread(Writer);
    Writer = nullptr;
}

// A thread that never started has nothing to wait for: its release skips
// Execute and returns at once instead of waiting out the time limit.
void TComm::StopThread(TThread *thread)
{
    if (thread->Started())
        WaitForSingleObject(thread->Handle(), kThreadStopWaitMs);
    TThread::Free(thread);
}

void TComm::ReleaseHandles()
{
    if (FCloseEvent)
        CloseHandle(FCloseEvent);
    FCloseEvent = nullptr;
    if (FComHandle)
        CloseHandle(FComHandle);
    FComHandle = nullptr;
}

bool TComm::GetModemStatus(DWORD &Status) const
{
    DWORD lines = 0;
    if (!FComHandle || !::GetCommModemStatus(FComHandle, &lines))
        return false;
    Status = lines;
    return true;
}

bool TComm::SendData(const void *Buffer, uint16_t BufferLength)
{
    if (!Writer || BufferLength == 0)
        return false;
    HLOCAL buffer = NewPortBuffer(Buffer, BufferLength);
    if (!buffer)
        return false;
    if (!PostThreadMessageA(Writer->ThreadID(), WM_PORT_WRITE, BufferLength, reinterpret_cast<LPARAM>(buffer))) {
        // Never reached the writer: the buffer is still ours.
        LocalFree(buffer);
        return false;
    }
    ++FWriteRequestsQueued;
    return true;
}
