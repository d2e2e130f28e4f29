// CreateFileA and the serial driver's calls: the Win32 face of the port
// driver in platform/serialport.  Handles, events and the thread's last error
// are this layer's (CommFile wraps the driver's port in a kernel object);
// everything the device does is CommPort's.
#include <cerrno>
#include <cstring>
#include <string>

#include "compat/rtl/program_name.h"
#include "compat/serialport/com_name.h"
#include "compat/win32/comm_file.h"
#include "compat/win32/last_error.h"

namespace {

// The port behind file; the pointer also keeps its CommFile, the port's
// observer, alive for the call.
std::shared_ptr<CommPort> PortOf(HANDLE file)
{
    auto object = LookupHandleAs<CommFile>(file);
    return object ? std::shared_ptr<CommPort>(object, &object->Port()) : nullptr;
}

SystemErrorInfo PortCause(const CommPort &port, DWORD error)
{
    SystemErrorInfo info;
    info.code = error == ERROR_BAD_COMMAND ? ENOTTY : 0;
    info.path = port.Path();
    return info;
}

} // namespace

// Errors are stored with the qualified call: a test's fake that records the
// seam's SetLastError must not see the layer's own bookkeeping.
#define FAIL_WITH(error)                                                                                               \
    do {                                                                                                               \
        Win32Api::SetLastError(error);                                                                                 \
        return FALSE;                                                                                                  \
    } while (0)

// A call the port refused keeps the device path with its error; a file that is
// no terminal is ENOTTY to the system.
#define FAIL_ON_PORT(port, error)                                                                                      \
    do {                                                                                                               \
        SetLastErrorWithCause(error, PortCause(*port, error));                                                         \
        return FALSE;                                                                                                  \
    } while (0)

