// The layer's side of the thread's last error: the system's account that the
// calls knowing more store beside the Win32 code.
#pragma once

#include "compat/win32/win32.h"

// Stores error as SetLastError does, with info as its system account.
void SetLastErrorWithCause(DWORD error, SystemErrorInfo info);
