// A thread object in the component library's style, built on CreateThread:
// created suspended or running, a priority, Resume, Execute run once.
#pragma once

#include "compat/rtl/classes.h"
#include "compat/win32/win32.h"

enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

// Raised when the thread cannot be created.
class EThread : public Exception {
public:
    using Exception::Exception;
};

class TThread : public TObject {
public:
    // Makes the thread with CreateThread (CREATE_SUSPENDED when asked);
    // raises EThread when that fails.  Create derived threads suspended and
    // Resume them once constructed: a thread created running may call
    // Execute before the derived constructor has finished.
    explicit TThread(bool createSuspended);
    // Must not run while Execute may still run: release a thread with Free.
    ~TThread() override;

    // Waits until Execute has returned (at once for a thread never resumed,
    // whose Execute then never runs), then deletes the object.
    static void Free(TThread *thread);

    void Resume();
    bool Started() const { return started_; }
    void SetPriority(TThreadPriority priority);
    TThreadPriority Priority() const { return priority_; }
    HANDLE Handle() const { return handle_; } // set when the thread has ended
    DWORD ThreadID() const { return threadId_; }
    void WaitFor(); // waits for the end of a started thread

protected:
    virtual void Execute() = 0;

private:
    static DWORD ThreadProc(void *self);

    HANDLE handle_ = nullptr;
    DWORD threadId_ = 0;
    bool started_ = false;
    bool skipExecute_ = false;
    TThreadPriority priority_ = tpNormal;
};
