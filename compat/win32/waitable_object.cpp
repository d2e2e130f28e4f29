#include "compat/win32/waitable_object.h"

#include <algorithm>

std::mutex &KernelLock()
{
    static std::mutex *lock = new std::mutex; // outlives every static destructor
    return *lock;
}

void WaiterList::Remove(Waiter *waiter)
{
    auto it = std::find(waiters_.begin(), waiters_.end(), waiter);
    if (it != waiters_.end())
        waiters_.erase(it);
}

void WaiterList::NotifyAll()
{
    for (Waiter *waiter : waiters_)
        waiter->wake.notify_one();
}
