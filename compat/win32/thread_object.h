// The kernel object behind a thread handle from CreateThread.  It is
// signalled once the thread has ended and stays so until its handle closes.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <memory>

#include "compat/win32/message_queue.h"
#include "compat/win32/waitable_object.h"

class ThreadObject : public WaitableObject {
public:
    ThreadObject(DWORD id, LPTHREAD_START_ROUTINE start, void *parameter, bool suspended);

    // Gives the thread its message queue and starts the system thread, which
    // holds before the routine while suspended.  False when the system has no
    // thread to give.
    static bool Launch(const std::shared_ptr<ThreadObject> &thread);

    DWORD Id() const { return id_; }
    // Returns the previous suspend count.
    DWORD Resume();
    void SetPriority(int priority);

    bool IsSignalledLocked() const override { return ended_; }
    // Closing the handle of a thread that never ran ends it without running
    // its routine: nobody could resume it any more.
    void Close() override;

    // Called by the ending thread after everything it held (its thread-local
    // state included) has been released.
    void SignalEnd();

private:
    static void Run(const std::shared_ptr<ThreadObject> &thread);
    void ApplyPriorityLocked();

    const DWORD id_;
    const LPTHREAD_START_ROUTINE start_;
    void *const parameter_;
    std::shared_ptr<MessageQueue> queue_; // handed to the thread when it starts

    // Under the kernel lock.
    std::condition_variable resumed_;
    DWORD suspendCount_;
    bool abandoned_ = false;
    bool ended_ = false;
    int priority_ = THREAD_PRIORITY_NORMAL;
    pid_t systemTid_ = 0; // known once the thread runs
};
