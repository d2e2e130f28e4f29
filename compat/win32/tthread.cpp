#include "compat/win32/tthread.h"

#include <string>

namespace {

AnsiString SystemErrorText(DWORD error)
{
    switch (error) {
    case ERROR_NOT_ENOUGH_MEMORY:
        return "Not enough memory resources are available to process this command";
    case ERROR_INVALID_PARAMETER:
        return "The parameter is incorrect";
    default:
        return "System error code " + std::to_string(error);
    }
}

int Win32PriorityOf(TThreadPriority priority)
{
    switch (priority) {
    case tpIdle:
        return THREAD_PRIORITY_IDLE;
    case tpLowest:
        return THREAD_PRIORITY_LOWEST;
    case tpLower:
        return THREAD_PRIORITY_BELOW_NORMAL;
    case tpNormal:
        return THREAD_PRIORITY_NORMAL;
    case tpHigher:
        return THREAD_PRIORITY_ABOVE_NORMAL;
    case tpHighest:
        return THREAD_PRIORITY_HIGHEST;
    case tpTimeCritical:
        return THREAD_PRIORITY_TIME_CRITICAL;
    }
    return THREAD_PRIORITY_NORMAL;
}

} // namespace

TThread::TThread(bool createSuspended)
{
    handle_ = CreateThread(nullptr, 0, &TThread::ThreadProc, this, createSuspended ? CREATE_SUSPENDED : 0, &threadId_);
    if (!handle_)
        throw EThread("Thread creation error: " + SystemErrorText(GetLastError()));
    started_ = !createSuspended;
}

TThread::~TThread()
{
    // A thread that never ran ends with its handle, without running Execute.
    if (handle_)
        CloseHandle(handle_);
}

void TThread::Free(TThread *thread)
{
    if (!thread)
        return;
    if (thread->started_)
        thread->WaitFor();
    else
        thread->skipExecute_ = true;
    delete thread;
}

void TThread::Resume()
{
    if (ResumeThread(handle_) == 1)
        started_ = true;
}

void TThread::SetPriority(TThreadPriority priority)
{
    if (SetThreadPriority(handle_, Win32PriorityOf(priority)))
        priority_ = priority;
}

void TThread::WaitFor()
{
    if (started_)
        WaitForSingleObject(handle_, INFINITE);
}

DWORD TThread::ThreadProc(void *self)
{
    auto *thread = static_cast<TThread *>(self);
    if (!thread->skipExecute_)
        thread->Execute();
    return 0;
}
