// CreateEventA, SetEvent, ResetEvent.
#include <memory>

#include "compat/win32/event_object.h"

// Named events are not supported: a name fails with ERROR_INVALID_PARAMETER
// rather than silently making an unnamed one nobody else can open.
HANDLE Win32Api::CreateEventA(void *, BOOL manualReset, BOOL initialState, LPCSTR name)
{
    if (name && *name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return RegisterHandle(std::make_shared<EventObject>(manualReset != FALSE, initialState != FALSE));
}

BOOL Win32Api::SetEvent(HANDLE event)
{
    auto object = LookupHandleAs<EventObject>(event);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    object->Set();
    return TRUE;
}

BOOL Win32Api::ResetEvent(HANDLE event)
{
    auto object = LookupHandleAs<EventObject>(event);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    object->Reset();
    return TRUE;
}
