// The table behind HANDLE values: every kernel object the layer makes (events,
// threads, open files) is registered here and reached again through its handle.
//
// Handle values are never 0 and never INVALID_HANDLE_VALUE, and a value is not
// handed out again after its object is unregistered, so a stale handle is
// reported as ERROR_INVALID_HANDLE instead of reaching a newer object.
#pragma once

#include <memory>

#include "compat/win32/win32.h"

// Base of everything a HANDLE can name.
class KernelObject {
public:
    virtual ~KernelObject() = default;
    // Called once, by CloseHandle, after the handle has been unregistered.
    // Objects still referenced elsewhere (a wait in progress) live on until the
    // last reference goes.
    virtual void Close() {}
};

// Registers object and returns its new handle value.
HANDLE RegisterHandle(std::shared_ptr<KernelObject> object);

// The object behind handle, or null for an unknown or closed handle.
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);

// The object behind handle when it is of type T, otherwise null.
template <typename T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle)
{
    return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}

// Removes handle from the table and returns its object (null when unknown).
// The caller decides whether to Close() it; CloseHandle does.
std::shared_ptr<KernelObject> UnregisterHandle(HANDLE handle);
