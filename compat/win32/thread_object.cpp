#include "compat/win32/thread_object.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <system_error>
#include <thread>

#include "compat/win32/thread_identity.h"

namespace {

// Linux has no per-thread priority for normal threads; a thread's nice value
// is the closest thing.  Lowering it is always allowed; raising it needs
// privileges and stays best effort.  The levels just above normal stay at
// normal: a thread raised above the window's thread takes the window's core
// each time it wakes, and a flooded reader wakes tens of thousands of times a
// second (measured: the window's thread then waited a third of its time for a
// core, and its ticks came late).  The reader's bytes wait in the driver's
// buffer meanwhile, and at normal it still runs promptly after each wake.
int NiceFor(int priority)
{
    switch (priority) {
    case THREAD_PRIORITY_IDLE:
        return 19;
    case THREAD_PRIORITY_LOWEST:
        return 4;
    case THREAD_PRIORITY_BELOW_NORMAL:
        return 2;
    case THREAD_PRIORITY_TIME_CRITICAL:
        return -10;
    default:
        return 0;
    }
}

// Signals the thread's end from the last of its thread-local destructors: it
// is made first thing in the thread, so it is destroyed after every other
// thread-local object the routine made (such as the record of its
// outstanding I/O, which must be dropped before anyone sees the thread ended
// and frees the buffers that I/O would have written into).
struct EndSignal {
    std::shared_ptr<ThreadObject> thread;
    ~EndSignal()
    {
        if (thread)
            thread->SignalEnd();
    }
};
thread_local EndSignal endSignal;

} // namespace

ThreadObject::ThreadObject(DWORD id, LPTHREAD_START_ROUTINE start, void *parameter, bool suspended)
    : id_(id), start_(start), parameter_(parameter), suspendCount_(suspended ? 1 : 0)
{
}

bool ThreadObject::Launch(const std::shared_ptr<ThreadObject> &thread)
{
    thread->queue_ = CreateQueueForThread(thread->id_);
    try {
        std::thread([thread] { Run(thread); }).detach();
    } catch (const std::system_error &) {
        DestroyQueue(thread->queue_);
        thread->queue_.reset();
        return false;
    }
    return true;
}

void ThreadObject::Run(const std::shared_ptr<ThreadObject> &thread)
{
    endSignal.thread = thread;
    AdoptThreadId(thread->id_);
    AdoptQueue(std::move(thread->queue_));
    bool runRoutine;
    {
        std::unique_lock<std::mutex> lock(KernelLock());
        thread->systemTid_ = static_cast<pid_t>(::syscall(SYS_gettid));
        if (thread->priority_ != THREAD_PRIORITY_NORMAL)
            thread->ApplyPriorityLocked();
        thread->resumed_.wait(lock, [&] { return thread->suspendCount_ == 0 || thread->abandoned_; });
        runRoutine = !thread->abandoned_;
    }
    if (runRoutine) {
        // An exception must not take the process down from a worker thread;
        // it ends the thread and is reported.
        try {
            thread->start_(thread->parameter_);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "Thread %u ended by an exception: %s\n", thread->id_, e.what());
        } catch (...) {
            std::fprintf(stderr, "Thread %u ended by an exception\n", thread->id_);
        }
    }
    // The queue goes first, so that whoever sees the thread ended also sees
    // posts to it fail; the end itself is signalled by endSignal.
    DestroyCurrentQueue();
}

void ThreadObject::SignalEnd()
{
    std::lock_guard<std::mutex> lock(KernelLock());
    ended_ = true;
    WakeWaitersLocked();
}

DWORD ThreadObject::Resume()
{
    std::lock_guard<std::mutex> lock(KernelLock());
    DWORD previous = suspendCount_;
    if (suspendCount_ > 0 && --suspendCount_ == 0)
        resumed_.notify_one();
    return previous;
}

void ThreadObject::SetPriority(int priority)
{
    std::lock_guard<std::mutex> lock(KernelLock());
    priority_ = priority;
    ApplyPriorityLocked();
}

void ThreadObject::ApplyPriorityLocked()
{
    if (systemTid_ == 0 || ended_)
        return; // applied by the thread itself when it starts; an ended one's id may be reused
    // EPERM / EACCES (no right to raise it) leave the nice value as it was.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(systemTid_), NiceFor(priority_));
}

void ThreadObject::Close()
{
    std::lock_guard<std::mutex> lock(KernelLock());
    if (suspendCount_ > 0 && !ended_) {
        abandoned_ = true;
        resumed_.notify_one();
    }
}
