// The Win32 code a failed system call stands for.
#pragma once

#include "compat/win32types/win32_types.h"

// ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED (a permission refused or a device
// held elsewhere), ERROR_DEVICE_NOT_CONNECTED (the device has gone away),
// ERROR_NOT_ENOUGH_MEMORY, otherwise ERROR_GEN_FAILURE.
DWORD ErrorFromErrno(int error);
