// GetLastError and SetLastError: one error code per thread, with the system's
// account of it where the failing call left one.
#include "compat/win32/last_error.h"

#include <utility>

namespace {
thread_local DWORD lastError = ERROR_SUCCESS;
thread_local SystemErrorInfo lastSystemError;
} // namespace

DWORD Win32Api::GetLastError() { return lastError; }

void Win32Api::SetLastError(DWORD error)
{
    lastError = error;
    lastSystemError = SystemErrorInfo{};
}

SystemErrorInfo Win32Api::GetLastSystemError() { return lastSystemError; }

void SetLastErrorWithCause(DWORD error, SystemErrorInfo info)
{
    lastError = error;
    lastSystemError = std::move(info);
}

std::string Win32ErrorText(DWORD error)
{
    switch (error) {
    case ERROR_SUCCESS:
        return "The operation completed successfully.";
    case ERROR_FILE_NOT_FOUND:
        return "The system cannot find the file specified.";
    case ERROR_ACCESS_DENIED:
        return "Access is denied.";
    case ERROR_INVALID_HANDLE:
        return "The handle is invalid.";
    case ERROR_NOT_ENOUGH_MEMORY:
        return "Not enough memory resources are available to process this command.";
    case ERROR_BAD_COMMAND:
        return "The device does not recognize the command.";
    case ERROR_GEN_FAILURE:
        return "A device attached to the system is not functioning.";
    case ERROR_SHARING_VIOLATION:
        return "The process cannot access the file because it is being used by another process.";
    case ERROR_INVALID_PARAMETER:
        return "The parameter is incorrect.";
    case ERROR_OPERATION_ABORTED:
        return "The I/O operation has been aborted because of either a thread exit or an application request.";
    case ERROR_IO_INCOMPLETE:
        return "Overlapped I/O event is not in a signaled state.";
    case ERROR_IO_PENDING:
        return "Overlapped I/O operation is in progress.";
    case ERROR_DEVICE_NOT_CONNECTED:
        return "The device is not connected.";
    case ERROR_INVALID_WINDOW_HANDLE:
        return "Invalid window handle.";
    case ERROR_INVALID_THREAD_ID:
        return "Invalid thread identifier.";
    case ERROR_NOT_ENOUGH_QUOTA:
        return "Not enough quota is available to process this command.";
    default:
        return "Error " + std::to_string(error) + ".";
    }
}
