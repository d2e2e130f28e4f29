// CreateThread, ResumeThread, SetThreadPriority, GetCurrentThreadId.
#include <memory>

#include "compat/win32/handle_table.h"
#include "compat/win32/thread_identity.h"
#include "compat/win32/thread_object.h"

namespace {

bool IsValidPriority(int priority)
{
    switch (priority) {
    case THREAD_PRIORITY_IDLE:
    case THREAD_PRIORITY_LOWEST:
    case THREAD_PRIORITY_BELOW_NORMAL:
    case THREAD_PRIORITY_NORMAL:
    case THREAD_PRIORITY_ABOVE_NORMAL:
    case THREAD_PRIORITY_HIGHEST:
    case THREAD_PRIORITY_TIME_CRITICAL:
        return true;
    default:
        return false;
    }
}

} // namespace

// The stack size and security attributes are ignored: threads get the
// system's default stack.
HANDLE Win32Api::CreateThread(void *, size_t, LPTHREAD_START_ROUTINE start, void *parameter, DWORD creationFlags,
                              DWORD *threadId)
{
    if (!start || (creationFlags & ~CREATE_SUSPENDED) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    DWORD id = AllocateThreadId();
    auto thread = std::make_shared<ThreadObject>(id, start, parameter, (creationFlags & CREATE_SUSPENDED) != 0);
    // Registered before it runs, so the handle is valid for the thread itself.
    HANDLE handle = RegisterHandle(thread);
    if (!ThreadObject::Launch(thread)) {
        UnregisterHandle(handle);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (threadId)
        *threadId = id;
    return handle;
}

DWORD Win32Api::ResumeThread(HANDLE thread)
{
    auto object = LookupHandleAs<ThreadObject>(thread);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return static_cast<DWORD>(-1);
    }
    return object->Resume();
}

BOOL Win32Api::SetThreadPriority(HANDLE thread, int priority)
{
    auto object = LookupHandleAs<ThreadObject>(thread);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!IsValidPriority(priority)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    object->SetPriority(priority);
    return TRUE;
}

DWORD Win32Api::GetCurrentThreadId() { return CurrentThreadId(); }
