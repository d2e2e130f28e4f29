// Stand-ins for the file and serial calls until the driver lands: each fails.
#include "platform/win32/win32.h"

namespace {
// Sets the error and gives the result in one expression, so that the BOOL calls below can be
// one-liners.
BOOL Unavailable()
{
    SetLastError(ERROR_GEN_FAILURE);
    return FALSE;
}
} // namespace

HANDLE Win32Api::CreateFileA(LPCSTR, DWORD, DWORD, void *, DWORD, DWORD, HANDLE)
{
    SetLastError(ERROR_GEN_FAILURE);
    // An open reports failure with this value, not with FALSE, so it can't share Unavailable().
    return INVALID_HANDLE_VALUE;
}
DWORD Win32Api::GetFileType(HANDLE)
{
    SetLastError(ERROR_GEN_FAILURE);
    return FILE_TYPE_UNKNOWN;
}
BOOL Win32Api::SetupComm(HANDLE, DWORD, DWORD) { return Unavailable(); }
BOOL Win32Api::PurgeComm(HANDLE, DWORD) { return Unavailable(); }
BOOL Win32Api::GetCommState(HANDLE, DCB *) { return Unavailable(); }
BOOL Win32Api::SetCommState(HANDLE, DCB *) { return Unavailable(); }
BOOL Win32Api::GetCommTimeouts(HANDLE, COMMTIMEOUTS *) { return Unavailable(); }
BOOL Win32Api::SetCommTimeouts(HANDLE, COMMTIMEOUTS *) { return Unavailable(); }
BOOL Win32Api::SetCommMask(HANDLE, DWORD) { return Unavailable(); }
BOOL Win32Api::WaitCommEvent(HANDLE, DWORD *, OVERLAPPED *) { return Unavailable(); }
BOOL Win32Api::ClearCommError(HANDLE, DWORD *, COMSTAT *) { return Unavailable(); }
// The count and the record are left untouched. The error is not ERROR_IO_PENDING, so a caller that
// tells the two apart does not start waiting for a completion.
BOOL Win32Api::ReadFile(HANDLE, void *, DWORD, DWORD *, OVERLAPPED *) { return Unavailable(); }
BOOL Win32Api::WriteFile(HANDLE, const void *, DWORD, DWORD *, OVERLAPPED *) { return Unavailable(); }
BOOL Win32Api::GetOverlappedResult(HANDLE, OVERLAPPED *, DWORD *, BOOL) { return Unavailable(); }
BOOL Win32Api::CancelIo(HANDLE) { return Unavailable(); }
