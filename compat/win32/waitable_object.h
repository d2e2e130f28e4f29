// Objects a thread can wait for (events, threads) and the lock their states
// live under.
//
// All signalled states, and the waiter lists hung on them, are guarded by one
// lock, the kernel lock: a wait on several objects checks them and, if none
// is signalled, goes to sleep in one atomic step, and an auto-reset object is
// taken by exactly one waiter.  Each sleeping wait owns a condition variable
// that the objects it waits for notify when they become signalled.
#pragma once

#include <condition_variable>
#include <mutex>
#include <vector>

#include "compat/win32/handle_table.h"

std::mutex &KernelLock();

// One thread sleeping in a wait.
struct Waiter {
    std::condition_variable wake;
};

// The waits sleeping on one object.  Guarded by the kernel lock.
class WaiterList {
public:
    void Add(Waiter *waiter) { waiters_.push_back(waiter); }
    void Remove(Waiter *waiter);
    void NotifyAll();
    bool Empty() const { return waiters_.empty(); }

private:
    std::vector<Waiter *> waiters_;
};

class WaitableObject : public KernelObject {
public:
    // Both are called with the kernel lock held.
    virtual bool IsSignalledLocked() const = 0;
    // A wait returned because of this object: auto-reset objects reset here.
    virtual void OnSatisfiedWaitLocked() {}

    WaiterList &WaitersLocked() { return waiters_; }

protected:
    // Wakes every wait sleeping on this object; call with the kernel lock held
    // after the object has become signalled.
    void WakeWaitersLocked() { waiters_.NotifyAll(); }

private:
    WaiterList waiters_;
};
