// CloseHandle, for every kind of kernel object.
#include "compat/win32/handle_table.h"

BOOL Win32Api::CloseHandle(HANDLE object)
{
    std::shared_ptr<KernelObject> closed = UnregisterHandle(object);
    if (!closed) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    closed->Close();
    return TRUE;
}
