#include "compat/win32/event_object.h"

EventObject::EventObject(bool manualReset, bool initialState) : manualReset_(manualReset), set_(initialState) {}

void EventObject::Set()
{
    std::lock_guard<std::mutex> lock(KernelLock());
    set_ = true;
    WakeWaitersLocked();
}

void EventObject::Reset()
{
    std::lock_guard<std::mutex> lock(KernelLock());
    set_ = false;
}

bool EventObject::IsSet() const
{
    std::lock_guard<std::mutex> lock(KernelLock());
    return set_;
}

void EventObject::OnSatisfiedWaitLocked()
{
    if (!manualReset_)
        set_ = false;
}
