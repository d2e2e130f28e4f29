// CreateFileA and the serial driver's calls on Linux, over CommPort.
#include <string>

#include "platform/win32/com_name.h"
#include "platform/win32/comm_port.h"

namespace {

// Empty when the handle does not lead to a CommPort, which the callers report as
// ERROR_INVALID_HANDLE. The shared pointer keeps the port object alive until the call returns,
// even if another thread lets go of the handle meanwhile.
std::shared_ptr<CommPort> PortOf(HANDLE file) { return LookupHandleAs<CommPort>(file); }

} // namespace

// Errors are stored with the qualified call: a test's fake that records the
// seam's SetLastError must not see the layer's own bookkeeping.
#define FAIL_WITH(error)                                                                                               \
    do {                                                                                                               \
        Win32Api::SetLastError(error);                                                                                 \
        return FALSE;                                                                                                  \
    } while (0)

// The flags argument is ignored, FILE_FLAG_OVERLAPPED included: whether a later read, write or
// wait blocks depends on whether that call passes an OVERLAPPED record. A disposition other than
// OPEN_EXISTING is refused, so no file is created here.
HANDLE Win32Api::CreateFileA(LPCSTR name, DWORD access, DWORD shareMode, void *, DWORD disposition, DWORD, HANDLE)
{
    if (!name || disposition != OPEN_EXISTING) {
        Win32Api::SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const std::string path = ResolvePortName(name, CurrentComNameMap());
    if (path.empty()) {
        Win32Api::SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    DWORD error = ERROR_SUCCESS;
    // A share mode of 0 asks for exclusive use. Open reports its failure through error, which
    // becomes the caller's last error.
    std::shared_ptr<CommPort> port = CommPort::Open(path, access, shareMode == 0, &error);
    if (!port) {
        Win32Api::SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    return RegisterHandle(port);
}

DWORD Win32Api::GetFileType(HANDLE file)
{
    // For a bad handle the last error is set as well; a port whose type can't be told gives the
    // same FILE_TYPE_UNKNOWN without setting it here.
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
    // The port's methods return a Win32 error code, with ERROR_SUCCESS being 0, so a non-zero
    // value is the failure to pass on. The calls below follow the same pattern.
    if (DWORD e = port->Setup())
        FAIL_WITH(e);
    return TRUE;
}

BOOL Win32Api::PurgeComm(HANDLE file, DWORD flags)
{
    auto port = PortOf(file);
    if (!port)
        FAIL_WITH(ERROR_INVALID_HANDLE);
    if (DWORD e = port->Purge(flags))
        FAIL_WITH(e);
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
        FAIL_WITH(e);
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
        FAIL_WITH(e);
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
        FAIL_WITH(e);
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
        FAIL_WITH(e);
    return TRUE;
}

BOOL Win32Api::SetCommMask(HANDLE file, DWORD mask)
{
    auto port = PortOf(file);
    if (!port)
        FAIL_WITH(ERROR_INVALID_HANDLE);
    if (DWORD e = port->SetMask(mask))
        FAIL_WITH(e);
    return TRUE;
}

BOOL Win32Api::ClearCommError(HANDLE file, DWORD *errors, COMSTAT *stat)
{
    auto port = PortOf(file);
    if (!port)
        FAIL_WITH(ERROR_INVALID_HANDLE);
    // Both pointers may be null here, as the port checks them itself, unlike the DCB and time-out
    // calls above.
    if (DWORD e = port->ClearError(errors, stat))
        FAIL_WITH(e);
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
    // This record lives on the stack, so the function must not return while the port still refers
    // to it. Result with wait set blocks until the operation has left the port.
    OVERLAPPED own{};
    DWORD e = port->StartWaitEvent(mask, overlapped ? overlapped : &own);
    if (!overlapped && e == ERROR_IO_PENDING) {
        // A line-event wait transfers no bytes; its answer arrives through mask.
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
    // A null buffer is accepted for a count of 0, which touches no memory.
    if (!buffer && count > 0)
        FAIL_WITH(ERROR_INVALID_PARAMETER);
    OVERLAPPED own{};
    DWORD done = 0;
    // With the caller's own record, ERROR_IO_PENDING comes out as FALSE with that last error, and
    // the operation goes on. The buffer and the record must then stay valid until it completes.
    DWORD e = port->StartRead(buffer, count, &done, overlapped ? overlapped : &own);
    if (!overlapped && e == ERROR_IO_PENDING)
        e = port->Result(&own, &done, true);
    if (e)
        FAIL_WITH(e);
    // Reached on success alone: a pending or failed read leaves the caller's count untouched, and
    // the record holds the number of bytes.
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
    // Same scheme as ReadFile: the port first writes what it can on this thread, and a call
    // without a record then waits for the rest.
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
    // A failed or cancelled operation still reports the bytes it moved, although the call returns
    // FALSE. While the operation is outstanding the count is left alone.
    if (transferred && status != ERROR_IO_INCOMPLETE)
        *transferred = bytes;
    if (status)
        FAIL_WITH(status);
    return TRUE;
}

BOOL Win32Api::CancelIo(HANDLE file)
{
    auto port = PortOf(file);
    if (!port)
        FAIL_WITH(ERROR_INVALID_HANDLE);
    // Affects operations started by the calling thread, not those of other threads on the same
    // port. Having nothing to cancel counts as success.
    port->CancelCallerIo();
    return TRUE;
}