HANDLE Win32Api::CreateFileA(LPCSTR name, DWORD access, DWORD shareMode, void *, DWORD disposition, DWORD, HANDLE)
{
    if (!name || disposition != OPEN_EXISTING) {
        Win32Api::SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const std::string path = ResolvePortName(name, CurrentComNameMap(ProgramName()));
    if (path.empty()) {
        SystemErrorInfo info;
        info.code = ENOENT; // a COM name with no device behind it
        SetLastErrorWithCause(ERROR_FILE_NOT_FOUND, info);
        return INVALID_HANDLE_VALUE;
    }
    OpenFailure failure;
    std::shared_ptr<CommFile> file = CommFile::Open(path, access, shareMode == 0, &failure);
    if (!file) {
        SystemErrorInfo info;
        info.code = failure.systemError;
        info.path = DevicePath(path);
        info.holderPid = failure.holder.pid;
        info.holderName = failure.holder.name;
        SetLastErrorWithCause(failure.error, info);
        return INVALID_HANDLE_VALUE;
    }
    return RegisterHandle(file);
}

DWORD Win32Api::GetFinalPathNameByHandleA(HANDLE file, LPSTR path, DWORD size, DWORD)
{
    auto port = PortOf(file);
    if (!port) {
        Win32Api::SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    const std::string &device = port->Path();
    const DWORD length = static_cast<DWORD>(device.size());
    if (!path || size <= length)
        return length + 1;
    std::memcpy(path, device.c_str(), length + 1);
    return length;
}

DWORD Win32Api::QueryDosDeviceA(LPCSTR deviceName, LPSTR targetPath, DWORD size)
{
    const std::string device =
        deviceName ? ResolvePortName(deviceName, CurrentComNameMap(ProgramName())) : std::string();
    if (device.empty()) {
        Win32Api::SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    const DWORD count = static_cast<DWORD>(device.size()) + 2;
    if (!targetPath || size < count) {
        Win32Api::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(targetPath, device.c_str(), device.size() + 1);
    targetPath[device.size() + 1] = '\0';
    return count;
}

DWORD Win32Api::GetFileType(HANDLE file)
{
    auto port = PortOf(file);
    if (!port) {
        Win32Api::SetLastError(ERROR_INVALID_HANDLE);
        return FILE_TYPE_UNKNOWN;
    }
    return port->FileType();
}

BOOL Win32Api::SetupComm(HANDLE file, DWORD, DWORD)
{
    auto port = PortOf(file);
    if (!port)
        FAIL_WITH(ERROR_INVALID_HANDLE);
    if (DWORD e = port->Setup())
        FAIL_ON_PORT(port, e);
    return TRUE;
}

BOOL Win32Api::PurgeComm(HANDLE file, DWORD flags)
{
    auto port = PortOf(file);
    if (!port)
        FAIL_WITH(ERROR_INVALID_HANDLE);
    if (DWORD e = port->Purge(flags))
        FAIL_ON_PORT(port, e);
    return TRUE;
}

BOOL Win32Api::GetCommState(HANDLE file, DCB *dcb)
{
    auto port = PortOf(file);
    if (!port)
        FAIL_WITH(ERROR_INVALID_HANDLE);
    if (!dcb)
        FAIL_WITH(ERROR_INVALID_PARAMETER);
    if (DWORD e = port->GetState(dcb))
        FAIL_ON_PORT(port, e);
    return TRUE;
}

BOOL Win32Api::SetCommState(HANDLE file, DCB *dcb)
{
    auto port = PortOf(file);
    if (!port)
        FAIL_WITH(ERROR_INVALID_HANDLE);
    if (!dcb)
        FAIL_WITH(ERROR_INVALID_PARAMETER);
    if (DWORD e = port->SetState(*dcb))
        FAIL_ON_PORT(port, e);
    return TRUE;
}

BOOL Win32Api::GetCommTimeouts(HANDLE file, COMMTIMEOUTS *timeouts)
{
    auto port = PortOf(file);
    if (!port)
        FAIL_WITH(ERROR_INVALID_HANDLE);
    if (!timeouts)
        FAIL_WITH(ERROR_INVALID_PARAMETER);
    if (DWORD e = port->GetTimeouts(timeouts))
        FAIL_ON_PORT(port, e);
    return TRUE;
}

BOOL Win32Api::SetCommTimeouts(HANDLE file, COMMTIMEOUTS *timeouts)
{
    auto port = PortOf(file);
    if (!port)
        FAIL_WITH(ERROR_INVALID_HANDLE);
    if (!timeouts)
        FAIL_WITH(ERROR_INVALID_PARAMETER);
    if (DWORD e = port->SetTimeouts(*timeouts))
        FAIL_ON_PORT(port, e);
    return TRUE;
}

BOOL Win32Api::SetCommMask(HANDLE file, DWORD mask)
{
    auto port = PortOf(file);
    if (!port)
        FAIL_WITH(ERROR_INVALID_HANDLE);
    if (DWORD e = port->SetMask(mask))
        FAIL_ON_PORT(port, e);
    return TRUE;
}

BOOL Win32Api::ClearCommError(HANDLE file, DWORD *errors, COMSTAT *stat)
{
    auto port = PortOf(file);
    if (!port)
        FAIL_WITH(ERROR_INVALID_HANDLE);
    if (DWORD e = port->ClearError(errors, stat))
        FAIL_ON_PORT(port, e);
    return TRUE;
}

BOOL Win32Api::GetCommModemStatus(HANDLE file, DWORD *status)
{
    auto port = PortOf(file);
    if (!port)
        FAIL_WITH(ERROR_INVALID_HANDLE);
    if (!status)
        FAIL_WITH(ERROR_INVALID_PARAMETER);
    if (DWORD e = port->GetModemStatus(status))
        FAIL_ON_PORT(port, e);
    return TRUE;
}

// Without a record the call waits for its own completion, as on a handle
// opened without FILE_FLAG_OVERLAPPED.
BOOL Win32Api::WaitCommEvent(HANDLE file, DWORD *mask, OVERLAPPED *overlapped)
{
    auto port = PortOf(file);
    if (!port)
        FAIL_WITH(ERROR_INVALID_HANDLE);
    if (!mask)
        FAIL_WITH(ERROR_INVALID_PARAMETER);
    OVERLAPPED own{};
    DWORD e = port->StartWaitEvent(mask, overlapped ? overlapped : &own);
    if (!overlapped && e == ERROR_IO_PENDING) {
        DWORD ignored;
        e = port->Result(&own, &ignored, true);
    }
    if (e)
        FAIL_WITH(e);
    return TRUE;
}

BOOL Win32Api::ReadFile(HANDLE file, void *buffer, DWORD count, DWORD *read, OVERLAPPED *overlapped)
{
    auto port = PortOf(file);
    if (!port)
        FAIL_WITH(ERROR_INVALID_HANDLE);
    if (!buffer && count > 0)
        FAIL_WITH(ERROR_INVALID_PARAMETER);
    OVERLAPPED own{};
    DWORD done = 0;
    DWORD e = port->StartRead(buffer, count, &done, overlapped ? overlapped : &own);
    if (!overlapped && e == ERROR_IO_PENDING)
        e = port->Result(&own, &done, true);
    if (e)
        FAIL_WITH(e);
    if (read)
        *read = done;
    return TRUE;
}

BOOL Win32Api::WriteFile(HANDLE file, const void *buffer, DWORD count, DWORD *written, OVERLAPPED *overlapped)
{
    auto port = PortOf(file);
    if (!port)
        FAIL_WITH(ERROR_INVALID_HANDLE);
    if (!buffer && count > 0)
        FAIL_WITH(ERROR_INVALID_PARAMETER);
    OVERLAPPED own{};
    DWORD done = 0;
    DWORD e = port->StartWrite(buffer, count, &done, overlapped ? overlapped : &own);
    if (!overlapped && e == ERROR_IO_PENDING)
        e = port->Result(&own, &done, true);
    if (e)
        FAIL_WITH(e);
    if (written)
        *written = done;
    return TRUE;
}

BOOL Win32Api::GetOverlappedResult(HANDLE file, OVERLAPPED *overlapped, DWORD *transferred, BOOL wait)
{
    auto port = PortOf(file);
    if (!port)
        FAIL_WITH(ERROR_INVALID_HANDLE);
    if (!overlapped)
        FAIL_WITH(ERROR_INVALID_PARAMETER);
    DWORD bytes = 0;
    const DWORD status = port->Result(overlapped, &bytes, wait != FALSE);
    if (transferred && status != ERROR_IO_INCOMPLETE)
        *transferred = bytes;
    if (status)
        FAIL_WITH(status);
    return TRUE;
}

BOOL Win32Api::GetReadArrivals(HANDLE file, const OVERLAPPED *overlapped, ReadArrival *arrivals, DWORD capacity,
                               DWORD *count)
{
    auto port = PortOf(file);
    if (!port)
        FAIL_WITH(ERROR_INVALID_HANDLE);
    if (!count || (!arrivals && capacity > 0))
        FAIL_WITH(ERROR_INVALID_PARAMETER);
    if (const DWORD e = port->ReadArrivals(overlapped, arrivals, capacity, count))
        FAIL_WITH(e);
    return TRUE;
}

BOOL Win32Api::CancelIo(HANDLE file)
{
    auto port = PortOf(file);
    if (!port)
        FAIL_WITH(ERROR_INVALID_HANDLE);
    port->CancelCallerIo();
    return TRUE;
}
