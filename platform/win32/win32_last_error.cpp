// GetLastError and SetLastError: one error code per thread.
#include "platform/win32/win32.h"

namespace {
thread_local DWORD lastError = ERROR_SUCCESS;
}

DWORD Win32Api::GetLastError() { return lastError; }
void Win32Api::SetLastError(DWORD error) { lastError = error; }
